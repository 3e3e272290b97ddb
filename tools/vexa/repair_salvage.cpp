/*
 * Carries a repair from its command line to a checked file in its place. The source is opened and
 * its format read, then OpenRepairFile starts the new file and SalvageTimeline fills it frame by
 * frame. While it writes, REPAIR_RESULT gathers the damage report, the record for the check and
 * the counts. PlaceRepairedFile and PrintRepairSummary work from those, so they come after it. A
 * new file that fails its check is discarded, not committed.
 */
#include "tools/vexa/repair_salvage.h"

#include <stdio.h>

#include "tools/vexa/commands.h"
#include "tools/vexa/salvage_frames.h"

REPAIR_OPTIONS ParseRepairOptions(const Arguments& args) {
    REPAIR_OPTIONS o;
    if (args.positional().size() != 1) FailUsage("repair: name one TQXn AVI file (see vexa repair --help)");
    o.path = args.positional()[0];
    o.name = InputName(o.path);
    o.output = args.Value("output");
    if (o.output.empty()) FailUsage("repair: say where to write with -o OUT.avi");
    if (IsStandardStream(o.output)) FailUsage("repair: the new file needs a name: its index is written at the end");
    o.reportPath = args.Value("report");
    o.overwrite = OverwriteOption(args);
    if (args.Has("keep-damaged") && args.Has("drop-damaged"))
        FailUsage("repair: --keep-damaged and --drop-damaged say opposite things");
    // With neither option given, the damaged frames the codec can still read are kept.
    o.policy = args.Has("drop-damaged")   ? SALVAGE_DROP_DAMAGED
               : args.Has("keep-damaged") ? SALVAGE_KEEP_ALL
                                          : SALVAGE_KEEP_READABLE;
    o.noAudio = args.Has("no-audio");
    o.sound.wanted = !o.noAudio;
    o.sound.trackGiven = args.Has("audio-track");
    o.sound.track = (int)args.Number("audio-track", 0, 0, 1000);
    if (o.noAudio && o.sound.trackGiven) FailUsage("repair: --no-audio leaves the sound out; --audio-track wants it");
    o.audio = args.Value("audio");
    // This only tests the text, so that a wrong format is refused before any file is opened; the
    // parsed parameters are thrown away and the text itself stays in the options.
    if (args.Has("audio")) {
        AVCodecParameters* given = avcodec_parameters_alloc();
        if (!given) throw std::bad_alloc();
        std::string problem;
        const bool ok = ParseSoundFormat(o.audio, given, &problem);
        // Freed before the result is looked at, so that a refusal does not leak it.
        avcodec_parameters_free(&given);
        if (!ok) FailUsage("repair: %s", problem.c_str());
    }
    o.quiet = args.Has("quiet");
    o.threads = ThreadsOption(args);
    return o;
}

void CheckRepairTargets(const REPAIR_OPTIONS& o) {
    CheckOutputTarget(o.output, {o.path}, o.overwrite);
    if (!o.reportPath.empty()) {
        // The two paths are compared first because the report would otherwise be written over the
        // repaired file.
        if (o.reportPath == o.output) FailUsage("repair: --report needs a file of its own");
        CheckOutputTarget(o.reportPath, {o.path, o.output}, o.overwrite);
    }
}

bool OpenRepairSource(const REPAIR_OPTIONS& o, std::unique_ptr<TqxnSource>* source, SCANNED_STREAM* scan,
                      std::string* why) {
    try {
        source->reset(new TqxnSource(o.path, o.sound));
    } catch (const VexaError& e) {
        // A standard stream cannot be scanned from its beginning again. There, and where the scan
        // finds nothing, the reader's own error goes on to the caller unchanged.
        if (IsStandardStream(o.path) || !ScanForFrames(o.path, scan)) throw;
        *why = e.what();
        // The caller gets the reason without the file's name in front: with the name a.avi, the 7
        // characters of "a.avi: " are cut from the message. A message that begins otherwise stays
        // whole.
        if (why->compare(0, o.name.size() + 2, o.name + ": ") == 0) *why = why->substr(o.name.size() + 2);
        return false;
    }
    // The option serves only a stream rebuilt without its headers, so it is named as unused rather
    // than refused.
    if (!o.audio.empty())
        fprintf(stderr, "vexa: %s: --audio is not used: the file's header gives its sound's format\n", o.name.c_str());
    (*source)->KeepUnnamedChunks();
    return true;
}

