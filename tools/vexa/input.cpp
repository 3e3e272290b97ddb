#include "tools/vexa/input.h"

#include <ctype.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
}

#include "host/stream_probe.h"
#include "tools/vexa/arguments.h"
#include "tools/vexa/codec_workers.h"
#include "tools/vexa/file_safety.h"

// Opens a container for reading, with the stop signals able to end a
// blocking read. A container read through io of the caller's may still be
// named: the name helps FFmpeg tell what the file is.
AVFormatContext* OpenContainer(const std::string& path, AVIOContext* io, bool named) {
    AVFormatContext* format = avformat_alloc_context();
    if (!format) throw std::bad_alloc();
    format->interrupt_callback.callback = StopInterruptCallback;
    if (io) {
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
    }
    const std::string url = InputUrl(path);
    int error = avformat_open_input(&format, !io || named ? url.c_str() : nullptr, nullptr, nullptr);
    if (error < 0) Fail("%s: not a video (%s)", path.c_str(), AvErrorText(error).c_str());
    return format;
}

// The index of the chosen audio stream, or -1.
int ChooseSound(const std::string& path, const AVFormatContext* format, const SOUND_CHOICE& choice) {
    if (!choice.wanted) return -1;
    std::vector<int> tracks;
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) tracks.push_back((int)i);
    if (choice.track < (int)tracks.size()) return tracks[(size_t)choice.track];
    if (choice.trackGiven)
        Fail("%s: has no audio track %d (it has %zu, counted from 0)", path.c_str(), choice.track, tracks.size());
    return -1;
}


const char* FieldOrderName(FIELD_ORDER order) {
    switch (order) {
        case FIELD_ORDER_PROGRESSIVE: return "progressive";
        case FIELD_ORDER_TOP_FIRST: return "top field first";
        case FIELD_ORDER_BOTTOM_FIRST: return "bottom field first";
        default: return "unknown";
    }
}

FIELD_ORDER FieldOrderOfStream(AVFieldOrder order) {
    switch (order) {
        case AV_FIELD_PROGRESSIVE: return FIELD_ORDER_PROGRESSIVE;
        case AV_FIELD_TT:
        case AV_FIELD_TB: return FIELD_ORDER_TOP_FIRST;
        case AV_FIELD_BB:
        case AV_FIELD_BT: return FIELD_ORDER_BOTTOM_FIRST;
        default: return FIELD_ORDER_UNKNOWN;
    }
}

std::vector<STREAM_SUMMARY> SummarizeStreams(const AVFormatContext* format) {
    std::vector<STREAM_SUMMARY> list;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* st = format->streams[i];
        const AVCodecParameters* p = st->codecpar;
        STREAM_SUMMARY s;
        s.index = (int)i;
        s.kind = p->codec_type == AVMEDIA_TYPE_VIDEO      ? "video"
                 : p->codec_type == AVMEDIA_TYPE_AUDIO    ? "audio"
                 : p->codec_type == AVMEDIA_TYPE_SUBTITLE ? "subtitle"
                                                          : "data";
        s.codec = p->codec_tag == VEXA_FOURCC ? "TQXn" : CodecText(p);
        s.seconds = st->duration > 0 ? st->duration * av_q2d(st->time_base) : -1;
        char text[160] = {0};
        if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            snprintf(text, sizeof text, "%d x %d", p->width, p->height);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            s.sampleRate = p->sample_rate;
            s.channels = p->ch_layout.nb_channels;
            s.bitRate = p->bit_rate;
            const char* sampleFormat = av_get_sample_fmt_name((AVSampleFormat)p->format);
            snprintf(text, sizeof text, "%d Hz, %s%s%s", p->sample_rate, ChannelLayoutText(p->ch_layout).c_str(),
                     sampleFormat ? ", " : "", sampleFormat ? sampleFormat : "");
            if (p->bit_rate > 0) snprintf(text + strlen(text), sizeof text - strlen(text), ", %lld kb/s",
                                          (long long)(p->bit_rate / 1000));
        }
        s.details = text;
        list.push_back(s);
    }
    return list;
}

// ---------------------------------------------------------------------------
// MediaSource

