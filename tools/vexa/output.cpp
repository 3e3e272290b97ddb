#include "tools/vexa/output.h"

#include <errno.h>
#include <limits.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include "tools/vexa/arguments.h"
#include "tools/vexa/codec_workers.h"
#include "tools/vexa/fields.h"

namespace {

bool EndsWith(const std::string& text, const char* end) {
    size_t n = strlen(end);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

// A folder given as the output holds a numbered sequence of pictures.
std::string SequencePattern(const std::string& path) {
    if (EndsWith(path, "/")) return path + "frame%05d.png";
    if (IsFolder(path)) return path + "/frame%05d.png";
    return path;
}

// The three steps every output takes through its muxer. url: what to open,
// empty where the muxer opens its own files (picture sequences).
void StartContainer(AVFormatContext* format, const std::string& url, const std::string& name) {
    if (!url.empty()) {
        int error = avio_open(&format->pb, url.c_str(), AVIO_FLAG_WRITE);
        if (error < 0) Fail("%s: cannot write (%s)", name.c_str(), AvErrorText(error).c_str());
    }
    int error = avformat_write_header(format, nullptr);
    if (error < 0) Fail("%s: cannot write the header (%s)", name.c_str(), AvErrorText(error).c_str());
}

// Through the muxer's interleaving, which puts the streams' packets in the
// order of their times.
void WriteInterleaved(AVFormatContext* format, std::vector<PacketPtr>& packets, const std::string& name) {
    for (PacketPtr& p : packets) {
        int error = av_interleaved_write_frame(format, p.get());
        if (error < 0) Fail("%s: cannot write (%s)", name.c_str(), AvErrorText(error).c_str());
    }
    packets.clear();
}

// size: the bytes of the finished file, -1 where the muxer writes files of
// its own (picture sequences).
void FinishContainer(AVFormatContext* format, const std::string& name, int64_t* size) {
    int error = av_write_trailer(format);
    if (error >= 0 && format->pb) {
        avio_flush(format->pb);
        *size = ContainerBytes(format);
    }
    if (error >= 0 && !(format->oformat->flags & AVFMT_NOFILE)) error = avio_closep(&format->pb);
    if (error < 0) Fail("%s: cannot finish the file (%s)", name.c_str(), AvErrorText(error).c_str());
}

}  // namespace

int64_t ContainerBytes(const AVFormatContext* format) {
    // As FFmpeg's tools count their output: its size, or where a pipe, the
    // bytes handed to it.
    if (!format || !format->pb) return -1;
    int64_t size = avio_size(format->pb);
    return size > 0 ? size : avio_tell(format->pb);
}

std::string FixityMuxer(const std::string& path) {
    if (EndsWith(path, ".framemd5")) return "framemd5";
    if (EndsWith(path, ".framecrc")) return "framecrc";
    return std::string();
}

std::string ExistingPicture(const std::string& path, long firstNumber, long count) {
    std::string pattern = SequencePattern(path);
    char name[PATH_MAX];
    if (pattern.find('%') == std::string::npos) count = 1;
    // A header's count may be forged; the names are all looked at again
    // before the pictures go into place.
    count = std::min(count, 1000000L);
    for (long n = firstNumber; n < firstNumber + std::max(count, 1L) && n <= INT_MAX; ++n) {
        if (av_get_frame_filename(name, sizeof name, pattern.c_str(), (int)n) < 0)
            snprintf(name, sizeof name, "%s", pattern.c_str());
        if (PathExists(name)) return name;
    }
    return std::string();
}

// ---------------------------------------------------------------------------
// TqxnWriter

TqxnWriter::TqxnWriter(OutputFile& file, const FORMAT_BLOCK& block, FRAME_RATE rate, AVRational sampleAspect)
    : file_(file) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        int error = avformat_alloc_output_context2(&format_, nullptr, "avi", nullptr);
        if (error < 0) Fail("%s: cannot make an AVI file (%s)", file.target().c_str(), AvErrorText(error).c_str());
        // The handler is the codec's own: FFmpeg's tables do not know it, which
        // the muxer accepts only when it is told not to be strict.
        format_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        AVStream* st = avformat_new_stream(format_, nullptr);
        if (!st) throw std::bad_alloc();
        const BITMAPINFOHEADER* header = (const BITMAPINFOHEADER*)block.data();
        AVCodecParameters* p = st->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AV_CODEC_ID_MJPEG;
        p->codec_tag = header->biCompression;
        p->width = header->biWidth;
        p->height = header->biHeight;
        p->bits_per_coded_sample = header->biBitCount;
        p->sample_aspect_ratio = sampleAspect;
        st->sample_aspect_ratio = sampleAspect;
        // The muxer writes the 40-byte header itself and the extension behind
        // it, with biSize counting both: the stream format is the whole block.
        size_t extension = block.size() - sizeof(BITMAPINFOHEADER);
        p->extradata = (uint8_t*)av_mallocz(extension + AV_INPUT_BUFFER_PADDING_SIZE);
        if (!p->extradata) throw std::bad_alloc();
        memcpy(p->extradata, block.data() + sizeof(BITMAPINFOHEADER), extension);
        p->extradata_size = (int)extension;
        st->time_base = rate.frameTime();
        st->avg_frame_rate = rate.rational();
        st->r_frame_rate = st->avg_frame_rate;
        packet_ = NewPacket();
    } catch (...) {
        Release();
        throw;
    }
}

