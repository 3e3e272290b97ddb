/*
 * Turns a source's sound into packets for an output stream, either copied or decoded, resampled
 * and encoded anew. PlanSoundForContainer chooses the way, and the SoundTrack constructor sets up
 * the stream and codecs for it. Packets given to Feed wait until SetStart names the time of the
 * first picture; then copied ones gather in held_ and decoded samples in fifo_. Take hands out the
 * sound up to the end of a given picture, and Finish closes the track, both measuring with
 * PictureEnd. Output times count from the first picture.
 */
#include "tools/vexa/sound.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "tools/vexa/arguments.h"

namespace {

// Relies on FFmpeg numbering its PCM codecs as one block that ends before the first ADPCM codec.
bool IsPcm(AVCodecID id) { return id >= AV_CODEC_ID_PCM_S16LE && id < AV_CODEC_ID_ADPCM_IMA_QT; }


}  // namespace

bool PlanSoundForContainer(const AVCodecParameters* source, const AVOutputFormat* container, SOUND_PLAN* plan) {
    *plan = SOUND_PLAN();
    // A container with no default sound codec is taken to hold no sound, and the plan stays empty.
    if (container->audio_codec == AV_CODEC_ID_NONE) return false;
    AVCodecID id = source->codec_id;
    int taken = avformat_query_codec(container, id, FF_COMPLIANCE_NORMAL);
    // The query gives 0 for a codec the container refuses and a negative value where it cannot
    // tell; the second is treated as accepted.
    if (taken != 0 && id != AV_CODEC_ID_NONE) {
        // PCM is decoded and encoded again in its own codec, not copied, so that it can be cut at
        // any sample and laid out in chunks that match the pictures. Compressed sound is copied
        // packet by packet.
        if (IsPcm(id) && avcodec_find_encoder(id))
            plan->codec = id;
        else
            plan->copy = true;
        return true;
    }
    plan->codec = container->audio_codec;
    return true;
}

