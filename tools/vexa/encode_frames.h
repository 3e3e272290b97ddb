// vexa encode's frame stage and its file: the pictures brought to the file's
// constant rate, compressed by the codec instances of the worker threads,
// and written in order with the sound that is due by each frame.
#pragma once

#include <memory>

#include "tools/vexa/encode_plan.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/output.h"
#include "tools/vexa/progress.h"
#include "tools/vexa/sound.h"

// The TQXn AVI file being written, with its sound track when the input has
// one. The file is put in place by its Commit, through the writer's Finish.
struct ENCODE_OUTPUT {
    std::unique_ptr<OutputFile> file;
    std::unique_ptr<TqxnWriter> writer;
    std::unique_ptr<SoundTrack> track;  // none without sound
};
ENCODE_OUTPUT OpenEncodeOutput(const ENCODE_OPTIONS& options, const ENCODE_INPUT& input, const ENCODE_CODEC& codec,
                               FRAME_RATE rate);

// The frames the file's timeline will count: the limit, or the input's
// estimate where it is smaller or there is no limit.
long ExpectedEncodeFrames(const ENCODE_OPTIONS& options, const ENCODE_PICTURES& pictures);

struct ENCODE_COUNTS {
    long frames = 0;        // frames written
    double bytes = 0;       // of compressed pictures
    long duplicated = 0;    // repeated to keep the constant rate
    long dropped = 0;       // left out to keep it
};
// Compresses and writes every frame until the input ends, the limit is met
// or a stop is asked for; ends every codec sequence.
ENCODE_COUNTS WriteEncodeFrames(const ENCODE_OPTIONS& options, ENCODE_INPUT& input, ENCODE_CODEC& codec,
                                ENCODE_PICTURES& pictures, FRAME_RATE rate, ENCODE_OUTPUT& output, Progress& progress);
