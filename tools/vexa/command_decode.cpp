// vexa decode: the frames of a TQXn stream through the codec's
// decompression messages into whatever FFmpeg writes for the output's name,
// with the file's sound.
#include <stdio.h>

#include <string>

#include "tools/vexa/batch.h"
#include "tools/vexa/commands.h"
#include "tools/vexa/decode_frames.h"
#include "tools/vexa/decode_plan.h"

namespace {

// The run's end: nothing left that passes for a decode when no frame was
// written, the files put in place (or, when interrupted, kept with what was
// decoded, or discarded with --no-partial), a stop at a damaged frame
// failed, and the summary.
int FinishDecode(const DECODE_OPTIONS& o, const DECODE_INPUT& input, DECODE_CODEC& codec, DECODE_OUTPUT& output,
                 const DECODE_COUNTS& counts, Progress& progress) {
    const std::string& name = input.name;
    const DAMAGE_REPORT& report = counts.report;
    const long written = counts.written, damaged = counts.damaged;
    VideoOutput& writer = *output.writer;
    double wall = progress.Elapsed();
    progress.Finish();
    if (written == 0) {
        // Nothing decoded: no file that passes for one is left.
        const long drops = report.Count(FRAME_DROPPED);
        if (damaged)
            Fail("%s: no frame could be decoded (%ld damaged%s)", name.c_str(), damaged,
                 drops ? (", " + std::to_string(drops) + " drop frames").c_str() : "");
        if (drops) Fail("%s: no frame could be decoded (%ld drop frames)", name.c_str(), drops);
        Fail("%s: no frames to decode%s", name.c_str(), o.start ? " from there" : "");
    }
    bool interrupted = StopRequested();
    if (interrupted && o.noPartial) {
        fprintf(stderr, "vexa: interrupted; nothing written (--no-partial)\n");
        return StopExitCode();
    }
    writer.Finish();
    if (output.soundFile) output.soundFile->Finish();
    progress.ReportSize(writer.bytesWritten());
    if (!counts.stopProblem.empty())
        Fail("%s: frame %ld is damaged (%s); stopped after %ld frames, written to %s", name.c_str(), counts.stoppedAt,
             counts.stopProblem.c_str(), written, writer.target().c_str());
    if (interrupted) {
        fprintf(stderr, "vexa: interrupted: %s holds the %ld frame%s decoded so far\n", writer.target().c_str(),
                written, written == 1 ? "" : "s");
        return StopExitCode();
    }
    const long drops = report.Count(FRAME_DROPPED);
    if (!o.quiet) {
        fprintf(stderr, "%s: %ld frame%s of %s (%s, %d x %d), %s", writer.target().c_str(), written,
                written == 1 ? "" : "s", name.c_str(), input.resolution.name.c_str(), codec.width, codec.height,
                writer.description().c_str());
        if (output.track) fprintf(stderr, "; sound: %s", output.track->description().c_str());
        if (drops) fprintf(stderr, "; %ld drop frame%s repeated", drops, drops == 1 ? "" : "s");
        const long same = report.Count(FRAME_SAME_CHUNK);
        if (same) fprintf(stderr, "; %ld frame%s showing the chunk before again", same, same == 1 ? "" : "s");
        if (damaged)
            fprintf(stderr, "; %ld damaged: %ld repeated, %ld left out", damaged,
                    report.CountDone(ACTION_REPEATED) + report.CountDone(ACTION_NEXT_REPEATED) - drops -
                        report.Count(FRAME_SAME_CHUNK),
                    counts.skipped);
        for (const FILE_FINDING_ENTRY& f : report.findings) fprintf(stderr, "; %s", FileFindingLine(f).c_str());
        fprintf(stderr, "\n");
    } else if (!report.findings.empty()) {
        fprintf(stderr, "vexa: %s: %s\n", name.c_str(), report.Summary().c_str());
    }
    if (o.verbose) PrintTimingReport(*codec.codec, "Decompression performance seconds/cycle", wall, stderr);
    return 0;
}

}  // namespace

// The stages of a decode, in order.
int RunDecode(int argc, char** argv) {
    Arguments args("decode", argc, argv);
    if (args.PrintedHelp()) return 0;
    if (IsBatchRun(args)) return RunBatch(args, kDecodeBatch);
    const DECODE_OPTIONS options = ParseDecodeOptions(args);
    // Nothing is opened for writing before this.
    CheckDecodeTargets(options);

    DECODE_INPUT input = OpenDecodeInput(options);
    DECODE_CODEC codec = OpenDecodeCodec(options, input);
    DECODE_OUTPUT output = OpenDecodeOutput(options, input, codec);
    PlanDecodeSound(options, input, codec, output);
    DECODE_WORKERS workers = OpenDecodeWorkers(options, input, codec, output);

    Progress progress("decode", ExpectedDecodeFrames(options, input), options.quiet);
    progress.ReportTo(options.progress, codec.rate.value());
    DECODE_COUNTS counts = WriteDecodeFrames(options, input, codec, output, workers, progress);
    WriteDecodeTimeline(options, input, codec, workers, counts);
    return FinishDecode(options, input, codec, output, counts, progress);
}
