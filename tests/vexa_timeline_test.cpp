// Damaged and cut captures, made here from a clip with sound: every frame of
// the file's timeline keeps its place in what decode writes and in what
// repair salvages, the sound stays whole and in sync, and info, decode and
// repair name the same damage the same way. FFmpeg's own copy of the file
// (-c copy) is the anchor repair must at least match.
#include <ctype.h>

#include <algorithm>
#include <set>

#include "vexa_fixture.h"

#ifdef VEXA_TOOL_PATH

namespace {

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v = 0;
    if (at + 4 <= b.size()) memcpy(&v, b.data() + at, 4);
    return v;
}
void SetWord(std::vector<uint8_t>& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }

// An AVI file taken apart: the bytes before the "movi" list and the chunks
// of the list, to be put together again with or without an index.
struct AVI_PARTS {
    std::vector<uint8_t> head;
    struct ITEM {
        std::string tag;
        std::vector<uint8_t> data;
        bool again = false;  // not stored: the index names the chunk before
    };
    std::vector<ITEM> chunks;
};

AVI_PARTS SplitAvi(const std::vector<uint8_t>& file) {
    AVI_PARTS parts;
    size_t movi = 0;
    for (size_t i = 12; i + 12 <= file.size() && !movi; ++i)
        if (!memcmp(&file[i], "LIST", 4) && !memcmp(&file[i + 8], "movi", 4)) movi = i;
    if (!movi) return parts;
    parts.head.assign(file.begin(), file.begin() + (long)movi);
    // A list whose size was never written reaches to the file's end.
    size_t end = Word(file, movi + 4) ? movi + 8 + Word(file, movi + 4) : file.size();
    for (size_t p = movi + 12; p + 8 <= end && p + 8 <= file.size();) {
        uint32_t size = Word(file, p + 4);
        size_t last = std::min(file.size(), p + 8 + (size_t)size);  // a chunk cut short keeps what is there
        parts.chunks.push_back({std::string((const char*)&file[p], 4),
                                std::vector<uint8_t>(file.begin() + (long)p + 8, file.begin() + (long)last), false});
        p += 8 + size + (size & 1);
    }
    return parts;
}

// The file again; chunkAt receives each chunk's offset in it.
std::vector<uint8_t> BuildAvi(const AVI_PARTS& parts, bool index, std::vector<size_t>* chunkAt = nullptr) {
    std::vector<uint8_t> out = parts.head, list = {'m', 'o', 'v', 'i'}, idx;
    size_t listAt = out.size();
    uint32_t lastOffset = 0, lastSize = 0;
    for (const AVI_PARTS::ITEM& c : parts.chunks) {
        if (c.again) {
            uint32_t entry[4] = {0, 0x10u, lastOffset, lastSize};
            memcpy(entry, c.tag.data(), 4);
            idx.insert(idx.end(), (const uint8_t*)entry, (const uint8_t*)entry + 16);
            if (chunkAt) chunkAt->push_back(0);
            continue;
        }
        uint32_t offset = (uint32_t)list.size(), size = (uint32_t)c.data.size();
        if (c.tag == "00dc") {
            lastOffset = offset;
            lastSize = size;
        }
        if (chunkAt) chunkAt->push_back(listAt + 8 + offset);
        list.insert(list.end(), c.tag.begin(), c.tag.end());
        list.resize(list.size() + 4);
        SetWord(list, list.size() - 4, size);
        list.insert(list.end(), c.data.begin(), c.data.end());
        if (size & 1) list.push_back(0);
        uint32_t entry[4] = {0, c.tag == "00dc" ? 0x10u : 0u, offset, size};
        memcpy(entry, c.tag.data(), 4);
        idx.insert(idx.end(), (const uint8_t*)entry, (const uint8_t*)entry + 16);
    }
    out.insert(out.end(), {'L', 'I', 'S', 'T', 0, 0, 0, 0});
    SetWord(out, out.size() - 4, (uint32_t)list.size());
    out.insert(out.end(), list.begin(), list.end());
    if (index) {
        out.insert(out.end(), {'i', 'd', 'x', '1', 0, 0, 0, 0});
        SetWord(out, out.size() - 4, (uint32_t)idx.size());
        out.insert(out.end(), idx.begin(), idx.end());
    }
    SetWord(out, 4, (uint32_t)out.size() - 8);
    return out;
}

// The frame count of the headers (main header, video stream header and
// OpenDML header), as a capture that stopped may have left it.
void SetHeaderCount(std::vector<uint8_t>& file, uint32_t count) {
    for (size_t i = 12; i + 8 < file.size() && i < 4096; ++i) {
        if (!memcmp(&file[i], "avih", 4)) SetWord(file, i + 8 + 16, count);
        if (!memcmp(&file[i], "strh", 4) && !memcmp(&file[i + 8], "vids", 4)) SetWord(file, i + 8 + 32, count);
        if (!memcmp(&file[i], "dmlh", 4)) SetWord(file, i + 8, count);
    }
}

// One kind of damage and what every command makes of it.
struct DAMAGE_CASE {
    const char* name;
    // The frames of the timeline and what decode shows for each: the
    // number of the source frame (-1: none is written).
    std::vector<int> shown;
    int drops, unreadable, badLayout;  // as info and the report count them
    int infoStatus;
    const char* infoWords;   // in info's problems ("" for none)
    const char* decodeWords; // in decode's summary or messages
    int decodeStatus;
    int repairStatus;
    const char* repairWords;
    bool soundWhole;         // the sound is the source's, byte for byte
    // What repair's frames are, where not what decode shows: the number of
    // the source frame whose bytes each is.
    std::vector<int> salvaged;
    // The first damaged frame, where --on-error stop stops (-1: it does not).
    int stopsAt = -1;
    // Whether the sound chunks of repair's file are compared with the
    // damaged file's own (not where those lie in parts the comparison does
    // not read).
    bool soundChunksCompared = true;
    // Frames whose coded data the codec finds corrupt: repair keeps them,
    // so info names them in the new file too.
    int corrupt = 0;
    // A frame the file's end cuts short whose bytes repair keeps as far as
    // they go (the codec decodes some of them); -1: none.
    int cutKept = -1;
};

class VexaTimelineTest : public VexaTest {
protected:
    static const int kFrames = 12;