MediaSource::MediaSource(const std::string& path, const SOUND_CHOICE& sound, int readHelpers) : path_(path) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        RequireInputFile(path);
        if (readHelpers > 0 && IsRegularFile(path)) file_.reset(new InputFile(path, readHelpers));
        format_ = OpenContainer(path, file_ ? file_->io() : nullptr, true);
        int error = avformat_find_stream_info(format_, nullptr);
        if (error < 0) Fail("%s: not a video (%s)", path.c_str(), AvErrorText(error).c_str());
        const AVCodec* codec = nullptr;
        video_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (video_ == AVERROR_STREAM_NOT_FOUND) Fail("%s: not a video (it holds no video stream)", path.c_str());
        AVStream* st = format_->streams[video_ < 0 ? 0 : video_];
        if (video_ < 0 || !codec) {
            if (st->codecpar->codec_tag == VEXA_FOURCC)
                Fail("%s: already a TQXn stream (vexa decode turns it into other formats)", path.c_str());
            Fail("%s: FFmpeg has no decoder for its video (%s)", path.c_str(), CodecText(st->codecpar).c_str());
        }
        sound_ = ChooseSound(path, format_, sound);
        for (unsigned i = 0; i < format_->nb_streams; ++i)
            if ((int)i != video_ && (int)i != sound_) format_->streams[i]->discard = AVDISCARD_ALL;
        decoder_ = avcodec_alloc_context3(codec);
        if (!decoder_) throw std::bad_alloc();
        avcodec_parameters_to_context(decoder_, st->codecpar);
        // Half the processors, at most 8: a decoder's frame threads each
        // hold a frame back, and beyond what the stream's own dependencies
        // let run at once (a handful for H.264) they only crowd the codec's
        // threads. FFmpeg's own choice, up to 16, makes an encode from H.264
        // a fifth slower. The pictures are the same for any count.
        decoder_->thread_count = std::max(2, std::min(8, DefaultThreadCount() / 2));
        decoder_->pkt_timebase = st->time_base;
        error = avcodec_open2(decoder_, codec, nullptr);
        if (error < 0) Fail("%s: cannot decode its video (%s)", path.c_str(), AvErrorText(error).c_str());
        packet_ = NewPacket();
        frameRate_ = StreamRate(st);
        if (st->nb_frames > 0)
            frameCount_ = (long)st->nb_frames;
        else if (st->duration > 0 && frameRate_.known())
            frameCount_ = (long)(st->duration * av_q2d(st->time_base) * frameRate_.value() + 0.5);
        else if (format_->duration > 0 && frameRate_.known())
            frameCount_ = (long)(format_->duration / (double)AV_TIME_BASE * frameRate_.value() + 0.5);
        char text[256];
        const char* pixels = av_get_pix_fmt_name(decoder_->pix_fmt);
        snprintf(text, sizeof text, "%s, %d x %d %s", codec->name, decoder_->width, decoder_->height,
                 pixels ? pixels : "");
        description_ = text;
    } catch (...) {
        Release();
        throw;
    }
}

MediaSource::~MediaSource() { Release(); }

void MediaSource::Release() {
    packet_.reset();
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
    file_.reset();
}

FIELD_ORDER MediaSource::fieldOrder() const { return FieldOrderOfStream(videoStream()->codecpar->field_order); }

bool MediaSource::Next(AVFrame* picture, std::vector<PacketPtr>& sound) {
    for (;;) {
        int error = avcodec_receive_frame(decoder_, picture);
        if (error == 0) return true;
        if (error == AVERROR_EOF) return false;
        if (error != AVERROR(EAGAIN)) Fail("%s: cannot decode its video (%s)", path_.c_str(), AvErrorText(error).c_str());
        if (draining_) return false;
        for (;;) {
            error = av_read_frame(format_, packet_.get());
            if (error < 0) {
                // The end, a read error or a stop: what was decoded so far is
                // drained out of the decoder.
                draining_ = true;
                avcodec_send_packet(decoder_, nullptr);
                break;
            }
            if (packet_->stream_index == sound_) {
                PacketPtr p = NewPacket();
                av_packet_move_ref(p.get(), packet_.get());
                sound.push_back(std::move(p));
                continue;
            }
            bool ours = packet_->stream_index == video_;
            // A damaged packet of the input is FFmpeg's to conceal; it is not
            // a reason to stop.
            if (ours) (void)avcodec_send_packet(decoder_, packet_.get());
            av_packet_unref(packet_.get());
            if (ours) break;
        }
    }
}

bool MediaSource::ReadSound(std::vector<PacketPtr>& sound) {
    if (sound_ < 0 || av_read_frame(format_, packet_.get()) < 0) return false;
    if (packet_->stream_index == sound_) {
        PacketPtr p = NewPacket();
        av_packet_move_ref(p.get(), packet_.get());
        sound.push_back(std::move(p));
    } else {
        av_packet_unref(packet_.get());
    }
    return true;
}

// ---------------------------------------------------------------------------
// ConstantRate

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

