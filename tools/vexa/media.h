// Everything vexa reads or writes besides the codec goes through FFmpeg's
// libraries: containers, decoders of other formats, pixel conversion.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/vexa/codec_host.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

struct FRAME_RATE {
    int numerator = 0;
    int denominator = 0;
    bool known() const { return numerator > 0 && denominator > 0; }
    double value() const { return known() ? (double)numerator / denominator : 0.0; }
};

// FFmpeg's own log lines stay off standard error, which carries vexa's
// one-line errors; more shows FFmpeg's warnings and errors too.
void SetFfmpegLogging(bool more);

// Fails with "PATH: no such file" or "PATH: not a file" before FFmpeg is asked.
void RequireInputFile(const std::string& path);

// Any video FFmpeg reads, frame by frame, as 24-bit bottom-up BGR of a
// chosen size.
class VideoReader {
public:
    explicit VideoReader(const std::string& path);
    ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    FRAME_RATE frameRate() const { return frameRate_; }
    int width() const;
    int height() const;
    long frameCountEstimate() const { return frameCount_; }  // -1 when unknown
    std::string description() const { return description_; }

    // The next frame scaled to width x height; false at the end.
    bool Read(uint8_t* pixels, int width, int height, uint32_t stride);

private:
    void Release();
    bool Receive();
    std::string path_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* decoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int stream_ = -1;
    bool draining_ = false;
    FRAME_RATE frameRate_;
    long frameCount_ = -1;
    std::string description_;
};

// Writes a TQXn AVI: the stream format is the codec's format block, every
// frame a key frame. libavformat switches to OpenDML (AVIX parts) when the
// file outgrows the first RIFF part.
class TqxnWriter {
public:
    TqxnWriter(const std::string& path, const FORMAT_BLOCK& format, FRAME_RATE rate);
    ~TqxnWriter();
    TqxnWriter(const TqxnWriter&) = delete;
    TqxnWriter& operator=(const TqxnWriter&) = delete;

    void Write(const uint8_t* frame, uint32_t length, long frameNumber);
    void Finish();

private:
    void Release();
    std::string path_;
    AVFormatContext* format_ = nullptr;
    AVPacket* packet_ = nullptr;
    bool headerWritten_ = false;
    bool finished_ = false;
};

// Reads the TQXn video stream of a file.
class TqxnReader {
public:
    explicit TqxnReader(const std::string& path);
    ~TqxnReader();
    TqxnReader(const TqxnReader&) = delete;
    TqxnReader& operator=(const TqxnReader&) = delete;

    // The stream format as it was stored: the 40-byte header and its
    // 56-byte extension. The demuxer does not keep the header's
    // biSizeImage, biXPelsPerMeter and biYPelsPerMeter, biClrUsed and
    // biClrImportant; they read 0 here.
    const FORMAT_BLOCK& format() const { return format_; }
    // Bytes of the stored format (96 for the codec's own block).
    size_t formatSize() const { return format_.size(); }
    FRAME_RATE frameRate() const { return frameRate_; }
    long frameCount() const { return frameCount_; }  // from the index, -1 when unknown
    std::string containerName() const;

    // The next frame of the stream (every chunk, empty ones included); false
    // at the end. readError is set when the container could not deliver the
    // frame whole.
    bool Next(std::vector<uint8_t>& frame, bool* readError);

private:
    void Release();
    std::string path_;
    AVFormatContext* formatContext_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_ = -1;
    FORMAT_BLOCK format_;
    FRAME_RATE frameRate_;
    long frameCount_ = -1;
};

// Writes pictures with whatever FFmpeg writes for the file name: a PNG
// sequence for a name with a number pattern (frame%05d.png) or a folder,
// Y4M, FFV1 in Matroska, uncompressed video in AVI; codecName overrides the
// video codec.
class VideoWriter {
public:
    VideoWriter(const std::string& path, int width, int height, FRAME_RATE rate, const std::string& codecName,
                bool singlePicture);
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    // One 24-bit bottom-up BGR picture, shown as frame frameNumber of the
    // source (picture sequences are numbered by it).
    void Write(const uint8_t* pixels, uint32_t stride, long frameNumber);
    void Finish();
    std::string description() const { return description_; }
    std::string target() const { return target_; }

private:
    void Release();
    void Drain(bool flush);
    std::string target_;
    std::string description_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    SwsContext* scaler_ = nullptr;
    int width_, height_;
    bool sequence_ = false;
    bool finished_ = false;
    long firstNumber_ = -1;
};
