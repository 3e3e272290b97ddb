/*
 * Connects vexa to FFmpeg through two readers and two writers, all reporting trouble through Fail,
 * which the code after such a call counts on not to return. VideoReader pulls packets through a
 * decoder and scales the frames to bottom-up BGR, while VideoWriter takes the same layout through
 * a scaler, an encoder and a muxer. TqxnWriter and TqxnReader leave decoding out: they move frames
 * as plain bytes in and out of a container, together with the codec's format block. The
 * constructors do all the opening, so an object that exists is ready for use. Both writers need
 * Finish after the last Write, since errors in completing the file are reported there.
 */
#include "tools/vexa/media.h"

#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "tools/vexa/arguments.h"

namespace {

// The text is copied into the returned string, so it outlives the local buffer. Inside a Fail call
// the temporary string lasts until the call is over, which keeps its c_str() valid.
std::string AvErrorText(int error) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(error, text, sizeof text);
    return text;
}

// A rate with a zero or negative part, such as FFmpeg's 0/1 or 0/0 for "not known", leaves the
// default 0/0, for which known() is false.
FRAME_RATE RateOf(AVRational r) {
    FRAME_RATE rate;
    if (r.num > 0 && r.den > 0) {
        rate.numerator = r.num;
        rate.denominator = r.den;
    }
    return rate;
}

// The average rate comes first because it describes the stream as a whole; r_frame_rate, FFmpeg's
// guess at a base rate, serves when there is no average. The result may still be unknown, so
// callers have to check known().
FRAME_RATE StreamRate(const AVStream* st) {
    FRAME_RATE rate = RateOf(st->avg_frame_rate);
    if (!rate.known()) rate = RateOf(st->r_frame_rate);
    return rate;
}

// Compares without regard to case. The size test comes first, since for a text shorter than the
// ending the subtraction would point before its start.
bool EndsWith(const std::string& text, const char* end) {
    size_t n = strlen(end);
    return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, end) == 0;
}

// A path that cannot be examined counts as no folder. stat follows symbolic links, so a link to a
// folder is a folder here.
bool IsFolder(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// The codec of a stream in words: FFmpeg's name, or its four characters.
std::string CodecText(const AVCodecParameters* p) {
    if (p->codec_id != AV_CODEC_ID_NONE) return avcodec_get_name(p->codec_id);
    return FourccText(p->codec_tag);
}

}  // namespace

// The level belongs to libavutil and holds for the whole process, not for one reader or writer.
// AV_LOG_WARNING lets errors through as well, being the less severe level.
void SetFfmpegLogging(bool more) { av_log_set_level(more ? AV_LOG_WARNING : AV_LOG_QUIET); }

void RequireInputFile(const std::string& path) {
    struct stat s;
    // errno is read straight after the failing stat, before another call can change it.
    if (stat(path.c_str(), &s) != 0) Fail("%s: %s", path.c_str(), errno == ENOENT ? "no such file" : strerror(errno));
    // A folder can pass the access test below, so it has to be ruled out by its type.
    if (S_ISDIR(s.st_mode)) Fail("%s: is a folder, not a video file", path.c_str());
    if (access(path.c_str(), R_OK) != 0) Fail("%s: cannot read (%s)", path.c_str(), strerror(errno));
}

// ---------------------------------------------------------------------------
// VideoReader

