// Reading the file: at any place from a file at hand; forward only through
// a pipe, with a window of what was read and not yet passed.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "host/avi_timeline.h"

namespace {

size_t ReadFileAt(void* opaque, int64_t pos, uint8_t* to, size_t n) {
    const int fd = *(int*)opaque;
    size_t done = 0;
    while (done < n) {
        ssize_t got = pread(fd, to + done, n - done, (off_t)(pos + (int64_t)done));
        if (got <= 0) break;
        done += (size_t)got;
    }
    return done;
}

}  // namespace

AVI_BYTES FileBytes(int* fd) {
    AVI_BYTES b;
    b.opaque = fd;
    b.read = ReadFileAt;
    struct stat st;
    if (fstat(*fd, &st) == 0 && S_ISREG(st.st_mode)) {
        b.size = (int64_t)st.st_size;
        b.seekable = true;
    }
    return b;
}

size_t ReadAviSome(AVI_TIMELINE* t, int64_t pos, void* to, size_t n) {
    if (pos < 0 || !t->bytes.read) return 0;
    if (t->bytes.seekable) {
        if (t->bytes.size >= 0) {
            if (pos >= t->bytes.size) return 0;
            n = (size_t)std::min<int64_t>((int64_t)n, t->bytes.size - pos);
        }
        return t->bytes.read(t->bytes.opaque, pos, (uint8_t*)to, n);
    }
    // Forward only: what lies before the window is gone; the window keeps
    // from the place asked last on.
    if (pos < t->windowAt) return 0;
    const int64_t windowEnd = t->windowAt + (int64_t)t->window.size();
    if (pos > windowEnd) {
        // Skipped bytes are read and let go.
        uint8_t skip[65536];
        int64_t at = windowEnd;
        while (at < pos) {
            size_t got = t->bytes.read(t->bytes.opaque, at, skip, (size_t)std::min<int64_t>(sizeof skip, pos - at));
            if (got == 0) break;
            at += (int64_t)got;
        }
        t->window.clear();
        t->windowAt = at;
        if (at < pos) return 0;
    } else if (pos > t->windowAt) {
        t->window.erase(t->window.begin(), t->window.begin() + (std::ptrdiff_t)(pos - t->windowAt));
        t->windowAt = pos;
    }
    while (t->window.size() < n) {
        const size_t had = t->window.size();
        t->window.resize(n);
        size_t got = t->bytes.read(t->bytes.opaque, t->windowAt + (int64_t)had, t->window.data() + had, n - had);
        t->window.resize(had + got);
        if (got == 0) break;
    }
    const size_t have = std::min(n, t->window.size());
    memcpy(to, t->window.data(), have);
    return have;
}

bool ReadAviBytes(AVI_TIMELINE* t, int64_t pos, void* to, size_t n) { return ReadAviSome(t, pos, to, n) == n; }
