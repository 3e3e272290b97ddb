// Picture lines into component samples: pixels of the input bitmap into
// planar R, G, B, the fixed-point RGB to YCbCr conversion, and the 2:1
// horizontal chroma down-sampling of a 4:2:2 field. Inline, so that each
// variant of the block-row coder compiles them for its own instruction set.
#pragma once

#include <stdint.h>
#include <string.h>

#include "compress/vector_target.h"
#include "format/level_tables.h"

namespace sample_rows {

// Fixed-point weights in units of 2^-16: each is the nearest integer to the
// real weight times 65536. The luma weights add up to exactly 65536.
const int kScaleBits = 16;
const int32_t kHalf = 1 << (kScaleBits - 1);
const int32_t kLumaRed = 19595;     // 0.29900
const int32_t kLumaGreen = 38470;   // 0.58700
const int32_t kLumaBlue = 7471;     // 0.11400
const int32_t kCbRed = -11059;      // -0.16874
const int32_t kCbGreen = -21709;    // -0.33126
const int32_t kCrGreen = -27439;    // -0.41869
const int32_t kCrBlue = -5329;      // -0.08131
const int32_t kChromaHalf = 32768;  // 0.5, the weight of B in Cb and of R in Cr
// 128 for the colour difference bias, and a rounding of one half less one
// unit: full-scale blue or red then gives 255, never 256.
const int32_t kChromaOffset = (128 << kScaleBits) + kHalf - 1;

}  // namespace sample_rows

// Reads width pixels of bytesPerPixel bytes (2: 5-5-5 little-endian words;
// 3 or 4: blue, green, red, and a fourth byte that is ignored) into three
// planes, passed through the video level table when mapLevels is set.
VEXA_ALWAYS_INLINE void FetchPictureLine(const uint8_t* __restrict source, int width, int bytesPerPixel,
                                         bool mapLevels, uint8_t* __restrict red, uint8_t* __restrict green,
                                         uint8_t* __restrict blue) {
    switch (bytesPerPixel) {
        case 2:
            // 5 bits per colour, red highest; each widened by repeating its
            // top bits, so 31 becomes 255 and 0 stays 0.
            for (int i = 0; i < width; ++i) {
                unsigned v = (unsigned)source[2 * i] | ((unsigned)source[2 * i + 1] << 8);
                unsigned b5 = v & 31u, g5 = (v >> 5) & 31u, r5 = (v >> 10) & 31u;
                blue[i] = (uint8_t)((b5 << 3) | (b5 >> 2));
                green[i] = (uint8_t)((g5 << 3) | (g5 >> 2));
                red[i] = (uint8_t)((r5 << 3) | (r5 >> 2));
            }
            break;
        case 4:
            for (int i = 0; i < width; ++i) {
                blue[i] = source[4 * i];
                green[i] = source[4 * i + 1];
                red[i] = source[4 * i + 2];
            }
            break;
        default:
            for (int i = 0; i < width; ++i) {
                blue[i] = source[3 * i];
                green[i] = source[3 * i + 1];
                red[i] = source[3 * i + 2];
            }
            break;
    }
    if (mapLevels) {
        for (int i = 0; i < width; ++i) {
            red[i] = LevelCompressTable[red[i]];
            green[i] = LevelCompressTable[green[i]];
            blue[i] = LevelCompressTable[blue[i]];
        }
    }
}

// Repeats the last of count samples up to paddedCount, as an encoder widens
// a line to whole blocks.
VEXA_ALWAYS_INLINE void ReplicateRightEdge(uint8_t* samples, int count, int paddedCount) {
    if (count <= 0 || paddedCount <= count) return;
    memset(samples + count, samples[count - 1], (size_t)(paddedCount - count));
}

// Luminance of count pixels: (19595 R + 38470 G + 7471 B + 2^15) >> 16.
VEXA_ALWAYS_INLINE void ConvertLuma(const uint8_t* __restrict red, const uint8_t* __restrict green,
                                    const uint8_t* __restrict blue, int count, uint8_t* __restrict luma) {
    using namespace sample_rows;
    for (int i = 0; i < count; ++i) {
        int32_t y = kLumaRed * red[i] + kLumaGreen * green[i] + kLumaBlue * blue[i] + kHalf;
        luma[i] = (uint8_t)(y >> kScaleBits);
    }
}

// Both colour differences of count pixels, biased by 128 with a rounding
// just below one half, so that no sample can round up to 256.
VEXA_ALWAYS_INLINE void ConvertChroma(const uint8_t* __restrict red, const uint8_t* __restrict green,
                                      const uint8_t* __restrict blue, int count, uint8_t* __restrict cb,
                                      uint8_t* __restrict cr) {
    using namespace sample_rows;
    for (int i = 0; i < count; ++i) {
        int32_t r = red[i], g = green[i], b = blue[i];
        cb[i] = (uint8_t)((kCbRed * r + kCbGreen * g + kChromaHalf * b + kChromaOffset) >> kScaleBits);
        cr[i] = (uint8_t)((kChromaHalf * r + kCrGreen * g + kCrBlue * b + kChromaOffset) >> kScaleBits);
    }
}

// Averages pairs: output j = (in[2j] + in[2j+1] + bias) >> 1, the bias
// alternating 0, 1, 0, 1 from the start of the line so that the rounding
// does not drift one way.
VEXA_ALWAYS_INLINE void DownsamplePairs(const uint8_t* __restrict in, int outputCount, uint8_t* __restrict out) {
    for (int j = 0; j < outputCount; ++j) out[j] = (uint8_t)((in[2 * j] + in[2 * j + 1] + (j & 1)) >> 1);
}
