#include "tools/vexa/decode_frames.h"

#include <stdio.h>

#include <algorithm>

#include "tools/vexa/codec_workers.h"
#include "tools/vexa/commands.h"
#include "host/damage_policy.h"
#include "tools/vexa/frame_judge.h"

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

// The frame stage's reader, on the input thread: the frames from --start,
// up to --frames, each with the sound due by its end; after the last an
// item with the sound's tail.
class DecodeReader {
public:
    DecodeReader(const DECODE_OPTIONS& options, DECODE_INPUT& input, DECODE_OUTPUT& output)
        : options_(options), input_(input), track_(output.track.get()), apart_(output.apart.get()) {
        FeedSound(input_.firstSound);
    }

    bool Read(DECODE_ITEM& item) {
        MarkInputThread();
        if (tailSent_) return false;
        item.sound.clear();
        item.apart.clear();
        item.picture.reset();
        item.coded.clear();
        item.problem.clear();
        item.last = false;
        TqxnSource& reader = *input_.reader;
        for (;;) {
            bool limit = options_.frameLimit > 0 && produced_ >= options_.frameLimit;
            std::vector<PacketPtr> packets;
            bool got = false;
            if (!limit && !StopRequested()) {
                if (input_.haveFirst) {
                    item.frame = std::move(input_.firstFrame);
                    input_.haveFirst = false;
                    got = true;
                } else {
                    got = reader.Next(item.frame, &packets);
                }
            }
            FeedSound(packets);
            if (!got) {
                limitReached_ = limit;
                // The sound of the last frames may lie in the file after them.
                SoundTrack* any = track_ ? track_ : apart_;
                TQXN_FRAME skipped;
                for (int n = 0; any && (limit || StopRequested()) && InputStillReadable() && !any->Covers(produced_) &&
                                n < 200 && reader.Next(skipped, &packets);
                     ++n)
                    FeedSound(packets);
                TakeSound(produced_, true, item);
                item.last = tailSent_ = true;
                ForgetInputThread();
                return true;
            }
            if (number_++ < options_.start) continue;
            item.number = number_ - 1;
            ++produced_;
            TakeSound(produced_, false, item);
            return true;
        }
    }

    bool limitReached() const { return limitReached_; }

private:
    void FeedSound(std::vector<PacketPtr>& packets) {
        for (PacketPtr& p : packets) {
            if (apart_) apart_->Feed(track_ ? RefPacket(p.get()) : std::move(p));
            if (track_) track_->Feed(std::move(p));
        }
        packets.clear();
    }
    void TakeSound(long pictures, bool final, DECODE_ITEM& item) {
        SoundTrack* tracks[2] = {track_, apart_};
        std::vector<PacketPtr>* lists[2] = {&item.sound, &item.apart};
        for (int i = 0; i < 2; ++i) {
            if (!tracks[i]) continue;
            if (final)
                tracks[i]->Finish(pictures, *lists[i]);
            else
                tracks[i]->Take(pictures, *lists[i]);
        }
    }

    const DECODE_OPTIONS& options_;
    DECODE_INPUT& input_;
    SoundTrack* track_;
    SoundTrack* apart_;
    long number_ = 0, produced_ = 0;
    bool tailSent_ = false;
    bool limitReached_ = false;
};

// One worker's part: the reader's findings, the layout check, then the
// codec's decode and its verdict on the fields' coded data.
void DecodeItem(const DECODE_INPUT& input, DECODE_CODEC& codec, const DECODE_OUTPUT& output, DECODE_WORKERS& workers,
                int w, DECODE_ITEM& item) {
    if (item.last) return;
    DECOMPRESS_WORKER& worker = workers.workers[(size_t)w];
    CodecInstance& instance = w == 0 ? *codec.codec : *worker.codec;
    FRAME_JUDGEMENT judged = JudgeFrame(item.frame, input.geometry, instance, worker.pixels.data());
    item.damage = judged.damage;
    if (!judged.whole) item.problem = judged.reason.empty() ? FrameDamageText(judged.damage) : judged.reason;
    if (item.problem.empty())
        item.picture = output.samples ? worker.converter->TakeSamples(worker.pixels.data())
                                      : worker.converter->Convert(worker.pixels.data(), codec.stride);
    if (item.picture && workers.encoders) {
        workers.encoders->Encode(item.picture.get(), item.coded);
        item.picture.reset();
    }
}

