// What vexa reads: any video FFmpeg reads (for encode), and TQXn AVI files
// (for decode and info), each with the sound track that goes with it.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/vexa/av_common.h"
#include "tools/vexa/codec_host.h"
#include "host/avi_timeline.h"
#include "host/frame_check.h"
#include "host/stream_probe.h"
#include "tools/vexa/input_file.h"

struct SwsContext;

// The order of a picture's two fields in time.
enum FIELD_ORDER {
    FIELD_ORDER_UNKNOWN,
    FIELD_ORDER_PROGRESSIVE,
    FIELD_ORDER_TOP_FIRST,
    FIELD_ORDER_BOTTOM_FIRST,
};
const char* FieldOrderName(FIELD_ORDER order);  // "top field first", ...
FIELD_ORDER FieldOrderOfStream(AVFieldOrder order);

// Which sound track to take: the track-th audio stream of the input
// (counting from 0), or none.
struct SOUND_CHOICE {
    bool wanted = true;
    int track = 0;
    bool trackGiven = false;
};

// Opens a container for reading, with the stop signals able to end a
// blocking read; through io of the caller's when given (named: the path
// still names it to FFmpeg).
AVFormatContext* OpenContainer(const std::string& path, AVIOContext* io, bool named);
// The index of the chosen audio stream, or -1.
int ChooseSound(const std::string& path, const AVFormatContext* format, const SOUND_CHOICE& choice);

// One line about each stream of a file, as "vexa info" lists them.
struct STREAM_SUMMARY {
    int index;
    std::string kind;     // "video", "audio", "subtitle", "data"
    std::string codec;    // FFmpeg's name or the four characters
    std::string details;  // "48000 Hz, stereo, s16, 1536 kb/s"
    double seconds;       // -1 when unknown
    // Audio only.
    int sampleRate = 0, channels = 0;
    int64_t bitRate = 0;
};
std::vector<STREAM_SUMMARY> SummarizeStreams(const AVFormatContext* format);

// Any video FFmpeg reads, decoded frame by frame; the packets of the chosen
// sound track are handed out as they are read.
class MediaSource {
public:
    // readHelpers: threads that help with large reads of a regular file
    // (InputFile); 0 leaves the file to FFmpeg's own reading.
    MediaSource(const std::string& path, const SOUND_CHOICE& sound, int readHelpers = 0);
    ~MediaSource();
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    const std::string& path() const { return path_; }
    const AVStream* videoStream() const { return format_->streams[video_]; }
    // Null when there is no sound, or none was wanted.
    const AVStream* soundStream() const { return sound_ < 0 ? nullptr : format_->streams[sound_]; }
    // The stream's own field order (frames may say more).
    FIELD_ORDER fieldOrder() const;
    int width() const { return decoder_->width; }
    int height() const { return decoder_->height; }
    FRAME_RATE frameRate() const { return frameRate_; }
    long frameCountEstimate() const { return frameCount_; }  // -1 when unknown
    std::string description() const { return description_; }

    // The next decoded picture; false at the end. Packets of the sound track
    // read on the way are appended to sound.
    bool Next(AVFrame* picture, std::vector<PacketPtr>& sound);
    // Reads on past the pictures for the sound alone: one more packet of the
    // file, appended to sound when it is sound. False at the end.
    bool ReadSound(std::vector<PacketPtr>& sound);

private:
    void Release();
    std::string path_;
    std::unique_ptr<InputFile> file_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    PacketPtr packet_;
    int video_ = -1;
    int sound_ = -1;
    bool draining_ = false;
    FRAME_RATE frameRate_;
    long frameCount_ = -1;
    std::string description_;
};

// Brings frames of any timing to a constant rate, as FFmpeg's tools do: a
// frame is shown at the output frame nearest its time, a frame whose place
// the next one takes is dropped, and a frame is repeated until the next
// one's place.
class ConstantRate {
public:
    ConstantRate(FRAME_RATE rate, AVRational timeBase) : rate_(rate), timeBase_(timeBase) {}
    // Feeds the timestamp of the next frame (AV_NOPTS_VALUE when it has
    // none); returns how many output frames the frame fed before it fills: 0
    // when it is dropped, -1 when there was none.
    int Next(int64_t timestamp);
    // How many output frames the last frame fills: 1, or -1 when there was
    // none.
    int Finish();
    long duplicated() const { return duplicated_; }
    long dropped() const { return dropped_; }
    // Seconds of the first frame's timestamp, the time of output frame 0.
    double startSeconds() const { return startSeconds_; }

private:
    int Account(int shown);
    FRAME_RATE rate_;
    AVRational timeBase_;
    bool held_ = false;
    bool started_ = false;
    int64_t start_ = 0;
    int64_t heldSlot_ = 0;
    int64_t nextSlot_ = 0;
    long duplicated_ = 0, dropped_ = 0;
    double startSeconds_ = 0;
};