    // A clip of kFrames frames with PCM sound, encoded at resolution.
    std::string MakeCapture(const char* resolution, const char* rate) {
        std::string source = Path("source.mkv"), capture = Path("capture.avi");
        char arguments[512];
        snprintf(arguments, sizeof arguments,
                 "-f lavfi -i testsrc=size=352x240:rate=%s -f lavfi -i \"sine=frequency=440:sample_rate=48000\" "
                 "-t %.3f -c:v ffv1 -c:a pcm_s16le '%s'",
                 rate, kFrames / 25.0 + 0.2, source.c_str());
        Ffmpeg(arguments);
        VexaOk("encode '" + source + "' -o '" + capture + "' -y --quiet --frames " + std::to_string(kFrames) +
               " --resolution '" + resolution + "'");
        return capture;
    }

    // The damaged file of a case, made from the capture's parts.
    std::string Damage(const std::string& name, const std::vector<uint8_t>& capture) {
        AVI_PARTS parts = SplitAvi(capture);
        std::vector<size_t> video;  // chunk numbers of the video frames
        for (size_t i = 0; i < parts.chunks.size(); ++i)
            if (parts.chunks[i].tag == "00dc") video.push_back(i);
        EXPECT_EQ(video.size(), (size_t)kFrames);
        std::vector<uint8_t> out;
        if (name == "drop") {
            for (int f : {0, 4, 7, 8, 11}) parts.chunks[video[(size_t)f]].data.clear();
            out = BuildAvi(parts, true);
        } else if (name == "stretch" || name == "stretch-unindexed" || name == "garbage-unindexed") {
            // Frames 4 and 5 (from a third into the file) and the sound
            // between them lost, zeroed or overwritten, the index intact, or
            // in a capture that never wrote its index.
            std::vector<size_t> at;
            out = BuildAvi(parts, name == "stretch", &at);
            intact_ = out;
            lostFrom_ = at[video[4]];
            lostTo_ = at[video[6]];
            uint32_t noise = 12345;
            for (size_t i = lostFrom_; i < lostTo_; ++i) {
                noise = noise * 1103515245u + 12345u;
                out[i] = name[0] == 'g' ? (uint8_t)(noise >> 24) : 0;
            }
        } else if (name == "stretch-at-start") {
            // No chunk before it to tell how many frames it held.
            std::vector<size_t> at;
            out = BuildAvi(parts, false, &at);
            for (size_t i = at[0]; i < at[video[2]]; ++i) out[i] = 0;
        } else if (name == "misplaced" || name == "unnamed") {
            // The index names no chunk for frame 5 where the chunk is: it
            // places it elsewhere, or leaves it out.
            out = BuildAvi(parts, true);
            size_t k = 0;
            for (size_t e = out.size() - 16 * parts.chunks.size(); e < out.size(); e += 16) {
                if (memcmp(&out[e], "00dc", 4) || k++ != 5) continue;
                if (name == "misplaced") {
                    SetWord(out, e + 8, Word(out, e + 8) + 1000);
                } else {
                    out.erase(out.begin() + (long)e, out.begin() + (long)e + 16);
                    SetWord(out, out.size() - 16 * (parts.chunks.size() - 1) - 4, 16 * ((uint32_t)parts.chunks.size() - 1));
                    SetWord(out, 4, (uint32_t)out.size() - 8);
                }
                break;
            }
        } else if (name == "renamed") {
            // The chunk of frame 5 renamed behind an intact index.
            std::vector<size_t> at;
            out = BuildAvi(parts, true, &at);
            memcpy(&out[at[video[5]]], "00xx", 4);
        } else if (name == "corrupt") {
            // Frames 3 and 8 with 2 KiB of coded data zeroed from a quarter
            // into their first field, every marker and size intact.
            for (int f : {3, 8}) {
                std::vector<uint8_t>& d = parts.chunks[video[(size_t)f]].data;
                const size_t from = 676 + (d.size() / 2 - 676) / 2;
                std::fill(d.begin() + (long)from, d.begin() + (long)from + 2048, 0);
            }
            out = BuildAvi(parts, true);
        } else if (name == "bad-layout") {
            // Frames 0 and 6 read whole, their data after the first bytes
            // zeroed.
            for (int f : {0, 6})
                std::fill(parts.chunks[video[(size_t)f]].data.begin() + 100, parts.chunks[video[(size_t)f]].data.end(), 0);
            out = BuildAvi(parts, true);
        } else if (name == "cut" || name == "cut-unwritten") {
            std::vector<size_t> at;
            out = BuildAvi(parts, false, &at);
            out.resize(at[video[2]] + 8 + parts.chunks[video[2]].data.size());
            SetHeaderCount(out, name == "cut" ? 10 : 0xFFFFFFFFu);
        } else if (name == "cut-first") {
            std::vector<size_t> at;
            out = BuildAvi(parts, false, &at);
            out.resize(at[video[0]] + 8 + 100);
        } else if (name == "all-empty") {
            for (size_t i : video) parts.chunks[i].data.clear();
            out = BuildAvi(parts, true);
        } else if (name == "bad-sizes") {
            out = BuildAvi(parts, true);
            for (size_t e = out.size() - 16 * parts.chunks.size(); e < out.size(); e += 16)
                if (!memcmp(&out[e], "00dc", 4)) SetWord(out, e + 12, 0x7FFFFFF0u);
        } else if (name == "same-chunk") {
            // One video chunk, which the index names for every frame.
            for (size_t f = 1; f < video.size(); ++f) parts.chunks[video[f]].again = true;
            out = BuildAvi(parts, true);
        } else if (name == "zeroed-start" || name == "zeroed-start-video") {
            // The first five video chunks zeroed, headers and all, behind an
            // intact index: with the sound chunks between them, or alone.
            std::vector<size_t> at;
            out = BuildAvi(parts, true, &at);
            intact_ = out;
            lostFrom_ = at[video[0]];
            lostTo_ = at[video[5]];
            if (name == "zeroed-start") {
                std::fill(out.begin() + (long)lostFrom_, out.begin() + (long)lostTo_, 0);
            } else {
                for (int f = 0; f < 5; ++f)
                    std::fill(out.begin() + (long)at[video[(size_t)f]],
                              out.begin() + (long)(at[video[(size_t)f]] + 8 + parts.chunks[video[(size_t)f]].data.size()), 0);
            }
        } else if (name == "zeroed-name") {
            // Only the four characters naming frame 3's chunk zeroed.
            std::vector<size_t> at;
            out = BuildAvi(parts, true, &at);
            std::fill(out.begin() + (long)at[video[3]], out.begin() + (long)at[video[3]] + 4, 0);
        } else if (name == "zero-tail" || name == "zero-tail-unindexed") {
            // Space a capture set aside after its last chunk, never filled.
            out = BuildAvi(parts, name == "zero-tail");
            out.resize(out.size() + 65536, 0);
        } else if (name == "index-cut") {
            out = BuildAvi(parts, true);
            out.resize(out.size() - 8 * parts.chunks.size());
        } else if (name == "count-unwritten") {
            out = BuildAvi(parts, true);
            SetHeaderCount(out, 0xFFFFFFFFu);
        } else if (name == "opendml-cut") {
            // An OpenDML capture killed in its second RIFF part: the first
            // part (frames 0 to 5) closed with its index, the second's sizes
            // never written, no index there, its last chunk cut short.
            AVI_PARTS first = parts, second = parts;
            first.chunks.assign(parts.chunks.begin(), parts.chunks.begin() + (long)video[6]);
            second.chunks.assign(parts.chunks.begin() + (long)video[6], parts.chunks.end());
            out = BuildAvi(first, true);
            SetHeaderCount(out, 6);
            for (size_t i = 12; i + 8 < out.size() && i < 4096; ++i)
                if (!memcmp(&out[i], "dmlh", 4)) SetWord(out, i + 8, 0);
            std::vector<uint8_t> part = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', 'X', 'L', 'I', 'S', 'T', 0, 0, 0, 0,
                                         'm', 'o', 'v', 'i'};
            size_t last = 0;
            for (const AVI_PARTS::ITEM& c : second.chunks) {
                if (c.tag == "00dc") last = part.size();
                part.insert(part.end(), c.tag.begin(), c.tag.end());
                part.resize(part.size() + 4);
                SetWord(part, part.size() - 4, (uint32_t)c.data.size());
                part.insert(part.end(), c.data.begin(), c.data.end());
                if (c.data.size() & 1) part.push_back(0);
            }
            part.resize(last + 8 + 1000);
            out.insert(out.end(), part.begin(), part.end());
        } else if (name == "bad-offsets") {
            out = BuildAvi(parts, true);
            for (size_t e = out.size() - 16 * parts.chunks.size(); e < out.size(); e += 16)
                if (!memcmp(&out[e], "00dc", 4)) SetWord(out, e + 8, 0x7FFFFFF0u);
        }
        std::string path = Path(tag_ + name + ".avi");
        WriteBytes(path, out);
        return path;
    }

    // Each picture of a decoded file, as RGB.
    std::vector<std::vector<uint8_t>> Pictures(const std::string& path, size_t size) {
        std::vector<uint8_t> all = RawPictures(path);
        std::vector<std::vector<uint8_t>> list;
        for (size_t at = 0; size && at + size <= all.size(); at += size)
            list.emplace_back(all.begin() + (long)at, all.begin() + (long)(at + size));
        return list;
    }

    // The PCM bytes of the capture's sound chunks, those the damage takes as
    // silence.
    static std::vector<int16_t> ChunkSound(const std::vector<uint8_t>& file, size_t zeroFrom = 0, size_t zeroTo = 0) {
        std::vector<int16_t> samples;
        for (const CHUNK& c : AviChunks(file, "01wb")) {
            size_t n = c.size / 2;
            bool lost = c.offset - 8 >= zeroFrom && c.offset - 8 < zeroTo;
            for (size_t i = 0; i < n; ++i) {
                int16_t s = 0;
                if (!lost) memcpy(&s, &file[c.offset + 2 * i], 2);
                samples.push_back(s);
            }
        }
        return samples;
    }

    void RunCases(const char* resolution, const char* rate, int width, int height, bool allCases);

    // The stretch case: the file before the damage and the bytes it loses.
    std::vector<uint8_t> intact_;
    std::string tag_;  // the resolution's, in the names of the files
    size_t lostFrom_ = 0, lostTo_ = 0;
};

