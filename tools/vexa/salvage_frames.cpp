#include "tools/vexa/salvage_frames.h"

bool SalvageFrame(const TQXN_FRAME& frame, const FRAME_GEOMETRY& geometry, bool keepDamaged, FRAME_DAMAGE_ENTRY* entry,
                  bool* damaged) {
    *damaged = false;
    FRAME_DAMAGE kind = frame.damage;
    std::string reason = frame.reason;
    if (!frame.damaged) {
        FRAME_LAYOUT layout = CheckFrameLayout(frame.data.data(), frame.data.size(), geometry);
        if (layout.intact) return true;
        kind = FRAME_BAD_LAYOUT;
        reason = layout.problem;
    }
    *damaged = true;
    const bool keep = keepDamaged && !ShowsFrameBefore(kind) && !frame.data.empty();
    *entry = {frame.number, kind, reason, keep ? ACTION_NONE : ACTION_DROP_FRAME};
    return keep;
}
