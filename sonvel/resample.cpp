// The exact-ratio rate step: 8-bit or 16-bit frames are widened to float a piece at a
// time, run through libsoxr and rounded back to their width, so that a wave keeps its
// pitch and its duration whatever its recorded rate. Only the rate step is replaced: the width and
// channel steps have already run.
#include "sonvel/resample.h"

#if SONVEL_HAVE_SOXR
#include <soxr.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "sonvel/platform/memory.h"
#include "sonvel/engine_state.h"
#include "sonvel/messages.h"

namespace sonvel {
namespace {

constexpr float kScale = kResampleScale;
constexpr std::size_t kPieceFrames = kResamplePieceFrames;

int failureCountdown = 0;  // 0 = disarmed

[[maybe_unused]] bool InjectedFailure() {
    if (failureCountdown == 0) return false;
    return --failureCountdown == 0;
}

// What the step holds besides its input; released on every way out (a failure
// releases the input itself, through Refuse).
struct StepHold {
    StepHold() = default;
    StepHold(const StepHold&) = delete;
    StepHold& operator=(const StepHold&) = delete;
    ~StepHold() {
        platform::GlobalUnlockFree(output);
        platform::GlobalUnlockFree(scratch);
    }
    std::uint8_t* output = nullptr;
    float* scratch = nullptr;
};

}  // namespace

std::uint8_t ResampledToByte(float sample) {
    const long level = std::lround(sample * kScale) + kSilence;
    return static_cast<std::uint8_t>(std::clamp(level, 0L, 255L));
}

std::int16_t ResampledToSample16(float sample) {
    return static_cast<std::int16_t>(
        std::clamp(std::lround(sample * kResampleScale16), -32768L, 32767L));
}

namespace {

float FromSample16(const std::uint8_t* p) {
    return static_cast<float>(
               static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)))) /
           kResampleScale16;
}

void ToSample16(std::uint8_t* p, float sample) {
    const auto bits = static_cast<std::uint16_t>(ResampledToSample16(sample));
    p[0] = static_cast<std::uint8_t>(bits);
    p[1] = static_cast<std::uint8_t>(bits >> 8);
}

}  // namespace

#if SONVEL_HAVE_SOXR
RateResampler::~RateResampler() { soxr_delete(resampler_); }

bool RateResampler::Open(double sourceRate, double targetRate, unsigned channels) {
    if (InjectedFailure()) return false;
    // 16 bits of precision is all that 16-bit output can show, and with the
    // steep passband (to 91 % of the lower Nyquist frequency) a 10 kHz tone still
    // passes at 22050 Hz. Float in and out: the rounding to 8 or 16 bits is ours, without
    // dither, so that a load gives the same bytes every time. One thread: loading
    // runs on the caller's thread and starts none.
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_16_BITQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t created = soxr_create(sourceRate, targetRate, channels, &error, &io, &quality, &runtime);
    if (error != nullptr) {
        soxr_delete(created);
        return false;
    }
    soxr_delete(resampler_);
    resampler_ = created;
    return resampler_ != nullptr;
}

bool RateResampler::Process(const float* in, std::size_t inFrames, std::size_t& used, float* out,
                            std::size_t outFrames, std::size_t& made) {
    used = 0;
    made = 0;
    if (resampler_ == nullptr || InjectedFailure()) return false;
    return soxr_process(resampler_, in, in != nullptr ? inFrames : 0, &used, out, outFrames,
                        &made) == nullptr;
}

#else
// Built without libsoxr (the Windows build): no resampler can be made.
RateResampler::~RateResampler() = default;

bool RateResampler::Open(double /*sourceRate*/, double /*targetRate*/, unsigned /*channels*/) {
    return false;
}

bool RateResampler::Process(const float* /*in*/, std::size_t /*inFrames*/, std::size_t& used,
                            float* /*out*/, std::size_t /*outFrames*/, std::size_t& made) {
    used = made = 0;
    return false;
}
#endif