SoundTrack::SoundTrack(const AVStream* source, const SOUND_PLAN& plan, AVFormatContext* mux, FRAME_RATE pictureRate,
                       const std::string& what)
    : what_(what), plan_(plan), sourceTimeBase_(source->time_base), pictureRate_(pictureRate) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        stream_ = avformat_new_stream(mux, nullptr);
        if (!stream_) throw std::bad_alloc();
        const AVCodecParameters* p = source->codecpar;
        if (plan.copy) {
            avcodec_parameters_copy(stream_->codecpar, p);
            // The source's tag may mean nothing in the new container; with 0 the muxer picks its
            // own.
            stream_->codecpar->codec_tag = 0;
            stream_->time_base = source->time_base;
            description_ = std::string(avcodec_get_name(p->codec_id)) + ", " + std::to_string(p->sample_rate) +
                           " Hz, " + ChannelLayoutText(p->ch_layout) + ", copied";
            // A copied track has no codecs, so the other methods must look at plan_.copy before
            // they touch encoder_ or decoder_.
            return;
        }
        const AVCodec* decoder = avcodec_find_decoder(p->codec_id);
        if (!decoder) Fail("%s: FFmpeg has no decoder for it (%s)", what.c_str(), CodecText(p).c_str());
        decoder_ = avcodec_alloc_context3(decoder);
        if (!decoder_) throw std::bad_alloc();
        avcodec_parameters_to_context(decoder_, p);
        decoder_->pkt_timebase = source->time_base;
        int error = avcodec_open2(decoder_, decoder, nullptr);
        if (error < 0) Fail("%s: cannot decode it (%s)", what.c_str(), AvErrorText(error).c_str());

        const AVCodec* encoder = avcodec_find_encoder(plan.codec);
        if (!encoder) Fail("%s: FFmpeg has no %s encoder", what.c_str(), avcodec_get_name(plan.codec));
        encoder_ = avcodec_alloc_context3(encoder);
        if (!encoder_) throw std::bad_alloc();
        int rate = p->sample_rate > 0 ? p->sample_rate : 48000;
        if (encoder->supported_samplerates) {
            // The source's rate where the encoder has it, else the nearest.
            int best = encoder->supported_samplerates[0];
            // The list ends with a 0. For a source at 96000 Hz and an encoder with 48000, 44100
            // and 32000, the result is 48000; of two equally near rates the earlier one stays.
            for (const int* r = encoder->supported_samplerates; *r; ++r)
                if (abs(*r - rate) < abs(best - rate)) best = *r;
            rate = best;
        }
        encoder_->sample_rate = rate;
        // A source that gives only a number of channels gets the default layout for that number,
        // and one that gives none gets stereo.
        if (p->ch_layout.order != AV_CHANNEL_ORDER_UNSPEC && p->ch_layout.nb_channels > 0)
            av_channel_layout_copy(&encoder_->ch_layout, &p->ch_layout);
        else
            av_channel_layout_default(&encoder_->ch_layout, p->ch_layout.nb_channels > 0 ? p->ch_layout.nb_channels : 2);
        AVSampleFormat format = encoder->sample_fmts ? encoder->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        // The source's own sample format is preferred where the encoder takes it, which saves a
        // conversion; otherwise the encoder's first one stands.
        if (encoder->sample_fmts)
            for (const AVSampleFormat* f = encoder->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
                if (*f == (AVSampleFormat)p->format) format = *f;
        encoder_->sample_fmt = format;
        // One tick is one sample, so sent_ can serve as the time of the next frame without
        // conversion.
        encoder_->time_base = AVRational{1, rate};
        // Has to be set before the encoder is opened, which is when it decides where its headers
        // go.
        if (mux->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        error = avcodec_open2(encoder_, encoder, nullptr);
        if (error < 0) Fail("%s: cannot open the %s encoder (%s)", what.c_str(), encoder->name, AvErrorText(error).c_str());
        avcodec_parameters_from_context(stream_->codecpar, encoder_);
        stream_->time_base = encoder_->time_base;
        // 4096 samples is only the size to begin with; the queue grows when more is written.
        fifo_ = av_audio_fifo_alloc(encoder_->sample_fmt, encoder_->ch_layout.nb_channels, 4096);
        if (!fifo_) throw std::bad_alloc();
        decoded_ = NewFrame();
        chunk_ = NewFrame();
        packet_ = NewPacket();
        description_ = std::string(encoder->name) + ", " + std::to_string(rate) + " Hz, " + ChannelLayoutText(encoder_->ch_layout);
    } catch (...) {
        // Whatever was not made yet is still null, which these calls accept. The stream belongs to
        // mux and is released with it.
        av_audio_fifo_free(fifo_);
        swr_free(&resampler_);
        avcodec_free_context(&encoder_);
        avcodec_free_context(&decoder_);
        throw;
    }
}

SoundTrack::~SoundTrack() {
    av_audio_fifo_free(fifo_);
    swr_free(&resampler_);
    avcodec_free_context(&encoder_);
    avcodec_free_context(&decoder_);
}

double SoundTrack::seconds() const {
    // A copied track measures in source ticks, an encoded one in samples sent to the encoder.
    if (plan_.copy) return copiedEnd_ * av_q2d(sourceTimeBase_);
    return encoder_ ? (double)sent_ / encoder_->sample_rate : 0.0;
}

int64_t SoundTrack::PictureEnd(long pictures) const {
    // The end of the last picture, in output samples (or source ticks): each
    // picture's sound is placed by its own start, so chunks never drift.
    AVRational per = plan_.copy ? sourceTimeBase_ : AVRational{1, encoder_->sample_rate};
    // At 30000/1001 pictures a second and 48000 Hz a picture lasts 1601.6 samples, so the first
    // ends at 1602, the second at 3203 and the third at 4805. Chunks cut there hold 1602, 1601 and
    // 1602 samples, and the rounding never adds up.
    return av_rescale_q_rnd(pictures, pictureRate_.frameTime(), per, AV_ROUND_NEAR_INF);
}

