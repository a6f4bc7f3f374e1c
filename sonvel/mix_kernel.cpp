// The kernel keeps its inputs in locals so that the byte stores cannot be taken to
// alias the pointer table, which is what held the plain loop to one byte at a time.
// The vector kinds widen to 16-bit lanes (8 inputs sum to at most 2040), take off
// 128 per extra input with unsigned saturation (clamping below at 0) and pack back
// with unsigned saturation (clamping above at 255): one clamp, as in the plain loop.
// The 16-bit kinds sum in 32-bit lanes (8 inputs reach 8 x 32767), two inputs at a time
// by a multiply-add, and pack back with signed saturation, the one clamp; two inputs
// alone need no widening, since one saturating 16-bit add is already a single clamp.
#include "sonvel/mix_kernel.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "sonvel/silence.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
// Needs a GCC-style compiler as well as x86, because the AVX2 code relies on target attributes and
// __builtin_cpu_supports. SSE2 must already be enabled for the whole build, which is why the SSE2
// kernels are used without a check at run time. In other builds just the scalar loops remain.
#define SONVEL_MIX_X86 1
#include <immintrin.h>
#endif

namespace sonvel::mix_kernel {
namespace {

// The reference for the 8-bit mix, and the tail of the vector kinds. All inputs are read at k
// before out[k] is written, so out may be the very same buffer as one of the inputs. The table
// must hold N pointers, each with length readable bytes.
template <int N>
void ScalarN(std::uint8_t* out, const std::uint8_t* const* table, std::uint32_t length) {
    const std::uint8_t* in[static_cast<std::size_t>(N)];
    std::copy(table, table + N, in);
    for (std::uint32_t k = 0; k < length; ++k) {
        // Starting at 128 * (1 - N) leaves a single silence level in the total. With two inputs,
        // 200 and 100 give -128 + 300 = 172, and 200 and 228 give 300, which is clamped to 255.
        int sum = kSilence * (1 - N);
        for (int i = 0; i < N; ++i) sum += in[i][k];
        out[k] = static_cast<std::uint8_t>(std::clamp(sum, 0, 255));
    }
}

// Turns the run-time count into a template argument, so that the loops over the inputs have a
// constant length and can be unrolled. A count outside 2 to 8 returns with out untouched: a single
// input needs no mixing here and must be dealt with by the caller.
template <template <int> class Impl>
void ByCount(std::uint8_t* out, const std::uint8_t* const* in, int count, std::uint32_t length) {
    switch (count) {
        case 2: return Impl<2>::Run(out, in, length);
        case 3: return Impl<3>::Run(out, in, length);
        case 4: return Impl<4>::Run(out, in, length);
        case 5: return Impl<5>::Run(out, in, length);
        case 6: return Impl<6>::Run(out, in, length);
        case 7: return Impl<7>::Run(out, in, length);
        case 8: return Impl<8>::Run(out, in, length);
        default: return;
    }
}

// A wrapper with a static Run, because ByCount takes a class template as its argument and a
// function template such as ScalarN cannot be passed that way.
template <int N>
struct Scalar {
    static void Run(std::uint8_t* out, const std::uint8_t* const* in, std::uint32_t length) {
        ScalarN<N>(out, in, length);
    }
};

// Builds the sample from its low and high byte, so neither alignment nor the processor's byte
// order matters. The narrowing to int16_t restores the sign: bytes 0x00, 0x80 give 0x8000, which
// is -32768.
inline int Sample16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

// Here length still counts bytes, two to a sample. The test k + 1 < length drops an odd last byte,
// so a length of 5 writes 4 bytes, and it also holds for a length of 0.
template <int N>
void Scalar16N(std::uint8_t* out, const std::uint8_t* const* table, std::uint32_t length) {
    const std::uint8_t* in[static_cast<std::size_t>(N)];
    std::copy(table, table + N, in);
    for (std::uint32_t k = 0; k + 1 < length; k += 2) {
        // The sum stays unclamped until all inputs are in. For 30000, 10000 and -20000 that gives
        // 20000; clamping after the second input would give 32767 - 20000 = 12767 instead.
        int sum = 0;
        for (int i = 0; i < N; ++i) sum += Sample16(in[i] + k);
        // Going through uint16_t keeps the two's complement bits for the split into bytes: -2
        // becomes 0xFFFE and is stored as 0xFE, 0xFF.
        const auto clamped = static_cast<std::uint16_t>(std::clamp(sum, -32768, 32767));
        out[k] = static_cast<std::uint8_t>(clamped);
        out[k + 1] = static_cast<std::uint8_t>(clamped >> 8);
    }
}

template <int N>
struct Scalar16 {
    static void Run(std::uint8_t* out, const std::uint8_t* const* in, std::uint32_t length) {
        Scalar16N<N>(out, in, length);
    }
};

#ifdef SONVEL_MIX_X86

// Mixes 16 bytes per step and hands what is left, at most 15 bytes, to ScalarN. Loads and stores
// are the unaligned forms, so the buffers may start at any address.
template <int N>
struct Sse2 {
    // Returns the 16 mixed bytes at offset k; k + 16 must not pass the end of an input, which the
    // loops in Run see to.
    static __m128i Mix16(const std::uint8_t* const* in, std::size_t k) {
        const __m128i zero = _mm_setzero_si128();
        __m128i lo = zero;
        __m128i hi = zero;
        for (int i = 0; i < N; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + k));
            // Interleaving with zero widens the unsigned bytes to 16 bits: lo collects bytes 0 to
            // 7 and hi bytes 8 to 15.
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
        }
        // The bias is taken off once, after the whole sum, as an early subtraction could clamp at
        // 0 too soon. For 8 inputs it is 896, so the largest lane is 2040 - 896 = 1144, still
        // positive for the pack, which reads its lanes as signed.
        const __m128i bias = _mm_set1_epi16(kSilence * (N - 1));
        return _mm_packus_epi16(_mm_subs_epu16(lo, bias), _mm_subs_epu16(hi, bias));
    }