// One picture of the output, as a picture or as the packets a worker
// coded it into.
void WritePicture(DECODE_OUTPUT& output, const DECODE_WORKERS& workers, const DECODE_ITEM& item, long frameNumber) {
    if (workers.code)
        output.writer->WriteCoded(item.coded, frameNumber);
    else
        output.writer->WritePicture(item.picture.get(), frameNumber);
}

// The packets of an item's sound that begin before the end of the
// first `pictures` pictures, written; reached[i]: track i had one that
// does not (all it has before the end is written).
void WriteSoundBefore(DECODE_OUTPUT& output, DECODE_ITEM& item, long pictures, bool reached[2]) {
    SoundTrack* tracks[2] = {output.track.get(), output.apart.get()};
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
    output.writer->WritePackets(item.sound);
    if (output.soundFile) output.soundFile->WritePackets(item.apart);
}

}  // namespace

DECODE_WORKERS OpenDecodeWorkers(const DECODE_OPTIONS& options, const DECODE_INPUT& input, DECODE_CODEC& codec,
                                 DECODE_OUTPUT& output) {
    const int threads = options.threads;
    const TqxnSource& reader = *input.reader;
    VideoOutput& writer = *output.writer;
    DECODE_WORKERS ws;
    ws.count = threads > 1 ? threads : 1;
    const int workerCount = ws.count;
    if (threads > 1) KeepFrameMemory();
    ws.code = threads > 1 && writer.codesFramesApart();
    if (ws.code) ws.encoders = writer.NewPictureEncoders(workerCount);
    ws.workers.resize((size_t)workerCount);
    for (int w = 0; w < workerCount; ++w) {
        DECOMPRESS_WORKER& worker = ws.workers[(size_t)w];
        if (w > 0) {
            worker.codec.reset(new CodecInstance(*codec.library, ICMODE_DECOMPRESS));
            if (!output.samples)
                worker.codec->BeginDecompress(reader.format(), input.name, std::string());
            else if (!worker.codec->BeginDecompressSamples(reader.format(), codec.width, codec.height))
                Fail("%s: the codec offers its samples to one thread and not to another", input.name.c_str());
        }
        worker.converter.reset(new PictureFromCodec(codec.width, codec.height, writer.pixelFormat(), input.resolution,
                                                    options.video.expandLevels, writer.cropTop(), writer.height()));
        worker.pixels.resize(output.samples ? (size_t)codec.width * 2 * codec.height
                                            : (size_t)codec.stride * codec.height);
    }
    return ws;
}

long ExpectedDecodeFrames(const DECODE_OPTIONS& options, const DECODE_INPUT& input) {
    const long start = options.start, frameLimit = options.frameLimit;
    const TqxnSource& reader = *input.reader;
    long expected = reader.frameCount() > start ? reader.frameCount() - start : -1;
    if (frameLimit > 0 && (expected < 0 || frameLimit < expected)) expected = frameLimit;
    return expected;
}

