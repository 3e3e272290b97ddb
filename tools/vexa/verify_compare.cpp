/*
 * Walks two files in step and measures how their pictures and sound differ. CompareFiles pulls one
 * picture from each side per pass, hands the pair to PictureComparison, then drains the sound
 * decoded so far into SoundComparison. PictureComparison keeps running totals plus the previous
 * picture of each side, which is how it tells a lost or repeated frame from a changed one.
 * SoundComparison buffers whatever one side has ahead of the other, and needs Finish after the
 * last Feed before its shift can be read.
 */
#include "tools/vexa/verify_compare.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "tools/vexa/commands.h"

namespace {

// Empty pictures never count as the same, so a side without bytes cannot produce a repeat or a
// lost frame.
bool SamePicture(const SIDE_PICTURE& a, const SIDE_PICTURE& b) { return !a.bytes.empty() && a.bytes == b.bytes; }

// The longest shift looked for, in samples, and how much of the start of
// the sound it must hold over.
const int kLongestShift = 64;

}  // namespace

PICTURE_DIFFERENCE ComparePictures(const uint8_t* a, const uint8_t* b, const PICTURE_LAYOUT& layout) {
    PICTURE_DIFFERENCE d;
    double sum = 0;
    const int unit = layout.unit;
    const size_t units = layout.usedBytes / (size_t)unit;
    for (int y = 0; y < layout.lines; ++y) {
        const uint8_t* p = a + (size_t)y * layout.lineBytes;
        const uint8_t* q = b + (size_t)y * layout.lineBytes;
        // Equal lines add nothing to any figure, so they are skipped whole. Bytes past usedBytes
        // are never looked at.
        if (!memcmp(p, q, layout.usedBytes)) continue;
        for (size_t x = 0; x < units; ++x) {
            bool differs = false;
            for (int c = 0; c < unit; ++c) {
                int e = abs((int)p[x * unit + c] - (int)q[x * unit + c]);
                differs = differs || e;
                d.largest = std::max(d.largest, e);
                sum += (double)e * e;
            }
            d.differing += differs;
        }
    }
    d.total = (long)units * layout.lines;
    // The mean runs over bytes, while differing and total count units. One line of 6 used bytes
    // with unit 3, one byte off by 3, gives mse 9 / 6 = 1.5 and 1 of 2 units differing.
    d.mse = sum / ((double)layout.usedBytes * layout.lines);
    return d;
}

PictureComparison::PictureComparison(const PICTURE_LAYOUT& layout, FRAME_RATE rate, size_t shown)
    : layout_(layout), rate_(rate), shown_(shown) {}

void PictureComparison::AddAlone(bool inA) {
    if (inA)
        ++framesA_;
    else
        ++framesB_;
}

void PictureComparison::Add(const SIDE_PICTURE& a, const SIDE_PICTURE& b) {
    const long frame = compared_;
    ++framesA_;
    ++framesB_;
    ++compared_;
    PICTURE_DIFFERENCE d = ComparePictures(a.bytes.data(), b.bytes.data(), layout_);
    d.frame = frame;
    mseSum_ += d.mse;
    largest_ = std::max(largest_, d.largest);
    double psnr = PsnrFromMse(d.mse);
    if (psnr < lowest_) {  // identical pictures leave no lowest
        lowest_ = psnr;
        lowestFrame_ = frame;
    }
    // The times of the pictures, from each file's first: a quarter of a
    // frame apart at most (containers round them to their own units).
    if (fabs(a.seconds - b.seconds) > 0.25 / rate_.value()) {
        if (timingDifferences_++ == 0) {
            firstTimingFrame_ = frame;
            firstTimingA_ = a.seconds;
            firstTimingB_ = b.seconds;
        }
    }
    if (d.differing) {
        ++differing_;
        if (first_.size() < shown_) first_.push_back(d);
    }
    std::string f = std::to_string(frame), before = std::to_string(frame - 1);
    if (d.differing && firstDifference_ < 0) {
        firstDifference_ = frame;
        // With A showing 0 1 2 and B showing 0 0 1, frame 1 differs and B's picture equals its own
        // previous one, so B repeats frame 0.
        if (frame > 0 && SamePicture(b, previousB_))
            finding_ = "B repeats its frame " + before + " in place of A's frame " + f;
        else if (frame > 0 && SamePicture(a, previousA_))
            finding_ = "A repeats its frame " + before + " in place of B's frame " + f;
    } else if (firstDifference_ >= 0 && frame == firstDifference_ + 1) {
        // One file a frame ahead of the other from the first difference on.
        std::string at = std::to_string(firstDifference_);
        bool repeated = !finding_.empty();
        // One frame after the first difference, each side is held against the other's previous
        // picture. If A shows 0 1 2 and B shows 0 2 3, then at frame 2 A's picture equals B's
        // previous one: B lacks frame 1. This is tried at that one frame only.
        if (SamePicture(previousB_, a))
            finding_ = "B lacks A's frame " + at + ": every later frame of B is one place early";
        else if (SamePicture(previousA_, b))
            finding_ = std::string("B has a frame A lacks at ") + at + (repeated ? " (its frame before, repeated)" : "") +
                       ": every later frame of B is one place late";
    }
    // Must stay last: the checks above need the pictures of the frame before.
    previousA_ = a;
    previousB_ = b;
}

