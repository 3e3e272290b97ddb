// The AVX2 table: eight pixels, or the rows of two blocks side by side, per
// 256-bit register. Every function here is compiled for AVX2 and is only
// reached through the table, which the processor check guards.
#include "compress/encoder_kernels.h"

#if VEXA_X86_VECTORS

#include <stddef.h>
#include <string.h>

#include <immintrin.h>

#include "compress/uncompressed_pair.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

namespace {

#include "compress/vector_ops128.inc"

struct OPS256 {
    typedef __m256i V;
    static V add16(V a, V b) { return _mm256_add_epi16(a, b); }
    static V sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V add32(V a, V b) { return _mm256_add_epi32(a, b); }
    static V madd(V a, V b) { return _mm256_madd_epi16(a, b); }
    static V mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    static V mulhiu16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
    static V packs32(V a, V b) { return _mm256_packs_epi32(a, b); }
    static V unpacklo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
    static V unpackhi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
    static V unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V unpacklo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V unpackhi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V or_(V a, V b) { return _mm256_or_si256(a, b); }
    static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
    static V set1_16(short v) { return _mm256_set1_epi16(v); }
    static V set1_32(int v) { return _mm256_set1_epi32(v); }
    template <int n> static V slli16(V a) { return _mm256_slli_epi16(a, n); }
    template <int n> static V srai16(V a) { return _mm256_srai_epi16(a, n); }
    template <int n> static V srli16(V a) { return _mm256_srli_epi16(a, n); }
    template <int n> static V slli32(V a) { return _mm256_slli_epi32(a, n); }
    template <int n> static V srli32(V a) { return _mm256_srli_epi32(a, n); }
    template <int n> static V srai32(V a) { return _mm256_srai_epi32(a, n); }
    // Two blocks: sixteen samples of a row, the first block's eight in the
    // lower half.
    static V loadSamples(const uint8_t* p) { return _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p)); }
    static V loadDivisor(const uint16_t* p) { return _mm256_broadcastsi128_si256(_mm_loadu_si128((const __m128i*)p)); }
    static void storeRow(int16_t* out, int i, V v) {
        _mm_storeu_si128((__m128i*)(out + 8 * i), _mm256_castsi256_si128(v));
        _mm_storeu_si128((__m128i*)(out + 64 + 8 * i), _mm256_extracti128_si256(v, 1));
    }
};

#include "compress/vector_dct.inc"

typedef OPS256 O;

// Eight pixels of bytesPerPixel 3 or 4 as 32-bit lanes blue, green, red and
// a byte that does not matter. Three-byte pixels read four bytes past the
// eighth pixel.
inline __m256i LoadPixels(const uint8_t* p, int bytesPerPixel) {
    if (bytesPerPixel == 4) return _mm256_loadu_si256((const __m256i*)p);
    __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)p)),
                                        _mm_loadu_si128((const __m128i*)(p + 12)), 1);
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    return _mm256_shuffle_epi8(x, spread);
}

inline __m256i LoadMappedPixels(const uint8_t* p, int bytesPerPixel, bool mapLevels) {
    __m256i x = LoadPixels(p, bytesPerPixel);
    return mapLevels ? MapLevelsVector<O>(x) : x;
}

// 32-bit lanes of two registers (pixels 0 to 7 and 8 to 15) as sixteen
// 16-bit lanes in pixel order.
inline __m256i PackInOrder(__m256i a, __m256i b) {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), _MM_SHUFFLE(3, 1, 2, 0));
}

inline void ConvertSixteen(const uint8_t* p, int bytesPerPixel, bool mapLevels, uint8_t* luma, uint8_t* cb,
                           uint8_t* cr) {
    __m256i y[2], u[2], v[2];
    for (int i = 0; i < 2; ++i)
        ConvertPixelsVector<O>(LoadMappedPixels(p + 8 * i * bytesPerPixel, bytesPerPixel, mapLevels), &y[i], &u[i],
                               &v[i]);
    __m256i w = PackInOrder(y[0], y[1]);
    _mm_storeu_si128((__m128i*)luma, _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i bias = _mm256_setr_epi32(0, 1, 0, 1, 0, 1, 0, 1);
    __m128i* planes[2] = {(__m128i*)cb, (__m128i*)cr};
    __m256i* samples[2] = {u, v};
    for (int c = 0; c < 2; ++c) {
        __m256i s = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(PackInOrder(samples[c][0], samples[c][1]), ones), bias), 1);
        __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
        _mm_storel_epi64(planes[c], _mm_packus_epi16(words, words));
    }
}

#include "compress/vector_line.inc"

