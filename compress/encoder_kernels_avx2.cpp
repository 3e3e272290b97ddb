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

#include "compress/vector_ops256.inc"

#include "compress/vector_dct.inc"
#include "compress/vector_uncompressed.inc"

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

// Eight pixels of kBytesPerPixel 3 or 4, four in each 128-bit half, through
// the video level table when kMapLevels. Three-byte pixels: the upper half
// holds bytes 8 to 23, pixel 4 from its fifth byte on, so that nothing past
// the eighth pixel is read.
template <int kBytesPerPixel, bool kMapLevels>
inline __m256i LoadEight(const uint8_t* p) {
    __m256i x = kBytesPerPixel == 4
                    ? _mm256_loadu_si256((const __m256i*)p)
                    : _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)p)),
                                              _mm_loadu_si128((const __m128i*)(p + 8)), 1);
    return kMapLevels ? MapLevelsVector<O>(x) : x;
}

// The pixels of a LoadEight as the pairs blue, red and green, green of
// ConvertPixelsVector.
template <int kBytesPerPixel>
inline void SplitEight(__m256i x, __m256i* br, __m256i* gg) {
    const int n = kBytesPerPixel, u = kBytesPerPixel == 3 ? 4 : 0;  // where the upper half's first pixel starts
    const __m256i toBlueRed = _mm256_setr_epi8(
        0, -1, 2, -1, n, -1, n + 2, -1, 2 * n, -1, 2 * n + 2, -1, 3 * n, -1, 3 * n + 2, -1,
        u, -1, u + 2, -1, u + n, -1, u + n + 2, -1, u + 2 * n, -1, u + 2 * n + 2, -1, u + 3 * n, -1, u + 3 * n + 2, -1);
    const __m256i toGreen = _mm256_setr_epi8(
        1, -1, 1, -1, n + 1, -1, n + 1, -1, 2 * n + 1, -1, 2 * n + 1, -1, 3 * n + 1, -1, 3 * n + 1, -1,
        u + 1, -1, u + 1, -1, u + n + 1, -1, u + n + 1, -1, u + 2 * n + 1, -1, u + 2 * n + 1, -1, u + 3 * n + 1, -1,
        u + 3 * n + 1, -1);
    *br = _mm256_shuffle_epi8(x, toBlueRed);
    *gg = _mm256_shuffle_epi8(x, toGreen);
}

template <int kBytesPerPixel, bool kMapLevels>
inline void ConvertEight(const uint8_t* p, __m256i* y, __m256i* cb, __m256i* cr) {
    __m256i br, gg;
    SplitEight<kBytesPerPixel>(LoadEight<kBytesPerPixel, kMapLevels>(p), &br, &gg);
    ConvertPixelsVector<O>(br, gg, y, cb, cr);
}

// Sixteen pixels as their luma, in 16-bit lanes 0 to 3 and 8 to 11 in the
// lower half, 4 to 7 and 12 to 15 in the upper, and the 32-bit lanes of
// both down-sampled colour differences (DownsampledPairs).
template <int kBytesPerPixel, bool kMapLevels>
inline void ConvertSixteenToLanes(const uint8_t* p, __m256i* y, __m256i* cb, __m256i* cr) {
    __m256i y0, u0, v0, y1, u1, v1;
    ConvertEight<kBytesPerPixel, kMapLevels>(p, &y0, &u0, &v0);
    ConvertEight<kBytesPerPixel, kMapLevels>(p + 8 * kBytesPerPixel, &y1, &u1, &v1);
    *y = _mm256_packs_epi32(_mm256_srli_epi32(y0, 16), _mm256_srli_epi32(y1, 16));
    *cb = DownsampledPairs<O>(u0, u1);
    *cr = DownsampledPairs<O>(v0, v1);
}

template <int kBytesPerPixel, bool kMapLevels>
inline void ConvertSixteen(const uint8_t* p, uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    __m256i y, u, v;
    ConvertSixteenToLanes<kBytesPerPixel, kMapLevels>(p, &y, &u, &v);
    y = _mm256_permute4x64_epi64(y, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128((__m128i*)luma, _mm_packus_epi16(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1)));
    // Bytes Cb 0, 1, 4, 5, Cr 0, 1, 4, 5, Cb 2, 3, 6, 7, Cr 2, 3, 6, 7 of the
    // eight pairs, then each colour difference in order.
    __m256i c = _mm256_packs_epi32(u, v);
    __m128i bytes = _mm_shuffle_epi8(_mm_packus_epi16(_mm256_castsi256_si128(c), _mm256_extracti128_si256(c, 1)),
                                     _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    _mm_storel_epi64((__m128i*)cb, bytes);
    _mm_storeh_pd((double*)cr, _mm_castsi128_pd(bytes));
}

const int kWidePixels = 32;

template <int kBytesPerPixel, bool kMapLevels>
inline void ConvertWide(const uint8_t* p, uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    __m256i y[2], u[2], v[2];
    for (int i = 0; i < 2; ++i)
        ConvertSixteenToLanes<kBytesPerPixel, kMapLevels>(p + 16 * i * kBytesPerPixel, &y[i], &u[i], &v[i]);
    // Four pixels a 32-bit lane: 0, 8, 16, 24 of the lower half first.
    _mm256_storeu_si256((__m256i*)luma, _mm256_permutevar8x32_epi32(_mm256_packus_epi16(y[0], y[1]),
                                                                    _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)));
    // Cb in the lower half, Cr in the upper, each as the pairs 0, 1, 4, 5,
    // 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, then in order.
    __m256i bytes = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(_mm256_packs_epi32(u[0], u[1]), _mm256_packs_epi32(v[0], v[1])), _MM_SHUFFLE(3, 1, 2, 0));
    bytes = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8,
                                                        9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    _mm_storeu_si128((__m128i*)cb, _mm256_castsi256_si128(bytes));
    _mm_storeu_si128((__m128i*)cr, _mm256_extracti128_si256(bytes, 1));
}

#include "compress/vector_line.inc"

void ConvertLineAvx2(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels, int lineWidth, int,
                     uint8_t* luma, uint8_t* cb, uint8_t* cr, uint8_t* work) {
    ConvertLineInGroups(source, width, bytesPerPixel, mapLevels, lineWidth, luma, cb, cr, work);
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

// Eight pairs by the whole-number sums of compress/vector_uncompressed.inc.
inline void EncodeEightPairs(const uint8_t* p, int bytesPerPixel, bool mapLevels, uint8_t* out) {
    __m256i x[2] = {LoadMappedPixels(p, bytesPerPixel, mapLevels),
                    LoadMappedPixels(p + 8 * bytesPerPixel, bytesPerPixel, mapLevels)};
    __m256i whole = _mm256_setzero_si256();
    __m256i words = WholeNumberPairs<O>(x[0], x[1], &whole);
    _mm256_storeu_si256((__m256i*)out, _mm256_permute4x64_epi64(words, _MM_SHUFFLE(3, 1, 2, 0)));
    if (!_mm256_testz_si256(whole, whole)) EncodeEightPairsAgain(x, out);
}

void EncodeUncompressedLineAvx2(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels, uint8_t* out,
                                uint8_t* work) {
    EncodeUncompressedLineInSteps<8, EncodeEightPairs>(source, width, bytesPerPixel, mapLevels, out, work);
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const ENCODER_KERNELS g_Avx2EncoderKernels = {ConvertLineAvx2, CodeBlocksAvx2, EncodeUncompressedLineAvx2};

#endif
