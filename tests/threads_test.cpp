// Several threads, each with its own instance, compressing and
// decompressing at the same time: every frame comes back as a single thread
// would have made it. Run under ThreadSanitizer in CI.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "tests/pictures.h"
#include "tests/test_support.h"

namespace {


struct WORKLOAD {
    const LoadedCodec* codec;
    uint8_t format[96];
    BITMAPINFOHEADER input;
    PICTURE picture;
    std::vector<uint8_t> referenceFrame;
    std::vector<uint8_t> referenceBitmap;
};

// The bytes of a JPEG field that hold the size of the field written before
// it: process-wide, so they interleave between threads.
void ClearPreviousFieldSizes(std::vector<uint8_t>& frame, bool jpeg) {
    if (!jpeg) return;
    size_t offset = 0;
    while (offset + 35 <= frame.size()) {
        uint32_t n = ((uint32_t)frame[offset + 12] << 24) | (frame[offset + 13] << 16) | (frame[offset + 14] << 8) |
                     frame[offset + 15];
        memset(frame.data() + offset + 31, 0, 4);
        if (n == 0) break;
        offset += n;
    }
}

std::vector<uint8_t> CompressOne(const LoadedCodec& codec, DWORD_PTR id, WORKLOAD& w) {
    std::vector<uint8_t> frame((size_t)codec.Send(id, ICM_COMPRESS_GET_SIZE, (LPARAM)&w.input, (LPARAM)w.format));
    ICCOMPRESS request;
    memset(&request, 0, sizeof request);
    DWORD flags = 0;
    BITMAPINFOHEADER output;
    memcpy(&output, w.format, sizeof output);
    request.lpbiInput = &w.input;
    request.lpInput = w.picture.pixels.data();
    request.lpbiOutput = &output;
    request.lpOutput = frame.data();
    request.lpdwFlags = &flags;
    if (codec.Send(id, ICM_COMPRESS, (LPARAM)&request, sizeof request) != ICERR_OK) return {};
    frame.resize(output.biSizeImage);
    return frame;
}

std::vector<uint8_t> DecompressOne(const LoadedCodec& codec, DWORD_PTR id, WORKLOAD& w,
                                   const std::vector<uint8_t>& frame) {
    BITMAPINFOHEADER input;
    memcpy(&input, w.format, sizeof input);
    input.biSizeImage = (DWORD)frame.size();
    BITMAPINFOHEADER output = RgbFormat(input.biWidth, input.biHeight);
    std::vector<uint8_t> bitmap(output.biSizeImage);
    ICDECOMPRESS request;
    memset(&request, 0, sizeof request);
    request.lpbiInput = &input;
    request.lpInput = (void*)frame.data();
    request.lpbiOutput = &output;
    request.lpOutput = bitmap.data();
    if (codec.Send(id, ICM_DECOMPRESS, (LPARAM)&request, sizeof request) != ICERR_OK) return {};
    return bitmap;
}

void RunThreads(const uint8_t state[8], bool jpeg) {
    TempConfigHome home;
    LoadedCodec codec;
    ASSERT_TRUE(codec.ok());
    DWORD_PTR setup = codec.Open();
    ASSERT_EQ(codec.Send(setup, ICM_SETSTATE, (LPARAM)state, 8), 8);

    // Inputs of several kinds: the picture's own size, resampled, 32-bit,
    // top-down.
    const struct {
        int width, height, bitCount;
        PICTURE_KIND kind;
    } inputs[4] = {{720, 486, 24, PICTURE_BARS},
                   {360, 240, 24, PICTURE_GRADIENT},
                   {720, 486, 32, PICTURE_LINE_PARITY},
                   {720, -486, 24, PICTURE_NOISE}};
    WORKLOAD loads[4];
    for (int i = 0; i < 4; ++i) {
        WORKLOAD& w = loads[i];
        w.codec = &codec;
        int height = inputs[i].height < 0 ? -inputs[i].height : inputs[i].height;
        PICTURE p = MakePicture(inputs[i].kind, inputs[i].width, height, (unsigned)i + 1);
        w.input = RgbFormat(inputs[i].width, inputs[i].height, inputs[i].bitCount);
        if (inputs[i].bitCount == 32) {
            std::vector<uint8_t> wide((size_t)inputs[i].width * 4 * height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < inputs[i].width; ++x) {
                    memcpy(&wide[((size_t)y * inputs[i].width + x) * 4], p.pixels.data() + (size_t)y * p.stride + x * 3, 3);
                    wide[((size_t)y * inputs[i].width + x) * 4 + 3] = 0x5A;
                }
            p.pixels = wide;
        }
        w.picture = p;
        ASSERT_EQ(codec.Send(setup, ICM_COMPRESS_GET_FORMAT, (LPARAM)&w.input, (LPARAM)w.format), ICERR_OK);
        ASSERT_EQ(codec.Send(setup, ICM_COMPRESS_BEGIN, (LPARAM)&w.input, (LPARAM)w.format), ICERR_OK);
        w.referenceFrame = CompressOne(codec, setup, w);
        ASSERT_FALSE(w.referenceFrame.empty());
        codec.Send(setup, ICM_COMPRESS_END);
        BITMAPINFOHEADER out = RgbFormat(((BITMAPINFOHEADER*)w.format)->biWidth, ((BITMAPINFOHEADER*)w.format)->biHeight);
        ASSERT_EQ(codec.Send(setup, ICM_DECOMPRESS_QUERY, (LPARAM)w.format, (LPARAM)&out), ICERR_OK);
        w.referenceBitmap = DecompressOne(codec, setup, w, w.referenceFrame);
        ASSERT_FALSE(w.referenceBitmap.empty());
        ClearPreviousFieldSizes(w.referenceFrame, jpeg);
    }
    codec.Close(setup);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    const int rounds = 12;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            WORKLOAD& w = loads[t % 4];
            DWORD_PTR id = codec.Open();
            if (!id) {
                ++failures;
                return;
            }
            bool compressing = t < 4;
            if (compressing) {
                codec.Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&w.input, (LPARAM)w.format);
            } else {
                BITMAPINFOHEADER out = RgbFormat(((BITMAPINFOHEADER*)w.format)->biWidth,
                                                 ((BITMAPINFOHEADER*)w.format)->biHeight);
                codec.Send(id, ICM_DECOMPRESS_BEGIN, (LPARAM)w.format, (LPARAM)&out);
            }
            for (int r = 0; r < rounds; ++r) {
                if (compressing) {
                    std::vector<uint8_t> frame = CompressOne(codec, id, w);
                    ClearPreviousFieldSizes(frame, jpeg);
                    if (frame != w.referenceFrame) ++failures;
                } else {
                    BITMAPINFOHEADER out = RgbFormat(((BITMAPINFOHEADER*)w.format)->biWidth,
                                                     ((BITMAPINFOHEADER*)w.format)->biHeight);
                    codec.Send(id, ICM_DECOMPRESS_QUERY, (LPARAM)w.format, (LPARAM)&out);
                    std::vector<uint8_t> frame = w.referenceFrame;
                    if (DecompressOne(codec, id, w, frame) != w.referenceBitmap) ++failures;
                }
            }
            codec.Send(id, compressing ? ICM_COMPRESS_END : ICM_DECOMPRESS_END);
            codec.Close(id);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Threads, EightInstancesJpeg) {
    const uint8_t state[8] = {'M', 'C', 0x52, 0, 1, 0, 0, 0};  // "20:1(NTSC)"
    RunThreads(state, true);
}