TqxnWriter::~TqxnWriter() { Release(); }

void TqxnWriter::Release() {
    if (format_) avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
}

void TqxnWriter::Start() { StartContainer(format_, file_.url(), file_.target()); }

void TqxnWriter::WriteFrame(const uint8_t* frame, uint32_t length, long frameNumber) {
    int error = av_new_packet(packet_.get(), (int)length);
    if (error < 0) throw std::bad_alloc();
    if (length) memcpy(packet_->data, frame, length);
    packet_->stream_index = 0;
    packet_->pts = packet_->dts = frameNumber;
    packet_->duration = 1;
    packet_->flags |= AV_PKT_FLAG_KEY;
    error = av_interleaved_write_frame(format_, packet_.get());
    av_packet_unref(packet_.get());
    if (error < 0)
        Fail("%s: cannot write frame %ld (%s)", file_.target().c_str(), frameNumber, AvErrorText(error).c_str());
}

void TqxnWriter::WritePackets(std::vector<PacketPtr>& packets) { WriteInterleaved(format_, packets, file_.target()); }

int TqxnWriter::AddCopiedStream(const AVStream* source) { return AddSoundStream(source->codecpar, source->time_base); }

int TqxnWriter::AddSoundStream(const AVCodecParameters* parameters, AVRational timeBase) {
    AVStream* st = avformat_new_stream(format_, nullptr);
    if (!st) throw std::bad_alloc();
    if (avcodec_parameters_copy(st->codecpar, parameters) < 0) throw std::bad_alloc();
    st->time_base = timeBase;
    // The demuxer leaves a sound's samples per block unsaid; the muxer then
    // times blocks by the header's byte rate, which for ADPCM and the like
    // is not their real rate, and two blocks fall on one time. Told the
    // block's duration it writes the source's own scale and rate.
    AVCodecParameters* par = st->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && par->frame_size <= 0 && par->block_align > 0) {
        int samples = av_get_audio_frame_duration2(par, par->block_align);
        if (samples > 0) par->frame_size = samples;
    }
    return st->index;
}

void TqxnWriter::WriteCopied(std::vector<PacketPtr>& packets, int index, AVRational sourceTimeBase) {
    for (PacketPtr& p : packets) {
        p->stream_index = index;
        p->pos = -1;
        av_packet_rescale_ts(p.get(), sourceTimeBase, format_->streams[index]->time_base);
    }
    WriteInterleaved(format_, packets, file_.target());
}

void TqxnWriter::Finish(bool commit) {
    if (finished_) return;
    finished_ = true;
    FinishContainer(format_, file_.target(), &size_);
    if (commit) file_.Commit();
}

// ---------------------------------------------------------------------------
// VideoOutput