const std::vector<DAMAGE_CASE>& Cases() {
    static const std::vector<DAMAGE_CASE> cases = {
        {"drop", {1, 1, 2, 3, 3, 5, 6, 6, 6, 9, 10, 10}, 5, 0, 0, 0, "", "5 drop frames repeated", 0, 0, "", true, {}},
        {"stretch", {0, 1, 2, 3, 3, 3, 6, 7, 8, 9, 10, 11}, 0, 2, 0, 1, "2 of 12 frames damaged",
         "frame 4 is damaged (the chunk cannot be read", 0, 0, "frame 5 is damaged", false, {}, 4},
        {"stretch-unindexed", {0, 1, 2, 3, 3, 3, 6, 7, 8, 9, 10, 11}, 0, 2, 0, 1,
         "a stretch of the movie cannot be read: bytes", "they held 2 frames", 0, 0,
         "the new file holds what was found around it", false, {}, 4},
        {"garbage-unindexed", {0, 1, 2, 3, 3, 3, 6, 7, 8, 9, 10, 11}, 0, 2, 0, 1,
         "a stretch of the movie cannot be read: bytes", "they held 2 frames", 0, 0,
         "the new file holds what was found around it", false, {}, 4},
        {"bad-layout", {1, 1, 2, 3, 4, 5, 5, 7, 8, 9, 10, 11}, 0, 0, 2, 1, "2 of 12 frames damaged",
         "frame 6 is damaged", 0, 0, "frame 6 is damaged", true, {}, 0},
        {"renamed", {0, 1, 2, 3, 4, 4, 6, 7, 8, 9, 10, 11}, 0, 1, 0, 1,
         "the chunk at byte", "is named 00xx, not the video stream's 00dc", 0, 0, "its bytes kept", true,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 5},
        {"corrupt", {0, 1, 2, 2, 4, 5, 6, 7, 7, 9, 10, 11}, 0, 0, 0, 1, "2 of 12 frames damaged",
         "frame 3 is damaged: corrupt coded data inside its fields", 0, 0,
         "frame 8 is damaged: corrupt coded data inside its fields", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 3, true, 2},
        {"cut", {0, 1, 2}, 0, 0, 0, 1, "the file is cut: the header counts 10 frames, the file holds 3",
         "the file is cut", 0, 0, "the new file has its index", true, {}},
        {"cut-unwritten", {0, 1, 2}, 0, 0, 0, 1, "the header's frame count was never written (4294967295)",
         "the file is cut", 0, 0, "the new file has its index", true, {}},
        {"cut-first", {}, 0, 1, 0, 1, "no frame can be shown", "no frame could be decoded", 1, 1,
         "nothing to salvage", true, {}},
        {"all-empty", {}, 12, 0, 0, 1, "no frame can be shown", "no frame could be decoded (12 drop frames)", 1, 1,
         "nothing to salvage", true, {}},
        {"bad-sizes", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0, 0, 1, "the index cannot be used (12 of its 12 video entries lie outside the file)",
         "the file has no index", 0, 0, "the new file has its index", true, {}},
        {"same-chunk", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0, 0, "", "11 frames showing the chunk before again",
         0, 0, "they are drop frames in the new file", true, {}},
        {"bad-offsets", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0, 0, 1, "the index cannot be used",
         "the file has no index", 0, 0, "the new file has its index", true, {}},
        {"misplaced", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0, 0, 1,
         "the file holds video chunks its index does not name: 1 take the places of entries", "(frame 5)", 0, 0,
         "the new file's index names them all", true, {}},
        {"unnamed", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11}, 0, 0, 0, 1,
         "the file holds video chunks its index does not name: 1 whose places", "left off the timeline", 0, 0,
         "kept in file order", true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        // The index's entries checked against their chunks: the frames the
        // zeroed chunks held are unreadable in their places, the first good
        // one shown for them, every other frame and the sound in place.
        {"zeroed-start", {5, 5, 5, 5, 5, 5, 6, 7, 8, 9, 10, 11}, 0, 5, 0, 1, "5 of 12 frames damaged",
         "frame 0 is damaged (the chunk cannot be read: no chunk at byte", 0, 0, "frame 4 is damaged", false, {}, 0},
        {"zeroed-start-video", {5, 5, 5, 5, 5, 5, 6, 7, 8, 9, 10, 11}, 0, 5, 0, 1, "5 of 12 frames damaged",
         "frame 4 is damaged (the chunk cannot be read: no chunk at byte", 0, 0, "frame 4 is damaged", true, {}, 0},
        {"zeroed-name", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0, 0, 1, "chunks lost their names",
         "chunks lost their names", 0, 0, "the new file names them again", true, {}},
        {"zero-tail", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0, 0, 0, "\"zero_tail\"", "", 0, 0, "", true, {}},
        {"zero-tail-unindexed", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0, 0, 1, "\"zero_tail\"",
         "the file ends in zero bytes (nothing is lost)", 0, 0, "the new file has its index", true, {}},
        {"index-cut", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0, 0, 1, "the index is cut short: the file ends inside it",
         "are not in the index", 0, 0, "the new file has its index", true, {}},
        {"count-unwritten", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0, 0, 0, 0,
         "the index names every frame, so nothing is cut", "", 0, 0, "", true, {}},
        {"opendml-cut", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}, 0, 1, 0, 1,
         "RIFF part 2 (from byte", "frames 6 to 11 (from byte", 0, 0, "the new file has its index", true,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 11, false, 0, 11},
    };
    return cases;
}

