// Many streams in one process: an instance of every kind compressing and
// one decompressing, all open at once, their messages interleaved with what
// other instances do between a begin and its frames (queries and state
// records of other kinds, begins, opens and closes). Every frame is the
// frame the instance makes alone, byte for byte, and so is every decoded
// bitmap.
#include <string.h>

#include <functional>
#include <string>

#include "format/codec_format.h"
#include "format/resolution_table.h"
#include "tests/pictures.h"
#include "tests/test_support.h"

namespace {

// One stream of one kind: the state record that selects it, its pictures
// and format block, and what one instance makes of them alone.
struct STREAM {
    int choice = 0;
    std::string name;
    uint8_t state[8] = {'M', 'C', 0, 0, 0, 0, 0, 0};
    BITMAPINFOHEADER input{};
    CODEC_FORMAT format{};
    BITMAPINFOHEADER bitmapFormat{};
    PICTURE picture;
    std::vector<uint8_t> frame;   // as compressed alone
    std::vector<uint8_t> bitmap;  // that frame decoded alone
    DWORD_PTR compressor = 0, decompressor = 0;
};

// Every JPEG field carries the length of the field this process wrote
// before it: the one place where streams of one process meet in the bytes.
std::vector<uint8_t> WithoutPreviousFieldSizes(std::vector<uint8_t> frame) {
    if (frame.size() < 2 || frame[0] != 0xFF || frame[1] != 0xD8) return frame;
    size_t offset = 0;
    while (offset + 35 <= frame.size()) {
        const uint32_t size = ((uint32_t)frame[offset + 12] << 24) | ((uint32_t)frame[offset + 13] << 16) |
                              ((uint32_t)frame[offset + 14] << 8) | frame[offset + 15];
        memset(frame.data() + offset + 31, 0, 4);
        if (size == 0) break;
        offset += size;
    }
    return frame;
}

class InstancesTest : public ::testing::Test {
public:
    TempConfigHome home;
    LoadedCodec codec;
    std::vector<STREAM> streams;

    void SetUp() override {
        ASSERT_TRUE(codec.ok());
        for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
            const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
            STREAM s;
            s.choice = choice;
            s.name = c.name;
            s.state[2] = (uint8_t)c.code;
            s.state[4] = strcmp(c.standard, "NTSC") == 0 ? 1 : 2;
            streams.push_back(s);
        }
        // Each kind alone, on an instance of its own: the reference.
        for (STREAM& s : streams) {
            SCOPED_TRACE(s.name);
            const DWORD_PTR id = codec.Open();
            ASSERT_NE(id, 0u);
            ASSERT_EQ(codec.Send(id, ICM_SETSTATE, (LPARAM)s.state, 8), 8);
            const BITMAPINFOHEADER any = RgbFormat(720, 486);
            ASSERT_EQ(codec.Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&any, (LPARAM)&s.format), ICERR_OK);
            s.input = RgbFormat(s.format.header.biWidth, s.format.header.biHeight);
            s.bitmapFormat = s.input;
            s.picture = MakePicture(PICTURE_BARS, s.input.biWidth, s.input.biHeight, (unsigned)s.choice);
            ASSERT_EQ(codec.Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&s.input, (LPARAM)&s.format), ICERR_OK);
            ASSERT_EQ(Compress(id, s, &s.frame), ICERR_OK);
            codec.Send(id, ICM_COMPRESS_END);
            ASSERT_EQ(codec.Send(id, ICM_DECOMPRESS_BEGIN, (LPARAM)&s.format, (LPARAM)&s.bitmapFormat), ICERR_OK);
            ASSERT_EQ(Decompress(id, s, s.format, &s.bitmap), ICERR_OK);
            codec.Close(id);
            // The bars came back: the reference is a picture.
            PICTURE decoded = s.picture;
            ASSERT_EQ(s.bitmap.size(), decoded.pixels.size());
            decoded.pixels = s.bitmap;
            EXPECT_GT(PicturePsnr(decoded, s.picture), 20.0);
        }
    }

    LRESULT Compress(DWORD_PTR id, const STREAM& s, std::vector<uint8_t>* frame) {
        frame->assign((size_t)codec.Send(id, ICM_COMPRESS_GET_SIZE, (LPARAM)&s.input, (LPARAM)&s.format), 0);
        CODEC_FORMAT output = s.format;
        DWORD flags = 0;
        ICCOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = (BITMAPINFOHEADER*)&s.input;
        request.lpInput = (void*)s.picture.pixels.data();
        request.lpbiOutput = &output.header;
        request.lpOutput = frame->data();
        request.lpdwFlags = &flags;
        const LRESULT result = codec.Send(id, ICM_COMPRESS, (LPARAM)&request, sizeof request);
        frame->resize(result == ICERR_OK ? output.header.biSizeImage : 0);
        return result;
    }

    // A frame of stream s decoded with the stream format `named` given to
    // the frame; the bitmap starts filled with 0xAB.
    LRESULT Decompress(DWORD_PTR id, const STREAM& s, const CODEC_FORMAT& named, std::vector<uint8_t>* bitmap) {
        CODEC_FORMAT input = named;
        input.header.biSizeImage = (DWORD)s.frame.size();
        BITMAPINFOHEADER output = s.bitmapFormat;
        bitmap->assign(output.biSizeImage, 0xAB);
        ICDECOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = &input.header;
        request.lpInput = (void*)s.frame.data();
        request.lpbiOutput = &output;
        request.lpOutput = bitmap->data();
        return codec.Send(id, ICM_DECOMPRESS, (LPARAM)&request, sizeof request);
    }
};

