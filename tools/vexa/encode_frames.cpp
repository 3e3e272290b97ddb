#include "tools/vexa/encode_frames.h"

#include "format/level_tables.h"
#include "tools/vexa/codec_workers.h"
#include "tools/vexa/test_signal.h"

namespace {

// One frame on its way through the pipeline.
struct ENCODE_ITEM {
    long number = 0;
    FramePtr source;                 // the decoded picture; none for the test signal
    std::vector<uint8_t> frame;      // the compressed frame
    uint32_t length = 0;
    std::vector<PacketPtr> sound;    // sound to write with it
    bool last = false;               // no picture: the end of the sound
};

// What one codec thread owns.
struct COMPRESS_WORKER {
    std::unique_ptr<CodecInstance> codec;  // the first thread's is the plan's
    std::unique_ptr<PictureToCodec> converter;
    std::vector<uint8_t> pixels;
};

// The reader of the frame stage: the pictures brought to the constant rate,
// each with the sound that is due by then, and after the last one the rest
// of the sound.
class EncodeReader {
public:
    EncodeReader(const ENCODE_OPTIONS& options, ENCODE_INPUT& input, ENCODE_PICTURES& pictures, FRAME_RATE rate,
                 SoundTrack* track)
        : options_(options), input_(input), pictures_(pictures), track_(track),
          constant_(rate, pictures.filter ? pictures.filter->timeBase() : AVRational{1, 1}) {
        if (pictures.first) {
            constant_.Next(pictures.first->best_effort_timestamp);
            held_ = std::move(pictures.first);
            if (track_) track_->SetStart(constant_.startSeconds());
        }
        if (track_)
            for (PacketPtr& p : pictures.sound) track_->Feed(std::move(p));
        pictures.sound.clear();
    }

    bool Read(ENCODE_ITEM& item) {
        MarkInputThread();
        if (tailSent_) return false;
        item.sound.clear();
        item.source.reset();
        item.last = false;
        while (showingLeft_ == 0) {
            bool limit = options_.frameLimit > 0 && produced_ >= options_.frameLimit;
            if (limit || StopRequested() || (options_.testSignal() ? false : sourceEnded_ && !held_)) {
                FinishSound(item);
                item.last = tailSent_ = true;
                ForgetInputThread();
                return true;
            }
            if (options_.testSignal()) {
                showingLeft_ = 1;
                break;
            }
            FramePtr next = NewFrame();
            std::vector<PacketPtr> packets;
            bool got = !sourceEnded_ && pictures_.filter->Next(next.get(), packets);
            if (track_)
                for (PacketPtr& p : packets) track_->Feed(std::move(p));
            int shown = got ? constant_.Next(next->best_effort_timestamp) : constant_.Finish();
            if (!got) sourceEnded_ = true;
            showing_ = std::move(held_);
            showingLeft_ = shown > 0 ? shown : 0;
            held_ = got ? std::move(next) : FramePtr();
        }
        item.number = produced_++;
        if (showing_) item.source = RefFrame(showing_.get());
        --showingLeft_;
        if (track_) track_->Take(produced_, item.sound);
        return true;
    }

    const ConstantRate& constant() const { return constant_; }

private:
    // The sound of the last pictures may lie in the file after them.
    void FinishSound(ENCODE_ITEM& item) {
        if (!track_) return;
        std::vector<PacketPtr> packets;
        for (int n = 0; InputStillReadable() && !track_->Covers(produced_) && n < 2000 &&
                        input_.source->ReadSound(packets);
             ++n) {
            for (PacketPtr& p : packets) track_->Feed(std::move(p));
            packets.clear();
        }
        track_->Finish(produced_, item.sound);
    }

    const ENCODE_OPTIONS& options_;
    ENCODE_INPUT& input_;
    ENCODE_PICTURES& pictures_;
    SoundTrack* track_;
    ConstantRate constant_;
    FramePtr held_, showing_;
    int showingLeft_ = 0;
    bool sourceEnded_ = false, tailSent_ = false;
    long produced_ = 0;
};

// A worker's part: the picture into the codec's RGB (or the test signal
// drawn), compressed by the worker's own instance.
void CompressItem(COMPRESS_WORKER& worker, const ENCODE_CODEC& codec, int firstFieldParity, ENCODE_ITEM& item) {
    if (item.last) return;
    const uint32_t stride = RgbRowBytes(codec.width);
    if (item.source) {
        worker.converter->Convert(item.source.get(), worker.pixels.data(), stride);
    } else {
        DrawTestSignal(worker.pixels.data(), codec.width, codec.height, stride, item.number, firstFieldParity);
        // The signal has video levels; a codec told its pictures come at
        // full range gets it at full range.
        for (int y = 0; !codec.videoLevels && y < codec.height; ++y) {
            uint8_t* line = worker.pixels.data() + (size_t)y * stride;
            for (int i = 0; i < codec.width * 3; ++i) line[i] = LevelExpandTable[line[i]];
        }
    }
    item.source.reset();
    item.length = worker.codec->Compress(worker.pixels.data(), item.number, item.frame);
}

}  // namespace

