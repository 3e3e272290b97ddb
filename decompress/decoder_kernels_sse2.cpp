// The SSE2 "1:1" line conversion: four groups per step, two doubles per
// register.
#include "decompress/decoder_kernels.h"

#if VEXA_X86_VECTORS

#include <emmintrin.h>

namespace {

inline __m128i Clamp(__m128d v) {
    return _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, _mm_setzero_pd()), _mm_set1_pd(255.0)));
}

// Blue, green, red of both pixels of two groups (lanes 0 and 1 of the
// 32-bit samples) as pixel words blue | green << 8 | red << 16.
inline void DecodeTwo(__m128i cbi, __m128i y0i, __m128i cri, __m128i y1i, __m128i* left, __m128i* right) {
    const __m128d bias = _mm_set1_pd(128.0), half = _mm_set1_pd(0.5);
    __m128d cr = _mm_sub_pd(_mm_cvtepi32_pd(cri), bias);
    __m128d cb = _mm_sub_pd(_mm_cvtepi32_pd(cbi), bias);
    __m128d red = _mm_mul_pd(cr, _mm_set1_pd(1.402));
    __m128d green1 = _mm_mul_pd(cb, _mm_set1_pd(0.34414));
    __m128d green2 = _mm_mul_pd(cr, _mm_set1_pd(0.7141));
    __m128d blue = _mm_mul_pd(cb, _mm_set1_pd(1.772));
    __m128d ys[2] = {_mm_cvtepi32_pd(y0i), _mm_cvtepi32_pd(y1i)};
    __m128i* outs[2] = {left, right};
    for (int i = 0; i < 2; ++i) {
        __m128d y = ys[i];
        __m128i b = Clamp(_mm_add_pd(_mm_add_pd(blue, y), half));
        __m128i g = Clamp(_mm_add_pd(_mm_sub_pd(_mm_sub_pd(y, green1), green2), half));
        __m128i r = Clamp(_mm_add_pd(_mm_add_pd(red, y), half));
        *outs[i] = _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)), _mm_slli_epi32(r, 16));
    }
}

inline __m128i Upper(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)); }

// Four groups into 24 bytes; the stores reach 2 bytes further.
inline void DecodeFour(const uint8_t* in, uint8_t* out) {
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    __m128i x = _mm_loadu_si128((const __m128i*)in);
    __m128i cb = _mm_and_si128(x, lowByte);
    __m128i y0 = _mm_and_si128(_mm_srli_epi32(x, 8), lowByte);
    __m128i cr = _mm_and_si128(_mm_srli_epi32(x, 16), lowByte);
    __m128i y1 = _mm_srli_epi32(x, 24);
    __m128i l0, r0, l1, r1;
    DecodeTwo(cb, y0, cr, y1, &l0, &r0);
    DecodeTwo(Upper(cb), Upper(y0), Upper(cr), Upper(y1), &l1, &r1);
    // Pixels in order, then each pair of 4-byte pixels closed up to 6 bytes
    // in its 64-bit half.
    __m128i p01 = _mm_unpacklo_epi32(l0, r0), p23 = _mm_unpacklo_epi32(l1, r1);
    const __m128i low = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i high = _mm_set_epi32(0x0000FFFF, (int)0xFF000000, 0x0000FFFF, (int)0xFF000000);
    p01 = _mm_or_si128(_mm_and_si128(p01, low), _mm_and_si128(_mm_srli_epi64(p01, 8), high));
    p23 = _mm_or_si128(_mm_and_si128(p23, low), _mm_and_si128(_mm_srli_epi64(p23, 8), high));
    _mm_storel_epi64((__m128i*)out, p01);
    _mm_storel_epi64((__m128i*)(out + 6), _mm_unpackhi_epi64(p01, p01));
    _mm_storel_epi64((__m128i*)(out + 12), p23);
    _mm_storel_epi64((__m128i*)(out + 18), _mm_unpackhi_epi64(p23, p23));
}

void DecodeUncompressedLineSse2(const uint8_t* in, int pairs, uint8_t* out) {
    int p = 0;
    // The last group of each step is stored with 2 bytes to spare; one more
    // group behind it takes them.
    for (; p + 5 <= pairs; p += 4) DecodeFour(in + 4 * p, out + 6 * p);
    for (; p < pairs; ++p) DecodeUncompressedPair(in + 4 * p, out + 6 * p);
}

}  // namespace

const DECODER_KERNELS g_Sse2DecoderKernels = {DecodeUncompressedLineSse2};

#endif
