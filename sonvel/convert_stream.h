// The load-time conversion chain run a piece at a time, for sources that are decoded
// rather than read whole: 16-bit frames go in, the session's 8 or 16-bit frames come out,
// straight into the output block. Every byte equals what the whole-buffer steps
// (ConvertWaveFormat) make of the same 16-bit data, so a decoded source and a PCM
// WAV of the same samples load alike.
//
// Sources of more than two channels are first folded to mono: each frame becomes the
// average of all its channels (sum divided by the count, truncated toward zero). The
// containers disagree on channel order (a 5.1 WAV or FLAC puts the centre third, an
// Ogg stream second), so a rule that keeps every channel and needs no order is the one
// that gives the same sound from every container.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "sonvel/engine_state.h"

namespace sonvel {

class RateResampler;

class FrameConverter {
public:
    FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;
    ~FrameConverter();

    // Length in bytes of `frames` source frames once converted to `target`, or -1
    // when a conversion that long would not fit memory at all (more than 2^40 frames).
    // Raises "File format not supported" for what the chain cannot convert (the
    // rate checks of the rate steps); 0 frames give 0.
    static std::int64_t ConvertedLength(const PCMWAVEFORMAT& target, std::uint32_t channels,
                                        std::uint32_t rate, std::uint64_t frames,
                                        RateConversion conversion);

    // Prepares to write exactly `length` bytes (ConvertedLength of `frames`) to `output`,
    // which the caller owns. Raises the out-of-memory text when the exact rate step
    // cannot get its scratch or its resampler.
    void Start(const PCMWAVEFORMAT& target, std::uint32_t channels, std::uint32_t rate,
               std::uint64_t frames, RateConversion conversion, std::uint8_t* output,
               std::int64_t length);

    // Converts `count` interleaved frames of the source's channel count. Frames beyond
    // the `frames` given to Start are ignored.
    void Push(const std::int16_t* samples, std::size_t count);

    // After the last frame: writes what the rate step still holds. Raises the
    // out-of-memory text when the resampler fails.
    void Finish();

private:
    void Narrow(std::uint8_t* out, const std::int16_t* in, std::size_t count) const;
    void PushFrame(const std::uint8_t* frame);
    int Sample(const std::uint8_t* frame, int channel) const;  // centred on 0
    void Emit(const std::uint8_t* frame);
    void FeedExact(bool drain);

    int sourceChannels_ = 0;
    int channels_ = 0;  // the target's
    int width_ = 1;     // bytes per sample of the target: 1 or 2
    int frameBytes_ = 1;
    std::uint64_t frames_ = 0;
    std::uint64_t seen_ = 0;  // source frames taken so far
    std::uint8_t* output_ = nullptr;
    std::int64_t length_ = 0;
    std::int64_t written_ = 0;  // bytes

    enum class Rate : std::uint8_t { Copy, Up, Down, Exact } rate_ = Rate::Copy;
    int ratio_ = 1;
    std::uint64_t downFrames_ = 0;  // output frames of a downward step
    bool havePrevious_ = false;
    std::uint8_t previous_[4] = {};
    std::int64_t sums_[2] = {};

    // Exact rate: 8-bit frames widened to float in pieces, run through the resampler.
    std::unique_ptr<RateResampler> resampler_;
    float* scratch_ = nullptr;
    std::size_t pending_ = 0;  // widened frames waiting in the input half of the scratch
};

}  // namespace sonvel
