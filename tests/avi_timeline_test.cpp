// The host layer's timeline of a TQXn AVI file, on small files built here
// chunk by chunk: their structure is what it reads. Frames are a few bytes
// each (the timeline does not look inside them); what matters is where each
// frame and each piece of sound lands, and what is said of the file.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/avi_timeline.h"

namespace {

void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((uint8_t)(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}
void PutTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + (size_t)i] = (uint8_t)(v >> (8 * i));
}
void Chunk(std::vector<uint8_t>& b, const char* tag, const std::vector<uint8_t>& data) {
    PutTag(b, tag);
    Put32(b, (uint32_t)data.size());
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
}

struct SOUND {
    uint16_t tag = 1, blockAlign = 4, channels = 2, bits = 16;
    uint32_t rate = 48000, bytesPerSecond = 192000;
};

// A capture of `frames` frames (each 40 + n bytes, starting FF D8) with a
// sound chunk of `soundBytes` after each, in one or two RIFF parts.
struct CAPTURE {
    int frames = 10;
    uint32_t soundBytes = 1600;
    SOUND sound;
    bool idx1 = true;            // the legacy index of the first part
    bool absolute = false;       // its offsets counted from the file's start
    int secondPartFrom = -1;     // frames from here on in a RIFF "AVIX" part
    bool openDmlIndex = false;   // ix00/ix01 in each part, listed by indx
    bool killed = false;         // the second part's sizes never written
};

struct BUILT {
    std::vector<uint8_t> file;
    std::vector<size_t> video, sound;  // each chunk's header
};

std::vector<uint8_t> Frame(int n) {
    std::vector<uint8_t> f(40 + (size_t)n, (uint8_t)(0x10 + n));
    f[0] = 0xFF;
    f[1] = 0xD8;
    return f;
}

