// The SSE2 table: four pixels or one block row per 128-bit register.
#include "compress/encoder_kernels.h"

#if VEXA_X86_VECTORS

#include <stddef.h>
#include <string.h>

#include <emmintrin.h>

#include "compress/uncompressed_pair.h"

namespace {

#include "compress/vector_ops128.inc"
#include "compress/vector_dct.inc"
#include "compress/vector_uncompressed.inc"

typedef OPS128 O;

// Four pixels of bytesPerPixel 3 or 4 as 32-bit lanes blue, green, red and
// a byte that does not matter. Three-byte pixels read one byte past the
// fourth pixel.
inline __m128i LoadPixels(const uint8_t* p, int bytesPerPixel) {
    if (bytesPerPixel == 4) return _mm_loadu_si128((const __m128i*)p);
    int32_t v[4];
    for (int i = 0; i < 4; ++i) memcpy(&v[i], p + 3 * i, 4);
    return _mm_loadu_si128((const __m128i*)v);
}

inline __m128i LoadMappedPixels(const uint8_t* p, int bytesPerPixel, bool mapLevels) {
    __m128i x = LoadPixels(p, bytesPerPixel);
    return mapLevels ? MapLevelsVector<O>(x) : x;
}

// Four pixels of kBytesPerPixel 3 or 4 as 32-bit lanes blue, green, red and
// a byte that does not matter, through the video level table when
// kMapLevels. Nothing past the fourth pixel is read.
template <int kBytesPerPixel, bool kMapLevels>
inline __m128i LoadFour(const uint8_t* p) {
    __m128i x;
    if (kBytesPerPixel == 4) {
        x = _mm_loadu_si128((const __m128i*)p);
    } else {
        // Bytes 0 to 7 hold pixels 0 and 1 (from byte 3), bytes 4 to 11
        // pixels 2 (from byte 2) and 3 (from byte 5, its last byte
        // shifted in as zero).
        __m128i a = _mm_loadl_epi64((const __m128i*)p);
        __m128i b = _mm_loadl_epi64((const __m128i*)(p + 4));
        x = _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, _mm_srli_epi64(a, 24)),
                               _mm_unpacklo_epi32(_mm_srli_epi64(b, 16), _mm_srli_epi64(b, 40)));
    }
    return kMapLevels ? MapLevelsVector<O>(x) : x;
}

template <int kBytesPerPixel, bool kMapLevels>
inline void ConvertFour(const uint8_t* p, __m128i* y, __m128i* cb, __m128i* cr) {
    __m128i x = LoadFour<kBytesPerPixel, kMapLevels>(p);
    // Blue, red; and green twice, from the 16-bit blue | green << 8.
    __m128i br = _mm_and_si128(x, _mm_set1_epi32(0x00FF00FF));
    __m128i gg = _mm_srli_epi16(
        _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0)), 8);
    ConvertPixelsVector<O>(br, gg, y, cb, cr);
}

template <int kBytesPerPixel, bool kMapLevels>
inline void ConvertSixteen(const uint8_t* p, uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    __m128i y[4], u[4], v[4];
    for (int i = 0; i < 4; ++i)
        ConvertFour<kBytesPerPixel, kMapLevels>(p + 4 * i * kBytesPerPixel, &y[i], &u[i], &v[i]);
    _mm_storeu_si128((__m128i*)luma,
                     _mm_packus_epi16(_mm_packs_epi32(_mm_srli_epi32(y[0], 16), _mm_srli_epi32(y[1], 16)),
                                      _mm_packs_epi32(_mm_srli_epi32(y[2], 16), _mm_srli_epi32(y[3], 16))));
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(DownsampledPairs<O>(u[0], u[1]), DownsampledPairs<O>(u[2], u[3])),
                                     _mm_packs_epi32(DownsampledPairs<O>(v[0], v[1]), DownsampledPairs<O>(v[2], v[3])));
    _mm_storel_epi64((__m128i*)cb, bytes);
    _mm_storeh_pd((double*)cr, _mm_castsi128_pd(bytes));
}

// No wider group than sixteen pixels.
const int kWidePixels = 16;

template <int kBytesPerPixel, bool kMapLevels>
inline void ConvertWide(const uint8_t* p, uint8_t* luma, uint8_t* cb, uint8_t* cr) {
    ConvertSixteen<kBytesPerPixel, kMapLevels>(p, luma, cb, cr);
}

#include "compress/vector_line.inc"

void ConvertLineSse2(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels, int lineWidth, int,
                     uint8_t* luma, uint8_t* cb, uint8_t* cr, uint8_t* work) {
    ConvertLineInGroups(source, width, bytesPerPixel, mapLevels, lineWidth, luma, cb, cr, work);
}

void CodeBlocksSse2(const uint8_t* samples, int rowStride, int blocks, const QUANT_DIVISORS& divisors,
                    int16_t* out) {
    for (int bx = 0; bx < blocks; ++bx) CodeBlockVector<O>(samples + (size_t)bx * 8, rowStride, divisors, out + 64 * bx);
}