void VexaTimelineTest::RunCases(const char* resolution, const char* rate, int width, int height, bool allCases) {
    tag_.clear();
    for (const char* r = resolution; *r; ++r) tag_ += isalnum((unsigned char)*r) ? *r : '_';
    tag_ += "-";
    const std::string capture = MakeCapture(resolution, rate);
    const std::vector<uint8_t> captureBytes = ReadBytes(capture);
    const std::vector<CHUNK> sourceFrames = AviChunks(captureBytes);
    VexaOk("decode '" + capture + "' -o '" + Path("whole.avi") + "' -y --quiet");
    const size_t pictureSize = (size_t)width * height * 3;
    const std::vector<std::vector<uint8_t>> whole = Pictures(Path("whole.avi"), pictureSize);
    ASSERT_EQ(whole.size(), (size_t)kFrames);
    const std::vector<int16_t> wholeSound = Samples(Path("whole.avi"));
    const double samplesPerFrame = 48000.0 / (strcmp(rate, "25") == 0 ? 25.0 : 30000.0 / 1001.0);

    for (const DAMAGE_CASE& c : Cases()) {
        // Coded data corrupt inside intact markers is a matter of JPEG fields.
        const bool corruptCase = strcmp(c.name, "corrupt") == 0;
        if (corruptCase && strncmp(resolution, "1:1", 3) == 0) continue;
        if (!allCases && strcmp(c.name, "drop") != 0 && strncmp(c.name, "stretch", 7) != 0 &&
            strcmp(c.name, "zeroed-start") != 0 && strcmp(c.name, "opendml-cut") != 0 && !corruptCase)
            continue;
        SCOPED_TRACE(std::string(resolution) + " " + c.name);
        const std::string damaged = Damage(c.name, captureBytes);
        const std::vector<uint8_t> damagedBytes = ReadBytes(damaged);

        // info: its exit, its problems, the counts of its damage report.
        RUN_RESULT info = Vexa("info --json '" + damaged + "'");
        EXPECT_EQ(info.status, c.infoStatus) << info.out << info.err;
        EXPECT_EQ(Vexa("info --json --threads 1 '" + damaged + "'").out, info.out);
        EXPECT_TRUE(Contains(info.out, c.infoWords)) << info.out;
        EXPECT_TRUE(Contains(info.out, "\"drop_frames\": " + std::to_string(c.drops))) << info.out;
        EXPECT_TRUE(Contains(info.out, "\"unreadable\": " + std::to_string(c.unreadable))) << info.out;
        EXPECT_TRUE(Contains(info.out, "\"corrupt_data\": " + std::to_string(c.corrupt))) << info.out;
        EXPECT_TRUE(Contains(info.out, "\"ok\": " + std::string(c.infoStatus ? "false" : "true"))) << info.out;
        // Zero bytes after the last chunk are no lost stretch.
        if (strncmp(c.name, "zero-tail", 9) == 0) {
            EXPECT_FALSE(Contains(info.out, "lost_stretch")) << info.out;
        }

        // decode: the timeline, one and eight threads alike, and the report
        // in the same words.
        std::string out1 = Path(tag_ + c.name + "-t1.avi"), out8 = Path(tag_ + c.name + "-t8.avi");
        std::string report = Path(tag_ + c.name + ".json");
        RUN_RESULT one = Vexa("decode '" + damaged + "' -o '" + out1 + "' --threads 1 --report '" + report + "'");
        RUN_RESULT eight = Vexa("decode '" + damaged + "' -o '" + out8 + "' --threads 8 --quiet");
        EXPECT_EQ(one.status, c.decodeStatus) << one.err;
        EXPECT_EQ(eight.status, c.decodeStatus) << eight.err;
        EXPECT_TRUE(Contains(one.err, c.decodeWords)) << one.err;
        if (c.decodeStatus == 0) {
            EXPECT_EQ(ReadBytes(out1), ReadBytes(out8));
            std::vector<std::vector<uint8_t>> shown = Pictures(out1, pictureSize);
            ASSERT_EQ(shown.size(), c.shown.size());
            for (size_t k = 0; k < shown.size(); ++k)
                EXPECT_TRUE(shown[k] == whole[(size_t)c.shown[k]]) << "frame " << k << " is not source frame " << c.shown[k];
            // The sound: as long as the pictures (within a frame), and the
            // source's samples in their places.
            std::vector<int16_t> sound = Samples(out1);
            EXPECT_NEAR((double)sound.size(), std::min((double)wholeSound.size(), shown.size() * samplesPerFrame),
                        samplesPerFrame);
            std::vector<int16_t> expected = wholeSound;
            if (!c.soundWhole) {
                // The lost stretch is silence of its length; the rest is the
                // source's, in the same places.
                std::vector<int16_t> fromChunks = ChunkSound(intact_);
                std::vector<int16_t> silenced = ChunkSound(intact_, lostFrom_, lostTo_);
                EXPECT_NE(fromChunks, silenced);
                ASSERT_EQ(fromChunks.size(), silenced.size());
                for (size_t i = 0; i < expected.size() && i < fromChunks.size(); ++i)
                    if (silenced[i] != fromChunks[i]) expected[i] = 0;
            }
            size_t n = std::min(sound.size(), expected.size());
            EXPECT_GT(n, 0u);
            EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + (long)n, expected.begin()));
            std::string json = ReadText(report);
            EXPECT_TRUE(Contains(json, "\"drop_frames\": " + std::to_string(c.drops))) << json;
            EXPECT_TRUE(Contains(json, "\"unreadable\": " + std::to_string(c.unreadable))) << json;
            EXPECT_TRUE(Contains(json, "\"corrupt_data\": " + std::to_string(c.corrupt))) << json;
            EXPECT_TRUE(Contains(json, "\"frames\": " + std::to_string(c.shown.size()))) << json;

            // --on-error stop: the frames before the first damaged one, and
            // the sound to the sample at the end of the last of them.
            const size_t kept = c.stopsAt < 0 ? c.shown.size() : (size_t)c.stopsAt;
            std::string stopped = Path(tag_ + c.name + "-stop.avi");
            RUN_RESULT stop = Vexa("decode '" + damaged + "' -o '" + stopped + "' --on-error stop --quiet");
            EXPECT_EQ(stop.status, c.stopsAt < 0 ? 0 : 1) << stop.err;
            if (kept > 0) {
                std::vector<std::vector<uint8_t>> first = Pictures(stopped, pictureSize);
                ASSERT_EQ(first.size(), kept);
                for (size_t k = 0; k < kept; ++k) EXPECT_TRUE(first[k] == shown[k]) << "frame " << k;
                std::vector<int16_t> cut = Samples(stopped);
                if (c.stopsAt >= 0) {
                    EXPECT_EQ((double)cut.size(), std::round(kept * samplesPerFrame));
                }
                EXPECT_TRUE(std::equal(cut.begin(), cut.begin() + (long)std::min(cut.size(), n), sound.begin()));
            }
            if (c.stopsAt >= 0) {
                // --on-error skip: the damaged frames left out, those after
                // them at their own times, the sound as with repeat.
                std::string skipped = Path(tag_ + c.name + "-skip.mkv");
                RUN_RESULT skip = Vexa("decode '" + damaged + "' -o '" + skipped + "' --on-error skip --quiet");
                EXPECT_EQ(skip.status, 0) << skip.err;
                EXPECT_EQ(Samples(skipped), sound);
                std::string times, wanted;
                RUN_RESULT probe = Shell("ffprobe -v error -select_streams v -show_entries packet=pts_time -of csv=p=0 '" +
                                         skipped + "'");
                for (const char* p = probe.out.c_str(); *p;) {
                    char* end = nullptr;
                    double t = strtod(p, &end);
                    if (end == p) break;
                    times += std::to_string(std::lround(t * 48000.0 / samplesPerFrame)) + " ";
                    p = end;
                    while (*p == '\n' || *p == '\r') ++p;
                }
                for (size_t k = 0; k < c.shown.size(); ++k)
                    if (c.shown[k] == (int)k) wanted += std::to_string(k) + " ";
                EXPECT_EQ(times, wanted);
            }
        } else {
            EXPECT_FALSE(Exists(out1));
        }

        // repair: the source's frames byte for byte in their places, the
        // others drop frames; info passes on the new file; at least every
        // frame FFmpeg's own copy keeps.
        std::string repaired = Path(tag_ + c.name + "-repaired.avi");
        RUN_RESULT fixed = Vexa("repair '" + damaged + "' -o '" + repaired + "' --threads 8");
        EXPECT_EQ(fixed.status, c.repairStatus) << fixed.err;
        EXPECT_TRUE(Contains(fixed.err, c.repairWords)) << fixed.err;
        // One thread and eight alike.
        const std::string alone = Path(tag_ + c.name + "-repaired-t1.avi");
        RUN_RESULT single = Vexa("repair '" + damaged + "' -o '" + alone + "' --threads 1");
        EXPECT_EQ(single.status, c.repairStatus) << single.err;
        std::string singleErr = single.err;
        for (size_t at; (at = singleErr.find("-repaired-t1.avi")) != std::string::npos;)
            singleErr.replace(at, strlen("-repaired-t1.avi"), "-repaired.avi");
        EXPECT_EQ(singleErr, fixed.err);
        if (c.repairStatus == 0) { EXPECT_EQ(ReadBytes(alone), ReadBytes(repaired)); }
        std::string copy = Path(tag_ + c.name + "-ffmpeg.avi");
        RUN_RESULT copied = Shell("ffmpeg -nostdin -v quiet -y -i '" + damaged + "' -c copy '" + copy + "'");
        // The frames FFmpeg's copy keeps, each counted once (it copies a chunk
        // the index names again as often as it is named).
        std::set<std::vector<uint8_t>> copiedFrames;
        if (copied.status == 0) {
            std::vector<uint8_t> bytes = ReadBytes(copy);
            for (const CHUNK& k : AviChunks(bytes))
                if (k.size) copiedFrames.emplace(bytes.begin() + (long)k.offset, bytes.begin() + (long)(k.offset + k.size));
        }
        const size_t copiedWhole = copiedFrames.size();
        if (c.repairStatus != 0) {
            EXPECT_FALSE(Exists(repaired));
            continue;
        }
        std::vector<uint8_t> repairedBytes = ReadBytes(repaired);
        std::vector<CHUNK> frames = AviChunks(repairedBytes);
        const std::vector<int>& salvaged = c.salvaged.empty() ? c.shown : c.salvaged;
        ASSERT_EQ(frames.size(), salvaged.size());
        size_t kept = 0;
        bool cutIsKept = false;
        for (size_t k = 0; k < frames.size(); ++k) {
            bool own = salvaged[k] == (int)k;
            if (!own) {
                EXPECT_EQ(frames[k].size, 0u) << "frame " << k;
                continue;
            }
            ++kept;
            // Damaged frames kept: as the damaged file holds them.
            const std::vector<uint8_t>& from = c.corrupt ? damagedBytes : captureBytes;
            const CHUNK s = c.corrupt ? AviChunks(damagedBytes)[(size_t)salvaged[k]] : sourceFrames[(size_t)salvaged[k]];
            if ((int)k == c.cutKept) {
                // Its bytes as far as the file holds them; a drop frame where
                // they hold not one line ("1:1", whose 1000 bytes are less).
                cutIsKept = frames[k].size > 0;
                EXPECT_EQ(cutIsKept, strncmp(resolution, "1:1", 3) != 0) << "frame " << k;
                ASSERT_LT(frames[k].size, s.size) << "frame " << k;
                EXPECT_EQ(0, memcmp(&repairedBytes[frames[k].offset], &from[s.offset], frames[k].size)) << "frame " << k;
                continue;
            }
            ASSERT_EQ(frames[k].size, s.size) << "frame " << k;
            EXPECT_EQ(0, memcmp(&repairedBytes[frames[k].offset], &from[s.offset], s.size)) << "frame " << k;
        }
        // FFmpeg's copy keeps the frames that fail the layout check too, and
        // a chunk at an entry's place under another name.
        EXPECT_GE(kept + (size_t)c.badLayout + (strcmp(c.name, "renamed") == 0), copiedWhole);
        EXPECT_EQ(ProbeValue(repaired, "nb_frames"), std::to_string(salvaged.size()));
        RUN_RESULT again = Vexa("info '" + repaired + "'");
        const int keptDamaged = c.corrupt + cutIsKept;
        EXPECT_EQ(again.status, keptDamaged ? 1 : 0) << again.out << again.err;
        if (keptDamaged) {
            EXPECT_TRUE(Contains(again.out, "Frames checked: " + std::to_string(keptDamaged) + " of")) << again.out;
        }
        if (!c.soundChunksCompared) {
        } else if (c.soundWhole) {
            // (The chunks of a file whose first chunks are zeroed are read
            // from the file before the damage.)
            EXPECT_EQ(ChunkSound(repairedBytes), ChunkSound(strncmp(c.name, "zeroed-start", 12) ? damagedBytes : intact_));
        } else {
            EXPECT_EQ(ChunkSound(repairedBytes), ChunkSound(intact_, lostFrom_, lostTo_));
        }
    }
}

