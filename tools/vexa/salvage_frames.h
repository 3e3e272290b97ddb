// What becomes of each frame of a damaged file's timeline in its salvaged
// copy: a whole frame keeps its bytes, and so does a damaged one the codec
// still decodes a picture from (the decoders conceal its faults frame by
// frame); a frame that cannot be read at all, and the capture's own drop
// frames, are drop frames in their places, so the timeline and the sound's
// sync survive.
#pragma once

#include "host/frame_check.h"
#include "tools/vexa/frame_judge.h"
#include "tools/vexa/input.h"

// What repair does with damaged frames.
enum SALVAGE_POLICY {
    SALVAGE_KEEP_READABLE,  // the default: the bytes of every frame the codec reads
    SALVAGE_KEEP_ALL,       // --keep-damaged: the bytes of every damaged frame that has any
    SALVAGE_DROP_DAMAGED,   // --drop-damaged: every damaged frame a drop frame
};

// True when the frame's bytes go into the copy as they are. entry is filled
// (and *damaged set) for a frame that is not whole, with what was done.
bool SalvageFrame(const TQXN_FRAME& frame, const FRAME_JUDGEMENT& judged, SALVAGE_POLICY policy,
                  FRAME_DAMAGE_ENTRY* entry, bool* damaged);
