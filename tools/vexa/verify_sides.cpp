/*
 * Turns one of the two files into a sequence of pictures and a buffer of interleaved double
 * samples that can be compared with the other file's. The constructor settles which reader serves
 * the file, tqxn_ or media_, and fills facts_; the later methods branch on which of the two is
 * set. UseForm has to run before the first NextPicture, because it sets the buffer size and makes
 * the converters that the picture methods use. Sound is decoded as a by-product of reading
 * pictures and gathers in sound_ until TakeSound empties it. ReadToEnd comes after the last
 * picture and drains what the sound decoder still holds.
 */
#include "tools/vexa/verify_sides.h"

#include <limits.h>
#include <string.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
}

#include "tools/vexa/arguments.h"
#include "tools/vexa/catalogue.h"
#include "tools/vexa/commands.h"
#include "tools/vexa/fields.h"
#include "host/frame_check.h"

namespace {

double Seconds(int64_t t, AVRational timeBase) { return t == AV_NOPTS_VALUE ? 0.0 : (double)t * av_q2d(timeBase); }

// The sample aspect a stream records, 0/1 when none, in lowest terms.
AVRational RecordedAspect(const AVStream* stream) {
    // The container's aspect is preferred and the codec parameters' aspect is the fallback.
    // Reducing makes equal aspects equal in both numbers: 20/22 comes out as 10/11.
    AVRational r = stream->sample_aspect_ratio;
    if (r.num <= 0 || r.den <= 0) r = stream->codecpar->sample_aspect_ratio;
    if (r.num <= 0 || r.den <= 0) return AVRational{0, 1};
    av_reduce(&r.num, &r.den, r.num, r.den, INT_MAX);
    return r;
}

// FNV-1a: enough to tell whether two files hold a frame's same bytes.
uint64_t BytesHash(const std::vector<uint8_t>& bytes) {
    // The product wraps modulo 2^64, as unsigned arithmetic does. An empty chunk gives the
    // starting value, so two empty frames hash the same.
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

}  // namespace

bool ConvertsExactlyToCodecRgb(AVPixelFormat format) {
    // 8-bit RGB of three or four bytes a pixel or three planes: the codec's
    // order of its bytes is all that changes.
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    // Paletted formats are refused because their bytes are indices, not colour values. Formats
    // without the RGB flag, such as yuv420p, fail here as well.
    if (!d || !(d->flags & AV_PIX_FMT_FLAG_RGB) || (d->flags & AV_PIX_FMT_FLAG_PAL) || d->nb_components < 3)
        return false;
    // Alpha is checked too where the format has it. bgr0 has three components of 8 bits and
    // passes; rgb565 has depths of 5, 6 and 5 and fails at the first.
    for (int c = 0; c < d->nb_components; ++c)
        if (d->comp[c].depth != 8) return false;
    return true;
}

bool HoldsTqxnStream(const std::string& path) {
    AVFormatContext* format = nullptr;
    // A file that cannot be opened counts as not TQXn, so the constructor goes on to MediaSource
    // with it. On failure avformat_open_input leaves no context behind, so there is nothing to
    // close.
    if (avformat_open_input(&format, InputUrl(path).c_str(), nullptr, nullptr) < 0) return false;
    bool found = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVCodecParameters* p = format->streams[i]->codecpar;
        // The container's tag alone decides, with no packet read or decoded; one matching video
        // stream is enough, wherever it stands among the streams.
        found = found || (p->codec_type == AVMEDIA_TYPE_VIDEO && p->codec_tag == VEXA_FOURCC);
    }
    avformat_close_input(&format);
    return found;
}