// One JPEG field a frame: every kind of damage.
TEST_F(VexaTimelineTest, EveryKindOfDamageKeepsTheTimeline) { RunCases("15:1s(NTSC)", "30000/1001", 352, 243, true); }

// Two fields, one progressive frame and uncompressed fields: the timeline
// and the salvage do not depend on what a frame holds.
TEST_F(VexaTimelineTest, DropFramesAndLostStretchesAtEveryKindOfResolution) {
    RunCases("20:1(PAL)", "25", 720, 576, false);
    RunCases("35:1p(NTSC)", "30000/1001", 720, 486, false);
    RunCases("1:1(NTSC)", "30000/1001", 720, 486, false);
}

// A lost stretch whose frames cannot be counted is named as such, and
// nothing is made up: the frames after it follow on, with their sound.
TEST_F(VexaTimelineTest, AStretchWhoseFramesCannotBeCountedIsNamedNotGuessed) {
    const std::string damaged = Damage("stretch-at-start", ReadBytes(MakeCapture("15:1s(NTSC)", "30000/1001")));
    RUN_RESULT info = Vexa("info --json '" + damaged + "'");
    EXPECT_EQ(info.status, 1);
    EXPECT_TRUE(Contains(info.out, "\"lost_stretch\"")) << info.out;
    EXPECT_TRUE(Contains(info.out, "how many frames they held cannot be known")) << info.out;
    EXPECT_TRUE(Contains(info.out, "the header counts 12 frames, the file holds 10")) << info.out;
    RUN_RESULT decode = Vexa("decode '" + damaged + "' -o '" + Path("early.mkv") + "'");
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_TRUE(Contains(decode.err, "10 frames of")) << decode.err;
    EXPECT_TRUE(Contains(decode.err, "cannot be known")) << decode.err;
    // The sound after it lost about as much as the pictures did: within the
    // chunk or so by which a capture's sound and pictures stand apart.
    EXPECT_NEAR((double)Samples(Path("early.mkv")).size(), 10 * 48000 * 1001 / 30000.0, 2 * 48000 * 1001 / 30000.0);
    RUN_RESULT fixed = Vexa("repair '" + damaged + "' -o '" + Path("early.avi") + "'");
    EXPECT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_TRUE(Contains(fixed.err, "cannot be known")) << fixed.err;
    EXPECT_EQ(ProbeValue(Path("early.avi"), "nb_frames"), "10");
}

