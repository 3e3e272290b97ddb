// The 96-byte compressed format block that a host stores with the video:
// a bitmap header, the JPEG DIB extension, and the resolution the stream was
// made with. Stored in files: the layout is fixed to the byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/platform.h"

#define FOURCC_TQXN mmioFOURCC('T', 'Q', 'X', 'n')
// The second stream code the decompressor accepts: this exact 32-bit value.
#define FOURCC_JPEG_ALTERNATE 0x6A706567u
// The two packed 4:2:2 outputs the decompressor writes besides 24-bit RGB:
// the fields' own samples, Y Cb Y Cr and Cb Y Cr Y per pixel pair.
#define FOURCC_YUY2 mmioFOURCC('Y', 'U', 'Y', '2')
#define FOURCC_UYVY mmioFOURCC('U', 'Y', 'V', 'Y')

#pragma pack(push, 1)
struct CODEC_FORMAT {
    BITMAPINFOHEADER header;
    DWORD biExtDataOffset;
    JPEGINFOHEADER jpeg;
    char resolutionName[20];
    uint8_t resolutionCode;
    uint8_t reserved[3];
    DWORD videoStandard;
};
#pragma pack(pop)

static_assert(sizeof(BITMAPINFOHEADER) == 40, "bitmap header is 40 bytes");
static_assert(sizeof(JPEGINFOHEADER) == 24, "JPEG DIB extension is 24 bytes");
static_assert(sizeof(CODEC_FORMAT) == 96, "format block is 96 bytes");
static_assert(offsetof(CODEC_FORMAT, biExtDataOffset) == 40, "layout");
static_assert(offsetof(CODEC_FORMAT, jpeg) == 44, "layout");
static_assert(offsetof(CODEC_FORMAT, resolutionName) == 68, "layout");
static_assert(offsetof(CODEC_FORMAT, resolutionCode) == 88, "layout");
static_assert(offsetof(CODEC_FORMAT, videoStandard) == 92, "layout");

#define CODEC_FORMAT_SIZE 96
#define RESOLUTION_NAME_LIMIT 20

// Bytes of one stored line of a BI_RGB bitmap: rows are padded to 4 bytes.
inline uint32_t DibRowBytes(int32_t width, int bitCount) {
    return (((uint32_t)width * (uint32_t)bitCount + 31u) >> 5) << 2;
}

// Lines of a BI_RGB bitmap: its height, whichever way up it is stored (a
// negative height is a top-down bitmap). Wide enough for every height a
// header can hold, INT_MIN's 2^31 lines too.
inline int64_t DibLineCount(int32_t height) { return height < 0 ? -(int64_t)height : (int64_t)height; }