// Meant for packets that have been through Emit: their times are in the output stream's time base,
// so the end of the picture is converted to it. A packet without a time counts as not before.
bool SoundTrack::BeginsBefore(const AVPacket* packet, long pictures) const {
    AVRational per = plan_.copy ? sourceTimeBase_ : AVRational{1, encoder_->sample_rate};
    int64_t end = av_rescale_q_rnd(PictureEnd(pictures), per, stream_->time_base,
                                   (AVRounding)(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
    return packet->pts != AV_NOPTS_VALUE && packet->pts < end;
}

void SoundTrack::SetStart(double seconds) {
    // Only the first call counts; sound already placed cannot be moved to another start.
    if (started_) return;
    started_ = true;
    startSeconds_ = seconds;
    startTicks_ = (int64_t)llround(seconds / av_q2d(sourceTimeBase_));
    std::vector<PacketPtr> waiting;
    waiting.swap(waiting_);
    // The packets that waited go through in the order they came, ahead of any that Feed receives
    // later.
    for (PacketPtr& p : waiting) Process(p.get());
}

void SoundTrack::Feed(PacketPtr packet) {
    if (!started_) {
        waiting_.push_back(std::move(packet));
        return;
    }
    Process(packet.get());
}

void SoundTrack::Process(AVPacket* packet) {
    if (!plan_.copy) {
        Decode(packet);
        return;
    }
    int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // A packet with no time of its own is placed right behind the sound already handed out.
    if (pts == AV_NOPTS_VALUE) pts = startTicks_ + copiedEnd_;
    // Packets that end before the first picture are not the pictures' sound;
    // one that overlaps it starts with it.
    if (pts + packet->duration <= startTicks_ && packet->duration > 0) return;
    if (packet->duration <= 0 && pts < startTicks_) return;
    PacketPtr p = RefPacket(packet);
    // With the start at tick 500, a packet at 490 lasting 20 ends at 510 and is kept, its time
    // raised from -10 to 0; one at 470 ends at 490 and was left out above. The new times are set
    // on this reference, not on the caller's packet.
    p->pts = p->dts = std::max<int64_t>(0, pts - startTicks_);
    held_.push_back(std::move(p));
}

void SoundTrack::Decode(AVPacket* packet) {
    // A damaged packet is the decoder's to conceal.
    if (avcodec_send_packet(decoder_, packet) < 0) return;
    // Every frame that is ready is taken, since a decoder with frames left waiting may refuse the
    // next packet.
    while (avcodec_receive_frame(decoder_, decoded_.get()) == 0) {
        Store(decoded_.get());
        av_frame_unref(decoded_.get());
    }
}

void SoundTrack::Store(AVFrame* frame) {
    // The converter is made from the first decoded frame, which tells the format the decoder
    // really delivers.
    if (!resampler_) {
        int error = swr_alloc_set_opts2(&resampler_, &encoder_->ch_layout, encoder_->sample_fmt, encoder_->sample_rate,
                                        &frame->ch_layout, (AVSampleFormat)frame->format, frame->sample_rate, 0,
                                        nullptr);
        if (error < 0 || swr_init(resampler_) < 0) Fail("%s: cannot convert it to %s", what_.c_str(), description_.c_str());
    }
    // An upper bound that includes samples the converter still holds from earlier frames;
    // swr_convert returns the true count.
    int room = swr_get_out_samples(resampler_, frame->nb_samples);
    if (room <= 0) return;
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, encoder_->ch_layout.nb_channels, room,
                                           encoder_->sample_fmt, 0) < 0)
        throw std::bad_alloc();
    int count = swr_convert(resampler_, converted, room, (const uint8_t**)frame->extended_data, frame->nb_samples);
    int offset = 0;
    // The placing waits for the first samples that come out, and is done once.
    if (count > 0 && !aligned_) {
        // The first sound decoded is placed against the first picture: the
        // part before it is dropped, a gap before it is silence.
        aligned_ = true;
        int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        double at = pts == AV_NOPTS_VALUE ? startSeconds_ : pts * av_q2d(sourceTimeBase_);
        // Positive when the sound begins after the first picture, negative when before: at 48000
        // Hz, sound that starts 0.25 seconds late has the position 12000.
        int64_t position = llround((at - startSeconds_) * encoder_->sample_rate);
        if (position > 0) {
            uint8_t** silence = nullptr;
            // The silence is limited to ten seconds, so a wild timestamp cannot ask for a huge
            // buffer.
            int n = (int)std::min<int64_t>(position, 10 * encoder_->sample_rate);
            if (av_samples_alloc_array_and_samples(&silence, nullptr, encoder_->ch_layout.nb_channels, n,
                                                   encoder_->sample_fmt, 0) < 0)
                throw std::bad_alloc();
            av_samples_set_silence(silence, 0, n, encoder_->ch_layout.nb_channels, encoder_->sample_fmt);
            av_audio_fifo_write(fifo_, (void**)silence, n);
            // The samples of all planes lie in one block that the first pointer owns, so that is
            // freed before the array of pointers.
            av_freep(&silence[0]);
            av_freep(&silence);
        } else if (position < 0) {
            dropping_ = -position;
        }
    }
    // The part to drop may reach over several frames: with 1500 samples to drop and frames of
    // 1024, the first goes whole and the second loses 476, leaving 548 to store.
    if (count > 0 && dropping_ > 0) {
        int skip = (int)std::min<int64_t>(dropping_, count);
        dropping_ -= skip;
        offset = skip;
    }
    if (count > offset) {
        std::vector<uint8_t*> planes;
        int planeCount = av_sample_fmt_is_planar(encoder_->sample_fmt) ? encoder_->ch_layout.nb_channels : 1;
        // The step from one sample to the next within a plane. Packed stereo of 16 bits has one
        // plane and steps of 4 bytes; planar sound has a plane for each channel and steps of a
        // single sample.
        int bytes = av_get_bytes_per_sample(encoder_->sample_fmt) *
                    (av_sample_fmt_is_planar(encoder_->sample_fmt) ? 1 : encoder_->ch_layout.nb_channels);
        for (int i = 0; i < planeCount; ++i) planes.push_back(converted[i] + (size_t)offset * bytes);
        if (av_audio_fifo_write(fifo_, (void**)planes.data(), count - offset) < count - offset) throw std::bad_alloc();
    }
    av_freep(&converted[0]);
    av_freep(&converted);
}

