// vexa decode: the frames of a TQXn stream through the codec's
// decompression messages into whatever FFmpeg writes for the output's name,
// with the file's sound.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "tools/vexa/batch.h"
#include "tools/vexa/codec_workers.h"
#include "tools/vexa/commands.h"
#include "tools/vexa/damage_report.h"
#include "tools/vexa/fields.h"
#include "tools/vexa/file_safety.h"
#include "host/damage_policy.h"
#include "tools/vexa/frame_judge.h"
#include "host/frame_check.h"
#include "host/stream_probe.h"
#include "tools/vexa/input.h"
#include "tools/vexa/output.h"
#include "tools/vexa/progress.h"
#include "tools/vexa/sound.h"

namespace {

struct DECODE_ITEM {
    long number = 0;
    TQXN_FRAME frame;                // as the file holds it, damage named
    std::string problem;           // why the frame is damaged; empty when it decoded
    FRAME_DAMAGE damage = FRAME_BAD_LAYOUT;
    FramePtr picture;              // the output picture
    std::vector<PacketPtr> coded;  // the picture coded, where workers code them
    std::vector<PacketPtr> sound;  // sound to write with it
    std::vector<PacketPtr> apart;  // the same for --audio-out
    bool last = false;             // no frame: the end of the sound
};

struct DECOMPRESS_WORKER {
    std::unique_ptr<CodecInstance> codec;
    std::unique_ptr<PictureFromCodec> converter;
    std::vector<uint8_t> pixels;
};

}  // namespace