    static void Run(std::uint8_t* out, const std::uint8_t* const* table, std::uint32_t length) {
        const std::uint8_t* in[static_cast<std::size_t>(N)];
        std::copy(table, table + N, in);
        std::size_t k = 0;
        // Two blocks per pass lower the loop overhead; the next loop then takes at most one more
        // block of 16.
        for (; k + 32 <= length; k += 32) {
            const __m128i a = Mix16(in, k);
            const __m128i b = Mix16(in, k + 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 16), b);
        }
        for (; k + 16 <= length; k += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), Mix16(in, k));
        }
        if (k == length) return;
        // ScalarN counts from 0, so the pointers have to move on by the bytes already mixed. These
        // are the local copies; the caller's table stays as it was.
        for (int i = 0; i < N; ++i) in[i] += k;
        ScalarN<N>(out + k, in, static_cast<std::uint32_t>(length - k));
    }
};

// Same arithmetic as Sse2 in registers twice as wide. The target attribute lets these functions
// use AVX2 although the rest of the file is built without it, so they may run only after the
// processor check in Kinds::Avx2().
template <int N>
struct Avx2 {
    __attribute__((target("avx2"))) static __m256i Mix32(const std::uint8_t* const* in,
                                                         std::size_t k) {
        const __m256i zero = _mm256_setzero_si256();
        __m256i lo = zero;
        __m256i hi = zero;
        for (int i = 0; i < N; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i] + k));
            lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, zero));
            hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, zero));
        }
        // Unpacking and packing both work within 128-bit lanes, so the order comes back.
        const __m256i bias = _mm256_set1_epi16(kSilence * (N - 1));
        return _mm256_packus_epi16(_mm256_subs_epu16(lo, bias), _mm256_subs_epu16(hi, bias));
    }

    // The work falls through ever smaller steps. A length of 115 takes one pass of 64 and one of
    // 32 here, leaving 19 bytes: Sse2 mixes 16 of them and ScalarN the last 3.
    __attribute__((target("avx2"))) static void Run(std::uint8_t* out,
                                                    const std::uint8_t* const* table,
                                                    std::uint32_t length) {
        const std::uint8_t* in[static_cast<std::size_t>(N)];
        std::copy(table, table + N, in);
        std::size_t k = 0;
        for (; k + 64 <= length; k += 64) {
            const __m256i a = Mix32(in, k);
            const __m256i b = Mix32(in, k + 32);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 32), b);
        }
        for (; k + 32 <= length; k += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), Mix32(in, k));
        }
        if (k == length) return;
        for (int i = 0; i < N; ++i) in[i] += k;
        // Fewer than 32 bytes are left, so Sse2 runs its 16-byte loop at most once before its own
        // tail.
        Sse2<N>::Run(out + k, in, static_cast<std::uint32_t>(length - k));
    }
};

// Eight samples (16 bytes) at a time; the sign-extending unpack keeps the lanes in order.
template <int N>
struct Sse2x16 {
    // The offset k is in bytes and has to be even to fall on a sample. Run keeps to this, since it
    // moves in steps of 16 and 32.
    static __m128i Mix8(const std::uint8_t* const* in, std::size_t k) {
        if constexpr (N == 2) {
            return _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[0] + k)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[1] + k)));
        } else {
            // Two inputs at a time: interleaved, one multiply-add by 1 sums each pair of
            // samples into a 32-bit lane (an odd last input is paired with zeros).
            const __m128i ones = _mm_set1_epi16(1);
            // lo gathers samples 0 to 3 and hi samples 4 to 7, in 32-bit lanes. Even 8 inputs at
            // -32768 reach just -262144, so nothing can overflow before the pack.
            __m128i lo = _mm_setzero_si128();
            __m128i hi = _mm_setzero_si128();
            for (int i = 0; i < N; i += 2) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + k));
                // The conditional also keeps in[i + 1] from being read when N is odd: with three
                // inputs the second pass has i = 2, and in[3] does not exist.
                const __m128i b =
                    i + 1 < N ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i + 1] + k))
                              : _mm_setzero_si128();
                // Each 32-bit result is a * 1 + b * 1. Two inputs thus cost one multiply-add per
                // half, where widening them separately would take a sign extension for each.
                lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), ones));
                hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), ones));
            }
            return _mm_packs_epi32(lo, hi);
        }
    }

    // The length is in bytes, so a 32-byte pass covers 16 samples. The tail starts on a sample
    // boundary, and Scalar16N ignores an odd last byte.
    static void Run(std::uint8_t* out, const std::uint8_t* const* table, std::uint32_t length) {
        const std::uint8_t* in[static_cast<std::size_t>(N)];
        std::copy(table, table + N, in);
        std::size_t k = 0;
        for (; k + 32 <= length; k += 32) {
            const __m128i a = Mix8(in, k);
            const __m128i b = Mix8(in, k + 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k + 16), b);
        }
        for (; k + 16 <= length; k += 16) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), Mix8(in, k));
        }
        if (k == length) return;
        for (int i = 0; i < N; ++i) in[i] += k;
        Scalar16N<N>(out + k, in, static_cast<std::uint32_t>(length - k));
    }
};

