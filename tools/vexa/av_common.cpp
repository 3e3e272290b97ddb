/*
 * Small helpers between FFmpeg's C interface and the rest of the program. Frame rates, codecs and
 * channel layouts become normalised values or text, paths become URLs, and frames and packets are
 * handed out in owning pointers that free them. Allocation and reference failures become
 * std::bad_alloc, so callers receive no null pointer.
 */
#include "tools/vexa/av_common.h"

#include <stdio.h>
#include <string.h>

#include "tools/vexa/arguments.h"
#include "tools/vexa/codec_host.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

FRAME_RATE RateOf(AVRational r) {
    FRAME_RATE rate;
    // A rate that is unset or not positive stays 0/0, which known() reports as false. Others are
    // reduced, 50/2 to 25/1, which lets RateText recognise whole rates by their denominator.
    if (r.num > 0 && r.den > 0) {
        av_reduce(&rate.numerator, &rate.denominator, r.num, r.den, INT32_MAX);
    }
    return rate;
}

FRAME_RATE StreamRate(const AVStream* st) {
    FRAME_RATE rate = RateOf(st->avg_frame_rate);
    if (!rate.known()) rate = RateOf(st->r_frame_rate);
    return rate;
}

std::string RateText(FRAME_RATE rate) {
    char text[32];
    // 25/1 prints as "25" and 30000/1001 as "29.970"; an unknown rate prints as "0.000".
    if (rate.denominator == 1)
        snprintf(text, sizeof text, "%d", rate.numerator);
    else
        snprintf(text, sizeof text, "%.3f", rate.value());
    return text;
}

std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(error, text, sizeof text);
    return text;
}

std::string CodecText(const AVCodecParameters* p) {
    if (p->codec_id != AV_CODEC_ID_NONE) return avcodec_get_name(p->codec_id);
    return FourccText(p->codec_tag);
}

std::string ChannelLayoutText(const AVChannelLayout& layout) {
    // Works on a copy of its own, zeroed first because av_channel_layout_copy releases what the
    // destination held. With an unspecified order, two channels are described as "stereo".
    AVChannelLayout known = {};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&known, layout.nb_channels);
    else
        av_channel_layout_copy(&known, &layout);
    char text[64] = {0};
    if (av_channel_layout_describe(&known, text, sizeof text) < 0)
        snprintf(text, sizeof text, "%d channels", layout.nb_channels);
    // A copied custom layout owns an allocated channel map, which is freed here.
    av_channel_layout_uninit(&known);
    return text;
}

// The level is global to the process, so it affects every FFmpeg context.
void SetFfmpegLogging(bool more) { av_log_set_level(more ? AV_LOG_WARNING : AV_LOG_QUIET); }

namespace {

std::string FileUrl(const std::string& path) {
    // A colon would make FFmpeg look for a protocol of that name.
    return path.find(':') == std::string::npos ? path : "file:" + path;
}

}  // namespace

std::string InputUrl(const std::string& path) { return IsStandardStream(path) ? "pipe:0" : FileUrl(path); }
std::string OutputUrl(const std::string& path) { return IsStandardStream(path) ? "pipe:1" : FileUrl(path); }

FramePtr NewFrame() {
    FramePtr f(av_frame_alloc());
    if (!f) throw std::bad_alloc();
    return f;
}

PacketPtr NewPacket() {
    PacketPtr p(av_packet_alloc());
    if (!p) throw std::bad_alloc();
    return p;
}

FramePtr RefFrame(const AVFrame* frame) {
    FramePtr f = NewFrame();
    // The new frame already has its owner here, so the throw does not leak it.
    if (av_frame_ref(f.get(), frame) < 0) throw std::bad_alloc();
    return f;
}

PacketPtr RefPacket(const AVPacket* packet) {
    PacketPtr p = NewPacket();
    if (av_packet_ref(p.get(), packet) < 0) throw std::bad_alloc();
    return p;
}
