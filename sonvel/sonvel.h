// Sonvel: a real-time software sound mixer.
//
// A mixing session takes the wave-out device and mixes up to eight channels of queued
// waves into a ring of 8-bit unsigned PCM output blocks (16-bit signed little-endian PCM
// for a session that asks for it: ConfigSixteenBit, BitsPerSample=16), refilling each
// block as the device hands it back. Every failure raises ESonvelError with a fixed
// English text; state changed before the failed check stays changed. The texts are the
// constants of sonvel/messages.h (namespace sonvel::msg), which the notes below name by
// their names; a text ending in "#" is followed by a code in decimal.
//
// Life cycles: a play entry's is told at PlayEntry, an output block's at OutputBlock.
//
// Threads. One thread owns the session: it creates it, makes every call on it and
// dispatches its messages. The engine has no thread and takes no locks. The device's
// thread only moves bytes and posts a block-done notice to the session's hidden
// callback window for every block it has played; the owning thread's message queue
// holds the notices until the thread dispatches them (sonvel/platform/window.h:
// DispatchPendingMessages), and only then does the engine take the block back, refill
// it, retire finished plays and post their end-of-play messages. A thread that stops
// dispatching for longer than the block ring lasts (about WaveBlocks x WaveBlockLen
// bytes of output) lets the device run dry: the sound stops, and no error is raised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "sonvel/platform/export.h"
#include "sonvel/platform/types.h"
#include "sonvel/version.h"