// The Sse2x16 method with 16 samples to a register. It too needs the processor check before use.
template <int N>
struct Avx2x16 {
    __attribute__((target("avx2"))) static __m256i Mix16(const std::uint8_t* const* in,
                                                         std::size_t k) {
        if constexpr (N == 2) {
            // With two inputs a single saturating add is the whole mix: 30000 + 10000 gives 32767
            // directly.
            return _mm256_adds_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[0] + k)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[1] + k)));
        } else {
            const __m256i ones = _mm256_set1_epi16(1);
            __m256i lo = _mm256_setzero_si256();
            __m256i hi = _mm256_setzero_si256();
            for (int i = 0; i < N; i += 2) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i] + k));
                // Zeros stand in for the missing partner of an odd last input, again without
                // touching in[N].
                const __m256i b =
                    i + 1 < N ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i + 1] + k))
                              : _mm256_setzero_si256();
                lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), ones));
                hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), ones));
            }
            // Unpacking and packing both work within 128-bit lanes, so the order comes back.
            return _mm256_packs_epi32(lo, hi);
        }
    }

    // Takes 64 bytes, then 32, and leaves fewer than 32 to Sse2x16, which passes its own remainder
    // to Scalar16N. The local pointers are moved on first because each stage starts again at
    // offset 0.
    __attribute__((target("avx2"))) static void Run(std::uint8_t* out,
                                                    const std::uint8_t* const* table,
                                                    std::uint32_t length) {
        const std::uint8_t* in[static_cast<std::size_t>(N)];
        std::copy(table, table + N, in);
        std::size_t k = 0;
        for (; k + 64 <= length; k += 64) {
            const __m256i a = Mix16(in, k);
            const __m256i b = Mix16(in, k + 32);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), a);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 32), b);
        }
        for (; k + 32 <= length; k += 32) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), Mix16(in, k));
        }
        if (k == length) return;
        for (int i = 0; i < N; ++i) in[i] += k;
        Sse2x16<N>::Run(out + k, in, static_cast<std::uint32_t>(length - k));
    }
};

// These plain functions give the templates one fixed signature, so that their addresses can go
// into the Kinds tables at the end. The count limits of ByCount apply to them unchanged.
void MixSse2x16(std::uint8_t* out, const std::uint8_t* const* in, int count, std::uint32_t length) {
    ByCount<Sse2x16>(out, in, count, length);
}

void MixAvx2x16(std::uint8_t* out, const std::uint8_t* const* in, int count, std::uint32_t length) {
    ByCount<Avx2x16>(out, in, count, length);
}

void MixSse2(std::uint8_t* out, const std::uint8_t* const* in, int count, std::uint32_t length) {
    ByCount<Sse2>(out, in, count, length);
}

void MixAvx2(std::uint8_t* out, const std::uint8_t* const* in, int count, std::uint32_t length) {
    ByCount<Avx2>(out, in, count, length);
}

#endif

}  // namespace

// Takes 2 to 8 inputs; for other counts the destination is not written. The length is in bytes,
// which here is also the number of samples.
void MixScalar(std::uint8_t* destination, const std::uint8_t* const* inputs, int count,
               std::uint32_t length) {
    ByCount<Scalar>(destination, inputs, count, length);
}

// Accepts the same counts as MixScalar. The length is in bytes, not samples, so the 8-bit and
// 16-bit kernels can be called alike.
void MixScalar16(std::uint8_t* destination, const std::uint8_t* const* inputs, int count,
                 std::uint32_t length) {
    ByCount<Scalar16>(destination, inputs, count, length);
}

}  // namespace sonvel::mix_kernel