REPAIR_STREAM PlanRepairStream(const REPAIR_OPTIONS& o, TqxnSource& source) {
    REPAIR_STREAM s;
    STREAM_FORMAT stream = ReadStreamFormat(source.format());
    s.resolution = StreamResolution(o.name, source.format(), stream);
    s.geometry = StreamGeometry(s.resolution, stream.width, stream.height);
    // A header without a usable frame rate falls back on the rate of the video standard that the
    // resolution belongs to.
    s.rate = source.frameRate().known() ? source.frameRate() : DefaultFrameRate(s.resolution.standard);
    return s;
}

// The writer is built on the output file, so the file is made first. The copied sound stream has
// to be added before Start, which begins the file. out.sound only points at the source's stream,
// so the source must outlive the returned record.
REPAIR_FILE OpenRepairFile(const REPAIR_OPTIONS& o, TqxnSource& source, FRAME_RATE rate) {
    REPAIR_FILE out;
    out.file.reset(new OutputFile(o.output, o.overwrite));
    out.writer.reset(new TqxnWriter(*out.file, source.format(), rate, source.sampleAspect()));
    out.sound = source.soundStream();
    out.soundIndex = out.sound ? out.writer->AddCopiedStream(out.sound) : -1;
    out.writer->Start();
    return out;
}

namespace {

// Sound read so far, joined into the source's chunks, into the new file.
void WriteSalvagedSound(REPAIR_FILE& out, REPAIR_RESULT& r, std::vector<PacketPtr>& packets, bool final) {
    // A chunk is known to be complete only when the next one begins, so ready may stay empty for a
    // while and hold sound that came with an earlier frame. Only the final call closes the last
    // chunk.
    std::vector<PacketPtr> ready;
    r.chunks.Add(packets, ready);
    if (final) r.chunks.Finish(ready);
    // The record takes the same joined packets as the writer, and takes them first, so its sum
    // covers exactly what is handed over for writing.
    r.record.AddSound(ready);
    if (out.sound) out.writer->WriteCopied(ready, out.soundIndex, out.sound->time_base);
}

// One frame of the timeline: kept or made a drop frame, named.
void SalvageItem(const REPAIR_OPTIONS& o, REPAIR_FILE& out, REPAIR_RESULT& r, JUDGED_FRAME& item) {
    // Sound that came with the frame goes in ahead of it, also when the frame itself becomes a
    // drop frame.
    WriteSalvagedSound(out, r, item.sound, false);
    const TQXN_FRAME& frame = item.frame;
    FRAME_DAMAGE_ENTRY entry;
    bool damaged = false;
    bool keep = SalvageFrame(frame, item.judged, o.policy, &entry, &damaged);
    // Set anew for each frame, so after the timeline it speaks of the last one; the summary needs
    // it to say what became of a cut last chunk.
    r.lastKeptDamaged = keep && damaged;
    // A size of 0 writes a drop frame. It keeps its number, so the later frames stay at their
    // times.
    out.writer->WriteFrame(frame.data.data(), keep ? (uint32_t)frame.data.size() : 0, frame.number);
    r.record.AddFrame(frame, keep);
    r.whole += keep && !damaged;
    if (frame.unnamed)
        fprintf(stderr,
                "vexa: %s: frame %ld of the new file is the video chunk at byte %lld, which the index does not "
                "name; its place on the timeline is not known: it is kept in file order, the frames after it "
                "are a frame later\n",
                o.name.c_str(), frame.number, (long long)frame.pos);
    // SalvageFrame fills entry only for a frame that is not whole, so nothing may read it before
    // this point.
    if (!damaged) return;
    r.kept += keep;
    r.report.damaged.push_back(entry);
    // The capture's own drop frames are no repair.
    if (!ShowsFrameBefore(entry.damage)) fprintf(stderr, "vexa: %s: %s\n", o.name.c_str(), FrameDamageLine(entry).c_str());
}

}  // namespace

void SalvageTimeline(const REPAIR_OPTIONS& o, TqxnSource& source, FrameJudges& judges, REPAIR_FILE& out,
                     REPAIR_RESULT& r) {
    r.report.file = o.name;
    std::vector<PacketPtr> tail = JudgeTimeline(source, judges, out.sound != nullptr, [] { return StopRequested(); },
                                                [&](JUDGED_FRAME& item) { SalvageItem(o, out, r, item); });
    // After a stop the last sound chunk is still open and the report has no totals, so the result
    // is not fit for PlaceRepairedFile.
    if (StopRequested()) return;
    WriteSalvagedSound(out, r, tail, true);
    // The totals and findings are asked for only now, when the whole timeline has been read.
    r.report.frames = source.timelineLength();
    r.report.findings = source.Findings();
    FRAME_DAMAGE_ENTRY missing;
    // Frames the source reports as missing were never handed to SalvageItem; they enter the report
    // as one entry and are not counted in whole or kept.
    if (source.MissingFrames(&missing)) r.report.damaged.push_back(missing);
}