void SoundTrack::SendFrame(int samples, std::vector<PacketPtr>& out) {
    // The encoder may still hold a reference to the last frame's data, so each frame gets a buffer
    // of its own.
    av_frame_unref(chunk_.get());
    chunk_->nb_samples = samples;
    chunk_->format = encoder_->sample_fmt;
    chunk_->sample_rate = encoder_->sample_rate;
    av_channel_layout_copy(&chunk_->ch_layout, &encoder_->ch_layout);
    if (av_frame_get_buffer(chunk_.get(), 0) < 0) throw std::bad_alloc();
    int got = av_audio_fifo_read(fifo_, (void**)chunk_->data, samples);
    // Samples the queue could not give are silence, so the frame has its full length and the count
    // in sent_ stays true.
    if (got < samples)
        av_samples_set_silence(chunk_->data, got, samples - got, encoder_->ch_layout.nb_channels, encoder_->sample_fmt);
    chunk_->pts = sent_;
    sent_ += samples;
    int error = avcodec_send_frame(encoder_, chunk_.get());
    if (error < 0) Fail("%s: cannot encode it (%s)", what_.c_str(), AvErrorText(error).c_str());
    Drain(out);
}

void SoundTrack::Drain(std::vector<PacketPtr>& out) {
    for (;;) {
        int error = avcodec_receive_packet(encoder_, packet_.get());
        // Either the encoder wants more input or, after the flush in Finish, it has given its last
        // packet.
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
        if (error < 0) Fail("%s: cannot encode it (%s)", what_.c_str(), AvErrorText(error).c_str());
        Emit(packet_.get(), encoder_->time_base, out);
    }
}