// The kernels with gains. The vector kinds take each input's offset s from 128 (the
// byte with its top bit flipped, sign-extended) into 16-bit lanes and multiply it by
// twice the gain with rounding: (s * 2G + 2^14) >> 15 is floor((s * G + 8192) / 16384),
// the plain loop's rounding. Unity's 2G, 32768, does not fit a lane; 32767 gives s
// all the same for every |s| below 16384. Sums of 8 inputs stay within +-1024; adding
// 128 and packing with unsigned saturation is the one clamp.
namespace sonvel::mix_kernel {
namespace {

// Gains are fixed-point numbers with 14 fraction bits: 16384 is unity, 8192 is one half.
constexpr int kGainShift = 14;

// Adding half a unit before the shift rounds to nearest, with halves going up. At gain 8192,
// sample 129 gives (8192 + 8192) >> 14 = 1, while 127 gives (-8192 + 8192) >> 14 = 0. The result
// is an offset from silence, not a sample.
inline int Scaled(int sample, int gain) {
    return ((sample - kSilence) * gain + (1 << (kGainShift - 1))) >> kGainShift;
}

// A ramp has one gain per sample and takes precedence. Without it the two constant gains
// alternate, gains[0] on even and gains[1] on odd indices, so k must keep its parity wherever a
// buffer is split.
inline int GainAt(const GainInput& input, std::uint32_t k) {
    return input.ramp != nullptr ? input.ramp[k] : input.gains[k & 1];
}

// Serves both as the whole scalar kernel and as the tail of GainsSse2. length is the end index,
// not the number left, so k stays absolute and the ramp position and gain parity carry on from the
// vector loop. With a count of 0 it writes silence.
void GainsLoop(std::uint8_t* out, const GainInput* in, int count, std::uint32_t from,
               std::uint32_t length) {
    for (std::uint32_t k = from; k < length; ++k) {
        int sum = kSilence;
        for (int i = 0; i < count; ++i) sum += Scaled(in[i].samples[k], GainAt(in[i], k));
        out[k] = static_cast<std::uint8_t>(std::clamp(sum, 0, 255));
    }
}

// Where each input's gains come from inside a vector loop: its ramp, or a pattern of its
// two constant gains read at offset 0 whatever the sample index.
struct GainSource {
    // 32 entries cover the widest read, in GainsAvx2, which loads 16 gains at the base and 16 more
    // behind them.
    std::int16_t pattern[32];
    // May point into this object's own pattern, so a prepared GainSource must not be copied or
    // moved: the copy would still refer to the old array.
    const std::int16_t* base;
    // All ones for a ramp, zero for constant gains. Thus k & mask is k or 0, and the vector loops
    // can mix both sorts of input without a branch.
    std::size_t mask;
};

// Fills the caller's array in place, which keeps the pointers into pattern valid for as long as
// that array lives.
void PrepareSources(const GainInput* in, int count, GainSource* sources) {
    for (int i = 0; i < count; ++i) {
        GainSource& source = sources[i];
        for (int j = 0; j < 32; ++j) source.pattern[j] = in[i].gains[j & 1];
        source.base = in[i].ramp != nullptr ? in[i].ramp : source.pattern;
        source.mask = in[i].ramp != nullptr ? ~std::size_t{0} : 0;
    }
}

#ifdef SONVEL_MIX_X86

// (a * b + 2^14) >> 15 in SSE2, from the high and low halves of the product.
inline __m128i MulRound(__m128i a, __m128i b) {
    // With the product split as hi * 65536 + lo, lo unsigned, the wanted value is 2 * hi + ((lo +
    // 2^14) >> 15).
    const __m128i hi = _mm_mulhi_epi16(a, b);
    const __m128i lo = _mm_mullo_epi16(a, b);
    // Adding 2^14 to lo could overflow its 16 bits, so the shift is done in two parts with the
    // rounding 1 added between them. For 3 * 16384 = 49152, hi is 0 and lo >> 14 is 3; (3 + 1) >>
    // 1 gives 2, which is 1.5 rounded up.
    __m128i carry = _mm_srli_epi16(lo, 14);
    carry = _mm_srli_epi16(_mm_add_epi16(carry, _mm_set1_epi16(1)), 1);
    return _mm_add_epi16(_mm_slli_epi16(hi, 1), carry);
}

inline __m128i PatternOf(const GainInput& input) {
    // gains[0] goes into the low half of each 32-bit lane, so it meets the even samples. The casts
    // through uint16_t stop a sign extension of gains[0] from overwriting the half that belongs to
    // gains[1].
    return _mm_set1_epi32(static_cast<int>(
        static_cast<std::uint16_t>(input.gains[0]) |
        (static_cast<std::uint32_t>(static_cast<std::uint16_t>(input.gains[1])) << 16)));
}

// Ramp is a template argument so that runs with constant gains carry no gain loads in the loop.
// With Ramp set, inputs that have no ramp read their pattern instead.
template <int N, bool Ramp>
void GainsSse2(std::uint8_t* out, const GainInput* in, std::uint32_t length) {
    const std::uint8_t* samples[static_cast<std::size_t>(N)];
    __m128i gains[static_cast<std::size_t>(N)];
    // Unused without Ramp, but an array cannot have zero elements, hence the size of 1.
    GainSource sources[static_cast<std::size_t>(Ramp ? N : 1)];
    for (int i = 0; i < N; ++i) {
        samples[i] = in[i].samples;
        const __m128i pattern = PatternOf(in[i]);
        // The doubling has to saturate: a plain add would turn 16384 + 16384 into -32768 and
        // invert a unity input, whereas this gives 32767.
        gains[i] = _mm_adds_epi16(pattern, pattern);
    }
    if constexpr (Ramp) PrepareSources(in, N, sources);
    const __m128i zero = _mm_setzero_si128();
    // Flipping the top bit equals subtracting 128 when the byte is then read as signed: 0 becomes
    // -128, 128 becomes 0 and 255 becomes 127.
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i silence = _mm_set1_epi16(kSilence);
    std::size_t k = 0;
    for (; k + 16 <= length; k += 16) {
        __m128i lo = zero;
        __m128i hi = zero;
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            const __m128i v = _mm_xor_si128(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples[i] + k)), flip);
            // The mask is 0xFF for negative bytes and 0 for the others. Used as the upper byte in
            // the unpacks below, it sign-extends the offsets to 16 bits.
            const __m128i sign = _mm_cmpgt_epi8(zero, v);
            __m128i gainLo = gains[i];
            __m128i gainHi = gains[i];
            if constexpr (Ramp) {
                // One step covers 16 samples and so needs 16 gains, read in two halves. As k is a
                // multiple of 16, pattern offset 0 always has the right parity.
                const std::int16_t* g = sources[i].base + (k & sources[i].mask);
                gainLo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g));
                gainHi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g + 8));
                gainLo = _mm_adds_epi16(gainLo, gainLo);
                gainHi = _mm_adds_epi16(gainHi, gainHi);
            }
            // Every input is rounded by itself before it is added, as in GainsLoop; rounding the
            // finished sum would give different bytes.
            lo = _mm_add_epi16(lo, MulRound(_mm_unpacklo_epi8(v, sign), gainLo));
            hi = _mm_add_epi16(hi, MulRound(_mm_unpackhi_epi8(v, sign), gainHi));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k),
                         _mm_packus_epi16(_mm_add_epi16(lo, silence), _mm_add_epi16(hi, silence)));
    }
    // Starting from k instead of moving the pointers lets the scalar loop use the inputs as they
    // are. If the vector loop covered everything, it does nothing.
    GainsLoop(out, in, N, static_cast<std::uint32_t>(k), length);
}