BUILT Build(const CAPTURE& c) {
    BUILT b;
    std::vector<uint8_t>& f = b.file;
    PutTag(f, "RIFF");
    Put32(f, 0);
    PutTag(f, "AVI ");
    // The header list: the main header, a TQXn video stream, a sound stream.
    std::vector<uint8_t> hdrl;
    PutTag(hdrl, "hdrl");
    std::vector<uint8_t> avih(56, 0);
    Set32(avih, 16, (uint32_t)c.frames);
    Chunk(hdrl, "avih", avih);
    size_t indxAt[2] = {0, 0};
    for (int s = 0; s < 2; ++s) {
        std::vector<uint8_t> strl;
        PutTag(strl, "strl");
        std::vector<uint8_t> strh;
        PutTag(strh, s == 0 ? "vids" : "auds");
        PutTag(strh, s == 0 ? "TQXn" : "\0\0\0\0");
        for (int i = 0; i < 3; ++i) Put32(strh, 0);
        Put32(strh, s == 0 ? 1001 : c.sound.blockAlign);                 // scale
        Put32(strh, s == 0 ? 30000 : c.sound.bytesPerSecond);            // rate
        Put32(strh, 0);                                                  // start
        Put32(strh, s == 0 ? (uint32_t)c.frames : (uint32_t)c.frames * c.soundBytes / c.sound.blockAlign);
        Put32(strh, 0);
        Put32(strh, 0);
        Put32(strh, s == 0 ? 0 : c.sound.blockAlign);                    // sample size
        strh.resize(56, 0);
        Chunk(strl, "strh", strh);
        std::vector<uint8_t> strf;
        if (s == 0) {
            strf.assign(40, 0);
            Set32(strf, 0, 40);
            memcpy(&strf[16], "TQXn", 4);
        } else {
            Put16(strf, c.sound.tag);
            Put16(strf, c.sound.channels);
            Put32(strf, c.sound.rate);
            Put32(strf, c.sound.bytesPerSecond);
            Put16(strf, c.sound.blockAlign);
            Put16(strf, c.sound.bits);
        }
        Chunk(strl, "strf", strf);
        if (c.openDmlIndex) {
            indxAt[s] = 12 + 8 + hdrl.size() + 8 + strl.size() + 8;
            std::vector<uint8_t> indx(24 + 16 * 4, 0);
            Chunk(strl, "indx", indx);
        }
        PutTag(hdrl, "LIST");
        Put32(hdrl, (uint32_t)strl.size());
        hdrl.insert(hdrl.end(), strl.begin(), strl.end());
    }
    std::vector<uint8_t> odml;
    PutTag(odml, "odml");
    std::vector<uint8_t> dmlh(248, 0);
    Set32(dmlh, 0, (uint32_t)c.frames);
    Chunk(odml, "dmlh", dmlh);
    PutTag(hdrl, "LIST");
    Put32(hdrl, (uint32_t)odml.size());
    hdrl.insert(hdrl.end(), odml.begin(), odml.end());
    PutTag(f, "LIST");
    Put32(f, (uint32_t)hdrl.size());
    f.insert(f.end(), hdrl.begin(), hdrl.end());

    // The parts: their movie lists, the OpenDML indexes at each part's end,
    // idx1 at the first part's.
    struct ENTRY { size_t at; uint32_t size; };
    std::vector<ENTRY> entries[2];  // of the part being written
    std::vector<std::pair<size_t, uint32_t>> superEntries[2];
    std::vector<uint8_t> idx1;
    size_t partAt = 0, moviAt = 0;
    auto startPart = [&](bool first) {
        if (!first) {
            partAt = f.size();
            PutTag(f, "RIFF");
            Put32(f, 0);
            PutTag(f, "AVIX");
        }
        moviAt = f.size();
        PutTag(f, "LIST");
        Put32(f, 0);
        PutTag(f, "movi");
    };
    auto endPart = [&](bool first, bool close) {
        if (c.openDmlIndex && close) {
            for (int s = 0; s < 2; ++s) {
                superEntries[s].push_back({f.size(), (uint32_t)entries[s].size()});
                std::vector<uint8_t> ix;
                Put16(ix, 2);
                ix.push_back(0);
                ix.push_back(1);
                Put32(ix, (uint32_t)entries[s].size());
                PutTag(ix, s == 0 ? "00dc" : "01wb");
                Put32(ix, 0);
                Put32(ix, 0);  // base offset 0: offsets from the file's start
                Put32(ix, 0);
                for (const ENTRY& e : entries[s]) {
                    Put32(ix, (uint32_t)e.at + 8);
                    Put32(ix, e.size);
                }
                Chunk(f, s == 0 ? "ix00" : "ix01", ix);
                entries[s].clear();
            }
        }
        if (close) Set32(f, moviAt + 4, (uint32_t)(f.size() - moviAt - 8));
        if (first && c.idx1) {
            PutTag(f, "idx1");
            Put32(f, (uint32_t)idx1.size());
            f.insert(f.end(), idx1.begin(), idx1.end());
        }
        if (close) Set32(f, partAt + 4, (uint32_t)(f.size() - partAt - 8));
    };
    startPart(true);
    bool inFirst = true;
    for (int n = 0; n < c.frames; ++n) {
        if (n == c.secondPartFrom) {
            endPart(true, true);
            inFirst = false;
            startPart(false);
        }
        for (int s = 0; s < 2; ++s) {
            const size_t at = f.size();
            std::vector<uint8_t> data = s == 0 ? Frame(n) : std::vector<uint8_t>(c.soundBytes, (uint8_t)(n + 1));
            Chunk(f, s == 0 ? "00dc" : "01wb", data);
            (s == 0 ? b.video : b.sound).push_back(at);
            entries[s].push_back({at, (uint32_t)data.size()});
            if (inFirst) {
                PutTag(idx1, s == 0 ? "00dc" : "01wb");
                Put32(idx1, s == 0 ? 0x10 : 0);
                Put32(idx1, (uint32_t)(c.absolute ? at : at - moviAt - 8));
                Put32(idx1, (uint32_t)data.size());
            }
        }
    }
    endPart(inFirst, !c.killed);
    if (c.killed) f.resize(b.video.back() + 8 + 20);  // the last frame's chunk cut short
    if (c.openDmlIndex && !c.killed) {
        for (int s = 0; s < 2; ++s) {
            size_t at = indxAt[s];
            f[at] = 4;  // longs per entry
            f[at + 3] = 0;
            Set32(f, at + 4, (uint32_t)superEntries[s].size());
            memcpy(&f[at + 8], s == 0 ? "00dc" : "01wb", 4);
            for (size_t k = 0; k < superEntries[s].size(); ++k) {
                Set32(f, at + 24 + 16 * k, (uint32_t)superEntries[s][k].first);
                Set32(f, at + 24 + 16 * k + 8, 24 + 8 * superEntries[s][k].second);
            }
        }
    }
    return b;
}

size_t ReadMemory(void* opaque, int64_t pos, uint8_t* to, size_t n) {
    const std::vector<uint8_t>* file = (const std::vector<uint8_t>*)opaque;
    if (pos < 0 || (size_t)pos >= file->size()) return 0;
    n = std::min(n, file->size() - (size_t)pos);
    memcpy(to, file->data() + pos, n);
    return n;
}