namespace sonvel {

using platform::HWND;
using platform::PCMWAVEFORMAT;
using platform::WAVEHDR;

// The mixer's one exception class; what() is the message.
class SONVEL_API ESonvelError : public std::runtime_error {
public:
    explicit ESonvelError(const std::string& message) : std::runtime_error(message) {}
};

// Stream positions count bytes of the session's output stream. They are 64 bits wide
// so that continuous play never runs out of them; kNeverPos stands for "never".
using StreamPos = std::int64_t;
constexpr StreamPos kNeverPos = INT64_MAX;

constexpr std::uint16_t SessionMagic = 0x5432;  // guards both ends of a live MixSession
constexpr int kChannelCount = 8;                // channels 0..7
constexpr int kPoolSize = 100;                  // play entries shared by every channel
constexpr int kMaxBlocks = 6;                   // output blocks allocated at activation
constexpr int kBlockBytes = 4096;               // capacity of one block in bytes
constexpr std::uint16_t kEndlessLoops = 0xFFFF;  // PlayParams::loops for a play that never ends

struct MixSession;
struct WaveRecord;
struct PlayEntry;
using HMixSession = MixSession*;

#pragma pack(push, 1)
// Optional configuration of a new session (SonvelConfigureInit).
struct SessionConfig {
    std::uint16_t size;      // must be 10 (sizeof(SessionConfig)), else the record is ignored
    std::uint32_t flags;     // ConfigStereo, ConfigSampleRate, ConfigExactRate, ConfigSixteenBit
    std::uint16_t channels;  // 2 (or more) with ConfigStereo to wish for stereo
    std::uint16_t
        sampleRate;  // with ConfigSampleRate: rate code 11, 22 or 44; other codes are ignored
};

// A play request (SonvelPlay); copied whole into the play entry.
struct PlayParams {
    std::uint16_t size;    // callers store sizeof(PlayParams); not checked
    MixSession* session;   // the session to play on
    std::int32_t channel;  // 0..7; with PlayAnyChannel the chosen channel is written back
    WaveRecord* wave;      // the wave to play, from SonvelOpenWave of the same session
    HWND notifyWindow;     // gets SonvelEndOfPlay when the play has been heard; null: no message
    std::uint32_t flags;   // PlayReplace, PlayAnyChannel, PlayAtOnce, PlayDeferred
    std::uint16_t loops;   // 0 once, n: n + 1 times, kEndlessLoops endless
};
#pragma pack(pop)
static_assert(sizeof(SessionConfig) == 10, "SessionConfig is a packed 10-byte record");

// SessionConfig flags.
constexpr std::uint32_t ConfigStereo = 1;  // stereo output, if channels >= 2 and the device has two
constexpr std::uint32_t ConfigSampleRate = 2;  // take sampleRate instead of the INI's SamplesPerSec
// Opt-in: convert every source whose rate differs from the session's at its exact rate.
constexpr std::uint32_t ConfigExactRate = 4;
// Opt-in: 16-bit signed little-endian output at the same rates and channel counts (as
// BitsPerSample=16 in the INI). Waves are converted to 16 bits as they load (8-bit
// samples x as (x - 128) x 256, 16-bit ones as they are) and mixed as plain sums clamped
// once to -32768..32767; silence is 0. Block lengths and stream positions stay byte
// counts, on whole frames: a block length is cut to whole frames.
constexpr std::uint32_t ConfigSixteenBit = 8;

// Tuning that takes the place of the INI file's for one session (a player's command
// line, say). Each value named in `flags` is used where the device section's key would
// be, and so goes through the same limits; the others come from the file as usual.
struct SessionTuning {
    std::uint32_t flags;       // TuneBlockCount, TuneBlockLength
    std::int32_t blockCount;   // as "WaveBlocks"
    std::int32_t blockLength;  // as "WaveBlockLen"; 0 falls back as the key's 0 does
};
constexpr std::uint32_t TuneBlockCount = 1;   // take blockCount
constexpr std::uint32_t TuneBlockLength = 2;  // take blockLength

// SonvelOpenWave source flags. Resource wins over memory; with neither, a file.
constexpr std::uint32_t WaveFromFile = 1;  // source: a file path
constexpr std::uint32_t WaveFromResource =
    2;                                       // source: a "WAVE" resource name or MakeIntResource id
constexpr std::uint32_t WaveFromMemory = 4;  // source: a platform::MMIOINFO describing the image

// SonvelPlay flags (bits).
constexpr std::uint32_t PlayReplace =
    1;  // drop the channel's queue; start where the mixed output ends
constexpr std::uint32_t PlayAnyChannel =
    2;  // choose the channel (an open empty one, else the least recently used)
constexpr std::uint32_t PlayAtOnce =
    4;  // start at the play position, in output already mixed (re-mix)
constexpr std::uint32_t PlayDeferred =
    8;  // only queue the request; the next undeferred play places it
// Opt-in: the end-of-play notice goes to the session's notice queue (SonvelTakeNotice)
// instead of a window; `notifyWindow` then carries a value of the caller's, handed back
// in the notice (null is a value like any other).
constexpr std::uint32_t PlayNotifyQueue = 16;

// SonvelOpenChannel flags (values, not bits).
constexpr std::int32_t OpenOneChannel = 0;     // open channel `channel` (0..7)
constexpr std::int32_t OpenAllChannels = 1;    // open all eight
constexpr std::int32_t OpenFirstChannels = 2;  // open channels 0 .. `channel` - 1 (`channel` 1..8)

// SonvelFlushChannel / SonvelCloseChannel flags (bits).
constexpr std::uint32_t EveryChannel = 1;  // every open channel; `channel` is ignored
constexpr std::uint32_t KeepMixed = 2;     // let output already mixed play out instead of re-mixing

// Gain, fade, pause and resume flags (bits), beside EveryChannel and KeepMixed above.
constexpr std::uint32_t GainAtOnce = 4;     // apply to output already mixed too (re-mix)
constexpr std::uint32_t FadeThenFlush = 8;  // flush the channel once the fade has been heard

// Gains are linear, 0 (silent) to 1 (as loaded), kept in steps of 1/kUnityGain.
constexpr std::int32_t kUnityGain = 16384;

// The end-of-play message, posted to a play's notify window once the device has played
// past the play's end: wParam the channel, lParam the WaveRecord. It is posted while the
// owning thread dispatches the device's notices, so it follows the end by up to one
// block. A play that is flushed, replaced, freed or whose channel is closed gets none,
// and an endless play never ends.
constexpr platform::UINT SonvelEndOfPlay = 0x3BD;

// An end-of-play notice taken from a session's notice queue (PlayNotifyQueue). The
// same rule as for the message: it is queued once the play has been heard to its end,
// never for a play that was flushed, replaced, freed or whose channel was closed. The
// wave may have been freed since; compare it, do not read it.
struct SonvelNotice {
    std::int32_t channel;  // the play's channel
    WaveRecord* wave;      // the wave played
    std::uintptr_t value;  // the play request's notifyWindow, as a value
};
// Notices a session's queue holds; beyond this many untaken, newer notices are lost.
constexpr int kNoticeCapacity = 256;

// One loaded wave, owned by the caller from SonvelOpenWave until SonvelFreeWave. From
// `data` to `reserved` the fields are laid out as a wave header.
struct WaveRecord {
    PCMWAVEFORMAT format;         // as read from the source; not the converted format
    std::uint8_t* data;           // samples in the session's output format
    std::int32_t length;          // bytes in data, at least 1; whole frames in a 16-bit session
    std::uint32_t bytesRecorded;  // 0; not used
    std::uintptr_t user;          // 0; the caller's to use
    std::uint32_t flags;          // 0; not used
    std::uint32_t loops;          // 0; not used (loops are per play)
    WAVEHDR* next;                // null; not used
    std::uintptr_t reserved;      // 0; not used
    char name[16];                // the source's name cut to 15 bytes: the file or resource
                                  // name as given, "res#N" for a numeric id, "memory"
};

// One scheduled play, taken from the unit-wide pool of kPoolSize entries.
//
// Entry life cycle: free list -> pending ring -> channel queue -> free list. Creating a
// session links every entry into the free list. SonvelPlay takes one and adds it to the
// session's pending ring; the next undeferred SonvelPlay moves every pending entry,
// oldest first, to the end of its channel's queue, giving it its start and end. The pump
// returns an entry to the free list once the device has played past its end (after
// posting its end-of-play message); flushing, replacing, closing the channel or freeing
// the wave returns it at once, without a message.
struct PlayEntry {
    PlayEntry* next;        // next free entry, next pending (ring) or next play of the channel
    PlayParams params;      // the request; channel resolved when PlayAnyChannel chose it
    WaveRecord* wave;       // the wave played
    std::int32_t length;    // bytes of one pass: the wave's length when it was queued
    StreamPos startPos;     // stream position of the play's first byte
    StreamPos endPos;       // position after its last pass; kNeverPos for an endless play
    std::uint8_t* data;     // the wave's first sample byte
    std::uint8_t* dataEnd;  // the wave's last sample byte (inclusive)
};

// One output buffer handed to the device; six are allocated at activation and the
// session uses the first blockCount of them.
//
// Block life cycle: free -> taken -> in flight -> done -> free. A free block (`free` 1,
// in no list) is taken (`free` 0, in no list) to be mixed; a block that has nothing to
// mix goes back to free. A mixed block is appended to the in-flight list (oldest first)
// and written to the device, which copies its bytes (a rewrite re-mix appends all its
// blocks first and writes them together). When the device has played it, WHDR_DONE is set on the
// owning thread just before its block-done notice is delivered; the pump then unlinks
// every done block, marks it free and refills it. A re-mix or a deactivation releases
// every in-flight block at once.
struct OutputBlock {
    WAVEHDR header;       // the device's header: lpData -> samples, dwBufferLength = block length
    std::uint8_t free;    // 1 free, 0 taken or in flight
    StreamPos startPos;   // stream position of the block's first byte
    MixSession* session;  // the session holding the device when the block was taken
    OutputBlock* next;    // next block of the in-flight list
    std::uint8_t samples[kBlockBytes];  // mixed output; blockLength bytes are used
};

// The gains of one side of every channel follow a ramp: `from` up to `start`, a straight
// line over `frames` output frames, `to` from then on. A gain set without a fade is a ramp
// with from == to. Gains are in units of 1/kUnityGain; index 0 is the left side.
struct GainRamp {
    StreamPos start;        // stream position of the ramp's first frame
    std::int64_t frames;    // length of the line; 0: `to` from `start` on
    std::uint16_t from[2];  // left, right before and at `start`
    std::uint16_t to[2];    // left, right once the ramp has ended
};

// How one channel is mixed, beside its queue.
struct ChannelMix {
    GainRamp gains;
    StreamPos flushAt;     // end of a FadeThenFlush fade: flushed once heard; kNeverPos: none
    std::uint8_t paused;   // 1 between SonvelPauseChannel and SonvelResumeChannel
    StreamPos pausedAt;    // a paused channel sounds up to here; kNeverPos while not paused
    StreamPos soundsFrom;  // a resumed channel sounds from here on
};

using RemixRoutine = void (*)(StreamPos position, PlayEntry* entry);
using AdjustRoutine = StreamPos (*)(StreamPos devicePosition, StreamPos offset);

// The session record; its address is the session handle. One session exists at a time.
// Every public operation validates its handle and stores it in the unit-wide
// CurrentSession, the hidden argument of the engine's inner routines; ActiveSession is
// the one session that holds the device.
//
// The pending ring holds requests not yet placed on a channel: `pending` points at the
// newest entry, whose `next` is the oldest; each entry's `next` leads to the one queued
// after it. Placing takes the oldest first.
struct MixSession {
    std::uint16_t magic;         // SessionMagic while the session lives
    HWND callbackWindow;         // hidden "Sonvel32" window for block-done notices, while active
    platform::HWAVEOUT waveOut;  // the open device, while active
    std::uint8_t active;         // 1 while the session holds the device
    std::int32_t deviceId;       // [general] WaveOutDevice; -1 (default output) if out of range
    char deviceName[32];         // the device's product name, also its INI section
    PlayEntry* channels[kChannelCount];  // ClosedChannel(), null (open, empty) or the playing
                                         // entry, head of the channel's queue
    std::int32_t openChannels;           // channels not closed
    std::int32_t channelStamps[kChannelCount];  // stampCounter of the channel's last play request
    std::int32_t stampCounter;  // counts play requests (PlayAnyChannel's least recently used)
    PCMWAVEFORMAT format;       // output: 8 or 16-bit PCM, mono or stereo, 11025/22050/44100 Hz
    std::int32_t blockLength;   // bytes per block, 512..4096
    std::int32_t blockCount;    // blocks in the ring, 2..6
    StreamPos mixPosition;      // stream position where the next mixed block begins
    std::uint32_t timeBase;     // millisecond clock at stream position 0
    std::uint8_t goodWavePos;   // 1: play position from the device's byte count; else the clock
    StreamPos positionOffset;   // distance between the device's byte count and the stream position
    RemixRoutine remix;         // re-mix strategy: rewrite (Remix other than 2) or shift (Remix=2)
    AdjustRoutine positionAdjust;  // adds or subtracts positionOffset
    PlayEntry* pending;            // newest waiting request, or null
    std::uint8_t exactRate;        // 1: loads convert rates exactly (Resample=1, ConfigExactRate)
    StreamPos timeSkip;            // stream bytes the time clock adds: refused blocks it has passed
    ChannelMix mix[kChannelCount];  // gains, fades and pauses of the channels
    GainRamp master;                // the master gain (both sides alike), scaling every channel
    std::uint8_t pull;              // 1: a pull session (SonvelPullInit): no device, SonvelPull
    std::uint16_t magicEnd;         // SessionMagic while the session lives
};

// The all-ones marker of a closed channel.
inline PlayEntry* ClosedChannel() {
    return reinterpret_cast<PlayEntry*>(~static_cast<std::uintptr_t>(0));
}

// Sessions (session.cpp).

// Creates the session: reads SONVEL.INI (see the README), checks the chosen device and
// sets the output format and the rate conversion. The session holds no device yet and every channel
// is closed. `config` counts only when its size is 10; null takes every value from the INI. Every
// creation also registers the "Sonvel32" window class and frees every play entry.
// Raises AlreadyInitialized while a session exists; ModuleFileName, RegisterClass;
// NoDevices; OutOfMemory; "<device>" + SyncDevice1..3 (a blocking device) and
// "<device>" + NotCompatible1..2 (an INI [not compatible] entry); after these two the
// record is freed and no session exists.
SONVEL_API HMixSession SonvelConfigureInit(const SessionConfig* config);
// SonvelConfigureInit with tuning of the caller's (SessionTuning) in place of the INI's
// WaveBlocks and WaveBlockLen; a null `tuning` is the same call. Raises the same.
SONVEL_API HMixSession SonvelTunedInit(const SessionConfig* config, const SessionTuning* tuning);
// SonvelConfigureInit with a configuration that asks for nothing.
SONVEL_API HMixSession SonvelInit();
// Gives the device back (SonvelActivate false), closes every channel (their plays end
// without messages), clears and frees the record. Waves are not freed: free them first,
// since SonvelFreeWave needs the session. Raises InvalidSession.
SONVEL_API void SonvelCloseSession(HMixSession session);
// A pull session: the same session as SonvelTunedInit's, tuned by the INI section of
// the default output ("Default Output"), with no device. Its output goes to whoever
// calls SonvelPull, which plays the part of the device, and its clock is the count of
// bytes pulled, whatever GoodWavePos says. Activation, channels, plays, flushes and
// re-mixes work as on a device. Needs no sound system at all (nothing is opened or
// counted); stereo is always available. Raises AlreadyInitialized, ModuleFileName +
// code, RegisterClass + code, OutOfMemory.
SONVEL_API HMixSession SonvelPullInit(const SessionConfig* config, const SessionTuning* tuning);
// Returns `session` if it is a live session record, else raises InvalidSession.
SONVEL_API HMixSession ValidateSession(HMixSession session);

// Waves (wave_loader.cpp).

// Loads one PCM RIFF WAVE (8-bit unsigned or 16-bit signed, mono or stereo, any rate)
// and converts it once to the session's format. `source` is, as `flags` says, a file
// path, a resource name or MakeIntResource id of type "WAVE" in `module` (null: the
// program's own table), or a platform::MMIOINFO describing a memory image ("MEM ",
// pchBuffer, cchBuffer). Rates below 1000 Hz or above 768000 Hz are refused ("File
// format not supported"). By default a rate is
// converted by a whole ratio only (truncated going up, rounded going down): a rate that
// is not a whole multiple or fraction of the session's plays off speed and pitch (48000
// Hz lasts 48000/44100 as long); a session made with ConfigExactRate or Resample=1
// converts every rate exactly. A partial last frame (the odd byte of a stereo wave) is
// dropped, so a play queued behind the wave starts on the left side.
// Raises CantPlayFormat; OutOfMemory; OpenWaveFile + the name; for resources
// OpenResource + the name, LockResource, OpenResourceMmio1 + code + OpenResourceMmio2;
// for memory OpenMemoryMmio1 + code + OpenMemoryMmio2; then NotWave, Corrupted,
// ReadFormat, NotPcm, NoDataChunk, EmptyData, ReadData (also for a data chunk larger
// than the source), FormatNotSupported, ConvertFailed. A failed load leaves nothing
// allocated.
// Other audio files: PCM WAV of 8 or 16 bits, mono or stereo, is read by the engine's
// own RIFF path as described above; any source that path refuses goes to libsndfile
// (WAV of every other kind, AIFF, FLAC, Ogg Vorbis, Opus, MP3, ...), decoded to 16-bit
// frames a piece at a time and converted by the same rules. More than two channels
// are averaged to mono first. Such a wave's `format` says PCM, the source's channel
// count and rate, and 16 bits. A source neither reads fails with the RIFF path's
// text (SonvelDecoderReason gives libsndfile's); one libsndfile opens but cannot
// decode to the end (or whose length it cannot tell, or which holds fewer frames than
// it claims) fails with ReadData, one with no frames with EmptyData. A load holds its
// output and at most 1 MiB of scratch.
SONVEL_API WaveRecord* SonvelOpenWave(HMixSession session, const void* source,
                                      platform::HMODULE module, std::uint32_t flags);

// After a failed SonvelOpenWave: libsndfile's own reason for not reading the source
// (valid until the next load); empty when the load failed before reaching it.
SONVEL_API const char* SonvelDecoderReason();

// Device (device.cpp).

// true: takes the device: creates the hidden callback window, opens the device in the
// session's format, prepares the blocks, resumes the stream where the session stopped,
// retires the plays that end by then and mixes what is queued. Nothing happens if the
// session holds it already. Raises DeviceTaken (another session holds it), CreateWindow,
// OpenDevice + code, OutOfMemory, PrepareHeader + code (a failed activation leaves the
// device free for another try), WriteBlock.
// false: notes the play position, retires the plays heard to their end (posting their
// end-of-play messages), drops what the device still holds, closes it and destroys the
// window; the other plays stay queued. Nothing happens if it is not held.
// Raises InvalidSession.
SONVEL_API void SonvelActivate(HMixSession session, bool activate);

// Pulling (pull.cpp).

// Mixes the next `bytes` bytes of a pull session's output stream into `buffer`: exactly
// the bytes a device would have been given, block after block, across re-mixes, loops
// and deactivation. Each pull works as the device's pump does: blocks pulled to their
// end are mixed again, finished plays are retired and their notices sent (a window's
// is posted; PlayNotifyQueue's is queued). A play at once starts at the pull position.
// Where nothing is left to play, and while the session is not active, the rest of the
// buffer is silence. Returns the bytes that came from the stream (less than `bytes`
// only when it ran out). Ask for whole frames. Allocates nothing.
// Threads: a pull may come from any thread, an audio callback's among them, and takes
// the pull lock. While pulls may come from another thread, the owning thread holds the
// pull lock (SonvelLockPull, or a PullLock) around each of its other calls on the
// session; the C interface does that in every call. Raises InvalidSession,
// NotPullSession, InvalidPointer (a null buffer for bytes).
SONVEL_API std::size_t SonvelPull(HMixSession session, void* buffer, std::size_t bytes);
// The pull lock: one for the process (there is one session at a time); it may be taken
// again by the thread that holds it.
SONVEL_API void SonvelLockPull();
SONVEL_API void SonvelUnlockPull();

class PullLock {
public:
    PullLock() { SonvelLockPull(); }
    ~PullLock() { SonvelUnlockPull(); }
    PullLock(const PullLock&) = delete;
    PullLock& operator=(const PullLock&) = delete;
};

// Takes the oldest notice of the session's queue into `notice`; false when none waits.
// While notices wait, MessageQueueFd of the thread that made the session's first
// PlayNotifyQueue request is readable (platform::QueueSignal), so a poll() loop wakes
// for them. Safe from any thread, without the pull lock. Raises InvalidSession,
// InvalidPointer (a null notice).
SONVEL_API bool SonvelTakeNotice(HMixSession session, SonvelNotice* notice);

// Channels and plays (channels.cpp).

// Opens channels as `flags` says (OpenOneChannel, OpenAllChannels, OpenFirstChannels);
// channels already open stay as they are, except that OpenOneChannel refuses them.
// Raises InvalidFlags (above 2), InvalidFlag (negative), InvalidChannel,
// InvalidChannelCount, ChannelAlreadyOpen.
SONVEL_API void SonvelOpenChannel(HMixSession session, std::int32_t channel, std::int32_t flags);
// Queues `params->wave` on a channel. With PlayDeferred the request only waits;
// otherwise every waiting request of the session is placed, oldest first: behind the
// channel's queue, no earlier than the output already mixed (PlayAtOnce: right behind
// the last play, or at the play position on an empty channel); PlayReplace drops the
// queue first. When nothing was playing the stream position restarts at 0. A play that
// starts in output already mixed makes the engine re-mix (INI Remix); otherwise every
// free block is mixed and written. The end-of-play message goes to notifyWindow.
// Raises NilParams, InvalidSession, NilWave, NotActivated, NoChannelOpen,
// InvalidChannel, ChannelNotOpen (the channel counts as used for PlayAnyChannel even
// so), NoEntry (every entry of the pool is in use), WriteBlock.
SONVEL_API void SonvelPlay(PlayParams* params);
// Drops every play queued on the channel (EveryChannel: on every open channel), without
// end-of-play messages; deferred requests still wait. Unless KeepMixed is given, an
// active session then re-mixes from the play position: with Remix other than 2 the
// dropped sound stops at once; with Remix=2 what the device holds still plays. Raises
// InvalidSession, InvalidChannel, ChannelNotOpen, WriteBlock.
SONVEL_API void SonvelFlushChannel(HMixSession session, std::int32_t channel, std::uint32_t flags);
// Flushes the channel keeping the mixed output (as SonvelFlushChannel with KeepMixed),
// closes it and drops the deferred requests waiting for it. EveryChannel closes every
// channel. Raises what SonvelFlushChannel raises.
SONVEL_API void SonvelCloseChannel(HMixSession session, std::int32_t channel, std::uint32_t flags);
// Drops every play and waiting request of the wave, without end-of-play messages, and
// frees it. Output already written to the device still plays. Raises InvalidSession,
// InvalidPointer (null, already freed, or not a wave from SonvelOpenWave; nothing is
// read or changed then).
SONVEL_API void SonvelFreeWave(HMixSession session, WaveRecord* wave);

// Gains, fades and pauses (gains.cpp). Each acts on `channel` or, with EveryChannel, on
// every open channel (closed ones are passed over). Opening a channel gives it unity
// gains and no pause. A change applies to output mixed from then on: what the device
// already holds plays out as it was mixed, and a later re-mix keeps the change where it
// began. With GainAtOnce it applies from the play position, re-mixing what the device
// holds as PlayAtOnce does; a session with Remix=2 (shift) cannot re-mix and applies it
// from the next block it mixes. Gains are kept in steps of 1/kUnityGain; each input is
// scaled by its channel's gain times the master and rounded to the nearest output step
// (halves up) before the sum, which is clamped once. Channels at unity mix exactly as
// without gains. Nothing here allocates.

// Sets the linear gains of the left and right side of a channel (0..1). On a mono session
// the two are averaged; a mono wave on a stereo session sounds on both sides, through
// them. Raises InvalidSession, InvalidChannel, ChannelNotOpen, InvalidGain (outside 0..1,
// or not a number), WriteBlock.
SONVEL_API void SonvelSetChannelGains(HMixSession session, std::int32_t channel, float left,
                                      float right, std::uint32_t flags);
// Sets both gains from a balance -1 (left only) .. 1 (right only): the centre leaves both at
// unity, moving left scales the right side by 1 + balance, moving right the left side by
// 1 - balance. For a volume as well, set the gains themselves (volume times these). Raises
// as SonvelSetChannelGains, with InvalidBalance (outside -1..1) for InvalidGain.
SONVEL_API void SonvelSetChannelBalance(HMixSession session, std::int32_t channel, float balance,
                                        std::uint32_t flags);
// Sets the session's master gain (0..1), which scales every channel's gains. Unity when
// the session is created. Raises InvalidSession, InvalidGain, WriteBlock.
SONVEL_API void SonvelSetMasterGain(HMixSession session, float gain, std::uint32_t flags);
// Moves a channel's gains from where they are to `left` and `right` along a straight line,
// output frame by output frame, over `milliseconds` at the session's rate (0: at once).
// The fade starts where a gain change would (GainAtOnce as above). With FadeThenFlush the
// channel's plays are dropped, without end-of-play messages, once the device has played
// the fade's end (meant for a fade to silence; the channel keeps the fade's gains). A new
// gain or fade on the channel replaces the fade and its flush. Raises as
// SonvelSetChannelGains.
SONVEL_API void SonvelFadeChannel(HMixSession session, std::int32_t channel, float left,
                                  float right, std::uint32_t milliseconds, std::uint32_t flags);
// Pauses a channel: it falls silent from the play position (the output the device holds is
// re-mixed without it; with KeepMixed, or on a Remix=2 session, from the end of the mixed
// output). Its queue keeps its place, its plays are not retired and send no end-of-play
// message while it is paused, and the other channels go on as before. Pausing a paused
// channel changes nothing. Plays may be queued on it meanwhile. Raises InvalidSession,
// InvalidChannel, ChannelNotOpen, WriteBlock.
SONVEL_API void SonvelPauseChannel(HMixSession session, std::int32_t channel, std::uint32_t flags);
// Resumes a paused channel: its plays go on from where they stopped, at the play position
// (re-mixing; KeepMixed or Remix=2: at the end of the mixed output), and the plays queued
// behind them follow as before. Resuming a channel that is not paused changes nothing.
// Raises as SonvelPauseChannel.
SONVEL_API void SonvelResumeChannel(HMixSession session, std::int32_t channel, std::uint32_t flags);

// Queries (queries.cpp). Each validates the session, stores it as the others do, and
// changes nothing; each raises InvalidSession.

// What a session is made of: its device, format and tuning, as creation settled them.
struct SessionInfo {
    char deviceName[32];       // the device's product name, also its INI section
    PCMWAVEFORMAT format;      // the output format
    std::int32_t blockCount;   // blocks in the ring, 2..6
    std::int32_t blockLength;  // bytes per block, 512..4096
    std::uint8_t shiftRemix;   // 1: a play that must start in mixed output starts after it
                               // (Remix=2); 0: the mixed output is mixed again
    std::uint8_t goodWavePos;  // 1: the play position is the device's count; else the clock
    std::uint8_t exactRate;    // 1: loads convert every rate exactly
    std::uint8_t active;       // 1 while the session holds the device
    std::uint8_t pull;         // 1: a pull session (SonvelPullInit)
};
SONVEL_API SessionInfo SonvelDescribeSession(HMixSession session);
// The stream position the device has played up to by its own count, whatever
// GoodWavePos says: the position by which plays end and their end-of-play messages are
// posted. A session that does not hold the device gives the position it stopped at,
// where its next activation resumes.
SONVEL_API StreamPos SonvelPlayPosition(HMixSession session);
// Where the mixed output ends: the stream position of the next byte the engine will
// mix, ahead of the play position by what the device holds. A change that applies to
// output mixed from then on (a gain, a fade) begins there.
SONVEL_API StreamPos SonvelMixPosition(HMixSession session);
// Where the last play queued on an open channel ends: the position SonvelPlayPosition
// must reach for every queued play to have been heard; kNeverPos when one never ends.
// With nothing queued, SonvelPlayPosition. Deferred requests have no place yet and do
// not count.
SONVEL_API StreamPos SonvelQueuedEnd(HMixSession session);
// How fast a wave recorded at `sourceRate` plays in the session: 1 when the session
// converts rates exactly (ConfigExactRate, Resample=1) or the rate is a whole multiple
// or fraction of the output rate; otherwise the speed the whole-ratio conversion gives
// it, pitch included (48000 Hz at 44100 Hz: 0.919, slow; 8000 Hz at 11025 Hz: 1.378,
// fast). A rate that loads refuse (below 1000 Hz, above 768000 Hz) gives 1.
SONVEL_API double SonvelPlaySpeed(HMixSession session, std::uint32_t sourceRate);
// The INI file that creating a session reads now (see the README: $SONVEL_INI, else the
// user's configuration folder); it need not exist.
SONVEL_API std::string SonvelIniPath();

}  // namespace sonvel
