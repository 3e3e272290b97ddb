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

namespace {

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


// Reads an AVIOContext through from its start, as a stream that cannot seek:
// the AVI demuxer then reads the file chunk by chunk, as it comes, and never
// its index.
int ReadThrough(void* opaque, uint8_t* buffer, int size) {
    int n = avio_read((AVIOContext*)opaque, buffer, size);
    return n == 0 ? AVERROR_EOF : n;
}

}  // namespace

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

// ---------------------------------------------------------------------------
// TqxnSource

TqxnSource::TqxnSource(const std::string& path, const SOUND_CHOICE& sound, AVIOContext* io) : path_(path) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        if (!io) RequireInputFile(path);
        Open(sound, io);
        // Through a pipe the demuxer cannot reach the index at the end.
        seekable_ = formatContext_->pb && (formatContext_->pb->seekable & AVIO_SEEKABLE_NORMAL);
        if (!indexProblem_.empty()) {
            // An index that places most chunks outside the file hides the
            // chunks it misplaces: the file is read through instead.
            std::string problem = indexProblem_;
            int64_t size = fileSize_;
            avformat_close_input(&formatContext_);
            if (io) {
                avio_seek(io, 0, SEEK_SET);
            } else {
                int error = avio_open2(&file_, InputUrl(path).c_str(), AVIO_FLAG_READ, nullptr, nullptr);
                if (error < 0) Fail("%s: cannot read it (%s)", path.c_str(), AvErrorText(error).c_str());
            }
            const int bufferSize = 65536;
            uint8_t* buffer = (uint8_t*)av_malloc(bufferSize);
            if (!buffer) throw std::bad_alloc();
            through_ = avio_alloc_context(buffer, bufferSize, 0, io ? io : file_, ReadThrough, nullptr, nullptr);
            if (!through_) {
                av_free(buffer);
                throw std::bad_alloc();
            }
            Open(sound, through_);
            indexProblem_ = problem;
            fileSize_ = size;
            indexed_ = false;
        }
        // Without an index, a file at hand is followed chunk by chunk.
        ioGiven_ = io != nullptr;
        if (!indexed_ && !io && fileSize_ > 0 && (seekable_ || through_)) {
            if (OpenProbe()) expectedAt_ = MovieStart();
            follow_ = probe_ != nullptr;
            for (unsigned i = 0; i < formatContext_->nb_streams && sound_ < 0; ++i)
                if (formatContext_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
                    soundKind_ = soundKind_ == -1 ? (int)i : -2;
            if (sound_ >= 0) soundKind_ = sound_;
            if (soundKind_ < -1) tally_.otherChunks = true;  // more than one sound track
        }
    } catch (...) {
        Release();
        throw;
    }
}