// What happens between a begin and a frame, or between two frames: `self`
// is the stream whose frames follow, `other` a stream of another kind.
struct INTERFERENCE {
    const char* what;
    std::function<void(InstancesTest*, STREAM& self, STREAM& other)> run;
};

TEST_F(InstancesTest, EveryKindAtOnceWithMessagesOfOtherKindsInBetween) {
    const INTERFERENCE interferences[] = {
        {"nothing", [](InstancesTest*, STREAM&, STREAM&) {}},
        {"another instance's query of another kind",
         [](InstancesTest* t, STREAM&, STREAM& other) {
             EXPECT_EQ(t->codec.Send(other.decompressor, ICM_DECOMPRESS_QUERY, (LPARAM)&other.format,
                                     (LPARAM)&other.bitmapFormat),
                       ICERR_OK);
         }},
        {"another instance's output format request of another kind",
         [](InstancesTest* t, STREAM&, STREAM& other) {
             BITMAPINFOHEADER offered;
             EXPECT_EQ(t->codec.Send(other.compressor, ICM_DECOMPRESS_GET_FORMAT, (LPARAM)&other.format,
                                     (LPARAM)&offered),
                       ICERR_OK);
         }},
        {"the instance's own query of another kind",
         [](InstancesTest* t, STREAM& self, STREAM& other) {
             EXPECT_EQ(t->codec.Send(self.decompressor, ICM_DECOMPRESS_QUERY, (LPARAM)&other.format, 0), ICERR_OK);
         }},
        {"another instance's state record of another kind",
         [](InstancesTest* t, STREAM&, STREAM& other) {
             EXPECT_EQ(t->codec.Send(other.decompressor, ICM_SETSTATE, (LPARAM)other.state, 8), 8);
         }},
        {"a new instance's decompression of another kind",
         [](InstancesTest* t, STREAM&, STREAM& other) {
             const DWORD_PTR id = t->codec.Open();
             EXPECT_EQ(t->codec.Send(id, ICM_DECOMPRESS_BEGIN, (LPARAM)&other.format, (LPARAM)&other.bitmapFormat),
                       ICERR_OK);
             std::vector<uint8_t> bitmap;
             EXPECT_EQ(t->Decompress(id, other, other.format, &bitmap), ICERR_OK);
             EXPECT_TRUE(bitmap == other.bitmap);
             t->codec.Close(id);
         }},
        {"a new instance's compression of another kind, its state record first",
         [](InstancesTest* t, STREAM&, STREAM& other) {
             const DWORD_PTR id = t->codec.Open();
             EXPECT_EQ(t->codec.Send(id, ICM_SETSTATE, (LPARAM)other.state, 8), 8);
             EXPECT_EQ(t->codec.Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&other.input, (LPARAM)&other.format),
                       ICERR_OK);
             std::vector<uint8_t> frame;
             EXPECT_EQ(t->Compress(id, other, &frame), ICERR_OK);
             EXPECT_TRUE(WithoutPreviousFieldSizes(frame) == WithoutPreviousFieldSizes(other.frame));
             // Closed in the middle of its sequence.
             t->codec.Close(id);
         }},
        {"an instance opened and closed, and a closed id's messages",
         [](InstancesTest* t, STREAM&, STREAM& other) {
             const DWORD_PTR id = t->codec.Open();
             t->codec.Close(id);
             EXPECT_EQ(t->codec.Send(id, ICM_DECOMPRESS_QUERY, (LPARAM)&other.format, 0), ICERR_BADHANDLE);
             EXPECT_EQ(t->codec.Send(id, ICM_SETSTATE, (LPARAM)other.state, 8), ICERR_BADHANDLE);
         }},
    };
    const int kinds = (int)streams.size(), cases = (int)(sizeof interferences / sizeof interferences[0]);

    // Every compressor begins right after its own state record, so every
    // later one changes the settings under the sequences already running;
    // the decompressors begin with their streams' blocks one after another.
    for (STREAM& s : streams) {
        s.compressor = codec.Open();
        s.decompressor = codec.Open();
        ASSERT_TRUE(s.compressor && s.decompressor);
        ASSERT_EQ(codec.Send(s.compressor, ICM_SETSTATE, (LPARAM)s.state, 8), 8);
        ASSERT_EQ(codec.Send(s.compressor, ICM_COMPRESS_BEGIN, (LPARAM)&s.input, (LPARAM)&s.format), ICERR_OK);
        ASSERT_EQ(codec.Send(s.decompressor, ICM_DECOMPRESS_BEGIN, (LPARAM)&s.format, (LPARAM)&s.bitmapFormat),
                  ICERR_OK);
    }
    // Three rounds; round r gives kind k interference (k + 3r) of the table,
    // so every interference meets several kinds.
    for (int round = 0; round < 3; ++round) {
        for (int k = 0; k < kinds; ++k) {
            STREAM& self = streams[(size_t)k];
            STREAM& other = streams[(size_t)((k + 1 + round) % kinds)];
            const INTERFERENCE& interference = interferences[(k + 3 * round) % cases];
            SCOPED_TRACE(self.name + ", with " + interference.what + " (" + other.name + ")");
            interference.run(this, self, other);
            std::vector<uint8_t> frame;
            ASSERT_EQ(Compress(self.compressor, self, &frame), ICERR_OK);
            EXPECT_TRUE(WithoutPreviousFieldSizes(frame) == WithoutPreviousFieldSizes(self.frame));
            interference.run(this, self, other);
            std::vector<uint8_t> bitmap;
            ASSERT_EQ(Decompress(self.decompressor, self, self.format, &bitmap), ICERR_OK);
            EXPECT_TRUE(bitmap == self.bitmap);
        }
    }
    for (STREAM& s : streams) {
        EXPECT_EQ(codec.Send(s.compressor, ICM_COMPRESS_END), ICERR_OK);
        EXPECT_EQ(codec.Send(s.decompressor, DRV_CLOSE), 1);
        EXPECT_EQ(codec.Send(s.compressor, DRV_CLOSE), 1);
    }
}

