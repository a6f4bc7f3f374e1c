// Every kind of the mixing kernels against a plain loop, byte for byte: every input
// count, lengths with every tail, unaligned inputs and outputs, and inputs crowded with
// the values where the clamp and the midpoint bite (0, 128, 255; for 16 bits -32768, -1,
// 0, 32767).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sonvel/engine_state.h"
#include "sonvel/mix_kernel.h"

namespace sonvel::testing {
namespace {

void Reference(std::uint8_t* out, const std::uint8_t* const* in, int count, std::uint32_t length) {
    for (std::uint32_t k = 0; k < length; ++k) {
        int sum = 128;
        for (int i = 0; i < count; ++i) sum += in[i][k] - 128;
        out[k] = static_cast<std::uint8_t>(std::clamp(sum, 0, 255));
    }
}

// A kind of one kernel, by name; null where the build or the processor lacks it.
template <typename Fn>
struct Kind {
    const char* name;
    Fn kernel;
    friend void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }
};
using KernelKind = Kind<mix_kernel::Kernel>;
using GainKernelKind = Kind<mix_kernel::GainKernel>;

template <typename Fn>
std::vector<Kind<Fn>> KindsOf(Fn scalar, Fn sse2, Fn avx2, Fn best) {
    return {{"scalar", scalar}, {"sse2", sse2}, {"avx2", avx2}, {"best", best}};
}

std::vector<KernelKind> Kinds() {
    return KindsOf(mix_kernel::Kernel{&mix_kernel::MixScalar}, mix_kernel::Sse2Kernel(),
                   mix_kernel::Avx2Kernel(), mix_kernel::BestKernel());
}

// Holds a kernel to the long way: inputs at any alignment in buffers of their own, and
// both results written at the same place, at any alignment, into buffers full of a
// canary, so that a byte written before or after the run shows as well.
class LongWay {
public:
    explicit LongWay(std::mt19937::result_type seed) : random(seed) {}

    // Room for input i's samples (a whole block), at any alignment.
    std::uint8_t* Input(int i) {
        return buffers_[static_cast<std::size_t>(i)].data() + random() % 33;
    }
    // Room for input i's ramp (a gain per sample).
    std::int16_t* Ramp(int i) { return ramps_[static_cast<std::size_t>(i)].data(); }

