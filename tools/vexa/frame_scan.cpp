#include "tools/vexa/frame_scan.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "format/resolution_table.h"

namespace {

uint32_t Little32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// "00dc", "00db", "01wb": a chunk of stream NN.
bool IsStreamChunk(const uint8_t* id) {
    return IsDigit(id[0]) && IsDigit(id[1]) &&
           ((id[2] == 'd' && (id[3] == 'c' || id[3] == 'b')) || (id[2] == 'w' && id[3] == 'b'));
}

// Chunks of the file's structure that hold no frame: skipped whole.
bool IsOtherChunk(const uint8_t* id) {
    return !memcmp(id, "JUNK", 4) || !memcmp(id, "idx1", 4) || !memcmp(id, "dmlh", 4) || !memcmp(id, "strh", 4) ||
           !memcmp(id, "strf", 4) || !memcmp(id, "strd", 4) || !memcmp(id, "strn", 4) || !memcmp(id, "vprp", 4) ||
           !memcmp(id, "avih", 4) || (id[0] == 'i' && id[1] == 'x' && IsDigit(id[2]) && IsDigit(id[3]));
}

// Lists the walk goes into: the file's RIFF parts and the movie list with
// its record lists.
bool IsList(const uint8_t* id) { return !memcmp(id, "RIFF", 4) || !memcmp(id, "LIST", 4); }

// No frame or sound chunk of a capture comes near this; a header claiming
// more is none.
#define LARGEST_CHUNK (64u * 1024 * 1024)

class ByteReader {
public:
    explicit ByteReader(FILE* file) : file_(file) {
        if (file_ && fseeko(file_, 0, SEEK_END) == 0) size_ = (int64_t)ftello(file_);
    }
    bool ok() const { return file_ && size_ > 0; }
    int64_t size() const { return size_; }
    // n bytes at pos, fewer at the file's end.
    size_t Read(int64_t pos, uint8_t* to, size_t n) {
        if (pos < 0 || pos >= size_ || fseeko(file_, (off_t)pos, SEEK_SET) != 0) return 0;
        return fread(to, 1, n, file_);
    }

private:
    FILE* file_;
    int64_t size_ = 0;
};

// Whether a chunk header may stand at pos: one of the kinds above whose
// size fits the file, followed by another such header or the file's end.
// A chunk the file's end cuts short counts.
bool ChunkHeaderAt(ByteReader& r, int64_t pos, int depth = 0) {
    uint8_t h[8];
    if (pos == r.size()) return true;
    if (r.Read(pos, h, 8) < 8) return false;
    if (IsList(h)) return true;
    if (!IsStreamChunk(h) && !IsOtherChunk(h)) return false;
    if (IsStreamChunk(h) && Little32(h + 4) > LARGEST_CHUNK) return false;
    const int64_t next = pos + 8 + Little32(h + 4) + (Little32(h + 4) & 1);
    if (next >= r.size()) return true;
    return depth > 0 || ChunkHeaderAt(r, next, depth + 1);
}

}  // namespace

bool ScanForFrames(const std::string& path, SCANNED_STREAM* scan) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) {
        *scan = SCANNED_STREAM();
        return false;
    }
    const bool found = ScanForFrames(file, scan);
    fclose(file);
    return found;
}