// Two values of the double-precision conversion: lanes 0 and 1 of the
// 32-bit integers.
inline __m128d Low(__m128i v) { return _mm_cvtepi32_pd(v); }
inline __m128d High(__m128i v) { return _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2))); }

// LimitSample of two values, as 32-bit integers in lanes 0 and 1, without
// its lower limit: every Y is at least 0.5 and every colour difference at
// least 128.5 - 127.5, so none is below 0.
inline __m128i Limit(__m128d v) { return _mm_cvttpd_epi32(_mm_min_pd(v, _mm_set1_pd(254.0))); }

// Cb, Y1, Cr, Y2 of two pairs as two 32-bit lanes each.
inline __m128i EncodeTwoPairs(__m128d r1, __m128d g1, __m128d b1, __m128d r2, __m128d g2, __m128d b2) {
    const __m128d kYr = _mm_set1_pd(0.299), kYg = _mm_set1_pd(0.587), kYb = _mm_set1_pd(0.114);
    const __m128d half = _mm_set1_pd(0.5), offset = _mm_set1_pd(128.5);
    __m128d y1 = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(kYr, r1), _mm_mul_pd(kYg, g1)), _mm_mul_pd(kYb, b1)), half);
    __m128d y2 = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(kYr, r2), _mm_mul_pd(kYg, g2)), _mm_mul_pd(kYb, b2)), half);
    __m128d cb = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(half, b1),
                                       _mm_add_pd(_mm_mul_pd(_mm_set1_pd(0.1687), r1), _mm_mul_pd(_mm_set1_pd(0.3313), g1))),
                            offset);
    __m128d cr = _mm_add_pd(_mm_sub_pd(_mm_sub_pd(_mm_mul_pd(half, r1), _mm_mul_pd(_mm_set1_pd(0.4187), g1)),
                                       _mm_mul_pd(_mm_set1_pd(0.0813), b1)),
                            offset);
    __m128i word = Limit(cb);
    word = _mm_or_si128(word, _mm_slli_epi32(Limit(y1), 8));
    word = _mm_or_si128(word, _mm_slli_epi32(Limit(cr), 16));
    return _mm_or_si128(word, _mm_slli_epi32(Limit(y2), 24));
}

// Four pairs of 4-byte or 3-byte pixels into 16 bytes, in double precision.
inline void EncodeFourPairs(const uint8_t* p, int bytesPerPixel, bool mapLevels, uint8_t* out) {
    __m128 a = _mm_castsi128_ps(LoadMappedPixels(p, bytesPerPixel, mapLevels));
    __m128 b = _mm_castsi128_ps(LoadMappedPixels(p + 4 * bytesPerPixel, bytesPerPixel, mapLevels));
    __m128i first = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128i second = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    __m128i b1 = _mm_and_si128(first, lowByte), g1 = _mm_and_si128(_mm_srli_epi32(first, 8), lowByte),
            r1 = _mm_and_si128(_mm_srli_epi32(first, 16), lowByte);
    __m128i b2 = _mm_and_si128(second, lowByte), g2 = _mm_and_si128(_mm_srli_epi32(second, 8), lowByte),
            r2 = _mm_and_si128(_mm_srli_epi32(second, 16), lowByte);
    __m128i lo = EncodeTwoPairs(Low(r1), Low(g1), Low(b1), Low(r2), Low(g2), Low(b2));
    __m128i hi = EncodeTwoPairs(High(r1), High(g1), High(b1), High(r2), High(g2), High(b2));
    _mm_storeu_si128((__m128i*)out, _mm_unpacklo_epi64(lo, hi));
}

// Four pairs of pixels as loaded, again in double precision.
__attribute__((noinline)) void EncodeFourPairsAgain(const __m128i* x, uint8_t* out) {
    uint8_t pixels[32];
    _mm_storeu_si128((__m128i*)pixels, x[0]);
    _mm_storeu_si128((__m128i*)(pixels + 16), x[1]);
    EncodeFourPairs(pixels, 4, false, out);
}

// Four pairs by the whole-number sums of compress/vector_uncompressed.inc.
inline void EncodeFourPairsWhole(const uint8_t* p, int bytesPerPixel, bool mapLevels, uint8_t* out) {
    __m128i x[2] = {LoadMappedPixels(p, bytesPerPixel, mapLevels),
                    LoadMappedPixels(p + 4 * bytesPerPixel, bytesPerPixel, mapLevels)};
    __m128i whole = _mm_setzero_si128();
    _mm_storeu_si128((__m128i*)out, WholeNumberPairs<O>(x[0], x[1], &whole));
    if (_mm_movemask_epi8(whole)) EncodeFourPairsAgain(x, out);
}

void EncodeUncompressedLineSse2(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels, uint8_t* out,
                                uint8_t* work) {
    EncodeUncompressedLineInSteps<4, EncodeFourPairsWhole>(source, width, bytesPerPixel, mapLevels, out, work);
}

}  // namespace

const ENCODER_KERNELS g_Sse2EncoderKernels = {ConvertLineSse2, CodeBlocksSse2, EncodeUncompressedLineSse2};

#endif