    // `reference` and `kernel` each write the run at the pointer they are given.
    template <typename Reference, typename Kernel>
    ::testing::AssertionResult Same(Reference reference, Kernel kernel) {
        const std::size_t at = random() % 33;
        std::fill(expected_.begin(), expected_.end(), 0x5A);
        std::fill(actual_.begin(), actual_.end(), 0x5A);
        reference(expected_.data() + at);
        kernel(actual_.data() + at);
        const auto [a, e] = std::mismatch(actual_.begin(), actual_.end(), expected_.begin());
        if (a == actual_.end()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "byte " << (a - actual_.begin()) - static_cast<std::ptrdiff_t>(at)
               << " of the run is " << int{*a} << ", the long way gives " << int{*e};
    }

    std::mt19937 random;

private:
    static constexpr std::size_t kSlack = 64;
    std::vector<std::vector<std::uint8_t>> buffers_ = std::vector<std::vector<std::uint8_t>>(
        kChannelCount, std::vector<std::uint8_t>(kBlockBytes + kSlack));
    std::vector<std::vector<std::int16_t>> ramps_ = std::vector<std::vector<std::int16_t>>(
        kChannelCount, std::vector<std::int16_t>(kBlockBytes));
    std::vector<std::uint8_t> expected_ = std::vector<std::uint8_t>(kBlockBytes + kSlack);
    std::vector<std::uint8_t> actual_ = std::vector<std::uint8_t>(kBlockBytes + kSlack);
};

// 8-bit samples crowded with 0, the midpoint and 255.
std::uint8_t NextByte(std::mt19937& random) {
    const auto r = static_cast<unsigned>(random());
    switch (r % 4) {
        case 0: return std::uint8_t{0};
        case 1: return std::uint8_t{128};
        case 2: return std::uint8_t{255};
        default: return static_cast<std::uint8_t>(r >> 8);
    }
}

// Lengths 1..200 one by one (every tail of every vector width), then onwards in odd
// steps, and the whole block.
std::vector<std::uint32_t> Lengths() {
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t n = 1; n <= 200; ++n) lengths.push_back(n);
    for (std::uint32_t n = 201; n < kBlockBytes; n += 97) lengths.push_back(n);
    for (std::uint32_t n : {4031u, 4063u, 4064u, 4095u, 4096u}) lengths.push_back(n);
    return lengths;
}

class MixKernelTest : public ::testing::TestWithParam<KernelKind> {};

TEST_P(MixKernelTest, MatchesThePlainLoopOnRandomInputs) {
    const mix_kernel::Kernel kernel = GetParam().kernel;
    if (kernel == nullptr) GTEST_SKIP() << GetParam().name << " is not available here";
    LongWay longWay(12);
    for (int count = 2; count <= kChannelCount; ++count) {
        for (const std::uint32_t length : Lengths()) {
            const std::uint8_t* in[kChannelCount];
            for (int i = 0; i < count; ++i) {
                std::uint8_t* samples = longWay.Input(i);
                std::generate_n(samples, length, [&] { return NextByte(longWay.random); });
                in[i] = samples;
            }
            ASSERT_TRUE(longWay.Same([&](std::uint8_t* out) { Reference(out, in, count, length); },
                                     [&](std::uint8_t* out) { kernel(out, in, count, length); }))
                << count << " inputs, " << length << " bytes";
        }
    }
}

TEST_P(MixKernelTest, ClampsOnceAtBothEnds) {
    const mix_kernel::Kernel kernel = GetParam().kernel;
    if (kernel == nullptr) GTEST_SKIP() << GetParam().name << " is not available here";
    struct Case {
        std::vector<std::uint8_t> values;  // one value per input, the same across the run
        std::uint8_t expected;
    };
    const Case cases[] = {
        {{255, 255, 255, 255, 255, 255, 255, 255}, 255},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{255, 255, 255, 0, 0, 0, 0, 0}, 0},  // 128 + 3*127 - 5*128 = -131
        {{255, 255, 0, 0}, 126},              // the sum is clamped, not each step
        {{128, 128}, 128},
        {{255, 1}, 128},
        {{129, 129, 129, 129, 129, 129, 129}, 135},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::uint8_t>> inputs;
        const std::uint8_t* in[kChannelCount];
        for (std::uint8_t v : c.values) inputs.emplace_back(100, v);
        for (std::size_t i = 0; i < inputs.size(); ++i) in[i] = inputs[i].data();
        std::vector<std::uint8_t> out(100);
        kernel(out.data(), in, static_cast<int>(c.values.size()), 100);
        EXPECT_EQ(out, std::vector<std::uint8_t>(100, c.expected)) << c.values.size() << " inputs";
    }
}

// The mix with gains, computed the long way: each offset from 128 times its gain as a
// real number, rounded to the nearest integer (halves up), summed, clamped once.
void GainsReference(std::uint8_t* out, const mix_kernel::GainInput* in, int count,
                    std::uint32_t length) {
    for (std::uint32_t k = 0; k < length; ++k) {
        double sum = 128;
        for (int i = 0; i < count; ++i) {
            const int gain = in[i].ramp != nullptr ? in[i].ramp[k] : in[i].gains[k % 2];
            sum += std::floor((in[i].samples[k] - 128.0) * gain / kUnityGain + 0.5);
        }
        out[k] = static_cast<std::uint8_t>(std::clamp(sum, 0.0, 255.0));
    }
}

