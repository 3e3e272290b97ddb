// The layout of one fuzz input: a small host header that says how the host
// describes its bitmap, the stream's format block, then the frame.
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

inline std::vector<uint8_t> MakeFuzzInput(const FUZZ_HEADER& header, const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> input(sizeof header);
    memcpy(input.data(), &header, sizeof header);
    input.insert(input.end(), frame.begin(), frame.end());
    return input;
}