VideoOutput::VideoOutput(const std::string& path, int width, int height, FRAME_RATE rate,
                         const RESOLUTION_INFO& resolution, const VIDEO_OUTPUT_OPTIONS& options)
    : target_(path) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        bool folder = !IsStandardStream(path) && (EndsWith(path, "/") || IsFolder(path));
        if (folder) {
            if (mkdir(path.c_str(), 0777) == 0)
                madeFolder_ = path;
            else if (errno != EEXIST)
                Fail("%s: cannot make the folder (%s)", path.c_str(), strerror(errno));
            target_ = SequencePattern(path);
        }
        std::string fixity = FixityMuxer(path);
        const char* formatName = !options.format.empty() ? options.format.c_str()
                                 : !fixity.empty()        ? fixity.c_str()
                                                          : nullptr;
        const char* nameForGuess = IsStandardStream(path) ? nullptr : target_.c_str();
        int error = avformat_alloc_output_context2(&format_, nullptr, formatName, nameForGuess);
        if (error < 0 || !format_) {
            if (formatName) Fail("FFmpeg knows no container \"%s\" (-f)", formatName);
            if (IsStandardStream(path)) Fail("-o -: say which container with -f (avi, matroska, yuv4mpegpipe, ...)");
            Fail("%s: FFmpeg knows no format for this name (try .png with a number pattern, .y4m, .mkv, .avi)",
                 path.c_str());
        }
        std::string muxer = format_->oformat->name;
        sequence_ = muxer == "image2";
        // The same input gives the same file: no random identifiers. The
        // hash lists keep the line that names the library, as FFmpeg's own
        // tools write them, so that theirs and ours compare line for line.
        const bool hashes = muxer == "framemd5" || muxer == "framecrc";
        if (!hashes) format_->flags |= AVFMT_FLAG_BITEXACT;
        if (sequence_ && target_.find('%') == std::string::npos && !options.singlePicture)
            Fail("%s: a picture sequence needs a number pattern such as frame%%05d.png, or a folder", path.c_str());

        const AVCodec* codec = nullptr;
        if (!options.codec.empty()) {
            codec = avcodec_find_encoder_by_name(options.codec.c_str());
            if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) Fail("FFmpeg has no video encoder \"%s\"", options.codec.c_str());
        } else if (muxer == "yuv4mpegpipe") {
            codec = avcodec_find_encoder(AV_CODEC_ID_WRAPPED_AVFRAME);
        } else if (muxer == "matroska" || muxer == "nut") {
            codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
        } else if (muxer == "avi") {
            codec = avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
        } else {
            codec = avcodec_find_encoder(av_guess_codec(format_->oformat, nullptr, target_.c_str(), nullptr,
                                                        AVMEDIA_TYPE_VIDEO));
        }
        if (!codec) Fail("%s: FFmpeg has no encoder for this kind of file", path.c_str());

        // Pixel formats that common players and editors take.
        if (!options.pixelFormat.empty()) {
            pixelFormat_ = av_get_pix_fmt(options.pixelFormat.c_str());
            if (pixelFormat_ == AV_PIX_FMT_NONE) Fail("FFmpeg knows no pixel format \"%s\"", options.pixelFormat.c_str());
            bool taken = !codec->pix_fmts;
            for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f) taken = taken || *f == pixelFormat_;
            if (!taken) Fail("the %s encoder does not take %s pictures (--pix-fmt)", codec->name, options.pixelFormat.c_str());
        } else if (codec->id == AV_CODEC_ID_WRAPPED_AVFRAME) {
            pixelFormat_ = AV_PIX_FMT_YUV444P;  // YUV4MPEG: full chroma, nothing thrown away
        } else if (codec->id == AV_CODEC_ID_FFV1 || hashes) {
            // The codec's pictures bit for bit; the hashes are of the same
            // pictures as FFmpeg decodes them from the archive copy.
            pixelFormat_ = kExactPixelFormat;
        } else if (codec->id == AV_CODEC_ID_RAWVIDEO) {
            pixelFormat_ = AV_PIX_FMT_BGR24;    // the codec's own pictures, byte for byte
        } else if (codec->id == AV_CODEC_ID_H264 || codec->id == AV_CODEC_ID_HEVC) {
            pixelFormat_ = AV_PIX_FMT_YUV420P;
        } else if (codec->pix_fmts) {
            pixelFormat_ = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_YUV422P, 0, nullptr);
        } else {
            pixelFormat_ = AV_PIX_FMT_BGR24;
        }
        const AVPixFmtDescriptor* pd = av_pix_fmt_desc_get(pixelFormat_);
        bool rgb = pd && (pd->flags & AV_PIX_FMT_FLAG_RGB);
        FIELD_ORDER order = ResolutionFieldOrder(resolution);
        AVRational aspect = StandardSampleAspect(resolution.standard);
        height_ = height;
        if (order != FIELD_ORDER_PROGRESSIVE && pd && pd->log2_chroma_h > 0 && height % 4 != 0) {
            // Each field needs whole chroma lines; the lines go in pairs, so
            // every line stays in its field.
            cropTop_ = height == 486 ? 4 : 0;
            height_ = height == 486 ? 480 : height - height % 4;
        } else if (pd && pd->log2_chroma_h > 0 && height % 2 != 0) {
            // A progressive picture of an odd number of lines (the 243 of a
            // single NTSC field) loses its last line: 4:2:0 takes pairs.
            height_ = height - 1;
        }

        codec_ = codec;
        width_ = width;
        rate_ = rate;
        order_ = order;
        aspect_ = aspect;
        range_ = OutputRange(options.expandLevels);
        colorSpace_ = rgb ? AVCOL_SPC_RGB : StandardColorSpace(resolution.standard);
        primaries_ = StandardPrimaries(resolution.standard);
        apart_ = CodesFramesApart(codec);
        encoder_ = OpenEncoder(0);
        AVStream* st = avformat_new_stream(format_, nullptr);
        if (!st) throw std::bad_alloc();
        avcodec_parameters_from_context(st->codecpar, encoder_);
        st->time_base = encoder_->time_base;
        st->avg_frame_rate = encoder_->framerate;
        st->sample_aspect_ratio = aspect;
        if (sequence_) {
            // Pictures are named after the frame numbers of the source, and
            // written into a hidden folder until the run is complete.
            av_opt_set_int(format_->priv_data, "frame_pts", 1, 0);
            if (target_.find('%') == std::string::npos) av_opt_set_int(format_->priv_data, "update", 1, 0);
            pictures_.reset(new PictureFolder(target_, options.overwrite));
            av_freep(&format_->url);
            format_->url = av_strdup(pictures_->pattern().c_str());
            if (!format_->url) throw std::bad_alloc();
        } else if (!(format_->oformat->flags & AVFMT_NOFILE)) {
            file_.reset(new OutputFile(path, options.overwrite));
        }
        packet_ = NewPacket();
        char text[160];
        snprintf(text, sizeof text, "%s%s in %s (%s%s)", sequence_ ? "pictures, " : "", codec->name,
                 format_->oformat->name, av_get_pix_fmt_name(pixelFormat_),
                 height_ != height ? (", " + std::to_string(width) + " x " + std::to_string(height_)).c_str() : "");
        description_ = text;
    } catch (...) {
        Release();
        throw;
    }
}

