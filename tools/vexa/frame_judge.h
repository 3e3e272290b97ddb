// The frame stage's judgement of one frame of a TQXn timeline: what the
// reader found, the layout check, then the codec's own decode and its
// verdict on the fields' coded data. "Whole" is said only of a frame that
// passed all three; a damaged frame is readable when the codec still
// decodes a picture from it.
#pragma once

#include <string>

#include "host/frame_check.h"
#include "tools/vexa/codec_host.h"
#include "tools/vexa/input.h"

struct FRAME_JUDGEMENT {
    bool whole = false;     // read whole, its layout intact, decoded without a fault
    bool readable = false;  // the codec decodes a picture from its bytes (whole ones too)
    FRAME_DAMAGE damage = FRAME_BAD_LAYOUT;  // when not whole
    std::string reason;                      // when not whole
    FRAME_LAYOUT layout;                     // the layout check of its bytes
};

// Judges the frame with codec (decompressing the stream), decoding into
// pixels (room for the codec's output picture); the picture is there when
// readable. A frame the file means as the frame before it again (a drop
// frame) is neither decoded nor readable.
FRAME_JUDGEMENT JudgeFrame(const TQXN_FRAME& frame, const FRAME_GEOMETRY& geometry, CodecInstance& codec,
                           uint8_t* pixels);
