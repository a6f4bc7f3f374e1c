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

#include "sonvel/silence.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#define SONVEL_MIX_X86 1
#include <immintrin.h>
#endif

namespace sonvel::mix_kernel {
namespace {

template <int N>
void ScalarN(std::uint8_t* out, const std::uint8_t* const* table, std::uint32_t length) {
    const std::uint8_t* in[static_cast<std::size_t>(N)];
    std::copy(table, table + N, in);
    for (std::uint32_t k = 0; k < length; ++k) {
        int sum = kSilence * (1 - N);
        for (int i = 0; i < N; ++i) sum += in[i][k];
        out[k] = static_cast<std::uint8_t>(std::clamp(sum, 0, 255));
    }
}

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

template <int N>
struct Scalar {
    static void Run(std::uint8_t* out, const std::uint8_t* const* in, std::uint32_t length) {
        ScalarN<N>(out, in, length);
    }
};

inline int Sample16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
}

template <int N>
void Scalar16N(std::uint8_t* out, const std::uint8_t* const* table, std::uint32_t length) {
    const std::uint8_t* in[static_cast<std::size_t>(N)];
    std::copy(table, table + N, in);
    for (std::uint32_t k = 0; k + 1 < length; k += 2) {
        int sum = 0;
        for (int i = 0; i < N; ++i) sum += Sample16(in[i] + k);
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

template <int N>
struct Sse2 {
    static __m128i Mix16(const std::uint8_t* const* in, std::size_t k) {
        const __m128i zero = _mm_setzero_si128();
        __m128i lo = zero;
        __m128i hi = zero;
        for (int i = 0; i < N; ++i) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + k));
            lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
            hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
        }
        const __m128i bias = _mm_set1_epi16(kSilence * (N - 1));
        return _mm_packus_epi16(_mm_subs_epu16(lo, bias), _mm_subs_epu16(hi, bias));
    }

    static void Run(std::uint8_t* out, const std::uint8_t* const* table, std::uint32_t length) {
        const std::uint8_t* in[static_cast<std::size_t>(N)];
        std::copy(table, table + N, in);
        std::size_t k = 0;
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
        for (int i = 0; i < N; ++i) in[i] += k;
        ScalarN<N>(out + k, in, static_cast<std::uint32_t>(length - k));
    }
};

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
        Sse2<N>::Run(out + k, in, static_cast<std::uint32_t>(length - k));
    }
};

// Eight samples (16 bytes) at a time; the sign-extending unpack keeps the lanes in order.
template <int N>
struct Sse2x16 {
    static __m128i Mix8(const std::uint8_t* const* in, std::size_t k) {
        if constexpr (N == 2) {
            return _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in[0] + k)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[1] + k)));
        } else {
            // Two inputs at a time: interleaved, one multiply-add by 1 sums each pair of
            // samples into a 32-bit lane (an odd last input is paired with zeros).
            const __m128i ones = _mm_set1_epi16(1);
            __m128i lo = _mm_setzero_si128();
            __m128i hi = _mm_setzero_si128();
            for (int i = 0; i < N; i += 2) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i] + k));
                const __m128i b =
                    i + 1 < N ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in[i + 1] + k))
                              : _mm_setzero_si128();
                lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), ones));
                hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), ones));
            }
            return _mm_packs_epi32(lo, hi);
        }
    }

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

template <int N>
struct Avx2x16 {
    __attribute__((target("avx2"))) static __m256i Mix16(const std::uint8_t* const* in,
                                                         std::size_t k) {
        if constexpr (N == 2) {
            return _mm256_adds_epi16(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[0] + k)),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[1] + k)));
        } else {
            const __m256i ones = _mm256_set1_epi16(1);
            __m256i lo = _mm256_setzero_si256();
            __m256i hi = _mm256_setzero_si256();
            for (int i = 0; i < N; i += 2) {
                const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[i] + k));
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

void MixScalar(std::uint8_t* destination, const std::uint8_t* const* inputs, int count,
               std::uint32_t length) {
    ByCount<Scalar>(destination, inputs, count, length);
}

Kernel Sse2Kernel() {
#ifdef SONVEL_MIX_X86
    return &MixSse2;
#else
    return nullptr;
#endif
}

Kernel Avx2Kernel() {
#ifdef SONVEL_MIX_X86
    return __builtin_cpu_supports("avx2") ? &MixAvx2 : nullptr;
#else
    return nullptr;
#endif
}

Kernel BestKernel() {
    if (const Kernel avx2 = Avx2Kernel()) return avx2;
    if (const Kernel sse2 = Sse2Kernel()) return sse2;
    return &MixScalar;
}

void MixScalar16(std::uint8_t* destination, const std::uint8_t* const* inputs, int count,
                 std::uint32_t length) {
    ByCount<Scalar16>(destination, inputs, count, length);
}

Kernel Sse2Kernel16() {
#ifdef SONVEL_MIX_X86
    return &MixSse2x16;
#else
    return nullptr;
#endif
}

Kernel Avx2Kernel16() {
#ifdef SONVEL_MIX_X86
    return __builtin_cpu_supports("avx2") ? &MixAvx2x16 : nullptr;
#else
    return nullptr;
#endif
}

Kernel BestKernel16() {
    if (const Kernel avx2 = Avx2Kernel16()) return avx2;
    if (const Kernel sse2 = Sse2Kernel16()) return sse2;
    return &MixScalar16;
}

}  // namespace sonvel::mix_kernel
