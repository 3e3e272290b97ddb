// Picture lines into component samples: pixels of the input bitmap into
// planar R, G, B, the fixed-point RGB to YCbCr conversion, and the 2:1
// horizontal chroma down-sampling of a 4:2:2 field.
#pragma once

#include <stdint.h>

// Reads width pixels of bytesPerPixel bytes (2: 5-5-5 little-endian words;
// 3 or 4: blue, green, red, and a fourth byte that is ignored) into three
// planes, passed through the video level table when mapLevels is set.
void FetchPictureLine(const uint8_t* source, int width, int bytesPerPixel, bool mapLevels,
                      uint8_t* red, uint8_t* green, uint8_t* blue);

// Repeats the last of count samples up to paddedCount, as an encoder widens
// a line to whole blocks.
void ReplicateRightEdge(uint8_t* samples, int count, int paddedCount);

// Luminance of count pixels: (19595 R + 38470 G + 7471 B + 2^15) >> 16.
void ConvertLuma(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int count,
                 uint8_t* luma);

// Both colour differences of count pixels, biased by 128 with a rounding
// just below one half, so that no sample can round up to 256.
void ConvertChroma(const uint8_t* red, const uint8_t* green, const uint8_t* blue, int count,
                   uint8_t* cb, uint8_t* cr);

// Averages pairs: output j = (in[2j] + in[2j+1] + bias) >> 1, the bias
// alternating 0, 1, 0, 1 from the start of the line so that the rounding
// does not drift one way.
void DownsamplePairs(const uint8_t* in, int outputCount, uint8_t* out);
