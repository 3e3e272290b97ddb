// What vexa writes: TQXn AVI files (encode), and every other kind of file
// FFmpeg writes (decode), each with its sound track beside the pictures.
// Both are made in two steps: the streams first (video, then sound through
// SoundTrack), then Start writes the header.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/vexa/av_common.h"
#include "tools/vexa/catalogue.h"
#include "tools/vexa/codec_host.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/input.h"
#include "tools/vexa/sound.h"

// The bytes a container has written so far (what FFmpeg's tools call its
// total_size): -1 where it writes no file of its own.
int64_t ContainerBytes(const AVFormatContext* format);

// Writes a TQXn AVI: the stream format is the codec's format block, every
// frame a key frame, the sample aspect in the OpenDML video properties.
// libavformat switches to OpenDML (AVIX parts) when the file outgrows the
// first RIFF part.
class TqxnWriter {
public:
    TqxnWriter(OutputFile& file, const FORMAT_BLOCK& format, FRAME_RATE rate, AVRational sampleAspect);
    ~TqxnWriter();
    TqxnWriter(const TqxnWriter&) = delete;
    TqxnWriter& operator=(const TqxnWriter&) = delete;

    AVFormatContext* container() { return format_; }
    void Start();
    void WriteFrame(const uint8_t* frame, uint32_t length, long frameNumber);
    void WritePackets(std::vector<PacketPtr>& packets);
    // A stream that takes the packets of source as they are; before Start.
    int AddCopiedStream(const AVStream* source);
    // The same for a sound whose parameters are given (not read from a
    // stream header), its packets timed in timeBase.
    int AddSoundStream(const AVCodecParameters* parameters, AVRational timeBase);
    // Packets of a source stream (in its time base) into stream index.
    void WriteCopied(std::vector<PacketPtr>& packets, int index, AVRational sourceTimeBase);
    // The file complete; it goes into place unless commit is false (the
    // caller commits or discards it).
    void Finish(bool commit = true);
    // The bytes written so far; the file's size once finished.
    int64_t bytesWritten() const { return finished_ ? size_ : ContainerBytes(format_); }

private:
    void Release();
    OutputFile& file_;
    AVFormatContext* format_ = nullptr;
    PacketPtr packet_;
    bool finished_ = false;
    int64_t size_ = -1;
};

struct VIDEO_OUTPUT_OPTIONS {
    std::string format;      // -f: FFmpeg's name of the container; empty: from the name
    std::string codec;       // --codec: FFmpeg's video encoder; empty: the container's default
    std::string pixelFormat; // --pix-fmt; empty: the encoder's default below
    bool expandLevels = false;
    bool singlePicture = false;  // one picture, no number pattern needed
    bool overwrite = false;
};

// An encoder of an output's kind, for outputs whose encoder codes each frame
// by itself (VideoOutput::codesFramesApart).
class PictureEncoder {
public:
    PictureEncoder(AVCodecContext* encoder, const std::string& target);
    ~PictureEncoder();
    PictureEncoder(const PictureEncoder&) = delete;
    PictureEncoder& operator=(const PictureEncoder&) = delete;

    // The packets of one picture, which VideoOutput::WriteCoded writes.
    void Encode(const AVFrame* picture, std::vector<PacketPtr>& packets);

private:
    AVCodecContext* encoder_;
    std::string target_;
};

// The encoders the worker threads share (VideoOutput::NewPictureEncoders):
// each picture is coded by whichever one is free, which changes none of its
// bytes. There may be fewer than workers; a worker then waits for one.
class PictureEncoders {
public:
    explicit PictureEncoders(std::vector<std::unique_ptr<PictureEncoder>> encoders);
    void Encode(const AVFrame* picture, std::vector<PacketPtr>& packets);

private:
    std::vector<std::unique_ptr<PictureEncoder>> all_;
    std::vector<PictureEncoder*> free_;
    std::mutex mutex_;
    std::condition_variable returned_;
};

// Pictures as FFmpeg writes them for the output's name: a PNG sequence for a
// name with a number pattern (frame%05d.png) or a folder, YUV4MPEG 4:4:4,
// FFV1 of the codec's RGB pictures in Matroska, H.264 4:2:0 in MP4,
// uncompressed BGR in AVI, per-frame MD5 or CRC hashes; the
// field order, sample aspect and BT.601 colour of the resolution go with
// them.
class VideoOutput {
public:
    VideoOutput(const std::string& path, int width, int height, FRAME_RATE rate, const RESOLUTION_INFO& resolution,
                const VIDEO_OUTPUT_OPTIONS& options);
    ~VideoOutput();
    VideoOutput(const VideoOutput&) = delete;
    VideoOutput& operator=(const VideoOutput&) = delete;

