#include "tools/vexa/test_signal.h"

#include <math.h>
#include <string.h>

namespace {

struct RGB {
    uint8_t r, g, b;
};

// 75% bars at video levels: white, yellow, cyan, green, magenta, red, blue.
constexpr RGB kBars[7] = {{180, 180, 180}, {180, 180, 16}, {16, 180, 180}, {16, 180, 16},
                          {180, 16, 180},  {180, 16, 16},  {16, 16, 180}};
constexpr RGB kBlack = {16, 16, 16};
constexpr RGB kWhite = {235, 235, 235};
constexpr int kCounterBits = 16;

// Bands, as fractions of the height: bars down to 60%, frame-number blocks
// to 75%, the line patterns below.
int BarsEnd(int height) { return height * 60 / 100; }
int CounterEnd(int height) { return height * 75 / 100; }

inline void Put(uint8_t* row, int x, RGB c) {
    row[3 * x + 0] = c.b;
    row[3 * x + 1] = c.g;
    row[3 * x + 2] = c.r;
}

// Left edge of the moving box at time t (in frames): it travels across the
// picture and back, 1/90 of the width per frame.
int BoxLeft(int width, int boxWidth, double t) {
    double travel = width - boxWidth;
    if (travel <= 0) return 0;
    double step = width / 90.0;
    double phase = fmod(t * step, 2 * travel);
    return (int)(phase < travel ? phase : 2 * travel - phase);
}

}  // namespace

void DrawTestSignal(uint8_t* pixels, int width, int height, uint32_t stride, long frame, int firstFieldParity) {
    const int barsEnd = BarsEnd(height), counterEnd = CounterEnd(height);
    const int boxWidth = width / 10 > 0 ? width / 10 : 1, boxTop = barsEnd / 4, boxBottom = barsEnd * 3 / 4;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = pixels + (size_t)(height - 1 - y) * stride;  // bottom-up
        if (y < barsEnd) {
            for (int x = 0; x < width; ++x) Put(row, x, kBars[x * 7 / width]);
            if (y >= boxTop && y < boxBottom) {
                double t = (double)frame;
                if (firstFieldParity != TEST_SIGNAL_PROGRESSIVE && (y & 1) != firstFieldParity) t += 0.5;
                int left = BoxLeft(width, boxWidth, t);
                for (int x = left; x < left + boxWidth && x < width; ++x) {
                    bool border = x < left + 3 || x >= left + boxWidth - 3 || y < boxTop + 3 || y >= boxBottom - 3;
                    Put(row, x, border ? kBlack : kWhite);
                }
            }
        } else if (y < counterEnd) {
            // The frame number, most significant bit on the left; a black
            // gap around each block keeps the blocks apart after scaling.
            for (int x = 0; x < width; ++x) {
                int bit = x * kCounterBits / width;
                int inBlock = x * kCounterBits % width;
                bool gap = inBlock < width / 8 || inBlock > width * 7 / 8 || y < barsEnd + 2 || y >= counterEnd - 2;
                bool one = ((unsigned long)frame >> (kCounterBits - 1 - bit)) & 1;
                Put(row, x, !gap && one ? kWhite : kBlack);
            }
        } else {
            // Left: white even lines, black odd lines. Middle: green even
            // lines, magenta odd lines. Right: a grey ramp that climbs one
            // step a line and restarts every 24 lines.
            for (int x = 0; x < width; ++x) {
                RGB c;
                if (x < width / 3)
                    c = (y & 1) ? kBlack : kWhite;
                else if (x < 2 * width / 3)
                    c = (y & 1) ? kBars[4] : kBars[3];
                else {
                    uint8_t v = (uint8_t)(16 + (y % 24) * 9);
                    c = {v, v, v};
                }
                Put(row, x, c);
            }
        }
    }
}

long ReadTestSignalFrameNumber(const uint8_t* pixels, int width, int height, uint32_t stride) {
    int y = (BarsEnd(height) + CounterEnd(height)) / 2;
    const uint8_t* row = pixels + (size_t)(height - 1 - y) * stride;
    long value = 0;
    for (int bit = 0; bit < kCounterBits; ++bit) {
        int x = (2 * bit + 1) * width / (2 * kCounterBits);
        int luma = (row[3 * x] + row[3 * x + 1] + row[3 * x + 2]) / 3;
        if (luma > 90 && luma < 160) return -1;  // neither black nor white
        value = (value << 1) | (luma >= 160 ? 1 : 0);
    }
    return value;
}
