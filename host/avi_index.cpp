// The file's index checked entry by entry against the chunk each entry
// names. An index counts its offsets from the "movi" list or from the start
// of the file; which one is told by the entries that land on chunks, not by
// the first entry alone (the first chunks may be the ones lost). OpenDML
// files index each stream in "ix##" chunks that the stream's "indx" lists;
// where those name nothing, the idx1 of the first part is the index.
#include <string.h>

#include <algorithm>

#include "host/avi_timeline.h"
#include "host/avi_entry_state.h"

namespace {

uint32_t Le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint64_t Le64(const uint8_t* p) { return (uint64_t)Le32(p) | (uint64_t)Le32(p + 4) << 32; }

struct RAW_ENTRY {
    int64_t offset;  // as the index gives it
    uint32_t size;
    bool video;
};

// What lies at pos for an entry of the stream kind (1 video, 2 sound) and
// size bytes.
int EntryState(AVI_TIMELINE* t, int kind, int64_t pos, uint32_t size) {
    if (size == 0) return ENTRY_EMPTY;
    const int64_t fileSize = t->bytes.size;
    if (pos < 0 || (fileSize >= 0 && pos + 8 + (int64_t)size > fileSize)) return ENTRY_OUTSIDE;
    uint8_t h[8];
    if (!ReadAviBytes(t, pos, h, 8)) return ENTRY_OUTSIDE;
    if (Le32(h + 4) != size) return ENTRY_NOTHING;
    if (AviChunkKind(*t, h) == kind) return ENTRY_LANDS;
    static const uint8_t zero[4] = {0, 0, 0, 0};
    if (memcmp(h, zero, 4) == 0) return ENTRY_ZERO_NAME;
    return ENTRY_RENAMED;
}

// The entries of one OpenDML stream: each standard index its "indx" lists.
bool ReadOpenDmlIndex(AVI_TIMELINE* t, const AVI_STREAM& s, bool video, std::vector<RAW_ENTRY>* out) {
    if (s.superIndex < 0) return false;
    uint8_t h[24];
    if (!ReadAviBytes(t, s.superIndex, h, 24)) return false;
    const uint8_t type = h[3];
    const uint32_t inUse = Le32(h + 4);
    if (type != 0 /* an index of indexes */ || inUse == 0 || inUse > 100000) return false;
    for (uint32_t i = 0; i < inUse; ++i) {
        uint8_t e[16];
        if (!ReadAviBytes(t, s.superIndex + 24 + 16 * (int64_t)i, e, 16)) break;
        const int64_t at = (int64_t)Le64(e);
        uint8_t ix[32];
        if (at <= 0 || !ReadAviBytes(t, at, ix, 32)) continue;
        // "ix##", its size; longs per entry, sub type, type, entries,
        // chunk id, base offset.
        const uint32_t entries = Le32(ix + 12);
        const int64_t base = (int64_t)Le64(ix + 20);
        if (ix[11] != 1 /* an index of chunks */ || Le32(ix + 4) < 24 + 8 * (uint64_t)entries) continue;
        if (t->bytes.size >= 0 && at + 32 + 8 * (int64_t)entries > t->bytes.size) continue;
        std::vector<uint8_t> list((size_t)entries * 8);
        if (!ReadAviBytes(t, at + 32, list.data(), list.size())) continue;
        for (uint32_t k = 0; k < entries; ++k) {
            // The offset of the chunk's data; the top bit of its size marks
            // a frame that is no key frame.
            const uint32_t offset = Le32(&list[8 * k]), size = Le32(&list[8 * k + 4]) & 0x7FFFFFFFu;
            out->push_back({base + (int64_t)offset - 8, size, video});
        }
    }
    return !out->empty();
}

}  // namespace

