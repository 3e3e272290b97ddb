// The chunks read through, where there is no index or past its end. Each
// chunk is expected where the one before it ended (padded to even); a part
// (RIFF "AVIX") or a list of chunks is entered, an index or padding passed
// over. Bytes there that are no chunk are a lost stretch, up to the next
// chunk of the stream or its sound; zero bytes from there to the end of the
// file are the tail a capture preallocated, not a loss.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "host/avi_timeline.h"

namespace {

uint32_t Le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool Printable(const uint8_t* h) {
    for (int i = 0; i < 4; ++i)
        if (h[i] < 0x20 || h[i] > 0x7E) return false;
    return true;
}

// The largest chunk taken as one: bigger sizes in a file read through are
// no chunk's.
const uint32_t kLargestChunk = 64u << 20;

// The first place from from on where a chunk of the stream or its sound
// begins whose data the file holds (the end when there is none); whether
// every byte passed was zero.
int64_t NextStreamChunk(AVI_TIMELINE* t, int64_t from, bool* allZero, bool* atEnd) {
    *allZero = true;
    *atEnd = false;
    std::vector<uint8_t> block(1 << 16);
    const int64_t end = t->bytes.size;
    for (int64_t at = from;;) {
        const size_t n = ReadAviSome(t, at, block.data(), block.size());
        if (n < 8) {
            for (size_t i = 0; i < n; ++i) *allZero = *allZero && block[i] == 0;
            *atEnd = true;
            return at + (int64_t)n;
        }
        for (size_t i = 0; i + 8 <= n; ++i) {
            const uint8_t* h = &block[i];
            const int kind = AviChunkKind(*t, h);
            const uint32_t size = Le32(h + 4);
            if ((kind == 1 || kind == 2) && size <= kLargestChunk &&
                (end < 0 || at + (int64_t)i + 8 + (int64_t)size <= end))
                return at + (int64_t)i;
            *allZero = *allZero && h[0] == 0;
        }
        if (n < block.size()) {
            for (size_t i = n - 7; i < n; ++i) *allZero = *allZero && block[i] == 0;
            *atEnd = true;
            return at + (int64_t)n;
        }
        at += (int64_t)n - 7;
    }
}

}  // namespace

uint32_t TakeChunkData(AVI_TIMELINE* t, int64_t pos, uint32_t size, std::vector<uint8_t>* data) {
    if (!t->withData && t->bytes.seekable && t->bytes.size >= 0) {
        const int64_t there = std::max<int64_t>(0, std::min<int64_t>(size, t->bytes.size - pos - 8));
        return (uint32_t)there;
    }
    data->resize(size);
    data->resize(ReadAviSome(t, pos + 8, data->data(), size));
    return (uint32_t)data->size();
}

int AviChunkKind(const AVI_TIMELINE& t, const uint8_t* h) {
    auto named = [&](int stream) {
        return stream >= 0 && h[0] == (uint8_t)('0' + stream / 10 % 10) && h[1] == (uint8_t)('0' + stream % 10);
    };
    if (t.video >= 0 && named(t.streams[(size_t)t.video].number) && h[2] == 'd' && (h[3] == 'c' || h[3] == 'b')) return 1;
    if (t.sound >= 0 && named(t.streams[(size_t)t.sound].number) && h[2] == 'w' && h[3] == 'b') return 2;
    if (h[0] >= '0' && h[0] <= '9' && h[1] >= '0' && h[1] <= '9' && h[2] >= 'a' && h[2] <= 'z' && h[3] >= 'a' && h[3] <= 'z')
        return 3;
    return 0;
}

void AddAviSilence(AVI_TIMELINE* t, int64_t bytes, int64_t pos) {
    TIMELINE_ITEM item;
    item.sound = true;
    item.silence = true;
    item.pos = pos;
    if (t->withData) item.data.assign((size_t)bytes, t->soundFormat.silence);
    item.stored = (uint32_t)bytes;
    item.soundBytes = t->soundBytes;
    item.soundChunks = t->soundChunks;
    t->soundBytes += bytes;
    ++t->soundChunks;
    t->soundFilledBytes += bytes;
    t->pending.push_back(std::move(item));
}

