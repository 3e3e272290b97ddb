// Byte positions inside a compressed field, shared by the compressor, the
// decompressor and the tools that inspect frames.
#pragma once

#include <stdint.h>

// A JPEG field starts with this header (the template without its EOI).
#define FIELD_HEADER_SIZE 676
#define TEMPLATE_SIZE 678
#define TEMPLATE_SIZE_1TO1_PAL 630

#define FIELD_OFFSET_APP0 2
#define FIELD_OFFSET_AVI1_ID 6
#define FIELD_OFFSET_SIZE 12          // N, big-endian
#define FIELD_OFFSET_SIZE_COPY 16     // N again
#define FIELD_OFFSET_COM 20
#define FIELD_OFFSET_COM_TAG 24       // "VEXA"
#define FIELD_OFFSET_PREVIOUS_SIZE 31  // size of the field written before, big-endian
#define FIELD_OFFSET_CODE 35
#define FIELD_OFFSET_STANDARD 36
#define FIELD_OFFSET_DRI 83
#define FIELD_OFFSET_DQT 89
#define FIELD_OFFSET_QUANT_TABLE0 94
#define FIELD_OFFSET_QUANT_TABLE1 159
#define FIELD_OFFSET_DHT 223
#define FIELD_OFFSET_SOF0 643
#define FIELD_OFFSET_LINES 648
#define FIELD_OFFSET_WIDTH 650
#define FIELD_OFFSET_SOS 662

// An uncompressed field ends with this mark.
#define UNCOMPRESSED_END_MARK_SIZE 4
inline constexpr uint8_t g_UncompressedEndMark[UNCOMPRESSED_END_MARK_SIZE] = {0xFF, 0xFF, 0xFF, 0xD9};

// Samples of a blank uncompressed line: chroma, and luma with or without
// video levels.
#define UNCOMPRESSED_BLANK_CHROMA 0x80
#define UNCOMPRESSED_BLANK_LUMA_VIDEO 0x10

inline void WriteBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

inline uint32_t ReadBigEndian32(const uint8_t* p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | p[3];
}
