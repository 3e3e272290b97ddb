// The stream format block as a host reads it, and the layout check of one
// compressed frame: what "vexa info" reports and what "vexa decode" uses to
// find damaged frames before the codec sees them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "host/host_codec.h"

// The decoded block of the codec's stream format.
struct STREAM_FORMAT {
    bool codecBlock = false;   // a full 96-byte block
    int width = 0, height = 0;
    std::string name;          // resolutionName as stored
    int code = 0;
    uint32_t standard = 0;
};
STREAM_FORMAT ReadStreamFormat(const FORMAT_BLOCK& block);

struct FRAME_GEOMETRY {
    int fieldsPerFrame;
    int width;        // coded width of a field
    int codedLines;   // coded lines of a field, blank lines included
    bool uncompressed;
};

// The geometry a stream's frames must have: fields, blank lines and kind
// from the resolution, width and lines from the format block's picture size.
FRAME_GEOMETRY StreamGeometry(int fieldsPerFrame, int blankLines, bool uncompressed, int blockWidth, int blockHeight);

struct FRAME_LAYOUT {
    bool intact = false;
    std::string problem;          // the first fault found, "field 2: no end-of-image marker"
    int fieldsFound = 0;          // fields whose size could be read
    uint32_t fieldSize[2] = {0, 0};
};

FRAME_LAYOUT CheckFrameLayout(const uint8_t* frame, size_t length, const FRAME_GEOMETRY& geometry);