// Sound of fixed-size blocks that is not PCM (IMA ADPCM, as some capture
// cards store it): a chunk lost to a bad sector is silence of its length,
// the sound after it in its place, decoded as FFmpeg decodes the rest.
TEST_F(VexaTimelineTest, LostAdpcmSoundIsSilenceOfItsLength) {
    const std::string capture = MakeCapture("15:1s(NTSC)", "30000/1001");
    const std::string adpcm = Path("adpcm.avi");
    Ffmpeg("-i '" + capture + "' -c:v copy -c:a adpcm_ima_wav '" + adpcm + "'");
    std::vector<uint8_t> bytes = ReadBytes(adpcm);
    const std::vector<CHUNK> sound = AviChunks(bytes, "01wb");
    ASSERT_GT(sound.size(), 3u);
    std::fill(bytes.begin() + (long)sound[2].offset - 8, bytes.begin() + (long)(sound[2].offset + sound[2].size), 0);
    const std::string lost = Path("adpcm-lost.avi");
    WriteBytes(lost, bytes);
    RUN_RESULT info = Vexa("info '" + lost + "'");
    EXPECT_EQ(info.status, 1);
    EXPECT_TRUE(Contains(info.out, "sound that cannot be read: silence of its length takes its place: 1 chunk")) << info.out;
    // The sound as stored, beside the pictures.
    VexaOk("decode '" + adpcm + "' -o '" + Path("whole.mkv") + "' --audio-out '" + Path("whole.wav") + "' --quiet");
    VexaOk("decode '" + lost + "' -o '" + Path("lost.mkv") + "' --audio-out '" + Path("lost.wav") + "' --quiet");
    const std::vector<int16_t> whole = Samples(Path("whole.wav")), filled = Samples(Path("lost.wav"));
    ASSERT_EQ(filled.size(), whole.size());
    // Each block decodes on its own: the samples differ only where the
    // lost chunk was, and are silence there.
    size_t first = whole.size(), last = 0;
    for (size_t i = 0; i < whole.size(); ++i)
        if (whole[i] != filled[i]) {
            first = std::min(first, i);
            last = i;
            EXPECT_EQ(filled[i], 0) << "sample " << i;
        }
    ASSERT_LT(first, whole.size());
    EXPECT_LE(last - first, (size_t)48000 / 10);
}

