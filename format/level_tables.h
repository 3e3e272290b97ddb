// Video level mapping: full-range samples squeezed into 16..235 and back.
#pragma once

#include <stdint.h>

extern const uint8_t LevelCompressTable[256];
extern const uint8_t LevelExpandTable[256];
