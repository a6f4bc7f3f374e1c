// Load-time conversion of wave samples to the session's output format (8-bit unsigned,
// or 16-bit signed for a session that asks for it): width, then channels, then rate. Each step
// takes ownership of its input buffer, releases it on success and on failure, and hands out a new
// buffer of exactly the new length.
#include <cstdint>
#include <cstring>
#include <limits>

#include "sonvel/engine_state.h"
#include "sonvel/messages.h"
#include "sonvel/platform/memory.h"

namespace sonvel {
namespace {

void ReleaseBuffer(std::uint8_t* buffer) { platform::GlobalUnlockFree(buffer); }

// Whole frames of the target only, whichever steps ran: a lone last byte of a stereo wave
// would start the next play of its channel on the right side. The buffer stays as it is.
std::uint8_t* KeepWholeFrames(std::uint8_t* buffer, const PCMWAVEFORMAT& target,
                              std::int32_t& length) {
    const int frameBytes = target.nChannels * (target.wBitsPerSample / 8);
    if (frameBytes <= 1) return buffer;
    length -= length % frameBytes;
    if (length <= 0) Refuse(buffer, msg::OutOfMemory);  // no empty wave is handed out
    return buffer;
}

// 16-bit samples are signed and little-endian whatever the processor.
int Load16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}
void Store16(std::uint8_t* p, int sample) {
    const auto bits = static_cast<std::uint16_t>(sample);
    p[0] = static_cast<std::uint8_t>(bits);
    p[1] = static_cast<std::uint8_t>(bits >> 8);
}

}  // namespace

[[noreturn]] void Refuse(std::uint8_t* input, const char* message) {
    ReleaseBuffer(input);
    RaiseError(message);
}

// Stores the new length and allocates the step's output. An empty result, or one too
// long for a 32-bit length, cannot be handed out: both count as out of memory.
std::uint8_t* AllocateOutput(std::uint8_t* input, std::int64_t newLength, std::int32_t& length) {
    if (newLength > std::numeric_limits<std::int32_t>::max()) Refuse(input, msg::OutOfMemory);
    length = static_cast<std::int32_t>(newLength);
    if (newLength <= 0) Refuse(input, msg::OutOfMemory);
    auto* output = static_cast<std::uint8_t*>(platform::GlobalAllocLock(
        platform::GMEM_MOVEABLE | platform::GMEM_SHARE, static_cast<std::size_t>(newLength)));
    if (output == nullptr) Refuse(input, msg::OutOfMemory);
    return output;
}

std::uint8_t* Finish(std::uint8_t* input, std::uint8_t* output) {
    ReleaseBuffer(input);
    return output;
}

void CheckRateStep(std::uint8_t* input, std::uint32_t sourceRate, std::uint32_t targetRate,
                   int targetChannels, int bytesPerSample) {
    // A rate of 0 would divide by zero; samples other than 8 or 16 bits are not
    // something the helpers know.
    if (sourceRate < kLowestSourceRate || sourceRate > kHighestSourceRate || targetRate == 0 ||
        targetChannels < 1 || (bytesPerSample != 1 && bytesPerSample != 2)) {
        Refuse(input, msg::FormatNotSupported);
    }
}

std::uint8_t* ConvertWaveFormat(const PCMWAVEFORMAT& target, const PCMWAVEFORMAT& source,
                                std::uint8_t* buffer, std::int32_t& length, RateConversion rate) {
    if (source.nChannels == target.nChannels && source.nSamplesPerSec == target.nSamplesPerSec &&
        source.wBitsPerSample == target.wBitsPerSample) {
        return KeepWholeFrames(buffer, target, length);
    }
    const int bytesPerSample = target.wBitsPerSample / 8;
    buffer = ConvertSampleWidth(buffer, source.wBitsPerSample, target.wBitsPerSample, length);
    buffer = ConvertChannels(buffer, source.nChannels, target.nChannels, length, bytesPerSample);
    const auto rateStep =
        rate == RateConversion::Exact ? ConvertSampleRateExact : ConvertSampleRate;
    buffer = rateStep(buffer, source.nSamplesPerSec, target.nSamplesPerSec, length,
                      target.nChannels, bytesPerSample);
    return KeepWholeFrames(buffer, target, length);
}