// library is kept as a reference, so it must outlive this object. Any failure leaves as an
// exception, so a finished object has its facts filled in and its sound decoder open if the file
// has a sound stream to use.
VerifySide::VerifySide(const std::string& path, const CodecLibrary& library, bool wantSound) : library_(library) {
    // A constructor that fails releases what it has made: no destructor runs for it.
    try {
        SOUND_CHOICE sound;
        sound.wanted = wantSound;
        facts_.name = path;
        facts_.tqxn = HoldsTqxnStream(path);
        if (facts_.tqxn) {
            // As decode reads it: the block's resolution, the codec's own
            // output format, every frame's layout checked first.
            tqxn_.reset(new TqxnSource(path, sound));
            STREAM_FORMAT stream = ReadStreamFormat(tqxn_->format());
            // The resolution is looked up by the block's code and standard, so without the block
            // neither the geometry nor the field order can be had.
            if (!stream.codecBlock)
                Fail("%s: the TQXn stream has no format block of this codec (%zu bytes of stream format)", path.c_str(),
                     tqxn_->formatSize());
            RESOLUTION_INFO resolution;
            if (!ResolutionByCode(stream.code, stream.standard, &resolution))
                Fail("%s: resolution code 0x%02X is not in the catalogue", path.c_str(), stream.code);
            geometry_ = StreamGeometry(resolution, stream.width, stream.height);
            codec_.reset(new CodecInstance(library_, ICMODE_DECOMPRESS));
            // The picture size is taken from the output format the codec answers with, because
            // Decompress later writes into a buffer sized from these facts.
            BITMAPINFOHEADER out = codec_->BeginDecompress(tqxn_->format(), path, DescribeRefusedFormat(tqxn_->format()));
            facts_.video = "TQXn " + resolution.name;
            facts_.pixelFormat = AV_PIX_FMT_BGR24;
            facts_.width = out.biWidth;
            facts_.height = out.biHeight;
            // NextTqxnPicture divides frame numbers by this rate to get times, so an unknown rate
            // is replaced by the standard's default.
            facts_.rate = tqxn_->frameRate().known() ? tqxn_->frameRate() : DefaultFrameRate(resolution.standard);
            facts_.order = ResolutionFieldOrder(resolution);
            // What decode gives every copy it writes.
            facts_.sampleAspect = StandardSampleAspect(resolution.standard);
            facts_.range = AVCOL_RANGE_MPEG;
            const AVStream* video = tqxn_->videoStream();
            // The stream's start time serves as the time of the first picture, against which
            // soundStart measures. Without one, firstPicture_ stays 0.
            if (video->start_time != AV_NOPTS_VALUE) firstPicture_ = Seconds(video->start_time, video->time_base);
            if (tqxn_->soundStream()) OpenSound(tqxn_->soundStream());
        } else {
            media_.reset(new MediaSource(path, sound));
            const AVStream* video = media_->videoStream();
            facts_.pixelFormat = (AVPixelFormat)video->codecpar->format;
            const char* pixels = av_get_pix_fmt_name(facts_.pixelFormat);
            facts_.video = CodecText(video->codecpar) + (pixels ? std::string(" ") + pixels : std::string());
            facts_.width = media_->width();
            facts_.height = media_->height();
            facts_.rate = media_->frameRate();
            facts_.order = media_->fieldOrder();
            facts_.sampleAspect = RecordedAspect(video);
            // This may still be unspecified; the first decoded frame can replace it in
            // NextMediaPicture.
            facts_.range = video->codecpar->color_range;
            decoded_ = NewFrame();
            if (media_->soundStream()) OpenSound(media_->soundStream());
        }
    } catch (...) {
        // These two are the owning raw pointers; the smart pointer members release themselves.
        // Both functions accept a null pointer inside, so a failure before the sound was opened
        // passes through here as well.
        swr_free(&resampler_);
        avcodec_free_context(&soundDecoder_);
        throw;
    }
}

VerifySide::~VerifySide() {
    // Decompression is ended while the codec instance still exists, and only if it was begun; for
    // a file read by FFmpeg codec_ is null.
    if (codec_ && codec_->decompressing()) codec_->EndDecompress();
    swr_free(&resampler_);
    avcodec_free_context(&soundDecoder_);
}

