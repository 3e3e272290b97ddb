// What a TQXn stream is, worked out from one of its frames. GStreamer's AVI
// demuxer hands the stream out without its format block, so the block the
// decompressor negotiates with is rebuilt here from what the frame says:
// a JPEG field names its resolution code and standard in its header, and
// its frame header gives the field's size; the "1:1" frames are told apart
// by their exact length and end marks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "format/codec_format.h"
#include "host/frame_check.h"

struct PROBED_STREAM {
    int row;                  // row of g_ResolutionTable
    CODEC_FORMAT block;       // the format block the stream was stored with
    FRAME_GEOMETRY geometry;  // what every frame of the stream must look like
    int width, height;        // the picture the decompressor offers
    bool interlaced;          // two fields a frame
    bool bottomFieldFirst;    // field 1 carries the picture's odd lines
    int standard;             // 1 NTSC, 2 PAL, 0 neither (legacy rows)
};

// Fills stream from frame (length bytes) and returns true, or returns false
// with the reason in problem.
bool ProbeStream(const uint8_t* frame, size_t length, PROBED_STREAM* stream, std::string* problem);
