// The built-in test signal: colour bars with a moving box, the frame number
// as a row of binary blocks, and a band of patterns that name each line, so
// that a swapped field order or a lost line is seen at once.
#pragma once

#include <stdint.h>

// Where the two fields of an interlaced picture lie in time: which line
// parity (0 even, 1 odd, counting picture lines from the top from 0) is
// shown first. Progressive pictures have no fields.
#define TEST_SIGNAL_PROGRESSIVE (-1)

// Draws frame `frame` into a 24-bit bottom-up BGR picture whose rows are
// stride bytes apart. The picture uses video levels (black 16, white 235).
// For interlaced pictures the moving box is drawn half a frame later in the
// lines of the second field than in those of the first.
void DrawTestSignal(uint8_t* pixels, int width, int height, uint32_t stride, long frame, int firstFieldParity);

// The frame number that DrawTestSignal wrote into a picture of this size,
// read back from the blocks; -1 when the blocks cannot be read.
long ReadTestSignalFrameNumber(const uint8_t* pixels, int width, int height, uint32_t stride);