AVCodecContext* VideoOutput::OpenEncoder(int threads) const {
    AVCodecContext* e = avcodec_alloc_context3(codec_);
    if (!e) throw std::bad_alloc();
    e->width = width_;
    e->height = height_;
    e->pix_fmt = pixelFormat_;
    e->time_base = rate_.frameTime();
    e->framerate = rate_.rational();
    e->thread_count = threads;
    // No frame threads: they hand packets back whenever a thread is done, so
    // which write meets a full disk would depend on timing. Frames coded
    // each by themselves go to vexa's own workers instead (codesFramesApart);
    // slice threads code within a frame and keep their order.
    e->thread_type = FF_THREAD_SLICE;
    e->sample_aspect_ratio = aspect_;
    e->field_order = order_ == FIELD_ORDER_TOP_FIRST      ? AV_FIELD_TT
                     : order_ == FIELD_ORDER_BOTTOM_FIRST ? AV_FIELD_BB
                                                          : AV_FIELD_PROGRESSIVE;
    e->color_range = range_;
    e->chroma_sample_location = chroma_;
    e->colorspace = colorSpace_;
    e->color_primaries = primaries_;
    e->color_trc = AVCOL_TRC_SMPTE170M;
    if (order_ != FIELD_ORDER_PROGRESSIVE && codec_->id != AV_CODEC_ID_FFV1) {
        e->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        // x264 takes the field order from its own option only; the
        // frames' flags do not change it once it has started.
        if (!strcmp(codec_->name, "libx264"))
            av_opt_set(e->priv_data, "x264-params", order_ == FIELD_ORDER_TOP_FIRST ? "tff=1" : "bff=1", 0);
    }
    if (codec_->id == AV_CODEC_ID_FFV1) {
        // Version 3 codes slices in parallel and checks each with a CRC. 24
        // slices (4 rows of 6, the number archives commonly use) keep the
        // processors busy on each frame, where the encoder's own choice of 4
        // leaves most of them idle; the count is fixed, so the file does not
        // depend on the machine. Every frame is a key frame, as archives
        // keep them: each can be cut, sought and checked by itself, a
        // damaged one costs no other, and frames can be coded side by side.
        av_opt_set_int(e->priv_data, "slicecrc", 1, 0);
        e->level = 3;
        e->gop_size = 1;
        e->slices = 24;
    }
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) e->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int error = avcodec_open2(e, codec_, nullptr);
    if (error < 0) {
        avcodec_free_context(&e);
        Fail("%s: cannot open the %s encoder (%s)", target_.c_str(), codec_->name, AvErrorText(error).c_str());
    }
    return e;
}

