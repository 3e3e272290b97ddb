// What every stage of vexa shares about FFmpeg: error texts, frame rates,
// owned frames and packets, and the names of standard input and output.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

struct FRAME_RATE {
    int numerator = 0;
    int denominator = 0;
    bool known() const { return numerator > 0 && denominator > 0; }
    double value() const { return known() ? (double)numerator / denominator : 0.0; }
    AVRational rational() const { return AVRational{numerator, denominator}; }
    // One frame's duration as a time base.
    AVRational frameTime() const { return AVRational{denominator, numerator}; }
};

FRAME_RATE RateOf(AVRational r);
// A stream's frame rate: its average rate, else its base rate.
FRAME_RATE StreamRate(const AVStream* st);
// "29.970", "25", "23.976"
std::string RateText(FRAME_RATE rate);

std::string AvErrorText(int error);

// The codec of a stream in words: FFmpeg's name, or its four characters.
std::string CodecText(const AVCodecParameters* p);

// "mono", "stereo", "5.1(side)"; a layout of unknown order by its channel
// count, as players take it.
std::string ChannelLayoutText(const AVChannelLayout& layout);

// FFmpeg's own log lines stay off standard error, which carries vexa's
// one-line messages; more shows FFmpeg's warnings and errors too.
void SetFfmpegLogging(bool more);

// "-" names standard input or output, as in FFmpeg's tools.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }
// A path as messages name it: "standard input" or "standard output" for "-".
inline std::string InputName(const std::string& path) { return IsStandardStream(path) ? "standard input" : path; }
inline std::string OutputName(const std::string& path) { return IsStandardStream(path) ? "standard output" : path; }
// The URL FFmpeg opens for a path: "pipe:0" or "pipe:1" for "-", "file:"
// in front of a name FFmpeg would otherwise take for a protocol.
std::string InputUrl(const std::string& path);
std::string OutputUrl(const std::string& path);

struct AV_FRAME_FREE {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct AV_PACKET_FREE {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
typedef std::unique_ptr<AVFrame, AV_FRAME_FREE> FramePtr;
typedef std::unique_ptr<AVPacket, AV_PACKET_FREE> PacketPtr;

FramePtr NewFrame();
PacketPtr NewPacket();
// A new reference to the same data.
FramePtr RefFrame(const AVFrame* frame);
PacketPtr RefPacket(const AVPacket* packet);
