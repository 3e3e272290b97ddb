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
#include "tools/vexa/damage_report.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/input.h"
#include "tools/vexa/output.h"
#include "tools/vexa/rebuild_stream.h"
#include "tools/vexa/repair_check.h"
#include "tools/vexa/salvage_frames.h"
#include "tools/vexa/salvage_sound.h"

namespace {

}  // namespace

int RunRepair(int argc, char** argv) {
    Arguments args("repair", argc, argv);
    if (args.PrintedHelp()) return 0;
    if (args.positional().size() != 1) FailUsage("repair: name one TQXn AVI file (see vexa repair --help)");
    const std::string path = args.positional()[0];
    const std::string output = args.Value("output");
    if (output.empty()) FailUsage("repair: say where to write with -o OUT.avi");
    if (IsStandardStream(output)) FailUsage("repair: the new file needs a name: its index is written at the end");
    const std::string reportPath = args.Value("report");
    const bool overwrite = OverwriteOption(args);
    if (args.Has("keep-damaged") && args.Has("drop-damaged"))
        FailUsage("repair: --keep-damaged and --drop-damaged say opposite things");
    const SALVAGE_POLICY policy = args.Has("drop-damaged")   ? SALVAGE_DROP_DAMAGED
                                  : args.Has("keep-damaged") ? SALVAGE_KEEP_ALL
                                                             : SALVAGE_KEEP_READABLE;
    SOUND_CHOICE soundChoice;
    soundChoice.wanted = !args.Has("no-audio");
    soundChoice.trackGiven = args.Has("audio-track");
    soundChoice.track = (int)args.Number("audio-track", 0, 0, 1000);
    if (args.Has("no-audio") && soundChoice.trackGiven)
        FailUsage("repair: --no-audio leaves the sound out; --audio-track wants it");

    if (args.Has("audio")) {
        AVCodecParameters* given = avcodec_parameters_alloc();
        if (!given) throw std::bad_alloc();
        std::string problem;
        const bool ok = ParseSoundFormat(args.Value("audio"), given, &problem);
        avcodec_parameters_free(&given);
        if (!ok) FailUsage("repair: %s", problem.c_str());
    }

    // Nothing is opened for writing before this.
    CheckOutputTarget(output, {path}, overwrite);
    if (!reportPath.empty()) {
        if (reportPath == output) FailUsage("repair: --report needs a file of its own");
        CheckOutputTarget(reportPath, {path, output}, overwrite);
    }

    // The source and its stream format; a file whose headers are gone has
    // its stream rebuilt from the frames its bytes hold.
    std::unique_ptr<TqxnSource> source;
    try {
        source.reset(new TqxnSource(path, soundChoice));
    } catch (const VexaError& e) {
        SCANNED_STREAM scan;
        if (IsStandardStream(path) || !ScanForFrames(path, &scan)) throw;
        REPAIR_OPTIONS o;
        o.path = path;
        o.name = InputName(path);
        o.output = output;
        o.reportPath = reportPath;
        o.overwrite = overwrite;
        o.quiet = args.Has("quiet");
        o.policy = policy;
        o.audio = args.Value("audio");
        o.noAudio = args.Has("no-audio");
        std::string why = e.what();
        if (why.compare(0, o.name.size() + 2, o.name + ": ") == 0) why = why.substr(o.name.size() + 2);
        return RebuildFromFrames(o, scan, why);
    }
    TqxnSource& reader = *source;
    if (args.Has("audio"))
        fprintf(stderr, "vexa: %s: --audio is not used: the file's header gives its sound's format\n",
                InputName(path).c_str());
    reader.KeepUnnamedChunks();
    const std::string name = InputName(path);
    STREAM_FORMAT stream = ReadStreamFormat(reader.format());
    RESOLUTION_INFO resolution = StreamResolution(name, reader.format(), stream);
    const FRAME_GEOMETRY geometry = StreamGeometry(resolution, stream.width, stream.height);
    FRAME_RATE rate = reader.frameRate().known() ? reader.frameRate() : DefaultFrameRate(resolution.standard);

    // The codec judges each frame as decode would; where it does not take
    // the stream, the layout check alone does.
    CodecLibrary library;
    FrameJudges judges(library, reader.format(), geometry, ThreadsOption(args), name);
    if (!judges.decodes()) fprintf(stderr, "vexa: %s; frames are judged by their layout alone\n", judges.refusal().c_str());

    // The new file.
    OutputFile file(output, overwrite);
    TqxnWriter writer(file, reader.format(), rate, reader.sampleAspect());
    const AVStream* sound = reader.soundStream();
    const int soundIndex = sound ? writer.AddCopiedStream(sound) : -1;
    writer.Start();

    // Frame by frame on the timeline, the sound as it comes.
    DAMAGE_REPORT report;
    report.file = name;
    SoundChunks chunks;
    std::vector<PacketPtr> packets, ready;
    RepairRecord record;
    auto writeSound = [&](bool final) {
        chunks.Add(packets, ready);
        if (final) chunks.Finish(ready);
        record.AddSound(ready);
        if (sound) writer.WriteCopied(ready, soundIndex, sound->time_base);
        ready.clear();
    };
    long whole = 0, kept = 0;
    bool lastKeptDamaged = false;  // the last frame is damaged and kept
    std::vector<PacketPtr> tail = JudgeTimeline(reader, judges, sound != nullptr, [] { return StopRequested(); },
                                                [&](JUDGED_FRAME& item) {
        packets.swap(item.sound);
        writeSound(false);
        const TQXN_FRAME& frame = item.frame;
        FRAME_DAMAGE_ENTRY entry;
        bool damaged = false;
        bool keep = SalvageFrame(frame, item.judged, policy, &entry, &damaged);
        lastKeptDamaged = keep && damaged;
        writer.WriteFrame(frame.data.data(), keep ? (uint32_t)frame.data.size() : 0, frame.number);
        record.AddFrame(frame, keep);
        whole += keep && !damaged;
        if (frame.unnamed)
            fprintf(stderr,
                    "vexa: %s: frame %ld of the new file is the video chunk at byte %lld, which the index does not "
                    "name; its place on the timeline is not known: it is kept in file order, the frames after it "
                    "are a frame later\n",
                    name.c_str(), frame.number, (long long)frame.pos);
        if (!damaged) return;
        kept += keep;
        report.damaged.push_back(entry);
        // The capture's own drop frames are no repair.
        if (!ShowsFrameBefore(entry.damage))
            fprintf(stderr, "vexa: %s: %s\n", name.c_str(), FrameDamageLine(entry).c_str());
    });
    for (PacketPtr& p : tail) packets.push_back(std::move(p));
    if (StopRequested()) {
        fprintf(stderr, "vexa: interrupted; nothing written\n");
        return StopExitCode();
    }
    writeSound(true);
    report.frames = reader.timelineLength();
    report.findings = reader.Findings();
    FRAME_DAMAGE_ENTRY missing;
    if (reader.MissingFrames(&missing)) report.damaged.push_back(missing);
    if (whole == 0) {
        // Not one frame to show: no file that passes for one is left.
        report.findings.push_back({FILE_NO_WHOLE_FRAME, std::to_string(report.frames) + " frames, none whole"});
        if (!reportPath.empty()) WriteDamageReport(report, reportPath);
        Fail("%s: nothing to salvage (%s)", name.c_str(), report.Summary().c_str());
    }
    writer.Finish(false);
    // Nothing goes into place that does not hold what the source holds.
    std::string worse = record.Check(path, file.written(), sound != nullptr);
    if (!worse.empty()) {
        file.Discard();
        Fail("%s: the repaired file would not hold the source's frames and sound as they are: %s; nothing is written",
             name.c_str(), worse.c_str());
    }
    file.Commit();
    if (!reportPath.empty()) WriteDamageReport(report, reportPath);

    // What the new file makes good of the file's faults.
    for (const FILE_FINDING_ENTRY& f : report.findings) {
        const char* done = f.finding == FILE_NO_INDEX         ? "; the new file has its index"
                           : f.finding == FILE_CUT            ? "; the new file ends with the last frame found"
                           : f.finding == FILE_LAST_CHUNK_CUT && lastKeptDamaged ? "; the new file keeps what of it was written"
                           : f.finding == FILE_LAST_CHUNK_CUT ? "; it is a drop frame in the new file"
                           : f.finding == FILE_SHARED_CHUNK   ? "; they are drop frames in the new file"
                           : f.finding == FILE_LOST_STRETCH   ? "; the new file holds what was found around it"
                           : f.finding == FILE_UNNAMED_CHUNKS ? "; the new file's index names them all"
                           : f.finding == FILE_INDEX_CUT      ? "; the new file has its index"
                           : f.finding == FILE_NAMES_LOST     ? "; the new file names them again"
                           : f.finding == FILE_SOUND_LOST     ? "; the new file holds the sound as it was read"
                                                              : "";
        fprintf(stderr, "vexa: %s: %s%s\n", name.c_str(), FileFindingLine(f).c_str(), done);
    }
    if (!args.Has("quiet")) {
        const long drops = report.Count(FRAME_DROPPED);
        const long same = report.Count(FRAME_SAME_CHUNK);
        const long made = report.CountDone(ACTION_DROP_FRAME) - drops - same;
        fprintf(stderr, "%s: %ld frame%s of %s (%s): %ld whole", writer.container() ? file.target().c_str() : "",
                report.frames, report.frames == 1 ? "" : "s", name.c_str(), resolution.name.c_str(), whole);
        if (drops) fprintf(stderr, ", %ld drop frame%s of the capture", drops, drops == 1 ? "" : "s");
        if (same) fprintf(stderr, ", %ld naming the chunk before again made drop frames", same);
        if (made) fprintf(stderr, ", %ld damaged made drop frame%s", made, made == 1 ? "" : "s");
        if (kept) fprintf(stderr, ", %ld damaged kept as %s", kept, kept == 1 ? "it is" : "they are");
        if (sound) fprintf(stderr, "; sound: %ld chunks, %s", chunks.chunks(), ByteCount((double)chunks.bytes()).c_str());
        fprintf(stderr, "\n");
    }
    return 0;
}