// Sets lineBytes_, lines_ and unit_, from which every picture buffer is sized, so both the form
// and the facts must be settled before pictures are read.
void VerifySide::UseForm(PICTURE_FORM form) {
    if (form == PICTURE_FORM_NATIVE && tqxn_) Fail("%s: a TQXn file is compared in the codec's RGB", facts_.name.c_str());
    form_ = form;
    unit_ = 3;
    if (form == PICTURE_FORM_CODEC_RGB) {
        lineBytes_ = RgbRowBytes(facts_.width);
        lines_ = facts_.height;
        if (media_) {
            // The same size, the same field order: nothing is scaled or moved;
            // RGB keeps its values, YUV becomes RGB at the video levels the
            // codec's pictures have.
            FIELD_PLAN plan;
            plan.sourceWidth = plan.targetWidth = facts_.width;
            plan.sourceHeight = plan.targetHeight = facts_.height;
            plan.sourceOrder = plan.targetOrder = facts_.order;
            plan.fieldwise = facts_.order == FIELD_ORDER_TOP_FIRST || facts_.order == FIELD_ORDER_BOTTOM_FIRST;
            converter_.reset(new PictureToCodec(plan, true));
            // Full-range RGB is squeezed to the codec's levels for the
            // comparison; its samples as they are tell a copy whose range tag
            // alone changed.
            if (ConvertsExactlyToCodecRgb(facts_.pixelFormat) && facts_.range == AVCOL_RANGE_JPEG)
                storedConverter_.reset(new PictureToCodec(plan, true));
        }
    } else {
        // An alignment of 1 means no padding between rows: yuv420p at 720 x 576 takes 622080
        // bytes. The whole picture is treated as a single line, because the rows of different
        // planes can differ in length.
        int size = av_image_get_buffer_size(facts_.pixelFormat, facts_.width, facts_.height, 1);
        if (size < 0) Fail("%s: cannot compare %s pictures", facts_.name.c_str(), facts_.video.c_str());
        lineBytes_ = (size_t)size;
        lines_ = 1;
        // Packed pixels are counted whole, planes sample by sample.
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(facts_.pixelFormat);
        // Bitstream formats are left out because their steps are in bits, and horizontally
        // subsampled ones because neighbouring pixels share chroma. So bgr0 has a unit of 4 and
        // rgb24 of 3, while yuyv422 and planar formats have 1.
        bool packed = d && av_pix_fmt_count_planes(facts_.pixelFormat) == 1 && !(d->flags & AV_PIX_FMT_FLAG_BITSTREAM) &&
                      d->log2_chroma_w == 0 && d->comp[0].step > 0 && size % d->comp[0].step == 0;
        unit_ = packed ? d->comp[0].step : 1;
    }
}

bool VerifySide::exact() const {
    if (tqxn_ || form_ == PICTURE_FORM_NATIVE) return true;
    return ConvertsExactlyToCodecRgb(facts_.pixelFormat);
}

bool VerifySide::NextPicture(SIDE_PICTURE& picture) {
    // The caller may pass the same picture again, and NextMediaPicture does not touch this flag
    // itself.
    picture.damaged = false;
    return tqxn_ ? NextTqxnPicture(picture) : NextMediaPicture(picture);
}

