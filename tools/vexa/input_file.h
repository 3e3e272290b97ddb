// A regular file read for FFmpeg's demuxers through I/O of vexa's own, so
// that the large reads of uncompressed video go at the memory's speed.
#pragma once

#include <stdint.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVIOContext;

// Whether path names a regular file (not standard input, a pipe, a device or
// a picture sequence's pattern).
bool IsRegularFile(const std::string& path);

// The file behind an AVIOContext. A read of a megabyte or more (a picture of
// uncompressed video, which a demuxer reads straight into its packet) is
// split into parts that the helper threads and the reading thread copy out
// of the system's cache at once: one thread alone copies far below the
// memory's speed, and bounds a whole run from such a file. Smaller reads,
// and every read with no helpers, are single reads of the file.
class InputFile {
public:
    InputFile(const std::string& path, int helpers);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Owned here; give it to the demuxer with AVFMT_FLAG_CUSTOM_IO.
    AVIOContext* io() { return io_; }

private:
    struct PART {
        uint8_t* to = nullptr;
        int64_t offset = 0;
        size_t length = 0;
        long done = 0;  // bytes read, or -errno
    };
    static int Read(void* opaque, uint8_t* buffer, int size);
    static int64_t Seek(void* opaque, int64_t offset, int whence);
    long ReadPart(PART& part) const;
    void Help(size_t index);
    void Stop();

    std::string path_;
    int fd_ = -1;
    int64_t position_ = 0;
    AVIOContext* io_ = nullptr;
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable posted_, finished_;
    std::vector<PART> parts_;  // part 0 is the reading thread's
    long generation_ = 0;
    size_t pending_ = 0;
    bool stopping_ = false;
};
