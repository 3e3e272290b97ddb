// What vexa verify finds between two files: picture by picture (which
// differ, by how much, whether one file lacks or repeats a frame, whether
// the frames' times agree) and sample by sample (where the sound first
// differs, whether it is only shifted).
#pragma once

#include <math.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "tools/vexa/verify_sides.h"

// How two pictures differ: in how many pixels (of the codec's RGB) or
// samples (of pictures compared as decoded), by how much at most, and their
// mean squared error over every byte.
struct PICTURE_DIFFERENCE {
    long frame = 0;
    long differing = 0;
    long total = 0;
    int largest = 0;
    double mse = 0;
};

struct PICTURE_LAYOUT {
    size_t lineBytes = 0;  // from one line to the next
    size_t usedBytes = 0;  // of each line that hold the picture
    int lines = 0;
    int unit = 1;          // bytes of a pixel
};

PICTURE_DIFFERENCE ComparePictures(const uint8_t* a, const uint8_t* b, const PICTURE_LAYOUT& layout);

class PictureComparison {
public:
    PictureComparison(const PICTURE_LAYOUT& layout, FRAME_RATE rate, size_t shown);

    // The next picture of both files.
    void Add(const SIDE_PICTURE& a, const SIDE_PICTURE& b);
    // A picture of one file that the other has no picture for.
    void AddAlone(bool inA);

    long framesA() const { return framesA_; }
    long framesB() const { return framesB_; }
    long compared() const { return compared_; }
    long differing() const { return differing_; }
    const std::vector<PICTURE_DIFFERENCE>& first() const { return first_; }
    // PSNR of all the pictures compared together, and of the worst one.
    double psnr() const;
    double lowestPsnr() const { return lowest_; }
    // The largest difference of any byte of any picture.
    int largest() const { return largest_; }
    long lowestFrame() const { return lowestFrame_; }
    // A picture of one file whose time is not that of the other's.
    long timingDifferences() const { return timingDifferences_; }
    long firstTimingFrame() const { return firstTimingFrame_; }
    double firstTimingA() const { return firstTimingA_; }
    double firstTimingB() const { return firstTimingB_; }
    // What the pictures around the first difference show: a frame missing
    // from one file, or repeated in it. Empty when nothing of the kind.
    const std::string& sequenceFinding() const { return finding_; }

private:
    PICTURE_LAYOUT layout_;
    FRAME_RATE rate_;
    size_t shown_;
    long framesA_ = 0, framesB_ = 0, compared_ = 0, differing_ = 0;
    std::vector<PICTURE_DIFFERENCE> first_;
    double mseSum_ = 0;
    int largest_ = 0;
    double lowest_ = INFINITY;
    long lowestFrame_ = -1;
    long timingDifferences_ = 0, firstTimingFrame_ = -1;
    double firstTimingA_ = 0, firstTimingB_ = 0;
    // The pictures before the current ones, and the first difference.
    SIDE_PICTURE previousA_, previousB_;
    long firstDifference_ = -1;
    bool previousAEqualsB_ = false;
    std::string finding_;
};

class SoundComparison {
public:
    // rate: samples a second; channels of both files.
    SoundComparison(int rate, int channels);
    // Compares what both files have handed over; keeps the rest.
    void Feed(std::vector<double>& a, std::vector<double>& b);
    // The end: what one file has beyond the other's end.
    void Finish();

    int64_t samplesA() const { return samplesA_; }
    int64_t samplesB() const { return samplesB_; }
    int64_t differing() const { return differing_; }
    int64_t firstDifference() const { return first_; }  // -1 when none
    // The largest difference in steps of 16-bit sound.
    double largest() const { return largest_; }
    // Where B's sound is A's moved by a few samples: by how many (later > 0).
    bool shifted() const { return shifted_; }
    int shift() const { return shift_; }
    bool identical() const { return differing_ == 0 && samplesA_ == samplesB_; }

private:
    void FindShift();
    int channels_;
    int rate_;
    std::vector<double> a_, b_;          // waiting for the other file
    std::vector<double> headA_, headB_;  // the first second, to look for a shift
    int64_t samplesA_ = 0, samplesB_ = 0, compared_ = 0;
    int64_t differing_ = 0, first_ = -1;
    double largest_ = 0;
    bool shifted_ = false;
    int shift_ = 0;
};

// Reads both files to their ends and compares them: every picture where
// both have one (of the same size: comparePictures), and the sound where
// compareSound; stored, where given, compares the samples as stored
// (SIDE_PICTURE::stored) instead of as brought to one range.
void CompareFiles(VerifySide& a, VerifySide& b, bool comparePictures, bool compareSound, PictureComparison& pictures,
                  SoundComparison& samples, PictureComparison* stored = nullptr);
