/*
 * Decides whether a judged frame's bytes go into the copy, and describes each frame that is not
 * whole for the damage report.
 */
#include "tools/vexa/salvage_frames.h"

bool SalvageFrame(const TQXN_FRAME& frame, const FRAME_JUDGEMENT& judged, SALVAGE_POLICY policy,
                  FRAME_DAMAGE_ENTRY* entry, bool* damaged) {
    *damaged = !judged.whole;
    if (judged.whole) return true;
    // A frame without bytes becomes a drop frame under every policy, SALVAGE_KEEP_ALL included.
    bool keep = !ShowsFrameBefore(judged.damage) && !frame.data.empty();
    if (policy == SALVAGE_KEEP_READABLE) keep = keep && judged.readable;
    if (policy == SALVAGE_DROP_DAMAGED) keep = false;
    *entry = {frame.number, judged.damage, judged.reason, keep ? ACTION_KEPT : ACTION_DROP_FRAME};
    return keep;
}
