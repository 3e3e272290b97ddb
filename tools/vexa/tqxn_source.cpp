// TqxnSource: the host layer's timeline of a TQXn AVI file, handed on as
// vexa's frames and sound packets. FFmpeg's AVI demuxer opens the file for
// the streams' parameters (the sound's decoder, the summaries); the frames
// and the sound come from the timeline, which reads the file itself.
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

extern "C" {
#include <libavutil/intreadwrite.h>
}

#include "tools/vexa/arguments.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/input.h"

// Standard input read by the demuxer for the headers and by the timeline
// after it: what the demuxer read is kept for the timeline, which reads it
// again from the start and then goes on from the pipe.
struct PIPE_TEE {
    int fd = 0;
    std::vector<uint8_t> kept;
    bool keeping = true;
    int64_t read = 0;  // bytes taken from the pipe
};

namespace {

size_t ReadPipe(int fd, uint8_t* to, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t got = ::read(fd, to + done, n - done);
        if (got <= 0) break;
        done += (size_t)got;
    }
    return done;
}

int TeeForDemuxer(void* opaque, uint8_t* buffer, int size) {
    PIPE_TEE* tee = (PIPE_TEE*)opaque;
    size_t got = ReadPipe(tee->fd, buffer, (size_t)size);
    if (got == 0) return AVERROR_EOF;
    if (tee->keeping) tee->kept.insert(tee->kept.end(), buffer, buffer + got);
    tee->read += (int64_t)got;
    return (int)got;
}

size_t TeeForTimeline(void* opaque, int64_t pos, uint8_t* to, size_t n) {
    PIPE_TEE* tee = (PIPE_TEE*)opaque;
    tee->keeping = false;
    size_t done = 0;
    if (pos < (int64_t)tee->kept.size()) {
        done = std::min(n, tee->kept.size() - (size_t)pos);
        memcpy(to, tee->kept.data() + pos, done);
    }
    if (done < n) {
        // Forward only: what follows what the demuxer read.
        tee->kept.clear();
        tee->kept.shrink_to_fit();
        size_t got = ReadPipe(tee->fd, to + done, n - done);
        tee->read += (int64_t)got;
        done += got;
    }
    return done;
}

size_t ReadIo(void* opaque, int64_t pos, uint8_t* to, size_t n) {
    AVIOContext* io = (AVIOContext*)opaque;
    if (avio_seek(io, pos, SEEK_SET) != pos) return 0;
    int got = avio_read(io, to, (int)std::min<size_t>(n, 1 << 30));
    return got > 0 ? (size_t)got : 0;
}

}  // namespace

TqxnSource::TqxnSource(const std::string& path, const SOUND_CHOICE& sound, AVIOContext* io) : path_(path) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        if (!io) RequireInputFile(path);
        Open(sound, io);
    } catch (...) {
        Release();
        throw;
    }
}

TqxnSource::~TqxnSource() { Release(); }

void TqxnSource::Release() {
    avformat_close_input(&formatContext_);
    if (teeIo_) {
        av_freep(&teeIo_->buffer);
        avio_context_free(&teeIo_);
    }
    delete tee_;
    tee_ = nullptr;
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

// Opens the container for the streams and the timeline for the frames.
void TqxnSource::Open(const SOUND_CHOICE& sound, AVIOContext* io) {
    const std::string& path = path_;
    AVI_BYTES bytes;
    if (io) {
        formatContext_ = OpenContainer(path_, io, false);
        ioBytes_.io = io;
        bytes.opaque = io;
        bytes.read = ReadIo;
        bytes.seekable = io->seekable & AVIO_SEEKABLE_NORMAL;
        bytes.size = bytes.seekable ? avio_size(io) : -1;
    } else if (IsStandardStream(path) || !IsRegularFile(path)) {
        // A pipe (standard input, a named pipe) is read once, by both.
        tee_ = new PIPE_TEE();
        if (!IsStandardStream(path)) {
            fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) Fail("%s: cannot read it (%s)", path.c_str(), strerror(errno));
            tee_->fd = fd_;
        }
        const int bufferSize = 65536;
        uint8_t* buffer = (uint8_t*)av_malloc(bufferSize);
        if (!buffer) throw std::bad_alloc();
        teeIo_ = avio_alloc_context(buffer, bufferSize, 0, tee_, TeeForDemuxer, nullptr, nullptr);
        if (!teeIo_) {
            av_free(buffer);
            throw std::bad_alloc();
        }
        formatContext_ = OpenContainer(path_, teeIo_, false);
        bytes.opaque = tee_;
        bytes.read = TeeForTimeline;
    } else {
        formatContext_ = OpenContainer(path_, nullptr, false);
        fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) Fail("%s: cannot read it (%s)", path.c_str(), strerror(errno));
        bytes = FileBytes(&fd_);
    }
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
    // The timeline's sound track is counted among the audio streams as the
    // demuxer's is.
    int soundTrack = -1;
    for (int i = 0, audio = 0; sound_ >= 0 && i <= sound_; ++i)
        if (formatContext_->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) soundTrack = audio++;
    std::string problem;
    if (!OpenAviTimeline(bytes, soundTrack, &timeline_, &problem))
        Fail("%s: not a TQXn AVI file (%s)", path.c_str(), problem.c_str());
    timeline_.keepUnnamed = false;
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
    const uint32_t counted = HeaderFrameCount(timeline_);
    frameCount_ = counted > 0 ? (long)counted : -1;
    if (sound_ >= 0) {
        const AVCodecParameters* a = formatContext_->streams[sound_]->codecpar;
        soundPcm_ = a->block_align > 0 && av_get_exact_bits_per_sample(a->codec_id) > 0 &&
                    av_get_bits_per_sample(a->codec_id) > 0;
    }
}