// Through a pipe: the bytes in order, wherever the reader asks.
struct PIPE {
    const std::vector<uint8_t>* file;
    size_t at = 0;
};
size_t ReadPipe(void* opaque, int64_t, uint8_t* to, size_t n) {
    PIPE* p = (PIPE*)opaque;
    n = std::min(n, p->file->size() - p->at);
    memcpy(to, p->file->data() + p->at, n);
    p->at += n;
    return n;
}

struct READ {
    std::vector<TIMELINE_ITEM> frames, sound;
    std::vector<FILE_FINDING_ENTRY> findings;
    std::string Findings() const {
        std::string s;
        for (const FILE_FINDING_ENTRY& f : findings) s += FileFindingLine(f) + "\n";
        return s;
    }
    bool Has(FILE_FINDING kind) const {
        for (const FILE_FINDING_ENTRY& f : findings)
            if (f.finding == kind) return true;
        return false;
    }
};

READ Read(const std::vector<uint8_t>& file, bool pipe = false) {
    AVI_BYTES bytes;
    PIPE through = {&file};
    if (pipe) {
        bytes.opaque = &through;
        bytes.read = ReadPipe;
    } else {
        bytes.opaque = (void*)&file;
        bytes.read = ReadMemory;
        bytes.size = (int64_t)file.size();
        bytes.seekable = true;
    }
    AVI_TIMELINE timeline;
    std::string problem;
    READ r;
    EXPECT_TRUE(OpenAviTimeline(bytes, 0, &timeline, &problem)) << problem;
    TIMELINE_ITEM item;
    while (NextTimelineItem(&timeline, &item)) (item.sound ? r.sound : r.frames).push_back(item);
    r.findings = TimelineFindings(timeline);
    return r;
}

// Every frame in its place with its own bytes, or damaged as listed.
void ExpectFrames(const READ& r, int frames, const std::vector<int>& damaged = {}) {
    ASSERT_EQ(r.frames.size(), (size_t)frames) << r.Findings();
    for (int n = 0; n < frames; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n));
        const TIMELINE_ITEM& f = r.frames[(size_t)n];
        EXPECT_EQ(f.number, n);
        const bool bad = std::find(damaged.begin(), damaged.end(), n) != damaged.end();
        EXPECT_EQ(f.damaged, bad) << f.reason;
        if (!bad) {
            EXPECT_EQ(f.data, Frame(n));
        }
    }
}

}  // namespace

