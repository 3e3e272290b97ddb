/*
 * Plain C++ versions of the decoder's loops, one pair at a time, and the lookup that hands callers
 * the table matching the active vector path.
 */
#include "decompress/decoder_kernels.h"

namespace {

void DecodeUncompressedLineReference(const uint8_t* in, int pairs, uint8_t* out) {
    for (int p = 0; p < pairs; ++p) DecodeUncompressedPair(in + 4 * p, out + 6 * p);
}

void PackSamplesReference(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs, bool uyvy,
                          uint8_t* out) {
    for (int p = 0; p < pairs; ++p) PackSamplePair(y[2 * p], cb[p], y[2 * p + 1], cr[p], uyvy, out + 4 * p);
}

}  // namespace

const DECODER_KERNELS g_ReferenceDecoderKernels = {DecodeUncompressedLineReference, PackSamplesReference};

// The path is read anew on each call, so a forced path shows at the next lookup; builds without
// x86 vectors always reach the default.
const DECODER_KERNELS& DecoderKernels() {
    switch (ActiveVectorPath()) {
#if VEXA_X86_VECTORS
        case VECTOR_PATH_AVX2: return g_Avx2DecoderKernels;
        case VECTOR_PATH_SSE2: return g_Sse2DecoderKernels;
#endif
        default: return g_ReferenceDecoderKernels;
    }
}