bool VerifySide::NextTqxnPicture(SIDE_PICTURE& picture) {
    // Damaged frames are what decode makes of them by default: the frame
    // before repeated, the first good one for those at the start. A drop
    // frame is the frame before as the capture means it: shown the same way,
    // and no damage.
    while (ready_.empty()) {
        std::vector<PacketPtr> sound;
        TQXN_FRAME frame;
        bool got = tqxn_->Next(frame, &sound);
        // Done before the end is tested, so that sound packets handed over with the last call are
        // not lost.
        DecodeSound(sound);
        if (!got) return false;  // damaged frames with no good one at all stay out
        // Damaged and drop frames are numbered too, which keeps each picture at its own time: at
        // 25 frames a second, frame 50 is at 2.0 seconds whatever came before it.
        long number = number_++;
        SIDE_PICTURE p;
        p.seconds = (double)number / facts_.rate.value();
        SIDE_FRAME_STATE state;
        state.frame = number;
        bool good = !frame.damaged;
        if (!good) {
            state.damage = frame.damage;
            state.reason = frame.reason;
        } else {
            // The layout is checked before the codec is given the frame. If it is broken,
            // state.damage keeps its default, FRAME_BAD_LAYOUT, and only the reason is filled in;
            // the same holds when the codec refuses the frame.
            FRAME_LAYOUT layout = CheckFrameLayout(frame.data.data(), frame.data.size(), geometry_);
            good = layout.intact;
            state.reason = layout.problem;
        }
        if (good) {
            p.bytes.resize(lineBytes_ * (size_t)lines_);
            VEXA_FRAME_VERDICT verdict;
            LRESULT result =
                codec_->Decompress(frame.data.data(), (uint32_t)frame.data.size(), p.bytes.data(), &verdict);
            good = result == ICERR_OK;
            if (!good) {
                state.reason = "the codec cannot decode it (" + std::string(ErrorName(result)) + ")";
            } else if (VerdictIsDamaged(verdict)) {
                // Decoded, but the codec found its coded data corrupt:
                // damaged, as decode judges it.
                good = false;
                state.damage = FRAME_CORRUPT_DATA;
                state.reason = FrameVerdictText(verdict);
            }
        }
        if (!good) {
            state.hash = BytesHash(frame.data);
            // Each frame that is not whole is recorded here once, and its number goes into exactly
            // one of drops_ and damaged_. Only the reader's own damage kind can make it a drop; a
            // failed layout check or decode lands in damaged_.
            notWhole_.push_back(state);
            (frame.damaged && ShowsFrameBefore(frame.damage) ? drops_ : damaged_).push_back(number);
            // No good picture has been seen yet, so there is nothing to repeat; the number waits
            // until one is decoded.
            if (lastGood_.empty()) {
                waiting_.push_back(number);
                continue;
            }
            // lastGood_ is not changed by a bad frame, so a run of them repeats one picture: with
            // frames 5 and 6 bad, both show frame 4.
            p.bytes = lastGood_;
            p.damaged = true;
            ready_.push_back(std::move(p));
            continue;
        }
        // Copied before p is moved into the queue below, which empties it.
        lastGood_ = p.bytes;
        for (long n : waiting_) {
            SIDE_PICTURE stand;
            stand.bytes = lastGood_;
            stand.damaged = true;
            stand.seconds = (double)n / facts_.rate.value();
            ready_.push_back(std::move(stand));
        }
        waiting_.clear();
        ready_.push_back(std::move(p));
    }
    picture = std::move(ready_.front());
    ready_.pop_front();
    return true;
}

bool VerifySide::NextMediaPicture(SIDE_PICTURE& picture) {
    std::vector<PacketPtr> sound;
    av_frame_unref(decoded_.get());
    bool got = media_->Next(decoded_.get(), sound);
    DecodeSound(sound);
    if (!got) return false;
    const AVStream* video = media_->videoStream();
    int64_t pts = decoded_->best_effort_timestamp;
    // The first picture that has a time becomes zero for the rest. From here on firstPts_ is set
    // whenever pts is, so the subtraction below is sound: in a time base of 1/25, a first time of
    // 5 and a present one of 8 give 0.12 seconds.
    if (firstPts_ == AV_NOPTS_VALUE && pts != AV_NOPTS_VALUE) {
        firstPts_ = pts;
        firstPicture_ = Seconds(pts, video->time_base);
    }
    picture.seconds = pts == AV_NOPTS_VALUE ? 0.0 : Seconds(pts - firstPts_, video->time_base);
    // The buffers and converters were made for the size and format in facts_, so a picture of
    // another shape cannot be put through them.
    if (decoded_->width != facts_.width || decoded_->height != facts_.height || decoded_->format != facts_.pixelFormat)
        Fail("%s: its pictures change size or format (%d x %d %s)", facts_.name.c_str(), decoded_->width,
             decoded_->height, av_get_pix_fmt_name((AVPixelFormat)decoded_->format));
    // The frames may say their range where the stream did not.
    if (!rangeSeen_ && decoded_->color_range != AVCOL_RANGE_UNSPECIFIED) facts_.range = decoded_->color_range;
    // Set after the first picture whether or not it named a range, so later pictures cannot change
    // the reported one.
    rangeSeen_ = true;
    picture.bytes.resize(lineBytes_ * (size_t)lines_);
    // Clears what an earlier picture left, since empty is how the caller learns that bytes are the
    // stored samples themselves.
    picture.stored.clear();
    if (form_ == PICTURE_FORM_CODEC_RGB) {
        // RGB that does not say its range (an AVI of decode's own pictures
        // cannot) is compared as it is: squeezing it as full range would call
        // the codec's pictures different from themselves.
        if (ConvertsExactlyToCodecRgb(facts_.pixelFormat) && decoded_->color_range == AVCOL_RANGE_UNSPECIFIED)
            decoded_->color_range = AVCOL_RANGE_MPEG;
        if (storedConverter_) {
            AVColorRange range = decoded_->color_range;
            decoded_->color_range = AVCOL_RANGE_MPEG;  // handed over as it is
            picture.stored.resize(picture.bytes.size());
            storedConverter_->Convert(decoded_.get(), picture.stored.data(), (uint32_t)lineBytes_);
            // The frame's own range must be back before the conversion below, which depends on it
            // to bring the samples to the codec's levels.
            decoded_->color_range = range;
        }
        converter_->Convert(decoded_.get(), picture.bytes.data(), (uint32_t)lineBytes_);
    } else {
        // Copies with the alignment of 1 that UseForm sized the buffer with, so the decoder's row
        // padding never enters the comparison.
        av_image_copy_to_buffer(picture.bytes.data(), (int)picture.bytes.size(), decoded_->data, decoded_->linesize,
                                facts_.pixelFormat, facts_.width, facts_.height, 1);
    }
    return true;
}

