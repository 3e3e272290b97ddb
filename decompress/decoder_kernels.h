// The decoder's own hot loops, the "1:1" line conversion and the packing of
// a JPEG field's samples into 4:2:2 lines, behind one table per
// instruction-set path (compress/vector_target.h chooses the path).
#pragma once

#include <stdint.h>

#include "compress/vector_target.h"

struct DECODER_KERNELS {
    // pairs groups Cb, Y0, Cr, Y1 into 6 pairs bytes blue, green, red;
    // nothing is written past them.
    void (*decodeUncompressedLine)(const uint8_t* in, int pairs, uint8_t* out);
    // pairs luma pairs (y) and colour differences (cb, cr) into 4 pairs
    // bytes, Cb Y0 Cr Y1 when uyvy, else Y0 Cb Y1 Cr; nothing is written or
    // read past them.
    void (*packSamples)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs, bool uyvy, uint8_t* out);
};

extern const DECODER_KERNELS g_ReferenceDecoderKernels;
#if VEXA_X86_VECTORS
extern const DECODER_KERNELS g_Sse2DecoderKernels;
extern const DECODER_KERNELS g_Avx2DecoderKernels;
#endif

const DECODER_KERNELS& DecoderKernels();

#if VEXA_X86_VECTORS
// Sixteen pairs a step with SSE2; the AVX2 table uses it too.
void PackSamplesSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int pairs, bool uyvy, uint8_t* out);
#endif

// One pair, in the order the host asked for.
VEXA_ALWAYS_INLINE void PackSamplePair(uint8_t y0, uint8_t cb, uint8_t y1, uint8_t cr, bool uyvy, uint8_t* out) {
    if (uyvy) {
        out[0] = cb;
        out[1] = y0;
        out[2] = cr;
        out[3] = y1;
    } else {
        out[0] = y0;
        out[1] = cb;
        out[2] = y1;
        out[3] = cr;
    }
}

// A value below 0 becomes 0, above 255 becomes 255; the 0.5 already added
// makes the truncation a rounding.
VEXA_ALWAYS_INLINE uint8_t SampleToByte(double value) {
    if (value < 0.0) return 0;
    if (value > 255.0) return 255;
    return (uint8_t)value;
}

// One group in double precision, the colour-difference products shared by
// both pixels. Files that include this are built without fused
// multiply-adds.
VEXA_ALWAYS_INLINE void DecodeUncompressedPair(const uint8_t* pair, uint8_t* out) {
    const double cr = pair[2] - 128.0;
    const double cb = pair[0] - 128.0;
    const double red = cr * 1.402;
    const double green1 = cb * 0.34414;
    const double green2 = cr * 0.7141;
    const double blue = cb * 1.772;
    const double y0 = pair[1];
    const double y1 = pair[3];
    out[0] = SampleToByte((blue + y0) + 0.5);
    out[1] = SampleToByte(((y0 - green1) - green2) + 0.5);
    out[2] = SampleToByte((red + y0) + 0.5);
    out[3] = SampleToByte((blue + y1) + 0.5);
    out[4] = SampleToByte(((y1 - green1) - green2) + 0.5);
    out[5] = SampleToByte((red + y1) + 0.5);
}