// The GainsSse2 method on 32 samples per step, for use after the processor check. Up to 31 samples
// are passed on to GainsSse2.
template <int N, bool Ramp>
__attribute__((target("avx2"))) void GainsAvx2(std::uint8_t* out, const GainInput* in,
                                               std::uint32_t length) {
    const std::uint8_t* samples[static_cast<std::size_t>(N)];
    __m256i gains[static_cast<std::size_t>(N)];
    GainSource sources[static_cast<std::size_t>(Ramp ? N : 1)];
    for (int i = 0; i < N; ++i) {
        samples[i] = in[i].samples;
        // Both 128-bit lanes get the same pattern, which fits because each starts at an even
        // sample.
        const __m256i pattern = _mm256_broadcastsi128_si256(PatternOf(in[i]));
        gains[i] = _mm256_adds_epi16(pattern, pattern);
    }
    if constexpr (Ramp) PrepareSources(in, N, sources);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i silence = _mm256_set1_epi16(kSilence);
    std::size_t k = 0;
    for (; k + 32 <= length; k += 32) {
        __m256i lo = zero;
        __m256i hi = zero;
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            const __m256i v = _mm256_xor_si256(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples[i] + k)), flip);
            const __m256i sign = _mm256_cmpgt_epi8(zero, v);
            // Lanes of lo hold samples 0-7 and 16-23, of hi 8-15 and 24-31.
            __m256i gainLo = gains[i];
            __m256i gainHi = gains[i];
            if constexpr (Ramp) {
                const std::int16_t* g = sources[i].base + (k & sources[i].mask);
                const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g));
                const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(g + 16));
                // The samples are unpacked within 128-bit lanes, so the gains must be regrouped to
                // match: 0x20 joins the low halves, gains 0 to 7 and 16 to 23, and 0x31 the high
                // halves, 8 to 15 and 24 to 31. Using first and second directly would give samples
                // 8 to 23 the wrong gains.
                gainLo = _mm256_permute2x128_si256(first, second, 0x20);
                gainHi = _mm256_permute2x128_si256(first, second, 0x31);
                gainLo = _mm256_adds_epi16(gainLo, gainLo);
                gainHi = _mm256_adds_epi16(gainHi, gainHi);
            }
            // mulhrs does in one instruction what MulRound builds from several, with the same
            // rounding, so both kinds produce equal bytes.
            lo = _mm256_add_epi16(lo, _mm256_mulhrs_epi16(_mm256_unpacklo_epi8(v, sign), gainLo));
            hi = _mm256_add_epi16(hi, _mm256_mulhrs_epi16(_mm256_unpackhi_epi8(v, sign), gainHi));
        }
        // Packing works within 128-bit lanes, which puts the samples back in order.
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + k),
            _mm256_packus_epi16(_mm256_add_epi16(lo, silence), _mm256_add_epi16(hi, silence)));
    }
    if (k == length) return;
    // k is even, so the rest keeps each input's even and odd gains.
    GainInput rest[static_cast<std::size_t>(N)];
    // The inputs are const, and GainsSse2 counts from 0, so it gets copies moved on by k. A null
    // ramp must stay null, as that is what marks constant gains.
    for (int i = 0; i < N; ++i) {
        rest[i] = in[i];
        rest[i].samples += k;
        if (rest[i].ramp != nullptr) rest[i].ramp += k;
    }
    GainsSse2<N, Ramp>(out + k, rest, static_cast<std::uint32_t>(length - k));
}

// Counterpart of ByCount for gains, with 1 accepted too, since a lone input still has to be
// scaled. Other counts outside 1 to 8 leave out untouched.
template <template <int, bool> class Impl>
void GainsByCount(std::uint8_t* out, const GainInput* in, int count, std::uint32_t length) {
    bool ramp = false;
    // One ramp among the inputs is enough to choose the Ramp variant for the whole run; the
    // constant inputs then go through their patterns.
    for (int i = 0; i < count; ++i) ramp = ramp || in[i].ramp != nullptr;
    switch (count) {
        case 1:
            return ramp ? Impl<1, true>::Run(out, in, length)
                        : Impl<1, false>::Run(out, in, length);
        case 2:
            return ramp ? Impl<2, true>::Run(out, in, length)
                        : Impl<2, false>::Run(out, in, length);
        case 3:
            return ramp ? Impl<3, true>::Run(out, in, length)
                        : Impl<3, false>::Run(out, in, length);
        case 4:
            return ramp ? Impl<4, true>::Run(out, in, length)
                        : Impl<4, false>::Run(out, in, length);
        case 5:
            return ramp ? Impl<5, true>::Run(out, in, length)
                        : Impl<5, false>::Run(out, in, length);
        case 6:
            return ramp ? Impl<6, true>::Run(out, in, length)
                        : Impl<6, false>::Run(out, in, length);
        case 7:
            return ramp ? Impl<7, true>::Run(out, in, length)
                        : Impl<7, false>::Run(out, in, length);
        case 8:
            return ramp ? Impl<8, true>::Run(out, in, length)
                        : Impl<8, false>::Run(out, in, length);
        default: return;
    }
}

// Class wrappers for GainsByCount, needed for the same reason as Scalar above. Run is also where
// the 16-bit versions further down convert the length.
template <int N, bool Ramp>
struct Sse2Gains {
    static void Run(std::uint8_t* out, const GainInput* in, std::uint32_t length) {
        GainsSse2<N, Ramp>(out, in, length);
    }
};

template <int N, bool Ramp>
struct Avx2Gains {
    static void Run(std::uint8_t* out, const GainInput* in, std::uint32_t length) {
        GainsAvx2<N, Ramp>(out, in, length);
    }
};

// Plain functions for the Kinds table, as with the unity kernels.
void MixGainsSse2(std::uint8_t* out, const GainInput* in, int count, std::uint32_t length) {
    GainsByCount<Sse2Gains>(out, in, count, length);
}

void MixGainsAvx2(std::uint8_t* out, const GainInput* in, int count, std::uint32_t length) {
    GainsByCount<Avx2Gains>(out, in, count, length);
}

#endif

}  // namespace

// Passes count on at run time instead of going through GainsByCount, so it has no upper limit of
// 8, and a count of 0 fills the destination with silence.
void MixGainsScalar(std::uint8_t* destination, const GainInput* inputs, int count,
                    std::uint32_t length) {
    GainsLoop(destination, inputs, count, 0, length);
}

}  // namespace sonvel::mix_kernel

