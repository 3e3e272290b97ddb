/*
 * Builds repeatable 24-bit test pictures and measures how far two pictures differ. MakePicture
 * fills a padded pixel buffer one pixel at a time, from the top row down, with the pattern chosen
 * by kind; the seed sets the noise and moves the bars' white square, so a frame number can serve
 * as the seed. PicturePsnr turns the squared differences of two pictures into decibels. No state
 * outlives a call, so the same arguments give the same picture.
 */
#include "tests/pictures.h"

#include <math.h>

namespace {

uint8_t Clamp(double v) { return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

// A small deterministic generator, so every run sees the same noise.
uint32_t NextRandom(uint32_t* state) {
    *state ^= *state << 13;
    *state ^= *state >> 17;
    *state ^= *state << 5;
    return *state;
}

}  // namespace

PICTURE MakePicture(PICTURE_KIND kind, int width, int height, unsigned seed) {
    PICTURE p;
    p.width = width;
    p.height = height;
    // Rounds the row up to a multiple of 4 bytes: a width of 353 needs 1059 bytes and gets 1060.
    p.stride = (width * 3 + 3) & ~3;
    p.pixels.assign((size_t)p.stride * height, 0);
    // Seed 0 gives state 12345; a zero state would stay zero through the shifts and xors for good.
    uint32_t state = seed * 2654435761u + 12345u;
    static const uint8_t bars[8][3] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                                       {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {0, 0, 0}};  // BGR
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* px = p.At(x, y);
            switch (kind) {
                case PICTURE_BARS: {
                    const uint8_t* bar = bars[(x * 8) / width];
                    px[0] = bar[0];
                    px[1] = bar[1];
                    px[2] = bar[2];
                    // A white square that moves with the seed (the frame number).
                    int cx = (int)((seed * 13) % (unsigned)(width > 40 ? width - 40 : 1));
                    if (x >= cx && x < cx + 40 && y >= height / 3 && y < height / 3 + 40)
                        px[0] = px[1] = px[2] = 235;
                    break;
                }
                case PICTURE_GRADIENT: {
                    double fx = (double)x / width, fy = (double)y / height;
                    double detail = 12.0 * sin(x * 0.21) * cos(y * 0.17);
                    px[0] = Clamp(40 + 160 * fx + detail);
                    px[1] = Clamp(30 + 180 * fy - detail * 0.5);
                    px[2] = Clamp(200 - 120 * fx * fy + 20 * sin((x + y) * 0.05));
                    break;
                }
                case PICTURE_NOISE: {
                    uint32_t r = NextRandom(&state);
                    px[0] = (uint8_t)r;
                    px[1] = (uint8_t)(r >> 8);
                    px[2] = (uint8_t)(r >> 16);
                    break;
                }
                case PICTURE_LINE_PARITY: {
                    // Even lines a dark blue ramp, odd lines a bright yellow one.
                    uint8_t ramp = (uint8_t)(x * 255 / (width > 1 ? width - 1 : 1));
                    if (y % 2 == 0) {
                        // The ramp adds at most 63 here and 31 on odd lines, so neither sum passes
                        // 255.
                        px[0] = (uint8_t)(120 + ramp / 4);
                        px[1] = 40;
                        px[2] = 30;
                    } else {
                        px[0] = 30;
                        px[1] = (uint8_t)(170 + ramp / 8);
                        px[2] = 200;
                    }
                    break;
                }
            }
        }
    }
    return p;
}

double PicturePsnr(const PICTURE& a, const PICTURE& b) {
    if (a.width != b.width || a.height != b.height) return 0;
    double sum = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            for (int c = 0; c < 3; ++c) {
                double d = (double)a.At(x, y)[c] - (double)b.At(x, y)[c];
                sum += d * d;
            }
    double mse = sum / ((double)a.width * a.height * 3);
    // A difference of 1 in each sample gives a mean of 1 and about 48.13 dB.
    return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}