VideoReader::VideoReader(const std::string& path) : path_(path) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        // Comes before FFmpeg so that a missing file or a folder gets its own message rather than
        // "not a video".
        RequireInputFile(path);
        int error = avformat_open_input(&format_, path.c_str(), nullptr, nullptr);
        if (error < 0) Fail("%s: not a video (%s)", path.c_str(), AvErrorText(error).c_str());
        // Reads some packets ahead to fill in what the container's header may leave out, such as
        // frame rate or pixel format. FFmpeg keeps these packets and av_read_frame still delivers
        // them, so no frames are lost.
        error = avformat_find_stream_info(format_, nullptr);
        if (error < 0) Fail("%s: not a video (%s)", path.c_str(), AvErrorText(error).c_str());
        const AVCodec* codec = nullptr;
        // Picks the stream and its decoder together. With a decoder asked for, a video stream that
        // FFmpeg cannot decode gives a negative result other than AVERROR_STREAM_NOT_FOUND, which
        // is handled separately below.
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ == AVERROR_STREAM_NOT_FOUND) Fail("%s: not a video (it holds no video stream)", path.c_str());
        AVStream* st = format_->streams[stream_ < 0 ? 0 : stream_];
        if (stream_ < 0 || !codec) {
            if (st->codecpar->codec_tag == VEXA_FOURCC)
                Fail("%s: already a TQXn stream (vexa decode turns it into other formats)", path.c_str());
            Fail("%s: FFmpeg has no decoder for its video (%s)", path.c_str(), CodecText(st->codecpar).c_str());
        }
        decoder_ = avcodec_alloc_context3(codec);
        // Size, pixel format and extradata come from the container and must be in the context
        // before avcodec_open2, as many decoders read them while opening.
        avcodec_parameters_to_context(decoder_, st->codecpar);
        // Zero lets libavcodec choose the number of threads. With several threads, frames come out
        // some packets late, which Receive allows for by draining at the end.
        decoder_->thread_count = 0;
        decoder_->pkt_timebase = st->time_base;
        error = avcodec_open2(decoder_, codec, nullptr);
        if (error < 0) Fail("%s: cannot decode its video (%s)", path.c_str(), AvErrorText(error).c_str());
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        frameRate_ = StreamRate(st);
        // The container's own count is preferred; otherwise it is worked out from the stream's
        // duration, then from the file's. Adding 0.5 rounds to the nearest frame: a duration of
        // 10000 in a time base of 1/1000 at 30000/1001 gives 299.7, plus 0.5 is 300.2, stored as
        // 300. Without a duration or a rate the count stays -1.
        if (st->nb_frames > 0)
            frameCount_ = (long)st->nb_frames;
        else if (st->duration > 0 && frameRate_.known())
            frameCount_ = (long)(st->duration * av_q2d(st->time_base) * frameRate_.value() + 0.5);
        else if (format_->duration > 0 && frameRate_.known())
            frameCount_ = (long)(format_->duration / (double)AV_TIME_BASE * frameRate_.value() + 0.5);
        char text[256];
        // av_get_pix_fmt_name returns null for a format it does not know, and null must not reach
        // %s.
        snprintf(text, sizeof text, "%s, %d x %d %s", codec->name, decoder_->width, decoder_->height,
                 av_get_pix_fmt_name(decoder_->pix_fmt) ? av_get_pix_fmt_name(decoder_->pix_fmt) : "");
        description_ = text;
    } catch (...) {
        Release();
        throw;
    }
}

VideoReader::~VideoReader() { Release(); }

// Also runs on a half-built object: the pointers start as null in the class, and these FFmpeg
// functions accept null. It runs once per object, either from the failing constructor or from the
// destructor.
void VideoReader::Release() {
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&decoder_);
    avformat_close_input(&format_);
}

// The decoder's size, meant for choosing an output size. Read scales from the size of the frame at
// hand, which may differ if the stream changes midway.
int VideoReader::width() const { return decoder_->width; }
int VideoReader::height() const { return decoder_->height; }

// Leaves the next decoded frame in frame_, or returns false when there are no more. The decoder is
// asked first and fed only when it answers EAGAIN, because one packet may yield no frame, one or
// several.
bool VideoReader::Receive() {
    for (;;) {
        int error = avcodec_receive_frame(decoder_, frame_);
        if (error == 0) return true;
        if (error == AVERROR_EOF) return false;
        if (error != AVERROR(EAGAIN)) Fail("%s: cannot decode its video (%s)", path_.c_str(), AvErrorText(error).c_str());
        // Once draining there is nothing left to feed, so a further EAGAIN ends the stream instead
        // of looping forever.
        if (draining_) return false;
        for (;;) {
            error = av_read_frame(format_, packet_);
            // A read error is treated like the end of the file. The null packet tells the decoder
            // to hand out the frames it still holds, so the outer loop goes on receiving until
            // AVERROR_EOF.
            if (error < 0) {
                draining_ = true;
                avcodec_send_packet(decoder_, nullptr);
                break;
            }
            // Noted before av_packet_unref, which resets the packet's fields, stream_index among
            // them. Packets of other streams are dropped and reading goes on until one of ours has
            // been sent.
            bool ours = packet_->stream_index == stream_;
            if (ours) {
                error = avcodec_send_packet(decoder_, packet_);
                // A damaged packet of the input is FFmpeg's to conceal; it is
                // not a reason to stop.
                (void)error;
            }
            av_packet_unref(packet_);
            if (ours) break;
        }
    }
}

