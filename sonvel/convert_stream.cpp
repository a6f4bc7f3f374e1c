#include "sonvel/convert_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sonvel/platform/memory.h"
#include "sonvel/messages.h"
#include "sonvel/resample.h"

namespace sonvel {
namespace {

// Beyond this no conversion could be held (lengths are 32-bit); it also keeps every
// product below 2^64.
constexpr std::uint64_t kLargestFrames = std::uint64_t{1} << 40;

std::uint8_t ToUnsigned8(std::int32_t sample) {
    // As the width step: the high byte with its sign moved to unsigned, the low byte cut.
    return static_cast<std::uint8_t>((sample >> 8) + kSilence);
}

// 16-bit samples are signed and little-endian whatever the processor, as the
// whole-buffer steps store them.
void Store16(std::uint8_t* p, int sample) {
    const auto bits = static_cast<std::uint16_t>(sample);
    p[0] = static_cast<std::uint8_t>(bits);
    p[1] = static_cast<std::uint8_t>(bits >> 8);
}
int Load16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Frames narrowed at a time ahead of the rate step, and the widest frame (16-bit stereo).
constexpr std::size_t kNarrowFrames = 256;
constexpr std::size_t kMaxFrameBytes = 4;

}  // namespace

FrameConverter::FrameConverter() = default;

FrameConverter::~FrameConverter() { platform::GlobalUnlockFree(scratch_); }

std::int64_t FrameConverter::ConvertedLength(const PCMWAVEFORMAT& target, std::uint32_t channels,
                                             std::uint32_t rate, std::uint64_t frames,
                                             RateConversion conversion) {
    const int targetChannels = target.nChannels;
    const int width = target.wBitsPerSample / 8;
    if (channels == 0 || (target.wBitsPerSample != 8 && target.wBitsPerSample != 16) ||
        targetChannels < 1 || targetChannels > 2) {
        RaiseError(msg::FormatNotSupported);
    }
    const auto frameBytes = static_cast<std::uint64_t>(targetChannels * width);
    const std::uint32_t targetRate = target.nSamplesPerSec;
    if (rate != targetRate) CheckRateStep(nullptr, rate, targetRate, targetChannels, width);
    if (frames > kLargestFrames) return -1;
    std::uint64_t newFrames = frames;
    if (rate != targetRate) {
        if (conversion == RateConversion::Exact) {
            newFrames = (frames * targetRate + rate / 2) / rate;
        } else if (rate < targetRate) {
            newFrames = frames * (targetRate / rate);
        } else {
            newFrames = frames / ((std::uint64_t{rate} + targetRate / 2) / targetRate);
        }
    }
    if (newFrames > kLargestFrames) return -1;
    return static_cast<std::int64_t>(newFrames * frameBytes);
}

void FrameConverter::Start(const PCMWAVEFORMAT& target, std::uint32_t channels,
                           std::uint32_t rate, std::uint64_t frames, RateConversion conversion,
                           std::uint8_t* output, std::int64_t length) {
    sourceChannels_ = static_cast<int>(channels);
    channels_ = target.nChannels;
    width_ = target.wBitsPerSample / 8;
    frameBytes_ = channels_ * width_;
    frames_ = frames;
    output_ = output;
    length_ = length;
    const std::uint32_t targetRate = target.nSamplesPerSec;
    if (rate == targetRate) {
        rate_ = Rate::Copy;
    } else if (conversion == RateConversion::Exact) {
        rate_ = Rate::Exact;
        resampler_ = std::make_unique<RateResampler>();
        const auto ch = static_cast<std::size_t>(channels_);
        scratch_ = static_cast<float*>(
            platform::GlobalAllocLock(platform::GMEM_MOVEABLE | platform::GMEM_SHARE,
                                      2 * kResamplePieceFrames * ch * sizeof(float)));
        if (scratch_ == nullptr) RaiseError(msg::OutOfMemory);
        if (!resampler_->Open(rate, targetRate, static_cast<unsigned>(ch))) {
            RaiseError(msg::OutOfMemory);
        }
    } else if (rate < targetRate) {
        rate_ = Rate::Up;
        ratio_ = static_cast<int>(targetRate / rate);
    } else {
        rate_ = Rate::Down;
        // An output that could be allocated holds at least one frame, so the factor is
        // at most the frame count and fits.
        ratio_ = static_cast<int>((std::uint64_t{rate} + targetRate / 2) / targetRate);
        downFrames_ = frames / static_cast<std::uint64_t>(ratio_);
    }
    // A ratio that comes out as 1 copies, as the whole-buffer steps do.
    if ((rate_ == Rate::Up || rate_ == Rate::Down) && ratio_ == 1) rate_ = Rate::Copy;
}

// The width, fold and channel steps of `count` frames, into `count` frames of the
// target's channels. Tight loops: this is most of a load's own work.
void FrameConverter::Narrow(std::uint8_t* out, const std::int16_t* in, std::size_t count) const {
    const auto stride = static_cast<std::size_t>(sourceChannels_);
    if (width_ == 2) {
        // 16-bit output: no width step; the channel step averages rounding down.
        for (std::size_t f = 0; f < count; ++f, in += stride) {
            int first = in[0];
            int second = stride > 1 ? in[1] : first;
            if (sourceChannels_ > 2) {
                std::int64_t sum = 0;
                for (std::size_t c = 0; c < stride; ++c) sum += in[c];
                first = second = static_cast<int>(sum / sourceChannels_);
            }
            if (channels_ == 2) {
                Store16(out, first);
                Store16(out + 2, second);
                out += 4;
            } else {
                Store16(out, sourceChannels_ == 2 ? (first + second) >> 1 : first);
                out += 2;
            }
        }
        return;
    }
    if (sourceChannels_ > 2) {
        for (std::size_t f = 0; f < count; ++f, in += stride) {
            std::int64_t sum = 0;
            for (std::size_t c = 0; c < stride; ++c) sum += in[c];
            const std::uint8_t mono = ToUnsigned8(static_cast<std::int32_t>(sum / sourceChannels_));
            for (int c = 0; c < channels_; ++c) *out++ = mono;
        }
    } else if (sourceChannels_ == channels_) {
        for (std::size_t i = 0; i < count * stride; ++i) out[i] = ToUnsigned8(in[i]);
    } else if (sourceChannels_ < channels_) {
        for (std::size_t f = 0; f < count; ++f) out[2 * f] = out[2 * f + 1] = ToUnsigned8(in[f]);
    } else {
        for (std::size_t f = 0; f < count; ++f) {
            out[f] = static_cast<std::uint8_t>((ToUnsigned8(in[2 * f]) + ToUnsigned8(in[2 * f + 1])) / 2);
        }
    }
}

void FrameConverter::Push(const std::int16_t* samples, std::size_t count) {
    count = static_cast<std::size_t>(std::min<std::uint64_t>(count, frames_ - seen_));
    const auto stride = static_cast<std::size_t>(sourceChannels_);
    const auto frameBytes = static_cast<std::int64_t>(frameBytes_);
    if (rate_ == Rate::Copy && written_ + static_cast<std::int64_t>(count) * frameBytes <= length_) {
        // Nothing for the rate step to do: straight into the output.
        Narrow(output_ + written_, samples, count);
        written_ += static_cast<std::int64_t>(count) * frameBytes;
        seen_ += count;
        return;
    }
    std::uint8_t narrow[kMaxFrameBytes * kNarrowFrames];
    while (count > 0) {
        const std::size_t n = std::min(count, kNarrowFrames);
        Narrow(narrow, samples, n);
        for (std::size_t f = 0; f < n; ++f) {
            PushFrame(narrow + f * static_cast<std::size_t>(frameBytes_));
            ++seen_;
        }
        samples += n * stride;
        count -= n;
    }
}

void FrameConverter::Emit(const std::uint8_t* frame) {
    if (written_ + frameBytes_ > length_) return;
    std::memcpy(output_ + written_, frame, static_cast<std::size_t>(frameBytes_));
    written_ += frameBytes_;
}

int FrameConverter::Sample(const std::uint8_t* frame, int channel) const {
    return width_ == 2 ? Load16(frame + 2 * channel) : frame[channel] - kSilence;
}

void FrameConverter::PushFrame(const std::uint8_t* frame) {
    const auto frameSize = static_cast<std::size_t>(frameBytes_);
    switch (rate_) {
        case Rate::Copy: Emit(frame); return;
        case Rate::Up: {
            if (havePrevious_) {
                const std::int64_t bytes = std::int64_t{ratio_} * frameBytes_;
                if (written_ + bytes <= length_) {
                    std::uint8_t pair[2 * kMaxFrameBytes];
                    std::memcpy(pair, previous_, frameSize);
                    std::memcpy(pair + frameSize, frame, frameSize);
                    (width_ == 2 ? InterpolateFrame16 : InterpolateFrame)(output_ + written_, pair,
                                                                        ratio_, channels_);
                    written_ += bytes;
                }
            }
            std::memcpy(previous_, frame, frameSize);
            havePrevious_ = true;
            return;
        }
        case Rate::Down: {
            if (downFrames_ == 0) return;
            const auto ratio = static_cast<std::uint64_t>(ratio_);
            const std::uint64_t group = seen_ / ratio;
            if (group + 1 < downFrames_) {
                for (int c = 0; c < channels_; ++c) sums_[c] += Sample(frame, c);
                if (seen_ % ratio == ratio - 1) {
                    std::uint8_t average[kMaxFrameBytes];
                    for (int c = 0; c < channels_; ++c) {
                        // Division truncates toward zero, as the whole-buffer step's.
                        const auto mean = static_cast<int>(sums_[c] / ratio_);
                        if (width_ == 2) {
                            Store16(average + 2 * c, mean);
                        } else {
                            average[c] = static_cast<std::uint8_t>(kSilence + mean);
                        }
                        sums_[c] = 0;
                    }
                    Emit(average);
                }
            } else if (seen_ == (downFrames_ - 1) * ratio) {
                Emit(frame);  // the last output frame copies the first of its group
            }
            return;
        }
        case Rate::Exact: {
            float* in = scratch_ + pending_ * static_cast<std::size_t>(channels_);
            const float scale = width_ == 2 ? kResampleScale16 : kResampleScale;
            for (int c = 0; c < channels_; ++c) in[c] = static_cast<float>(Sample(frame, c)) / scale;
            if (++pending_ == kResamplePieceFrames) FeedExact(false);
            return;
        }
    }
}

// Runs the widened piece through the resampler until it is taken (or, draining, until
// the filter gives no more), writing what comes out, up to the output's length.
void FrameConverter::FeedExact(bool drain) {
    const auto ch = static_cast<std::size_t>(channels_);
    const auto frameSize = static_cast<std::size_t>(frameBytes_);
    const float* next = scratch_;
    float* out = scratch_ + kResamplePieceFrames * ch;
    const auto totalFrames = static_cast<std::size_t>(length_) / frameSize;
    while (static_cast<std::size_t>(written_) / frameSize < totalFrames) {
        const bool drained = pending_ == 0;
        if (drained && !drain) break;
        const std::size_t done = static_cast<std::size_t>(written_) / frameSize;
        const std::size_t room = std::min(kResamplePieceFrames, totalFrames - done);
        std::size_t used = 0;
        std::size_t made = 0;
        if (!resampler_->Process(drained ? nullptr : next, pending_, used, out, room, made)) {
            RaiseError(msg::OutOfMemory);
        }
        // A round that neither takes input nor gives output would never end.
        if (!drained && used == 0 && made == 0) RaiseError(msg::OutOfMemory);
        next += used * ch;
        pending_ -= used;
        std::uint8_t* target = output_ + written_;
        for (std::size_t i = 0; i < made * ch; ++i) {
            if (width_ == 2) {
                Store16(target + 2 * i, ResampledToSample16(out[i]));
            } else {
                target[i] = ResampledToByte(out[i]);
            }
        }
        written_ += static_cast<std::int64_t>(made * frameSize);
        if (drained && made == 0) break;
    }
    pending_ = 0;  // a full output drops the rest, as the whole-buffer step does
}

void FrameConverter::Finish() {
    if (rate_ == Rate::Up && havePrevious_) {
        // The last frame has no successor to move toward: it is held for the whole run.
        for (int j = 0; j < ratio_; ++j) Emit(previous_);
    } else if (rate_ == Rate::Exact) {
        if (pending_ > 0) FeedExact(false);
        FeedExact(true);
        platform::GlobalUnlockFree(std::exchange(scratch_, nullptr));
    }
    // Should the drained filter come up short of the rounded length, the rest is silence.
    if (written_ < length_) {
        std::memset(output_ + written_, width_ == 2 ? 0 : kSilence,
                    static_cast<std::size_t>(length_ - written_));
        written_ = length_;
    }
}

}  // namespace sonvel