// Which resolution a frame is decoded with, and which frames a running
// sequence refuses: a row per sequence of messages, on two instances A and
// B and two streams of different sizes, "20:1(NTSC)" (s) and "15:1s(PAL)"
// (t).
TEST_F(InstancesTest, TheResolutionEachFrameIsDecodedWith) {
    const STREAM* s = nullptr;
    const STREAM* t = nullptr;
    for (const STREAM& k : streams) {
        if (k.name == "20:1" && k.state[4] == 1) s = &k;
        if (k.name == "15:1s" && k.state[4] == 2) t = &k;
    }
    ASSERT_TRUE(s && t);
    enum { A, B };
    enum STEP_KIND { QUERY, BEGIN, END };
    struct STEP {
        int instance;
        STEP_KIND kind;
        bool ofT;  // the stream t's format (and frame), else s's
    };
    struct CASE {
        const char* what;
        std::vector<STEP> steps;
        // The last step is A's frame of s (given s's format): decoded as
        // alone, or refused with the bitmap untouched.
        bool decoded;
    };
    const CASE cases[] = {
        {"A's sequence, B's query of another kind in between", {{A, BEGIN, false}, {B, QUERY, true}}, true},
        {"A's sequence, B's sequence of another kind begun in between", {{A, BEGIN, false}, {B, BEGIN, true}}, true},
        {"A's sequence, A's own query of another kind in between", {{A, BEGIN, false}, {A, QUERY, true}}, true},
        {"A begun twice, the second with another stream: a frame of the first", {{A, BEGIN, false}, {A, BEGIN, true}},
         false},
        {"no sequence: A's own query, then B's of another kind", {{A, QUERY, false}, {B, QUERY, true}}, true},
        {"A's sequence ended: A's own query stands", {{A, BEGIN, false}, {B, QUERY, true}, {A, END, false}}, true},
        // An instance that never saw a format block takes the process's last
        // one, as every instance did before: here B's query of s.
        {"no sequence, no query of A's own: B's query", {{B, QUERY, true}, {B, QUERY, false}}, true},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const DWORD_PTR ids[2] = {codec.Open(), codec.Open()};
        for (const STEP& step : c.steps) {
            const STREAM& k = step.ofT ? *t : *s;
            const DWORD_PTR id = ids[step.instance];
            switch (step.kind) {
                case QUERY:
                    ASSERT_EQ(codec.Send(id, ICM_DECOMPRESS_QUERY, (LPARAM)&k.format, 0), ICERR_OK);
                    break;
                case BEGIN:
                    ASSERT_EQ(codec.Send(id, ICM_DECOMPRESS_BEGIN, (LPARAM)&k.format, (LPARAM)&k.bitmapFormat),
                              ICERR_OK);
                    break;
                case END:
                    ASSERT_EQ(codec.Send(id, ICM_DECOMPRESS_END), ICERR_OK);
                    break;
            }
        }
        std::vector<uint8_t> bitmap;
        const LRESULT result = Decompress(ids[A], *s, s->format, &bitmap);
        if (c.decoded) {
            EXPECT_EQ(result, ICERR_OK);
            EXPECT_TRUE(bitmap == s->bitmap);
        } else {
            EXPECT_EQ(result, ICERR_BADFORMAT);
            EXPECT_EQ(bitmap, std::vector<uint8_t>(bitmap.size(), 0xAB));
        }
        // ICM_GETSTATE tells the process's last format block, whichever
        // instance it came with.
        uint8_t state[8];
        ASSERT_EQ(codec.Send(ids[B], ICM_GETSTATE, (LPARAM)state, 8), ICERR_OK);
        bool lastOfT = false;
        for (const STEP& step : c.steps)
            if (step.kind != END) lastOfT = step.ofT;
        const STREAM& last = lastOfT ? *t : *s;
        EXPECT_EQ(state[2], last.state[2]);
        EXPECT_EQ(state[4], last.state[4]);
        codec.Close(ids[A]);
        codec.Close(ids[B]);
    }
}

