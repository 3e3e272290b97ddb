// The RIFF parts of the file and its header list: the streams, their
// formats and counts, where each part's movie list and the index lie.
#include <string.h>

#include <algorithm>

#include "host/avi_timeline.h"

namespace {

// Built byte by byte, so p needs no alignment and the host's byte order does not matter: 10 27 00
// 00 (hex) gives 10000.
uint32_t Le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint16_t Le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// Puts the first character in the low byte, as Le32 does with bytes from the file, so the two
// compare directly.
constexpr uint32_t Tag(const char (&s)[5]) {
    return (uint32_t)(uint8_t)s[0] | (uint32_t)(uint8_t)s[1] << 8 | (uint32_t)(uint8_t)s[2] << 16 |
           (uint32_t)(uint8_t)s[3] << 24;
}

// The chunks of one list's body (at..end): streams, counts, indexes.
void ReadHeaderList(AVI_TIMELINE* t, const std::vector<uint8_t>& list, int64_t listAt) {
    // Points into t->streams, whose growth can move the elements, so it is set again after each
    // emplace_back. While it is null, stream chunks are passed over.
    AVI_STREAM* stream = nullptr;
    for (size_t at = 0; at + 8 <= list.size();) {
        const uint32_t tag = Le32(&list[at]), size = Le32(&list[at + 4]);
        const size_t body = at + 8;
        // A chunk that claims more than the list holds is cut to the bytes there; the field checks
        // below measure against this end.
        const size_t end = std::min(list.size(), body + (size_t)size);
        if (tag == Tag("LIST") && body + 4 <= list.size()) {
            // A stream's list, the OpenDML list: their chunks follow.
            if (Le32(&list[body]) == Tag("strl")) {
                t->streams.emplace_back();
                t->streams.back().number = (int)t->streams.size() - 1;
                stream = &t->streams.back();
            }
            // Only the list's type word is skipped, so its inner chunks come up in this same loop
            // and nested lists need no recursion.
            at = body + 4;
            continue;
        }
        if (tag == Tag("avih") && body + 20 <= end) t->mainFrames = Le32(&list[body + 16]);
        if (tag == Tag("dmlh") && body + 4 <= end) {
            t->openDml = true;
            t->totalFrames = Le32(&list[body]);
        }
        if (stream && tag == Tag("strh") && body + 48 <= end) {
            stream->type = Le32(&list[body]);
            stream->handler = Le32(&list[body + 4]);
            stream->scale = Le32(&list[body + 20]);
            stream->rate = Le32(&list[body + 24]);
            stream->length = Le32(&list[body + 32]);
            stream->sampleSize = Le32(&list[body + 44]);
        }
        if (stream && tag == Tag("strf")) stream->format.assign(list.begin() + (std::ptrdiff_t)body, list.begin() + (std::ptrdiff_t)end);
        if (stream && tag == Tag("indx")) {
            // Kept as a place in the file, not in the list, because the index reader goes back to
            // the file for it.
            stream->superIndex = listAt + (int64_t)body;
            t->openDml = true;
        }
        // Steps by the written size, not the cut one, so an oversized chunk ends the loop. Odd
        // sizes carry a pad byte: a body of 5 bytes at 8 leads to 14.
        at = body + (size_t)size + (size & 1);
    }
}

// Setting bit 0x20 in each byte folds letter case. Either the handler or the compression field at
// byte 16 of the format is enough.
bool IsTqxn(const AVI_STREAM& s) {
    auto same = [](uint32_t a) { return (a | 0x20202020u) == (Tag("TQXn") | 0x20202020u); };
    return s.type == Tag("vids") && (same(s.handler) || (s.format.size() >= 20 && same(Le32(&s.format[16]))));
}

void ReadSoundFormat(AVI_TIMELINE* t) {
    AVI_SOUND_FORMAT& f = t->soundFormat;
    f = AVI_SOUND_FORMAT();
    if (t->sound < 0) return;
    const std::vector<uint8_t>& w = t->streams[(size_t)t->sound].format;
    if (w.size() < 14) return;
    f.tag = Le16(&w[0]);
    f.channels = Le16(&w[2]);
    f.sampleRate = Le32(&w[4]);
    f.bytesPerSecond = Le32(&w[8]);
    f.blockAlign = Le16(&w[12]);
    f.bits = w.size() >= 16 ? Le16(&w[14]) : 0;
    uint16_t tag = f.tag;
    if (tag == 0xFFFE && w.size() >= 26) tag = Le16(&w[24]);  // the extensible format's own tag
    // Formats whose blocks of one byte repeated are silence.
    switch (tag) {
        // Eight-bit PCM is unsigned and rests at 0x80; wider samples are signed and rest at zero.
        case 1: f.pcm = true; f.silence = f.bits == 8 ? 0x80 : 0; f.fixedBlocks = true; break;
        case 3: f.pcm = true; f.fixedBlocks = true; break;            // float
        case 6: f.pcm = true; f.silence = 0xD5; f.fixedBlocks = true; break;  // A-law
        case 7: f.pcm = true; f.silence = 0xFF; f.fixedBlocks = true; break;  // mu-law
        case 2: case 0x11: f.fixedBlocks = true; break;                // Microsoft and IMA ADPCM
        default: break;
    }
    // EmitSoundEntry divides by blockAlign when fixedBlocks is set, so a zero here must clear it.
    if (f.blockAlign == 0) f.fixedBlocks = false;
}

}  // namespace

