// vexa encode: any video FFmpeg reads, or the built-in test signal, into a
// TQXn AVI through the codec's compression messages, with its sound.
#include <stdio.h>

#include "tools/vexa/batch.h"
#include "tools/vexa/commands.h"
#include "tools/vexa/encode_frames.h"
#include "tools/vexa/encode_plan.h"

namespace {

// The run's end: the file put in place (or, when interrupted, kept with
// what was encoded, or discarded with --no-partial) and the summary.
int FinishEncode(const ENCODE_OPTIONS& o, const ENCODE_CODEC& codec, FRAME_RATE rate, ENCODE_OUTPUT& out,
                 const ENCODE_COUNTS& counts, Progress& progress) {
    // The wall time is read before the file is finished, so the timing report at the end measures
    // the codec's share against the encoding alone.
    double wall = progress.Elapsed();
    progress.Finish();
    // This test comes before the one for an interruption, so a run stopped before its first frame
    // fails here too and returns no stop code. It also keeps counts.frames from being zero where
    // the summary divides by it.
    if (counts.frames == 0) Fail("%s: no frames to encode", o.inputName.c_str());
    if (StopRequested()) {
        if (o.noPartial) {
            out.file->Discard();
            fprintf(stderr, "vexa: interrupted; nothing written (--no-partial)\n");
        } else {
            // A partial file goes through the same Finish as a whole one. The return below then
            // skips the rate line, the summary and the timing report.
            out.writer->Finish();
            progress.ReportSize(out.writer->bytesWritten());
            fprintf(stderr, "vexa: interrupted: %s holds the %ld frame%s encoded so far\n", OutputName(o.output).c_str(),
                    counts.frames, counts.frames == 1 ? "" : "s");
        }
        return StopExitCode();
    }
    out.writer->Finish();
    progress.ReportSize(out.writer->bytesWritten());
    // Printed even with --quiet, since the output's timing then differs from the input's.
    if (counts.duplicated || counts.dropped)
        fprintf(stderr, "vexa: %s: brought to a constant %s frames/s: %ld frame%s repeated, %ld dropped\n",
                o.inputName.c_str(), RateText(rate).c_str(), counts.duplicated, counts.duplicated == 1 ? "" : "s",
                counts.dropped);
    if (!o.quiet) {
        fprintf(stderr, "%s: %ld frame%s of %s at %s, %d x %d, %.3f frames/s, %s of pictures (%s a frame)%s%s\n",
                OutputName(o.output).c_str(), counts.frames, counts.frames == 1 ? "" : "s", o.inputName.c_str(),
                codec.resolution.name.c_str(), codec.width, codec.height, rate.value(), ByteCount(counts.bytes).c_str(),
                ByteCount(counts.bytes / counts.frames).c_str(), out.track ? "; sound: " : "",
                out.track ? out.track->description().c_str() : "");
    }
    if (o.verbose) PrintTimingReport(*codec.codec, "Compression performance seconds/cycle", wall, stderr);
    return 0;
}

}  // namespace

// The stages of an encode, in order.
int RunEncode(int argc, char** argv) {
    Arguments args("encode", argc, argv);
    if (args.PrintedHelp()) return 0;
    // Answered before the options are parsed, so the list needs neither an input nor an output,
    // and it goes to stdout.
    if (args.Value("resolution") == "list") {
        fputs(DescribeResolutionList().c_str(), stdout);
        return 0;
    }
    if (IsBatchRun(args)) return RunBatch(args, kEncodeBatch);
    const ENCODE_OPTIONS options = ParseEncodeOptions(args);
    // Nothing is opened for writing before this.
    CheckOutputTarget(options.output, options.testSignal() ? std::vector<std::string>() : args.positional(),
                      options.overwrite);

    // Each stage needs what the ones before it found: the codec is opened for the input, and the
    // rate and the pictures are planned from the codec's resolution. The output comes last because
    // it takes the codec and the rate, so a failure in an earlier stage ends the run before
    // OpenEncodeOutput is reached.
    ENCODE_INPUT input = OpenEncodeInput(options);
    ENCODE_CODEC codec = OpenEncodeCodec(options, input);
    const FRAME_RATE rate = PlanEncodeRate(options, input, codec.resolution);
    ENCODE_PICTURES pictures = PlanEncodePictures(options, input, codec.resolution);
    ENCODE_OUTPUT output = OpenEncodeOutput(options, input, codec, rate);

    Progress progress("encode", ExpectedEncodeFrames(options, pictures), options.quiet);
    progress.ReportTo(options.progress, rate.value());
    // An interrupted run also returns from here with the counts it reached, and FinishEncode
    // decides what becomes of the file.
    ENCODE_COUNTS counts = WriteEncodeFrames(options, input, codec, pictures, rate, output, progress);
    return FinishEncode(options, codec, rate, output, counts, progress);
}
