// Per-channel gains and fades, the master gain, and pausing channels; the gains are
// applied run by run as blocks are mixed.
//
// A channel's gains are a function of the stream position (a ramp), not a state that
// changes as blocks go by, so that a re-mix from any position mixes the same gains
// again and a fade goes on across blocks and re-mixes without a step.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sonvel/engine_state.h"
#include "sonvel/messages.h"
#include "sonvel/mix_kernel.h"

namespace sonvel {
namespace {

constexpr auto kUnity = static_cast<std::uint16_t>(kUnityGain);

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// A ramp's gain from its start on; out of line, as only fades get this far.
int MovingGain(const GainRamp& ramp, int side, StreamPos position, int frameBytes) {
    const std::int64_t frame = (position - ramp.start) / frameBytes;
    if (frame >= ramp.frames) return ramp.to[side];
    const std::int64_t rise = ramp.to[side] - ramp.from[side];
    // Rounded to the nearest unit.
    return ramp.from[side] +
           static_cast<int>(FloorDiv(2 * rise * frame + ramp.frames, 2 * ramp.frames));
}

// GainAt, inline for the steps (a ramp of no frames) that every run asks about.
inline int RampGain(const GainRamp& ramp, int side, StreamPos position, int frameBytes) {
    if (position < ramp.start) return ramp.from[side];
    if (ramp.frames == 0) return ramp.to[side];
    return MovingGain(ramp, side, position, frameBytes);
}

int ScaleBy(int gain, int by) { return (gain * by + kUnityGain / 2) / kUnityGain; }

int BytesPerSample() {
    MixSession* session = CurrentSession;
    return std::max(1, session->format.wBitsPerSample / 8);
}

// The side (0 left, 1 right) of the sample at a stream position. Samples are one or two
// bytes, and dividing by the constant keeps a 64-bit division off the path of every run.
int SideAt(StreamPos position, int bytesPerSample) {
    const StreamPos sample = bytesPerSample == 1   ? position
                             : bytesPerSample == 2 ? position / 2
                                                   : position / bytesPerSample;
    return static_cast<int>(sample % 2);
}

// The gain an input is scaled by: the channel's for the side of the sample, times the
// master gain there; a mono session averages the channel's two sides.
inline int EffectiveGain(const GainRamp& gains, StreamPos position, int side, bool stereo,
                         int master, int frameBytes) {
    const int gain = stereo ? RampGain(gains, side, position, frameBytes)
                            : (RampGain(gains, 0, position, frameBytes) +
                               RampGain(gains, 1, position, frameBytes) + 1) /
                                  2;
    return ScaleBy(gain, master);
}

// Ramp gains of the inputs of one run; the engine has one thread, and a run is at most
// one block of samples.
std::int16_t RampTable[kChannelCount][kBlockBytes];

// An input's gain for every sample of a run along its ramp and the master's; out of line,
// so that the steady case's loop keeps its registers.
[[gnu::noinline]] const std::int16_t* FillRamp(std::int16_t* table, const GainRamp& gains,
                                               StreamPos position, std::uint16_t length) {
    const MixSession* session = CurrentSession;
    const int bytesPerSample = BytesPerSample();
    const int frameBytes = FrameBytes();
    const bool stereo = session->format.nChannels >= 2;
    for (int k = 0; k * bytesPerSample < length; ++k) {
        const StreamPos at = position + static_cast<StreamPos>(k) * bytesPerSample;
        table[k] = static_cast<std::int16_t>(
            EffectiveGain(gains, at, stereo ? SideAt(at, bytesPerSample) : 0, stereo,
                          RampGain(session->master, 0, at, frameBytes), frameBytes));
    }
    return table;
}

bool IsUnity(const GainRamp& ramp) {
    return ramp.from[0] == kUnity && ramp.from[1] == kUnity && ramp.to[0] == kUnity &&
           ramp.to[1] == kUnity;
}

bool ValidGain(float gain) { return std::isfinite(gain) && gain >= 0.0f && gain <= 1.0f; }

std::uint16_t ToUnits(float gain) {
    return static_cast<std::uint16_t>(std::lround(static_cast<double>(gain) * kUnityGain));
}

struct ChannelRange {
    int first;
    int last;
};

ChannelRange CheckedRange(std::int32_t channel, std::uint32_t flags) {
    MixSession* session = CurrentSession;
    if ((flags & EveryChannel) != 0) return {0, kChannelCount - 1};
    if (channel < 0 || channel >= kChannelCount) RaiseError(msg::InvalidChannel);
    if (session->channels[channel] == ClosedChannel()) RaiseError(msg::ChannelNotOpen);
    return {channel, channel};
}

bool IsOpen(int channel) {
    MixSession* session = CurrentSession;
    return session->channels[channel] != ClosedChannel();
}

// Whether a change asked for at once can be heard at once: the device holds mixed output
// and the session re-mixes by rewriting it.
bool RewritesNow(bool atOnce) {
    MixSession* session = CurrentSession;
    return atOnce && session->active && session->remix != RemixShift && InFlightHead != nullptr;
}

// Where a change starts: the play position (to the frame) when it is re-mixed in at
// once, else the end of the mixed output.
StreamPos ChangeStart(bool now) {
    MixSession* session = CurrentSession;
    if (!now) return session->mixPosition;
    const StreamPos played = CurrentPlayPosition(session->waveOut, session->goodWavePos);
    const StreamPos aligned = played - played % FrameBytes();
    return std::min(aligned, session->mixPosition);
}

void RemixNow() {
    MixSession* session = CurrentSession;
    session->remix(CurrentPlayPosition(session->waveOut, session->goodWavePos), nullptr);
}

// A ramp from the channel's gains at `start` to `to` over `frames`.
void StartRamp(int channel, StreamPos start, const std::uint16_t to[2], std::int64_t frames) {
    ChannelMix& mix = CurrentSession->mix[channel];
    GainRamp ramp{};
    ramp.start = start;
    ramp.frames = frames;
    // Before its start the ramp holds the gains that were reached there, so that a later
    // re-mix from before the change mixes what was mixed before.
    for (int side = 0; side < 2; ++side) {
        ramp.from[side] = static_cast<std::uint16_t>(GainAt(mix.gains, side, start, FrameBytes()));
        ramp.to[side] = to[side];
    }
    mix.gains = ramp;
    mix.flushAt = kNeverPos;
}

void SetGains(std::int32_t channel, const std::uint16_t to[2], std::int64_t frames,
              std::uint32_t flags) {
    MixSession* session = CurrentSession;
    const ChannelRange range = CheckedRange(channel, flags);
    const bool now = RewritesNow((flags & GainAtOnce) != 0);
    const StreamPos start = ChangeStart(now);
    for (int ch = range.first; ch <= range.last; ++ch) {
        if (!IsOpen(ch)) continue;
        StartRamp(ch, start, to, frames);
        if ((flags & FadeThenFlush) != 0) {
            const StreamPos span = frames * FrameBytes();
            session->mix[ch].flushAt = start > kNeverPos - span ? kNeverPos : start + span;
        }
    }
    if (now) RemixNow();
}

// Moves the plays of a paused channel on by the length of the pause: the one that was
// sounding goes on where it stopped, those behind it follow it as before, and plays
// queued during the pause start with the resume or behind the play before them.
void ShiftQueue(int channel, StreamPos pausedAt, StreamPos resumedAt) {
    MixSession* session = CurrentSession;
    const StreamPos delta = resumedAt - pausedAt;
    const PlayEntry* before = nullptr;
    for (PlayEntry* entry = session->channels[channel]; entry != nullptr; entry = entry->next) {
        if (entry->endPos <= pausedAt) continue;  // heard before the pause; retired later
        if (entry->startPos < pausedAt) {
            entry->startPos += delta;
        } else {
            entry->startPos = before != nullptr ? std::max(resumedAt, before->endPos) : resumedAt;
        }
        entry->endPos = EndOf(entry);
        before = entry;
    }
}

}  // namespace

int FrameBytes() {
    MixSession* session = CurrentSession;
    return std::max(1, session->format.nChannels * BytesPerSample());
}

void ResetChannelMix(ChannelMix& mix) {
    mix.gains = GainRamp{0, 0, {kUnity, kUnity}, {kUnity, kUnity}};
    mix.flushAt = kNeverPos;
    mix.paused = 0;
    mix.pausedAt = kNeverPos;
    mix.soundsFrom = 0;
}

void ResetSessionMix() {
    MixSession* session = CurrentSession;
    for (ChannelMix& mix : session->mix) ResetChannelMix(mix);
    session->master = GainRamp{0, 0, {kUnity, kUnity}, {kUnity, kUnity}};
}

int GainAt(const GainRamp& ramp, int side, StreamPos position, int frameBytes) {
    return RampGain(ramp, side, position, frameBytes);
}

void MixRunWithGains(std::uint8_t* destination, const std::uint8_t* const inputs[kChannelCount],
                     const int channelOf[kChannelCount], int inputCount, std::uint16_t length,
                     StreamPos position) {
    const MixSession* session = CurrentSession;
    const bool sixteenBit = SixteenBit(session);
    // The common case first, without a look at positions: every ramp at unity throughout.
    bool allUnity = IsUnity(session->master);
    for (int i = 0; i < inputCount && allUnity; ++i)
        allUnity = IsUnity(session->mix[channelOf[i]].gains);
    if (allUnity) {
        if (sixteenBit) {
            MixRun16(destination, inputs, inputCount, length);
        } else {
            MixRun(destination, inputs, inputCount, length);
        }
        return;
    }
    mix_kernel::GainInput scaled[kChannelCount];
    int count = 0;
    bool unity = true;
    // What every input of the run shares is worked out once: the sides of its first two
    // samples, and the master gain there and at its end.
    const int bytesPerSample = BytesPerSample();
    const int frameBytes = FrameBytes();
    const bool stereo = session->format.nChannels >= 2;
    const StreamPos last = position + length - 1;
    const StreamPos second = position + bytesPerSample;
    const int firstSide = stereo ? SideAt(position, bytesPerSample) : 0;
    const int secondSide = stereo ? 1 - firstSide : 0;
    const int master = RampGain(session->master, 0, position, frameBytes);
    const int masterSecond = RampGain(session->master, 0, second, frameBytes);
    const bool masterSteady = master == RampGain(session->master, 0, last, frameBytes);
    const bool masterSettled = session->master.frames == 0 && position >= session->master.start;
    for (int i = 0; i < inputCount; ++i) {
        const int ch = channelOf[i];
        mix_kernel::GainInput& input = scaled[count];
        input.samples = inputs[i];
        input.ramp = nullptr;
        // Gains only move one way along a straight line or a step, so equal ends (on each
        // side, and of the master) mean the same gains all through the run.
        const GainRamp& gains = session->mix[ch].gains;
        bool steady = masterSteady;
        int even = 0;
        int odd = 0;
        if (masterSettled && gains.frames == 0 && position >= gains.start) {
            // The common case, worked out without a look along the ramps: the master and
            // the channel both stepped to their gains before the run.
            even =
                ScaleBy(stereo ? gains.to[firstSide] : (gains.to[0] + gains.to[1] + 1) / 2, master);
            odd = stereo ? ScaleBy(gains.to[secondSide], master) : even;
        } else {
            for (int side = 0; side < 2; ++side) {
                if (RampGain(gains, side, position, frameBytes) !=
                    RampGain(gains, side, last, frameBytes))
                    steady = false;
            }
            // Tested as values, not read back from `input`: a load of both halves just
            // stored stalls on every input.
            even = EffectiveGain(gains, position, firstSide, stereo, master, frameBytes);
            odd = EffectiveGain(gains, second, secondSide, stereo, masterSecond, frameBytes);
        }
        input.gains[0] = static_cast<std::int16_t>(even);
        input.gains[1] = static_cast<std::int16_t>(odd);
        if (!steady) {
            input.ramp = FillRamp(RampTable[count], gains, position, length);
            unity = false;
        } else if (even == 0 && odd == 0) {
            continue;  // silent: adds nothing
        } else if (even != kUnityGain || odd != kUnityGain) {
            unity = false;
        }
        ++count;
    }
    if (unity && count == inputCount) {
        if (sixteenBit) {
            MixRun16(destination, inputs, inputCount, length);
        } else {
            MixRun(destination, inputs, inputCount, length);
        }
        return;
    }
    if (count == 0) {
        std::memset(destination, sixteenBit ? 0 : kSilence, length);
        return;
    }
    static const mix_kernel::GainKernel kernel = mix_kernel::BestGainKernel();
    static const mix_kernel::GainKernel kernel16 = mix_kernel::BestGainKernel16();
    (sixteenBit ? kernel16 : kernel)(destination, scaled, count, length);
}

void RebaseChannelMix(StreamPos from) {
    MixSession* session = CurrentSession;
    session->master.start -= from;
    for (ChannelMix& mix : session->mix) {
        mix.gains.start -= from;
        if (mix.flushAt != kNeverPos) mix.flushAt -= from;
        if (mix.paused) mix.pausedAt = 0;
        mix.soundsFrom = 0;
    }
}

void FlushFadedChannels(StreamPos played) {
    MixSession* session = CurrentSession;
    for (int ch = 0; ch < kChannelCount; ++ch) {
        ChannelMix& mix = session->mix[ch];
        if (!IsOpen(ch) || played < mix.flushAt) continue;
        mix.flushAt = kNeverPos;
        PlayEntry* entry = session->channels[ch];
        session->channels[ch] = nullptr;
        while (entry != nullptr) {
            PlayEntry* next = entry->next;
            ReturnEntry(entry);
            entry = next;
        }
    }
}

void SonvelSetChannelGains(HMixSession session, std::int32_t channel, float left, float right,
                           std::uint32_t flags) {
    CurrentSession = ValidateSession(session);
    CheckedRange(channel, flags);
    if (!ValidGain(left) || !ValidGain(right)) RaiseError(msg::InvalidGain);
    const std::uint16_t to[2] = {ToUnits(left), ToUnits(right)};
    SetGains(channel, to, 0, flags & ~FadeThenFlush);
}

void SonvelSetChannelBalance(HMixSession session, std::int32_t channel, float balance,
                             std::uint32_t flags) {
    CurrentSession = ValidateSession(session);
    CheckedRange(channel, flags);
    if (!std::isfinite(balance) || balance < -1.0f || balance > 1.0f)
        RaiseError(msg::InvalidBalance);
    const std::uint16_t to[2] = {ToUnits(balance > 0 ? 1.0f - balance : 1.0f),
                                 ToUnits(balance < 0 ? 1.0f + balance : 1.0f)};
    SetGains(channel, to, 0, flags & ~FadeThenFlush);
}

void SonvelSetMasterGain(HMixSession session, float gain, std::uint32_t flags) {
    CurrentSession = ValidateSession(session);
    if (!ValidGain(gain)) RaiseError(msg::InvalidGain);
    const bool now = RewritesNow((flags & GainAtOnce) != 0);
    const StreamPos start = ChangeStart(now);
    const auto from = static_cast<std::uint16_t>(GainAt(session->master, 0, start, FrameBytes()));
    const std::uint16_t to = ToUnits(gain);
    session->master = GainRamp{start, 0, {from, from}, {to, to}};
    if (now) RemixNow();
}

void SonvelFadeChannel(HMixSession session, std::int32_t channel, float left, float right,
                       std::uint32_t milliseconds, std::uint32_t flags) {
    CurrentSession = ValidateSession(session);
    CheckedRange(channel, flags);
    if (!ValidGain(left) || !ValidGain(right)) RaiseError(msg::InvalidGain);
    const std::uint16_t to[2] = {ToUnits(left), ToUnits(right)};
    const std::int64_t frames =
        static_cast<std::int64_t>(milliseconds) * session->format.nSamplesPerSec / 1000;
    SetGains(channel, to, frames, flags);
}

void SonvelPauseChannel(HMixSession session, std::int32_t channel, std::uint32_t flags) {
    CurrentSession = ValidateSession(session);
    const ChannelRange range = CheckedRange(channel, flags);
    const bool now = RewritesNow((flags & KeepMixed) == 0);
    const StreamPos at = ChangeStart(now);
    bool paused = false;
    for (int ch = range.first; ch <= range.last; ++ch) {
        ChannelMix& mix = session->mix[ch];
        if (!IsOpen(ch) || mix.paused) continue;
        mix.paused = 1;
        mix.pausedAt = at;
        paused = true;
    }
    if (paused && now) RemixNow();
}

void SonvelResumeChannel(HMixSession session, std::int32_t channel, std::uint32_t flags) {
    CurrentSession = ValidateSession(session);
    const ChannelRange range = CheckedRange(channel, flags);
    const bool now = RewritesNow((flags & KeepMixed) == 0);
    const StreamPos at = ChangeStart(now);
    bool resumed = false;
    for (int ch = range.first; ch <= range.last; ++ch) {
        ChannelMix& mix = session->mix[ch];
        if (!IsOpen(ch) || !mix.paused) continue;
        // Resumed before the pause was reached: the channel simply goes on.
        if (at > mix.pausedAt) {
            ShiftQueue(ch, mix.pausedAt, at);
            mix.soundsFrom = at;
        }
        mix.paused = 0;
        mix.pausedAt = kNeverPos;
        resumed = true;
    }
    if (!resumed || !session->active) return;
    if (now) {
        RemixNow();
    } else {
        FillFreeBlocksPaused();
    }
}

}  // namespace sonvel