    AVFormatContext* container() { return format_; }
    AVPixelFormat pixelFormat() const { return pixelFormat_; }
    // Interlaced 4:2:0 needs a whole number of chroma lines in each field:
    // 486 lines are cropped to 480 (4 at the top, 2 at the bottom).
    int cropTop() const { return cropTop_; }
    int height() const { return height_; }
    // "yuv4mpegpipe", "pictures"
    std::string containerName() const { return sequence_ ? "a picture sequence" : format_->oformat->name; }
    // Whether the container holds sound (picture sequences and YUV4MPEG
    // do not).
    bool holdsSound() const;
    void Start();
    // One picture of the output's format, shown as frame frameNumber of the
    // source (picture sequences are numbered by it).
    void WritePicture(const AVFrame* picture, long frameNumber);
    // The source frame shown at the output's time 0 (else the first written).
    void SetFirstFrame(long frameNumber) { firstNumber_ = frameNumber; }
    // Where the pictures' colour samples sit, before Start: the codec's own
    // 4:2:2 samples know it.
    void SetChromaLocation(AVChromaLocation where);
    // Whether the encoder codes each frame by itself, keeping nothing from
    // one to the next (raw pictures, PNG, FFV1 with every frame a key
    // frame): then encoders of their own (NewPictureEncoders) can code
    // frames on several threads at once, and WriteCoded writes their packets
    // in order, the same bytes as WritePicture gives.
    bool codesFramesApart() const { return apart_; }
    // Encoders for worker threads that code frames side by side.
    std::unique_ptr<PictureEncoders> NewPictureEncoders(int workers) const;
    // The packets of one picture from a PictureEncoder, shown as frame
    // frameNumber of the source; the same packets may be written again for
    // a repeated frame.
    void WriteCoded(const std::vector<PacketPtr>& packets, long frameNumber);
    void WritePackets(std::vector<PacketPtr>& packets);
    // Finishes the file and puts it in place.
    void Finish();
    // The bytes written so far, the file's size once finished; -1 for a
    // picture sequence, whose pictures FFmpeg's muxer writes itself.
    int64_t bytesWritten() const { return finished_ ? size_ : ContainerBytes(format_); }
    std::string description() const { return description_; }
    std::string target() const { return OutputName(target_); }
    bool sequence() const { return sequence_; }

private:
    static bool CodesFramesApart(const AVCodec* codec);
    AVCodecContext* OpenEncoder(int threads) const;
    void Release();
    void Drain(bool flush);
    std::string target_;
    std::string description_;
    std::unique_ptr<OutputFile> file_;
    std::unique_ptr<PictureFolder> pictures_;  // a picture sequence's
    std::string madeFolder_;                   // the folder made for it, if any
    AVFormatContext* format_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    PacketPtr packet_;
    AVPixelFormat pixelFormat_ = AV_PIX_FMT_NONE;
    int cropTop_ = 0, height_ = 0;
    // What every encoder of the output is opened with.
    const AVCodec* codec_ = nullptr;
    int width_ = 0;
    FRAME_RATE rate_;
    FIELD_ORDER order_ = FIELD_ORDER_PROGRESSIVE;
    AVRational aspect_{0, 1};
    AVColorRange range_ = AVCOL_RANGE_UNSPECIFIED;
    AVChromaLocation chroma_ = AVCHROMA_LOC_UNSPECIFIED;
    AVColorSpace colorSpace_ = AVCOL_SPC_UNSPECIFIED;
    AVColorPrimaries primaries_ = AVCOL_PRI_UNSPECIFIED;
    bool apart_ = false;
    bool sequence_ = false;
    bool finished_ = false;
    int64_t size_ = -1;
    long firstNumber_ = -1;
};

// A file of sound alone (decode --audio-out FILE.wav), in whatever
// container FFmpeg writes for its name.
class SoundOutput {
public:
    SoundOutput(const std::string& path, bool overwrite);
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    AVFormatContext* container() { return format_; }
    void Start();
    void WritePackets(std::vector<PacketPtr>& packets);
    void Finish();

private:
    std::string path_;
    std::unique_ptr<OutputFile> file_;
    AVFormatContext* format_ = nullptr;
    bool finished_ = false;
};

// The pixel format that holds the codec's 24-bit pictures bit for bit, which
// FFV1 codes losslessly: the default of the archive copy (.mkv) and of the
// per-frame hashes, so that the two agree.
const AVPixelFormat kExactPixelFormat = AV_PIX_FMT_BGR0;

// FFmpeg's per-frame hash muxer a name asks for: "framemd5" for .framemd5,
// "framecrc" for .framecrc; empty for any other name.
std::string FixityMuxer(const std::string& path);

// The first picture of a sequence whose name exists already among the count
// the run would write from firstNumber on: what -y is needed for. Empty when
// none.
std::string ExistingPicture(const std::string& path, long firstNumber, long count);