bool ScanForFrames(FILE* file, SCANNED_STREAM* scan) {
    *scan = SCANNED_STREAM();
    ByteReader r(file);
    if (!r.ok()) return false;
    bool known = false;
    std::vector<uint8_t> data;
    int64_t pos = 0;
    // Chunks of video streams seen before the stream's first frame that
    // names its resolution: those of the same stream are its frames too.
    std::vector<SCANNED_CHUNK> before;
    std::vector<std::string> beforeIds;
    while (pos + 8 <= r.size()) {
        uint8_t h[12];
        size_t got = r.Read(pos, h, sizeof h);
        if (got >= 12 && IsList(h)) {
            pos += 12;
            continue;
        }
        if (IsStreamChunk(h) || IsOtherChunk(h)) {
            const uint32_t size = Little32(h + 4);
            const int64_t next = pos + 8 + size + (size & 1);
            if ((IsStreamChunk(h) && size > LARGEST_CHUNK) || (next < r.size() && !ChunkHeaderAt(r, next))) {
                // A header that leads nowhere: not a chunk.
            } else {
                if (IsStreamChunk(h)) {
                    SCANNED_CHUNK c;
                    c.pos = pos;
                    c.size = size;
                    c.held = (uint32_t)std::min<int64_t>(size, r.size() - pos - 8);
                    c.video = h[2] == 'd';
                    const std::string id((const char*)h, 4);
                    if (c.video && !known && c.held > 0) {
                        data.resize(c.held);
                        r.Read(pos + 8, data.data(), c.held);
                        std::string problem;
                        if (ProbeStream(data.data(), data.size(), &scan->stream, &problem)) {
                            known = true;
                            scan->videoId = id.substr(0, 2) + "dc";
                            for (size_t i = 0; i < before.size(); ++i)
                                if (beforeIds[i].compare(0, 2, id, 0, 2) == 0 || !before[i].video)
                                    scan->chunks.push_back(before[i]);
                        }
                    }
                    if (!known) {
                        before.push_back(c);
                        beforeIds.push_back(id);
                    } else if (c.video ? id.compare(0, 2, scan->videoId, 0, 2) == 0 : true) {
                        scan->chunks.push_back(c);
                    }
                    if (!c.video && scan->soundId.empty()) scan->soundId = id;
                }
                pos = next;
                continue;
            }
        }
        // Nothing that follows on: search on for the next chunk header.
        int64_t from = pos + 1;
        bool found = false;
        std::vector<uint8_t> window(1 << 16);
        while (!found && from + 8 <= r.size()) {
            size_t n = r.Read(from, window.data(), window.size());
            if (n < 8) break;
            for (size_t i = 0; i + 8 <= n; ++i) {
                const uint8_t* p = window.data() + i;
                if ((IsStreamChunk(p) || IsOtherChunk(p) || (!memcmp(p, "LIST", 4) && i + 12 <= n && !memcmp(p + 8, "movi", 4))) &&
                    ChunkHeaderAt(r, from + (int64_t)i)) {
                    scan->skipped += from + (int64_t)i - pos;
                    pos = from + (int64_t)i;
                    found = true;
                    break;
                }
            }
            if (!found) from += (int64_t)n - 7;
        }
        if (!found) {
            scan->skipped += r.size() - pos;
            break;
        }
    }
    if (!known) return false;
    // Sound chunks are those of one stream: the first one met.
    std::vector<SCANNED_CHUNK> kept;
    for (const SCANNED_CHUNK& c : scan->chunks) {
        uint8_t h[4];
        r.Read(c.pos, h, 4);
        if (!c.video && memcmp(h, scan->soundId.data(), 4) != 0) continue;
        kept.push_back(c);
        (c.video ? scan->videoChunks : scan->soundChunks) += 1;
    }
    scan->chunks.swap(kept);
    scan->firstChunk = scan->chunks.empty() ? -1 : scan->chunks.front().pos;
    return scan->videoChunks > 0;
}

std::string DescribeScan(const SCANNED_STREAM& scan) {
    std::string text = Printf("%ld video chunk%s of %s (code 0x%02X) from byte %lld on", scan.videoChunks,
                              scan.videoChunks == 1 ? "" : "s", scan.stream.block.resolutionName,
                              scan.stream.block.resolutionCode, (long long)scan.firstChunk);
    if (scan.soundChunks)
        text += Printf(", %ld sound chunk%s %s", scan.soundChunks, scan.soundChunks == 1 ? "" : "s", scan.soundId.c_str());
    return text;
}