void ConvertLineAvx2(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels, int lineWidth, int,
                     uint8_t* luma, uint8_t* cb, uint8_t* cr, uint8_t* work) {
    ConvertLineWithSixteens(source, width, bytesPerPixel, mapLevels, lineWidth, luma, cb, cr, work);
}

void CodeBlocksAvx2(const uint8_t* samples, int rowStride, int blocks, const QUANT_DIVISORS& divisors,
                    int16_t* out) {
    int bx = 0;
    for (; bx + 2 <= blocks; bx += 2)
        CodeBlockVector<OPS256>(samples + (size_t)bx * 8, rowStride, divisors, out + 64 * bx);
    if (bx < blocks) CodeBlockVector<OPS128>(samples + (size_t)bx * 8, rowStride, divisors, out + 64 * bx);
}

// LimitSample without its lower limit: every Y is at least 0.5 and every
// colour difference at least 128.5 - 127.5, so none is below 0.
inline __m256i Limit(__m256d v) {
    return _mm256_castsi128_si256(_mm256_cvttpd_epi32(_mm256_min_pd(v, _mm256_set1_pd(254.0))));
}

inline __m256d ToDouble(__m256i v) { return _mm256_cvtepi32_pd(_mm256_castsi256_si128(v)); }

// Four pairs in double precision, the stored bytes by their definition.
inline void EncodeFourPairs(const uint8_t* p, int bytesPerPixel, bool mapLevels, uint8_t* out) {
    __m256i x = LoadMappedPixels(p, bytesPerPixel, mapLevels);
    __m256i first = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    __m256i second = _mm256_permutevar8x32_epi32(x, _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7));
    const __m256i lowByte = _mm256_set1_epi32(0xFF);
    __m256d b1 = ToDouble(_mm256_and_si256(first, lowByte));
    __m256d g1 = ToDouble(_mm256_and_si256(_mm256_srli_epi32(first, 8), lowByte));
    __m256d r1 = ToDouble(_mm256_and_si256(_mm256_srli_epi32(first, 16), lowByte));
    __m256d b2 = ToDouble(_mm256_and_si256(second, lowByte));
    __m256d g2 = ToDouble(_mm256_and_si256(_mm256_srli_epi32(second, 8), lowByte));
    __m256d r2 = ToDouble(_mm256_and_si256(_mm256_srli_epi32(second, 16), lowByte));
    const __m256d kYr = _mm256_set1_pd(0.299), kYg = _mm256_set1_pd(0.587), kYb = _mm256_set1_pd(0.114);
    const __m256d half = _mm256_set1_pd(0.5), offset = _mm256_set1_pd(128.5);
    __m256d y1 = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(kYr, r1), _mm256_mul_pd(kYg, g1)), _mm256_mul_pd(kYb, b1)), half);
    __m256d y2 = _mm256_add_pd(
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(kYr, r2), _mm256_mul_pd(kYg, g2)), _mm256_mul_pd(kYb, b2)), half);
    __m256d cb = _mm256_add_pd(
        _mm256_sub_pd(_mm256_mul_pd(half, b1),
                      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(0.1687), r1), _mm256_mul_pd(_mm256_set1_pd(0.3313), g1))),
        offset);
    __m256d cr = _mm256_add_pd(_mm256_sub_pd(_mm256_sub_pd(_mm256_mul_pd(half, r1), _mm256_mul_pd(_mm256_set1_pd(0.4187), g1)),
                                             _mm256_mul_pd(_mm256_set1_pd(0.0813), b1)),
                               offset);
    __m256i word = Limit(cb);
    word = _mm256_or_si256(word, _mm256_slli_epi32(Limit(y1), 8));
    word = _mm256_or_si256(word, _mm256_slli_epi32(Limit(cr), 16));
    word = _mm256_or_si256(word, _mm256_slli_epi32(Limit(y2), 24));
    _mm_storeu_si128((__m128i*)out, _mm256_castsi256_si128(word));
}

// Eight pairs of pixels as loaded, again in double precision.
__attribute__((noinline)) void EncodeEightPairsAgain(const __m256i* x, uint8_t* out) {
    uint8_t pixels[64];
    _mm256_storeu_si256((__m256i*)pixels, x[0]);
    _mm256_storeu_si256((__m256i*)(pixels + 32), x[1]);
    EncodeFourPairs(pixels, 4, false, out);
    EncodeFourPairs(pixels + 32, 4, false, out + 16);
}

