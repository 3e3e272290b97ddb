// What a run found wrong with a TQXn file, frame by frame and as a whole,
// in the words every host uses: the summary line, the lines on standard
// error and the JSON report (decode --report, repair --report, and the
// "damage" member of info --json) all come from here, in one fixed shape.
#pragma once

#include <string>
#include <vector>

#include "host/frame_check.h"

struct DAMAGE_REPORT {
    std::string file;
    long frames = 0;  // the frames of the timeline
    std::vector<FRAME_DAMAGE_ENTRY> damaged;
    std::vector<FILE_FINDING_ENTRY> findings;

    long Count(FRAME_DAMAGE damage) const;
    long CountDone(FRAME_ACTION action) const;
    // The frames that are neither whole nor drop frames of the capture
    // (those with corrupt coded data too, which still show a picture).
    long Lost() const;
    // {"file": ..., "frames": N, "whole": N, "drop_frames": N, "unreadable": N,
    //  "same_chunk": N, "bad_layout": N, "corrupt_data": N, "missing": N, "findings": [{"kind", "text", "detail"}],
    //  "damaged": [{"frame", "damage", "text", "reason", "action"}]}
    std::string Json() const;
    // "4 drop frames, 1 unreadable; the file is cut" (empty when all is whole)
    std::string Summary() const;
};

// Writes the report to path (a temporary name first); fails with a message.
void WriteDamageReport(const DAMAGE_REPORT& report, const std::string& path);