// The caller chooses the size and provides at least height * stride bytes. When it returns false,
// pixels is untouched.
bool VideoReader::Read(uint8_t* pixels, int width, int height, uint32_t stride) {
    if (!Receive()) return false;
    // Keeps the scaler while sizes and formats stay the same and replaces it when the stream
    // changes them, so a change in mid-stream needs no special handling.
    scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, (AVPixelFormat)frame_->format, width,
                                   height, AV_PIX_FMT_BGR24, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr,
                                   nullptr);
    if (!scaler_) Fail("%s: cannot convert its pictures (%s)", path_.c_str(),
                       av_get_pix_fmt_name((AVPixelFormat)frame_->format));
    // YUV sources: their own matrix and range; RGB comes out at full range.
    int srcRange = frame_->color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    int* invTable;
    int* table;
    int oldSrcRange, dstRange, brightness, contrast, saturation;
    if (sws_getColorspaceDetails(scaler_, &invTable, &oldSrcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0) {
        // Streams that do not name their matrix get the usual one for their height: a 1080-line
        // frame is read as BT.709, a 480-line one as SMPTE 170M. It is the source's height that
        // counts, not the size asked for.
        int space = frame_->colorspace != AVCOL_SPC_UNSPECIFIED ? frame_->colorspace
                    : frame_->height > 576                       ? AVCOL_SPC_BT709
                                                                 : AVCOL_SPC_SMPTE170M;
        const int* coefficients = sws_getCoefficients(space);
        // The source is full range if the frame says so or if swscale already took it as such from
        // the pixel format, as it does for the YUVJ formats. The 1 after table asks for full-range
        // output.
        sws_setColorspaceDetails(scaler_, coefficients, srcRange || oldSrcRange, table, 1, brightness, contrast,
                                 saturation);
    }
    // Bottom-up: the first line of the picture is the last in memory.
    uint8_t* destination[4] = {pixels + (size_t)(height - 1) * stride, nullptr, nullptr, nullptr};
    // The negative line size makes swscale step backwards. With height 3 and stride 12 the lines
    // go to offsets 24, 12 and 0, so the picture is flipped without a second pass.
    int lineSizes[4] = {-(int)stride, 0, 0, 0};
    sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, destination, lineSizes);
    av_frame_unref(frame_);
    return true;
}

// ---------------------------------------------------------------------------
// TqxnWriter

TqxnWriter::TqxnWriter(const std::string& path, const FORMAT_BLOCK& block, FRAME_RATE rate) : path_(path) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        // The container is given by name, so the file is an AVI whatever its extension.
        int error = avformat_alloc_output_context2(&format_, nullptr, "avi", path.c_str());
        if (error < 0) Fail("%s: cannot make an AVI file (%s)", path.c_str(), AvErrorText(error).c_str());
        // The handler is the codec's own: FFmpeg's tables do not know it, which
        // the muxer accepts only when it is told not to be strict.
        format_->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
        AVStream* st = avformat_new_stream(format_, nullptr);
        const BITMAPINFOHEADER* header = (const BITMAPINFOHEADER*)block.data();
        AVCodecParameters* p = st->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        // The id is one libavformat knows, but no JPEG coding takes place: Write passes on the
        // bytes it gets. The codec_tag from the block's biCompression is what TqxnReader looks
        // for.
        p->codec_id = AV_CODEC_ID_MJPEG;
        p->codec_tag = header->biCompression;
        p->width = header->biWidth;
        p->height = header->biHeight;
        p->bits_per_coded_sample = header->biBitCount;
        // The muxer writes the 40-byte header itself and the extension behind
        // it, with biSize counting both: the stream format is the whole block.
        size_t extension = block.size() - sizeof(BITMAPINFOHEADER);
        // The codec parameters own this memory and free it with FFmpeg's allocator, hence
        // av_mallocz and not new. FFmpeg requires the zeroed padding behind extradata, and
        // extradata_size leaves it out. The block must hold at least the 40-byte header; a block
        // of 96 bytes leaves 56 here.
        p->extradata = (uint8_t*)av_mallocz(extension + AV_INPUT_BUFFER_PADDING_SIZE);
        memcpy(p->extradata, block.data() + sizeof(BITMAPINFOHEADER), extension);
        p->extradata_size = (int)extension;
        // One tick is one frame: a rate of 30000/1001 gives a time base of 1001/30000, so Write
        // can use frame numbers as timestamps. The rate has to be known, with both parts above
        // zero.
        st->time_base = AVRational{rate.denominator, rate.numerator};
        st->avg_frame_rate = AVRational{rate.numerator, rate.denominator};
        st->r_frame_rate = st->avg_frame_rate;
        error = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (error < 0) Fail("%s: cannot write (%s)", path.c_str(), AvErrorText(error).c_str());
        error = avformat_write_header(format_, nullptr);
        if (error < 0) Fail("%s: cannot write the AVI header (%s)", path.c_str(), AvErrorText(error).c_str());
        // From here on Release owes the file a trailer. av_write_trailer must not be called before
        // a successful header, which is why this is recorded.
        headerWritten_ = true;
        packet_ = av_packet_alloc();
    } catch (...) {
        Release();
        throw;
    }
}