void CheckAviIndex(AVI_TIMELINE* t) {
    t->videoEntries.clear();
    t->soundEntries.clear();
    t->indexed = false;
    if (!t->bytes.seekable) return;
    const AVI_STREAM& video = t->streams[(size_t)t->video];
    std::vector<RAW_ENTRY> raw;
    bool openDml = ReadOpenDmlIndex(t, video, true, &raw);
    if (openDml && t->sound >= 0) ReadOpenDmlIndex(t, t->streams[(size_t)t->sound], false, &raw);
    bool absolute = openDml;
    if (!openDml) {
        if (t->index < 0) return;
        // idx1: entries of 16 bytes, the chunk's name, flags, offset, size.
        uint32_t size = t->indexSize;
        const int64_t fileSize = t->bytes.size;
        if (fileSize >= 0 && t->index + (int64_t)size > fileSize) {
            t->indexEntriesWritten = (long)(size / 16);
            size = (uint32_t)std::max<int64_t>(0, fileSize - t->index);
            t->indexEntriesCut = (long)(size / 16);
        }
        std::vector<uint8_t> list((size_t)(size / 16) * 16);
        list.resize(ReadAviSome(t, t->index, list.data(), list.size()) / 16 * 16);
        for (size_t at = 0; at < list.size(); at += 16) {
            const int kind = AviChunkKind(*t, &list[at]);
            if (kind != 1 && kind != 2) continue;
            raw.push_back({(int64_t)Le32(&list[at + 8]), Le32(&list[at + 12]), kind == 1});
        }
        // The base: the one under which more entries land on their chunks
        // (the movie list's on a tie), from a sample spread over the index.
        const int64_t movie = t->parts[0].movie;
        long lands[2] = {0, 0};
        const size_t step = std::max<size_t>(1, raw.size() / 2000);
        for (size_t i = 0; i < raw.size(); i += step) {
            if (raw[i].size == 0) continue;
            const int kind = raw[i].video ? 1 : 2;
            if (movie >= 0 && EntryState(t, kind, movie + raw[i].offset, raw[i].size) <= ENTRY_RENAMED) ++lands[0];
            if (EntryState(t, kind, raw[i].offset, raw[i].size) <= ENTRY_RENAMED) ++lands[1];
        }
        absolute = movie < 0 || lands[1] > lands[0];
        if (!absolute)
            for (RAW_ENTRY& e : raw) e.offset += movie;
    }
    // Each entry against its chunk.
    long videoCount = 0, outside = 0, landed = 0;
    int64_t previous = -1;
    for (const RAW_ENTRY& e : raw) {
        const int kind = e.video ? 1 : 2;
        AVI_ENTRY entry = {e.offset, e.size, EntryState(t, kind, e.offset, e.size), false};
        entry.there = entry.state == ENTRY_LANDS || entry.state == ENTRY_ZERO_NAME || entry.state == ENTRY_RENAMED;
        uint8_t h[8];
        if (e.size == 0 && ReadAviBytes(t, e.offset, h, 8) && AviChunkKind(*t, h) == kind && Le32(h + 4) == 0)
            entry.there = true;
        if (e.video) {
            ++videoCount;
            if (entry.state == ENTRY_OUTSIDE) ++outside;
            if (entry.state <= ENTRY_RENAMED) ++landed;
            if (e.size > 0 && e.offset == previous) entry.state = ENTRY_SAME;
            if (e.size > 0) previous = e.offset;
            t->videoEntries.push_back(entry);
        } else {
            if (entry.state <= ENTRY_RENAMED) t->largestSound = std::max(t->largestSound, e.size);
            t->soundEntries.push_back(entry);
        }
    }
    (void)absolute;
    t->indexVideo = videoCount;
    t->indexOutside = outside;
    if (IndexUnusable((uint64_t)outside, (uint64_t)videoCount)) {
        t->indexProblem = UnusableIndexFinding((uint64_t)outside, (uint64_t)videoCount, true).detail;
    } else if (landed == 0) {
        bool anyData = false;
        for (const AVI_ENTRY& e : t->videoEntries) anyData = anyData || e.size > 0;
        if (anyData || videoCount == 0)
            t->indexProblem = "the index names none of the video chunks the file holds; they were found by reading "
                              "the file through";
        else
            t->indexed = true;  // every entry empty: every frame a drop frame
    } else {
        t->indexed = true;
    }
    if (!t->indexed) {
        t->videoEntries.clear();
        t->soundEntries.clear();
        // An index cut short is still named as such.
    }
}