// Opens the container through io (or the path) and takes the stream's
// format and the index the demuxer read.
void TqxnSource::Open(const SOUND_CHOICE& sound, AVIOContext* io) {
    stream_ = sound_ = -1;
    video_.clear();
    sameChunk_.clear();
    soundChunks_.clear();
    indexed_ = false;
    indexedFrames_ = -1;
    indexProblem_.clear();
    formatContext_ = OpenContainer(path_, io, false);
    const std::string& path = path_;
    // The stream's format is all in the header; no probing of frames, which
    // FFmpeg cannot decode without being told the codec.
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < formatContext_->nb_streams; ++i) {
        const AVStream* st = formatContext_->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        if (!video) video = st;
        if (st->codecpar->codec_tag == VEXA_FOURCC) {
            video = st;
            stream_ = (int)i;
            break;
        }
    }
    if (!video) Fail("%s: not a video (it holds no video stream)", path.c_str());
    if (stream_ < 0) Fail("%s: not a TQXn stream (its video is %s)", path.c_str(), CodecText(video->codecpar).c_str());
    sound_ = ChooseSound(path, formatContext_, sound);
    const AVCodecParameters* p = video->codecpar;
    BITMAPINFOHEADER header;
    memset(&header, 0, sizeof header);
    header.biSize = (DWORD)(sizeof header + (size_t)p->extradata_size);
    header.biWidth = p->width;
    header.biHeight = p->height;
    header.biPlanes = 1;
    header.biBitCount = (WORD)p->bits_per_coded_sample;
    header.biCompression = p->codec_tag;
    format_.assign((const uint8_t*)&header, (const uint8_t*)&header + sizeof header);
    if (p->extradata_size > 0) format_.insert(format_.end(), p->extradata, p->extradata + p->extradata_size);
    frameRate_ = StreamRate(video);
    if (!frameRate_.known()) frameRate_ = RateOf(AVRational{video->time_base.den, video->time_base.num});
    frameCount_ = video->nb_frames > 0 ? (long)video->nb_frames : -1;
    packet_ = NewPacket();
    if (formatContext_->pb && fileSize_ < 0) fileSize_ = avio_size(formatContext_->pb);
    // The index as the demuxer read it: zero-length chunks (drop frames)
    // are not in it, their numbers are skipped.
    AVStream* vs = formatContext_->streams[stream_];
    int entries = avformat_index_get_entries_count(vs);
    for (int i = 0; i < entries; ++i) {
        const AVIndexEntry* e = avformat_index_get_entry(vs, i);
        video_.push_back({e->pos, e->size, e->timestamp, false});
    }
    std::stable_sort(video_.begin(), video_.end(),
                     [](const CHUNK_ENTRY& a, const CHUNK_ENTRY& b) { return a.number < b.number; });
    indexed_ = !video_.empty();
    if (sound_ >= 0) {
        AVStream* as = formatContext_->streams[sound_];
        int n = avformat_index_get_entries_count(as);
        indexed_ = indexed_ || n > 0;
        for (int i = 0; i < n; ++i) {
            const AVIndexEntry* e = avformat_index_get_entry(as, i);
            soundChunks_.push_back({e->pos, e->size, e->timestamp, false});
        }
        const AVCodecParameters* a = as->codecpar;
        soundPcm_ = a->block_align > 0 && av_get_exact_bits_per_sample(a->codec_id) > 0 &&
                    av_get_bits_per_sample(a->codec_id) > 0;
    } else {
        for (unsigned i = 0; i < formatContext_->nb_streams && !indexed_; ++i)
            indexed_ = avformat_index_get_entries_count(formatContext_->streams[i]) > 0;
    }
    if (indexed_) indexedFrames_ = video_.empty() ? 0 : (long)video_.back().number + 1;
    // The chunks by their place in the file, to find a packet's entry.
    byPlace_.resize(video_.size());
    for (size_t i = 0; i < video_.size(); ++i) byPlace_[i] = i;
    std::stable_sort(byPlace_.begin(), byPlace_.end(),
                     [this](size_t a, size_t b) { return video_[a].pos < video_[b].pos; });
    // The index itself says which frames the demuxer's index skips (zero-
    // length chunks, or entries naming the chunk before them again, which
    // it leaves out too), and whether its entries can be placed at all; an
    // index most of whose entries lie outside the file hides the chunks it
    // misplaces, which are then found by reading the file through.
    if (indexed_) {
        RAW_INDEX raw = ReadRawIndex();
        sameChunk_ = raw.sameChunk;
        // Its entries count the frames, empty chunks at the end included
        // (an index whose every video chunk is empty too).
        indexedFrames_ = std::max(indexedFrames_, raw.video);
        if (IndexUnusable((uint64_t)raw.outside, (uint64_t)raw.video)) {
            indexProblem_ = UnusableIndexFinding((uint64_t)raw.outside, (uint64_t)raw.video, true).detail;
            sameChunk_.clear();
        }
    } else {
        // An index the demuxer could place none of.
        RAW_INDEX raw = ReadRawIndex();
        if (IndexUnusable((uint64_t)raw.outside, (uint64_t)raw.video))
            indexProblem_ = UnusableIndexFinding((uint64_t)raw.outside, (uint64_t)raw.video, true).detail;
    }
}