void VerifySide::OpenSound(const AVStream* stream) {
    soundStream_ = stream;
    const AVCodecParameters* p = stream->codecpar;
    facts_.sound = true;
    facts_.soundCodec = CodecText(p);
    // The rate and channels here are what the container says; StoreSound replaces them with those
    // of the first decoded frame.
    facts_.sampleRate = p->sample_rate;
    facts_.channels = p->ch_layout.nb_channels;
    const AVCodec* decoder = avcodec_find_decoder(p->codec_id);
    if (!decoder) Fail("%s: FFmpeg has no decoder for its sound (%s)", facts_.name.c_str(), facts_.soundCodec.c_str());
    soundDecoder_ = avcodec_alloc_context3(decoder);
    if (!soundDecoder_) throw std::bad_alloc();
    avcodec_parameters_to_context(soundDecoder_, p);
    // Tells the decoder the unit of the packets' times; StoreSound reads the frames' times in the
    // same unit.
    soundDecoder_->pkt_timebase = stream->time_base;
    int error = avcodec_open2(soundDecoder_, decoder, nullptr);
    if (error < 0) Fail("%s: cannot decode its sound (%s)", facts_.name.c_str(), AvErrorText(error).c_str());
    soundFrame_ = NewFrame();
}

void VerifySide::DecodeSound(std::vector<PacketPtr>& packets) {
    // Without a sound stream the packets are left as they are.
    if (!soundDecoder_) return;
    auto receive = [&]() {
        for (;;) {
            int error = avcodec_receive_frame(soundDecoder_, soundFrame_.get());
            // EAGAIN means the decoder wants another packet and AVERROR_EOF that it is drained;
            // both end the loop normally.
            if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
            if (error < 0) Fail("%s: cannot decode its sound (%s)", facts_.name.c_str(), AvErrorText(error).c_str());
            StoreSound(soundFrame_.get(), soundStream_->time_base);
            av_frame_unref(soundFrame_.get());
        }
    };
    for (PacketPtr& p : packets) {
        int error = avcodec_send_packet(soundDecoder_, p.get());
        // The decoder did not take the packet because its output is full. Its frames are fetched
        // first, then the same packet is sent again.
        if (error == AVERROR(EAGAIN)) {
            receive();
            error = avcodec_send_packet(soundDecoder_, p.get());
        }
        if (error < 0 && error != AVERROR_EOF)
            Fail("%s: cannot decode its sound (%s)", facts_.name.c_str(), AvErrorText(error).c_str());
        receive();
    }
    // Callers may pass the same vector again, as ReadToEnd does; packets left in it would be
    // decoded twice.
    packets.clear();
}