namespace {

// A lost stretch, bytes from to to, onto the timeline: where it can be
// known how many frames it held, as many unreadable frames in their places
// and their sound as silence of its length; where it cannot, nothing is
// made up, and the finding says so.
void PlaceStretch(AVI_TIMELINE* t, int64_t from, int64_t to, int nextKind) {
    long frames = 0, chunks = 0;
    CHUNK_TALLY tally = t->tally;
    tally.withSound = t->sound >= 0 || tally.withSound;
    if (!FitLostStretch(tally, to - from, nextKind, &frames, &chunks)) {
        t->stretches.push_back(LostStretchFinding(from, to, -1, 0, false, std::string()));
        return;
    }
    const std::string reason = "lost with bytes " + std::to_string((long long)from) + " to " +
                               std::to_string((long long)to) + " of the file, which hold no chunk";
    t->stretchFrames += frames;
    for (long i = 0; i < frames; ++i) {
        TIMELINE_ITEM f;
        f.number = t->nextNumber++;
        f.damaged = true;
        f.damage = FRAME_UNREADABLE;
        f.reason = reason;
        t->pending.push_back(std::move(f));
    }
    std::string soundText;
    const AVI_SOUND_FORMAT& a = t->soundFormat;
    if (chunks && t->sound >= 0 && a.fixedBlocks && t->soundSeen > 0) {
        // Chunks that have followed the frame rate (a frame's blocks each,
        // rounded as they add up) are taken to have gone on doing so;
        // others at the length they had on average.
        const AVI_STREAM& v = t->streams[(size_t)t->video];
        const int64_t seen = t->soundSeenBytes / a.blockAlign;
        int64_t blocks = llround((double)chunks * (double)seen / (double)t->soundSeen);
        const double blocksPerSecond = a.pcm ? (double)a.sampleRate : (double)a.bytesPerSecond / a.blockAlign;
        if (v.scale > 0 && v.rate > 0 && blocksPerSecond > 0) {
            const double perFrame = blocksPerSecond * v.scale / v.rate;
            if (fabs((double)seen - t->soundSeen * perFrame) < 1)
                blocks = llround((double)(t->soundSeen + chunks) * perFrame) - seen;
        }
        if (blocks > 0 && blocks * a.blockAlign <= (64 << 20)) {
            AddAviSilence(t, blocks * a.blockAlign, from + 8);
            t->soundFilled += chunks;
            char text[96];
            snprintf(text, sizeof text, ", the sound is %.3f s of silence",
                     blocksPerSecond > 0 ? (double)blocks / blocksPerSecond : 0.0);
            soundText = text;
        }
    } else if (chunks && t->sound >= 0) {
        soundText = ", the sound (of a kind that cannot be filled) is not made up";
    }
    t->stretches.push_back(LostStretchFinding(from, to, frames, chunks, true, soundText));
}

}  // namespace

