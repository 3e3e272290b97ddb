#include "tools/vexa/frame_judge.h"

FRAME_JUDGEMENT JudgeFrame(const TQXN_FRAME& frame, const FRAME_GEOMETRY& geometry, CodecInstance& codec,
                           uint8_t* pixels) {
    FRAME_JUDGEMENT j;
    if (frame.damaged) {
        j.damage = frame.damage;
        j.reason = frame.reason;
    }
    if (frame.damaged && (ShowsFrameBefore(frame.damage) || frame.data.empty())) return j;
    j.layout = CheckFrameLayout(frame.data.data(), frame.data.size(), geometry);
    if (!frame.damaged && !j.layout.intact) j.reason = j.layout.problem;
    VEXA_FRAME_VERDICT verdict;
    LRESULT result = codec.Decompress(frame.data.data(), (uint32_t)frame.data.size(), pixels, &verdict);
    // A codec that gives no verdict (dwFields 0 after a decoded frame) is
    // taken at its answer.
    const bool told = verdict.dwFields != 0;
    j.readable = result == ICERR_OK && (!told || VerdictShowsPicture(verdict));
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