void VerifySide::StoreSound(const AVFrame* frame, AVRational timeBase) {
    // Only the first decoded frame sets the start; the samples after it are simply appended,
    // without regard to their times.
    if (!soundStarted_) {
        soundStarted_ = true;
        int64_t t = frame->best_effort_timestamp;
        // The first picture's time may not be known yet; it is taken off in
        // soundStart.
        soundStartInFile_ = Seconds(t, timeBase);
    }
    if (!resampler_) {
        // Into doubles of the same rate and channels: every sample value as
        // it is, whatever the file's sample format.
        AVChannelLayout layout = frame->ch_layout;
        int error = swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_DBL, frame->sample_rate, &layout,
                                        (AVSampleFormat)frame->format, frame->sample_rate, 0, nullptr);
        if (error < 0 || swr_init(resampler_) < 0)
            Fail("%s: cannot read its sound samples (%s)", facts_.name.c_str(),
                 av_get_sample_fmt_name((AVSampleFormat)frame->format));
        // From here the facts describe the decoded sound, and the check below holds every later
        // frame to them.
        facts_.channels = frame->ch_layout.nb_channels;
        facts_.sampleRate = frame->sample_rate;
        soundFormat_ = frame->format;
    }
    // The converter reads the frame as the first one was laid out.
    if (frame->format != soundFormat_ || frame->sample_rate != facts_.sampleRate ||
        frame->ch_layout.nb_channels != facts_.channels)
        Fail("%s: its sound changes format (%d Hz, %d channels, %s)", facts_.name.c_str(), frame->sample_rate,
             frame->ch_layout.nb_channels, av_get_sample_fmt_name((AVSampleFormat)frame->format));
    // Sample counts are per channel, so a stereo frame of 1024 samples adds 2048 doubles. The
    // buffer is grown first for the converter to write into, then cut to the n samples it really
    // gave. One output pointer is enough because AV_SAMPLE_FMT_DBL is interleaved.
    size_t at = sound_.size();
    sound_.resize(at + (size_t)frame->nb_samples * (size_t)facts_.channels);
    uint8_t* out[1] = {(uint8_t*)(sound_.data() + at)};
    int n = swr_convert(resampler_, out, frame->nb_samples, (const uint8_t**)frame->extended_data, frame->nb_samples);
    if (n < 0) Fail("%s: cannot read its sound samples", facts_.name.c_str());
    sound_.resize(at + (size_t)n * (size_t)facts_.channels);
}

// A file read by FFmpeg has no such findings, so the list is empty.
std::vector<std::string> VerifySide::fileFindings() const {
    std::vector<std::string> lines;
    if (!tqxn_) return lines;
    for (const FILE_FINDING_ENTRY& f : tqxn_->Findings()) lines.push_back(FileFindingLine(f));
    FRAME_DAMAGE_ENTRY missing;
    if (tqxn_->MissingFrames(&missing)) lines.push_back(missing.reason);
    return lines;
}

void VerifySide::TakeSound(std::vector<double>& samples) {
    // Appends to what the caller already holds, so repeated calls build up one continuous run of
    // samples.
    samples.insert(samples.end(), sound_.begin(), sound_.end());
    sound_.clear();
}

// Pictures passed over here are not decoded, numbered or recorded as damaged, so call it only once
// NextPicture has returned false.
void VerifySide::ReadToEnd() {
    std::vector<PacketPtr> sound;
    if (tqxn_) {
        bool readError = false;
        while (tqxn_->Next(frame_, &readError, &sound)) DecodeSound(sound);
    } else {
        while (media_->ReadSound(sound)) DecodeSound(sound);
    }
    // Takes the packets that came with the call that ended the loop.
    DecodeSound(sound);
    if (soundDecoder_) {
        // A null packet puts the decoder into draining, so that it gives out the frames it was
        // holding back. It takes no further packets after this, so the step has to come last.
        avcodec_send_packet(soundDecoder_, nullptr);
        std::vector<PacketPtr> none;
        for (;;) {
            int error = avcodec_receive_frame(soundDecoder_, soundFrame_.get());
            if (error < 0) break;
            StoreSound(soundFrame_.get(), soundStream_->time_base);
            av_frame_unref(soundFrame_.get());
        }
    }
}
