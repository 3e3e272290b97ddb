// Video level mapping: full-range samples squeezed into 16..235 and back.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern const uint8_t LevelCompressTable[256];
extern const uint8_t LevelExpandTable[256];

// LevelCompressTable applied to count bytes in place. It is computed rather
// than looked up, so that a compiler can run it on vectors: for
// t = 219 x + 127, 16 + round(219 x / 255) = 16 + ((t + (t >> 8)) >> 8),
// every step within 16 bits.
void CompressLevels(uint8_t* bytes, size_t count);