// The video entries of the file's idx1 as stored: how many there are, how
// many place their chunk outside the file, and the frame numbers of those
// that name the same chunk as the video entry before them.
TqxnSource::RAW_INDEX TqxnSource::ReadRawIndex() {
    RAW_INDEX raw;
    AVIOContext* pb = formatContext_->pb;
    if (!pb || !(pb->seekable & AVIO_SEEKABLE_NORMAL) || fileSize_ <= 0) return raw;
    const int64_t resume = avio_tell(pb);
    char id[4];
    snprintf(id, sizeof id, "%02u", (unsigned)stream_ % 100u);
    int64_t movi = -1;
    if (avio_seek(pb, 12, SEEK_SET) == 12) {
        // The top-level chunks of the first RIFF part, up to its index.
        for (int n = 0; n < 64 && !avio_feof(pb); ++n) {
            const int64_t at = avio_tell(pb);
            uint32_t tag = avio_rl32(pb), size = avio_rl32(pb);
            if (tag == MKTAG('L', 'I', 'S', 'T') && size >= 4) {
                if (avio_rl32(pb) == MKTAG('m', 'o', 'v', 'i')) movi = at + 8;
                size -= 4;
            }
            if (tag != MKTAG('i', 'd', 'x', '1')) {
                if (avio_skip(pb, (int64_t)size + (size & 1)) < 0) break;
                continue;
            }
            int64_t number = 0;
            uint32_t previous = 0xFFFFFFFFu;
            for (uint32_t done = 0; done + 16 <= size && !avio_feof(pb); done += 16) {
                uint8_t entry[16];
                if (avio_read(pb, entry, 16) != 16) break;
                if (entry[0] != id[0] || entry[1] != id[1] || entry[2] != 'd') continue;
                const uint32_t offset = AV_RL32(entry + 8), length = AV_RL32(entry + 12);
                ++raw.video;
                // Offsets count from the "movi" list or from the file's start.
                const int64_t end = (int64_t)offset + 8 + length;
                if (end > fileSize_ && (movi < 0 || movi + end > fileSize_)) ++raw.outside;
                if (length && offset == previous) raw.sameChunk.push_back(number);
                if (length) previous = offset;
                ++number;
            }
            break;
        }
    }
    avio_seek(pb, resume, SEEK_SET);
    return raw;
}

TqxnSource::~TqxnSource() { Release(); }

void TqxnSource::Release() {
    packet_.reset();
    avformat_close_input(&formatContext_);
    if (through_) {
        av_freep(&through_->buffer);
        avio_context_free(&through_);
    }
    avio_closep(&file_);
    avio_closep(&probe_);
}

std::string TqxnSource::containerName() const { return formatContext_->iformat->name; }

AVRational TqxnSource::sampleAspect() const {
    const AVStream* st = videoStream();
    if (st->sample_aspect_ratio.num > 0 && st->sample_aspect_ratio.den > 0) return st->sample_aspect_ratio;
    if (st->codecpar->sample_aspect_ratio.num > 0 && st->codecpar->sample_aspect_ratio.den > 0)
        return st->codecpar->sample_aspect_ratio;
    return AVRational{0, 1};
}

bool TqxnSource::Next(std::vector<uint8_t>& frame, bool* readError, std::vector<PacketPtr>* sound) {
    TQXN_FRAME f;
    if (!Next(f, sound)) return false;
    frame.swap(f.data);
    *readError = f.damaged;
    return true;
}

// Frames up to (not including) number that the timeline has not yet had:
// drop frames, the places of zero-length chunks.
// They are queued as one run, handed out one by one.
void TqxnSource::QueueUpTo(long number) {
    if (nextNumber_ >= number) return;
    QUEUED run;
    run.frame.number = nextNumber_;
    run.frame.damaged = true;
    run.frame.damage = FRAME_DROPPED;
    run.runEnd = number;
    run.shift = indexShift_;
    queue_.push_back(std::move(run));
    nextNumber_ = number;
}

// The index entries before entry whose chunks the demuxer did not deliver.
void TqxnSource::QueueEntriesBefore(size_t entry, const char* why) {
    for (; videoCursor_ < entry && videoCursor_ < video_.size(); ++videoCursor_) {
        const CHUNK_ENTRY& e = video_[videoCursor_];
        if (e.number + indexShift_ < nextNumber_) continue;  // a second entry for a frame
        QueueUpTo((long)(e.number + indexShift_));
        TQXN_FRAME f;
        f.number = nextNumber_++;
        f.damaged = true;
        f.damage = FRAME_UNREADABLE;
        char text[200];
        if (fileSize_ > 0 && e.pos + 8 + (int64_t)e.size > fileSize_)
            snprintf(text, sizeof text, "%s: the index places %d bytes at byte %lld, the file ends at %lld",
                     e.pos + 8 > fileSize_ ? "outside the file" : "cut short", e.size, (long long)e.pos,
                     (long long)fileSize_);
        else
            snprintf(text, sizeof text, "%s at byte %lld, where the index places it (%d bytes)", why,
                     (long long)e.pos, e.size);
        f.reason = text;
        queue_.push_back({std::move(f), -1});
    }
}

