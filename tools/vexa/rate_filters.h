// Pictures at a rate the standards do not have, brought to one field-
// honestly by FFmpeg's filters: film at 23.976 or 24 frames/s by 3:2
// pulldown into NTSC's fields (telecine), progressive 59.94 or 50 frames/s
// into the interlaced frames of NTSC or PAL by taking alternate lines of
// successive frames (interlace). The fields come in the resolution's order;
// the sound is not touched.
#pragma once

#include <string>
#include <vector>

#include "tools/vexa/av_common.h"
#include "tools/vexa/catalogue.h"
#include "tools/vexa/input.h"

struct AVFilterGraph;
struct AVFilterContext;

enum RATE_CHANGE {
    RATE_CHANGE_NONE,
    RATE_CHANGE_PULLDOWN,   // --pulldown
    RATE_CHANGE_INTERLACE,  // --interlace
};

// The frame rate the change makes of rate.
FRAME_RATE ChangedRate(RATE_CHANGE change, FRAME_RATE rate);
// Why the pictures of rate, or a resolution, cannot take the change; empty
// when they can.
std::string RateChangeProblem(RATE_CHANGE change, FRAME_RATE rate);
std::string RateChangeResolutionProblem(RATE_CHANGE change, const RESOLUTION_INFO& resolution);
// For a rate that fits no standard: the option that brings it to one
// ("--pulldown brings it ..."), or empty.
std::string RateChangeAdvice(FRAME_RATE rate);

// The pictures of a source through the change; RATE_CHANGE_NONE passes them
// as they come.
class RateFilter {
public:
    // order: the order the fields are made in, the resolution's.
    RateFilter(MediaSource& source, RATE_CHANGE change, FIELD_ORDER order);
    ~RateFilter();
    RateFilter(const RateFilter&) = delete;
    RateFilter& operator=(const RateFilter&) = delete;

    // As MediaSource::Next: the next picture, with the sound read on the
    // way. Its best-effort timestamp is in timeBase().
    bool Next(AVFrame* picture, std::vector<PacketPtr>& sound);
    AVRational timeBase() const;
    FRAME_RATE frameRate() const;
    long frameCountEstimate() const;
    FIELD_ORDER fieldOrder() const { return order_; }

private:
    void Build(const AVFrame* first);
    MediaSource& source_;
    RATE_CHANGE change_;
    FIELD_ORDER order_;
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext* in_ = nullptr;
    AVFilterContext* out_ = nullptr;
    bool flushed_ = false;
    int64_t lastPts_ = AV_NOPTS_VALUE;
};