// The 16-bit kernels with gains: signed little-endian samples, each times its gain with
// rounding, floor((s * G + 8192) / 16384), summed in 32 bits and clamped once to
// -32768..32767. The vector kinds pair each sample with 1 and its gain with 8192, so that
// one multiply-add gives s * G + 8192; packing with signed saturation is the clamp.
namespace sonvel::mix_kernel {
namespace {

// Unlike the one-argument Sample16 above, k counts samples here, not bytes. memcpy allows the
// sample to lie at an odd address.
inline int Sample16(const std::uint8_t* bytes, std::uint32_t k) {
    std::int16_t s;
    std::memcpy(&s, bytes + 2 * static_cast<std::size_t>(k), sizeof s);
    return s;
}

// from and samples are both sample indices, and samples is the end, as in GainsLoop. Each input is
// rounded before it is summed: at gain 8192 a sample of 3 gives (24576 + 8192) >> 14 = 2 and -3
// gives -1, while two inputs of 1 give 1 + 1 = 2.
void Gains16Loop(std::uint8_t* out, const GainInput* in, int count, std::uint32_t from,
                 std::uint32_t samples) {
    for (std::uint32_t k = from; k < samples; ++k) {
        int sum = 0;
        for (int i = 0; i < count; ++i)
            sum += (Sample16(in[i].samples, k) * GainAt(in[i], k) + (1 << (kGainShift - 1))) >>
                   kGainShift;
        const auto value = static_cast<std::int16_t>(std::clamp(sum, -32768, 32767));
        std::memcpy(out + 2 * static_cast<std::size_t>(k), &value, sizeof value);
    }
}

#ifdef SONVEL_MIX_X86

// Lanes of (gain, 8192) pairs: even samples' gain, then odd samples'.
inline __m128i PairsOf(const GainInput& input) {
    // The gain fills the low 16 bits and 8192 the high ones, the same order in which the samples
    // are later interleaved with 1.
    const auto pair = [](std::int16_t gain) {
        return static_cast<std::uint32_t>(static_cast<std::uint16_t>(gain)) |
               (static_cast<std::uint32_t>(1u << (kGainShift - 1)) << 16);
    };
    // _mm_set_epi32 lists the highest lane first, so gains[0] ends up in lanes 0 and 2, where the
    // even samples are.
    return _mm_set_epi32(
        static_cast<int>(pair(input.gains[1])), static_cast<int>(pair(input.gains[0])),
        static_cast<int>(pair(input.gains[1])), static_cast<int>(pair(input.gains[0])));
}

// Takes 8 samples per step. Gains are not doubled here, so unity stays an exact 16384 and needs no
// saturation or special case.
template <int N, bool Ramp>
void Gains16Sse2(std::uint8_t* out, const GainInput* in, std::uint32_t samples) {
    const std::uint8_t* bytes[static_cast<std::size_t>(N)];
    __m128i gains[static_cast<std::size_t>(N)];
    GainSource sources[static_cast<std::size_t>(Ramp ? N : 1)];
    for (int i = 0; i < N; ++i) {
        bytes[i] = in[i].samples;
        gains[i] = PairsOf(in[i]);
    }
    if constexpr (Ramp) PrepareSources(in, N, sources);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i half = _mm_set1_epi16(1 << (kGainShift - 1));
    std::size_t k = 0;
    for (; k + 8 <= samples; k += 8) {
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes[i] + 2 * k));
            __m128i gainLo = gains[i];
            __m128i gainHi = gains[i];
            if constexpr (Ramp) {
                // Interleaving the 8 gains with 8192 builds the same pairs that PairsOf makes for
                // constant gains, so the arithmetic below serves both.
                const __m128i g = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(sources[i].base + (k & sources[i].mask)));
                gainLo = _mm_unpacklo_epi16(g, half);
                gainHi = _mm_unpackhi_epi16(g, half);
            }
            // The multiply-add is exact in 32 bits. The shift comes before the addition to lo,
            // which keeps the rounding per input as in Gains16Loop.
            lo = _mm_add_epi32(
                lo, _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, one), gainLo), kGainShift));
            hi = _mm_add_epi32(
                hi, _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v, one), gainHi), kGainShift));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_packs_epi32(lo, hi));
    }
    // k already counts samples, so it serves directly as the start of the tail, at most 7 samples.
    Gains16Loop(out, in, N, static_cast<std::uint32_t>(k), samples);
}

// The Gains16Sse2 method on 16 samples per step; Avx2Gains16 picks it when there is a ramp. The
// tail of up to 15 samples goes straight to the scalar loop.
template <int N, bool Ramp>
__attribute__((target("avx2"))) void Gains16Avx2(std::uint8_t* out, const GainInput* in,
                                                 std::uint32_t samples) {
    const std::uint8_t* bytes[static_cast<std::size_t>(N)];
    __m256i gains[static_cast<std::size_t>(N)];
    GainSource sources[static_cast<std::size_t>(Ramp ? N : 1)];
    for (int i = 0; i < N; ++i) {
        bytes[i] = in[i].samples;
        gains[i] = _mm256_broadcastsi128_si256(PairsOf(in[i]));
    }
    if constexpr (Ramp) PrepareSources(in, N, sources);
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i half = _mm256_set1_epi16(1 << (kGainShift - 1));
    std::size_t k = 0;
    for (; k + 16 <= samples; k += 16) {
        __m256i lo = _mm256_setzero_si256();
        __m256i hi = _mm256_setzero_si256();
#pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            // Lanes of lo hold samples 0-3 and 8-11, of hi 4-7 and 12-15, as do the gains.
            const __m256i v =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes[i] + 2 * k));
            __m256i gainLo = gains[i];
            __m256i gainHi = gains[i];
            if constexpr (Ramp) {
                // No regrouping is needed, unlike in GainsAvx2: samples and gains are both 16 bits
                // wide and pass through the same unpacks, so they stay matched.
                const __m256i g = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(sources[i].base + (k & sources[i].mask)));
                gainLo = _mm256_unpacklo_epi16(g, half);
                gainHi = _mm256_unpackhi_epi16(g, half);
            }
            lo = _mm256_add_epi32(
                lo, _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(v, one), gainLo),
                                      kGainShift));
            hi = _mm256_add_epi32(
                hi, _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(v, one), gainHi),
                                      kGainShift));
        }
        // Packing works within 128-bit lanes, which puts the samples back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), _mm256_packs_epi32(lo, hi));
    }
    Gains16Loop(out, in, N, static_cast<std::uint32_t>(k), samples);
}

