// What a batch keeps of a decode's damage report: read from the report each
// run writes (and from vexa info --json for an output adopted), carried in
// the run log, and named in the messages and the summary table.
#pragma once

#include <string>
#include <vector>

#include "host/frame_check.h"

// What a decode's damage report says of its input: the frames of each kind
// of damage and the names of the file's findings, in the report's words.
struct RUN_DAMAGE {
    bool known = false;
    long frames = 0, whole = 0, dropFrames = 0, sameChunk = 0, unreadable = 0, badLayout = 0, missing = 0;
    long corruptData = 0;  // frames whose coded data the codec found corrupt
    std::vector<std::string> findings;
    // Frames that could not be shown as they are, and faults of the file (an
    // index naming a chunk again is a way of marking missed frames, as a drop
    // frame is: no fault).
    bool Damaged() const {
        if (unreadable + badLayout + corruptData + missing) return true;
        for (const std::string& f : findings)
            if (f != FileFindingName(FILE_SHARED_CHUNK) && f != FileFindingName(FILE_ZERO_TAIL)) return true;
        return false;
    }
    // "cut, no_index; 1 bad_layout, 4 drop_frame" (empty when all is whole);
    // frames missing at the end are the cut's.
    std::string Names() const;
    std::string Json() const;
};

// Reads the JSON of a damage report into damage; false when the text is not
// such a report.
bool ReadDamageReport(const std::string& text, RUN_DAMAGE* damage);

// The damage report a run wrote, read and removed; unknown when the run
// wrote none (it failed before its end) or it cannot be read.
RUN_DAMAGE TakeDamageReport(const std::string& path);
