// Load-time sample conversion: the values each step produces, the ratio rules, and
// that the buffer handed to the chain is released exactly once on every path.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sonvel/platform/memory.h"
#include "sonvel/platform/test_hooks.h"
#include "sonvel/engine_state.h"
#include "sonvel/messages.h"

namespace {

using platform::PCMWAVEFORMAT;
using Bytes = std::vector<std::uint8_t>;
namespace hooks = platform::test_hooks;

// Only channels, rate and width take part; the other fields are filled as a file would.
PCMWAVEFORMAT Format(int bits, int channels, std::uint32_t rate) {
    // Integer arithmetic throughout: 16-bit stereo gives 2 * 16 / 8 = 4, and zero channels give 0.
    // Nothing is checked here, because the failure rows need headers that no conversion accepts.
    const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
    // The leading 1 is the PCM format tag. The product rate * blockAlign is unsigned 32-bit and
    // wraps for the largest claimed rate, which is harmless because the conversion does not
    // compare bytes per second.
    return PCMWAVEFORMAT{1,          static_cast<std::uint16_t>(channels), rate, rate * blockAlign,
                         blockAlign, static_cast<std::uint16_t>(bits)};
}

// Lays samples out low byte first whatever the host's byte order, as a WAV file stores them. For
// example -257 is 0xFEFF and becomes the bytes 0xFF, 0xFE.
Bytes Pcm16(std::initializer_list<int> samples) {
    Bytes bytes;
    for (int s : samples) {
        // The value goes through int16_t and then uint16_t so that the mask and shift below work
        // on a non-negative bit pattern: -1 becomes 0xFFFF and gives two bytes of 0xFF.
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(s));
        bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return bytes;
}

// Gives the conversion a heap block it can take over and release. The block goes through the
// counted allocator, so where a test calls this relative to reading a counter decides what that
// counter must show afterwards.
std::uint8_t* GlobalCopy(const Bytes& bytes) {
    // An empty vector still asks for one byte, so the request is never for zero bytes; the copy
    // below then writes nothing.
    auto* block = static_cast<std::uint8_t*>(platform::GlobalAllocLock(
        platform::GMEM_MOVEABLE | platform::GMEM_SHARE, bytes.empty() ? 1 : bytes.size()));
    std::copy(bytes.begin(), bytes.end(), block);
    return block;
}

// One row of the value table. The input is in the source format's layout and expected in the
// target's, both as raw bytes, so one comparison serves 8-bit and 16-bit results.
struct ConversionCase {
    const char* what;
    PCMWAVEFORMAT source;
    PCMWAVEFORMAT target;
    Bytes input;
    Bytes expected;
    int steps;  // steps that must convert, each allocating one buffer
};

// Built once, on the first call, and shared by the value test and the failed-allocation test. The
// latter picks the first row with three steps, so the order of rows matters to it. Two rows
// traced: -257 is 0xFEFF, its high byte 0xFE with the sign bit flipped is 0x7E, so 126; and {0,
// 10} at four times the rate steps by 10 / 4 = 2, giving 0, 2, 4, 6, after which the last frame
// has no successor and is held four times.
const std::vector<ConversionCase>& ConversionCases() {
    // clang-format off
    static const std::vector<ConversionCase> cases = {
        {"16-bit to 8-bit keeps the high byte, sign moved", Format(16, 1, 11025), Format(8, 1, 11025),
         Pcm16({0, -1, 1, 255, 256, -256, -257, 32767, -32768, 1000, -1000}),
         {128, 127, 128, 128, 129, 127, 126, 255, 0, 131, 124}, 1},
        {"16-bit trailing odd byte is dropped", Format(16, 1, 11025), Format(8, 1, 11025),
         {0x00, 0x7F, 0x55}, {255}, 1},
        {"stereo to mono averages rounding down", Format(8, 2, 11025), Format(8, 1, 11025),
         {255, 0, 1, 2, 128, 129}, {127, 1, 128}, 1},
        {"stereo to mono drops a partial frame", Format(8, 2, 11025), Format(8, 1, 11025),
         {10, 20, 30}, {15}, 1},
        {"16-bit stereo of an odd sample count keeps whole frames", Format(16, 2, 11025),
         Format(8, 2, 11025), Pcm16({256, 512, 768}), {129, 130}, 1},
        {"mono to stereo doubles each byte", Format(8, 1, 11025), Format(8, 2, 11025),
         {10, 20}, {10, 10, 20, 20}, 1},
        {"11025 to 22050 interpolates", Format(8, 1, 11025), Format(8, 1, 22050),
         {0, 100, 50}, {0, 50, 100, 75, 50, 50}, 1},
        {"11025 to 44100 rising steps cut toward zero", Format(8, 1, 11025), Format(8, 1, 44100),
         {0, 10}, {0, 2, 4, 6, 10, 10, 10, 10}, 1},
        {"11025 to 44100 falling steps cut toward zero", Format(8, 1, 11025), Format(8, 1, 44100),
         {10, 0}, {10, 8, 6, 4, 0, 0, 0, 0}, 1},
        {"single frame going up is held", Format(8, 1, 22050), Format(8, 1, 44100),
         {77}, {77, 77}, 1},
        {"stereo 11025 to 22050 interpolates per channel", Format(8, 2, 11025), Format(8, 2, 22050),
         {0, 200, 100, 100}, {0, 200, 50, 150, 100, 100, 100, 100}, 1},
        {"22050 to 11025 averages toward silence, last frame copied", Format(8, 1, 22050),
         Format(8, 1, 11025), {127, 126, 50, 60}, {127, 50}, 1},
        {"stereo 22050 to 11025 averages per channel", Format(8, 2, 22050), Format(8, 2, 11025),
         {120, 200, 124, 100, 1, 2, 3, 4}, {122, 150, 1, 2}, 1},
        {"44100 to 11025 keeps one copied frame of five", Format(8, 1, 44100), Format(8, 1, 11025),
         {100, 110, 120, 130, 140}, {100}, 1},
        // Rates that are no whole multiple: truncated ratio up, rounded ratio down.
        {"1000 Hz, the lowest rate taken, to 11025 multiplies by 11", Format(8, 1, 1000),
         Format(8, 1, 11025), {0, 110},
         {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 110, 110, 110, 110, 110, 110, 110, 110,
          110, 110}, 1},
        {"768000 Hz, the highest rate taken, to 44100 divides by 17", Format(8, 1, 768000),
         Format(8, 1, 44100), {7, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9}, {7}, 1},
        {"8000 to 11025 has ratio 1 and copies", Format(8, 1, 8000), Format(8, 1, 11025),
         {5, 6, 7}, {5, 6, 7}, 1},
        {"16000 to 44100 truncates 2.76 to 2", Format(8, 1, 16000), Format(8, 1, 44100),
         {0, 100}, {0, 50, 100, 100}, 1},
        {"48000 to 11025 rounds 4.35 to 4", Format(8, 1, 48000), Format(8, 1, 11025),
         {100, 104, 108, 112, 0, 0, 0, 0, 50}, {106, 0}, 1},
        {"33075 to 22050 rounds the half 1.5 up to 2", Format(8, 1, 33075), Format(8, 1, 22050),
         {130, 134, 10, 20}, {132, 10}, 1},
        {"32000 to 22050 rounds 1.45 to 1 and copies", Format(8, 1, 32000), Format(8, 1, 22050),
         {1, 2, 3}, {1, 2, 3}, 1},
        // Chains: width, then channels, then rate.
        {"16-bit stereo 22050 to mono 11025 runs all three steps", Format(16, 2, 22050),
         Format(8, 1, 11025),
         Pcm16({0, 0, 2560, -2560, 12800, 0, -32768, 32767, 256, 512, -1, -257, 25600, 25600,
                -25600, 0}),
         {128, 140, 128, 228}, 3},
        {"16-bit mono 11025 to stereo 44100", Format(16, 1, 11025), Format(8, 2, 44100),
         Pcm16({0, 2560}),
         {128, 128, 130, 130, 132, 132, 134, 134, 138, 138, 138, 138, 138, 138, 138, 138}, 3},
        {"mono 11025 to stereo 22050", Format(8, 1, 11025), Format(8, 2, 22050),
         {0, 100}, {0, 0, 50, 50, 100, 100, 100, 100}, 2},
        // Into 16-bit sessions: 8-bit samples step by 256, 16-bit ones keep their precision,
        // and a result always holds whole frames.
        {"8-bit to 16-bit as (x - 128) x 256", Format(8, 1, 11025), Format(16, 1, 11025),
         {0, 1, 127, 128, 129, 255}, Pcm16({-32768, -32512, -256, 0, 256, 32512}), 1},
        {"16-bit mono to 16-bit stereo copies each sample", Format(16, 1, 11025),
         Format(16, 2, 11025), Pcm16({1, -1, 32767}), Pcm16({1, 1, -1, -1, 32767, 32767}), 1},
        {"16-bit stereo to 16-bit mono averages rounding down", Format(16, 2, 11025),
         Format(16, 1, 11025), Pcm16({3, 4, -3, -4, 32767, 32767, -32768, -32768, 1, -2}),
         Pcm16({3, -4, 32767, -32768, -1}), 1},
        {"16-bit 11025 to 44100 interpolates, steps cut toward zero", Format(16, 1, 11025),
         Format(16, 1, 44100), Pcm16({0, 10, 0}),
         Pcm16({0, 2, 4, 6, 10, 8, 6, 4, 0, 0, 0, 0}), 1},
        {"16-bit 22050 to 11025 averages toward silence, last frame copied", Format(16, 1, 22050),
         Format(16, 1, 11025), Pcm16({-1, -2, 1000, 3000}), Pcm16({-1, 1000}), 1},
        {"16-bit stereo 11025 to 22050 interpolates per channel", Format(16, 2, 11025),
         Format(16, 2, 22050), Pcm16({0, -2000, 1000, 2000}),
         Pcm16({0, -2000, 500, 0, 1000, 2000, 1000, 2000}), 1},
        {"8-bit stereo 11025 to 16-bit mono 22050 runs all three steps", Format(8, 2, 11025),
         Format(16, 1, 22050), {0, 255, 128, 130}, Pcm16({-128, 64, 256, 256}), 3},
        {"8-bit mono into a 16-bit stereo session", Format(8, 1, 11025), Format(16, 2, 11025),
         {200}, Pcm16({18432, 18432}), 2},
        {"16-bit stereo already matching drops a partial frame", Format(16, 2, 22050),
         Format(16, 2, 22050), Pcm16({1, 2, 3}), Pcm16({1, 2}), 0},
        {"16-bit mono already matching drops an odd byte", Format(16, 1, 11025),
         Format(16, 1, 11025), {1, 2, 3}, {1, 2}, 0},
    };
    // clang-format on
    return cases;
}

// Conversion through every step; some tests arm the allocation hook, none may leave it armed.
class ConvertWaveFormat : public ::testing::Test {
protected:
    // Clears a fault that an earlier test in the same process may have left behind, since the
    // hooks are global state.
    void SetUp() override { hooks::ResetAllFaults(); }
    // Runs even when a fatal assertion leaves the test body early, for example between arming the
    // allocation hook and disarming it.
    void TearDown() override { hooks::ResetAllFaults(); }
};

// Runs each row through the whole chain and checks the bytes along with two counters. A three-step
// row must make three allocations yet leave one block more than before, so each step has to
// release the buffer it was given.
TEST_F(ConvertWaveFormat, ProducesTheRuleValuesAndReleasesEveryIntermediate) {
    for (const ConversionCase& c : ConversionCases()) {
        SCOPED_TRACE(c.what);
        // Read before the input is copied, so the expected live + 1 stands for the one block left
        // at the end: the converted result, or the input itself in rows with zero steps.
        const long live = hooks::LiveAllocations();
        std::uint8_t* input = GlobalCopy(c.input);
        // Read after the copy, so the input's own allocation is not counted as a conversion step.
        const long callsBefore = hooks::AllocationCalls();
        // The length goes in as the input's byte count and comes back as the result's, so it must
        // be a variable of its own for each row.
        std::int32_t length = static_cast<std::int32_t>(c.input.size());

        // The target format comes first and the source second. The call takes over the input, so
        // from here on only the returned pointer may be used or freed.
        std::uint8_t* output = sonvel::ConvertWaveFormat(c.target, c.source, input, length);

        EXPECT_EQ(hooks::AllocationCalls() - callsBefore, c.steps);
        // Fatal on purpose: the next check reads length bytes from the output and must not do so
        // with a length that is already known to be wrong.
        ASSERT_EQ(length, static_cast<std::int32_t>(c.expected.size()));
        EXPECT_EQ(Bytes(output, output + length), c.expected);
        EXPECT_EQ(hooks::LiveAllocations(), live + 1) << "only the result may remain";
        // The result belongs to the caller and is released with the platform's matching call.
        platform::GlobalUnlockFree(output);
    }
}

// A stereo wave keeps whole frames only, even when nothing is converted: a lone last
// byte would start the next play of its channel on the right side.
TEST_F(ConvertWaveFormat, MatchingFormatReturnsTheSameBufferUntouchedBarAPartialFrame) {
    // Block align and bytes per second take no part in the comparison.
    PCMWAVEFORMAT source = Format(8, 2, 22050);
    // The true values would be 2 and 44100. Comparing whole structs would see two different
    // formats here, and cutting the length by this 7 would leave nothing of the five bytes instead
    // of four.
    source.nBlockAlign = 7;
    source.nAvgBytesPerSec = 1;
    // Two whole stereo frames and one lone byte.
    const Bytes bytes = {1, 2, 3, 4, 5};
    std::uint8_t* input = GlobalCopy(bytes);
    // Both counters are read after the copy this time: the same block must come back, so neither
    // may move, where the table test expects one live block more.
    const long calls = hooks::AllocationCalls();
    const long live = hooks::LiveAllocations();
    std::int32_t length = 5;

    std::uint8_t* output = sonvel::ConvertWaveFormat(Format(8, 2, 22050), source, input, length);

    // Compares the pointers, not the contents: a copy holding equal bytes would fail.
    EXPECT_EQ(output, input);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(Bytes(output, output + 4), Bytes(bytes.begin(), bytes.begin() + 4));
    EXPECT_EQ(hooks::AllocationCalls(), calls);
    EXPECT_EQ(hooks::LiveAllocations(), live);
    platform::GlobalUnlockFree(output);
}

// One refused conversion. The real buffer size and the claimed length are separate, so that a row
// can claim a gigabyte while only four bytes are allocated.
struct FailureCase {
    const char* what;
    PCMWAVEFORMAT source;
    PCMWAVEFORMAT target;
    std::size_t bufferBytes;
    std::int32_t claimedLength;  // may exceed the buffer where nothing may be read
    const char* message;
};

// Each row must raise its exact text and bring the live count back to where it was before the
// input was copied. A buffer left behind would show as one block too many.
TEST_F(ConvertWaveFormat, FailuresReleaseTheGivenBufferOnce) {
    // This is 2^30. Doubled it is 2147483648, one more than a signed 32-bit length can hold; the
    // row that multiplies by four starts from half of it and reaches the same value.
    const std::int32_t kHuge = 0x40000000;  // doubling or more leaves 32 bits
    // A conversion that would leave no whole frame is refused with the out-of-memory text. Three
    // bytes at 44100 Hz going to 11025 Hz give 3 / 4 = 0 frames. A two-byte input of 16-bit stereo
    // passes the width step as one byte and is refused only at the channel step, where half a
    // frame is left.
    const FailureCase cases[] = {
        {"24-bit source", Format(24, 1, 11025), Format(8, 1, 11025), 6, 6,
         sonvel::msg::FormatNotSupported},
        {"32-bit source", Format(32, 2, 22050), Format(8, 1, 11025), 8, 8,
         sonvel::msg::FormatNotSupported},
        {"three channels", Format(8, 3, 11025), Format(8, 1, 11025), 6, 6,
         sonvel::msg::FormatNotSupported},
        {"zero channels", Format(8, 0, 11025), Format(8, 1, 11025), 4, 4,
         sonvel::msg::FormatNotSupported},
        {"rate zero", Format(8, 1, 0), Format(8, 1, 11025), 4, 4, sonvel::msg::FormatNotSupported},
        {"rate below 1000 Hz", Format(8, 1, 999), Format(8, 1, 44100), 4, 4,
         sonvel::msg::FormatNotSupported},
        {"rate above 768000 Hz", Format(8, 1, 768001), Format(8, 1, 11025), 4, 4,
         sonvel::msg::FormatNotSupported},
        {"the largest rate a file can claim", Format(16, 2, 0xFFFFFFFF), Format(8, 1, 11025), 8,
         8, sonvel::msg::FormatNotSupported},
        {"16-bit zero channels after the width step", Format(16, 0, 11025), Format(8, 1, 11025), 4,
         4, sonvel::msg::FormatNotSupported},
        {"16-bit rate zero after the width step", Format(16, 1, 0), Format(8, 1, 11025), 4, 4,
         sonvel::msg::FormatNotSupported},
        {"16-bit source of one byte", Format(16, 1, 11025), Format(8, 1, 11025), 1, 1,
         sonvel::msg::OutOfMemory},
        {"stereo byte to mono", Format(8, 2, 11025), Format(8, 1, 11025), 1, 1,
         sonvel::msg::OutOfMemory},
        {"stereo byte changing rate", Format(8, 2, 22050), Format(8, 2, 11025), 1, 1,
         sonvel::msg::OutOfMemory},
        {"stereo byte matching the session", Format(8, 2, 11025), Format(8, 2, 11025), 1, 1,
         sonvel::msg::OutOfMemory},
        {"fewer frames than the factor", Format(8, 1, 44100), Format(8, 1, 11025), 3, 3,
         sonvel::msg::OutOfMemory},
        {"16-bit stereo frame to mono empties after the width step", Format(16, 2, 11025),
         Format(8, 1, 11025), 2, 2, sonvel::msg::OutOfMemory},
        {"mono to stereo beyond 32 bits", Format(8, 1, 11025), Format(8, 2, 11025), 4, kHuge,
         sonvel::msg::OutOfMemory},
        {"rate times four beyond 32 bits", Format(8, 1, 11025), Format(8, 1, 44100), 4, kHuge / 2,
         sonvel::msg::OutOfMemory},
        {"24-bit source into 16 bits", Format(24, 1, 11025), Format(16, 1, 11025), 6, 6,
         sonvel::msg::FormatNotSupported},
        {"8 to 16 bits beyond 32 bits", Format(8, 1, 11025), Format(16, 1, 11025), 4, kHuge,
         sonvel::msg::OutOfMemory},
        {"less than a 16-bit stereo frame", Format(16, 2, 11025), Format(16, 2, 11025), 2, 2,
         sonvel::msg::OutOfMemory},
        {"a stereo frame to 16-bit mono cut to nothing", Format(8, 2, 11025), Format(16, 1, 11025),
         1, 1, sonvel::msg::OutOfMemory},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const long live = hooks::LiveAllocations();
        // Only bufferBytes are really there, so rows with a larger claim rely on the refusal
        // coming from the length arithmetic, before any sample is read.
        std::uint8_t* input = GlobalCopy(Bytes(c.bufferBytes, 0x80));
        std::int32_t length = c.claimedLength;
        try {
            sonvel::ConvertWaveFormat(c.target, c.source, input, length);
            // Reached only when the call returns. Its result has been dropped, so the live count
            // below fails as well.
            ADD_FAILURE() << "no failure raised";
        } catch (const sonvel::ESonvelError& e) {
            // Turned into a string so that the text is compared and not the addresses of two
            // character arrays.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        EXPECT_EQ(hooks::LiveAllocations(), live);
    }
}

// Calls the three steps directly, without the chain around them. Equal from and to values must
// give back the same pointer with the length unchanged, which lets one buffer pass through all of
// them.
TEST(ConvertSteps, RefuseWhatTheyCannotConvertAndPassMatchingFieldsThrough) {
    const long live = hooks::LiveAllocations();
    std::int32_t length = 4;
    std::uint8_t* buffer = GlobalCopy({1, 2, 3, 4});
    EXPECT_EQ(sonvel::ConvertSampleWidth(buffer, 8, 8, length), buffer);
    EXPECT_EQ(sonvel::ConvertChannels(buffer, 2, 2, length, 1), buffer);
    EXPECT_EQ(sonvel::ConvertSampleRate(buffer, 22050, 22050, length, 2, 1), buffer);
    EXPECT_EQ(length, 4);
    // This has to be the last use of the buffer: the refusal releases it, which the live count,
    // read before the copy, confirms below. Freeing it here too would release it twice.
    EXPECT_THROW(sonvel::ConvertSampleWidth(buffer, 8, 24, length), sonvel::ESonvelError)
        << "samples are widened to 16 bits only";
    EXPECT_EQ(hooks::LiveAllocations(), live);
}

// Fails the first, second and third allocation of a three-step chain in turn. In the fourth round
// no allocation is left to fail, so the conversion succeeds and tells how many allocations the
// chain makes.
TEST_F(ConvertWaveFormat, EachFailedAllocationInTheChainLeavesNothing) {
    const auto& cases = ConversionCases();
    // The first three-step row is 16-bit stereo at 22050 Hz to 8-bit mono at 11025 Hz. Its 32
    // input bytes shrink to 16 in the width step, 8 in the channel step and 4 in the rate step, so
    // a failure can strike with a different buffer in hand each time.
    const auto found = std::find_if(cases.begin(), cases.end(),
                                    [](const ConversionCase& c) { return c.steps == 3; });
    // Guards the dereference below in case the table loses its three-step rows.
    ASSERT_NE(found, cases.end());
    const ConversionCase& chain = *found;
    int allocations = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE(n);
        // Read before the copy in every round, so a failed run must release the input as well as
        // any intermediate buffer.
        const long live = hooks::LiveAllocations();
        std::uint8_t* input = GlobalCopy(chain.input);
        std::int32_t length = static_cast<std::int32_t>(chain.input.size());
        // Armed after the input is copied, so that n = 1 hits the chain's first allocation and not
        // the test's own.
        hooks::FailNthAllocation(n);
        try {
            std::uint8_t* output =
                sonvel::ConvertWaveFormat(chain.target, chain.source, input, length);
            // On success the nth allocation was never reached, so the hook is still armed and
            // would strike some later, unrelated allocation.
            hooks::FailNthAllocation(0);
            EXPECT_EQ(Bytes(output, output + length), chain.expected);
            platform::GlobalUnlockFree(output);
            // The run got through with allocation n set to fail, so the chain made n - 1 of them.
            allocations = n - 1;
            break;
        } catch (const sonvel::ESonvelError& e) {
            EXPECT_EQ(std::string(e.what()), sonvel::msg::OutOfMemory);
        }
        EXPECT_EQ(hooks::LiveAllocations(), live);
        // Ends the loop if the chain keeps failing whatever n is; without this bound it would
        // never stop.
        ASSERT_LE(n, 10);
    }
    EXPECT_EQ(allocations, 3);
}

}  // namespace
