// The two field encoders: one field of an RGB picture becomes either the
// entropy-coded data of a baseline JPEG scan or raw 4:2:2 samples.
#pragma once

#include <stdint.h>

#include "driver/instance.h"

// What the frame compressor hands to a field encoder; zeroed once per frame.
struct FIELD_JOB {
    uint8_t* firstHeader;      // the frame's first field header; its DQT serves every field
    uint32_t firstHeaderSize;  // bytes of that header
    int32_t width;             // pixels per line
    int32_t lines;             // coded lines of the field, blank ones included
    const uint8_t* source;     // first picture line of the field
    int32_t sourceStep;        // bytes from one line of the field to the next
    uint8_t* cursor;           // where the encoder writes; advanced past what it writes
    uint8_t* bufferEnd;        // one past the last byte of the frame buffer
    uint32_t written;          // bytes the encoder added for the field
    int32_t blankLines;        // leading lines that carry no picture
    bool mapLevels;            // squeeze samples into video levels; blank lines at 16
    int16_t bytesPerPixel;     // 2, 3 or 4
    WORK_BUFFER* work;         // the sequence's working memory; null: the field uses its own
};

// Appends the scan data and the trailer (FF, fill bytes FF, D9; the two make
// a multiple of 4 bytes) behind the field's header. A library error, or data
// that would not fit before bufferEnd, leaves cursor and written as they
// were: the field is then its header alone.
void EncodeJpegField(FIELD_JOB* job);

// Writes lines × width × 2 bytes of Cb, Y0, Cr, Y1 groups and the end mark.
// The caller makes sure they fit.
void EncodeUncompressedField(FIELD_JOB* job);

// Bytes of one uncompressed field.
inline uint64_t UncompressedFieldSize(int32_t width, int32_t lines) {
    return (uint64_t)width * (uint64_t)lines * 2u + 4u;
}