// The legacy index with offsets from the movie list or from the file's
// start, an OpenDML file indexed part by part, and the same file read
// through a pipe: the same timeline, and nothing said of a whole file.
TEST(AviTimeline, WholeFilesOfEveryIndexingGiveTheSameTimeline) {
    struct {
        const char* name;
        CAPTURE capture;
        bool pipe;
    } cases[] = {
        {"idx1 from the movie list", {}, false},
        {"idx1 from the file's start", [] { CAPTURE c; c.absolute = true; return c; }(), false},
        {"OpenDML, two parts", [] { CAPTURE c; c.secondPartFrom = 6; c.openDmlIndex = true; return c; }(), false},
        {"through a pipe", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BUILT b = Build(c.capture);
        const READ r = Read(b.file, c.pipe);
        ExpectFrames(r, 10);
        ASSERT_EQ(r.sound.size(), 10u);
        for (size_t k = 0; k < r.sound.size(); ++k) {
            EXPECT_EQ(r.sound[k].data, std::vector<uint8_t>(1600, (uint8_t)(k + 1)));
            EXPECT_EQ(r.sound[k].soundBytes, (int64_t)(1600 * k));
        }
        EXPECT_EQ(r.findings.size(), 0u) << r.Findings();
    }
}

// Damage the container hides: what each case gives, frame by frame.
TEST(AviTimeline, DamageBehindTheIndexKeepsEveryFrameInItsPlace) {
    {
        SCOPED_TRACE("the first chunks zeroed, with the sound between them");
        for (bool absolute : {false, true}) {
            CAPTURE c;
            c.absolute = absolute;
            BUILT b = Build(c);
            std::fill(b.file.begin() + (long)b.video[0], b.file.begin() + (long)b.video[4], 0);
            const READ r = Read(b.file);
            ExpectFrames(r, 10, {0, 1, 2, 3});
            EXPECT_NE(r.frames[0].reason.find("no chunk at byte"), std::string::npos) << r.frames[0].reason;
            // The sound in place: silence of their length where the chunks
            // were, the rest as stored.
            ASSERT_EQ(r.sound.size(), 10u);
            for (size_t k = 0; k < 10; ++k)
                EXPECT_EQ(r.sound[k].data, std::vector<uint8_t>(1600, k < 4 ? 0 : (uint8_t)(k + 1))) << k;
            EXPECT_TRUE(r.Has(FILE_SOUND_FILLED)) << r.Findings();
            EXPECT_FALSE(r.Has(FILE_NO_INDEX)) << r.Findings();
        }
    }
    {
        SCOPED_TRACE("a chunk whose name alone was zeroed");
        BUILT b = Build(CAPTURE());
        memset(&b.file[b.video[3]], 0, 4);
        const READ r = Read(b.file);
        ExpectFrames(r, 10);
        EXPECT_TRUE(r.Has(FILE_NAMES_LOST)) << r.Findings();
        CAPTURE unindexed;
        unindexed.idx1 = false;
        b = Build(unindexed);
        memset(&b.file[b.video[3]], 0, 4);
        const READ walked = Read(b.file);
        ExpectFrames(walked, 10);
        EXPECT_FALSE(walked.Has(FILE_LOST_STRETCH)) << walked.Findings();
    }
    {
        SCOPED_TRACE("zero bytes after the last chunk");
        CAPTURE unindexed;
        unindexed.idx1 = false;
        BUILT b = Build(unindexed);
        b.file.resize(b.file.size() + 100000, 0);
        const READ r = Read(b.file);
        ExpectFrames(r, 10);
        EXPECT_TRUE(r.Has(FILE_ZERO_TAIL)) << r.Findings();
        EXPECT_FALSE(r.Has(FILE_LOST_STRETCH)) << r.Findings();
        EXPECT_FALSE(FileFindingIsFault(FILE_ZERO_TAIL));
    }
    {
        SCOPED_TRACE("idx1 cut in half");
        BUILT b = Build(CAPTURE());
        b.file.resize(b.file.size() - 160);
        const READ r = Read(b.file);
        ExpectFrames(r, 10);
        EXPECT_TRUE(r.Has(FILE_INDEX_CUT)) << r.Findings();
        EXPECT_NE(r.Findings().find("10 of its 20 entries are there"), std::string::npos) << r.Findings();
    }
    {
        SCOPED_TRACE("an OpenDML capture killed in its second part");
        CAPTURE c;
        c.secondPartFrom = 6;
        c.openDmlIndex = true;
        c.killed = true;
        const READ r = Read(Build(c).file);
        ExpectFrames(r, 10, {9});
        EXPECT_TRUE(r.Has(FILE_CUT)) << r.Findings();
        EXPECT_NE(r.Findings().find("frames 6 to 9"), std::string::npos) << r.Findings();
        EXPECT_NE(r.Findings().find("RIFF part 2"), std::string::npos) << r.Findings();
        EXPECT_TRUE(r.Has(FILE_LAST_CHUNK_CUT)) << r.Findings();
    }
}

// Sound that cannot be read: blocks that can be made silent become silence
// of their length; other sound is named with the shift it causes.
TEST(AviTimeline, LostSoundIsSilenceOfItsLengthOrNamedWithItsShift) {
    struct {
        const char* name;
        SOUND sound;
        bool filled;
    } cases[] = {
        {"PCM", SOUND(), true},
        {"IMA ADPCM", [] { SOUND s; s.tag = 0x11; s.blockAlign = 400; s.bits = 4; s.bytesPerSecond = 24000; return s; }(), true},
        {"MPEG layer 3", [] { SOUND s; s.tag = 0x55; s.blockAlign = 1; s.bits = 0; s.bytesPerSecond = 16000; return s; }(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CAPTURE capture;
        capture.sound = c.sound;
        BUILT b = Build(capture);
        // The sound chunk after frame 2 lost to a bad sector.
        std::fill(b.file.begin() + (long)b.sound[2], b.file.begin() + (long)b.sound[2] + 1608, 0);
        const READ r = Read(b.file);
        ExpectFrames(r, 10);
        ASSERT_EQ(r.sound.size(), c.filled ? 10u : 9u);
        if (c.filled) {
            EXPECT_TRUE(r.sound[2].silence);
            EXPECT_EQ(r.sound[2].data.size(), 1600u);
            EXPECT_EQ(r.sound[3].soundBytes, 4800);
            EXPECT_TRUE(r.Has(FILE_SOUND_FILLED)) << r.Findings();
        } else {
            EXPECT_TRUE(r.Has(FILE_SOUND_LOST)) << r.Findings();
            EXPECT_NE(r.Findings().find("comes 0.100 s early"), std::string::npos) << r.Findings();
        }
    }
}