std::vector<GainKernelKind> GainKinds() {
    return KindsOf(mix_kernel::GainKernel{&mix_kernel::MixGainsScalar},
                   mix_kernel::Sse2GainKernel(), mix_kernel::Avx2GainKernel(),
                   mix_kernel::BestGainKernel());
}

class GainKernelTest : public ::testing::TestWithParam<GainKernelKind> {};

// Inputs crowded with 0, 128 and 255, gains crowded with 0, unity and the halfway
// points where rounding bites, a ramp on some inputs, every count and tail.
TEST_P(GainKernelTest, MatchesTheLongWayOnRandomInputsAndRamps) {
    const mix_kernel::GainKernel kernel = GetParam().kernel;
    if (kernel == nullptr) GTEST_SKIP() << GetParam().name << " is not available here";
    LongWay longWay(19);
    std::mt19937& random = longWay.random;
    const auto nextGain = [&] {
        const auto r = static_cast<unsigned>(random());
        switch (r % 5) {
            case 0: return std::int16_t{0};
            case 1: return static_cast<std::int16_t>(kUnityGain);
            case 2: return std::int16_t{kUnityGain / 2};  // halves: x.5 for odd offsets
            case 3: return std::int16_t{128};             // offsets of exactly +-1 and less
            default: return static_cast<std::int16_t>((r >> 8) % (kUnityGain + 1));
        }
    };
    for (int count = 1; count <= kChannelCount; ++count) {
        for (const std::uint32_t length : Lengths()) {
            mix_kernel::GainInput in[kChannelCount];
            for (int i = 0; i < count; ++i) {
                std::uint8_t* samples = longWay.Input(i);
                std::generate_n(samples, length, [&] { return NextByte(random); });
                in[i].samples = samples;
                in[i].gains[0] = nextGain();
                in[i].gains[1] = nextGain();
                in[i].ramp = nullptr;
                if (random() % 3 == 0) {
                    std::generate_n(longWay.Ramp(i), length, nextGain);
                    in[i].ramp = longWay.Ramp(i);
                }
            }
            ASSERT_TRUE(
                longWay.Same([&](std::uint8_t* out) { GainsReference(out, in, count, length); },
                             [&](std::uint8_t* out) { kernel(out, in, count, length); }))
                << count << " inputs, " << length << " bytes";
        }
    }
}

