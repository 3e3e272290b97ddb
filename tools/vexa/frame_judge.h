// The frame stage's judgement of one frame of a TQXn timeline: what the
// reader found, the layout check, then the codec's own decode and its
// verdict on the fields' coded data. "Whole" is said only of a frame that
// passed all three; a damaged frame is readable when the codec still
// decodes a picture from it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/frame_check.h"
#include "tools/vexa/codec_host.h"
#include "tools/vexa/input.h"

struct FRAME_JUDGEMENT {
    bool whole = false;     // read whole, its layout intact, decoded without a fault
    bool readable = false;  // the codec decodes a picture from its bytes (whole ones too)
    FRAME_DAMAGE damage = FRAME_BAD_LAYOUT;  // when not whole
    std::string reason;                      // when not whole
    FRAME_LAYOUT layout;                     // the layout check of its bytes
};

// Judges the frame with codec (decompressing the stream), decoding into
// pixels (room for the codec's output picture); the picture is there when
// readable. A frame the file means as the frame before it again (a drop
// frame) is neither decoded nor readable.
FRAME_JUDGEMENT JudgeFrame(const TQXN_FRAME& frame, const FRAME_GEOMETRY& geometry, CodecInstance& codec,
                           uint8_t* pixels);

// A frame of the timeline as read, with the sound read along with it, and
// its judgement.
struct JUDGED_FRAME {
    TQXN_FRAME frame;
    std::vector<PacketPtr> sound;
    FRAME_JUDGEMENT judged;
};

// Codec instances that judge the frames of one stream, one for each thread
// that judges (the codec keeps one frame's state an instance). Where the
// codec does not take the stream there are none, and frames are judged by
// their layout alone.
class FrameJudges {
public:
    FrameJudges(const CodecLibrary& library, const FORMAT_BLOCK& format, const FRAME_GEOMETRY& geometry, int threads,
                const std::string& name);
    ~FrameJudges();
    FrameJudges(const FrameJudges&) = delete;
    FrameJudges& operator=(const FrameJudges&) = delete;

    bool decodes() const { return !workers_.empty(); }
    // Why the codec does not take the stream ("" when it does).
    const std::string& refusal() const { return refusal_; }
    int threads() const { return threads_; }
    // Judges item.frame into item.judged on worker `worker` (0 .. threads-1).
    void Judge(int worker, JUDGED_FRAME& item);

private:
    struct WORKER {
        std::unique_ptr<CodecInstance> codec;
        std::vector<uint8_t> pixels;
    };
    FRAME_GEOMETRY geometry_;
    int threads_;
    std::string refusal_;
    std::vector<WORKER> workers_;
};

// Every frame of reader's timeline judged on judges' threads and handed to
// take in the timeline's order, with its sound when withSound. stop: asked
// before each frame is read; true ends the reading. Returns the sound read
// after the last frame.
std::vector<PacketPtr> JudgeTimeline(TqxnSource& reader, FrameJudges& judges, bool withSound, const std::function<bool()>& stop,
                   const std::function<void(JUDGED_FRAME&)>& take);
