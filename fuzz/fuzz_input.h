// The layouts of the decompression fuzz inputs: a small host header that
// says how the host describes its bitmap, the stream's format block, then
// the frame.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "format/codec_format.h"

#define FUZZ_FLAG_SECOND_FRAME 0x01      // decode the frame a second time into another bitmap
#define FUZZ_FLAG_STATED_OUTPUT_SIZE 0x02  // the output format states its biSizeImage
#define FUZZ_FLAG_SHORT_FRAME 0x04       // the input's biSizeImage from the block, if smaller
#define FUZZ_FLAG_NO_BEGIN 0x08          // frames without ICM_DECOMPRESS_BEGIN
#define FUZZ_FLAG_OTHER_OUTPUT 0x10      // an output format the codec refuses

#define FUZZ_OUTPUT_LIMIT 1024  // bitmap sides, so each run stays quick

#pragma pack(push, 1)
struct FUZZ_HEADER {
    uint8_t flags;
    uint16_t outputWidth;   // taken modulo FUZZ_OUTPUT_LIMIT + 1
    int16_t outputHeight;   // likewise, sign kept
    uint16_t secondWidth;   // the second frame's bitmap
    int16_t secondHeight;
    uint8_t reserved;
    CODEC_FORMAT format;
};
#pragma pack(pop)

static_assert(sizeof(FUZZ_HEADER) == 106, "fuzz header layout");

// The output fuzzer's host header: a bitmap of any depth, compression,
// size and stated size.
#define OUTPUT_FUZZ_FLAG_NO_BEGIN 0x01   // frames without ICM_DECOMPRESS_BEGIN
#define OUTPUT_FUZZ_FLAG_BEGIN_24 0x02   // the begin names a 24-bit bitmap of that size instead
#define OUTPUT_FUZZ_FLAG_TWO_FRAMES 0x04  // a second frame into the same bitmap

#define OUTPUT_FUZZ_COMPRESSIONS 4  // BI_RGB, BI_BITFIELDS, BI_RLE8, a FOURCC

// How biSizeImage is stated; the host's buffer holds what it states, or
// the rows of its depth when it states 0.
#define OUTPUT_FUZZ_SIZE_ZERO 0
#define OUTPUT_FUZZ_SIZE_ROWS 1    // the rows of the bitmap's depth
#define OUTPUT_FUZZ_SIZE_SHORT 2   // that less shortBy bytes
#define OUTPUT_FUZZ_SIZE_LONGER 3  // that and shortBy bytes more
#define OUTPUT_FUZZ_SIZE_RULES 4

#pragma pack(push, 1)
struct OUTPUT_FUZZ_HEADER {
    uint8_t flags;
    uint8_t bitCount;     // taken modulo 33: depths 0 to 32
    uint8_t compression;  // taken modulo OUTPUT_FUZZ_COMPRESSIONS
    uint8_t sizeRule;     // taken modulo OUTPUT_FUZZ_SIZE_RULES
    uint16_t width;       // taken modulo FUZZ_OUTPUT_LIMIT + 1
    int16_t height;       // likewise, sign kept: negative is top-down
    uint16_t shortBy;
    CODEC_FORMAT format;
};
#pragma pack(pop)

static_assert(sizeof(OUTPUT_FUZZ_HEADER) == 106, "output fuzz header layout");

template <typename HEADER>
std::vector<uint8_t> MakeFuzzInput(const HEADER& header, const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> input(sizeof header);
    memcpy(input.data(), &header, sizeof header);
    input.insert(input.end(), frame.begin(), frame.end());
    return input;
}
