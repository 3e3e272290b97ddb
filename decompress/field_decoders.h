// The two field decoders of the frame decompressor: one JPEG field, or one
// field of uncompressed 4:2:2 samples, into every line or every other line
// of a 24-bit bottom-up picture.
#pragma once

#include <stdint.h>

#include "decompress/frame_verdict.h"

// What a field decoder stores for each pixel: blue, green, red bytes, or the
// field's own 4:2:2 samples packed two pixels in four bytes, no colour
// conversion made.
enum FIELD_OUTPUT {
    FIELD_OUTPUT_BGR24,
    FIELD_OUTPUT_YUY2,  // Y0 Cb Y1 Cr
    FIELD_OUTPUT_UYVY,  // Cb Y0 Cr Y1, the byte order of "1:1" fields
};

struct FIELD_DECODE_PARAMS {
    const uint8_t* source;  // first byte of the field (a JPEG field: its SOI)
    uint32_t sourceSize;    // bytes of the whole frame, counted from frameStart
    uint8_t* destination;   // picture row for the field's first stored line; moved on by fieldPitch
    int32_t linePitch;      // bytes from one picture line to the line below it
    int32_t fieldPitch;     // bytes between two successive lines of one field
    int16_t rowCounter;     // rows of the field decoded so far
    uint8_t fieldCount;     // fields per frame
    int16_t skipLines;      // blank lines at the top of each coded field: decoded, not stored
    int32_t codedLines;     // lines per coded field, skipLines included
    int32_t codedWidth;     // pixels per coded line
    // The frame's first byte: no decoder reads at or beyond
    // frameStart + sourceSize, whatever the field's own data says.
    const uint8_t* frameStart;
    // The part of the picture a field may fill: at most storeLines lines of
    // at most storeWidth pixels. A field of another producer whose frame
    // header asks for more is cut to this.
    int32_t storeWidth;
    int32_t storeLines;
    FIELD_OUTPUT output;
    // Where the faults the decoder meets in the field are noted; null: not
    // noted.
    FIELD_VERDICT* verdict;
    // Where the frame says the field ends (field 1 of a two-field JPEG
    // frame: where field 2 begins); null when it does not say. Coded data
    // read past it is a fault.
    const uint8_t* fieldEnd;
};

// Lines of 4:2:2 samples take storeWidth x 2 bytes; storeWidth is even.
// True when the field was decoded to its end, or to the last line the
// picture holds; false when the JPEG library stopped on an error (lines
// stored before the error stay).
bool DecodeJpegField(FIELD_DECODE_PARAMS* params);

// Stores the lines of the field that lie wholly inside the frame.
void DecodeUncompressedField(FIELD_DECODE_PARAMS* params);