// The "1:1" bytes from whole numbers. 2000 Y and 20000 Cb or Cr, plus one,
// are exact integer sums of the channels; their quotient in single
// precision truncates to the integer part of the exact value, which is the
// stored byte wherever the exact value is not itself a whole number. Only
// there can the double-precision sums fall just below it, so pairs with
// such a value are taken again by the double-precision routine; for Cb the
// sums never fall below it. The test of every colour holds this to the
// reference.
inline void EncodeEightPairs(const uint8_t* p, int bytesPerPixel, bool mapLevels, uint8_t* out) {
    __m256i x[2] = {LoadMappedPixels(p, bytesPerPixel, mapLevels),
                    LoadMappedPixels(p + 8 * bytesPerPixel, bytesPerPixel, mapLevels)};
    const __m256i evenBytes = _mm256_set1_epi32(0x00FF00FF);
    // 16-bit weights of (blue, red) and (green, fourth byte).
    const __m256i lumaBlueRed = _mm256_set1_epi32((598 << 16) | 228);
    const __m256i lumaGreen = _mm256_set1_epi32(1174);
    const int cbBlueRed = (int)(((uint32_t)(uint16_t)-3374 << 16) | 10000u);
    const int crBlueRed = (int)((10000u << 16) | (uint16_t)-1626);
    const __m256i chromaBlueRed = _mm256_setr_epi32(cbBlueRed, crBlueRed, cbBlueRed, crBlueRed, cbBlueRed,
                                                    crBlueRed, cbBlueRed, crBlueRed);
    const int cbGreen = (uint16_t)-6626, crGreen = (uint16_t)-8374;
    const __m256i chromaGreen =
        _mm256_setr_epi32(cbGreen, crGreen, cbGreen, crGreen, cbGreen, crGreen, cbGreen, crGreen);
    const __m256i one = _mm256_set1_epi32(1), limit = _mm256_set1_epi32(254);
    // A remainder is never -1: only Cr lanes are checked.
    const __m256i crOne = _mm256_setr_epi32(-1, 1, -1, 1, -1, 1, -1, 1);
    __m256i words[2], whole = _mm256_setzero_si256();
    for (int i = 0; i < 2; ++i) {
        // Y of all eight pixels: 2000 Y + 1.
        __m256i n = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(x[i], evenBytes), lumaBlueRed),
                             _mm256_madd_epi16(_mm256_srli_epi16(x[i], 8), lumaGreen)),
            _mm256_set1_epi32(1001));
        __m256i y = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(1.0f / 2000.0f)));
        // Cb and Cr of each pair's first pixel side by side: 20000 C + 1.
        __m256i first = _mm256_shuffle_epi32(x[i], _MM_SHUFFLE(2, 2, 0, 0));
        __m256i m = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_madd_epi16(_mm256_and_si256(first, evenBytes), chromaBlueRed),
                             _mm256_madd_epi16(_mm256_srli_epi16(first, 8), chromaGreen)),
            _mm256_set1_epi32(2570001));
        __m256i c = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_cvtepi32_ps(m), _mm256_set1_ps(1.0f / 20000.0f)));
        whole = _mm256_or_si256(
            whole, _mm256_cmpeq_epi32(_mm256_sub_epi32(n, _mm256_mullo_epi32(y, _mm256_set1_epi32(2000))), one));
        whole = _mm256_or_si256(
            whole, _mm256_cmpeq_epi32(_mm256_sub_epi32(m, _mm256_mullo_epi32(c, _mm256_set1_epi32(20000))), crOne));
        // Cb Y1 and Cr Y2 in the 16-bit halves.
        words[i] = _mm256_or_si256(_mm256_min_epi32(c, limit), _mm256_slli_epi32(_mm256_min_epi32(y, limit), 8));
    }
    __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi32(words[0], words[1]), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256((__m256i*)out, bytes);
    if (!_mm256_testz_si256(whole, whole)) EncodeEightPairsAgain(x, out);
}

void EncodeUncompressedLineAvx2(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels, uint8_t* out,
                                uint8_t* work) {
    if (bytesPerPixel == 2) {
        source = Unpack555Line(source, width, work);
        bytesPerPixel = 4;
    }
    const int pairs = width / 2;
    int k = 0;
    for (; k + 8 <= pairs && (2 * k + 16) * bytesPerPixel + 4 <= width * bytesPerPixel; k += 8)
        EncodeEightPairs(source + (size_t)2 * k * bytesPerPixel, bytesPerPixel, mapLevels, out + 4 * k);
    uint8_t tail[64 + 4], bytes[32];
    for (; k < pairs; k += 8) {
        GatherLineEnd(source, width, bytesPerPixel, 2 * k, tail);
        EncodeEightPairs(tail, 4, mapLevels, bytes);
        memcpy(out + 4 * k, bytes, (size_t)(pairs - k < 8 ? pairs - k : 8) * 4);
    }
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const ENCODER_KERNELS g_Avx2EncoderKernels = {ConvertLineAvx2, CodeBlocksAvx2, EncodeUncompressedLineAvx2};

#endif
