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

#include "compress/vector_ops256.inc"
#include "decompress/vector_uncompressed.inc"

// Eight groups into 48 bytes by the whole-number offsets of
// decompress/vector_uncompressed.inc, the last store reaching 4 bytes
// further.
inline void DecodeEightGroups(const uint8_t* in, uint8_t* out) {
    __m256i pixels[2];
    WholeNumberGroups<OPS256>(_mm256_loadu_si256((const __m256i*)in), pixels);
    // 3 bytes each in pixel order.
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 8, 9, 10, 4, 5, 6, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 8, 9, 10, 4, 5, 6, 12, 13, 14, -1, -1, -1, -1);
    for (__m256i& p : pixels) p = _mm256_shuffle_epi8(p, order);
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

// The packing is bound by memory; SSE2's sixteen pairs a step serve.
const DECODER_KERNELS g_Avx2DecoderKernels = {DecodeUncompressedLineAvx2, PackSamplesSse2};

#endif
