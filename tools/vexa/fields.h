// Fields and geometry: how a source picture becomes the codec's picture and
// how the codec's picture becomes an output picture, without ever mixing the
// two fields of an interlaced frame, in the field order the resolution
// stores, at the levels the codec's settings declare.
#pragma once

#include <stdint.h>

#include <string>

#include "tools/vexa/av_common.h"
#include "tools/vexa/catalogue.h"
#include "tools/vexa/input.h"

struct SwsContext;
struct AVBufferPool;

// The field order a resolution stores: field 1 holds the lower lines for
// NTSC (bottom field first), the upper ones for PAL; progressive and
// single-field resolutions have no field order.
FIELD_ORDER ResolutionFieldOrder(const RESOLUTION_INFO& resolution);
// The ITU-R BT.601 sample aspect of a standard's pictures: 10:11 for NTSC,
// 12:11 for PAL (the 352-wide single-field pictures have the same).
AVRational StandardSampleAspect(int standard);
AVColorSpace StandardColorSpace(int standard);
AVColorPrimaries StandardPrimaries(int standard);

// How a source picture is brought to the resolution's picture.
struct FIELD_PLAN {
    int sourceWidth = 0, sourceHeight = 0;
    int targetWidth = 0, targetHeight = 0;
    FIELD_ORDER sourceOrder = FIELD_ORDER_UNKNOWN;
    FIELD_ORDER targetOrder = FIELD_ORDER_PROGRESSIVE;
    bool fieldwise = false;   // the two fields are converted apart
    bool oneField = false;    // a single-field picture from the field first in time
    // Lines added (> 0) or removed (< 0) at the top and bottom, whole line
    // pairs, when the height is not scaled; likewise columns at the sides.
    bool scaleVertically = false;
    int top = 0, bottom = 0;
    bool scaleHorizontally = false;
    int left = 0, right = 0;
    int shift = 0;            // +1: one line down, -1: one line up
    std::string note;         // the line that reports a field-order change, or empty
};

// source order: from the stream or frames, or as --field-order says.
FIELD_PLAN PlanFields(int sourceWidth, int sourceHeight, FIELD_ORDER sourceOrder, const RESOLUTION_INFO& target);

// Converts decoded frames into 24-bit bottom-up BGR pictures for the codec.
// One converter a thread.
class PictureToCodec {
public:
    // videoLevels: the codec's check box "Source has ITU-R 601 video levels"
    // is ticked, so it is handed pictures at video levels (black 16, white
    // 235); otherwise at full range, which the codec squeezes itself.
    PictureToCodec(const FIELD_PLAN& plan, bool videoLevels);
    ~PictureToCodec();
    PictureToCodec(const PictureToCodec&) = delete;
    PictureToCodec& operator=(const PictureToCodec&) = delete;

    void Convert(const AVFrame* source, uint8_t* pixels, uint32_t stride);

private:
    SwsContext* Scaler(int slot, int field, const AVFrame* source, int sw, int sh, int dw, int dh);
    FIELD_PLAN plan_;
    bool videoLevels_;
    SwsContext* scalers_[2] = {nullptr, nullptr};
    bool squeeze_ = false;
    bool expand_ = false;  // RGB at video levels for a codec that squeezes them itself
};

// Converts the codec's 24-bit bottom-up BGR pictures (video levels) into
// output frames of a pixel format. One converter a thread.
class PictureFromCodec {
public:
    // expandLevels: bring the video levels to full range (--levels
    // computer). The frames are tagged with the range they come out in.
    // The output frames hold outHeight lines from line cropTop on.
    PictureFromCodec(int width, int height, AVPixelFormat format, const RESOLUTION_INFO& resolution, bool expandLevels,
                     int cropTop = 0, int outHeight = -1);
    ~PictureFromCodec();
    PictureFromCodec(const PictureFromCodec&) = delete;
    PictureFromCodec& operator=(const PictureFromCodec&) = delete;

    // A new frame of the output format holding the picture.
    FramePtr Convert(const uint8_t* pixels, uint32_t stride);
    // A yuv422p frame at video levels holding the codec's own 4:2:2 samples
    // (UYVY lines, top-down, width x 2 bytes apart) as they are.
    FramePtr TakeSamples(const uint8_t* uyvy);

private:
    FramePtr NewPicture();
    int width_, height_;
    int cropTop_, outHeight_;
    AVPixelFormat format_;
    bool fieldwise_;
    bool expand_;
    bool yuv_;
    bool uncompressed_ = false;
    int padByte_ = -1;  // the unused byte of a 32-bit pixel, -1 when none
    AVColorSpace space_;
    FIELD_ORDER order_;
    SwsContext* scalers_[2] = {nullptr, nullptr};
    std::vector<uint8_t> expanded_;
    AVBufferPool* pool_ = nullptr;
    int linesizes_[4] = {0, 0, 0, 0};
    size_t planeOffsets_[4] = {0, 0, 0, 0};
    size_t pictureSize_ = 0;
};

// The range of the frames that come out of PictureFromCodec.
inline AVColorRange OutputRange(bool expandLevels) { return expandLevels ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG; }