// Silence in place of the sound chunks before chunk upTo that could not be
// read, of their length: what follows keeps its time.
void TqxnSource::FillSound(size_t upTo, std::vector<PacketPtr>* sound) {
    const AVCodecParameters* a = formatContext_->streams[sound_]->codecpar;
    for (; soundCursor_ < upTo && soundCursor_ < soundChunks_.size(); ++soundCursor_) {
        CHUNK_ENTRY& e = soundChunks_[soundCursor_];
        if (e.delivered || e.size <= 0) continue;
        int size = e.size - e.size % a->block_align;
        // An entry larger than any chunk of sound (8 MB, some 40 s) is no
        // sound's; it is not made up.
        if (size <= 0 || size > (8 << 20)) continue;
        AddSilence(size, e.pos + 8, sound);
        ++soundFilled_;
    }
}

// size bytes of silence, as sound read at pos.
void TqxnSource::AddSilence(int size, int64_t pos, std::vector<PacketPtr>* sound) {
    const AVCodecParameters* a = formatContext_->streams[sound_]->codecpar;
    PacketPtr p = NewPacket();
    if (av_new_packet(p.get(), size) < 0) throw std::bad_alloc();
    memset(p->data, a->codec_id == AV_CODEC_ID_PCM_U8 ? 0x80 : 0, (size_t)size);
    p->stream_index = sound_;
    p->pos = pos;
    p->duration = size / a->block_align;
    p->pts = p->dts = soundSamples_;
    soundSamples_ += p->duration;
    soundFilledBytes_ += size;
    if (sound) sound->push_back(std::move(p));
}

// ---------------------------------------------------------------------------
// A file read through without an index: the demuxer passes over bytes that
// hold no chunk and goes on at the next chunk it finds. Each chunk is
// expected where the one before it ended (padded to even); what lies
// between is looked at, and what is not a chunk (a list, a piece of junk, an
// index of the file's own) is a stretch of the file that is lost.

// The file opened again, to look at its bytes apart from the demuxer.
bool TqxnSource::OpenProbe() {
    if (!probe_ && !ioGiven_ && fileSize_ > 0)
        avio_open2(&probe_, InputUrl(path_).c_str(), AVIO_FLAG_READ, nullptr, nullptr);
    return probe_ != nullptr;
}

// Whether a chunk of the video stream of size bytes starts at pos.
bool TqxnSource::ChunkAt(int64_t pos, int size) {
    uint8_t h[8];
    if (!OpenProbe() || pos < 0 || avio_seek(probe_, pos, SEEK_SET) != pos || avio_read(probe_, h, 8) != 8)
        return false;
    char id[4];
    snprintf(id, sizeof id, "%02u", (unsigned)stream_ % 100u);
    return h[0] == id[0] && h[1] == id[1] && AV_RL32(h + 4) == (uint32_t)size;
}

// The four characters that name the chunk at pos, empty when they cannot
// be read.
std::string TqxnSource::ChunkName(int64_t pos) {
    char h[4];
    if (!OpenProbe() || pos < 0 || avio_seek(probe_, pos, SEEK_SET) != pos || avio_read(probe_, (unsigned char*)h, 4) != 4)
        return std::string();
    return std::string(h, 4);
}

// Where the first chunk of the "movi" list belongs, -1 when it cannot be
// found.
int64_t TqxnSource::MovieStart() {
    if (avio_seek(probe_, 12, SEEK_SET) != 12) return -1;
    for (int n = 0; n < 64 && !avio_feof(probe_); ++n) {
        const int64_t at = avio_tell(probe_);
        uint32_t tag = avio_rl32(probe_), size = avio_rl32(probe_);
        if (tag == MKTAG('L', 'I', 'S', 'T') && size >= 4 && avio_rl32(probe_) == MKTAG('m', 'o', 'v', 'i'))
            return at + 12;
        if (avio_seek(probe_, at + 8 + (int64_t)size + (size & 1), SEEK_SET) < 0) break;
    }
    return -1;
}