std::string TqxnSource::containerName() const { return formatContext_->iformat->name; }

AVRational TqxnSource::sampleAspect() const {
    const AVStream* st = videoStream();
    if (st->sample_aspect_ratio.num > 0 && st->sample_aspect_ratio.den > 0) return st->sample_aspect_ratio;
    if (st->codecpar->sample_aspect_ratio.num > 0 && st->codecpar->sample_aspect_ratio.den > 0)
        return st->codecpar->sample_aspect_ratio;
    return AVRational{0, 1};
}

// A piece of the sound track as a packet, dated by the bytes before it:
// PCM in samples; other sound in the stream's own units (its sample size
// a unit, or a chunk a unit where it has none).
void TqxnSource::SoundPacket(TIMELINE_ITEM& item, std::vector<PacketPtr>* sound) {
    if (!sound || item.data.empty()) return;
    const AVStream* st = formatContext_->streams[sound_];
    const AVCodecParameters* a = st->codecpar;
    PacketPtr p = NewPacket();
    if (av_new_packet(p.get(), (int)item.data.size()) < 0) throw std::bad_alloc();
    memcpy(p->data, item.data.data(), item.data.size());
    p->stream_index = sound_;
    p->pos = item.pos >= 0 ? item.pos + 8 : -1;
    if (soundPcm_) {
        p->duration = (int64_t)item.data.size() / a->block_align;
        p->pts = p->dts = item.soundBytes / a->block_align;
    } else {
        const AVI_STREAM& s = timeline_.streams[(size_t)timeline_.sound];
        if (s.scale > 0 && s.rate > 0) {
            const AVRational unit = {(int)std::min<uint32_t>(s.scale, INT32_MAX), (int)std::min<uint32_t>(s.rate, INT32_MAX)};
            const int64_t at = s.sampleSize > 0 ? item.soundBytes / s.sampleSize : item.soundChunks;
            const int64_t length = s.sampleSize > 0 ? (int64_t)item.data.size() / s.sampleSize : 1;
            p->pts = p->dts = av_rescale_q(at, unit, st->time_base);
            p->duration = av_rescale_q(at + length, unit, st->time_base) - p->pts;
        }
    }
    sound->push_back(std::move(p));
}

bool TqxnSource::Next(TQXN_FRAME& frame, std::vector<PacketPtr>* sound) {
    timeline_.keepUnnamed = keepUnnamed_;
    TIMELINE_ITEM item;
    while (!ended_ && NextTimelineItem(&timeline_, &item)) {
        if (item.sound) {
            if (sound_ >= 0) SoundPacket(item, sound);
            continue;
        }
        frame = TQXN_FRAME();
        frame.number = item.number;
        frame.data.swap(item.data);
        frame.damaged = item.damaged;
        frame.damage = item.damage;
        frame.reason = item.reason;
        frame.unnamed = item.unnamed;
        frame.pos = item.pos;
        return true;
    }
    ended_ = true;
    return false;
}

bool TqxnSource::Next(std::vector<uint8_t>& frame, bool* readError, std::vector<PacketPtr>* sound) {
    TQXN_FRAME f;
    if (!Next(f, sound)) return false;
    frame.swap(f.data);
    *readError = f.damaged;
    return true;
}

std::vector<FILE_FINDING_ENTRY> TqxnSource::Findings() const { return TimelineFindings(timeline_); }

bool TqxnSource::MissingFrames(FRAME_DAMAGE_ENTRY* entry) const {
    const long held = timeline_.nextNumber;
    if (!ended_ || HeaderCountUnwritten(timeline_) || frameCount_ <= held) return false;
    entry->frame = held;
    entry->frames = frameCount_ - held;
    entry->damage = FRAME_MISSING;
    entry->reason = "frames " + std::to_string(held) + " to " + std::to_string(frameCount_ - 1) +
                    " are missing: the header counts them, the file ends before them";
    entry->action = ACTION_NONE;
    return true;
}
