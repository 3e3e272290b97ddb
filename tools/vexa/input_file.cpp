/*
 * Serves FFmpeg's reads of one regular file, sharing the large ones among threads. FFmpeg calls
 * Read and Seek, which keep the place in position_; each read is a pread at an offset of its own,
 * so threads can share the descriptor. For a large read, Read fills parts_ under mutex_, raises
 * generation_, wakes the helpers, reads part 0 itself and waits until pending_ is 0. position_ has
 * no lock, so Read and Seek must not run at the same time.
 */
#include "tools/vexa/input_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <system_error>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include "tools/vexa/arguments.h"
#include "tools/vexa/av_common.h"

namespace {

// FFmpeg's own file reading keeps a buffer of this size; reads larger than it
// go straight into the demuxer's packet.
const int kBufferBytes = 32768;
// Reads from this size on are split, in parts of at least a quarter of it.
const size_t kSplitBytes = 256 * 1024;
const size_t kPartAlign = 64 * 1024;

}  // namespace

// stat follows symbolic links, so a link to a regular file counts. A path that cannot be examined
// does not.
bool IsRegularFile(const std::string& path) {
    struct stat st;
    return !IsStandardStream(path) && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

InputFile::InputFile(const std::string& path, int helpers) : path_(path) {
    fd_ = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("%s: cannot open it (%s)", path.c_str(), strerror(errno));
    uint8_t* buffer = (uint8_t*)av_malloc(kBufferBytes);
    if (buffer) io_ = avio_alloc_context(buffer, kBufferBytes, 0, this, Read, nullptr, Seek);
    if (!io_) {
        // The destructor does not run when the constructor throws, so the buffer and the
        // descriptor are given back here.
        av_free(buffer);
        close(fd_);
        throw std::bad_alloc();
    }
    // Sized in full before the first thread starts, since growing the vector later could move the
    // parts while helpers use them.
    parts_.resize((size_t)std::max(helpers, 0) + 1);
    // Helpers that cannot start leave the reads to fewer threads; nothing
    // fails for it.
    for (size_t i = 1; i < parts_.size(); ++i) {
        try {
            helpers_.emplace_back([this, i] { Help(i); });
        } catch (const std::system_error&) {
            break;
        }
    }
    // Read expects one answer from each part after part 0. A part without a thread would keep
    // pending_ above 0 and Read waiting forever.
    parts_.resize(helpers_.size() + 1);
}

InputFile::~InputFile() {
    Stop();
    // FFmpeg may have replaced the buffer given at the start, so the context's current one is
    // freed; avio_context_free does not do it.
    if (io_) av_freep(&io_->buffer);
    avio_context_free(&io_);
    if (fd_ >= 0) close(fd_);
}

void InputFile::Stop() {
    {
        // Set under the lock, so that a helper between testing its condition and going to sleep
        // cannot miss the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    posted_.notify_all();
    for (std::thread& t : helpers_) t.join();
    helpers_.clear();
}

long InputFile::ReadPart(PART& part) const {
    size_t got = 0;
    while (got < part.length) {
        ssize_t n = pread(fd_, part.to + got, part.length - got, (off_t)(part.offset + (int64_t)got));
        if (n < 0 && errno == EINTR) continue;
        // Bytes read before an error are still delivered. The error comes out when a later read
        // starts at that place.
        if (n < 0) return got ? (long)got : -(long)errno;
        if (n == 0) break;
        got += (size_t)n;
    }
    return (long)got;
}

void InputFile::Help(size_t index) {
    long seen = 0;
    for (;;) {
        PART part;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // The generation tells a new read from one already served, and from a spurious
            // wake-up. Read waits for all helpers before it posts again, so none is skipped.
            posted_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            // Copied, so that the file is read without the lock and the parts really overlap in
            // time.
            part = parts_[index];
        }
        part.done = part.length ? ReadPart(part) : 0;
        std::lock_guard<std::mutex> lock(mutex_);
        parts_[index].done = part.done;
        if (--pending_ == 0) finished_.notify_one();
    }
}

int InputFile::Read(void* opaque, uint8_t* buffer, int size) {
    InputFile* f = (InputFile*)opaque;
    if (size <= 0) return 0;
    size_t length = (size_t)size;
    size_t count = std::min(f->parts_.size(), std::max<size_t>(1, length / (kSplitBytes / 4)));
    if (length < kSplitBytes) count = 1;
    long total = 0;
    if (count == 1) {
        PART whole;
        whole.to = buffer;
        whole.offset = f->position_;
        whole.length = length;
        total = f->ReadPart(whole);
    } else {
        // Rounded up to whole 64 KiB. 300000 bytes with 8 parts give count 4 and a piece of
        // 131072: lengths 131072, 131072, 37856 and 0.
        size_t piece = (length / count + kPartAlign - 1) / kPartAlign * kPartAlign;
        {
            std::lock_guard<std::mutex> lock(f->mutex_);
            // Parts past count are set too, with length 0: their helpers wake as well and must
            // count pending_ down without reading.
            for (size_t i = 0; i < f->parts_.size(); ++i) {
                PART& p = f->parts_[i];
                size_t from = std::min(length, i * piece);
                p.to = buffer + from;
                p.offset = f->position_ + (int64_t)from;
                p.length = i < count ? std::min(piece, length - from) : 0;
                p.done = 0;
            }
            f->pending_ = f->parts_.size() - 1;
            ++f->generation_;
        }
        f->posted_.notify_all();
        long first = f->ReadPart(f->parts_[0]);
        std::unique_lock<std::mutex> lock(f->mutex_);
        f->finished_.wait(lock, [f] { return f->pending_ == 0; });
        f->parts_[0].done = first;
        // What was read without a gap from the start; a part that ends
        // short ends the read there (the end of the file).
        for (size_t i = 0; i < count; ++i) {
            const PART& p = f->parts_[i];
            if (p.done < 0) {
                // An error is returned only when no bytes come before it; otherwise the read ends
                // short at the gap.
                if (total == 0) total = p.done;
                break;
            }
            total += p.done;
            if ((size_t)p.done < p.length) break;
        }
    }
    if (total < 0) return AVERROR((int)-total);
    // FFmpeg expects AVERROR_EOF at the end of the file, not a count of 0.
    if (total == 0) return AVERROR_EOF;
    f->position_ += total;
    return (int)total;
}

int64_t InputFile::Seek(void* opaque, int64_t offset, int whence) {
    InputFile* f = (InputFile*)opaque;
    struct stat st;
    // A question for the file's size; the position stays where it is.
    if (whence & AVSEEK_SIZE) return fstat(f->fd_, &st) == 0 ? (int64_t)st.st_size : AVERROR(errno);
    int64_t to;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: to = offset; break;
        case SEEK_CUR: to = f->position_ + offset; break;
        case SEEK_END:
            if (fstat(f->fd_, &st) != 0) return AVERROR(errno);
            to = (int64_t)st.st_size + offset;
            break;
        default: return AVERROR(EINVAL);
    }
    if (to < 0) return AVERROR(EINVAL);
    // A place past the end is accepted; the next Read there reports the end of the file.
    f->position_ = to;
    return to;
}
