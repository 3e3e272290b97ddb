// vexa repair: a damaged, cut or unindexed TQXn capture salvaged without
// re-encoding. The stages: the source's timeline (TqxnSource, or the frames
// its bytes hold when its headers are gone: RebuildFromFrames), each frame
// judged on the codec's threads (JudgeTimeline), what becomes of it
// (SalvageFrame), the sound chunks joined again (SoundChunks), a new indexed
// AVI written by FFmpeg's muxer (TqxnWriter), the new file's check against
// its source before it goes into place (RepairRecord), and the report of
// what was changed (DAMAGE_REPORT).
#include <stdio.h>

#include <memory>

#include "tools/vexa/commands.h"
#include "tools/vexa/repair_salvage.h"

// The stages of a repair, in order.
int RunRepair(int argc, char** argv) {
    Arguments args("repair", argc, argv);
    if (args.PrintedHelp()) return 0;
    const REPAIR_OPTIONS options = ParseRepairOptions(args);
    // Nothing is opened for writing before this.
    CheckRepairTargets(options);

    // The source and its stream format; a file whose headers are gone has
    // its stream rebuilt from the frames its bytes hold.
    std::unique_ptr<TqxnSource> source;
    SCANNED_STREAM scan;
    std::string why;
    if (!OpenRepairSource(options, &source, &scan, &why)) return RebuildFromFrames(options, scan, why);
    const REPAIR_STREAM stream = PlanRepairStream(options, *source);

    // The codec judges each frame as decode would; where it does not take
    // the stream, the layout check alone does.
    CodecLibrary library;
    FrameJudges judges(library, source->format(), stream.geometry, options.threads, options.name);
    if (!judges.decodes()) fprintf(stderr, "vexa: %s; frames are judged by their layout alone\n", judges.refusal().c_str());

    REPAIR_FILE out = OpenRepairFile(options, *source, stream.rate);
    REPAIR_RESULT result;
    SalvageTimeline(options, *source, judges, out, result);
    if (StopRequested()) {
        fprintf(stderr, "vexa: interrupted; nothing written\n");
        return StopExitCode();
    }
    PlaceRepairedFile(options, out, result);
    PrintRepairSummary(options, stream, out, result);
    return 0;
}