// Averages the squared errors and converts once, rather than averaging PSNR values. With nothing
// compared the result is infinite.
double PictureComparison::psnr() const { return compared_ ? PsnrFromMse(mseSum_ / compared_) : INFINITY; }

SoundComparison::SoundComparison(int rate, int channels) : channels_(std::max(1, channels)), rate_(rate) {}

void SoundComparison::Feed(std::vector<double>& a, std::vector<double>& b) {
    const size_t head = (size_t)rate_ * channels_;
    auto keep = [&](std::vector<double>& from, std::vector<double>& waiting, std::vector<double>& start, int64_t& count) {
        if (start.size() < head) start.insert(start.end(), from.begin(), from.begin() + std::min(from.size(), head - start.size()));
        waiting.insert(waiting.end(), from.begin(), from.end());
        count += (int64_t)(from.size() / channels_);
        from.clear();
    };
    keep(a, a_, headA_, samplesA_);
    keep(b, b_, headB_, samplesB_);
    // Only whole samples (one value per channel) that both sides hold are compared. If A has 1000
    // waiting and B 600, 600 are compared and 400 of A wait for the next call.
    size_t n = std::min(a_.size(), b_.size()) / channels_;
    for (size_t i = 0; i < n; ++i) {
        bool differs = false;
        for (int c = 0; c < channels_; ++c) {
            double e = fabs(a_[i * channels_ + c] - b_[i * channels_ + c]);
            if (e > 0) {
                differs = true;
                largest_ = std::max(largest_, e * 32768.0);
            }
        }
        if (differs) {
            // compared_ still counts only earlier batches here, so adding i gives the position
            // from the start of the sound.
            if (first_ < 0) first_ = compared_ + (int64_t)i;
            ++differing_;
        }
    }
    compared_ += (int64_t)n;
    a_.erase(a_.begin(), a_.begin() + (long)(n * channels_));
    b_.erase(b_.begin(), b_.begin() + (long)(n * channels_));
}

// The leftover tail of the longer side is dropped uncompared; its length is already in samplesA_
// or samplesB_.
void SoundComparison::Finish() {
    std::vector<double> none, more;
    Feed(none, more);
    a_.clear();
    b_.clear();
    if (first_ >= 0 || samplesA_ != samplesB_) FindShift();
}

void SoundComparison::FindShift() {
    // B's sound is A's moved by s samples when B's sample k + s is A's
    // sample k over the whole start that both hold; only where the start
    // differs as it is.
    const int64_t lengthA = (int64_t)headA_.size() / channels_, lengthB = (int64_t)headB_.size() / channels_;
    if (first_ < 0 || first_ >= std::min(lengthA, lengthB)) return;
    for (int distance = 1; distance <= kLongestShift; ++distance) {
        for (int s : {distance, -distance}) {
            // Keeps both k and k + s inside the two heads. With heads of 48000 samples, s = 3
            // gives k from 0 to 47997 and s = -3 gives 3 to 48000. Overlaps under a tenth of a
            // second are passed over as too short to prove a shift.
            int64_t from = std::max<int64_t>(0, -s), to = std::min(lengthA, lengthB - s);
            if (to - from < std::max<int64_t>(rate_ / 10, 1)) continue;
            bool same = true;
            for (int64_t k = from; k < to && same; ++k)
                same = !memcmp(&headA_[(size_t)(k * channels_)], &headB_[(size_t)((k + s) * channels_)],
                               sizeof(double) * (size_t)channels_);
            if (same) {
                shifted_ = true;
                shift_ = s;
                return;
            }
        }
    }
}

void CompareFiles(VerifySide& a, VerifySide& b, bool comparePictures, bool compareSound, PictureComparison& pictures,
                  SoundComparison& samples, PictureComparison* stored) {
    std::vector<double> soundA, soundB;
    auto compareSoundSoFar = [&]() {
        if (!compareSound) return;
        a.TakeSound(soundA);
        b.TakeSound(soundB);
        samples.Feed(soundA, soundB);
    };
    SIDE_PICTURE pa, pb;
    bool moreA = true, moreB = true;
    while (moreA || moreB) {
        // A side that has reported its end is not asked again, while the other runs on and its
        // pictures are counted alone.
        if (moreA) moreA = a.NextPicture(pa);
        if (moreB) moreB = b.NextPicture(pb);
        if (moreA && moreB && comparePictures) {
            pictures.Add(pa, pb);
            if (stored) {
                // Swapped only after pictures.Add has used the converted bytes. A side with no
                // stored samples is compared by its ordinary bytes.
                if (!pa.stored.empty()) pa.bytes.swap(pa.stored);
                if (!pb.stored.empty()) pb.bytes.swap(pb.stored);
                stored->Add(pa, pb);
            }
        } else {
            // Also reached when both sides have a picture but pictures are not compared: both
            // frame counts then grow while compared stays 0.
            for (PictureComparison* c : {&pictures, stored}) {
                if (moreA && c) c->AddAlone(true);
                if (moreB && c) c->AddAlone(false);
            }
        }
        compareSoundSoFar();
    }
    if (!compareSound) return;
    // The sound that lies behind the last pictures.
    a.ReadToEnd();
    b.ReadToEnd();
    compareSoundSoFar();
    samples.Finish();
}