// The first byte from from on that is not explained by chunks, lists and
// parts of the file ending at to; to when all of it is.
int64_t TqxnSource::FirstUnreadable(int64_t from, int64_t to) {
    int64_t p = from;
    while (p < to) {
        uint8_t h[12];
        if (to - p < 8 || avio_seek(probe_, p, SEEK_SET) != p || avio_read(probe_, h, 12) < 8) return p;
        for (int i = 0; i < 4; ++i)
            if (h[i] < 0x20 || h[i] > 0x7E) return p;
        const uint32_t tag = AV_RL32(h), size = AV_RL32(h + 4);
        const uint32_t type = to - p >= 12 ? AV_RL32(h + 8) : 0;
        if (tag == MKTAG('R', 'I', 'F', 'F') ||
            (tag == MKTAG('L', 'I', 'S', 'T') && (type == MKTAG('m', 'o', 'v', 'i') || type == MKTAG('r', 'e', 'c', ' ')))) {
            p += 12;  // a part of the file or a list of chunks: its chunks follow
            continue;
        }
        const int64_t next = p + 8 + (int64_t)size + (size & 1);
        if (next > to) return p;
        p = next;
    }
    return p;
}

void TqxnSource::CloseChunk() {
    if (chunkData_ < 0) return;
    const int64_t size = dataEnd_ - chunkData_;
    TallyChunk(&tally_, lastKind_, size);
    if (lastKind_ == 2) {
        ++soundSeen_;
        soundSeenBytes_ += size;
    }
    expectedAt_ = dataEnd_ + (size & 1);
    chunkData_ = -1;
}

void TqxnSource::FollowChunk(const AVPacket* packet, std::vector<PacketPtr>* sound) {
    if (packet->pos < 8) return;
    const int kind = packet->stream_index == stream_ ? 1 : packet->stream_index == soundKind_ ? 2 : 3;
    if (chunkData_ >= 0 && packet->pos == dataEnd_ && kind == lastKind_) {
        dataEnd_ += packet->size;  // the next part of a chunk the demuxer hands over in parts
        return;
    }
    CloseChunk();
    const int64_t at = packet->pos - 8;
    if (expectedAt_ >= 0 && at > expectedAt_) {
        const int64_t first = FirstUnreadable(expectedAt_, at);
        if (first < at) PlaceStretch(first, at, kind, sound);
    }
    lastKind_ = kind;
    chunkData_ = packet->pos;
    dataEnd_ = packet->pos + packet->size;
    expectedAt_ = -1;
}

// How many frames and sound chunks a lost stretch of bytes held, where that
// can be known from the chunks before it.
bool TqxnSource::FitStretch(int64_t bytes, int nextKind, long* frames, long* soundChunks) const {
    CHUNK_TALLY tally = tally_;
    tally.withSound = soundKind_ >= 0;
    return FitLostStretch(tally, bytes, nextKind, frames, soundChunks);
}

// A lost stretch, bytes from to to, onto the timeline: where it can be known
// how many frames it held, as many unreadable frames in their places and the
// sound's chunks as silence of their length (of the chunks' length before
// it); where it cannot, nothing is made up, and the finding says so.
void TqxnSource::PlaceStretch(int64_t from, int64_t to, int nextKind, std::vector<PacketPtr>* sound) {
    long frames = 0, chunks = 0;
    char text[480];
    const long long a = (long long)from, b = (long long)to;
    if (!FitStretch(to - from, nextKind, &frames, &chunks)) {
        stretches_.push_back(LostStretchFinding(from, to, -1, 0, false, std::string()));
        return;
    }
    for (long i = 0; i < frames; ++i) {
        TQXN_FRAME f;
        f.number = nextNumber_++;
        f.damaged = true;
        f.damage = FRAME_UNREADABLE;
        snprintf(text, sizeof text, "lost with bytes %lld to %lld of the file, which hold no chunk", a, b);
        f.reason = text;
        queue_.push_back({std::move(f), -1});
    }
    frameShift_ += frames;
    double seconds = 0;
    bool filled = false;
    if (chunks && sound_ >= 0 && soundPcm_ && soundSeen_ > 0) {
        const AVCodecParameters* p = formatContext_->streams[sound_]->codecpar;
        // Chunks that have followed the frame rate (a frame's samples each,
        // rounded as they add up) are taken to have gone on doing so;
        // others are taken at the length they had on average.
        const int64_t seen = soundSeenBytes_ / p->block_align;
        int64_t samples = llround((double)chunks * (double)seen / (double)soundSeen_);
        if (frameRate_.known() && p->sample_rate > 0) {
            const double perFrame = (double)p->sample_rate * frameRate_.denominator / frameRate_.numerator;
            if (fabs((double)seen - soundSeen_ * perFrame) < 1)
                samples = llround((double)(soundSeen_ + chunks) * perFrame) - seen;
        }
        if (samples > 0 && samples * p->block_align <= (64 << 20)) {
            AddSilence((int)(samples * p->block_align), from + 8, sound);
            soundFilled_ += chunks;
            filled = true;
            if (p->sample_rate > 0) seconds = (double)samples / p->sample_rate;
        }
    }
    char soundText[96] = "";
    if (filled)
        snprintf(soundText, sizeof soundText, ", the sound is %.3f s of silence", seconds);
    else if (chunks && sound_ >= 0)
        snprintf(soundText, sizeof soundText, ", the sound (not PCM) is not made up");
    stretches_.push_back(LostStretchFinding(from, to, frames, chunks, true, soundText));
}