int RunDecode(int argc, char** argv) {
    Arguments args("decode", argc, argv);
    if (args.PrintedHelp()) return 0;
    if (IsBatchRun(args)) return RunBatch(args, kDecodeBatch);
    if (args.positional().size() != 1) FailUsage("decode: name one TQXn AVI file (see vexa decode --help)");
    const std::string output = args.Value("output");
    if (output.empty()) FailUsage("decode: say where to write with -o OUT");
    CheckProgressTarget(args.Value("progress"), output);
    const std::string path = args.positional()[0];
    const long start = args.Number("start", 0, 0, 100000000);
    const long frameLimit = args.Number("frames", -1, 1, 100000000);
    const std::string onError = args.Choice("on-error", {"repeat", "skip", "stop"}, "repeat");
    const bool quiet = args.Has("quiet");
    const bool overwrite = OverwriteOption(args);
    const int threads = ThreadsOption(args);
    const std::string audioOut = args.Value("audio-out");
    const std::string reportPath = args.Value("report");
    VIDEO_OUTPUT_OPTIONS options;
    options.format = args.Value("format");
    options.codec = args.Value("codec");
    options.pixelFormat = args.Value("pix-fmt");
    options.expandLevels = args.Choice("levels", {"video", "computer"}, "video") == "computer";
    options.singlePicture = frameLimit == 1;
    options.overwrite = overwrite;
    SOUND_CHOICE soundChoice;
    soundChoice.wanted = !args.Has("no-audio");
    soundChoice.trackGiven = args.Has("audio-track");
    soundChoice.track = (int)args.Number("audio-track", 0, 0, 1000);
    if (args.Has("no-audio") && (soundChoice.trackGiven || !audioOut.empty()))
        FailUsage("decode: --no-audio leaves the sound out; --audio-track and --audio-out want it");

    // Nothing is opened for writing before this.
    CheckOutputTarget(output, {path}, overwrite);
    if (!audioOut.empty()) {
        if (audioOut == output) FailUsage("decode: --audio-out needs a file of its own");
        CheckOutputTarget(audioOut, {path, output}, overwrite);
    }
    if (!reportPath.empty()) {
        if (reportPath == output || reportPath == audioOut) FailUsage("decode: --report needs a file of its own");
        CheckOutputTarget(reportPath, {path, output}, overwrite);
    }
    TqxnSource reader(path, soundChoice);
    const std::string name = InputName(path);
    STREAM_FORMAT stream = ReadStreamFormat(reader.format());
    RESOLUTION_INFO resolution = StreamResolution(name, reader.format(), stream);
    // The first frame shows whether the block names the standard its frames
    // are made for; the block's picture size decides what is allocated.
    TQXN_FRAME firstFrame;
    std::vector<PacketPtr> firstSound;
    bool haveFirst = reader.Next(firstFrame, &firstSound);
    std::string forged =
        ForgedBlockProblem(name, stream, resolution, haveFirst && !firstFrame.damaged ? &firstFrame.data : nullptr);
    if (!forged.empty()) Fail("%s", forged.c_str());
    FRAME_GEOMETRY geometry = StreamGeometry(resolution, stream.width, stream.height);

    CodecLibrary library;
    CodecInstance codec(library, ICMODE_DECOMPRESS);
    BITMAPINFOHEADER out = codec.BeginDecompress(reader.format(), name, DescribeRefusedFormat(reader.format()));
    const int width = out.biWidth, height = out.biHeight;
    const uint32_t stride = RgbRowBytes(width);
    FRAME_RATE rate = reader.frameRate().known() ? reader.frameRate() : DefaultFrameRate(resolution.standard);
    // Pictures of a sequence that exist already are replaced only when
    // asked: every name the run would write is looked at before the first is
    // written (and again before they go into place).
    long sequenceLength = reader.frameCount() > start && reader.frameCount() < 0xFFFFFFFFL ? reader.frameCount() - start : 1;
    if (frameLimit > 0) sequenceLength = std::min(sequenceLength, frameLimit);
    std::string existing = IsStandardStream(output) ? std::string() : ExistingPicture(output, start, sequenceLength);
    if (!existing.empty() && existing != output && !overwrite)
        Fail("%s: already exists (-y overwrites it)", existing.c_str());

    VideoOutput writer(output, width, height, rate, resolution, options);
    // yuv422p at the codec's video levels is the fields' own sampling: the
    // codec hands its samples over as they are, with no RGB between.
    bool samples = writer.pixelFormat() == AV_PIX_FMT_YUV422P && !options.expandLevels;
    if (samples) {
        codec.EndDecompress();
        samples = codec.BeginDecompressSamples(reader.format(), width, height);
        if (!samples) codec.BeginDecompress(reader.format(), name, std::string());
    }
    if (samples) writer.SetChromaLocation(resolution.uncompressed ? AVCHROMA_LOC_LEFT : AVCHROMA_LOC_CENTER);
    // Output time 0 is frame --start, where the sound starts, even when the
    // frames from there are left out (--on-error skip).
    writer.SetFirstFrame(start);
    std::unique_ptr<SoundTrack> track, apart;
    std::unique_ptr<SoundOutput> soundFile;
    const AVStream* soundStream = reader.soundStream();
    double startSeconds = (double)start / rate.value();
    if (soundStream) {
        SOUND_PLAN plan;
        if (writer.holdsSound() && PlanSoundForContainer(soundStream->codecpar, writer.container()->oformat, &plan))
            track.reset(new SoundTrack(soundStream, plan, writer.container(), rate, name + ": its sound"));
        else if (audioOut.empty())
            fprintf(stderr, "vexa: %s: the sound is not written: %s holds none (--audio-out FILE.wav writes it)\n",
                    name.c_str(), writer.containerName().c_str());
        if (!audioOut.empty()) {
            soundFile.reset(new SoundOutput(audioOut, overwrite));
            PlanSoundForContainer(soundStream->codecpar, soundFile->container()->oformat, &plan);
            apart.reset(new SoundTrack(soundStream, plan, soundFile->container(), rate, name + ": its sound"));
        }
    } else if (soundChoice.trackGiven || !audioOut.empty()) {
        Fail("%s: has no sound track", name.c_str());
    }
    for (SoundTrack* t : {track.get(), apart.get()})
        if (t) t->SetStart(startSeconds);
    writer.Start();
    if (soundFile) soundFile->Start();

    const int workerCount = threads > 1 ? threads : 1;
    if (threads > 1) KeepFrameMemory();
    // An output whose frames are coded each by itself is coded on the
    // workers too; the main thread only writes.
    const bool workersCode = threads > 1 && writer.codesFramesApart();
    std::unique_ptr<PictureEncoders> encoders;
    if (workersCode) encoders = writer.NewPictureEncoders(workerCount);
    std::vector<DECOMPRESS_WORKER> workers((size_t)workerCount);
    for (int w = 0; w < workerCount; ++w) {
        DECOMPRESS_WORKER& worker = workers[(size_t)w];
        if (w > 0) {
            worker.codec.reset(new CodecInstance(library, ICMODE_DECOMPRESS));
            if (!samples)
                worker.codec->BeginDecompress(reader.format(), name, std::string());
            else if (!worker.codec->BeginDecompressSamples(reader.format(), width, height))
                Fail("%s: the codec offers its samples to one thread and not to another", name.c_str());
        }
        worker.converter.reset(new PictureFromCodec(width, height, writer.pixelFormat(), resolution, options.expandLevels,
                                                    writer.cropTop(), writer.height()));
        worker.pixels.resize(samples ? (size_t)width * 2 * height : (size_t)stride * height);
    }

    long number = 0, produced = 0;
    bool tailSent = false;
    bool limitReached = false;  // --frames ended the run before the file's end
    auto feedSound = [&](std::vector<PacketPtr>& packets) {
        for (PacketPtr& p : packets) {
            if (apart) apart->Feed(track ? RefPacket(p.get()) : std::move(p));
            if (track) track->Feed(std::move(p));
        }
        packets.clear();
    };
    auto takeSound = [&](long pictures, bool final, DECODE_ITEM& item) {
        SoundTrack* tracks[2] = {track.get(), apart.get()};
        std::vector<PacketPtr>* lists[2] = {&item.sound, &item.apart};
        for (int i = 0; i < 2; ++i) {
            if (!tracks[i]) continue;
            if (final)
                tracks[i]->Finish(pictures, *lists[i]);
            else
                tracks[i]->Take(pictures, *lists[i]);
        }
    };
    feedSound(firstSound);
    auto read = [&](DECODE_ITEM& item) -> bool {
        MarkInputThread();
        if (tailSent) return false;
        item.sound.clear();
        item.apart.clear();
        item.picture.reset();
        item.coded.clear();
        item.problem.clear();
        item.last = false;
        for (;;) {
            bool limit = frameLimit > 0 && produced >= frameLimit;
            std::vector<PacketPtr> packets;
            bool got = false;
            if (!limit && !StopRequested()) {
                if (haveFirst) {
                    item.frame = std::move(firstFrame);
                    haveFirst = false;
                    got = true;
                } else {
                    got = reader.Next(item.frame, &packets);
                }
            }
            feedSound(packets);
            if (!got) {
                limitReached = limit;
                // The sound of the last frames may lie in the file after them.
                SoundTrack* any = track ? track.get() : apart.get();
                TQXN_FRAME skipped;
                for (int n = 0; any && (limit || StopRequested()) && InputStillReadable() && !any->Covers(produced) &&
                                n < 200 && reader.Next(skipped, &packets);
                     ++n)
                    feedSound(packets);
                takeSound(produced, true, item);
                item.last = tailSent = true;
                ForgetInputThread();
                return true;
            }
            if (number++ < start) continue;
            item.number = number - 1;
            ++produced;
            takeSound(produced, false, item);
            return true;
        }
    };
    auto work = [&](int w, DECODE_ITEM& item) {
        if (item.last) return;
        DECOMPRESS_WORKER& worker = workers[(size_t)w];
        // The reader's findings, the layout check, then the codec's decode
        // and its verdict on the fields' coded data.
        CodecInstance& instance = w == 0 ? codec : *worker.codec;
        FRAME_JUDGEMENT judged = JudgeFrame(item.frame, geometry, instance, worker.pixels.data());
        item.damage = judged.damage;
        if (!judged.whole) item.problem = judged.reason.empty() ? FrameDamageText(judged.damage) : judged.reason;
        if (item.problem.empty())
            item.picture = samples ? worker.converter->TakeSamples(worker.pixels.data())
                                   : worker.converter->Convert(worker.pixels.data(), stride);
        if (item.picture && encoders) {
            encoders->Encode(item.picture.get(), item.coded);
            item.picture.reset();
        }
    };
    // One picture of the output, as a picture or as the packets a worker
    // coded it into.
    auto writePicture = [&](const DECODE_ITEM& item, long frameNumber) {
        if (workersCode)
            writer.WriteCoded(item.coded, frameNumber);
        else
            writer.WritePicture(item.picture.get(), frameNumber);
    };

    // The packets of an item's sound that begin before the end of the
    // first `pictures` pictures, written; reached[i]: track i had one that
    // does not (all it has before the end is written).
    auto writeSoundBefore = [&](DECODE_ITEM& item, long pictures, bool reached[2]) {
        SoundTrack* tracks[2] = {track.get(), apart.get()};
        std::vector<PacketPtr>* lists[2] = {&item.sound, &item.apart};
        for (int i = 0; i < 2; ++i) {
            if (!tracks[i]) continue;
            std::vector<PacketPtr> kept;
            for (PacketPtr& p : *lists[i]) {
                if (tracks[i]->BeginsBefore(p.get(), pictures))
                    kept.push_back(std::move(p));
                else
                    reached[i] = true;
            }
            lists[i]->swap(kept);
        }
        writer.WritePackets(item.sound);
        if (soundFile) soundFile->WritePackets(item.apart);
    };

    long expected = reader.frameCount() > start ? reader.frameCount() - start : -1;
    if (frameLimit > 0 && (expected < 0 || frameLimit < expected)) expected = frameLimit;
    Progress progress("decode", expected, quiet);
    progress.ReportTo(args.Value("progress"), rate.value());
    long written = 0, damaged = 0, repeated = 0, skipped = 0;
    DAMAGE_REPORT report;
    report.file = name;
    long stoppedAt = -1;
    std::string stopProblem;
    DAMAGE_POLICY policy;               // what each frame becomes, as every host decides it
    policy.choice = onError == "stop" ? DAMAGE_STOP : onError == "skip" ? DAMAGE_LEAVE_OUT : DAMAGE_REPEAT;
    DECODE_ITEM last;                   // the last good frame, for repeating it
    std::vector<FRAME_DAMAGE_ENTRY> heldDrops;  // drop frames waiting for the first picture
    {
        FramePipeline<DECODE_ITEM> pipeline(threads > 1 ? workerCount : 0, (size_t)workerCount * 2 + 2, read, work);
        DECODE_ITEM item;
        while (pipeline.Take(item)) {
            if (!item.last) {
                const FRAME_ANSWER answer =
                    AnswerFrame(&policy, item.number, item.problem.empty() ? nullptr : &item.damage);
                if (!ShowsFrameBefore(item.damage) && !item.problem.empty()) ++damaged;
                if (answer.showing == SHOW_PICTURE) {
                    // Frames held for the first good one take it in their places.
                    for (const FRAME_DAMAGE_ENTRY& e : heldDrops)
                        fprintf(stderr, "vexa: %s: %s\n", name.c_str(), FrameDamageLine(e).c_str());
                    heldDrops.clear();
                    std::vector<long> held = PictureShown(&policy);
                    for (long n : held) writePicture(item, n);
                    written += (long)held.size();
                    repeated += (long)held.size();
                    writePicture(item, item.number);
                    last.picture = std::move(item.picture);
                    last.coded.swap(item.coded);
                    ++written;
                } else if (answer.showing == STOP_HERE) {
                    progress.Finish();
                    report.damaged.push_back({item.number, item.damage, item.problem, ACTION_STOPPED});
                    stopProblem = item.problem;
                    stoppedAt = item.number;
                    // The sound of the last pictures written comes with
                    // this frame and the frames read after it: it is
                    // written up to their end and cut there.
                    bool reached[2] = {!track, !apart};
                    const long pictures = item.number - start;
                    for (int n = 0; n < 200; ++n) {
                        writeSoundBefore(item, pictures, reached);
                        if ((reached[0] && reached[1]) || item.last || !pipeline.Take(item)) break;
                    }
                    break;
                } else {
                    // A drop frame of the capture, or an entry naming the
                    // chunk before it again, is the frame before it whatever
                    // --on-error says; a damaged frame follows --on-error.
                    if (!ShowsFrameBefore(item.damage)) progress.Finish();
                    const std::string& why = ShowsFrameBefore(item.damage) ? item.frame.reason : item.problem;
                    FRAME_DAMAGE_ENTRY entry = {item.number, item.damage, why, answer.action};
                    report.damaged.push_back(entry);
                    // A drop frame before the first picture is named when that
                    // picture comes: where none comes, no host sees it as a
                    // frame, and the file's line says that none can be shown.
                    if (answer.showing == HOLD_FOR_FIRST && item.damage == FRAME_DROPPED)
                        heldDrops.push_back(entry);
                    else if (answer.named)
                        fprintf(stderr, "vexa: %s: %s\n", name.c_str(), FrameDamageLine(entry).c_str());
                    if (answer.showing == LEAVE_OUT) {
                        ++skipped;
                    } else if (answer.showing == SHOW_LAST_AGAIN) {
                        writePicture(last, item.number);
                        ++repeated;
                        ++written;
                    }
                }
                progress.Update(written + skipped + (long)policy.held.size());
                progress.Report(written, repeated, skipped);
            }
            writer.WritePackets(item.sound);
            if (soundFile) soundFile->WritePackets(item.apart);
            progress.ReportSize(writer.bytesWritten());
        }
    }
    // Frames still waiting for a first good one have none: left out.
    const std::vector<long> neverShown = EndOfStream(&policy);
    skipped += (long)neverShown.size();
    for (FRAME_DAMAGE_ENTRY& e : report.damaged)
        if (e.action == ACTION_NEXT_REPEATED &&
            std::find(neverShown.begin(), neverShown.end(), e.frame) != neverShown.end())
            e.action = ACTION_LEFT_OUT;
    report.frames = reader.timelineLength();
    if (stoppedAt < 0) {
        report.findings = reader.Findings();
        // A run that --frames ended has not seen how many frames the file
        // holds: the header's count against them says nothing of a cut.
        if (limitReached)
            report.findings.erase(std::remove_if(report.findings.begin(), report.findings.end(),
                                                 [](const FILE_FINDING_ENTRY& f) { return f.finding == FILE_CUT; }),
                                  report.findings.end());
        FRAME_DAMAGE_ENTRY missing;
        if (frameLimit < 0 && reader.MissingFrames(&missing)) report.damaged.push_back(missing);
    }
    uint64_t counted = (uint64_t)report.frames;
    AVI_HEADER_COUNT header;
    // Every chunk empty: the demuxer hands over none of them; the file's own
    // index counts them, as the players count them.
    if (written == 0 && counted == 0 && !start && stoppedAt < 0 && ReadAviHeaderCount(path.c_str(), &header) &&
        header.indexed)
        counted = header.indexFrames;
    if (written == 0 && counted > 0) {
        report.findings.push_back(NoWholeFrameFinding(counted));
        fprintf(stderr, "vexa: %s: %s\n", name.c_str(), FileFindingLine(report.findings.back()).c_str());
    }
    if (!reportPath.empty()) WriteDamageReport(report, reportPath);
    for (int w = 0; w < workerCount; ++w) (w == 0 ? codec : *workers[(size_t)w].codec).EndDecompress();
    double wall = progress.Elapsed();
    progress.Finish();
    if (written == 0) {
        // Nothing decoded: no file that passes for one is left.
        const long drops = report.Count(FRAME_DROPPED);
        if (damaged)
            Fail("%s: no frame could be decoded (%ld damaged%s)", name.c_str(), damaged,
                 drops ? (", " + std::to_string(drops) + " drop frames").c_str() : "");
        if (drops) Fail("%s: no frame could be decoded (%ld drop frames)", name.c_str(), drops);
        Fail("%s: no frames to decode%s", name.c_str(), start ? " from there" : "");
    }
    bool interrupted = StopRequested();
    if (interrupted && args.Has("no-partial")) {
        fprintf(stderr, "vexa: interrupted; nothing written (--no-partial)\n");
        return StopExitCode();
    }
    writer.Finish();
    if (soundFile) soundFile->Finish();
    progress.ReportSize(writer.bytesWritten());
    if (!stopProblem.empty())
        Fail("%s: frame %ld is damaged (%s); stopped after %ld frames, written to %s", name.c_str(), stoppedAt,
             stopProblem.c_str(), written, writer.target().c_str());
    if (interrupted) {
        fprintf(stderr, "vexa: interrupted: %s holds the %ld frame%s decoded so far\n", writer.target().c_str(),
                written, written == 1 ? "" : "s");
        return StopExitCode();
    }
    const long drops = report.Count(FRAME_DROPPED);
    if (!quiet) {
        fprintf(stderr, "%s: %ld frame%s of %s (%s, %d x %d), %s", writer.target().c_str(), written,
                written == 1 ? "" : "s", name.c_str(), resolution.name.c_str(), width, height,
                writer.description().c_str());
        if (track) fprintf(stderr, "; sound: %s", track->description().c_str());
        if (drops) fprintf(stderr, "; %ld drop frame%s repeated", drops, drops == 1 ? "" : "s");
        const long same = report.Count(FRAME_SAME_CHUNK);
        if (same) fprintf(stderr, "; %ld frame%s showing the chunk before again", same, same == 1 ? "" : "s");
        if (damaged)
            fprintf(stderr, "; %ld damaged: %ld repeated, %ld left out", damaged,
                    report.CountDone(ACTION_REPEATED) + report.CountDone(ACTION_NEXT_REPEATED) - drops -
                        report.Count(FRAME_SAME_CHUNK),
                    skipped);
        for (const FILE_FINDING_ENTRY& f : report.findings) fprintf(stderr, "; %s", FileFindingLine(f).c_str());
        fprintf(stderr, "\n");
    } else if (!report.findings.empty()) {
        fprintf(stderr, "vexa: %s: %s\n", name.c_str(), report.Summary().c_str());
    }
    if (args.Has("verbose")) PrintTimingReport(codec, "Decompression performance seconds/cycle", wall, stderr);
    return 0;
}
