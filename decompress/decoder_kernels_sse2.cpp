// The SSE2 "1:1" line conversion, four groups per step, and the packing of
// a field's samples, sixteen pairs per step.
#include "decompress/decoder_kernels.h"

#if VEXA_X86_VECTORS

#include <emmintrin.h>

namespace {

#include "compress/vector_ops128.inc"
#include "decompress/vector_uncompressed.inc"

// Four groups into 24 bytes by the whole-number offsets of
// decompress/vector_uncompressed.inc; the stores reach 2 bytes further.
inline void DecodeFourGroups(const uint8_t* in, uint8_t* out) {
    __m128i pixels[2];
    WholeNumberGroups<OPS128>(_mm_loadu_si128((const __m128i*)in), pixels);
    const __m128i low = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i high = _mm_set_epi32(0x0000FFFF, (int)0xFF000000, 0x0000FFFF, (int)0xFF000000);
    for (int i = 0; i < 2; ++i) {
        // Pixel order, then each 64-bit half closed up to 6 bytes.
        __m128i p = _mm_shuffle_epi32(pixels[i], _MM_SHUFFLE(3, 1, 2, 0));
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

void PackSamplesSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs, bool uyvy, uint8_t* out) {
    int p = 0;
    for (; p + 16 <= pairs; p += 16) {
        const __m128i b = _mm_loadu_si128((const __m128i*)(cb + p));
        const __m128i r = _mm_loadu_si128((const __m128i*)(cr + p));
        const __m128i lumaLow = _mm_loadu_si128((const __m128i*)(y + 2 * p));
        const __m128i lumaHigh = _mm_loadu_si128((const __m128i*)(y + 2 * p + 16));
        // Cb Cr Cb Cr ...: each pair's two colour differences side by side.
        const __m128i colourLow = _mm_unpacklo_epi8(b, r), colourHigh = _mm_unpackhi_epi8(b, r);
        __m128i groups[4];
        if (uyvy) {
            groups[0] = _mm_unpacklo_epi8(colourLow, lumaLow);
            groups[1] = _mm_unpackhi_epi8(colourLow, lumaLow);
            groups[2] = _mm_unpacklo_epi8(colourHigh, lumaHigh);
            groups[3] = _mm_unpackhi_epi8(colourHigh, lumaHigh);
        } else {
            groups[0] = _mm_unpacklo_epi8(lumaLow, colourLow);
            groups[1] = _mm_unpackhi_epi8(lumaLow, colourLow);
            groups[2] = _mm_unpacklo_epi8(lumaHigh, colourHigh);
            groups[3] = _mm_unpackhi_epi8(lumaHigh, colourHigh);
        }
        for (int i = 0; i < 4; ++i) _mm_storeu_si128((__m128i*)(out + 4 * p + 16 * i), groups[i]);
    }
    for (; p < pairs; ++p) PackSamplePair(y[2 * p], cb[p], y[2 * p + 1], cr[p], uyvy, out + 4 * p);
}

const DECODER_KERNELS g_Sse2DecoderKernels = {DecodeUncompressedLineSse2, PackSamplesSse2};

#endif