std::uint8_t* ConvertSampleWidth(std::uint8_t* buffer, int sourceBits, int targetBits,
                                 std::int32_t& length) {
    if (sourceBits == targetBits) return buffer;
    if (sourceBits == 8 && targetBits == 16) {
        // Each step of 8 bits is 256 steps of 16: silence stays silence and the extremes
        // stay within range (0 gives -32768, 255 gives 32512).
        const std::int32_t samples = length;
        std::uint8_t* output = AllocateOutput(buffer, std::int64_t{samples} * 2, length);
        for (std::int32_t i = 0; i < samples; ++i)
            Store16(output + 2 * i, (buffer[i] - kSilence) * 256);
        return Finish(buffer, output);
    }
    // Otherwise only narrowing 16-bit samples to 8-bit output is possible.
    if (sourceBits != 16 || targetBits != 8) Refuse(buffer, msg::FormatNotSupported);

    const std::int64_t samples = length / 2;  // a trailing odd byte is dropped
    std::uint8_t* output = AllocateOutput(buffer, samples, length);
    for (std::int64_t i = 0; i < samples; ++i) {
        const auto sample = static_cast<std::int16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
        // The high byte with its sign moved to unsigned: the low byte is cut, not rounded.
        output[i] = static_cast<std::uint8_t>((sample >> 8) + kSilence);
    }
    return Finish(buffer, output);
}

std::uint8_t* ConvertChannels(std::uint8_t* buffer, int sourceChannels, int targetChannels,
                              std::int32_t& length, int bytesPerSample) {
    if (sourceChannels == targetChannels) return buffer;
    // The loops below know mono and stereo frames of 8 or 16-bit samples only; anything
    // else (including 0 channels, which would divide by zero) is refused.
    const auto monoOrStereo = [](int channels) { return channels == 1 || channels == 2; };
    if (!monoOrStereo(sourceChannels) || !monoOrStereo(targetChannels) ||
        (bytesPerSample != 1 && bytesPerSample != 2)) {
        Refuse(buffer, msg::FormatNotSupported);
    }

    // A partial frame is dropped.
    const std::int64_t frames = length / (sourceChannels * bytesPerSample);
    std::uint8_t* output = AllocateOutput(buffer, frames * targetChannels * bytesPerSample, length);
    if (bytesPerSample == 2) {
        for (std::int64_t i = 0; i < frames; ++i) {
            if (sourceChannels < targetChannels) {
                const int sample = Load16(buffer + 2 * i);
                Store16(output + 4 * i, sample);
                Store16(output + 4 * i + 2, sample);
            } else {
                // Rounded down, as the 8-bit average is.
                const int sum = Load16(buffer + 4 * i) + Load16(buffer + 4 * i + 2);
                Store16(output + 2 * i, sum >> 1);
            }
        }
    } else if (sourceChannels < targetChannels) {
        for (std::int64_t i = 0; i < frames; ++i) {
            output[2 * i] = buffer[i];
            output[2 * i + 1] = buffer[i];
        }
    } else {
        for (std::int64_t i = 0; i < frames; ++i) {
            output[i] = static_cast<std::uint8_t>((buffer[2 * i] + buffer[2 * i + 1]) / 2);
        }
    }
    return Finish(buffer, output);
}

// InterpolateFrame and AverageFrames for 16-bit frames, silence at 0; `channels` samples
// of 2 bytes make a frame.
void InterpolateFrame16(std::uint8_t* output, const std::uint8_t* input, int ratio, int channels) {
    const int frameBytes = 2 * channels;
    for (int c = 0; c < channels; ++c) {
        const int current = Load16(input + 2 * c);
        const int step = (Load16(input + frameBytes + 2 * c) - current) / ratio;
        for (int j = 0; j < ratio; ++j)
            Store16(output + j * frameBytes + 2 * c, current + j * step);
    }
}

void AverageFrames16(std::uint8_t* output, const std::uint8_t* input, int factor, int channels) {
    const int frameBytes = 2 * channels;
    for (int c = 0; c < channels; ++c) {
        std::int64_t sum = 0;
        for (int i = 0; i < factor; ++i) sum += Load16(input + i * frameBytes + 2 * c);
        // Division truncates toward zero, so the average leans toward silence.
        Store16(output + 2 * c, static_cast<int>(sum / factor));
    }
}

