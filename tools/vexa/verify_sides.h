// The two files vexa verify compares, each decoded picture by picture and
// sample by sample: a TQXn AVI through the codec, as decode reads it, any
// other file through FFmpeg's decoders.
#pragma once

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "tools/vexa/av_common.h"
#include "tools/vexa/codec_host.h"
#include "host/frame_check.h"
#include "tools/vexa/input.h"

struct SwrContext;
class PictureToCodec;

// What a file says of its pictures and its sound.
struct SIDE_FACTS {
    std::string name;
    bool tqxn = false;
    std::string video;        // "TQXn 20:1(NTSC)", "ffv1 bgr0"
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;  // of the decoded pictures
    int width = 0, height = 0;
    FRAME_RATE rate;
    FIELD_ORDER order = FIELD_ORDER_UNKNOWN;
    AVRational sampleAspect{0, 1};  // 0/1 when the file records none
    // The range the samples say they hold: the codec's pictures are video
    // range; a file may say nothing (AVI), or change its mind in its frames.
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
    bool sound = false;
    std::string soundCodec;   // "pcm_s16le"
    int sampleRate = 0, channels = 0;
};

// How the pictures of both files are compared.
enum PICTURE_FORM {
    PICTURE_FORM_CODEC_RGB,  // the codec's 24-bit bottom-up BGR pictures
    PICTURE_FORM_NATIVE,     // the decoded samples as they are, plane by plane
};

// One picture in the form it is compared in.
struct SIDE_PICTURE {
    std::vector<uint8_t> bytes;
    // The samples as stored, where bytes were brought to another range
    // (full-range RGB squeezed to the codec's video levels); empty when they
    // are bytes.
    std::vector<uint8_t> stored;
    double seconds = 0;       // from the file's first picture
    bool damaged = false;     // a TQXn frame that could not be decoded: the one before it stands in
};

// A frame of a TQXn file that is not whole: a drop frame the capture wrote,
// or a frame that cannot be read or decoded. hash: of the chunk's bytes as
// stored, to tell whether another file kept them.
struct SIDE_FRAME_STATE {
    long frame = 0;
    FRAME_DAMAGE damage = FRAME_BAD_LAYOUT;
    std::string reason;
    uint64_t hash = 0;
};

class VerifySide {
public:
    VerifySide(const std::string& path, const CodecLibrary& library, bool wantSound);
    ~VerifySide();
    VerifySide(const VerifySide&) = delete;
    VerifySide& operator=(const VerifySide&) = delete;

    const SIDE_FACTS& facts() const { return facts_; }
    // Chosen once both files are open. Native pictures need a file that
    // FFmpeg decodes.
    void UseForm(PICTURE_FORM form);
    // Whether the pictures come into the chosen form unchanged: the
    // codec's own, a copy of the decoded samples, or 8-bit RGB whose bytes
    // are only put in the codec's order.
    bool exact() const;
    // Bytes of a line and lines of a picture in the chosen form, and how
    // many bytes make a pixel (the unit differences are counted in: 1 for
    // planes, which are counted by sample).
    size_t lineBytes() const { return lineBytes_; }
    int lines() const { return lines_; }
    int unit() const { return unit_; }

    // The next picture; false after the last.
    bool NextPicture(SIDE_PICTURE& picture);
    // Sound decoded so far, interleaved, as doubles (exact for 8 to 32-bit
    // integer and floating-point samples), handed over and forgotten.
    void TakeSound(std::vector<double>& samples);
    // Reads the file to its end for the sound that lies behind the last
    // picture.
    void ReadToEnd();
    // Seconds from the first picture to the first sample; 0 without sound.
    double soundStart() const { return soundStarted_ ? soundStartInFile_ - firstPicture_ : 0.0; }
    // The frames the codec could not decode, and the capture's drop frames
    // (shown as the frame before, as the file means them: no damage).
    const std::vector<long>& damaged() const { return damaged_; }
    const std::vector<long>& drops() const { return drops_; }
    // What is wrong with a TQXn file as a whole (cut, no index, ...), and the
    // frames its header counts past its end; after the last picture.
    std::vector<std::string> fileFindings() const;
    // Every frame that is not whole, in order, with what is wrong with it.
    const std::vector<SIDE_FRAME_STATE>& notWhole() const { return notWhole_; }
    // Whether pictures come with their stored samples as well (full-range
    // RGB compared in the codec's video levels).
    bool keepsStored() const { return storedConverter_ != nullptr; }

private:
    bool NextTqxnPicture(SIDE_PICTURE& picture);
    bool NextMediaPicture(SIDE_PICTURE& picture);
    void OpenSound(const AVStream* stream);
    void DecodeSound(std::vector<PacketPtr>& packets);
    void StoreSound(const AVFrame* frame, AVRational timeBase);

    SIDE_FACTS facts_;
    const CodecLibrary& library_;
    PICTURE_FORM form_ = PICTURE_FORM_CODEC_RGB;
    size_t lineBytes_ = 0;
    int lines_ = 0;
    int unit_ = 3;
    // A TQXn file.
    std::unique_ptr<TqxnSource> tqxn_;
    std::unique_ptr<CodecInstance> codec_;
    FRAME_GEOMETRY geometry_{};
    std::vector<uint8_t> frame_;
    std::vector<uint8_t> lastGood_;
    std::vector<long> waiting_;        // damaged frames before the first good one
    std::deque<SIDE_PICTURE> ready_;   // pictures decoded, not handed out yet
    long number_ = 0;
    std::vector<long> damaged_;
    std::vector<long> drops_;
    std::vector<SIDE_FRAME_STATE> notWhole_;
    // Any other file.
    std::unique_ptr<MediaSource> media_;
    std::unique_ptr<PictureToCodec> converter_;
    std::unique_ptr<PictureToCodec> storedConverter_;  // the samples as they are
    bool rangeSeen_ = false;
    FramePtr decoded_;
    int64_t firstPts_ = AV_NOPTS_VALUE;
    // Sound.
    const AVStream* soundStream_ = nullptr;
    AVCodecContext* soundDecoder_ = nullptr;
    SwrContext* resampler_ = nullptr;
    FramePtr soundFrame_;
    std::vector<double> sound_;
    int soundFormat_ = -1;
    bool soundStarted_ = false;
    double soundStartInFile_ = 0;
    double firstPicture_ = 0;  // seconds of the first picture in the file's time
};

// Whether pictures of a pixel format come to the codec's 24-bit RGB with
// every value as it is.
bool ConvertsExactlyToCodecRgb(AVPixelFormat format);

// Whether a file holds a TQXn video stream (then the codec decodes it).
bool HoldsTqxnStream(const std::string& path);