TEST_P(GainKernelTest, RoundsEachInputAndClampsOnceAtBothEnds) {
    const mix_kernel::GainKernel kernel = GetParam().kernel;
    if (kernel == nullptr) GTEST_SKIP() << GetParam().name << " is not available here";
    struct Case {
        std::vector<std::pair<std::uint8_t, std::int16_t>> inputs;  // value, gain
        std::uint8_t expected;
    };
    constexpr std::int16_t kHalf = kUnityGain / 2;
    const Case cases[] = {
        {{{255, kUnityGain}, {255, kUnityGain}}, 255},  // unity: the plain sum, clamped
        {{{0, kUnityGain}, {0, kUnityGain}}, 0},
        {{{255, 0}, {0, 0}}, 128},                  // silent inputs add nothing
        {{{129, kHalf}}, 129},                      // +0.5 rounds up
        {{{127, kHalf}}, 128},                      // -0.5 rounds up too
        {{{129, kHalf}, {129, kHalf}}, 130},        // rounded per input, then summed
        {{{131, kHalf}, {125, kHalf}}, 129},        // +1.5 -> 2, -1.5 -> -1
        {{{0, kHalf}, {0, kHalf}, {0, kHalf}}, 0},  // -192 clamps at 0
        {{{255, kHalf}, {255, kHalf}, {255, kHalf}, {0, kHalf}}, 255},  // 128+96-64, clamped
        {{{255, kUnityGain}, {255, kUnityGain}, {0, kUnityGain}, {0, kUnityGain}},
         126},  // one clamp, at the end
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::uint8_t>> samples;
        mix_kernel::GainInput in[kChannelCount];
        for (const auto& [value, gain] : c.inputs) samples.emplace_back(100, value);
        for (std::size_t i = 0; i < c.inputs.size(); ++i)
            in[i] = {samples[i].data(), nullptr, {c.inputs[i].second, c.inputs[i].second}};
        std::vector<std::uint8_t> out(100);
        kernel(out.data(), in, static_cast<int>(c.inputs.size()), 100);
        EXPECT_EQ(out, std::vector<std::uint8_t>(100, c.expected)) << c.inputs.size() << " inputs";
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GainKernelTest, ::testing::ValuesIn(GainKinds()),
                         [](const auto& test) { return std::string(test.param.name); });

INSTANTIATE_TEST_SUITE_P(Kinds, MixKernelTest, ::testing::ValuesIn(Kinds()),
                         [](const auto& test) { return std::string(test.param.name); });

// 16-bit samples: signed, little-endian, summed in full and clamped once.
int Sample16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

void Reference16(std::uint8_t* out, const std::uint8_t* const* in, int count,
                 std::uint32_t length) {
    for (std::uint32_t k = 0; k < length; k += 2) {
        long sum = 0;
        for (int i = 0; i < count; ++i) sum += Sample16(in[i] + k);
        const auto v = static_cast<std::uint16_t>(std::clamp(sum, -32768L, 32767L));
        out[k] = static_cast<std::uint8_t>(v);
        out[k + 1] = static_cast<std::uint8_t>(v >> 8);
    }
}

std::vector<KernelKind> Kinds16() {
    return KindsOf(mix_kernel::Kernel{&mix_kernel::MixScalar16}, mix_kernel::Sse2Kernel16(),
                   mix_kernel::Avx2Kernel16(), mix_kernel::BestKernel16());
}

class MixKernel16Test : public ::testing::TestWithParam<KernelKind> {};

TEST_P(MixKernel16Test, MatchesThePlainLoopOnRandomInputs) {
    const mix_kernel::Kernel kernel = GetParam().kernel;
    if (kernel == nullptr) GTEST_SKIP() << GetParam().name << " is not available here";
    LongWay longWay(16);
    const auto nextSample = [&]() -> int {
        const auto r = static_cast<unsigned>(longWay.random());
        switch (r % 6) {
            case 0: return -32768;
            case 1: return 32767;
            case 2: return 0;
            case 3: return -1;
            case 4: return static_cast<int>(r >> 16) - 32768;
            default: return static_cast<int>((r >> 8) % 2001) - 1000;
        }
    };
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t n = 2; n <= 400; n += 2) lengths.push_back(n);
    for (std::uint32_t n = 402; n < kBlockBytes; n += 194) lengths.push_back(n);
    for (std::uint32_t n : {4030u, 4062u, 4064u, 4094u, 4096u}) lengths.push_back(n);
    for (int count = 2; count <= kChannelCount; ++count) {
        for (const std::uint32_t length : lengths) {
            const std::uint8_t* in[kChannelCount];
            for (int i = 0; i < count; ++i) {
                std::uint8_t* start = longWay.Input(i);
                for (std::uint32_t k = 0; k < length; k += 2) {
                    const auto v = static_cast<std::uint16_t>(nextSample());
                    start[k] = static_cast<std::uint8_t>(v);
                    start[k + 1] = static_cast<std::uint8_t>(v >> 8);
                }
                in[i] = start;
            }
            ASSERT_TRUE(
                longWay.Same([&](std::uint8_t* out) { Reference16(out, in, count, length); },
                             [&](std::uint8_t* out) { kernel(out, in, count, length); }))
                << count << " inputs, " << length << " bytes";
        }
    }
}

