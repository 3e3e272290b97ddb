// The sound that goes with the pictures: one track of the input carried into
// an output container beside the video, cut and placed so that it stays
// with the pictures it belongs to. FFmpeg decodes, converts and encodes it.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/vexa/av_common.h"

struct SwrContext;
struct AVAudioFifo;

// What becomes of a sound track.
struct SOUND_PLAN {
    bool copy = false;                        // the packets as they are
    AVCodecID codec = AV_CODEC_ID_NONE;       // else encoded with this encoder
};

// The plan for a track going into the muxer: copied when the container takes
// its codec as it is (PCM is decoded and encoded again, sample for sample the
// same, so it can be cut anywhere), otherwise encoded with the container's
// own sound encoder. False when the container holds no sound.
bool PlanSoundForContainer(const AVCodecParameters* source, const AVOutputFormat* container, SOUND_PLAN* plan);

// A sound track written beside pictures at a constant frame rate. Output time
// 0 is the source's time of the first picture; the track ends with the last
// picture. PCM comes out in one chunk a picture, as capture files hold it.
class SoundTrack {
public:
    // Adds the track's stream to mux, whose header is not written yet.
    SoundTrack(const AVStream* source, const SOUND_PLAN& plan, AVFormatContext* mux, FRAME_RATE pictureRate,
               const std::string& what);
    ~SoundTrack();
    SoundTrack(const SoundTrack&) = delete;
    SoundTrack& operator=(const SoundTrack&) = delete;

    // The source time (seconds) that output time 0 stands for. Packets fed
    // before it is known wait.
    void SetStart(double seconds);
    bool started() const { return started_; }
    void Feed(PacketPtr packet);
    // Packets that belong before the end of the first `pictures` pictures,
    // ready for the muxer (stream index and time base of its stream).
    void Take(long pictures, std::vector<PacketPtr>& out);
    // Whether what was fed reaches the end of the first `pictures` pictures.
    bool Covers(long pictures) const;
    // The rest of the track up to the end of the last of `pictures`
    // pictures; what lies beyond is cut off.
    void Finish(long pictures, std::vector<PacketPtr>& out);
    // Whether a packet that Take or Finish handed out begins before the end
    // of the first `pictures` pictures. PCM comes in one chunk a picture, so
    // keeping those that do cuts it there to the sample; other sound is cut
    // at the packet that holds the end. Reads only what is fixed once the
    // output is started: any thread may ask while another takes.
    bool BeginsBefore(const AVPacket* packet, long pictures) const;

    int streamIndex() const { return stream_->index; }
    // "pcm_s16le, 48000 Hz, stereo"
    std::string description() const { return description_; }
    // Seconds of sound handed out.
    double seconds() const;

private:
    int64_t PictureEnd(long pictures) const;  // output samples, or source ticks when copying
    void Process(AVPacket* packet);
    void Decode(AVPacket* packet);
    void Store(AVFrame* frame);
    void EncodeChunks(int64_t endSample, bool final, std::vector<PacketPtr>& out);
    void SendFrame(int samples, std::vector<PacketPtr>& out);
    void Drain(std::vector<PacketPtr>& out);
    void Emit(AVPacket* packet, AVRational timeBase, std::vector<PacketPtr>& out);

    std::string what_;
    SOUND_PLAN plan_;
    AVStream* stream_ = nullptr;
    AVRational sourceTimeBase_;
    FRAME_RATE pictureRate_;
    bool started_ = false;
    double startSeconds_ = 0;
    std::vector<PacketPtr> waiting_;
    // Copying: packets in source time, waiting for their pictures.
    std::vector<PacketPtr> held_;
    int64_t startTicks_ = 0;
    int64_t copiedEnd_ = 0;
    // Encoding.
    AVCodecContext* decoder_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    SwrContext* resampler_ = nullptr;
    AVAudioFifo* fifo_ = nullptr;
    FramePtr decoded_;
    FramePtr chunk_;
    PacketPtr packet_;
    bool aligned_ = false;
    int64_t dropping_ = 0;  // samples still to drop ahead of the first picture
    int64_t sent_ = 0;      // output samples sent to the encoder
    long chunks_ = 0;       // chunks sent, one a picture for PCM
    std::string description_;
};
