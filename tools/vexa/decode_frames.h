// vexa decode's frame stage: the frames read in order with the sound due by
// each, judged and decompressed by the codec instances of the worker
// threads, and written as the damage policy answers each; then the
// timeline's findings and the damage report.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/vexa/damage_report.h"
#include "tools/vexa/decode_plan.h"
#include "tools/vexa/progress.h"

// A codec instance of the frame stage with its picture converter; the
// first worker uses the codec the run opened.
struct DECOMPRESS_WORKER {
    std::unique_ptr<CodecInstance> codec;
    std::unique_ptr<PictureFromCodec> converter;
    std::vector<uint8_t> pixels;
};
struct DECODE_WORKERS {
    int count = 1;
    // An output whose frames are coded each by itself is coded on the
    // workers too; the main thread only writes.
    bool code = false;
    std::unique_ptr<PictureEncoders> encoders;
    std::vector<DECOMPRESS_WORKER> workers;
};
DECODE_WORKERS OpenDecodeWorkers(const DECODE_OPTIONS& options, const DECODE_INPUT& input, DECODE_CODEC& codec,
                                 DECODE_OUTPUT& output);

// The frames the run will produce, where it can be told; -1 where not.
long ExpectedDecodeFrames(const DECODE_OPTIONS& options, const DECODE_INPUT& input);

struct DECODE_COUNTS {
    long written = 0, damaged = 0, repeated = 0, skipped = 0;
    DAMAGE_REPORT report;
    long stoppedAt = -1;      // the damaged frame --on-error stop stopped at
    std::string stopProblem;
    bool limitReached = false;  // --frames ended the run before the file's end
};
// Decodes and writes every frame until the file ends, the limit is met, a
// stop is asked for or --on-error stop meets a damaged frame.
DECODE_COUNTS WriteDecodeFrames(const DECODE_OPTIONS& options, DECODE_INPUT& input, DECODE_CODEC& codec,
                                DECODE_OUTPUT& output, DECODE_WORKERS& workers, Progress& progress);

// The timeline's findings put into the report (frames never shown, the
// file's own findings, a file without a whole frame), the report written
// where asked, and every codec sequence ended.
void WriteDecodeTimeline(const DECODE_OPTIONS& options, DECODE_INPUT& input, DECODE_CODEC& codec,
                         DECODE_WORKERS& workers, DECODE_COUNTS& counts);
