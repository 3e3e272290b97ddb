// The rate changes as FFmpeg's filter graphs: buffer -> telecine or
// interlace -> buffersink. Only the choice of filter, its field order and
// the rates it may take are vexa's own.
#include "tools/vexa/rate_filters.h"

#include <math.h>
#include <stdio.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/pixdesc.h>
}

#include "tools/vexa/arguments.h"

namespace {

// The tolerance is a thousandth of the value, so 50 takes rates between 49.95 and 50.05. An
// unknown rate is near nothing, which is how the checks below come to refuse it.
bool Near(FRAME_RATE rate, double value) { return rate.known() && fabs(rate.value() - value) < value * 0.001; }

bool IsFilmRate(FRAME_RATE rate) { return Near(rate, 24000.0 / 1001) || Near(rate, 24); }
bool IsFieldRate(FRAME_RATE rate) { return Near(rate, 60000.0 / 1001) || Near(rate, 60) || Near(rate, 50); }

}  // namespace

// Worked in fractions so that the NTSC rates stay exact: 24000/1001 * 5/4 and 60000/1001 * 1/2
// both give 30000/1001. With no change the rate passes through as it is.
FRAME_RATE ChangedRate(RATE_CHANGE change, FRAME_RATE rate) {
    AVRational r = rate.rational();
    if (change == RATE_CHANGE_PULLDOWN) r = av_mul_q(r, AVRational{5, 4});
    if (change == RATE_CHANGE_INTERLACE) r = av_mul_q(r, AVRational{1, 2});
    return RateOf(r);
}

std::string RateChangeProblem(RATE_CHANGE change, FRAME_RATE rate) {
    if (change == RATE_CHANGE_PULLDOWN && !IsFilmRate(rate))
        return "--pulldown takes film at 23.976 or 24 frames/s, not " +
               (rate.known() ? RateText(rate) + " frames/s" : std::string("a rate the input does not say"));
    if (change == RATE_CHANGE_INTERLACE && !IsFieldRate(rate))
        return "--interlace takes progressive 59.94 or 50 frames/s, not " +
               (rate.known() ? RateText(rate) + " frames/s" : std::string("a rate the input does not say"));
    return std::string();
}

// Either change needs two fields a frame. Pulldown is also held to the NTSC standard, since 5/4 of
// a film rate is 29.97 or 30, while interlace can give 25 as well.
std::string RateChangeResolutionProblem(RATE_CHANGE change, const RESOLUTION_INFO& resolution) {
    if (change == RATE_CHANGE_NONE) return std::string();
    const char* option = change == RATE_CHANGE_PULLDOWN ? "--pulldown" : "--interlace";
    if (resolution.fieldsPerFrame != 2)
        return std::string(option) + " makes two fields a frame; " + resolution.name +
               " stores one (choose an interlaced resolution such as \"20:1\")";
    if (change == RATE_CHANGE_PULLDOWN && resolution.standard != 1)
        return "--pulldown makes NTSC's 29.97 frames/s; " + resolution.name + " is a PAL resolution";
    return std::string();
}

// Uses the same tests as RateChangeProblem, so an option advised here is not then refused for its
// rate.
std::string RateChangeAdvice(FRAME_RATE rate) {
    if (IsFilmRate(rate)) return "--pulldown brings it to NTSC's 29.97 by 3:2 pulldown into fields";
    if (IsFieldRate(rate))
        return std::string("--interlace brings it to ") + (Near(rate, 50) ? "PAL's 25" : "NTSC's 29.97") +
               " interlaced frames, a field of each frame";
    return std::string();
}

// Without a change no fields are made here, so fieldOrder() answers unknown instead of the order
// asked for.
RateFilter::RateFilter(MediaSource& source, RATE_CHANGE change, FIELD_ORDER order)
    : source_(source), change_(change), order_(change == RATE_CHANGE_NONE ? FIELD_ORDER_UNKNOWN : order) {}

RateFilter::~RateFilter() { avfilter_graph_free(&graph_); }

// Until the first picture has built the graph this is the source's time base; afterwards it is the
// sink's, which can differ. Ask after Next has given a picture if its timestamp is to be read by
// it.
AVRational RateFilter::timeBase() const {
    return out_ ? av_buffersink_get_time_base(out_) : source_.videoStream()->time_base;
}

FRAME_RATE RateFilter::frameRate() const { return ChangedRate(change_, source_.frameRate()); }

// A negative count means unknown and is passed on. Otherwise 100 frames become 125 by pulldown or
// 50 by interlace, and fractions are cut off.
long RateFilter::frameCountEstimate() const {
    long n = source_.frameCountEstimate();
    if (n < 0) return n;
    if (change_ == RATE_CHANGE_PULLDOWN) return n * 5 / 4;
    if (change_ == RATE_CHANGE_INTERLACE) return n / 2;
    return n;
}