void PlaceRepairedFile(const REPAIR_OPTIONS& o, REPAIR_FILE& out, REPAIR_RESULT& r) {
    // Damaged frames that were kept do not count here: 300 kept and none whole still ends in
    // failure. The report is written first, so that it tells why.
    if (r.whole == 0) {
        // Not one frame to show: no file that passes for one is left.
        r.report.findings.push_back({FILE_NO_WHOLE_FRAME, std::to_string(r.report.frames) + " frames, none whole"});
        if (!o.reportPath.empty()) WriteDamageReport(r.report, o.reportPath);
        Fail("%s: nothing to salvage (%s)", o.name.c_str(), r.report.Summary().c_str());
    }
    // Finish comes before the check because the check opens the file as a reader would and needs
    // it complete. Commit comes last, so a failed check leaves the target untouched.
    out.writer->Finish(false);
    // Nothing goes into place that does not hold what the source holds.
    std::string worse = r.record.Check(o.path, out.file->written(), out.sound != nullptr);
    if (!worse.empty()) {
        out.file->Discard();
        Fail("%s: the repaired file would not hold the source's frames and sound as they are: %s; nothing is written",
             o.name.c_str(), worse.c_str());
    }
    out.file->Commit();
    if (!o.reportPath.empty()) WriteDamageReport(r.report, o.reportPath);
}

void PrintRepairSummary(const REPAIR_OPTIONS& o, const REPAIR_STREAM& stream, const REPAIR_FILE& out,
                        const REPAIR_RESULT& r) {
    const DAMAGE_REPORT& report = r.report;
    // What the new file makes good of the file's faults.
    for (const FILE_FINDING_ENTRY& f : report.findings) {
        // The two cases of a cut last chunk depend on their order: the one that also asks for
        // lastKeptDamaged must stand before the plain one, which would otherwise take both.
        const char* done = f.finding == FILE_NO_INDEX         ? "; the new file has its index"
                           : f.finding == FILE_CUT            ? "; the new file ends with the last frame found"
                           : f.finding == FILE_LAST_CHUNK_CUT && r.lastKeptDamaged ? "; the new file keeps what of it was written"
                           : f.finding == FILE_LAST_CHUNK_CUT ? "; it is a drop frame in the new file"
                           : f.finding == FILE_SHARED_CHUNK   ? "; they are drop frames in the new file"
                           : f.finding == FILE_LOST_STRETCH   ? "; the new file holds what was found around it"
                           : f.finding == FILE_UNNAMED_CHUNKS ? "; the new file's index names them all"
                           : f.finding == FILE_INDEX_CUT      ? "; the new file has its index"
                           : f.finding == FILE_NAMES_LOST     ? "; the new file names them again"
                           : f.finding == FILE_SOUND_LOST     ? "; the new file holds the sound as it was read"
                                                              : "";
        fprintf(stderr, "vexa: %s: %s%s\n", o.name.c_str(), FileFindingLine(f).c_str(), done);
    }
    // Quiet holds back only the line of counts; the faults above are printed either way.
    if (o.quiet) return;
    const long drops = report.Count(FRAME_DROPPED);
    const long same = report.Count(FRAME_SAME_CHUNK);
    // Drop frames of the capture and repeated chunks are drop frames too and have counts of their
    // own, so they are taken off: of 12 drop frames, 5 from the capture and 3 repeated leave 4
    // made from damaged ones.
    const long made = report.CountDone(ACTION_DROP_FRAME) - drops - same;
    fprintf(stderr, "%s: %ld frame%s of %s (%s): %ld whole", out.writer->container() ? out.file->target().c_str() : "",
            report.frames, report.frames == 1 ? "" : "s", o.name.c_str(), stream.resolution.name.c_str(), r.whole);
    if (drops) fprintf(stderr, ", %ld drop frame%s of the capture", drops, drops == 1 ? "" : "s");
    if (same) fprintf(stderr, ", %ld naming the chunk before again made drop frames", same);
    if (made) fprintf(stderr, ", %ld damaged made drop frame%s", made, made == 1 ? "" : "s");
    if (r.kept) fprintf(stderr, ", %ld damaged kept as %s", r.kept, r.kept == 1 ? "it is" : "they are");
    if (out.sound)
        fprintf(stderr, "; sound: %ld chunks, %s", r.chunks.chunks(), ByteCount((double)r.chunks.bytes()).c_str());
    fprintf(stderr, "\n");
}