TEST(Threads, EightInstancesUncompressed) {
    const uint8_t state[8] = {'M', 'C', 0x98, 0, 2, 0, 0, 0};  // "1:1p(PAL)"
    RunThreads(state, false);
}

}  // namespace

// Opens and closes on eight threads at once, each thread checking its own
// instance and an id never given: the list of open instances stays whole,
// and every lookup finds exactly the instances that are open.
TEST(Threads, OpensAndClosesOnEveryThreadKeepTheInstanceListWhole) {
    TempConfigHome home;
    LoadedCodec codec;
    ASSERT_TRUE(codec.ok());
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                DWORD_PTR id = codec.Open();
                if (!id) {
                    ++failures;
                    continue;
                }
                if (codec.Send(id, ICM_GETINFO, 0, 0) != (LRESULT)sizeof(ICINFO)) ++failures;
                if (codec.Send(0x1234, ICM_GETINFO, 0, 0) != ICERR_BADHANDLE) ++failures;
                if (codec.Send(id + 8, ICM_DECOMPRESS_END) != ICERR_BADHANDLE) ++failures;
                if (codec.Send(id, DRV_CLOSE) != 1) ++failures;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

namespace {

// A stream of one kind as the tests below use it: its state record, format
// block and picture, and the frame and bitmap one instance makes of them
// alone.
struct KIND {
    uint8_t state[8];
    BITMAPINFOHEADER input;
    uint8_t format[96];
    BITMAPINFOHEADER bitmapFormat;
    PICTURE picture;
    std::vector<uint8_t> frame;   // previous field sizes cleared
    std::vector<uint8_t> whole;   // as compressed
    std::vector<uint8_t> bitmap;  // decoded
};

std::vector<uint8_t> CompressKind(const LoadedCodec& codec, DWORD_PTR id, const KIND& k) {
    std::vector<uint8_t> frame((size_t)codec.Send(id, ICM_COMPRESS_GET_SIZE, (LPARAM)&k.input, (LPARAM)k.format));
    BITMAPINFOHEADER output;
    memcpy(&output, k.format, sizeof output);
    DWORD flags = 0;
    ICCOMPRESS request;
    memset(&request, 0, sizeof request);
    request.lpbiInput = (BITMAPINFOHEADER*)&k.input;
    request.lpInput = (void*)k.picture.pixels.data();
    request.lpbiOutput = &output;
    request.lpOutput = frame.data();
    request.lpdwFlags = &flags;
    if (codec.Send(id, ICM_COMPRESS, (LPARAM)&request, sizeof request) != ICERR_OK) return {};
    frame.resize(output.biSizeImage);
    return frame;
}

LRESULT DecompressKind(const LoadedCodec& codec, DWORD_PTR id, const KIND& k, std::vector<uint8_t>* bitmap) {
    uint8_t input[96];
    memcpy(input, k.format, sizeof input);
    ((BITMAPINFOHEADER*)input)->biSizeImage = (DWORD)k.whole.size();
    BITMAPINFOHEADER output = k.bitmapFormat;
    bitmap->assign(output.biSizeImage, 0);
    ICDECOMPRESS request;
    memset(&request, 0, sizeof request);
    request.lpbiInput = (BITMAPINFOHEADER*)input;
    request.lpInput = (void*)k.whole.data();
    request.lpbiOutput = &output;
    request.lpOutput = bitmap->data();
    return codec.Send(id, ICM_DECOMPRESS, (LPARAM)&request, sizeof request);
}

// Kinds of every shape: one field, two fields of either order, fields of
// raw samples.
void MakeKinds(const LoadedCodec& codec, std::vector<KIND>* kinds) {
    const uint8_t states[4][8] = {{'M', 'C', 0x4E, 0, 1, 0, 0, 0},   // 15:1s(NTSC)
                                  {'M', 'C', 0x4E, 0, 2, 0, 0, 0},   // 15:1s(PAL)
                                  {'M', 'C', 0x52, 0, 2, 0, 0, 0},   // 20:1(PAL)
                                  {'M', 'C', 0x98, 0, 1, 0, 0, 0}};  // 1:1p(NTSC)
    const DWORD_PTR id = codec.Open();
    ASSERT_NE(id, 0u);
    for (int i = 0; i < 4; ++i) {
        KIND k;
        memcpy(k.state, states[i], 8);
        ASSERT_EQ(codec.Send(id, ICM_SETSTATE, (LPARAM)k.state, 8), 8);
        const BITMAPINFOHEADER any = RgbFormat(720, 486);
        ASSERT_EQ(codec.Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&any, (LPARAM)k.format), ICERR_OK);
        const BITMAPINFOHEADER* f = (const BITMAPINFOHEADER*)k.format;
        k.input = RgbFormat(f->biWidth, f->biHeight);
        k.bitmapFormat = k.input;
        k.picture = MakePicture(PICTURE_LINE_PARITY, f->biWidth, f->biHeight, (unsigned)i + 3);
        ASSERT_EQ(codec.Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&k.input, (LPARAM)k.format), ICERR_OK);
        k.whole = CompressKind(codec, id, k);
        ASSERT_FALSE(k.whole.empty());
        codec.Send(id, ICM_COMPRESS_END);
        k.frame = k.whole;
        ClearPreviousFieldSizes(k.frame, i != 3);
        ASSERT_EQ(codec.Send(id, ICM_DECOMPRESS_BEGIN, (LPARAM)k.format, (LPARAM)&k.bitmapFormat), ICERR_OK);
        ASSERT_EQ(DecompressKind(codec, id, k, &k.bitmap), ICERR_OK);
        codec.Send(id, ICM_DECOMPRESS_END);
        kinds->push_back(k);
    }
    codec.Close(id);
}

}  // namespace

