// Reading and patching the marker segments of a JPEG header. Every walk is
// bounded by the length of the data it is handed: a segment that would reach
// past it counts as not found.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define JPEG_MARKER_APP0 0xE0
#define JPEG_MARKER_DQT 0xDB
#define JPEG_MARKER_SOF0 0xC0
#define JPEG_MARKER_SOS 0xDA

struct HEADER_TEMPLATE {
    const uint8_t* data;
    uint32_t size;
};

// The JFIF_HEADER resource of a choice (1..28); false when there is none.
bool FindHeaderTemplate(int choice, HEADER_TEMPLATE* result);

bool ReadQuantTables(const uint8_t* header, size_t size, uint16_t table0[64], uint16_t table1[64]);
bool WriteQuantTables(uint8_t* header, size_t size, const uint16_t table0[64],
                      const uint16_t table1[64]);
bool ReadFrameSize(const uint8_t* header, size_t size, int16_t* width, int16_t* lines);
bool WriteFrameSize(uint8_t* header, size_t size, int width, int lines);
void WriteHeaderStandard(uint8_t* header, uint8_t value);
uint32_t ReadAvi1FieldSize(const uint8_t* data, size_t size, int marker);

uint16_t SwapBytes16(uint16_t value);
uint32_t SwapBytes32(uint32_t value);