bool VideoOutput::CodesFramesApart(const AVCodec* codec) {
    // Encoders that keep nothing from one frame to the next and hold no
    // frame back: raw pictures, PNG, and FFV1 as it is opened here (every
    // frame a key frame; it says it may hold frames back, but only for the
    // statistics of a first pass, which vexa does not ask for).
    if (codec->id == AV_CODEC_ID_FFV1) return true;
    if (codec->capabilities & AV_CODEC_CAP_DELAY) return false;
    return codec->id == AV_CODEC_ID_RAWVIDEO || codec->id == AV_CODEC_ID_PNG;
}

std::unique_ptr<PictureEncoders> VideoOutput::NewPictureEncoders(int workers) const {
    // An encoder for each worker, on the worker's thread alone: FFmpeg's own
    // threads in every one of them would only crowd the processors. FFV1's
    // encoder keeps a zeroed buffer for the largest frame it could write
    // (some 50 MB at these sizes), so there are two of them, each coding its
    // slices on threads of its own over half of the processors: two frames
    // at a time keep them busy where one leaves them waiting for its slowest
    // slice.
    int count = workers, threads = 1;
    if (codec_->id == AV_CODEC_ID_FFV1) {
        count = std::min(workers, 2);
        threads = std::max(1, (DefaultThreadCount() + 1) / 2);
    }
    std::vector<std::unique_ptr<PictureEncoder>> encoders;
    for (int i = 0; i < count; ++i)
        encoders.emplace_back(new PictureEncoder(OpenEncoder(threads), target_));
    return std::unique_ptr<PictureEncoders>(new PictureEncoders(std::move(encoders)));
}

void VideoOutput::WriteCoded(const std::vector<PacketPtr>& packets, long frameNumber) {
    if (firstNumber_ < 0) firstNumber_ = frameNumber;
    int64_t pts = sequence_ ? frameNumber : frameNumber - firstNumber_;
    for (const PacketPtr& p : packets) {
        // A reference: a repeated frame writes the same packets again.
        av_packet_unref(packet_.get());
        if (av_packet_ref(packet_.get(), p.get()) < 0) throw std::bad_alloc();
        packet_->pts = packet_->dts = pts;
        packet_->stream_index = 0;
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, format_->streams[0]->time_base);
        int error = av_interleaved_write_frame(format_, packet_.get());
        if (error < 0) Fail("%s: cannot write (%s)", target_.c_str(), AvErrorText(error).c_str());
    }
}

// ---------------------------------------------------------------------------
// PictureEncoder

PictureEncoder::PictureEncoder(AVCodecContext* encoder, const std::string& target)
    : encoder_(encoder), target_(target) {}

PictureEncoder::~PictureEncoder() { avcodec_free_context(&encoder_); }

void PictureEncoder::Encode(const AVFrame* picture, std::vector<PacketPtr>& packets) {
    packets.clear();
    int error = avcodec_send_frame(encoder_, picture);
    if (error < 0) Fail("%s: cannot encode (%s)", target_.c_str(), AvErrorText(error).c_str());
    for (;;) {
        PacketPtr p = NewPacket();
        error = avcodec_receive_packet(encoder_, p.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) break;
        if (error < 0) Fail("%s: cannot encode (%s)", target_.c_str(), AvErrorText(error).c_str());
        packets.push_back(std::move(p));
    }
    // A frame held back would be lost: the packets of each frame must come
    // with it.
    if (packets.empty()) Fail("%s: the encoder kept a frame back (%s)", target_.c_str(), encoder_->codec->name);
}

PictureEncoders::PictureEncoders(std::vector<std::unique_ptr<PictureEncoder>> encoders) : all_(std::move(encoders)) {
    for (auto& e : all_) free_.push_back(e.get());
}