// One step of the walk: a chunk, a part or list entered, a stretch placed.
// listing: only note the chunks (the index gives the timeline).
static bool WalkStep(AVI_TIMELINE* t, bool listing) {
    const int64_t p = t->walkAt;
    const int64_t end = t->bytes.size;
    uint8_t h[12];
    const size_t got = ReadAviSome(t, p, h, 12);
    if (got < 8) return false;
    const uint32_t tag = Le32(h), size = Le32(h + 4);
    if ((memcmp(h, "RIFF", 4) == 0 || memcmp(h, "LIST", 4) == 0) && got == 12 &&
        (memcmp(h + 8, "AVIX", 4) == 0 || memcmp(h + 8, "movi", 4) == 0 || memcmp(h + 8, "rec ", 4) == 0)) {
        t->walkAt = p + 12;  // a part or a list: its chunks follow
        return true;
    }
    (void)tag;
    const int kind = AviChunkKind(*t, h);
    const int64_t next = p + 8 + (int64_t)size + (size & 1);
    const bool fits = end < 0 || p + 8 + (int64_t)size <= end;
    if ((kind == 1 || kind == 2) && size <= kLargestChunk) {
        if (listing) {
            if (fits) t->chunks.push_back({p, size, kind, 0});
            t->walkAt = fits ? next : end;
            return fits;
        }
        TIMELINE_ITEM item;
        item.sound = kind == 2;
        item.pos = p;
        item.stored = TakeChunkData(t, p, size, &item.data);
        const bool cut = item.stored < size;
        if (kind == 1) {
            item.number = t->nextNumber++;
            if (cut) {
                item.damaged = true;
                item.damage = FRAME_UNREADABLE;
                item.reason = CutShortReason(item.stored);
                t->lastCut = true;
                t->lastCutFrame = item.number;
            } else if (size == 0) {
                item.damaged = true;
                item.damage = FRAME_DROPPED;
            }
        } else {
            if (cut) {
                const uint32_t block = std::max<uint32_t>(1, t->soundFormat.blockAlign);
                item.stored = item.stored / block * block;
                if (t->withData) item.data.resize(item.stored);
            }
            item.soundBytes = t->soundBytes;
            item.soundChunks = t->soundChunks;
            t->soundBytes += (int64_t)item.stored;
            ++t->soundChunks;
            ++t->soundSeen;
            t->soundSeenBytes += (int64_t)item.stored;
        }
        if (!cut) TallyChunk(&t->tally, kind, size);
        t->pending.push_back(std::move(item));
        t->walkAt = cut ? (end >= 0 ? end : p + 8 + (int64_t)size) : next;
        return !cut;
    }
    if (!listing && fits && size > 0 && size <= kLargestChunk && h[0] == 0 && h[1] == 0 && h[2] == 0 && h[3] == 0 &&
        got == 12 && h[8] == 0xFF && h[9] == 0xD8) {
        // A frame whose chunk lost its name alone: its size and its data,
        // a JPEG field, are there.
        uint8_t after[8];
        const bool ends = (end >= 0 && next >= end) || (ReadAviBytes(t, next, after, 8) && Printable(after));
        if (ends) {
            TIMELINE_ITEM item;
            item.pos = p;
            item.number = t->nextNumber++;
            item.stored = TakeChunkData(t, p, size, &item.data);
            TallyChunk(&t->tally, 1, size);
            ++t->renamedKept;
            t->pending.push_back(std::move(item));
            t->walkAt = next;
            return true;
        }
    }
    const bool known = memcmp(h, "idx1", 4) == 0 || (h[0] == 'i' && h[1] == 'x') || memcmp(h, "JUNK", 4) == 0 ||
                       memcmp(h, "LIST", 4) == 0 || memcmp(h, "RIFF", 4) == 0 || kind == 3;
    if (known && !fits) {
        // The file ends inside an index or another stream's chunk.
        t->walkAt = -1;
        return false;
    }
    if (Printable(h) && fits) {
        // Another stream's chunk, an index, padding: passed over.
        if (kind == 3) TallyChunk(&t->tally, 3, size);
        t->walkAt = next;
        return true;
    }
    // No chunk: lost up to the next chunk of the stream or its sound.
    bool allZero = false, atEnd = false;
    const int64_t resume = NextStreamChunk(t, p + 1, &allZero, &atEnd);
    allZero = allZero && h[0] == 0;
    if (atEnd && allZero) {
        t->zeroTail = p;
        t->zeroTailEnd = resume;
        t->walkAt = resume;
        return false;
    }
    if (!listing) {
        int nextKind = 0;
        uint8_t n[8];
        if (!atEnd && ReadAviBytes(t, resume, n, 8)) nextKind = AviChunkKind(*t, n);
        PlaceStretch(t, p, resume, nextKind);
    }
    t->walkAt = resume;
    return !atEnd;
}

bool WalkAviChunks(AVI_TIMELINE* t) {
    const size_t had = t->pending.size();
    while (t->pending.size() == had) {
        if (t->walkAt < 0 || !WalkStep(t, false)) {
            t->walkAt = -1;
            return t->pending.size() > had;
        }
    }
    return true;
}

void ListAviChunks(AVI_TIMELINE* t) {
    const int64_t resume = t->walkAt;
    t->walkAt = t->parts.empty() || t->parts[0].movie < 0 ? -1 : t->parts[0].movie + 4;
    for (long n = 0; t->walkAt >= 0 && n < (1L << 26) && WalkStep(t, true); ++n) {
    }
    t->walkAt = resume;
}