// Called by Next with the first picture, because the buffer source must be told the size and pixel
// format before the graph can be configured. in_ and out_ belong to graph_ and go when the
// destructor frees it.
void RateFilter::Build(const AVFrame* first) {
    graph_ = avfilter_graph_alloc();
    if (!graph_) throw std::bad_alloc();
    // The graph works on the run's own thread; the codec's threads have the
    // processors.
    graph_->nb_threads = 1;
    AVRational timeBase = source_.videoStream()->time_base;
    FRAME_RATE rate = source_.frameRate();
    // A picture that states no sample aspect is taken as having square pixels.
    AVRational aspect = first->sample_aspect_ratio.num > 0 ? first->sample_aspect_ratio : AVRational{1, 1};
    char arguments[256];
    snprintf(arguments, sizeof arguments,
             "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d:frame_rate=%d/%d", first->width,
             first->height, first->format, timeBase.num, timeBase.den, aspect.num, aspect.den, rate.numerator,
             rate.denominator);
    // Any order other than bottom first is made top first. The pulldown pattern 23 holds film
    // frames for two and three fields in turn, so four frames fill ten fields, which are five
    // frames.
    const bool bottomFirst = order_ == FIELD_ORDER_BOTTOM_FIRST;
    // No vertical low-pass: every line of a field is a line of its frame.
    std::string filter = change_ == RATE_CHANGE_PULLDOWN
                             ? std::string("telecine=first_field=") + (bottomFirst ? "bottom" : "top") + ":pattern=23"
                             : std::string("interlace=scan=") + (bottomFirst ? "bff" : "tff") + ":lowpass=off";
    int result = avfilter_graph_create_filter(&in_, avfilter_get_by_name("buffer"), "in", arguments, nullptr, graph_);
    if (result >= 0)
        result = avfilter_graph_create_filter(&out_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                              graph_);
    // The names look crossed because they are seen from the filter text: the open output of "in"
    // feeds the text's input, and the text's output feeds the open input of "out".
    AVFilterInOut* inputs = avfilter_inout_alloc();
    AVFilterInOut* outputs = avfilter_inout_alloc();
    if (result >= 0 && (!inputs || !outputs)) result = AVERROR(ENOMEM);
    if (result >= 0) {
        outputs->name = av_strdup("in");
        outputs->filter_ctx = in_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = out_;
        result = avfilter_graph_parse_ptr(graph_, filter.c_str(), &inputs, &outputs, nullptr);
    }
    // Parsing updates both lists, so whatever is left of them is freed here, after success and
    // failure alike.
    avfilter_inout_free(&inputs);
    avfilter_inout_free(&outputs);
    if (result >= 0) result = avfilter_graph_config(graph_, nullptr);
    if (result < 0)
        Fail("%s: FFmpeg's filter \"%s\" cannot be set up (%s)", InputName(source_.path()).c_str(), filter.c_str(),
             AvErrorText(result).c_str());
}

// Takes a finished picture from the sink if there is one, and feeds the graph another source
// picture only when the sink asks for more. One call may therefore read several source pictures,
// or none when one input has yielded more than one output.
bool RateFilter::Next(AVFrame* picture, std::vector<PacketPtr>& sound) {
    if (change_ == RATE_CHANGE_NONE) return source_.Next(picture, sound);
    for (;;) {
        if (out_) {
            int result = av_buffersink_get_frame(out_, picture);
            if (result >= 0) {
                // Callers read the best-effort timestamp, while the sink sets pts.
                picture->best_effort_timestamp = picture->pts;
                return true;
            }
            if (result == AVERROR_EOF) return false;
            if (result != AVERROR(EAGAIN))
                Fail("%s: FFmpeg's filter failed (%s)", InputName(source_.path()).c_str(), AvErrorText(result).c_str());
        }
        // The source has ended and the graph has been told so; without this test the loop would
        // read the source again.
        if (flushed_) return false;
        if (!source_.Next(picture, sound)) {
            // The null frame marks the end of input, so that the filter can give out what it still
            // holds; the loop then drains the sink until EOF. A source without a single picture
            // never built a graph, and there is nothing to drain.
            flushed_ = true;
            if (!in_) return false;
            if (av_buffersrc_add_frame(in_, nullptr) < 0) return false;
            continue;
        }
        if (!graph_) Build(picture);
        // The filters time their frames by the input's; a frame without a
        // time takes the place after the one before it.
        int64_t pts = picture->best_effort_timestamp;
        // Times that repeat or run backwards are replaced too, so the graph sees strictly rising
        // ones. At 24 frames/s in a 1/1000 time base a frame lasts 42, so an untimed picture after
        // 1000 gets 1042; an untimed first picture gets 0.
        if (pts == AV_NOPTS_VALUE || (lastPts_ != AV_NOPTS_VALUE && pts <= lastPts_))
            pts = lastPts_ == AV_NOPTS_VALUE ? 0 : lastPts_ + av_rescale_q(1, source_.frameRate().frameTime(),
                                                                           source_.videoStream()->time_base);
        picture->pts = lastPts_ = pts;
        int result = av_buffersrc_add_frame_flags(in_, picture, 0);
        // The same frame receives the next picture from the sink or the source, so it must be
        // empty by then.
        av_frame_unref(picture);
        if (result < 0)
            Fail("%s: FFmpeg's filter takes no picture of this kind (%s)", InputName(source_.path()).c_str(),
                 AvErrorText(result).c_str());
    }
}
