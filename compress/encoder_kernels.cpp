// The reference table: the plain loops, as every processor runs them, and
// the choice of the active table.
#include "compress/encoder_kernels.h"

#include <stdlib.h>

#include <new>

#include "compress/forward_dct.h"
#include "compress/sample_rows.h"
#include "compress/uncompressed_pair.h"

namespace {

// Supplies the scalar kernels for colour conversion, block coding and uncompressed lines, and
// picks the table that matches the active vector path. The kernels keep no state: callers provide
// the output and the work rows. A line is split into red, green and blue rows, widened to
// lineWidth by repeating its last pixel, then converted; the colour differences are made at full
// width and halved in pairs.
void ConvertLineReference(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels, int lineWidth,
                          int lumaCount, uint8_t* luma, uint8_t* cb, uint8_t* cr, uint8_t* work) {
    uint8_t* red = work;
    uint8_t* green = red + lineWidth;
    uint8_t* blue = green + lineWidth;
    uint8_t* cbFull = blue + lineWidth;
    uint8_t* crFull = cbFull + lineWidth;
    FetchPictureLine(source, width, bytesPerPixel, mapLevels, red, green, blue);
    ReplicateRightEdge(red, width, lineWidth);
    ReplicateRightEdge(green, width, lineWidth);
    ReplicateRightEdge(blue, width, lineWidth);
    ConvertLuma(red, green, blue, lumaCount, luma);
    ConvertChroma(red, green, blue, lineWidth, cbFull, crFull);
    DownsamplePairs(cbFull, lineWidth / 2, cb);
    DownsamplePairs(crFull, lineWidth / 2, cr);
}

void CodeBlocksReference(const uint8_t* samples, int rowStride, int blocks, const QUANT_DIVISORS& divisors,
                         int16_t* out) {
    // Reused for every block: loaded, transformed in place, then quantized into 64 coefficients of
    // out. Block 2 reads from sample column 16 and writes from coefficient 128.
    int32_t block[64];
    for (int bx = 0; bx < blocks; ++bx) {
        LoadShiftedBlock(samples + (size_t)bx * 8, rowStride, block);
        ForwardDctIslow(block);
        QuantizeBlock(block, divisors, out + (size_t)bx * 64);
    }
}

void EncodeUncompressedLineReference(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels,
                                     uint8_t* out, uint8_t* work) {
    // Three rows of width bytes are needed in work.
    uint8_t* red = work;
    uint8_t* green = red + width;
    uint8_t* blue = green + width;
    FetchPictureLine(source, width, bytesPerPixel, mapLevels, red, green, blue);
    // Two pixels become four bytes, so 720 pixels give 1440. With an odd width the last pixel is
    // not written.
    for (int k = 0; k < width / 2; ++k)
        EncodeUncompressedPair(red[2 * k], green[2 * k], blue[2 * k], red[2 * k + 1], green[2 * k + 1],
                               blue[2 * k + 1], out + 4 * k);
}

}  // namespace

const ENCODER_KERNELS g_ReferenceEncoderKernels = {ConvertLineReference, CodeBlocksReference,
                                                   EncodeUncompressedLineReference};

const ENCODER_KERNELS& EncoderKernels() {
    // Read at each call, so a reference obtained earlier keeps its table when the path changes.
    // Builds without the x86 vectors always get the reference table.
    switch (ActiveVectorPath()) {
#if VEXA_X86_VECTORS
        case VECTOR_PATH_AVX2: return g_Avx2EncoderKernels;
        case VECTOR_PATH_SSE2: return g_Sse2EncoderKernels;
#endif
        default: return g_ReferenceEncoderKernels;
    }
}

