// vexa repair's stages before and around the frames: the options as a
// record, the source opened, the new file, the timeline salvaged frame by
// frame with its sound, the file checked and put in place, the summary.
#pragma once

#include <memory>
#include <string>

#include "tools/vexa/arguments.h"
#include "tools/vexa/catalogue.h"
#include "tools/vexa/damage_report.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/frame_judge.h"
#include "tools/vexa/input.h"
#include "tools/vexa/output.h"
#include "tools/vexa/rebuild_stream.h"
#include "tools/vexa/repair_check.h"
#include "tools/vexa/salvage_sound.h"

// Checks the command line; nothing is opened.
REPAIR_OPTIONS ParseRepairOptions(const Arguments& args);
// Refuses outputs that exist (without -y) or name the input.
void CheckRepairTargets(const REPAIR_OPTIONS& options);

// The source's timeline; false, with what the scan of its bytes found and
// why it could not be read, where its headers are gone and its frames can
// still be found (RebuildFromFrames takes it from there).
bool OpenRepairSource(const REPAIR_OPTIONS& options, std::unique_ptr<TqxnSource>* source, SCANNED_STREAM* scan,
                      std::string* why);

// The stream as the source's header gives it.
struct REPAIR_STREAM {
    RESOLUTION_INFO resolution;
    FRAME_GEOMETRY geometry;
    FRAME_RATE rate;
};
REPAIR_STREAM PlanRepairStream(const REPAIR_OPTIONS& options, TqxnSource& source);

// The new file, with the source's sound track copied where it has one.
struct REPAIR_FILE {
    std::unique_ptr<OutputFile> file;
    std::unique_ptr<TqxnWriter> writer;
    const AVStream* sound = nullptr;
    int soundIndex = -1;
};
REPAIR_FILE OpenRepairFile(const REPAIR_OPTIONS& options, TqxnSource& source, FRAME_RATE rate);

// What the salvage of the timeline came to.
struct REPAIR_RESULT {
    DAMAGE_REPORT report;
    RepairRecord record;      // what went into the new file, for its check
    SoundChunks chunks;
    long whole = 0;           // frames kept whole
    long kept = 0;            // damaged frames kept as they are
    bool lastKeptDamaged = false;
};
// Every frame of the timeline judged, kept or made a drop frame, and
// written with the sound that comes with it.
void SalvageTimeline(const REPAIR_OPTIONS& options, TqxnSource& source, FrameJudges& judges, REPAIR_FILE& out,
                     REPAIR_RESULT& result);
// The new file finished, checked against its source and put in place (or
// nothing written, and the reason), with --report.
void PlaceRepairedFile(const REPAIR_OPTIONS& options, REPAIR_FILE& out, REPAIR_RESULT& result);
// What the new file makes good of the file's faults, and the summary.
void PrintRepairSummary(const REPAIR_OPTIONS& options, const REPAIR_STREAM& stream, const REPAIR_FILE& out,
                        const REPAIR_RESULT& result);