void TqxnSource::PlaceSound(AVPacket* packet, std::vector<PacketPtr>* sound) {
    if (soundPcm_ && !soundChunks_.empty()) {
        // The chunk the packet comes from: the demuxer may split a chunk.
        int64_t at = packet->pos - 8;
        auto it = std::upper_bound(soundChunks_.begin() + (std::ptrdiff_t)soundCursor_, soundChunks_.end(), at,
                                   [](int64_t pos, const CHUNK_ENTRY& e) { return pos < e.pos; });
        if (it != soundChunks_.begin() + (std::ptrdiff_t)soundCursor_) {
            size_t k = (size_t)(it - soundChunks_.begin()) - 1;
            if (at < soundChunks_[k].pos + soundChunks_[k].size) {
                FillSound(k, sound);
                soundChunks_[k].delivered = true;
            }
        }
    }
    if (soundPcm_) {
        const AVCodecParameters* a = formatContext_->streams[sound_]->codecpar;
        packet->duration = packet->size / a->block_align;
        packet->pts = packet->dts = soundSamples_;
        soundSamples_ += packet->duration;
    }
    if (!sound) return;
    PacketPtr p = NewPacket();
    av_packet_move_ref(p.get(), packet);
    sound->push_back(std::move(p));
}

// One packet of the file onto the timeline; false at the end.
bool TqxnSource::ReadPacket(std::vector<PacketPtr>* sound) {
    int error = av_read_frame(formatContext_, packet_.get());
    // A file that fails again and again without moving on has ended.
    readErrors_ = error < 0 ? readErrors_ + 1 : 0;
    if (error < 0) {
        if (error != AVERROR_EOF && error != AVERROR_EXIT && formatContext_->pb && !avio_feof(formatContext_->pb) &&
            readErrors_ < 64) {
            // A read error inside the file: reading goes on. With an index,
            // the entries the demuxer passes over are named unreadable.
            if (video_.empty()) {
                TQXN_FRAME f;
                f.number = nextNumber_++;
                f.damaged = true;
                f.reason = "the file could not deliver it (" + AvErrorText(error) + ")";
                queue_.push_back({std::move(f), -1});
            }
            return true;
        }
        if (error == AVERROR_EXIT) return false;
        if (follow_) {
            // Bytes after the last chunk that hold none.
            CloseChunk();
            if (expectedAt_ >= 0 && expectedAt_ < fileSize_) {
                const int64_t first = FirstUnreadable(expectedAt_, fileSize_);
                if (first < fileSize_) PlaceStretch(first, fileSize_, 0, sound);
            }
            follow_ = false;
        }
        // The end: index entries never delivered are unreadable, the sound
        // chunks never read become silence.
        QueueEntriesBefore(video_.size(), "no chunk");
        if (indexedFrames_ >= 0) QueueUpTo(indexedFrames_ + indexShift_);
        if (sound_ >= 0 && soundPcm_) FillSound(soundChunks_.size(), sound);
        return false;
    }
    if (follow_) FollowChunk(packet_.get(), sound);
    if (packet_->stream_index == sound_) {
        PlaceSound(packet_.get(), sound);
        av_packet_unref(packet_.get());
        return true;
    }
    if (packet_->stream_index != stream_) {
        av_packet_unref(packet_.get());
        return true;
    }
    TQXN_FRAME f;
    const int64_t at = packet_->pos - 8;
    if (!video_.empty() && at > video_.back().pos && videoCursor_ >= video_.size()) {
        // Past the last chunk the index names (an index written before the
        // capture ended): the frames follow on.
    } else if (!video_.empty()) {
        // The index entry of the chunk; a chunk the index does not name is
        // not a frame of the timeline.
        auto place = std::lower_bound(byPlace_.begin(), byPlace_.end(), at,
                                      [this](size_t i, int64_t pos) { return video_[i].pos < pos; });
        while (place != byPlace_.end() && video_[*place].pos == at && *place < videoCursor_) ++place;
        size_t k = place == byPlace_.end() ? video_.size() : *place;
        bool named = k < video_.size() && video_[k].pos == at;
        if (!named && packet_->size > 0) {
            // A chunk the index does not name. Where the next entry names no
            // chunk where it places it and the chunk lies before the chunk of
            // the entry after, it is that entry's frame: it takes its place.
            // Otherwise its place on the timeline is not known.
            k = videoCursor_;
            named = k < video_.size() && (k + 1 >= video_.size() || video_[k + 1].pos > at) &&
                    video_[k].number + indexShift_ >= nextNumber_ && !ChunkAt(video_[k].pos, video_[k].size);
            if (named) {
                ++unnamedPlaced_;
                if (unnamedPlaces_.size() < 120)
                    unnamedPlaces_ += (unnamedPlaces_.empty() ? "" : ", ") + std::to_string(video_[k].number + indexShift_);
            } else if (!keepUnnamed_) {
                ++unnamedLeft_;
            } else {
                ++unnamedKept_;
                ++indexShift_;
                f.number = nextNumber_++;
                f.unnamed = true;
                f.pos = at;
                f.data.assign(packet_->data, packet_->data + packet_->size);
                chunksFound_ += 1;
                av_packet_unref(packet_.get());
                queue_.push_back({std::move(f), -1});
                return true;
            }
        }
        if (!named) {
            av_packet_unref(packet_.get());
            return true;
        }
        auto it = video_.begin() + (std::ptrdiff_t)k;
        QueueEntriesBefore(k, "no chunk");
        videoCursor_ = k + 1;
        if (it->number + indexShift_ < nextNumber_) {
            av_packet_unref(packet_.get());
            return true;
        }
        QueueUpTo((long)(it->number + indexShift_));
        if (std::binary_search(sameChunk_.begin(), sameChunk_.end(), it->number)) {
            // The chunk of the frame before, named again: shown again, not
            // read or decoded again.
            av_packet_unref(packet_.get());
            f.number = nextNumber_++;
            f.damaged = true;
            f.damage = FRAME_SAME_CHUNK;
            queue_.push_back({std::move(f), -1});
            return true;
        }
    } else if (packet_->dts != AV_NOPTS_VALUE && packet_->dts + frameShift_ > nextNumber_ &&
               packet_->dts + frameShift_ - nextNumber_ < (1 << 24)) {
        // The demuxer counts zero-length chunks in its frame numbers (not
        // those of lost stretches).
        QueueUpTo((long)(packet_->dts + frameShift_));
    }
    f.number = nextNumber_++;
    f.pos = at;
    f.data.assign(packet_->data, packet_->data + packet_->size);
    chunksFound_ += packet_->size > 0;
    // The demuxer takes any chunk of the stream's number for its data; one
    // the index names whose name is not the video stream's has had its
    // bytes changed, and is no frame of it.
    std::string misnamed;
    if (!video_.empty() && packet_->size > 0) {
        std::string chunk = ChunkName(at);
        char id[3];
        snprintf(id, sizeof id, "%02u", (unsigned)stream_ % 100u);
        if (chunk.size() == 4 && (chunk.compare(0, 2, id) != 0 || chunk[2] != 'd' || (chunk[3] != 'c' && chunk[3] != 'b'))) {
            std::string shown;
            for (char ch : chunk) shown += isprint((unsigned char)ch) ? ch : '?';
            misnamed = "the chunk at byte " + std::to_string((long long)at) + " is named " + shown +
                       ", not the video stream's " + id + "dc";
        }
    }
    if (!misnamed.empty()) {
        f.damaged = true;
        f.damage = FRAME_UNREADABLE;
        f.reason = misnamed;
        lastCut_ = false;
    } else if (packet_->flags & AV_PKT_FLAG_CORRUPT) {
        f.damaged = true;
        f.damage = FRAME_UNREADABLE;
        f.reason = CutShortReason((uint64_t)packet_->size);
        lastCut_ = true;
        lastCutFrame_ = f.number;
    } else if (packet_->size == 0) {
        f.damaged = true;
        f.damage = FRAME_DROPPED;
    } else {
        lastCut_ = false;
    }
    av_packet_unref(packet_.get());
    queue_.push_back({std::move(f), -1});
    return true;
}