// Sixteen threads with an instance each, four kinds: decoders that begin
// once and then only decode, decoders that query another kind before every
// frame, compressors that send a state record of another kind before every
// frame, compressors that ask for formats and the state between frames.
// Every frame and every bitmap is what its instance makes alone.
TEST(Threads, SixteenInstancesOfFourKindsTakeNothingFromEachOther) {
    TempConfigHome home;
    LoadedCodec codec;
    ASSERT_TRUE(codec.ok());
    std::vector<KIND> kinds;
    MakeKinds(codec, &kinds);
    ASSERT_EQ(kinds.size(), 4u);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            const KIND& k = kinds[(size_t)t % 4];
            const KIND& other = kinds[(size_t)(t + 1) % 4];
            const int role = t / 4;
            const bool decoding = role < 2;
            const DWORD_PTR id = codec.Open();
            if (!id) {
                ++failures;
                return;
            }
            const LRESULT begun =
                decoding ? codec.Send(id, ICM_DECOMPRESS_BEGIN, (LPARAM)k.format, (LPARAM)&k.bitmapFormat)
                         : codec.Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&k.input, (LPARAM)k.format);
            if (begun != ICERR_OK) ++failures;
            for (int round = 0; round < 6; ++round) {
                if (role == 1) codec.Send(id, ICM_DECOMPRESS_QUERY, (LPARAM)other.format, 0);
                if (role == 2 && codec.Send(id, ICM_SETSTATE, (LPARAM)other.state, 8) != 8) ++failures;
                if (role == 3) {
                    uint8_t format[96], state[8];
                    if (codec.Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&k.input, (LPARAM)format) != ICERR_OK)
                        ++failures;
                    codec.Send(id, ICM_GETSTATE, (LPARAM)state, 8);
                }
                if (decoding) {
                    std::vector<uint8_t> bitmap;
                    if (DecompressKind(codec, id, k, &bitmap) != ICERR_OK || bitmap != k.bitmap) ++failures;
                } else {
                    std::vector<uint8_t> frame = CompressKind(codec, id, k);
                    ClearPreviousFieldSizes(frame, k.state[2] != 0x98);
                    if (frame != k.frame) ++failures;
                }
            }
            codec.Close(id);
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Ids closed while other threads use them, and ids kept after their close.
// Four owners each open an instance, begin decoding and hand its id to a
// user thread, which decodes with it until it is refused; the owner closes
// it while the user is at work, then opens the next. A third thread per
// owner keeps sending DRV_CLOSE and the end messages to every id the owner
// closed before. Every frame is decoded whole or refused as a bad handle
// (never a freed instance used, whatever the sanitizers see), no stale
// message reaches the instance opened since, and no id is given twice.
TEST(Threads, IdsClosedOnAnotherThreadOrStaleAreRefused) {
    TempConfigHome home;
    LoadedCodec codec;
    ASSERT_TRUE(codec.ok());
    std::vector<KIND> kinds;
    MakeKinds(codec, &kinds);
    ASSERT_EQ(kinds.size(), 4u);
    const int owners = 4, rounds = 30;
    struct SHARED {
        std::atomic<DWORD_PTR> id{0};
        std::atomic<int> frames{0};
        std::atomic<bool> done{false};
        std::mutex lock;
        std::vector<DWORD_PTR> closed;
    };
    std::vector<SHARED> shared(owners);
    std::atomic<int> failures{0}, refusedFrames{0};
    std::vector<std::thread> threads;
    for (int o = 0; o < owners; ++o) {
        SHARED& s = shared[(size_t)o];
        const KIND& k = kinds[(size_t)o];
        threads.emplace_back([&] {  // the owner
            for (int round = 0; round < rounds; ++round) {
                const DWORD_PTR id = codec.Open();
                if (!id || codec.Send(id, ICM_DECOMPRESS_BEGIN, (LPARAM)k.format, (LPARAM)&k.bitmapFormat) != ICERR_OK)
                    ++failures;
                const int before = s.frames.load();
                s.id = id;
                // Closed while the user decodes: after a frame or two.
                while (s.frames.load() < before + 1 + round % 2) std::this_thread::yield();
                if (codec.Send(id, DRV_CLOSE) != 1) ++failures;
                if (codec.Send(id, ICM_DECOMPRESS_END) != ICERR_BADHANDLE) ++failures;
                std::lock_guard<std::mutex> hold(s.lock);
                s.closed.push_back(id);
            }
            s.done = true;
        });
        threads.emplace_back([&] {  // the user
            while (!s.done) {
                const DWORD_PTR id = s.id.load();
                if (!id) {
                    std::this_thread::yield();
                    continue;
                }
                std::vector<uint8_t> bitmap;
                const LRESULT result = DecompressKind(codec, id, k, &bitmap);
                if (result == ICERR_BADHANDLE)
                    ++refusedFrames;
                else if (result != ICERR_OK || bitmap != k.bitmap)
                    ++failures;
                ++s.frames;
            }
        });
        threads.emplace_back([&] {  // the holder of stale ids
            while (!s.done) {
                std::vector<DWORD_PTR> closed;
                {
                    std::lock_guard<std::mutex> hold(s.lock);
                    closed = s.closed;
                }
                for (DWORD_PTR id : closed) {
                    if (codec.Send(id, ICM_COMPRESS_END) != ICERR_BADHANDLE) ++failures;
                    if (codec.Send(id, ICM_DECOMPRESS_END) != ICERR_BADHANDLE) ++failures;
                    if (codec.Send(id, DRV_CLOSE) != 0) ++failures;
                }
                std::this_thread::yield();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    std::vector<DWORD_PTR> all;
    for (SHARED& s : shared) all.insert(all.end(), s.closed.begin(), s.closed.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::unique(all.begin(), all.end()), all.end()) << "an id was given twice";
    EXPECT_EQ(all.size(), (size_t)(owners * rounds));
    // Frames sent as their id was being closed were refused rather than
    // decoded by a closing or freed instance (how many is up to timing).
    RecordProperty("refusedFrames", refusedFrames.load());
}
