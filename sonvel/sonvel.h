// Sonvel: a real-time software sound mixer.
//
// A mixing session takes the wave-out device and mixes up to eight channels of queued
// waves into a ring of 8-bit unsigned PCM output blocks, refilling each block as the
// device hands it back. Everything runs on the thread that owns the session; the
// device's notices arrive as window messages on that thread. Every failure raises
// ESonvelError.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/types.h"
#include "platform/window.h"

namespace sonvel {

using platform::HWND;
using platform::PCMWAVEFORMAT;
using platform::WAVEHDR;

// The mixer's one exception class.
class ESonvelError : public std::runtime_error {
public:
    explicit ESonvelError(const std::string& message) : std::runtime_error(message) {}
};

// Stream positions count bytes of the session's output stream. They are 64 bits wide
// so that continuous play never runs out of them; kNeverPos stands for "never".
using StreamPos = std::int64_t;
constexpr StreamPos kNeverPos = INT64_MAX;

constexpr std::uint16_t SessionMagic = 0x5432;
constexpr int kChannelCount = 8;
constexpr int kPoolSize = 100;
constexpr int kMaxBlocks = 6;
constexpr int kBlockSamples = 4096;

struct MixSession;
struct WaveRecord;
struct PlayEntry;
using HMixSession = MixSession*;

#pragma pack(push, 1)
// Optional configuration of a new session; counts only when size is 10.
struct SessionConfig {
    std::uint16_t size;
    std::uint32_t flags;        // bit 0: stereo wished; bit 1: take sampleRate; bit 2: exact rates
    std::uint16_t channels;
    std::uint16_t sampleRate;   // rate code 11, 22 or 44
};

// A play request; copied whole into the play entry.
struct PlayParams {
    std::uint16_t size;         // callers store sizeof(PlayParams)
    MixSession* session;
    std::int32_t channel;
    WaveRecord* wave;
    HWND notifyWindow;
    std::uint32_t flags;
    std::uint16_t loops;        // 0 once, n: n + 1 times, 0xFFFF endless
};
#pragma pack(pop)
static_assert(sizeof(SessionConfig) == 10, "SessionConfig is a packed 10-byte record");

constexpr std::uint32_t ConfigStereo = 1;
constexpr std::uint32_t ConfigSampleRate = 2;
// Opt-in: convert every source whose rate differs from the session's at its exact rate.
constexpr std::uint32_t ConfigExactRate = 4;

// Tuning that takes the place of the INI file's for one session (a player's command
// line, say). Each value named in `flags` is used where the device section's key would
// be, and so goes through the same limits; the others come from the file as usual.
struct SessionTuning {
    std::uint32_t flags;        // TuneBlockCount, TuneBlockLength
    std::int32_t blockCount;    // as "WaveBlocks"
    std::int32_t blockLength;   // as "WaveBlockLen"; 0 falls back as the key's 0 does
};
constexpr std::uint32_t TuneBlockCount = 1;
constexpr std::uint32_t TuneBlockLength = 2;

// SonvelOpenWave source flags.
constexpr std::uint32_t WaveFromFile = 1;
constexpr std::uint32_t WaveFromResource = 2;
constexpr std::uint32_t WaveFromMemory = 4;

// SonvelPlay flags.
constexpr std::uint32_t PlayReplace = 1;
constexpr std::uint32_t PlayAnyChannel = 2;
constexpr std::uint32_t PlayAtOnce = 4;
constexpr std::uint32_t PlayDeferred = 8;

// SonvelOpenChannel flags (values, not bits).
constexpr std::int32_t OpenOneChannel = 0;
constexpr std::int32_t OpenAllChannels = 1;
constexpr std::int32_t OpenFirstChannels = 2;

// SonvelFlushChannel / SonvelCloseChannel flags.
constexpr std::uint32_t EveryChannel = 1;
constexpr std::uint32_t KeepMixed = 2;

// The end-of-play message: wParam the channel, lParam the WaveRecord.
constexpr platform::UINT SonvelEndOfPlay = 0x3BD;

// One loaded wave. `data` and `length` begin a wave header whose other fields follow.
struct WaveRecord {
    PCMWAVEFORMAT format;       // as read from the source; not the converted format
    std::uint8_t* data;         // samples in the session's format
    std::int32_t length;        // bytes in data, at least 1
    std::uint32_t bytesRecorded;
    std::uintptr_t user;
    std::uint32_t flags;
    std::uint32_t loops;
    WAVEHDR* next;
    std::uintptr_t reserved;
    char name[16];
};

// One scheduled play.
struct PlayEntry {
    PlayEntry* next;
    PlayParams params;
    WaveRecord* wave;
    std::int32_t length;
    StreamPos startPos;
    StreamPos endPos;           // kNeverPos for an endless play
    std::uint8_t* data;
    std::uint8_t* dataEnd;
};

// One output buffer handed to the device.
struct OutputBlock {
    WAVEHDR header;
    std::uint8_t free;
    StreamPos startPos;
    MixSession* session;
    OutputBlock* next;
    std::uint8_t samples[kBlockSamples];
};

using RemixRoutine = void (*)(StreamPos position, PlayEntry* entry);
using AdjustRoutine = StreamPos (*)(StreamPos devicePosition, StreamPos offset);

// The session record; its address is the session handle.
struct MixSession {
    std::uint16_t magic;
    HWND callbackWindow;
    platform::HWAVEOUT waveOut;
    std::uint8_t active;
    std::int32_t deviceId;
    char deviceName[32];
    PlayEntry* channels[kChannelCount];   // ClosedChannel(), null (open, empty) or head
    std::int32_t openChannels;
    std::int32_t channelStamps[kChannelCount];
    std::int32_t stampCounter;
    PCMWAVEFORMAT format;
    std::int32_t blockLength;
    std::int32_t blockCount;
    StreamPos mixPosition;
    std::uint32_t timeBase;
    std::uint8_t goodWavePos;
    StreamPos positionOffset;
    RemixRoutine remix;
    AdjustRoutine positionAdjust;
    PlayEntry* pending;
    std::uint8_t exactRate;     // 1: loads convert rates exactly (Resample=1, ConfigExactRate)
    std::uint16_t magicEnd;
};

// The all-ones marker of a closed channel.
inline PlayEntry* ClosedChannel() {
    return reinterpret_cast<PlayEntry*>(~static_cast<std::uintptr_t>(0));
}

// Sessions (session.cpp).
HMixSession SonvelConfigureInit(const SessionConfig* config);
// SonvelConfigureInit with tuning of the caller's; a null `tuning` is the same call.
HMixSession SonvelTunedInit(const SessionConfig* config, const SessionTuning* tuning);
HMixSession SonvelInit();
void SonvelCloseSession(HMixSession session);
HMixSession ValidateSession(HMixSession session);

// Waves (wave_loader.cpp). `source` is a file name, a resource name or id, or an
// MMIOINFO describing a memory image, as `flags` says.
WaveRecord* SonvelOpenWave(HMixSession session, const void* source, platform::HMODULE module,
                           std::uint32_t flags);

// Device (device.cpp).
void SonvelActivate(HMixSession session, bool activate);

// Channels and plays (channels.cpp).
void SonvelOpenChannel(HMixSession session, std::int32_t channel, std::int32_t flags);
void SonvelPlay(PlayParams* params);
void SonvelFlushChannel(HMixSession session, std::int32_t channel, std::uint32_t flags);
void SonvelCloseChannel(HMixSession session, std::int32_t channel, std::uint32_t flags);
void SonvelFreeWave(HMixSession session, WaveRecord* wave);

}  // namespace sonvel