TqxnWriter::~TqxnWriter() { Release(); }

// Without a Finish the trailer is still written here, so what was stored up to an error keeps its
// index; failures go unreported, as this runs in destructors. The trailer goes through pb and must
// come before the close, and avformat_free_context does not close pb itself.
void TqxnWriter::Release() {
    if (headerWritten_ && !finished_) av_write_trailer(format_);
    if (format_) avio_closep(&format_->pb);
    av_packet_free(&packet_);
    avformat_free_context(format_);
}

// Stores one compressed frame unchanged. Frame numbers must rise from call to call, because
// libavformat refuses timestamps that do not.
void TqxnWriter::Write(const uint8_t* frame, uint32_t length, long frameNumber) {
    int error = av_new_packet(packet_, (int)length);
    if (error < 0) Fail("out of memory for frame %ld", frameNumber);
    memcpy(packet_->data, frame, length);
    packet_->stream_index = 0;
    packet_->pts = packet_->dts = frameNumber;
    packet_->duration = 1;
    // Marks the frame as a key frame in the index, so players may seek to it directly.
    packet_->flags |= AV_PKT_FLAG_KEY;
    // av_write_frame leaves the packet with the caller, so it is released right after, before the
    // error is looked at; a failed write then does not leak the data.
    error = av_write_frame(format_, packet_);
    av_packet_unref(packet_);
    if (error < 0) Fail("%s: cannot write frame %ld (%s)", path_.c_str(), frameNumber, AvErrorText(error).c_str());
}

void TqxnWriter::Finish() {
    if (finished_) return;
    // Set before the trailer is tried, so that Release does not write it a second time if this
    // attempt fails. Later calls return at once.
    finished_ = true;
    int error = av_write_trailer(format_);
    if (error < 0) Fail("%s: cannot finish the file (%s)", path_.c_str(), AvErrorText(error).c_str());
    // Closing flushes what is still buffered, so a full disk may show up only here.
    error = avio_closep(&format_->pb);
    if (error < 0) Fail("%s: cannot finish the file (%s)", path_.c_str(), AvErrorText(error).c_str());
}

// ---------------------------------------------------------------------------
// TqxnReader

