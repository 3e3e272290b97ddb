// The AVX2 "1:1" line conversion: eight groups per step, four doubles per
// register. Only reached through the table, which the processor check
// guards.
#include "decompress/decoder_kernels.h"

#if VEXA_X86_VECTORS

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

inline __m128i Clamp(__m256d v) {
    return _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0)));
}

// Four groups (32-bit samples in lanes 0 to 3) as pixel words blue |
// green << 8 | red << 16 of the left and of the right pixels.
inline void DecodeFourGroups(__m128i cbi, __m128i y0i, __m128i cri, __m128i y1i, __m128i* left, __m128i* right) {
    const __m256d bias = _mm256_set1_pd(128.0), half = _mm256_set1_pd(0.5);
    __m256d cr = _mm256_sub_pd(_mm256_cvtepi32_pd(cri), bias);
    __m256d cb = _mm256_sub_pd(_mm256_cvtepi32_pd(cbi), bias);
    __m256d red = _mm256_mul_pd(cr, _mm256_set1_pd(1.402));
    __m256d green1 = _mm256_mul_pd(cb, _mm256_set1_pd(0.34414));
    __m256d green2 = _mm256_mul_pd(cr, _mm256_set1_pd(0.7141));
    __m256d blue = _mm256_mul_pd(cb, _mm256_set1_pd(1.772));
    __m256d ys[2] = {_mm256_cvtepi32_pd(y0i), _mm256_cvtepi32_pd(y1i)};
    __m128i* outs[2] = {left, right};
    for (int i = 0; i < 2; ++i) {
        __m256d y = ys[i];
        __m128i b = Clamp(_mm256_add_pd(_mm256_add_pd(blue, y), half));
        __m128i g = Clamp(_mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(y, green1), green2), half));
        __m128i r = Clamp(_mm256_add_pd(_mm256_add_pd(red, y), half));
        *outs[i] = _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)), _mm_slli_epi32(r, 16));
    }
}

// Eight groups into 48 bytes; the stores reach 4 bytes further.
inline void DecodeEight(const uint8_t* in, uint8_t* out) {
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    __m256i x = _mm256_loadu_si256((const __m256i*)in);
    __m256i cb = _mm256_and_si256(x, lowByte);
    __m256i y0 = _mm256_and_si256(_mm256_srli_epi32(x, 8), lowByte);
    __m256i cr = _mm256_and_si256(_mm256_srli_epi32(x, 16), lowByte);
    __m256i y1 = _mm256_srli_epi32(x, 24);
    // Closes each 4-byte pixel up to 3 bytes within its 128-bit half: 12
    // bytes of four pixels, then zeros.
    const __m256i close = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    for (int half = 0; half < 2; ++half) {
        __m128i l, r;
        if (half == 0)
            DecodeFourGroups(_mm256_castsi256_si128(cb), _mm256_castsi256_si128(y0), _mm256_castsi256_si128(cr),
                             _mm256_castsi256_si128(y1), &l, &r);
        else
            DecodeFourGroups(_mm256_extracti128_si256(cb, 1), _mm256_extracti128_si256(y0, 1),
                             _mm256_extracti128_si256(cr, 1), _mm256_extracti128_si256(y1, 1), &l, &r);
        // Pixels of groups 0 and 1, then of groups 2 and 3.
        __m256i pixels = _mm256_setr_m128i(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
        __m256i packed = _mm256_shuffle_epi8(pixels, close);
        uint8_t* o = out + 24 * half;
        _mm_storeu_si128((__m128i*)o, _mm256_castsi256_si128(packed));
        _mm_storeu_si128((__m128i*)(o + 12), _mm256_extracti128_si256(packed, 1));
    }
}

void DecodeUncompressedLineAvx2(const uint8_t* in, int pairs, uint8_t* out) {
    int p = 0;
    // The last store of each step writes 4 bytes to spare; one more group
    // behind it takes them.
    for (; p + 9 <= pairs; p += 8) DecodeEight(in + 4 * p, out + 6 * p);
    for (; p < pairs; ++p) DecodeUncompressedPair(in + 4 * p, out + 6 * p);
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const DECODER_KERNELS g_Avx2DecoderKernels = {DecodeUncompressedLineAvx2};

#endif