ENCODE_OUTPUT OpenEncodeOutput(const ENCODE_OPTIONS& o, const ENCODE_INPUT& in, const ENCODE_CODEC& c, FRAME_RATE rate) {
    ENCODE_OUTPUT out;
    out.file.reset(new OutputFile(o.output, o.overwrite));
    out.writer.reset(new TqxnWriter(*out.file, c.block, rate, StandardSampleAspect(c.resolution.standard)));
    if (in.source && in.source->soundStream()) {
        SOUND_PLAN plan;
        if (o.audioCopy) {
            const AVCodecParameters* p = in.source->soundStream()->codecpar;
            if (avformat_query_codec(out.writer->container()->oformat, p->codec_id, FF_COMPLIANCE_NORMAL) != 1)
                Fail("%s: an AVI file cannot hold its %s sound as it is; --audio pcm converts it", o.inputName.c_str(),
                     CodecText(p).c_str());
            plan.copy = true;
        } else {
            plan.codec = AV_CODEC_ID_PCM_S16LE;
        }
        out.track.reset(new SoundTrack(in.source->soundStream(), plan, out.writer->container(), rate,
                                       o.inputName + ": its sound"));
    } else if (in.source && o.sound.trackGiven) {
        Fail("%s: has no sound track", o.inputName.c_str());
    }
    out.writer->Start();
    return out;
}

long ExpectedEncodeFrames(const ENCODE_OPTIONS& o, const ENCODE_PICTURES& p) {
    if (o.frameLimit <= 0) return p.filter->frameCountEstimate();
    if (p.filter && p.filter->frameCountEstimate() > 0 && p.filter->frameCountEstimate() < o.frameLimit)
        return p.filter->frameCountEstimate();
    return o.frameLimit;
}

ENCODE_COUNTS WriteEncodeFrames(const ENCODE_OPTIONS& o, ENCODE_INPUT& in, ENCODE_CODEC& c, ENCODE_PICTURES& p,
                                FRAME_RATE rate, ENCODE_OUTPUT& out, Progress& progress) {
    // The codec instances: the one that set the options, and one more for
    // each further thread.
    const int workerCount = o.threads > 1 ? o.threads : 1;
    if (o.threads > 1) KeepFrameMemory();
    std::vector<COMPRESS_WORKER> workers((size_t)workerCount);
    for (int w = 0; w < workerCount; ++w) {
        COMPRESS_WORKER& worker = workers[(size_t)w];
        worker.codec = w == 0 ? std::move(c.codec) : std::unique_ptr<CodecInstance>(new CodecInstance(*c.library, ICMODE_COMPRESS));
        worker.codec->BeginCompress(c.input, c.block);
        if (in.source) worker.converter.reset(new PictureToCodec(p.plan, c.videoLevels));
        worker.pixels.resize((size_t)RgbRowBytes(c.width) * c.height);
    }

    EncodeReader reader(o, in, p, rate, out.track.get());
    ENCODE_COUNTS counts;
    FieldSizeChain chain;
    {
        FramePipeline<ENCODE_ITEM> pipeline(
            o.threads > 1 ? workerCount : 0, (size_t)workerCount * 3 + 2,
            [&](ENCODE_ITEM& item) { return reader.Read(item); },
            [&](int w, ENCODE_ITEM& item) { CompressItem(workers[(size_t)w], c, p.firstFieldParity, item); });
        ENCODE_ITEM item;
        while (pipeline.Take(item)) {
            if (!item.last) {
                // Several instances: each field names the field before it in
                // the file, as one instance would have.
                if (o.threads > 1 && !c.resolution.uncompressed)
                    chain.Patch(item.frame.data(), item.length, c.resolution.fieldsPerFrame);
                out.writer->WriteFrame(item.frame.data(), item.length, item.number);
                counts.bytes += item.length;
                ++counts.frames;
                progress.Update(counts.frames);
                progress.Report(counts.frames, 0, 0);
            }
            out.writer->WritePackets(item.sound);
            progress.ReportSize(out.writer->bytesWritten());
        }
    }
    counts.duplicated = reader.constant().duplicated();
    counts.dropped = reader.constant().dropped();
    progress.Report(counts.frames, counts.duplicated, counts.dropped);
    for (COMPRESS_WORKER& worker : workers) worker.codec->EndCompress();
    // The first instance goes back to the plan: its timing report is read
    // at the end.
    c.codec = std::move(workers[0].codec);
    return counts;
}