TqxnReader::TqxnReader(const std::string& path) : path_(path) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        RequireInputFile(path);
        int error = avformat_open_input(&formatContext_, path.c_str(), nullptr, nullptr);
        if (error < 0) Fail("%s: not a video (%s)", path.c_str(), AvErrorText(error).c_str());
        // The stream's format is all in the header; no probing of frames, which
        // FFmpeg cannot decode without being told the codec.
        const AVStream* video = nullptr;
        // Takes the first video stream with vexa's tag, even if another video stream comes before
        // it. Without one, video stays at the first video stream just to name its codec in the
        // error, and stream_ stays -1.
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
        const AVCodecParameters* p = video->codecpar;
        BITMAPINFOHEADER header;
        memset(&header, 0, sizeof header);
        // Rebuilds the stored header from the demuxer's fields, the reverse of TqxnWriter's
        // constructor. biSize counts header and extension, so 56 bytes of extradata give 40 + 56 =
        // 96.
        header.biSize = (DWORD)(sizeof header + (size_t)p->extradata_size);
        header.biWidth = p->width;
        header.biHeight = p->height;
        header.biPlanes = 1;
        header.biBitCount = (WORD)p->bits_per_coded_sample;
        header.biCompression = p->codec_tag;
        format_.assign((const uint8_t*)&header, (const uint8_t*)&header + sizeof header);
        if (p->extradata_size > 0) format_.insert(format_.end(), p->extradata, p->extradata + p->extradata_size);
        frameRate_ = StreamRate(video);
        // Falls back on the time base turned upside down: 1001/30000 seconds per tick becomes
        // 30000/1001 frames per second, which is right where a tick is one frame, as TqxnWriter
        // sets it.
        if (!frameRate_.known()) frameRate_ = RateOf(AVRational{video->time_base.den, video->time_base.num});
        frameCount_ = video->nb_frames > 0 ? (long)video->nb_frames : -1;
        packet_ = av_packet_alloc();
    } catch (...) {
        Release();
        throw;
    }
}

TqxnReader::~TqxnReader() { Release(); }

void TqxnReader::Release() {
    av_packet_free(&packet_);
    avformat_close_input(&formatContext_);
}

std::string TqxnReader::containerName() const { return formatContext_->iformat->name; }

// There are three outcomes: false at the end, true with a whole frame, and true with readError
// set. In the last case frame is either empty or holds the bytes of a packet marked corrupt, so
// callers must check readError before using it.
bool TqxnReader::Next(std::vector<uint8_t>& frame, bool* readError) {
    *readError = false;
    for (;;) {
        int error = av_read_frame(formatContext_, packet_);
        if (error == AVERROR_EOF) return false;
        if (error < 0) {
            // A file that ends inside a chunk: the frame is lost, and so is
            // everything after it.
            if (formatContext_->pb && avio_feof(formatContext_->pb)) return false;
            *readError = true;
            // Emptied so that the previous frame's bytes are not taken for this one. Returning
            // true keeps the lost frame in the caller's count and lets it ask for the next.
            frame.clear();
            return true;
        }
        if (packet_->stream_index != stream_) {
            av_packet_unref(packet_);
            continue;
        }
        // Copied, because the packet's buffer is given up just below.
        frame.assign(packet_->data, packet_->data + packet_->size);
        *readError = (packet_->flags & AV_PKT_FLAG_CORRUPT) != 0;
        av_packet_unref(packet_);
        return true;
    }
}

// ---------------------------------------------------------------------------
// VideoWriter