// An instance closed and another opened right after it (where the heap
// hands out the same memory again): the old id is refused and reaches
// nothing of the new instance, whose sequence goes on undisturbed.
TEST_F(InstancesTest, AStaleIdNeverReachesTheInstanceOpenedAfterIt) {
    const STREAM& s = streams[3];  // "20:1(NTSC)", whose frames use the work buffer
    DWORD_PTR old = codec.Open();
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(codec.Send(old, ICM_COMPRESS_BEGIN, (LPARAM)&s.input, (LPARAM)&s.format), ICERR_OK);
        ASSERT_EQ(codec.Send(old, DRV_CLOSE), 1);
        const DWORD_PTR next = codec.Open();
        ASSERT_NE(next, old);
        ASSERT_EQ(codec.Send(next, ICM_COMPRESS_BEGIN, (LPARAM)&s.input, (LPARAM)&s.format), ICERR_OK);
        EXPECT_EQ(codec.Send(old, ICM_COMPRESS_END), ICERR_BADHANDLE);
        EXPECT_EQ(codec.Send(old, DRV_CLOSE), 0);
        std::vector<uint8_t> frame;
        ASSERT_EQ(Compress(next, s, &frame), ICERR_OK);
        EXPECT_TRUE(WithoutPreviousFieldSizes(frame) == WithoutPreviousFieldSizes(s.frame));
        old = next;
    }
    EXPECT_EQ(codec.Send(old, DRV_CLOSE), 1);
}

