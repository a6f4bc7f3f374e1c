// The piecewise conversion of decoded frames: whatever the pieces, it gives exactly
// the bytes of the whole-buffer chain on the same 16-bit data, for every rate step,
// channel change and session format; wider sources are folded to the average.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sonvel/platform/memory.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/convert_stream.h"
#include "sonvel/engine_state.h"
#include "sonvel/messages.h"

namespace sonvel {
namespace {

namespace hooks = platform::test_hooks;

// Derives block align and bytes per second from the three arguments, so that the formats built
// here agree with themselves: 16-bit stereo at 44100 Hz has frames of 4 bytes and 176400 bytes per
// second.
PCMWAVEFORMAT Format(int bits, int channels, std::uint32_t rate) {
    const auto align = static_cast<std::uint16_t>(channels * bits / 8);
    return PCMWAVEFORMAT{1, static_cast<std::uint16_t>(channels), rate, rate * align, align,
                         static_cast<std::uint16_t>(bits)};
}

// Turns a refusal into text that can be compared. Other exception types pass through and fail the
// test.
std::string Raised(const std::function<void()>& action) {
    try {
        action();
    } catch (const ESonvelError& error) {
        // The text is copied into the returned string before the exception object is destroyed.
        return error.what();
    }
    // A marker in place of a message, so that a call that should have been refused fails the
    // comparison visibly.
    return "(nothing raised)";
}

// What the whole-buffer chain makes of the same samples, or its refusal.
std::vector<std::uint8_t> WholeBuffer(const std::vector<std::int16_t>& samples, int channels,
                                      std::uint32_t rate, const PCMWAVEFORMAT& target,
                                      RateConversion conversion) {
    // In bytes, two for each sample. The conversion overwrites it with the length of its result.
    auto length = static_cast<std::int32_t>(samples.size() * 2);
    auto* buffer = static_cast<std::uint8_t*>(platform::GlobalAllocLock(
        platform::GMEM_MOVEABLE, static_cast<std::size_t>(length)));
    std::memcpy(buffer, samples.data(), static_cast<std::size_t>(length));
    // The chain takes over the buffer whether it returns or throws, so there is nothing to release
    // here when a refusal passes through.
    std::uint8_t* out =
        ConvertWaveFormat(target, Format(16, channels, rate), buffer, length, conversion);
    // Copied out before the block is freed below.
    std::vector<std::uint8_t> bytes(out, out + length);
    platform::GlobalUnlockFree(out);
    return bytes;
}

// Converts the same samples in pieces of the given number of frames. The calls must come in this
// order: the length first, to size the output, then Start, every Push, and Finish before the
// output is read.
std::vector<std::uint8_t> Streamed(const std::vector<std::int16_t>& samples, int channels,
                                   std::uint32_t rate, const PCMWAVEFORMAT& target,
                                   RateConversion conversion, std::size_t piece) {
    const std::uint64_t frames = samples.size() / static_cast<std::size_t>(channels);
    // Takes the same target, channels, rate, frame count and conversion as Start below; the output
    // is sized from this answer, so the two calls have to agree.
    const std::int64_t length = FrameConverter::ConvertedLength(
        target, static_cast<std::uint32_t>(channels), rate, frames, conversion);
    // Filled with 0xEE rather than zero, so that bytes the converter fails to write are likely to
    // show up in the comparison.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length), 0xEE);
    FrameConverter converter;
    // The converter writes into this vector's storage, so the vector must not be resized before
    // Finish.
    converter.Start(target, static_cast<std::uint32_t>(channels), rate, frames, conversion,
                    out.data(), length);
    // Counts frames, not samples, which is why the pointer below is advanced by at times channels.
    // With 9001 frames and pieces of 4096 the pushes are 4096, 4096 and 809.
    for (std::uint64_t at = 0; at < frames; at += piece) {
        const std::size_t count = std::min<std::uint64_t>(piece, frames - at);
        converter.Push(samples.data() + at * static_cast<std::size_t>(channels), count);
    }
    converter.Finish();
    return out;
}

// Repeatable noise over the full 16-bit range. The standard leaves the distribution's exact output
// to each library, which does no harm here because both conversions get the same samples.
std::vector<std::int16_t> Noise(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::vector<std::int16_t> samples(count);
    for (auto& s : samples) s = static_cast<std::int16_t>(sample(random));
    return samples;
}

// Crosses 2 channel counts, 7 rates, 10 targets, up to 2 rate conversions and 3 piece sizes. The
// whole-buffer result is worked out once and then serves as the reference for every piece size.
TEST(FrameConverter, EveryPieceSizeGivesTheWholeBufferChainsBytes) {
    const PCMWAVEFORMAT targets[] = {Format(8, 1, 11025),  Format(8, 1, 22050),
                                     Format(8, 1, 44100),  Format(8, 2, 11025),
                                     Format(8, 2, 22050),  Format(8, 2, 44100),
                                     Format(16, 1, 11025), Format(16, 1, 44100),
                                     Format(16, 2, 22050), Format(16, 2, 44100)};
    // Covers the whole run: every buffer of the reference chain and of the converters must be gone
    // at the end.
    const long live = hooks::LiveAllocations();
    // Each pair of channel count and rate gets its own noise, the same in every run.
    unsigned seed = 1;
    for (const int channels : {1, 2}) {
        for (const std::uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u, 96000u}) {
            // Over two of the exact step's pieces, and an odd count of frames.
            const std::vector<std::int16_t> samples =
                Noise(9001 * static_cast<std::size_t>(channels), seed++);
            for (const PCMWAVEFORMAT& target : targets) {
                for (const RateConversion conversion :
                     {RateConversion::WholeRatios, RateConversion::Exact}) {
#if !SONVEL_HAVE_SOXR
                    // No exact rate step in this build.
                    if (conversion == RateConversion::Exact) continue;
#endif
                    const std::vector<std::uint8_t> whole =
                        WholeBuffer(samples, channels, rate, target, conversion);
                    // Pieces of 1 put a boundary after every frame, and pieces of 7 make
                    // boundaries fall inside groups of two or four frames that are averaged
                    // together. Whatever the converter carries from one push to the next is
                    // exercised this way.
                    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
                        SCOPED_TRACE(std::to_string(channels) + " channels at " +
                                     std::to_string(rate) + " into " +
                                     std::to_string(target.nChannels) + "x" +
                                     std::to_string(target.wBitsPerSample) + " at " +
                                     std::to_string(target.nSamplesPerSec) +
                                     (conversion == RateConversion::Exact ? " exact" : " whole") +
                                     ", pieces of " + std::to_string(piece));
                        ASSERT_EQ(Streamed(samples, channels, rate, target, conversion, piece),
                                  whole);
                    }
                }
            }
        }
    }
    EXPECT_EQ(hooks::LiveAllocations(), live);
}