// Steady gains in AVX2: with G below unity, mulhrs(s, 2G) = (s * 2G + 2^14) >> 15 is
// exactly floor((s * G + 8192) / 16384), and a unity input is the sample itself (kept by a
// mask, which only runs with a unity input pay for); so each input is scaled in 16-bit
// lanes and two inputs at a time are summed into 32-bit lanes by one multiply-add by 1,
// as in the unity kernel.
inline std::uint32_t SteadyLanes(const GainInput& input, bool keep) {
    // Called twice per input, for the multipliers and for the mask. A gain shows up in just one of
    // them: {16384, 8192} gives multipliers 0 and 16384, and mask lanes 0xFFFF and 0. Gains above
    // unity are treated as unity here.
    const auto lane = [keep](std::int16_t gain) -> std::uint32_t {
        if (gain >= 1 << kGainShift) return keep ? 0xFFFFu : 0u;
        return keep ? 0u : static_cast<std::uint32_t>(2 * gain);
    };
    return lane(input.gains[0]) | (lane(input.gains[1]) << 16);
}

// Scales 16 samples of one input. Keep must be true if any gain in the run is at unity, because
// such lanes have a multiplier of 0 and would come out silent without the mask.
template <bool Keep>
__attribute__((target("avx2"))) inline __m256i ScaleSteady(const std::uint8_t* bytes, __m256i scale,
                                                           __m256i keep) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i scaled = _mm256_mulhrs_epi16(v, scale);
    // In each lane one of the two terms is zero, so this addition merges them and cannot overflow.
    if constexpr (Keep) return _mm256_add_epi16(scaled, _mm256_and_si256(v, keep));
    return scaled;
}

// The same for eight samples, with the low half of each input's lanes.
template <bool Keep>
__attribute__((target("avx2"))) inline __m128i ScaleSteady8(const std::uint8_t* bytes,
                                                            __m256i scale, __m256i keep) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    // The low half is enough, since the two-gain pattern repeats throughout the register.
    const __m128i scaled = _mm_mulhrs_epi16(v, _mm256_castsi256_si128(scale));
    if constexpr (Keep)
        return _mm_add_epi16(scaled, _mm_and_si128(v, _mm256_castsi256_si128(keep)));
    return scaled;
}

// Scaling in 16-bit lanes first lets one multiply-add per half serve two inputs, where Gains16Avx2
// spends one per half on each input. It works for constant gains alone, as the lanes are prepared
// once before the loop.
template <int N, bool Keep>
__attribute__((target("avx2"))) void SteadyGains16Avx2(std::uint8_t* out, const GainInput* in,
                                                       std::uint32_t samples) {
    const std::uint8_t* bytes[static_cast<std::size_t>(N)];
    __m256i scale[static_cast<std::size_t>(N)];
    __m256i keep[static_cast<std::size_t>(N)];
    for (int i = 0; i < N; ++i) {
        bytes[i] = in[i].samples;
        // Repeating the 32-bit pair puts the even gain in the even lanes and the odd gain in the
        // odd ones across the register.
        scale[i] = _mm256_set1_epi32(static_cast<int>(SteadyLanes(in[i], false)));
        keep[i] = _mm256_set1_epi32(static_cast<int>(SteadyLanes(in[i], true)));
    }
    const __m256i ones = _mm256_set1_epi16(1);
    std::size_t k = 0;
    for (; k + 16 <= samples; k += 16) {
        __m256i lo = _mm256_setzero_si256();
        __m256i hi = _mm256_setzero_si256();
#pragma GCC unroll 8
        for (int i = 0; i < N; i += 2) {
            const __m256i a = ScaleSteady<Keep>(bytes[i] + 2 * k, scale[i], keep[i]);
            // An odd last input is paired with zeros, and bytes[N] is not read.
            const __m256i b =
                i + 1 < N ? ScaleSteady<Keep>(bytes[i + 1] + 2 * k, scale[i + 1], keep[i + 1])
                          : _mm256_setzero_si256();
            lo = _mm256_add_epi32(lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), ones));
            hi = _mm256_add_epi32(hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), ones));
        }
        // Unpacking and packing both work within 128-bit lanes, so the order comes back.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * k), _mm256_packs_epi32(lo, hi));
    }
    // An if is enough, as at most 15 samples remain and 8 fit just once. That leaves no more than
    // 7 for the scalar loop.
    if (k + 8 <= samples) {  // eight more in one 128-bit lane: k is even, so is the pattern
        const __m128i ones16 = _mm_set1_epi16(1);
        __m128i lo = _mm_setzero_si128();
        __m128i hi = _mm_setzero_si128();
#pragma GCC unroll 8
        for (int i = 0; i < N; i += 2) {
            const __m128i a = ScaleSteady8<Keep>(bytes[i] + 2 * k, scale[i], keep[i]);
            const __m128i b =
                i + 1 < N ? ScaleSteady8<Keep>(bytes[i + 1] + 2 * k, scale[i + 1], keep[i + 1])
                          : _mm_setzero_si128();
            lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), ones16));
            hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), ones16));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * k), _mm_packs_epi32(lo, hi));
        // Moves the start of the tail past the block just written; otherwise Gains16Loop would
        // compute it again.
        k += 8;
    }
    Gains16Loop(out, in, N, static_cast<std::uint32_t>(k), samples);
}

