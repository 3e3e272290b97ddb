// Pictures of any timing placed on a constant rate: each frame fills the
// output frames up to the next one's place.
#include "tools/vexa/input.h"

#include <algorithm>

int ConstantRate::Account(int shown) {
    if (shown == 0) ++dropped_;
    if (shown > 1) duplicated_ += shown - 1;
    return shown;
}

int ConstantRate::Next(int64_t timestamp) {
    int64_t slot;
    if (!started_) {
        started_ = true;
        start_ = timestamp == AV_NOPTS_VALUE ? 0 : timestamp;
        startSeconds_ = timestamp == AV_NOPTS_VALUE ? 0 : timestamp * av_q2d(timeBase_);
    }
    if (timestamp == AV_NOPTS_VALUE) {
        slot = held_ ? heldSlot_ + 1 : 0;
    } else {
        // The output frame nearest the frame's time.
        AVRational slots = av_mul_q(timeBase_, rate_.rational());
        slot = av_rescale_rnd(timestamp - start_, slots.num, slots.den, AV_ROUND_NEAR_INF);
    }
    int shown = -1;
    if (held_) {
        // The held frame fills the output frames up to this one's place; it
        // is dropped when this one takes its place.
        shown = slot > nextSlot_ ? (int)std::min<int64_t>(slot - nextSlot_, 1 << 20) : 0;
        nextSlot_ += shown;
        Account(shown);
    }
    held_ = true;
    heldSlot_ = std::max(slot, nextSlot_);
    return shown;
}

int ConstantRate::Finish() {
    if (!held_) return -1;
    held_ = false;
    ++nextSlot_;
    return 1;
}
