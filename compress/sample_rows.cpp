#include "compress/sample_rows.h"

#include <string.h>

#include "format/level_tables.h"

namespace {

// Fixed-point weights in units of 2^-16: each is the nearest integer to the
// real weight times 65536. The luma weights add up to exactly 65536.
const int32_t kScaleBits = 16;
const int32_t kHalf = 1 << (kScaleBits - 1);
const int32_t kLumaRed = 19595;      // 0.29900
const int32_t kLumaGreen = 38470;    // 0.58700
const int32_t kLumaBlue = 7471;      // 0.11400
const int32_t kCbRed = -11059;       // -0.16874
const int32_t kCbGreen = -21709;     // -0.33126
const int32_t kCrGreen = -27439;     // -0.41869
const int32_t kCrBlue = -5329;       // -0.08131
const int32_t kChromaHalf = 32768;   // 0.5, the weight of B in Cb and of R in Cr
// 128 for the colour difference bias, and a rounding of one half less one
// unit: full-scale blue or red then gives 255, never 256.
const int32_t kChromaOffset = (128 << kScaleBits) + kHalf - 1;

}  // namespace

void FetchPictureLine(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels,
                      uint8_t* red, uint8_t* green, uint8_t* blue) {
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

void ReplicateRightEdge(uint8_t* samples, int count, int paddedCount) {
    if (count <= 0 || paddedCount <= count) return;
    memset(samples + count, samples[count - 1], (size_t)(paddedCount - count));
}

void ConvertLuma(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int count,
                 uint8_t* luma) {
    for (int i = 0; i < count; ++i) {
        int32_t y = kLumaRed * red[i] + kLumaGreen * green[i] + kLumaBlue * blue[i] + kHalf;
        luma[i] = (uint8_t)(y >> kScaleBits);
    }
}

void ConvertChroma(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int count,
                   uint8_t* cb, uint8_t* cr) {
    for (int i = 0; i < count; ++i) {
        int32_t r = red[i], g = green[i], b = blue[i];
        cb[i] = (uint8_t)((kCbRed * r + kCbGreen * g + kChromaHalf * b + kChromaOffset) >> kScaleBits);
        cr[i] = (uint8_t)((kChromaHalf * r + kCrGreen * g + kCrBlue * b + kChromaOffset) >> kScaleBits);
    }
}

void DownsamplePairs(const uint8_t* in, int outputCount, uint8_t* out) {
    for (int j = 0; j < outputCount; ++j)
        out[j] = (uint8_t)((in[2 * j] + in[2 * j + 1] + (j & 1)) >> 1);
}