void InterpolateFrame(std::uint8_t* output, const std::uint8_t* input, int ratio, int channels) {
    for (int c = 0; c < channels; ++c) {
        const int current = input[c];
        const int step = (input[c + channels] - current) / ratio;
        for (int j = 0; j < ratio; ++j) {
            output[j * channels + c] = static_cast<std::uint8_t>(current + j * step);
        }
    }
}

void AverageFrames(std::uint8_t* output, const std::uint8_t* input, int factor, int channels) {
    for (int c = 0; c < channels; ++c) {
        std::int64_t sum = 0;
        for (int i = 0; i < factor; ++i) sum += input[i * channels + c] - kSilence;
        // Division truncates toward zero, so the average leans toward silence.
        output[c] = static_cast<std::uint8_t>(kSilence + sum / factor);
    }
}

WholeRatio WholeRatioOf(std::uint32_t sourceRate, std::uint32_t targetRate) {
    const bool upward = sourceRate < targetRate;
    // Truncated going up, rounded (halves up) going down.
    return {upward, upward ? std::int64_t{targetRate / sourceRate}
                           : (std::int64_t{sourceRate} + targetRate / 2) / targetRate};
}

namespace {

using FrameStep = void (*)(std::uint8_t*, const std::uint8_t*, int, int);

// The whole-ratio loops, instantiated per sample width so that the frame helpers are
// called directly (and inlined) rather than through a pointer chosen at run time.
template <FrameStep Interpolate, FrameStep Average>
void ResampleWholeRatio(std::uint8_t* output, const std::uint8_t* input, std::int64_t frames,
                        std::int64_t newFrames, bool upward, int ratio, int channels,
                        int frameBytes) {
    if (upward) {
        for (std::int64_t i = 0; i + 1 < frames; ++i) {
            Interpolate(output + i * ratio * frameBytes, input + i * frameBytes, ratio, channels);
        }
        // The last frame has no successor to move toward: it is held for the whole run.
        const std::uint8_t* last = input + (frames - 1) * frameBytes;
        for (int j = 0; j < ratio; ++j) {
            std::memcpy(output + ((frames - 1) * ratio + j) * frameBytes, last,
                        static_cast<std::size_t>(frameBytes));
        }
    } else {
        for (std::int64_t j = 0; j + 1 < newFrames; ++j) {
            Average(output + j * frameBytes, input + j * ratio * frameBytes, ratio, channels);
        }
        // The last output frame copies the first frame of its group; the rest is dropped.
        std::memcpy(output + (newFrames - 1) * frameBytes,
                    input + (newFrames - 1) * ratio * frameBytes,
                    static_cast<std::size_t>(frameBytes));
    }
}

}  // namespace

std::uint8_t* ConvertSampleRate(std::uint8_t* buffer, std::uint32_t sourceRate,
                                std::uint32_t targetRate, std::int32_t& length, int targetChannels,
                                int bytesPerSample) {
    if (sourceRate == targetRate) return buffer;
    CheckRateStep(buffer, sourceRate, targetRate, targetChannels, bytesPerSample);

    const int frameBytes = targetChannels * bytesPerSample;
    const std::int64_t frames = length / frameBytes;
    const auto [upward, wideRatio] = WholeRatioOf(sourceRate, targetRate);
    const std::int64_t newFrames = upward ? frames * wideRatio : frames / wideRatio;
    std::uint8_t* output = AllocateOutput(buffer, newFrames * frameBytes, length);
    // An output that could be allocated holds at least one frame, so the ratio is at
    // most the frame count and fits.
    const auto ratio = static_cast<int>(wideRatio);

    if (ratio == 1) {
        // One frame for one: each helper gives its input frame back, so this is a copy.
        std::memcpy(output, buffer, static_cast<std::size_t>(newFrames * frameBytes));
    } else if (bytesPerSample == 2) {
        ResampleWholeRatio<InterpolateFrame16, AverageFrames16>(
            output, buffer, frames, newFrames, upward, ratio, targetChannels, frameBytes);
    } else {
        ResampleWholeRatio<InterpolateFrame, AverageFrames>(
            output, buffer, frames, newFrames, upward, ratio, targetChannels, frameBytes);
    }
    return Finish(buffer, output);
}

}  // namespace sonvel
