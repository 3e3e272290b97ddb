// The resolutions as a host sees them: the 28 choices by display name, and
// the geometry of a stream from the code and standard of its format block.
#pragma once

#include <stdint.h>

#include <string>

#include "host/frame_check.h"

struct RESOLUTION_INFO {
    int choice;            // 1..28, or -1 for a resolution no user can pick
    std::string name;      // display name, "20:1(NTSC)"; the short name for others
    int code;              // resolution code byte
    int standard;          // 1 NTSC, 2 PAL (the state record's numbering)
    int width;             // picture width
    int height;            // picture height (fieldsPerFrame x fieldHeight)
    int fieldsPerFrame;
    int codedLines;        // lines of one coded field, blank lines included
    int blankLines;        // blank lines ahead of each field's picture
    bool uncompressed;     // the "1:1" kinds store raw 4:2:2 samples
    bool progressive;
    bool legacy;           // only the decompressor meets it
};

// The choice named by a display name ("20:1(PAL)", any case) or by a short
// name ("20:1", "35:1p") with standardName "ntsc" or "pal". Throws a
// VexaError naming what was wrong.
RESOLUTION_INFO ResolutionByName(const std::string& name, const std::string& standardName);

// The resolution of a stream: the first catalogue row of the code, its PAL
// row unless the standard number is 1, as the decompressor picks it. False
// when the catalogue has no such code.
bool ResolutionByCode(int code, uint32_t standard, RESOLUTION_INFO* info);

// Choice 1..28.
RESOLUTION_INFO ResolutionByChoice(int choice);

// Lines of "vexa encode --resolution list".
std::string DescribeResolutionList();

const char* StandardName(int standard);

// The geometry of a stream of this resolution whose format block gives the
// picture size.
inline FRAME_GEOMETRY StreamGeometry(const RESOLUTION_INFO& resolution, int blockWidth, int blockHeight) {
    return StreamGeometry(resolution.fieldsPerFrame, resolution.blankLines, resolution.uncompressed, blockWidth,
                          blockHeight);
}