// On false, problem says why. On true, parts[0] exists, though its movie list may not have been
// found, and t->video is a valid stream index, which CheckAviIndex uses without testing it.
bool ReadAviHeaders(AVI_TIMELINE* t, int soundTrack, std::string* problem) {
    uint8_t top[12];
    if (!ReadAviBytes(t, 0, top, 12) || memcmp(top, "RIFF", 4) != 0 || memcmp(top + 8, "AVI ", 4) != 0) {
        *problem = "not an AVI file";
        return false;
    }
    const int64_t fileSize = t->bytes.size;
    AVI_PART first;
    const uint32_t riffSize = Le32(top + 4);
    int64_t partEnd = 8 + (int64_t)riffSize;
    // With a RIFF size of 1000 the part ends at byte 1008; in a file of 600 bytes it counts as not
    // closed and the scan stops at 600.
    first.closed = riffSize != 0 && (fileSize < 0 || partEnd <= fileSize);
    if (!first.closed && fileSize >= 0) partEnd = fileSize;
    if (riffSize == 0 && fileSize < 0) partEnd = INT64_MAX;
    // The top-level chunks of the first part.
    for (int64_t at = 12; at + 8 <= partEnd;) {
        uint8_t h[12];
        const size_t got = ReadAviSome(t, at, h, 12);
        if (got < 8) break;
        const uint32_t tag = Le32(h), size = Le32(h + 4);
        if (tag == Tag("LIST") && got == 12 && Le32(h + 8) == Tag("hdrl")) {
            if (size < 4 || size > (16u << 20)) break;
            std::vector<uint8_t> list(size - 4);
            // A list the file cuts short is parsed as far as its bytes go.
            list.resize(ReadAviSome(t, at + 12, list.data(), list.size()));
            ReadHeaderList(t, list, at + 12);
        } else if (tag == Tag("LIST") && got == 12 && Le32(h + 8) == Tag("movi")) {
            // The place of the word "movi" itself, from which idx1 offsets may count; the first
            // chunk lies 4 bytes further on.
            first.movie = at + 8;
            if (size == 0 || (fileSize >= 0 && at + 8 + (int64_t)size > fileSize)) {
                first.closed = false;
                break;  // its size never written: it reaches to the end
            }
            if (!t->bytes.seekable) break;  // through a pipe the chunks come now
        } else if (tag == Tag("idx1")) {
            t->index = at + 8;
            t->indexSize = size;
        }
        at += 8 + (int64_t)size + (size & 1);
    }
    t->parts.push_back(first);
    // The later parts of an OpenDML file, each a RIFF "AVIX" with its own
    // movie list.
    for (int64_t at = partEnd; first.closed && t->bytes.seekable && fileSize >= 0 && at + 24 <= fileSize;) {
        uint8_t h[24];
        if (!ReadAviBytes(t, at, h, 24) || memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "AVIX", 4) != 0) break;
        AVI_PART part;
        part.at = at;
        const uint32_t size = Le32(h + 4);
        if (memcmp(h + 12, "LIST", 4) == 0 && memcmp(h + 20, "movi", 4) == 0) part.movie = at + 20;
        const uint32_t listSize = Le32(h + 16);
        part.closed = size != 0 && at + 8 + (int64_t)size <= fileSize && listSize != 0;
        t->parts.push_back(part);
        // Without its size the start of the next part cannot be worked out.
        if (!part.closed) break;
        at += 8 + (int64_t)size + (size & 1);
    }
    // The stream: the first TQXn video, its sound the soundTrack-th audio.
    int firstVideo = -1, audio = 0;
    for (size_t i = 0; i < t->streams.size(); ++i) {
        const AVI_STREAM& s = t->streams[i];
        if (s.type == Tag("vids") && firstVideo < 0) firstVideo = (int)i;
        if (t->video < 0 && IsTqxn(s)) t->video = (int)i;
        // The counter moves on sound streams only, so soundTrack 1 takes the second of them
        // whatever its stream number; a negative soundTrack takes none.
        if (s.type == Tag("auds") && soundTrack >= 0 && audio++ == soundTrack) t->sound = (int)i;
    }
    if (t->video < 0) {
        if (firstVideo < 0) {
            *problem = "it holds no video stream";
        } else {
            const AVI_STREAM& s = t->streams[(size_t)firstVideo];
            uint32_t fourcc = s.format.size() >= 20 ? Le32(&s.format[16]) : s.handler;
            char name[5] = {0};
            for (int i = 0; i < 4; ++i) {
                const char c = (char)(fourcc >> (8 * i));
                name[i] = c >= 0x20 && c <= 0x7E ? c : '?';
            }
            *problem = std::string("its video is ") + name;
        }
        return false;
    }
    ReadSoundFormat(t);
    return true;
}

uint32_t HeaderFrameCount(const AVI_TIMELINE& t) {
    // Zero and all ones mean a total that was not filled in; the video stream's own length then
    // stands in.
    if (t.openDml && t.totalFrames != 0 && t.totalFrames != 0xFFFFFFFFu) return t.totalFrames;
    return t.video >= 0 ? t.streams[(size_t)t.video].length : 0;
}

bool HeaderCountUnwritten(const AVI_TIMELINE& t) {
    const uint32_t n = HeaderFrameCount(t);
    return n == 0 || n == 0xFFFFFFFFu;
}