namespace test_hooks {
void FailNthResamplerCall(int n) { failureCountdown = n; }
}  // namespace test_hooks

std::uint8_t* ConvertSampleRateExact(std::uint8_t* buffer, std::uint32_t sourceRate,
                                     std::uint32_t targetRate, std::int32_t& length,
                                     int targetChannels, int bytesPerSample) {
    if (sourceRate == targetRate) return buffer;
    CheckRateStep(buffer, sourceRate, targetRate, targetChannels, bytesPerSample);
#if !SONVEL_HAVE_SOXR
    Refuse(buffer, msg::ExactRateUnavailable);
#endif

    const auto channels = static_cast<std::size_t>(targetChannels);
    const auto width = static_cast<std::size_t>(bytesPerSample);
    const std::size_t frameBytes = channels * width;
    const std::uint64_t frames = static_cast<std::uint64_t>(length) / frameBytes;
    // The source's duration at the target rate, to the nearest frame (halves up). Both
    // factors are below 2^32 and frames below 2^31, so nothing overflows.
    const std::uint64_t newFrames = (frames * targetRate + sourceRate / 2) / sourceRate;

    StepHold hold;
    hold.output = AllocateOutput(buffer, static_cast<std::int64_t>(newFrames * frameBytes), length);
    hold.scratch = static_cast<float*>(
        platform::GlobalAllocLock(platform::GMEM_MOVEABLE | platform::GMEM_SHARE,
                                  2 * kPieceFrames * channels * sizeof(float)));
    if (hold.scratch == nullptr) Refuse(buffer, msg::OutOfMemory);
    float* const in = hold.scratch;
    float* const out = hold.scratch + kPieceFrames * channels;

    RateResampler resampler;
    if (!resampler.Open(sourceRate, targetRate, static_cast<unsigned>(channels)))
        Refuse(buffer, msg::OutOfMemory);

    std::uint64_t read = 0;     // frames of the input widened so far
    std::uint64_t written = 0;  // frames of the output made so far
    const float* next = in;
    std::size_t pending = 0;  // widened frames not yet taken by the resampler
    while (written < newFrames) {
        if (pending == 0 && read < frames) {
            pending =
                static_cast<std::size_t>(std::min<std::uint64_t>(kPieceFrames, frames - read));
            const std::uint8_t* source = buffer + read * frameBytes;
            for (std::size_t i = 0; i < pending * channels; ++i) {
                in[i] = width == 2 ? FromSample16(source + 2 * i)
                                   : static_cast<float>(source[i] - kSilence) / kScale;
            }
            read += pending;
            next = in;
        }
        const bool drained = pending == 0;
        const auto room =
            static_cast<std::size_t>(std::min<std::uint64_t>(kPieceFrames, newFrames - written));
        std::size_t used = 0;
        std::size_t made = 0;
        if (!resampler.Process(drained ? nullptr : next, pending, used, out, room, made)) {
            Refuse(buffer, msg::OutOfMemory);
        }
        // A round that neither takes input nor gives output would never end.
        if (!drained && used == 0 && made == 0) Refuse(buffer, msg::OutOfMemory);
        next += used * channels;
        pending -= used;
        std::uint8_t* target = hold.output + written * frameBytes;
        for (std::size_t i = 0; i < made * channels; ++i) {
            if (width == 2) {
                ToSample16(target + 2 * i, out[i]);
            } else {
                target[i] = ResampledToByte(out[i]);
            }
        }
        written += made;
        if (drained && made == 0) break;
    }
    // Should the drained filter come up short of the rounded length, the rest is silence.
    std::memset(hold.output + written * frameBytes, width == 2 ? 0 : kSilence,
                (newFrames - written) * frameBytes);

    platform::GlobalUnlockFree(std::exchange(hold.scratch, nullptr));
    return Finish(buffer, std::exchange(hold.output, nullptr));
}

}  // namespace sonvel