// Repair copies any sound the AVI muxer takes, not PCM alone: its chunks
// byte for byte, timed as the source times them, for a whole capture and
// for one with a damaged frame.
TEST_F(VexaTimelineTest, RepairCopiesSoundOfEveryKindTheMuxerTakes) {
    const std::string capture = MakeCapture("20:1(NTSC)", "30000/1001");
    for (const char* codec : {"adpcm_ima_wav", "adpcm_ms", "mp2", "ac3", "pcm_u8"}) {
        SCOPED_TRACE(codec);
        const std::string source = Path(std::string("sound-") + codec + ".avi");
        Ffmpeg("-i '" + capture + "' -c:v copy -c:a " + codec + " '" + source + "'");
        std::vector<uint8_t> damaged = ReadBytes(source);
        const CHUNK frame = AviChunks(damaged)[4];
        std::fill(damaged.begin() + (long)frame.offset + 1500, damaged.begin() + (long)frame.offset + 3500, 0);
        const std::string corrupt = Path(std::string("sound-corrupt-") + codec + ".avi");
        WriteBytes(corrupt, damaged);
        for (const std::string& in : {source, corrupt}) {
            const std::string out = in + ".repaired.avi";
            RUN_RESULT r = Vexa("repair '" + in + "' -o '" + out + "' -y");
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<uint8_t> before = ReadBytes(in), after = ReadBytes(out);
            std::vector<std::vector<uint8_t>> sound[2];
            for (int side = 0; side < 2; ++side) {
                const std::vector<uint8_t>& bytes = side ? after : before;
                for (const CHUNK& c : AviChunks(bytes, "01wb"))
                    sound[side].emplace_back(bytes.begin() + (long)c.offset, bytes.begin() + (long)(c.offset + c.size));
            }
            EXPECT_GT(sound[0].size(), 5u);
            EXPECT_EQ(sound[1], sound[0]);
            EXPECT_EQ(ProbeValue(out, "time_base", "a:0"), ProbeValue(in, "time_base", "a:0"));
            EXPECT_EQ(AviChunks(after).size(), AviChunks(before).size());
        }
    }
}

// A capture whose headers are gone (its header list zeroed, or carved out
// from inside it) is named by info as such, and repair rebuilds its stream
// from the frames: the source's frames byte for byte in file order, the
// resolution they name, the standard's rate, the sound where --audio gives
// its format. Every kind of resolution.
TEST_F(VexaTimelineTest, RepairRebuildsTheStreamOfACaptureWhoseHeadersAreGone) {
    for (const char* resolution : {"20:1(NTSC)", "2:1(PAL)", "15:1s(NTSC)", "35:1p(PAL)", "1:1(NTSC)"}) {
        const bool pal = strstr(resolution, "PAL") != nullptr;
        const std::string capture = MakeCapture(resolution, pal ? "25" : "30000/1001");
        const std::vector<uint8_t> bytes = ReadBytes(capture);
        const std::vector<CHUNK> frames = AviChunks(bytes), sound = AviChunks(bytes, "01wb");
        ASSERT_EQ(frames.size(), (size_t)kFrames);
        size_t hdrl = 0;
        for (size_t i = 0; i + 4 <= bytes.size() && !hdrl; ++i)
            if (!memcmp(&bytes[i], "hdrl", 4)) hdrl = i - 8;
        ASSERT_GT(hdrl, 0u);
        const uint32_t hdrlSize = Word(bytes, hdrl + 4);
        std::vector<uint8_t> zeroed = bytes;
        std::fill(zeroed.begin() + (long)hdrl, zeroed.begin() + (long)(hdrl + 8 + hdrlSize), 0);
        // Carved from inside frame 4: frames 5 on are whole.
        const size_t carveAt = frames[4].offset + 100;
        const std::vector<uint8_t> carved(bytes.begin() + (long)carveAt, bytes.end());
        const struct {
            const char* name;
            const std::vector<uint8_t>& file;
            size_t firstFrame;
        } cases[] = {{"hdrl zeroed", zeroed, 0}, {"carved", carved, 5}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(resolution) + " " + c.name);
            const std::string damaged = Path(std::string("headless-") + (c.firstFrame ? "carved" : "zeroed") + ".avi");
            WriteBytes(damaged, c.file);
            RUN_RESULT info = Vexa("info --json '" + damaged + "'");
            EXPECT_EQ(info.status, 1);
            EXPECT_TRUE(Contains(info.out, "\"kind\": \"no_header\"")) << info.out;
            EXPECT_TRUE(Contains(info.out, "vexa repair can rebuild the stream")) << info.out;
            for (bool withSound : {false, true}) {
                const std::string out = damaged + (withSound ? ".sound.avi" : ".avi");
                RUN_RESULT r = Vexa("repair '" + damaged + "' -o '" + out + "' -y" +
                                    (withSound ? " --audio pcm_s16le:48000:1" : ""));
                ASSERT_EQ(r.status, 0) << r.err;
                EXPECT_TRUE(Contains(r.err, "the stream is rebuilt from its frames")) << r.err;
                EXPECT_EQ(Contains(r.err, "sound chunks (01wb) are left out"), !withSound) << r.err;
                const std::vector<uint8_t> made = ReadBytes(out);
                const std::vector<CHUNK> got = AviChunks(made);
                ASSERT_EQ(got.size(), kFrames - c.firstFrame);
                for (size_t k = 0; k < got.size(); ++k) {
                    const CHUNK& s = frames[c.firstFrame + k];
                    ASSERT_EQ(got[k].size, s.size) << "frame " << k;
                    EXPECT_EQ(0, memcmp(&made[got[k].offset], &bytes[s.offset], s.size)) << "frame " << k;
                }
                EXPECT_EQ(ProbeValue(out, "r_frame_rate"), pal ? "25/1" : "30000/1001");
                RUN_RESULT again = Vexa("info --json '" + out + "'");
                EXPECT_EQ(again.status, 0) << again.out << again.err;
                EXPECT_TRUE(Contains(again.out, std::string("\"resolutionName\": \"") + resolution + "\"")) << again.out;
                // The sound chunks from the carve on, as they were.
                std::vector<std::vector<uint8_t>> kept, expected;
                for (const CHUNK& k : AviChunks(made, "01wb"))
                    kept.emplace_back(made.begin() + (long)k.offset, made.begin() + (long)(k.offset + k.size));
                for (const CHUNK& k : sound)
                    if (withSound && k.offset - 8 >= (c.firstFrame ? carveAt : 0))
                        expected.emplace_back(bytes.begin() + (long)k.offset, bytes.begin() + (long)(k.offset + k.size));
                EXPECT_EQ(kept, expected);
            }
        }
    }
    // --audio names a PCM kind, rate and channels, or the command line is wrong.
    for (const char* wrong : {"mp3:48000:2", "pcm_s16le:48000", "pcm_s16le:0:2"})
        EXPECT_EQ(Vexa("repair '" + Path("headless-zeroed.avi") + "' -o '" + Path("x.avi") + "' --audio " + wrong).status, 2)
            << wrong;
    // Frames of another producer are not taken for the codec's.
    const std::string mjpeg = Path("other.avi");
    Ffmpeg("-f lavfi -i testsrc=size=352x240:rate=25 -t 0.4 -c:v mjpeg '" + mjpeg + "'");
    RUN_RESULT r = Vexa("repair '" + mjpeg + "' -o '" + Path("other-repaired.avi") + "' -y");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "not a TQXn stream")) << r.err;
}