DECODE_COUNTS WriteDecodeFrames(const DECODE_OPTIONS& options, DECODE_INPUT& input, DECODE_CODEC& codec,
                                DECODE_OUTPUT& output, DECODE_WORKERS& workers, Progress& progress) {
    const std::string& name = input.name;
    const long start = options.start;
    VideoOutput& writer = *output.writer;
    DecodeReader reader(options, input, output);
    DECODE_COUNTS c;
    long& written = c.written;
    long& damaged = c.damaged;
    long& repeated = c.repeated;
    long& skipped = c.skipped;
    DAMAGE_REPORT& report = c.report;
    report.file = name;
    DAMAGE_POLICY policy;               // what each frame becomes, as every host decides it
    policy.choice = options.onError == "stop"   ? DAMAGE_STOP
                    : options.onError == "skip" ? DAMAGE_LEAVE_OUT
                                                : DAMAGE_REPEAT;
    DECODE_ITEM last;                   // the last good frame, for repeating it
    std::vector<FRAME_DAMAGE_ENTRY> heldDrops;  // drop frames waiting for the first picture
    {
        FramePipeline<DECODE_ITEM> pipeline(
            options.threads > 1 ? workers.count : 0, (size_t)workers.count * 2 + 2,
            [&reader](DECODE_ITEM& item) { return reader.Read(item); },
            [&](int w, DECODE_ITEM& item) { DecodeItem(input, codec, output, workers, w, item); });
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
                    for (long n : held) WritePicture(output, workers, item, n);
                    written += (long)held.size();
                    repeated += (long)held.size();
                    WritePicture(output, workers, item, item.number);
                    last.picture = std::move(item.picture);
                    last.coded.swap(item.coded);
                    ++written;
                } else if (answer.showing == STOP_HERE) {
                    progress.Finish();
                    report.damaged.push_back({item.number, item.damage, item.problem, ACTION_STOPPED});
                    c.stopProblem = item.problem;
                    c.stoppedAt = item.number;
                    // The sound of the last pictures written comes with
                    // this frame and the frames read after it: it is
                    // written up to their end and cut there.
                    bool reached[2] = {!output.track, !output.apart};
                    const long pictures = item.number - start;
                    for (int n = 0; n < 200; ++n) {
                        WriteSoundBefore(output, item, pictures, reached);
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
                        WritePicture(output, workers, last, item.number);
                        ++repeated;
                        ++written;
                    }
                }
                progress.Update(written + skipped + (long)policy.held.size());
                progress.Report(written, repeated, skipped);
            }
            writer.WritePackets(item.sound);
            if (output.soundFile) output.soundFile->WritePackets(item.apart);
            progress.ReportSize(writer.bytesWritten());
        }
    }
    c.limitReached = reader.limitReached();
    // Frames still waiting for a first good one have none: left out.
    const std::vector<long> neverShown = EndOfStream(&policy);
    skipped += (long)neverShown.size();
    for (FRAME_DAMAGE_ENTRY& e : report.damaged)
        if (e.action == ACTION_NEXT_REPEATED &&
            std::find(neverShown.begin(), neverShown.end(), e.frame) != neverShown.end())
            e.action = ACTION_LEFT_OUT;
    return c;
}

void WriteDecodeTimeline(const DECODE_OPTIONS& options, DECODE_INPUT& input, DECODE_CODEC& codec,
                         DECODE_WORKERS& workers, DECODE_COUNTS& c) {
    TqxnSource& reader = *input.reader;
    DAMAGE_REPORT& report = c.report;
    const std::string& name = input.name;
    report.frames = reader.timelineLength();
    if (c.stoppedAt < 0) {
        report.findings = reader.Findings();
        // A run that --frames ended has not seen how many frames the file
        // holds: the header's count against them says nothing of a cut.
        if (c.limitReached)
            report.findings.erase(std::remove_if(report.findings.begin(), report.findings.end(),
                                                 [](const FILE_FINDING_ENTRY& f) { return f.finding == FILE_CUT; }),
                                  report.findings.end());
        FRAME_DAMAGE_ENTRY missing;
        if (options.frameLimit < 0 && reader.MissingFrames(&missing)) report.damaged.push_back(missing);
    }
    uint64_t counted = (uint64_t)report.frames;
    AVI_HEADER_COUNT header;
    // Every chunk empty: the demuxer hands over none of them; the file's own
    // index counts them, as the players count them.
    if (c.written == 0 && counted == 0 && !options.start && c.stoppedAt < 0 &&
        ReadAviHeaderCount(options.input.c_str(), &header) && header.indexed)
        counted = header.indexFrames;
    if (c.written == 0 && counted > 0) {
        report.findings.push_back(NoWholeFrameFinding(counted));
        fprintf(stderr, "vexa: %s: %s\n", name.c_str(), FileFindingLine(report.findings.back()).c_str());
    }
    if (!options.report.empty()) WriteDamageReport(report, options.report);
    for (int w = 0; w < workers.count; ++w) (w == 0 ? *codec.codec : *workers.workers[(size_t)w].codec).EndDecompress();
}