// One frame of a TQXn stream's timeline, as the file holds it. Every index
// entry is a frame of the timeline, or in a file without an index every
// chunk found; a place the timeline's numbers skip is a drop frame.
struct TQXN_FRAME {
    long number = 0;            // place on the timeline, from 0
    std::vector<uint8_t> data;  // the chunk as stored (empty for a drop frame)
    bool damaged = false;       // not delivered whole: damage and reason say why
    FRAME_DAMAGE damage = FRAME_UNREADABLE;
    std::string reason;
    // A video chunk between the chunks the index names that the index does
    // not name and that has no entry's place to take: kept as a frame of its
    // own, in file order (KeepUnnamedChunks).
    bool unnamed = false;
    // The byte of the file where the frame's chunk header is; -1 for a frame
    // no chunk was read for.
    int64_t pos = -1;
};

// The TQXn video stream of an AVI file, frame by frame on its timeline, with
// the packets of its sound track. The host layer's timeline reads the file
// (its index checked against the chunks, the chunks walked where there is
// none): every frame in its place, the sound as stored or silence of its
// length. FFmpeg's AVI demuxer gives the streams' parameters.
class TqxnSource {
public:
    // io: read from it instead of opening path (path then only names the
    // file in messages); the caller keeps it.
    TqxnSource(const std::string& path, const SOUND_CHOICE& sound, AVIOContext* io = nullptr);
    ~TqxnSource();
    TqxnSource(const TqxnSource&) = delete;
    TqxnSource& operator=(const TqxnSource&) = delete;

    const std::string& path() const { return path_; }
    // The stream format as it was stored: the 40-byte header and its
    // 56-byte extension. The demuxer does not keep the header's
    // biSizeImage, biXPelsPerMeter and biYPelsPerMeter, biClrUsed and
    // biClrImportant; they read 0 here.
    const FORMAT_BLOCK& format() const { return format_; }
    size_t formatSize() const { return format_.size(); }
    FRAME_RATE frameRate() const { return frameRate_; }
    // The frame count of the stream's header, -1 when unknown.
    long frameCount() const { return frameCount_; }
    // Whether the header's count was written (not 0 or 4294967295).
    bool frameCountWritten() const { return !HeaderCountUnwritten(timeline_); }
    // Whether a usable index names the frames.
    bool indexed() const { return timeline_.indexed; }
    std::string containerName() const;
    const AVFormatContext* container() const { return formatContext_; }
    const AVStream* videoStream() const { return formatContext_->streams[stream_]; }
    const AVStream* soundStream() const { return sound_ < 0 ? nullptr : formatContext_->streams[sound_]; }
    // The sample aspect the file records (OpenDML video properties), 0/1
    // when none.
    AVRational sampleAspect() const;

    // The next frame of the timeline (drop frames and unreadable chunks
    // included, in their places); false at the end. Packets of the sound
    // track read on the way are appended to sound when it is given; sound
    // that cannot be read comes as silence of its length where its blocks
    // can be made silent, so that what follows keeps its time.
    bool Next(TQXN_FRAME& frame, std::vector<PacketPtr>* sound = nullptr);
    // The same, as data and whether it could not be read whole.
    bool Next(std::vector<uint8_t>& frame, bool* readError, std::vector<PacketPtr>* sound = nullptr);

    // After the end: what is wrong with the file as a whole (cut, no index,
    // the last chunk cut short, sound filled with silence), and the frames
    // the header counts past the end (as one entry, or none).
    std::vector<FILE_FINDING_ENTRY> Findings() const;
    bool MissingFrames(FRAME_DAMAGE_ENTRY* entry) const;
    // Video chunks between those the index names that the index does not
    // name, and that have no entry's place to take, are left off the
    // timeline (it is the index's); kept, they are frames of their own in
    // file order, and the frames after each are a frame later.
    void KeepUnnamedChunks() { keepUnnamed_ = true; }
    long timelineLength() const { return timeline_.nextNumber; }
    long soundChunksFilled() const { return timeline_.soundFilled; }

private:
    void Release();
    void Open(const SOUND_CHOICE& sound, AVIOContext* io);
    void SoundPacket(TIMELINE_ITEM& item, std::vector<PacketPtr>* sound);
    std::string path_;
    AVFormatContext* formatContext_ = nullptr;
    int stream_ = -1;
    int sound_ = -1;
    bool soundPcm_ = false;
    FORMAT_BLOCK format_;
    FRAME_RATE frameRate_;
    long frameCount_ = -1;
    // The file as the timeline reads it: a descriptor of its own, the
    // caller's io, or standard input shared with the demuxer.
    int fd_ = -1;
    struct IO_BYTES {
        AVIOContext* io;
    } ioBytes_{nullptr};
    struct PIPE_TEE* tee_ = nullptr;
    AVIOContext* teeIo_ = nullptr;
    AVI_TIMELINE timeline_;
    bool ended_ = false;
    bool keepUnnamed_ = false;
};