// What a killed run of vexa leaves (its hidden .NAME.partial-XXXXXX: no
// index, no counts, the last chunk cut) is salvaged whole: every frame it
// holds byte for byte, the sound with it, and info passes on the new file.
TEST_F(VexaTimelineTest, TheLeftoverOfAKilledRunIsSalvaged) {
    // The clip comes through a pipe that stays open a while after it, so
    // that the run is still going when it is killed, however fast it is.
    std::string source = Path("long.nut");
    Ffmpeg("-f lavfi -i testsrc=size=352x240:rate=30000/1001 -f lavfi -i \"sine=frequency=440:sample_rate=48000\" "
           "-t 20 -c:v ffv1 -c:a pcm_s16le '" + source + "'");
    std::string target = Path("killed.avi");
    RUN_RESULT run = Shell("(cat '" + source + "'; sleep 4) | " + Tool() + " encode - -o '" + target +
                           "' --resolution '15:1s(NTSC)' --quiet --threads 2 & pid=$!; "
                           "for i in $(seq 600); do s=$(stat -c %s " + Path(".killed.avi.partial-") +
                           "* 2>/dev/null || echo 0); [ \"$s\" -gt 1000000 ] && break; sleep 0.05; done; "
                           "kill -9 $pid; wait $pid; ls " + Path(".killed.avi.partial-*"));
    std::string leftover = run.out.substr(0, run.out.find('\n'));
    ASSERT_TRUE(Exists(leftover)) << run.out << run.err;
    ASSERT_FALSE(Exists(target));

    RUN_RESULT info = Vexa("info '" + leftover + "'");
    EXPECT_EQ(info.status, 1);
    EXPECT_TRUE(Contains(info.out, "the file has no index")) << info.out;
    std::string repaired = Path("salvaged.avi");
    RUN_RESULT fixed = Vexa("repair '" + leftover + "' -o '" + repaired + "'");
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    // The chunk the kill cut short is kept as far as it was written when
    // the codec decodes some of it (a drop frame when it decodes nothing),
    // and named by info; every other frame is whole.
    RUN_RESULT again = Vexa("info '" + repaired + "'");
    const bool cutKept = Contains(fixed.err, "the new file keeps what of it was written");
    if (cutKept) { EXPECT_TRUE(Contains(info.out, "the file ends inside a chunk")) << info.out; }
    EXPECT_EQ(again.status, cutKept ? 1 : 0) << again.out << again.err;
    if (cutKept) { EXPECT_TRUE(Contains(again.out, "Frames checked: 1 of")) << again.out; }

    // Every whole chunk of the leftover, in order, byte for byte; the sound
    // chunks as they were.
    std::vector<uint8_t> left = ReadBytes(leftover), made = ReadBytes(repaired);
    AVI_PARTS parts = SplitAvi(left);
    std::vector<const AVI_PARTS::ITEM*> frames;
    for (const AVI_PARTS::ITEM& c : parts.chunks)
        if (c.tag == "00dc") frames.push_back(&c);
    std::vector<CHUNK> salvaged = AviChunks(made);
    ASSERT_GT(frames.size(), 50u);
    EXPECT_GE(salvaged.size() + 1, frames.size());
    size_t whole = 0;
    for (size_t k = 0; k < salvaged.size() && k < frames.size(); ++k) {
        if (!salvaged[k].size) continue;
        ++whole;
        ASSERT_EQ(salvaged[k].size, frames[k]->data.size()) << "frame " << k;
        EXPECT_EQ(0, memcmp(&made[salvaged[k].offset], frames[k]->data.data(), salvaged[k].size)) << "frame " << k;
    }
    EXPECT_GE(whole + 1, salvaged.size());
    std::vector<int16_t> sound = ChunkSound(made), kept;
    for (const AVI_PARTS::ITEM& c : parts.chunks)
        for (size_t i = 0; c.tag == "01wb" && i + 1 < c.data.size(); i += 2)
            kept.push_back((int16_t)(c.data[i] | c.data[i + 1] << 8));
    EXPECT_GT(sound.size(), 0u);
    ASSERT_LE(sound.size(), kept.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), kept.begin()));
}

}  // namespace

#endif
