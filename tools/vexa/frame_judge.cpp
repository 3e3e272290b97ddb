/*
 * Judges each frame by the reader's findings, then its layout, then the codec's decode, with the
 * earliest fault giving the reason. JudgeTimeline pulls frames from the reader, passes them to
 * FrameJudges on worker threads and hands the results to the caller's take. Each worker keeps its
 * own codec instance and pixel buffer, so judging shares no decode state. Once the codec refuses
 * the stream, layout checks stand in for decoding.
 */
#include "tools/vexa/frame_judge.h"

#include "tools/vexa/codec_workers.h"
#include "tools/vexa/commands.h"

FRAME_JUDGEMENT JudgeFrame(const TQXN_FRAME& frame, const FRAME_GEOMETRY& geometry, CodecInstance& codec,
                           uint8_t* pixels) {
    FRAME_JUDGEMENT j;
    if (frame.damaged) {
        j.damage = frame.damage;
        j.reason = frame.reason;
    }
    // Other damaged frames that still have bytes go on to the decode, which can only set readable;
    // whole stays false.
    if (frame.damaged && (ShowsFrameBefore(frame.damage) || frame.data.empty())) return j;
    j.layout = CheckFrameLayout(frame.data.data(), frame.data.size(), geometry);
    // The damage stays at its default, FRAME_BAD_LAYOUT, so only the reason is filled in.
    if (!frame.damaged && !j.layout.intact) j.reason = j.layout.problem;
    VEXA_FRAME_VERDICT verdict;
    LRESULT result = codec.Decompress(frame.data.data(), (uint32_t)frame.data.size(), pixels, &verdict);
    // A codec that gives no verdict (dwFields 0 after a decoded frame) is
    // taken at its answer.
    const bool told = verdict.dwFields != 0;
    j.readable = result == ICERR_OK && (!told || VerdictShowsPicture(verdict));
    // Returning here keeps the reader's or the layout's reason from being replaced by the codec's.
    if (frame.damaged || !j.layout.intact) return j;
    if (result != ICERR_OK) {
        j.reason = std::string("the codec answered ") + ErrorName(result);
    } else if (VerdictIsDamaged(verdict)) {
        j.damage = FRAME_CORRUPT_DATA;
        j.reason = FrameVerdictText(verdict);
    } else {
        j.whole = true;
    }
    return j;
}

FrameJudges::FrameJudges(const CodecLibrary& library, const FORMAT_BLOCK& format, const FRAME_GEOMETRY& geometry,
                         int threads, const std::string& name)
    : geometry_(geometry), threads_(threads < 1 ? 1 : threads) {
    try {
        for (int w = 0; w < threads_; ++w) {
            WORKER worker;
            worker.codec.reset(new CodecInstance(library, ICMODE_DECOMPRESS));
            BITMAPINFOHEADER out =
                worker.codec->BeginDecompress(format, name, w == 0 ? DescribeRefusedFormat(format) : std::string());
            worker.pixels.resize((size_t)RgbRowBytes(out.biWidth) * (size_t)out.biHeight);
            workers_.push_back(std::move(worker));
        }
    } catch (const VexaError& e) {
        // A refusal at any worker drops them all, so decodes() turns false and the constructor
        // still succeeds.
        refusal_ = e.what();
        workers_.clear();
    }
}

FrameJudges::~FrameJudges() {
    for (WORKER& w : workers_) w.codec->EndDecompress();
}

void FrameJudges::Judge(int worker, JUDGED_FRAME& item) {
    const TQXN_FRAME& frame = item.frame;
    FRAME_JUDGEMENT& j = item.judged;
    if (decodes()) {
        // Calls running at the same time need different worker numbers, as each decode writes into
        // its worker's pixels.
        WORKER& w = workers_[(size_t)worker % workers_.size()];
        j = JudgeFrame(frame, geometry_, *w.codec, w.pixels.data());
        return;
    }
    j = FRAME_JUDGEMENT();
    j.layout = CheckFrameLayout(frame.data.data(), frame.data.size(), geometry_);
    j.whole = !frame.damaged && j.layout.intact;
    // With no decode to ask, a damaged frame is never called readable.
    j.readable = j.whole;
    j.damage = frame.damaged ? frame.damage : FRAME_BAD_LAYOUT;
    j.reason = frame.damaged ? frame.reason : j.layout.problem;
}

std::vector<PacketPtr> JudgeTimeline(TqxnSource& reader, FrameJudges& judges, bool withSound,
                                     const std::function<bool()>& stop, const std::function<void(JUDGED_FRAME&)>& take) {
    const int threads = judges.decodes() ? judges.threads() : 1;
    std::vector<PacketPtr> tail;  // written by the reader, read once it has ended
    auto read = [&](JUDGED_FRAME& item) {
        item.sound.clear();
        if (!stop() && reader.Next(item.frame, withSound ? &item.sound : nullptr)) return true;
        // Sound gathered by a read that found no further frame has no item to travel with, so it
        // goes to the tail.
        for (PacketPtr& p : item.sound) tail.push_back(std::move(p));
        item.sound.clear();
        return false;
    };
    auto work = [&](int worker, JUDGED_FRAME& item) { judges.Judge(worker, item); };
    {
        // Four threads pass 4 and 4 * 2 + 2 = 10; a single one passes 0 and 4.
        FramePipeline<JUDGED_FRAME> pipeline(threads > 1 ? threads : 0, (size_t)threads * 2 + 2, read, work);
        JUDGED_FRAME item;
        while (pipeline.Take(item)) take(item);
    }
    return tail;
}
