// The AVX2 "1:1" line conversion: eight groups per step. Only reached
// through the table, which the processor check guards.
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

// Eight groups into 48 bytes by whole-number arithmetic, the last store
// reaching 4 bytes further. Every byte of the rule is Y plus an offset that
// depends on the group's colour differences alone: the integer part of the
// exact colour term (the term plus 0.5, as the rule rounds). For blue and
// red, 2000 times the term plus one is a whole number that is never a
// multiple of 2000, so its single-precision product with 1/2000 truncates
// right; for green the term, times 50000, is a whole number whose correctly
// rounded quotient stays clear of the next integer. The test of every group
// holds these offsets, clamped with Y, to the double-precision rule.
inline void DecodeEightGroups(const uint8_t* in, uint8_t* out) {
    const __m256i x = _mm256_loadu_si256((const __m256i*)in);
    const __m256i cbcr = _mm256_and_si256(x, _mm256_set1_epi32(0x00FF00FF));  // 16-bit cb, cr
    // Offsets raised by 227, 136 and 180 so that the quotients are positive.
    __m256i nb = _mm256_add_epi32(_mm256_madd_epi16(cbcr, _mm256_set1_epi32(3544)), _mm256_set1_epi32(1369));
    __m256i nr = _mm256_add_epi32(_mm256_madd_epi16(cbcr, _mm256_set1_epi32(2804 << 16)), _mm256_set1_epi32(2089));
    const int greenWeights = (int)(((uint32_t)(uint16_t)-17852 << 16) | (uint16_t)-17207);
    __m256i ng = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(cbcr, _mm256_set1_epi32(greenWeights)),
                         _mm256_madd_epi16(cbcr, _mm256_set1_epi32((int)((uint32_t)(uint16_t)-17853 << 16)))),
        _mm256_set1_epi32(13597736));
    const __m256 per2000 = _mm256_set1_ps(1.0f / 2000.0f);
    __m256i ob = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(nb), per2000)),
                                  _mm256_set1_epi32(227));
    __m256i orr = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(nr), per2000)),
                                   _mm256_set1_epi32(180));
    __m256i og = _mm256_sub_epi32(
        _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(ng), _mm256_set1_ps(50000.0f))), _mm256_set1_epi32(136));
    // Per group the 16-bit offsets blue, green, red, 0, and Y likewise.
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    __m256i bg = _mm256_or_si256(_mm256_and_si256(ob, low16), _mm256_slli_epi32(og, 16));
    __m256i r0 = _mm256_and_si256(orr, low16);
    __m256i offsets[2] = {_mm256_unpacklo_epi32(bg, r0), _mm256_unpackhi_epi32(bg, r0)};
    __m256i y0 = _mm256_and_si256(_mm256_srli_epi32(x, 8), _mm256_set1_epi32(0xFF));
    __m256i y1 = _mm256_srli_epi32(x, 24);
    __m256i yy0 = _mm256_or_si256(y0, _mm256_slli_epi32(y0, 16)), yy1 = _mm256_or_si256(y1, _mm256_slli_epi32(y1, 16));
    __m256i lefts[2] = {_mm256_unpacklo_epi32(yy0, y0), _mm256_unpackhi_epi32(yy0, y0)};
    __m256i rights[2] = {_mm256_unpacklo_epi32(yy1, y1), _mm256_unpackhi_epi32(yy1, y1)};
    // Per 128-bit half: left and right pixels of two groups, 4 bytes each,
    // the pack clamping to 0..255; then 3 bytes each in pixel order.
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 8, 9, 10, 4, 5, 6, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 8, 9, 10, 4, 5, 6, 12, 13, 14, -1, -1, -1, -1);
    __m256i pixels[2];
    for (int i = 0; i < 2; ++i)
        pixels[i] = _mm256_shuffle_epi8(_mm256_packus_epi16(_mm256_add_epi16(offsets[i], lefts[i]),
                                                            _mm256_add_epi16(offsets[i], rights[i])),
                                        order);
    // Groups 0-1, 2-3 in the lower halves; 4-5, 6-7 in the upper ones.
    _mm_storeu_si128((__m128i*)out, _mm256_castsi256_si128(pixels[0]));
    _mm_storeu_si128((__m128i*)(out + 12), _mm256_castsi256_si128(pixels[1]));
    _mm_storeu_si128((__m128i*)(out + 24), _mm256_extracti128_si256(pixels[0], 1));
    _mm_storeu_si128((__m128i*)(out + 36), _mm256_extracti128_si256(pixels[1], 1));
}

void DecodeUncompressedLineAvx2(const uint8_t* in, int pairs, uint8_t* out) {
    int p = 0;
    // The last store of each step writes 4 bytes to spare; one more group
    // behind it takes them.
    for (; p + 9 <= pairs; p += 8) DecodeEightGroups(in + 4 * p, out + 6 * p);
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