void PictureEncoders::Encode(const AVFrame* picture, std::vector<PacketPtr>& packets) {
    PictureEncoder* encoder;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        returned_.wait(lock, [this] { return !free_.empty(); });
        encoder = free_.back();
        free_.pop_back();
    }
    struct GiveBack {
        PictureEncoders* set;
        PictureEncoder* encoder;
        ~GiveBack() {
            {
                std::lock_guard<std::mutex> lock(set->mutex_);
                set->free_.push_back(encoder);
            }
            set->returned_.notify_one();
        }
    } giveBack{this, encoder};
    encoder->Encode(picture, packets);
}

VideoOutput::~VideoOutput() { Release(); }

void VideoOutput::Release() {
    if (format_ && format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
    avcodec_free_context(&encoder_);
    avformat_free_context(format_);
    format_ = nullptr;
    file_.reset();
    pictures_.reset();
    // A folder made for pictures that never came.
    if (!finished_ && !madeFolder_.empty()) rmdir(madeFolder_.c_str());
}

bool VideoOutput::holdsSound() const { return !sequence_ && format_->oformat->audio_codec != AV_CODEC_ID_NONE; }

void VideoOutput::SetChromaLocation(AVChromaLocation where) {
    chroma_ = where;
    encoder_->chroma_sample_location = where;
    format_->streams[0]->codecpar->chroma_location = where;
}

void VideoOutput::Start() {
    StartContainer(format_, file_ ? file_->url() : std::string(), target());
}

void VideoOutput::Drain(bool flush) {
    if (flush) avcodec_send_frame(encoder_, nullptr);
    for (;;) {
        int error = avcodec_receive_packet(encoder_, packet_.get());
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
        if (error < 0) Fail("%s: cannot encode (%s)", target_.c_str(), AvErrorText(error).c_str());
        packet_->stream_index = 0;
        av_packet_rescale_ts(packet_.get(), encoder_->time_base, format_->streams[0]->time_base);
        error = av_interleaved_write_frame(format_, packet_.get());
        if (error < 0) Fail("%s: cannot write (%s)", target_.c_str(), AvErrorText(error).c_str());
    }
}

void VideoOutput::WritePicture(const AVFrame* picture, long frameNumber) {
    if (firstNumber_ < 0) firstNumber_ = frameNumber;
    FramePtr frame = RefFrame(picture);
    frame->pts = sequence_ ? frameNumber : frameNumber - firstNumber_;
    int error = avcodec_send_frame(encoder_, frame.get());
    if (error < 0) Fail("%s: cannot encode (%s)", target_.c_str(), AvErrorText(error).c_str());
    Drain(false);
}

void VideoOutput::WritePackets(std::vector<PacketPtr>& packets) { WriteInterleaved(format_, packets, target()); }

void VideoOutput::Finish() {
    if (finished_) return;
    finished_ = true;
    Drain(true);
    FinishContainer(format_, target(), &size_);
    if (file_) file_->Commit();
    if (pictures_) pictures_->Commit();
}

// ---------------------------------------------------------------------------
// SoundOutput

SoundOutput::SoundOutput(const std::string& path, bool overwrite) : path_(path) {
    int error = avformat_alloc_output_context2(&format_, nullptr, nullptr, IsStandardStream(path) ? nullptr : path.c_str());
    if (error < 0 || !format_) Fail("%s: FFmpeg knows no format for this name (try .wav)", path.c_str());
    if (format_->oformat->audio_codec == AV_CODEC_ID_NONE) {
        avformat_free_context(format_);
        format_ = nullptr;
        Fail("%s: a %s file holds no sound (try .wav)", path.c_str(), av_guess_format(nullptr, path.c_str(), nullptr)->name);
    }
    try {
        file_.reset(new OutputFile(path, overwrite));
    } catch (...) {
        avformat_free_context(format_);
        format_ = nullptr;
        throw;
    }
}

SoundOutput::~SoundOutput() {
    if (format_) avio_closep(&format_->pb);
    avformat_free_context(format_);
}

void SoundOutput::Start() { StartContainer(format_, file_->url(), OutputName(path_)); }

void SoundOutput::WritePackets(std::vector<PacketPtr>& packets) { WriteInterleaved(format_, packets, OutputName(path_)); }

void SoundOutput::Finish() {
    if (finished_) return;
    finished_ = true;
    int64_t size = -1;
    FinishContainer(format_, OutputName(path_), &size);
    file_->Commit();
}