// Which resolution a sequence's frames are made with: the one its begin
// found, and where the begin names a full format block of another choice,
// the block's. Instances A and B, streams s ("20:1(NTSC)") and t
// ("15:1s(PAL)"); every case ends with A compressing s's picture.
TEST_F(InstancesTest, TheResolutionEachFrameIsCompressedWith) {
    const STREAM* s = nullptr;
    const STREAM* t = nullptr;
    for (const STREAM& k : streams) {
        if (k.name == "20:1" && k.state[4] == 1) s = &k;
        if (k.name == "15:1s" && k.state[4] == 2) t = &k;
    }
    ASSERT_TRUE(s && t);
    enum { A, B };
    enum STEP_KIND { STATE, BEGIN, BEGIN_PLAIN };
    struct STEP {
        int instance;
        STEP_KIND kind;
        const STREAM* stream;
    };
    struct CASE {
        const char* what;
        std::vector<STEP> steps;
        const STREAM* made;  // the kind of A's frames
    };
    const CASE cases[] = {
        {"B's state record between A's begin and its frames", {{A, STATE, s}, {A, BEGIN, s}, {B, STATE, t}}, s},
        {"B's state record between A's format block and its begin", {{A, STATE, s}, {B, STATE, t}, {A, BEGIN, s}}, s},
        {"A's own state record between its format block and its begin", {{A, STATE, t}, {A, BEGIN, s}}, s},
        {"A's second begin after B's state record", {{A, STATE, s}, {A, BEGIN, s}, {B, STATE, t}, {A, BEGIN, s}}, s},
        // A plain header names no resolution: the settings' at the begin.
        {"A's begin with a plain header after B's state record", {{A, STATE, s}, {B, STATE, t}, {A, BEGIN_PLAIN, s}},
         t},
        {"A's begin with a plain header, then B's state record", {{A, STATE, s}, {A, BEGIN_PLAIN, s}, {B, STATE, t}},
         s},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const DWORD_PTR ids[2] = {codec.Open(), codec.Open()};
        for (const STEP& step : c.steps) {
            const DWORD_PTR id = ids[step.instance];
            CODEC_FORMAT plain = step.stream->format;
            plain.header.biSize = sizeof(BITMAPINFOHEADER);
            switch (step.kind) {
                case STATE:
                    ASSERT_EQ(codec.Send(id, ICM_SETSTATE, (LPARAM)step.stream->state, 8), 8);
                    break;
                case BEGIN:
                    ASSERT_EQ(codec.Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&step.stream->input,
                                         (LPARAM)&step.stream->format),
                              ICERR_OK);
                    break;
                case BEGIN_PLAIN:
                    ASSERT_EQ(codec.Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&step.stream->input, (LPARAM)&plain),
                              ICERR_OK);
                    break;
            }
        }
        std::vector<uint8_t> frame;
        ASSERT_EQ(Compress(ids[A], *s, &frame), ICERR_OK);
        ASSERT_GT(frame.size(), 36u);
        // The code and standard bytes of the first field's header.
        EXPECT_EQ(frame[35], c.made->state[2]);
        EXPECT_EQ(frame[36], c.made->state[4]);
        if (c.made == s) EXPECT_TRUE(WithoutPreviousFieldSizes(frame) == WithoutPreviousFieldSizes(s->frame));
        codec.Close(ids[A]);
        codec.Close(ids[B]);
    }
}

}  // namespace