TEST_P(MixKernel16Test, ClampsOnceAtBothEnds) {
    const mix_kernel::Kernel kernel = GetParam().kernel;
    if (kernel == nullptr) GTEST_SKIP() << GetParam().name << " is not available here";
    struct Case {
        std::vector<int> values;  // one value per input, the same across the run
        int expected;
    };
    const Case cases[] = {
        {{32767, 32767}, 32767},
        {{-32768, -32768}, -32768},
        {{32767, -32768}, -1},
        {{32767, 32767, 32767, 32767, 32767, 32767, 32767, 32767}, 32767},
        {{-32768, -32768, -32768, -32768, -32768, -32768, -32768, -32768}, -32768},
        {{30000, 30000, -30000}, 30000},           // the sum is clamped, not each step
        {{-30000, -30000, 30000, 20000}, -10000},  // likewise below
        {{32767, 32767, 32767, -32768, -32768, -32768, -32768}, -32768},
        {{1000, -1, 2, -3, 4, -5, 6, -7}, 996},
    };
    for (const Case& c : cases) {
        std::vector<std::vector<std::uint8_t>> inputs;
        const std::uint8_t* in[kChannelCount];
        for (int v : c.values) {
            std::vector<std::uint8_t> bytes;
            for (int k = 0; k < 100; ++k) {
                bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v)));
                bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
            }
            inputs.push_back(std::move(bytes));
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) in[i] = inputs[i].data();
        std::vector<std::uint8_t> out(200);
        kernel(out.data(), in, static_cast<int>(c.values.size()), 200);
        for (std::size_t k = 0; k < 200; k += 2) {
            ASSERT_EQ(Sample16(out.data() + k), c.expected) << c.values.size() << " inputs";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, MixKernel16Test, ::testing::ValuesIn(Kinds16()),
                         [](const auto& test) { return std::string(test.param.name); });

// The 16-bit mix with gains, the long way: each sample times its gain as a real number,
// rounded to nearest (halves up), summed, clamped once to -32768..32767.
void Gains16Reference(std::uint8_t* out, const mix_kernel::GainInput* in, int count,
                      std::uint32_t length) {
    for (std::uint32_t k = 0; k < length / 2; ++k) {
        double sum = 0;
        for (int i = 0; i < count; ++i) {
            const int gain = in[i].ramp != nullptr ? in[i].ramp[k] : in[i].gains[k % 2];
            std::int16_t sample;
            std::memcpy(&sample, in[i].samples + 2 * k, 2);
            sum += std::floor(sample * static_cast<double>(gain) / kUnityGain + 0.5);
        }
        const auto value = static_cast<std::int16_t>(std::clamp(sum, -32768.0, 32767.0));
        std::memcpy(out + 2 * k, &value, 2);
    }
}

std::vector<GainKernelKind> GainKinds16() {
    return KindsOf(mix_kernel::GainKernel{&mix_kernel::MixGainsScalar16},
                   mix_kernel::Sse2GainKernel16(), mix_kernel::Avx2GainKernel16(),
                   mix_kernel::BestGainKernel16());
}

// 16-bit samples crowded with the extremes, 0 and the small odd values where halves round.
std::int16_t NextScaledSample(std::mt19937& random) {
    const auto r = static_cast<unsigned>(random());
    switch (r % 5) {
        case 0: return std::int16_t{-32768};
        case 1: return std::int16_t{32767};
        case 2: return std::int16_t{0};
        case 3: return static_cast<std::int16_t>(static_cast<int>((r >> 8) % 7) - 3);
        default: return static_cast<std::int16_t>(static_cast<int>(r >> 8) % 65536 - 32768);
    }
}

// `count` inputs of `length` bytes of such samples, each with gains from `nextGain`, and
// `then(i)` after input i is made.
template <typename NextGain, typename Then>
void ScaledInputs(LongWay& longWay, mix_kernel::GainInput* in, int count, std::uint32_t length,
                  NextGain nextGain, Then then) {
    for (int i = 0; i < count; ++i) {
        std::uint8_t* samples = longWay.Input(i);
        for (std::uint32_t k = 0; k < length / 2; ++k) {
            const std::int16_t v = NextScaledSample(longWay.random);
            std::memcpy(samples + 2 * k, &v, 2);
        }
        in[i] = {samples, nullptr, {nextGain(), nextGain()}};
        then(i);
    }
}

