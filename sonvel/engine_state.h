// Unit-wide state of the engine and the routines its parts share. Touched only from
// the thread that owns the session (no locks).
#pragma once

#include <cstdint>
#include <string>

#include "sonvel/assert.h"
#include "sonvel/silence.h"
#include "sonvel/sonvel.h"

namespace sonvel {

// Class of the hidden window the device's notices go to.
inline constexpr const char* kCallbackWindowClass = "Sonvel32";
// The INI file every session creation reads.
inline constexpr const char* kIniFile = "SONVEL.INI";

// The hidden argument of every inner routine: each public operation stores its
// validated session here before it works, and the pump sets it to ActiveSession.
extern MixSession* CurrentSession;
// The session that holds the output device, or null.
extern MixSession* ActiveSession;
// The six blocks of the open device (null while none is open); only the first
// blockCount are ever handed out.
extern OutputBlock* BlockTable[kMaxBlocks];
// Blocks written to the device and not yet taken back, oldest first (the order the
// device plays them), linked through `next`; both null when the list is empty.
extern OutputBlock* InFlightHead;
extern OutputBlock* InFlightTail;
// Every play entry there is (no entry is ever allocated), and the head of the free
// ones, linked through `next` and used last in, first out.
extern PlayEntry EntryPool[kPoolSize];
extern PlayEntry* FreeEntries;

// The life cycles of a block and of a play entry, and the pending ring's order, are
// told at OutputBlock, PlayEntry and MixSession in sonvel.h. Between operations an entry
// is in exactly one of the free list, the pending ring and a channel queue (checked by
// EveryEntryInOnePlace).

[[noreturn]] void RaiseError(const std::string& message);

// Waves handed out by SonvelOpenWave and not yet freed (engine_state.cpp), so that
// SonvelFreeWave can refuse anything else without reading it. Adding raises the
// out-of-memory error when the registry cannot grow.
void AddLiveWave(const WaveRecord* wave);
bool IsLiveWave(const WaveRecord* wave);
void RemoveLiveWave(const WaveRecord* wave);

// True for a session that mixes 16-bit signed samples (ConfigSixteenBit, BitsPerSample=16).
inline bool SixteenBit(const MixSession* session) { return session->format.wBitsPerSample == 16; }

// Play entries and block mixing (mixer.cpp).
void MixRun(std::uint8_t* destination, const std::uint8_t* const inputs[kChannelCount],
            int inputCount, std::uint16_t length);
// MixRun for 16-bit samples: `length` counts bytes, an even number; silence is 0.
void MixRun16(std::uint8_t* destination, const std::uint8_t* const inputs[kChannelCount],
              int inputCount, std::uint16_t length);
void InitEntryPool();
PlayEntry* TakeEntry();
void ReturnEntry(PlayEntry* entry);
// The end of a play from its start, loops and length; "never" for an endless play or
// one that never starts.
StreamPos EndOf(const PlayEntry* entry);
OutputBlock* TakeFreeBlock();
void MarkBlockFree(OutputBlock* block);
OutputBlock* UnlinkBlock(OutputBlock* block);
void AppendBlock(OutputBlock* block);
void ReleaseAllBlocks();
// Mixes the next blockLength bytes of the stream into a taken block and moves the mix
// position on; false, touching nothing, when no block is given or nothing is left to
// play from the mix position.
bool FillBlock(OutputBlock* block);
// Walks for the debug checks: every pool entry sits in exactly one of the free list,
// the session's pending ring and its channel queues; the in-flight tail is the last
// block of the list.
bool EveryEntryInOnePlace();
bool InFlightTailIsLast();

// Device, clock and pump (device.cpp).
platform::LRESULT CallbackWindowProc(HWND window, platform::UINT message, platform::WPARAM wParam,
                                     platform::LPARAM lParam);
StreamPos CurrentPlayPosition(platform::HWAVEOUT device, std::uint8_t goodWavePos);
void SetPlayPosition(StreamPos position);
// Moves both clocks on by stream bytes that the device will never play.
void AdvanceClock(StreamPos bytes);
StreamPos AddOffset(StreamPos devicePosition, StreamPos offset);
StreamPos SubtractOffset(StreamPos devicePosition, StreamPos offset);
void ResetKeepingPosition(platform::HWAVEOUT device);
void AllocateBlocks(platform::HWAVEOUT device);
void FreeBlocks(platform::HWAVEOUT device);
// Writes a block of the in-flight list to the device; false when the device refuses
// it: then its sound is lost, the clock takes the loss, and the block is free again.
bool WriteBlock(OutputBlock* block);
// Fills a taken block, appends it to the in-flight list and writes it; false when no
// block is given or nothing is left to play, and then the block is free again. Raises
// "Failed to write block to device" when the device refuses it.
bool FillAndWriteBlock(OutputBlock* block);
void OpenDevice();
void CloseDevice(MixSession* session);
void PumpBlocks();
// Mixes into every free block and writes it. A device with nothing in flight is paused
// while they are written, so that it starts on all of them together.
void FillFreeBlocksPaused();
void RemixShift(StreamPos position, PlayEntry* entry);
void RemixRewrite(StreamPos position, PlayEntry* entry);
// Moves a play that starts inside mixed output to start after it (or behind the play
// before it on its channel, if that one ends later), and the plays queued behind it
// so that they follow without a gap.
void ShiftAfterMixed(PlayEntry* entry);
// The re-mix after placing a batch of plays: `moved` holds, per channel, the first
// play of the batch that needed it (or null); `last` is the last play placed.
void RemixPlaced(PlayEntry* const moved[kChannelCount], PlayEntry* last);
void ResetIdlePosition();
void RetireFinished();

// Gains, fades and pauses (gains.cpp).
// Unity gains, no fade, no pause: a channel as it is opened, and the session's master.
void ResetChannelMix(ChannelMix& mix);
void ResetSessionMix();
// Bytes of one output frame, and of one sample.
int FrameBytes();
// A ramp's gain of one side (0 left, 1 right) at a stream position.
int GainAt(const GainRamp& ramp, int side, StreamPos position, int frameBytes);
// Mixes one run of `length` bytes from stream position `position`: each input is the
// play of channel channelOf[i], scaled by that channel's gains and the master gain.
// Runs whose every input is at unity take MixRun.
void MixRunWithGains(std::uint8_t* destination, const std::uint8_t* const inputs[kChannelCount],
                     const int channelOf[kChannelCount], int inputCount, std::uint16_t length,
                     StreamPos position);
// Positions restart at 0 from `from` on (an idle session): fades, pauses and pending
// flushes move with them.
void RebaseChannelMix(StreamPos from);
// Flushes every channel whose FadeThenFlush fade the device has played to its end.
void FlushFadedChannels(StreamPos played);

// The session's notice queue (notices.cpp). Attaching names the calling thread's queue
// as the one to signal (once per session); queuing allocates nothing; clearing drops
// every notice and the signal (session close).
void AttachNoticeSignal();
void QueueNotice(std::int32_t channel, WaveRecord* wave, std::uintptr_t value);
void ClearNotices();
// The silence of the session's output samples.
std::uint8_t SilenceOf(const PCMWAVEFORMAT& format);

// How the rate step changes rates: by whole-number ratios (the default, pitch moving
// with the speed) or exactly, through the resampler (opt-in).
enum class RateConversion : std::uint8_t { WholeRatios, Exact };

// No real recording is slower. Conversion grows with the ratio (44100 times at 1 Hz), so a
// tiny file at a lower rate could demand gigabytes: both rate steps refuse it.
inline constexpr std::uint32_t kLowestSourceRate = 1000;
// Nor is any faster. The exact step's work grows with the source rate (seconds of the
// loading thread for a small file claiming 4294967295 Hz): both rate steps refuse it.
inline constexpr std::uint32_t kHighestSourceRate = 768000;

// The whole-number ratio by which the default rate step converts: going up each source
// frame becomes `ratio` frames, going down `ratio` frames become one; a rate that is not
// a whole multiple or fraction of the target plays off speed.
struct WholeRatio {
    bool upward;
    std::int64_t ratio;
};
WholeRatio WholeRatioOf(std::uint32_t sourceRate, std::uint32_t targetRate);

// Sample format conversion (convert.cpp). Each takes ownership of `buffer` (global
// memory) and returns the buffer holding the result; `length` is in and out.
std::uint8_t* ConvertWaveFormat(const PCMWAVEFORMAT& target, const PCMWAVEFORMAT& source,
                                std::uint8_t* buffer, std::int32_t& length,
                                RateConversion rate = RateConversion::WholeRatios);
std::uint8_t* ConvertSampleWidth(std::uint8_t* buffer, int sourceBits, int targetBits,
                                 std::int32_t& length);
std::uint8_t* ConvertChannels(std::uint8_t* buffer, int sourceChannels, int targetChannels,
                              std::int32_t& length, int bytesPerSample);
std::uint8_t* ConvertSampleRate(std::uint8_t* buffer, std::uint32_t sourceRate,
                                std::uint32_t targetRate, std::int32_t& length, int targetChannels,
                                int bytesPerSample);
// What every step shares: a refusal releases the step's input before it raises;
// AllocateOutput stores the new length and allocates it (empty or beyond 32 bits is
// out of memory); Finish releases the input and hands on the output.
[[noreturn]] void Refuse(std::uint8_t* input, const char* message);
std::uint8_t* AllocateOutput(std::uint8_t* input, std::int64_t newLength, std::int32_t& length);
std::uint8_t* Finish(std::uint8_t* input, std::uint8_t* output);
// Refuses (releasing the input) what neither rate step can convert: a source below
// kLowestSourceRate or above kHighestSourceRate, a target rate of 0, no channels, or
// frames wider than a byte a channel.
void CheckRateStep(std::uint8_t* input, std::uint32_t sourceRate, std::uint32_t targetRate,
                   int targetChannels, int bytesPerSample);
// The exact rate step (resample.cpp): same contract as ConvertSampleRate; the result
// lasts as long as the source, to the nearest frame.
std::uint8_t* ConvertSampleRateExact(std::uint8_t* buffer, std::uint32_t sourceRate,
                                     std::uint32_t targetRate, std::int32_t& length,
                                     int targetChannels, int bytesPerSample);
void InterpolateFrame(std::uint8_t* output, const std::uint8_t* input, int ratio, int channels);
void AverageFrames(std::uint8_t* output, const std::uint8_t* input, int factor, int channels);
// The same for 16-bit frames (2 bytes a sample, silence at 0).
void InterpolateFrame16(std::uint8_t* output, const std::uint8_t* input, int ratio, int channels);
void AverageFrames16(std::uint8_t* output, const std::uint8_t* input, int factor, int channels);

}  // namespace sonvel