VideoWriter::VideoWriter(const std::string& path, int width, int height, FRAME_RATE rate,
                         const std::string& codecName, bool singlePicture)
    : target_(path), width_(width), height_(height) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        // Both "out/" and an existing folder "out" become "out/frame%05d.png"; a name without a
        // slash that is not yet a folder is taken as a file name. mkdir's result is ignored since
        // the folder may well exist already, and it makes just the last level of the path.
        if (EndsWith(path, "/") || IsFolder(path)) {
            mkdir(path.c_str(), 0777);
            target_ = path + (EndsWith(path, "/") ? "" : "/") + "frame%05d.png";
        }
        int error = avformat_alloc_output_context2(&format_, nullptr, nullptr, target_.c_str());
        if (error < 0 || !format_)
            Fail("%s: FFmpeg knows no format for this name (try .png with a number pattern, .y4m, .mkv, .avi)",
                 path.c_str());
        std::string muxer = format_->oformat->name;
        // image2 is FFmpeg's muxer for picture files. Without a number in the name there is just
        // one file to write to, which is accepted only when the caller expects a single picture.
        sequence_ = muxer == "image2";
        if (sequence_ && target_.find('%') == std::string::npos && !singlePicture)
            Fail("%s: a picture sequence needs a number pattern such as frame%%05d.png, or a folder", path.c_str());

        const AVCodec* codec = nullptr;
        // A named encoder wins over the container's default. Y4M's muxer takes whole frames rather
        // than coded data, hence the wrapped frame; Matroska and NUT get lossless FFV1, AVI gets
        // raw video. For other muxers FFmpeg guesses from the name, which is how .png leads to the
        // PNG encoder.
        if (!codecName.empty()) {
            codec = avcodec_find_encoder_by_name(codecName.c_str());
            if (!codec || codec->type != AVMEDIA_TYPE_VIDEO) Fail("FFmpeg has no video encoder \"%s\"", codecName.c_str());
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

        // The pictures arrive as BGR24, so that is kept if the encoder lists no formats; otherwise
        // the listed format that loses least against it is used.
        AVPixelFormat pixelFormat = AV_PIX_FMT_BGR24;
        if (codec->id == AV_CODEC_ID_WRAPPED_AVFRAME)
            pixelFormat = AV_PIX_FMT_YUV444P;  // Y4M: full chroma, nothing thrown away
        else if (codec->pix_fmts)
            pixelFormat = avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr);

        encoder_ = avcodec_alloc_context3(codec);
        encoder_->width = width;
        encoder_->height = height;
        encoder_->pix_fmt = pixelFormat;
        encoder_->time_base = AVRational{rate.denominator, rate.numerator};
        encoder_->framerate = AVRational{rate.numerator, rate.denominator};
        encoder_->thread_count = 0;
        if (codec->id == AV_CODEC_ID_FFV1) {
            // Version 3 codes slices in parallel and checks each with a CRC.
            av_opt_set_int(encoder_->priv_data, "slicecrc", 1, 0);
            encoder_->level = 3;
        }
        // The tags must agree with the conversion set up for the scaler further down, or players
        // would show wrong colours. They are set before the encoder opens so that the stream's
        // parameters and frame_ carry them too.
        if (pixelFormat == AV_PIX_FMT_YUV444P) {
            encoder_->color_range = AVCOL_RANGE_MPEG;
            encoder_->colorspace = AVCOL_SPC_SMPTE170M;
        }
        // Some containers, Matroska among them, store the codec's headers once in the file header.
        // The encoder has to know this before it is opened.
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        error = avcodec_open2(encoder_, codec, nullptr);
        if (error < 0) Fail("%s: cannot open the %s encoder (%s)", path.c_str(), codec->name, AvErrorText(error).c_str());
        AVStream* st = avformat_new_stream(format_, nullptr);
        // Copied after avcodec_open2, as opening may fill in extradata that the muxer writes into
        // its header.
        avcodec_parameters_from_context(st->codecpar, encoder_);
        st->time_base = encoder_->time_base;
        st->avg_frame_rate = encoder_->framerate;
        // These options must be set before avformat_write_header, where the muxer starts. With
        // frame_pts, source frame 7 ends up as frame00007.png; update makes the muxer write to the
        // one plain name it has.
        if (sequence_) {
            // Pictures are named after the frame numbers of the source.
            av_opt_set_int(format_->priv_data, "frame_pts", 1, 0);
            if (target_.find('%') == std::string::npos) av_opt_set_int(format_->priv_data, "update", 1, 0);
        }
        // Muxers with AVFMT_NOFILE, such as image2, open their files themselves and must not be
        // given a pb.
        if (!(format_->oformat->flags & AVFMT_NOFILE)) {
            error = avio_open(&format_->pb, target_.c_str(), AVIO_FLAG_WRITE);
            if (error < 0) Fail("%s: cannot write (%s)", path.c_str(), AvErrorText(error).c_str());
        }
        error = avformat_write_header(format_, nullptr);
        if (error < 0) Fail("%s: cannot write (%s)", path.c_str(), AvErrorText(error).c_str());

        // One frame is reused for all pictures. Format and size must be set before
        // av_frame_get_buffer, which works out the planes from them.
        frame_ = av_frame_alloc();
        frame_->format = pixelFormat;
        frame_->width = width;
        frame_->height = height;
        frame_->color_range = encoder_->color_range;
        frame_->colorspace = encoder_->colorspace;
        if (av_frame_get_buffer(frame_, 0) < 0) Fail("out of memory for the output pictures");
        packet_ = av_packet_alloc();
        scaler_ = sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, pixelFormat,
                                 SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        if (!scaler_) Fail("cannot convert pictures to %s", av_get_pix_fmt_name(pixelFormat));
        if (pixelFormat == AV_PIX_FMT_YUV444P) {
            int* invTable;
            int* table;
            int srcRange, dstRange, brightness, contrast, saturation;
            sws_getColorspaceDetails(scaler_, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation);
            // BGR comes in at full range (1) and YUV goes out at limited range (0): black 0
            // becomes luma 16 and white 255 becomes 235, matching AVCOL_RANGE_MPEG above.
            sws_setColorspaceDetails(scaler_, invTable, 1, sws_getCoefficients(SWS_CS_SMPTE170M), 0, brightness,
                                     contrast, saturation);
        }
        char text[160];
        snprintf(text, sizeof text, "%s%s in %s (%s)", sequence_ ? "pictures, " : "", codec->name,
                 format_->oformat->name, av_get_pix_fmt_name(pixelFormat));
        description_ = text;
    } catch (...) {
        Release();
        throw;
    }
}

