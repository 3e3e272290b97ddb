// The SSE2 "1:1" line conversion: four groups per step.
#include "decompress/decoder_kernels.h"

#if VEXA_X86_VECTORS

#include <emmintrin.h>

namespace {

// Four groups into 24 bytes by the whole-number offsets of the AVX2 path
// (see there); the stores reach 2 bytes further.
inline void DecodeFourGroups(const uint8_t* in, uint8_t* out) {
    const __m128i x = _mm_loadu_si128((const __m128i*)in);
    const __m128i cbcr = _mm_and_si128(x, _mm_set1_epi32(0x00FF00FF));  // 16-bit cb, cr
    __m128i nb = _mm_add_epi32(_mm_madd_epi16(cbcr, _mm_set1_epi32(3544)), _mm_set1_epi32(1369));
    __m128i nr = _mm_add_epi32(_mm_madd_epi16(cbcr, _mm_set1_epi32(2804 << 16)), _mm_set1_epi32(2089));
    const int greenWeights = (int)(((uint32_t)(uint16_t)-17852 << 16) | (uint16_t)-17207);
    __m128i ng = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(cbcr, _mm_set1_epi32(greenWeights)),
                                             _mm_madd_epi16(cbcr, _mm_set1_epi32((int)((uint32_t)(uint16_t)-17853 << 16)))),
                               _mm_set1_epi32(13597736));
    const __m128 per2000 = _mm_set1_ps(1.0f / 2000.0f);
    __m128i ob = _mm_sub_epi32(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(nb), per2000)), _mm_set1_epi32(227));
    __m128i orr = _mm_sub_epi32(_mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(nr), per2000)), _mm_set1_epi32(180));
    __m128i og = _mm_sub_epi32(_mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(ng), _mm_set1_ps(50000.0f))),
                               _mm_set1_epi32(136));
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    __m128i bg = _mm_or_si128(_mm_and_si128(ob, low16), _mm_slli_epi32(og, 16));
    __m128i r0 = _mm_and_si128(orr, low16);
    __m128i offsets[2] = {_mm_unpacklo_epi32(bg, r0), _mm_unpackhi_epi32(bg, r0)};
    __m128i y0 = _mm_and_si128(_mm_srli_epi32(x, 8), _mm_set1_epi32(0xFF));
    __m128i y1 = _mm_srli_epi32(x, 24);
    __m128i yy0 = _mm_or_si128(y0, _mm_slli_epi32(y0, 16)), yy1 = _mm_or_si128(y1, _mm_slli_epi32(y1, 16));
    __m128i lefts[2] = {_mm_unpacklo_epi32(yy0, y0), _mm_unpackhi_epi32(yy0, y0)};
    __m128i rights[2] = {_mm_unpacklo_epi32(yy1, y1), _mm_unpackhi_epi32(yy1, y1)};
    const __m128i low = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i high = _mm_set_epi32(0x0000FFFF, (int)0xFF000000, 0x0000FFFF, (int)0xFF000000);
    for (int i = 0; i < 2; ++i) {
        // Left and right pixels of two groups, 4 bytes each and clamped by
        // the pack, put in pixel order; then each 64-bit half closed up to
        // 6 bytes.
        __m128i p = _mm_packus_epi16(_mm_add_epi16(offsets[i], lefts[i]), _mm_add_epi16(offsets[i], rights[i]));
        p = _mm_shuffle_epi32(p, _MM_SHUFFLE(3, 1, 2, 0));
        p = _mm_or_si128(_mm_and_si128(p, low), _mm_and_si128(_mm_srli_epi64(p, 8), high));
        _mm_storel_epi64((__m128i*)(out + 12 * i), p);
        _mm_storel_epi64((__m128i*)(out + 12 * i + 6), _mm_unpackhi_epi64(p, p));
    }
}

void DecodeUncompressedLineSse2(const uint8_t* in, int pairs, uint8_t* out) {
    int p = 0;
    // The last group of each step is stored with 2 bytes to spare; one more
    // group behind it takes them.
    for (; p + 5 <= pairs; p += 4) DecodeFourGroups(in + 4 * p, out + 6 * p);
    for (; p < pairs; ++p) DecodeUncompressedPair(in + 4 * p, out + 6 * p);
}

}  // namespace

const DECODER_KERNELS g_Sse2DecoderKernels = {DecodeUncompressedLineSse2};

#endif
