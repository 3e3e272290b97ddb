// Synthetic pictures shared by the tests and the benchmarks: 24-bit
// bottom-up BI_RGB bitmaps (bytes blue, green, red; rows padded to 4 bytes).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

enum PICTURE_KIND {
    PICTURE_BARS,         // colour bars with a moving element
    PICTURE_GRADIENT,     // smooth natural-looking gradients with soft detail
    PICTURE_NOISE,        // full-range noise
    PICTURE_LINE_PARITY,  // even and odd picture lines differ: shows field order
};

struct PICTURE {
    int width = 0;
    int height = 0;       // positive: bottom-up
    int bytesPerPixel = 3;
    int stride = 0;       // bytes per stored row
    std::vector<uint8_t> pixels;

    // Byte of the pixel at (x, y), counting y from the top of the picture.
    uint8_t* At(int x, int y) { return pixels.data() + (size_t)(height - 1 - y) * stride + (size_t)x * bytesPerPixel; }
    const uint8_t* At(int x, int y) const {
        return pixels.data() + (size_t)(height - 1 - y) * stride + (size_t)x * bytesPerPixel;
    }
};

PICTURE MakePicture(PICTURE_KIND kind, int width, int height, unsigned seed = 1);

// Peak signal-to-noise ratio in dB over the three channels of two pictures of
// the same size (infinity when identical).
double PicturePsnr(const PICTURE& a, const PICTURE& b);
