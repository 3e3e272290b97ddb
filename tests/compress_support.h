// Helpers of the compression tests: stock libjpeg-turbo as the reference
// encoder, stock libjpeg-turbo and FFmpeg as independent decoders, and the
// layout of compressed frames.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tests/pictures.h"

// A decoded field: lines top to bottom, 3 bytes R, G, B per pixel.
struct DECODED_FIELD {
    int width = 0;
    int lines = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* Pixel(int x, int y) const { return rgb.data() + ((size_t)y * width + x) * 3; }
};

// Stock libjpeg-turbo: the entropy-coded data (everything between its SOS
// segment and its final EOI) of lines given top to bottom as R, G, B rows,
// coded 4:2:2 with the accurate integer DCT, the standard Huffman tables,
// no restart markers and all-ones quantization tables.
std::vector<uint8_t> StockScanData(const std::vector<std::vector<uint8_t>>& rgbRows, int width);

bool DecodeWithLibjpeg(const uint8_t* data, size_t size, DECODED_FIELD* field);
bool DecodeWithFfmpeg(const uint8_t* data, size_t size, DECODED_FIELD* field);

// PSNR in dB between picture lines first, first + step, ... of the picture
// (counted from its top) and lines skip, skip + 1, ... of the field.
double FieldPsnr(const PICTURE& picture, int firstLine, int lineStep, const DECODED_FIELD& field,
                 int skipLines);

// The R, G, B bytes of a picture line counted from the top.
std::vector<uint8_t> PictureRow(const PICTURE& picture, int y);

uint32_t BigEndian32(const uint8_t* p);
