// Several threads, each with its own instance, compressing and
// decompressing at the same time: every frame comes back as a single thread
// would have made it. Run under ThreadSanitizer in CI.
#include <string.h>

#include <atomic>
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