class GainKernel16Test : public ::testing::TestWithParam<GainKernelKind> {};

// Samples crowded with the extremes, 0 and the odd values where halves round, gains with
// 0, unity and half, ramps on some inputs, every count and every tail of whole samples.
TEST_P(GainKernel16Test, MatchesTheLongWayOnRandomInputsAndRamps) {
    const mix_kernel::GainKernel kernel = GetParam().kernel;
    if (kernel == nullptr) GTEST_SKIP() << GetParam().name << " is not available here";
    LongWay longWay(1916);
    std::mt19937& random = longWay.random;
    const auto nextGain = [&] {
        const auto r = static_cast<unsigned>(random());
        switch (r % 4) {
            case 0: return std::int16_t{0};
            case 1: return static_cast<std::int16_t>(kUnityGain);
            case 2: return std::int16_t{kUnityGain / 2};
            default: return static_cast<std::int16_t>((r >> 8) % (kUnityGain + 1));
        }
    };
    for (int count = 1; count <= kChannelCount; ++count) {
        for (std::uint32_t length : Lengths()) {
            length &= ~1u;
            if (length == 0) continue;
            mix_kernel::GainInput in[kChannelCount];
            ScaledInputs(longWay, in, count, length, nextGain, [&](int i) {
                if (random() % 3 != 0) return;
                std::generate_n(longWay.Ramp(i), length / 2, nextGain);
                in[i].ramp = longWay.Ramp(i);
            });
            ASSERT_TRUE(
                longWay.Same([&](std::uint8_t* out) { Gains16Reference(out, in, count, length); },
                             [&](std::uint8_t* out) { kernel(out, in, count, length); }))
                << count << " inputs, " << length << " bytes";
        }
    }
}

// Steady gains only (no ramps), with no input at unity and with one input at unity on one
// side: a kernel may take another way for each. Gains just below unity and the samples at
// both ends are where a rounding shortcut would be off by one.
TEST_P(GainKernel16Test, SteadyGainsMatchTheLongWayWithAndWithoutAUnityInput) {
    const mix_kernel::GainKernel kernel = GetParam().kernel;
    if (kernel == nullptr) GTEST_SKIP() << GetParam().name << " is not available here";
    LongWay longWay(1617);
    std::mt19937& random = longWay.random;
    const auto nextGain = [&] {
        const auto r = static_cast<unsigned>(random());
        switch (r % 5) {
            case 0: return std::int16_t{0};
            case 1: return std::int16_t{1};
            case 2: return std::int16_t{kUnityGain - 1};
            case 3: return std::int16_t{kUnityGain / 2};
            default: return static_cast<std::int16_t>((r >> 8) % kUnityGain);
        }
    };
    for (const bool withUnity : {false, true}) {
        for (int count = 1; count <= kChannelCount; ++count) {
            for (const std::uint32_t length : {2u, 30u, 32u, 34u, 62u, 64u, 66u, 4094u, 4096u}) {
                mix_kernel::GainInput in[kChannelCount];
                ScaledInputs(longWay, in, count, length, nextGain, [](int) {});
                if (withUnity)
                    in[random() % static_cast<unsigned>(count)].gains[random() % 2] = kUnityGain;
                ASSERT_TRUE(longWay.Same(
                    [&](std::uint8_t* out) { Gains16Reference(out, in, count, length); },
                    [&](std::uint8_t* out) { kernel(out, in, count, length); }))
                    << count << " inputs, " << length << " bytes, unity input: " << withUnity;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GainKernel16Test, ::testing::ValuesIn(GainKinds16()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace sonvel::testing
