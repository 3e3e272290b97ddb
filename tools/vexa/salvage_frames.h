// What becomes of each frame of a damaged file's timeline in its salvaged
// copy: a whole frame keeps its bytes, anything else is a drop frame in its
// place, so the timeline and the sound's sync survive.
#pragma once

#include "host/frame_check.h"
#include "tools/vexa/input.h"

// True when the frame's bytes go into the copy as they are. entry is filled
// (and *damaged set) for a frame that is not whole: a drop frame of the
// source, or one that cannot be read or fails the layout check, which is
// then kept as a drop frame (or as it is, with keepDamaged, when there are
// bytes to keep).
bool SalvageFrame(const TQXN_FRAME& frame, const FRAME_GEOMETRY& geometry, bool keepDamaged, FRAME_DAMAGE_ENTRY* entry,
                  bool* damaged);