// The pushes hold two frames and then one. Averages here are cut toward zero, unlike the stereo to
// mono step, which rounds down: -3 / 6 rounded down would be -1 and give 127 instead of 128.
TEST(FrameConverter, WiderSourcesFoldToTheAverageOfEveryChannel) {
    // Three frames of 5.1: the average, truncated toward zero, then the width step.
    const std::vector<std::int16_t> samples = {
        600,  600,  600,  600,  600,  600,    // 600 -> high byte 2
        -1,   -1,   -1,   -1,   -1,   -4,     // -9 / 6 = -1 -> 127
        32767, 32767, 32767, -32768, -32768, -32768,  // -3 / 6 = 0 -> 128
    };
    // The average is a single value, so with two output channels it must appear in both.
    for (const int outChannels : {1, 2}) {
        // Same rate as the source, so that only the fold, the width and the channel count shape
        // the result.
        const PCMWAVEFORMAT target = Format(8, outChannels, 48000);
        const std::vector<std::uint8_t> out =
            Streamed(samples, 6, 48000, target, RateConversion::WholeRatios, 2);
        // 600 is 0x0258, so its high byte 2 gives 128 + 2 = 130; -1 has the high byte 0xFF, which
        // stands for -1 and gives 127.
        const std::vector<std::uint8_t> mono = {130, 127, 128};
        std::vector<std::uint8_t> expected;
        for (std::uint8_t b : mono) expected.insert(expected.end(), static_cast<std::size_t>(outChannels), b);
        EXPECT_EQ(out, expected) << outChannels << " output channels";
        // Into 16 bits the averages themselves: 600, -1, 0.
        const std::vector<std::uint8_t> wide =
            Streamed(samples, 6, 48000, Format(16, outChannels, 48000), RateConversion::WholeRatios, 2);
        std::vector<std::uint8_t> expected16;
        for (int v : {600, -1, 0}) {
            for (int c = 0; c < outChannels; ++c) {
                // Low byte first: 600 becomes 0x58, 0x02 and -1 becomes 0xFF, 0xFF.
                expected16.push_back(static_cast<std::uint8_t>(v & 0xFF));
                expected16.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
            }
        }
        EXPECT_EQ(wide, expected16) << outChannels << " output channels of 16 bits";
    }
}

// ConvertedLength works from the header's figures alone, without samples, and counts bytes, not
// frames.
TEST(FrameConverter, LengthsFollowTheChainAndItsRefusals) {
    const PCMWAVEFORMAT mono11 = Format(8, 1, 11025);
    const PCMWAVEFORMAT stereo44 = Format(8, 2, 44100);
    // Shortens the calls below and makes whole ratios the default conversion.
    const auto length = [](const PCMWAVEFORMAT& t, std::uint32_t ch, std::uint32_t rate,
                           std::uint64_t frames, RateConversion c = RateConversion::WholeRatios) {
        return FrameConverter::ConvertedLength(t, ch, rate, frames, c);
    };
    EXPECT_EQ(length(mono11, 6, 11025, 10), 10);
    EXPECT_EQ(length(stereo44, 6, 11025, 10), 80);      // x4, two channels
    EXPECT_EQ(length(mono11, 2, 44100, 9), 2);          // 9 / 4
    // The exact conversion gives 48000 * 11025 / 48000 = 11025 frames, where the whole ratio of 4
    // would give 12000.
    EXPECT_EQ(length(mono11, 2, 48000, 48000, RateConversion::Exact), 11025);
    // No frames is a valid question with the answer 0, not a refusal.
    EXPECT_EQ(length(mono11, 1, 22050, 0), 0);
    // Ten frames times 4 for the rate, times two channels, times two bytes.
    EXPECT_EQ(length(Format(16, 2, 44100), 6, 11025, 10), 160);
    // Claims no memory could hold are told apart rather than multiplied out.
    EXPECT_EQ(length(stereo44, 1, 11025, std::uint64_t{1} << 62), -1);
    // Two kinds of no: a format the chain cannot convert is raised as an exception, while a length
    // too large to represent comes back as -1. 999 Hz is one below the lowest rate taken.
    EXPECT_EQ(Raised([&] { length(mono11, 1, 999, 10); }), msg::FormatNotSupported);
    EXPECT_EQ(Raised([&] { length(mono11, 0, 11025, 10); }), msg::FormatNotSupported);
}

}  // namespace
}  // namespace sonvel
