// What vexa reads: any video FFmpeg reads (for encode), and TQXn AVI files
// (for decode and info), each with the sound track that goes with it.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/vexa/av_common.h"
#include "tools/vexa/codec_host.h"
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
// the packets of its sound track. FFmpeg's AVI demuxer reads the file; its
// index (positions, sizes, frame numbers) says where each frame belongs, so a
// chunk it cannot deliver keeps its place.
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
    // The frames of the timeline as the index knows them; -1 without an index.
    long indexedFrames() const { return indexedFrames_; }
    bool indexed() const { return indexed_; }
    std::string containerName() const;
    const AVFormatContext* container() const { return formatContext_; }
    const AVStream* videoStream() const { return formatContext_->streams[stream_]; }
    const AVStream* soundStream() const { return sound_ < 0 ? nullptr : formatContext_->streams[sound_]; }
    // The sample aspect the file records (OpenDML video properties), 0/1
    // when none.
    AVRational sampleAspect() const;

    // The next frame of the timeline (drop frames and unreadable chunks
    // included, in their places); false at the end. Packets of the sound
    // track read on the way are appended to sound when it is given; PCM
    // sound that cannot be read comes as silence of its length, so that what
    // follows keeps its time.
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
    long timelineLength() const { return nextNumber_; }
    long soundChunksFilled() const { return soundFilled_; }

private:
    struct CHUNK_ENTRY {
        int64_t pos;       // of the chunk's header
        int size;
        int64_t number;    // timeline number (video)
        bool delivered;
    };
    void Release();
    void Open(const SOUND_CHOICE& sound, AVIOContext* io);
    struct RAW_INDEX {
        long video = 0, outside = 0;
        std::vector<int64_t> sameChunk;
    };
    RAW_INDEX ReadRawIndex();
    bool ReadPacket(std::vector<PacketPtr>* sound);
    void QueueUpTo(long number);
    void QueueEntriesBefore(size_t entry, const char* why);
    void PlaceSound(AVPacket* packet, std::vector<PacketPtr>* sound);
    void FillSound(size_t upTo, std::vector<PacketPtr>* sound);
    void AddSilence(int size, int64_t pos, std::vector<PacketPtr>* sound);
    // Reading through without an index: each packet's chunk against where
    // the chunk before it ended, the bytes between looked at, a lost stretch
    // put on the timeline.
    void FollowChunk(const AVPacket* packet, std::vector<PacketPtr>* sound);
    void CloseChunk();
    int64_t FirstUnreadable(int64_t from, int64_t to);
    void PlaceStretch(int64_t from, int64_t to, int nextKind, std::vector<PacketPtr>* sound);
    bool FitStretch(int64_t bytes, int nextKind, long* frames, long* soundChunks) const;
    int64_t MovieStart();
    std::string path_;
    AVFormatContext* formatContext_ = nullptr;
    PacketPtr packet_;
    int stream_ = -1;
    int sound_ = -1;
    FORMAT_BLOCK format_;
    FRAME_RATE frameRate_;
    long frameCount_ = -1;
    long indexedFrames_ = -1;
    bool indexed_ = false;
    bool seekable_ = true;          // false through a pipe: no index to be had
    std::string indexProblem_;      // why the index is not used
    AVIOContext* file_ = nullptr;   // the file, read through
    AVIOContext* through_ = nullptr;
    int64_t fileSize_ = -1;
    // The timeline.
    std::vector<CHUNK_ENTRY> video_;
    std::vector<int64_t> sameChunk_;  // frames whose entry names the chunk before it
    size_t videoCursor_ = 0;  // the next index entry not yet placed
    // Frames read, waiting to be handed out; a run of drop frames is one
    // entry (runEnd: the number after its last).
    struct QUEUED {
        TQXN_FRAME frame;
        long runEnd;
        long shift = 0;  // the run's numbers less the index's
    };
    std::vector<QUEUED> queue_;
    std::vector<size_t> byPlace_;  // video_'s entries in the order of their places
    size_t queueHead_ = 0;
    long nextNumber_ = 0;     // the next frame number of the timeline
    bool ended_ = false;
    bool lastCut_ = false;
    int readErrors_ = 0;
    long chunksFound_ = 0;  // video chunks with data delivered
    long lastCutFrame_ = -1;
    // The sound's chunks, for filling those that cannot be read.
    std::vector<CHUNK_ENTRY> soundChunks_;
    size_t soundCursor_ = 0;
    bool soundPcm_ = false;
    int64_t soundSamples_ = 0;  // samples handed out, silence included
    long soundFilled_ = 0;
    int64_t soundFilledBytes_ = 0;
    // The chunks as read through (no index): kinds 1 video, 2 sound (the
    // file's one sound track), 3 anything else.
    bool ChunkAt(int64_t pos, int size);
    std::string ChunkName(int64_t pos);
    bool OpenProbe();
    bool keepUnnamed_ = false;
    long indexShift_ = 0;      // unnamed chunks kept: timeline numbers less the index's
    long unnamedKept_ = 0, unnamedLeft_ = 0, unnamedPlaced_ = 0;
    std::string unnamedPlaces_;  // the entries whose places unnamed chunks took
    bool ioGiven_ = false;
    bool follow_ = false;           // following the chunks: no index, the file at hand
    AVIOContext* probe_ = nullptr;  // the file again, to look between chunks
    int soundKind_ = -1;            // the stream counted as sound
    int lastKind_ = 0;
    int64_t chunkData_ = -1, dataEnd_ = -1;  // the chunk the last packet is of
    int64_t expectedAt_ = -1;       // where the next chunk's header belongs
    CHUNK_TALLY tally_;             // the chunks closed so far, for counting a lost stretch
    long soundSeen_ = 0;
    int64_t soundSeenBytes_ = 0;
    long frameShift_ = 0;           // frames placed for stretches
    std::vector<FILE_FINDING_ENTRY> stretches_;
};
