// The encoders' hot loops behind one table per instruction-set path: the
// plain reference loops, SSE2 and AVX2. Every entry of every table gives
// the same bytes for the same input.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "compress/quantization.h"
#include "compress/vector_target.h"

// The vector entries may write up to this many bytes past the samples they
// are asked for; the buffers they write into have that much room behind.
const int kKernelSlack = 64;

struct ENCODER_KERNELS {
    // One picture line of width pixels (bytesPerPixel 2, 3 or 4, through the
    // video level table when mapLevels) into lumaCount luma samples and
    // lineWidth / 2 samples of each down-sampled colour difference; pixels
    // from width to lineWidth repeat the last one. work holds 5 lineWidth +
    // 4 width + kKernelSlack bytes.
    void (*convertLine)(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels, int lineWidth,
                        int lumaCount, uint8_t* luma, uint8_t* cb, uint8_t* cr, uint8_t* work);
    // Level shift, forward DCT and quantization of blocks 8 x 8 blocks side
    // by side (rows rowStride bytes apart) into blocks x 64 coefficients.
    void (*codeBlocks)(const uint8_t* samples, int rowStride, int blocks, const QUANT_DIVISORS& divisors,
                       int16_t* out);
    // One picture line into width / 2 groups Cb, Y0, Cr, Y1 of a "1:1"
    // field. work holds 7 width + kKernelSlack bytes.
    void (*encodeUncompressedLine)(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels,
                                   uint8_t* out, uint8_t* work);
};

extern const ENCODER_KERNELS g_ReferenceEncoderKernels;
#if VEXA_X86_VECTORS
extern const ENCODER_KERNELS g_Sse2EncoderKernels;
extern const ENCODER_KERNELS g_Avx2EncoderKernels;
#endif

// The table of the active path.
const ENCODER_KERNELS& EncoderKernels();


// Both per-pixel steps shared by the vector paths' line ends: a 16-bit
// pixel (5 bits per colour, red highest) widened to blue, green, red.
VEXA_ALWAYS_INLINE void UnpackPixel555(const uint8_t* p, uint8_t* bgr) {
    unsigned v = (unsigned)p[0] | ((unsigned)p[1] << 8);
    unsigned b5 = v & 31u, g5 = (v >> 5) & 31u, r5 = (v >> 10) & 31u;
    bgr[0] = (uint8_t)((b5 << 3) | (b5 >> 2));
    bgr[1] = (uint8_t)((g5 << 3) | (g5 >> 2));
    bgr[2] = (uint8_t)((r5 << 3) | (r5 >> 2));
}

// Shared by the vector paths' line loops.
// Sixteen pixels from index i of the line, the ones at or past width
// repeating its last pixel, as 4-byte pixels.
inline void GatherLineEnd(const uint8_t* source, int width, int bytesPerPixel, int i, uint8_t* tail) {
    for (int j = 0; j < 16; ++j) {
        int n = i + j < width ? i + j : width - 1;
        memcpy(tail + 4 * j, source + (size_t)n * bytesPerPixel, 3);
        tail[4 * j + 3] = 0;
    }
}

// 16-bit pixels widened to 4-byte ones, so that the vector loops read only
// those.
inline const uint8_t* Unpack555Line(const uint8_t* source, int width, uint8_t* work) {
    for (int i = 0; i < width; ++i) {
        UnpackPixel555(source + 2 * i, work + 4 * i);
        work[4 * i + 3] = 0;
    }
    return work;
}
