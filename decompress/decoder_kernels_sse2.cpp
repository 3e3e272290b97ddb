// The SSE2 "1:1" line conversion: four groups per step.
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

const DECODER_KERNELS g_Sse2DecoderKernels = {DecodeUncompressedLineSse2};

#endif