bool TqxnSource::Next(TQXN_FRAME& frame, std::vector<PacketPtr>* sound) {
    while (queueHead_ >= queue_.size()) {
        queue_.clear();
        queueHead_ = 0;
        if (ended_ || !ReadPacket(sound)) {
            ended_ = true;
            if (queueHead_ >= queue_.size()) return false;
        }
    }
    QUEUED& head = queue_[queueHead_];
    if (head.runEnd < 0) {
        frame = std::move(head.frame);
        ++queueHead_;
        return true;
    }
    // The next frame of a run of drop frames, or of entries naming the
    // chunk before them again.
    frame = head.frame;
    frame.damage = std::binary_search(sameChunk_.begin(), sameChunk_.end(), (int64_t)(frame.number - head.shift))
                       ? FRAME_SAME_CHUNK
                                                                                                 : FRAME_DROPPED;
    if (++head.frame.number >= head.runEnd) ++queueHead_;
    return true;
}

std::vector<FILE_FINDING_ENTRY> TqxnSource::Findings() const {
    std::vector<FILE_FINDING_ENTRY> list;
    char text[200];
    const long found = nextNumber_;
    const bool unwritten = frameCount_ < 0 || frameCount_ == 0xFFFFFFFFL;
    if (!unwritten && frameCount_ > found) {
        snprintf(text, sizeof text, "the header counts %ld frames, the file holds %ld", frameCount_, found);
        list.push_back({FILE_CUT, text});
    } else if (unwritten && !indexed_) {
        snprintf(text, sizeof text, "the header's frame count was never written (%s); the file holds %ld",
                 frameCount_ < 0 ? "0" : "4294967295", found);
        list.push_back({FILE_CUT, text});
    }
    if (!indexProblem_.empty())
        list.push_back({FILE_NO_INDEX, indexProblem_});
    else if (indexed_ && video_.empty() && chunksFound_ > 0)
        list.push_back({FILE_NO_INDEX, "the index names none of the video chunks the file holds (the demuxer "
                                       "could use none of its entries); they were found by reading the file through"});
    else if (!indexed_ && seekable_)
        list.push_back({FILE_NO_INDEX, "the frames were found by reading the file through"});
    if (!sameChunk_.empty()) {
        snprintf(text, sizeof text, "%zu entries name the chunk of the entry before them again", sameChunk_.size());
        list.push_back({FILE_SHARED_CHUNK, text});
    }
    if (lastCut_) {
        snprintf(text, sizeof text, "frame %ld is cut short", lastCutFrame_);
        list.push_back({FILE_LAST_CHUNK_CUT, text});
    }
    list.insert(list.end(), stretches_.begin(), stretches_.end());
    if (unnamedPlaced_ || unnamedKept_ || unnamedLeft_)
        list.push_back(UnnamedChunksFinding((uint64_t)unnamedPlaced_, unnamedPlaces_, (uint64_t)unnamedKept_,
                                            (uint64_t)unnamedLeft_));
    if (soundFilled_) {
        const AVCodecParameters* a = formatContext_->streams[sound_]->codecpar;
        double seconds = a->sample_rate > 0 && a->block_align > 0
                             ? (double)soundFilledBytes_ / a->block_align / a->sample_rate
                             : 0;
        snprintf(text, sizeof text, "%ld chunk%s, %.3f s", soundFilled_, soundFilled_ == 1 ? "" : "s", seconds);
        list.push_back({FILE_SOUND_FILLED, text});
    }
    return list;
}

bool TqxnSource::MissingFrames(FRAME_DAMAGE_ENTRY* entry) const {
    if (frameCount_ <= nextNumber_ || frameCount_ == 0xFFFFFFFFL || !ended_) return false;
    entry->frame = nextNumber_;
    entry->damage = FRAME_MISSING;
    char text[160];
    snprintf(text, sizeof text, "frames %ld to %ld are missing: the header counts them, the file ends before them",
             nextNumber_, frameCount_ - 1);
    entry->reason = text;
    entry->action = ACTION_NONE;
    return true;
}