// The public length is in bytes while the loops count samples, hence the halving. An odd last byte
// is dropped.
template <int N, bool Ramp>
struct Sse2Gains16 {
    static void Run(std::uint8_t* out, const GainInput* in, std::uint32_t length) {
        Gains16Sse2<N, Ramp>(out, in, length / 2);
    }
};

// Chooses between three loops: ramps take the general one, constant gains the steady one with or
// without the unity mask.
template <int N, bool Ramp>
struct Avx2Gains16 {
    static void Run(std::uint8_t* out, const GainInput* in, std::uint32_t length) {
        if constexpr (Ramp) {
            Gains16Avx2<N, Ramp>(out, in, length / 2);
        } else {
            bool anyUnity = false;
            // The mask of SteadyLanes is nonzero as soon as either of an input's two gains is at
            // unity, so one such gain anywhere turns on the Keep variant.
            for (int i = 0; i < N; ++i) anyUnity = anyUnity || SteadyLanes(in[i], true) != 0;
            if (anyUnity) {
                SteadyGains16Avx2<N, true>(out, in, length / 2);
            } else {
                SteadyGains16Avx2<N, false>(out, in, length / 2);
            }
        }
    }
};

// The length stays in bytes up to this point; Run in the wrapper halves it.
void MixGains16Sse2(std::uint8_t* out, const GainInput* in, int count, std::uint32_t length) {
    GainsByCount<Sse2Gains16>(out, in, count, length);
}

void MixGains16Avx2(std::uint8_t* out, const GainInput* in, int count, std::uint32_t length) {
    GainsByCount<Avx2Gains16>(out, in, count, length);
}

#endif

}  // namespace

// Like MixGainsScalar it has no upper limit on the count, and a count of 0 writes zeros, the
// 16-bit silence. The length is in bytes.
void MixGainsScalar16(std::uint8_t* destination, const GainInput* inputs, int count,
                      std::uint32_t length) {
    Gains16Loop(destination, inputs, count, 0, length / 2);
}

}  // namespace sonvel::mix_kernel

// The kinds of every kernel, and which of them this processor runs.
namespace sonvel::mix_kernel {
namespace {

// A kernel's three kinds; the vector ones are null where the build has no x86 vectors.
template <typename Fn>
struct Kinds {
    // Set in all four tables below, which makes it the dependable last choice of Best().
    Fn scalar;
    Fn sse2;
    Fn avx2;

    // Returns null both when the build has no vector code and when the processor lacks AVX2, so
    // callers need a single test. Going around it through the avx2 field could run instructions
    // the processor does not know.
    Fn Avx2() const {
#ifdef SONVEL_MIX_X86
        if (avx2 != nullptr && __builtin_cpu_supports("avx2")) return avx2;
#endif
        return nullptr;
    }

    // Prefers AVX2, then SSE2, then the plain loop. SSE2 needs no processor check, because a build
    // that has it already assumes it everywhere.
    Fn Best() const {
        if (const Fn fast = Avx2()) return fast;
        return sse2 != nullptr ? sse2 : scalar;
    }
};

#ifdef SONVEL_MIX_X86
// Supplies the last two initializers of a table. In a build without vectors the arguments are
// discarded, so the names of functions that do not exist there never reach the compiler.
#define SONVEL_VECTOR_KINDS(sse2, avx2) &(sse2), &(avx2)
#else
#define SONVEL_VECTOR_KINDS(sse2, avx2) nullptr, nullptr
#endif

// The initializers follow the field order scalar, sse2, avx2. As all three share one function
// type, swapping two would still compile.
constexpr Kinds<Kernel> kUnity{&MixScalar, SONVEL_VECTOR_KINDS(MixSse2, MixAvx2)};
constexpr Kinds<Kernel> kUnity16{&MixScalar16, SONVEL_VECTOR_KINDS(MixSse2x16, MixAvx2x16)};
// Gain kernels have their own function type, since they take GainInput records in place of bare
// sample pointers.
constexpr Kinds<GainKernel> kGains{&MixGainsScalar,
                                   SONVEL_VECTOR_KINDS(MixGainsSse2, MixGainsAvx2)};
constexpr Kinds<GainKernel> kGains16{&MixGainsScalar16,
                                     SONVEL_VECTOR_KINDS(MixGains16Sse2, MixGains16Avx2)};

#undef SONVEL_VECTOR_KINDS

}  // namespace

// Null in a build without vectors, so test it before calling. Avx2Kernel can be null for that
// reason or because of the processor; BestKernel is not null.
Kernel Sse2Kernel() { return kUnity.sse2; }
Kernel Avx2Kernel() { return kUnity.Avx2(); }
Kernel BestKernel() { return kUnity.Best(); }

// The 16-bit set follows the same null rules and still takes its length in bytes.
Kernel Sse2Kernel16() { return kUnity16.sse2; }
Kernel Avx2Kernel16() { return kUnity16.Avx2(); }
Kernel BestKernel16() { return kUnity16.Best(); }

// The vector gain kernels accept counts from 1 to 8, the unity kernels from 2 to 8, so the two
// sets are not interchangeable for a single input.
GainKernel Sse2GainKernel() { return kGains.sse2; }
GainKernel Avx2GainKernel() { return kGains.Avx2(); }
GainKernel BestGainKernel() { return kGains.Best(); }

GainKernel Sse2GainKernel16() { return kGains16.sse2; }
GainKernel Avx2GainKernel16() { return kGains16.Avx2(); }
// The processor is asked again on each call, so a caller that mixes many blocks can keep the
// returned pointer.
GainKernel BestGainKernel16() { return kGains16.Best(); }

}  // namespace sonvel::mix_kernel
