// The source of vexa encode: any video FFmpeg reads, decoded, with the
// sound track that goes with it.
#include "tools/vexa/input.h"

#include <stdio.h>

#include <algorithm>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/vexa/arguments.h"
#include "tools/vexa/codec_workers.h"
#include "tools/vexa/file_safety.h"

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