void SoundTrack::Emit(AVPacket* packet, AVRational timeBase, std::vector<PacketPtr>& out) {
    PacketPtr p = NewPacket();
    // The data moves out and leaves the given packet empty: packet_ can be used again, and a held
    // packet must not be read afterwards.
    av_packet_move_ref(p.get(), packet);
    p->stream_index = stream_->index;
    // The stream's time base is looked up for each packet, since the muxer may change it when it
    // writes the header.
    av_packet_rescale_ts(p.get(), timeBase, stream_->time_base);
    out.push_back(std::move(p));
}

// Sends queued samples to the encoder until sent_ reaches endSample or too few are there. An
// encoder that takes any length gets one chunk a picture, with chunks_ counting the pictures done;
// others get frames of their fixed size.
void SoundTrack::EncodeChunks(int64_t endSample, bool final, std::vector<PacketPtr>& out) {
    bool variable = encoder_->codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE || encoder_->frame_size <= 0;
    while (sent_ < endSample) {
        int64_t available = av_audio_fifo_size(fifo_);
        int64_t wanted;
        if (variable) {
            // One chunk a picture.
            wanted = std::min(PictureEnd(chunks_ + 1), endSample) - sent_;
        } else {
            wanted = std::min<int64_t>(encoder_->frame_size, endSample - sent_);
        }
        // The sound sent already reaches past this picture's end, so the count moves on without a
        // chunk.
        if (wanted <= 0) {
            ++chunks_;
            continue;
        }
        if (available < wanted) {
            // The rest of the sound has not been read yet; at the end it is
            // what there is.
            if (!final || available == 0) break;
            wanted = available;
        }
        // A fixed-size encoder takes a short frame only as its last. With frames of 1024 and an
        // end at 1602, one frame goes out and the other 578 samples wait for the next call.
        if (!variable && wanted < encoder_->frame_size && !final) break;
        SendFrame((int)wanted, out);
        // A chunk cut short at the end of the sound does not complete its picture.
        if (variable && sent_ >= PictureEnd(chunks_ + 1)) ++chunks_;
    }
}

bool SoundTrack::Covers(long pictures) const {
    if (!started_) return false;
    int64_t end = PictureEnd(pictures);
    // held_ is in file order, so its last packet tells how far the sound reaches; one without a
    // duration counts as a single tick.
    if (plan_.copy) return !held_.empty() && held_.back()->pts + std::max<int64_t>(held_.back()->duration, 1) >= end;
    // Samples sent and samples queued both count; what the decoder or the converter still holds
    // does not.
    return sent_ + av_audio_fifo_size(fifo_) >= end;
}

void SoundTrack::Take(long pictures, std::vector<PacketPtr>& out) {
    if (!started_) return;
    if (plan_.copy) {
        int64_t end = PictureEnd(pictures);
        size_t n = 0;
        // A packet goes out whole when it begins before the end, even if it lasts beyond it.
        while (n < held_.size() && held_[n]->pts < end) {
            // Read before Emit, which empties the packet.
            copiedEnd_ = held_[n]->pts + std::max<int64_t>(held_[n]->duration, 0);
            Emit(held_[n].get(), sourceTimeBase_, out);
            ++n;
        }
        held_.erase(held_.begin(), held_.begin() + (long)n);
        return;
    }
    EncodeChunks(PictureEnd(pictures), false, out);
}

void SoundTrack::Finish(long pictures, std::vector<PacketPtr>& out) {
    // A track whose start was never given begins at 0, so packets still waiting are not lost.
    if (!started_) SetStart(0);
    if (plan_.copy) {
        Take(pictures, out);
        // Copied sound that begins after the last picture is left out.
        held_.clear();
        return;
    }
    // What the decoder and the resampler still hold.
    avcodec_send_packet(decoder_, nullptr);
    while (avcodec_receive_frame(decoder_, decoded_.get()) == 0) {
        Store(decoded_.get());
        av_frame_unref(decoded_.get());
    }
    // Sound that stops before the pictures do is not filled up with silence; the track just ends
    // earlier.
    EncodeChunks(PictureEnd(pictures), true, out);
    // The null frame makes the encoder give up what it holds back. It takes no frames after that,
    // so Finish is the last call on a track.
    avcodec_send_frame(encoder_, nullptr);
    Drain(out);
}