VideoWriter::~VideoWriter() { Release(); }

// Unlike TqxnWriter's Release this writes no trailer, so frames still in the encoder and the
// container's index depend on Finish having been called.
void VideoWriter::Release() {
    if (format_ && format_->pb && !(format_->oformat->flags & AVFMT_NOFILE)) avio_closep(&format_->pb);
    sws_freeContext(scaler_);
    av_packet_free(&packet_);
    av_frame_free(&frame_);
    avcodec_free_context(&encoder_);
    avformat_free_context(format_);
}

// Moves finished packets from the encoder to the muxer. EAGAIN means the encoder wants more
// pictures first, AVERROR_EOF that a flush is complete. After a flush the encoder takes no more
// frames, so Write cannot follow Finish.
void VideoWriter::Drain(bool flush) {
    if (flush) avcodec_send_frame(encoder_, nullptr);
    for (;;) {
        int error = avcodec_receive_packet(encoder_, packet_);
        if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
        if (error < 0) Fail("%s: cannot encode (%s)", target_.c_str(), AvErrorText(error).c_str());
        packet_->stream_index = 0;
        // The muxer may have replaced the stream's time base while writing the header, so
        // timestamps are converted rather than passed on.
        av_packet_rescale_ts(packet_, encoder_->time_base, format_->streams[0]->time_base);
        // Takes over the packet's data and leaves packet_ blank, so no av_packet_unref is needed
        // before the next round.
        error = av_interleaved_write_frame(format_, packet_);
        if (error < 0) Fail("%s: cannot write (%s)", target_.c_str(), AvErrorText(error).c_str());
    }
}

void VideoWriter::Write(const uint8_t* pixels, uint32_t stride, long frameNumber) {
    if (firstNumber_ < 0) firstNumber_ = frameNumber;
    // The encoder may still hold a reference to the previous picture's buffer. This gives frame_ a
    // buffer of its own in that case, so that scaling does not overwrite a picture still being
    // coded.
    if (av_frame_make_writable(frame_) < 0) Fail("out of memory for the output pictures");
    // Starts at the last line in memory and steps backwards, undoing the bottom-up order in the
    // same way VideoReader::Read produces it.
    const uint8_t* source[4] = {pixels + (size_t)(height_ - 1) * stride, nullptr, nullptr, nullptr};
    int sourceSizes[4] = {-(int)stride, 0, 0, 0};
    sws_scale(scaler_, source, sourceSizes, 0, height_, frame_->data, frame_->linesize);
    // A video starts at time zero whatever its first source frame: numbers 100, 101 and 103 become
    // 0, 1 and 3, so gaps are kept. Picture sequences keep the source's numbers for their file
    // names.
    frame_->pts = sequence_ ? frameNumber : frameNumber - firstNumber_;
    int error = avcodec_send_frame(encoder_, frame_);
    if (error < 0) Fail("%s: cannot encode (%s)", target_.c_str(), AvErrorText(error).c_str());
    // Emptying the encoder after every picture keeps it ready to accept the next, so
    // avcodec_send_frame does not have to handle EAGAIN.
    Drain(false);
}

void VideoWriter::Finish() {
    if (finished_) return;
    finished_ = true;
    // The last packets must reach the muxer before the trailer, which closes the container's
    // index.
    Drain(true);
    int error = av_write_trailer(format_);
    if (error < 0) Fail("%s: cannot finish (%s)", target_.c_str(), AvErrorText(error).c_str());
    if (!(format_->oformat->flags & AVFMT_NOFILE)) {
        error = avio_closep(&format_->pb);
        if (error < 0) Fail("%s: cannot finish (%s)", target_.c_str(), AvErrorText(error).c_str());
    }
}
