// The host layer against the codec linked in: what a player learns of a
// stream from what its container hands on must be what the codec wrote.
#include <string.h>

#include "host/frame_check.h"
#include "host/host_codec.h"
#include "host/stream_decoder.h"
#include "host/stream_probe.h"
#include "tests/pictures.h"
#include "tests/test_support.h"

namespace {

class HostLayerTest : public ::testing::Test {
protected:
    TempConfigHome home;
};

// One frame of the resolution through the compression sequence, with the
// block the codec gives for it.
void CompressOne(int code, int standard, FORMAT_BLOCK* block, std::vector<uint8_t>* frame) {
    DWORD_PTR id = OpenCodecInstance(DriverProc, ICMODE_COMPRESS);
    ASSERT_NE(id, 0u);
    uint8_t state[8] = {'M', 'C', (uint8_t)code, 0, (uint8_t)standard, 0, 0, 0};
    ASSERT_EQ(DriverProc(id, nullptr, ICM_SETSTATE, (LPARAM)state, sizeof state), 8);
    const CODEC_FORMAT* f = nullptr;
    BITMAPINFOHEADER probe = RgbFormat(720, 486);
    ASSERT_TRUE(NegotiateCompressFormat(DriverProc, id, probe, block).ok());
    f = (const CODEC_FORMAT*)block->data();
    PICTURE picture = MakePicture(PICTURE_BARS, f->header.biWidth, f->header.biHeight);
    BITMAPINFOHEADER input = RgbFormat(picture.width, picture.height);
    ASSERT_TRUE(NegotiateCompressFormat(DriverProc, id, input, block).ok());
    uint32_t bufferSize = 0;
    ASSERT_TRUE(BeginCompression(DriverProc, id, input, *block, &bufferSize).ok());
    frame->assign(bufferSize, 0);
    FORMAT_BLOCK scratch;
    uint32_t length = 0;
    DWORD flags = 0;
    ASSERT_EQ(CompressFrame(DriverProc, id, *block, &scratch, &input, picture.pixels.data(), 0, frame->data(), &length,
                            &flags),
              ICERR_OK);
    frame->resize(length);
    DriverProc(id, nullptr, ICM_COMPRESS_END, 0, 0);
    CloseCodecInstance(DriverProc, id);
}

// The block rebuilt from the header's fields and the 56 bytes behind them
// is the codec's own, but for the nominal image size that is not handed on;
// the stream it describes is the one its frames probe to, and a decoder
// negotiates the same picture with it.
TEST_F(HostLayerTest, BlockRebuiltFromAContainerIsTheCodecsOwn) {
    struct CASE {
        int code, standard;
    } cases[] = {{0x52, 1}, {0x4B, 2}, {0x4E, 1}, {0x66, 2}, {0x97, 1}, {0x98, 2}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.code);
        FORMAT_BLOCK block;
        std::vector<uint8_t> frame;
        CompressOne(c.code, c.standard, &block, &frame);
        ASSERT_EQ(block.size(), (size_t)VEXA_FORMAT_SIZE);
        const BITMAPINFOHEADER* h = (const BITMAPINFOHEADER*)block.data();
        CODEC_FORMAT rebuilt;
        std::string problem;
        ASSERT_TRUE(RebuildFormatBlock(h->biCompression, h->biWidth, h->biHeight, h->biBitCount, block.data() + 40, 56,
                                       &rebuilt, &problem))
            << problem;
        CODEC_FORMAT expected;
        memcpy(&expected, block.data(), sizeof expected);
        expected.header.biSizeImage = 0;
        EXPECT_EQ(memcmp(&rebuilt, &expected, sizeof expected), 0);

        PROBED_STREAM fromBlock, fromFrame;
        ASSERT_TRUE(StreamFromFormatBlock(rebuilt, &fromBlock, &problem)) << problem;
        ASSERT_TRUE(ProbeStream(frame.data(), frame.size(), &fromFrame, &problem)) << problem;
        EXPECT_EQ(fromBlock.row, fromFrame.row);
        EXPECT_EQ(fromBlock.width, fromFrame.width);
        EXPECT_EQ(fromBlock.height, fromFrame.height);
        EXPECT_EQ(fromBlock.interlaced, fromFrame.interlaced);
        EXPECT_EQ(fromBlock.bottomFieldFirst, fromFrame.bottomFieldFirst);
        EXPECT_EQ(fromBlock.standard, c.standard);
        EXPECT_TRUE(CheckFrameLayout(frame.data(), frame.size(), fromBlock.geometry).intact);
        unsigned num = 0, den = 0;
        StreamPixelAspect(fromBlock, &num, &den);
        EXPECT_EQ(num * 11, (c.standard == 1 ? 10u : 12u) * den);

        DWORD_PTR id = OpenCodecInstance(DriverProc, ICMODE_DECOMPRESS);
        BITMAPINFOHEADER fromRebuilt, fromOwn;
        EXPECT_TRUE(BeginDecompression(DriverProc, id, &rebuilt, &fromRebuilt).ok());
        EXPECT_TRUE(BeginDecompression(DriverProc, id, block.data(), &fromOwn).ok());
        EXPECT_EQ(memcmp(&fromRebuilt, &fromOwn, sizeof fromOwn), 0);
        CloseCodecInstance(DriverProc, id);
    }
}

// What is not the rest of this codec's block is refused, saying why, and a
// block of no resolution describes no stream.
TEST_F(HostLayerTest, ForeignExtraBytesAreRefused) {
    FORMAT_BLOCK block;
    std::vector<uint8_t> frame;
    CompressOne(0x52, 1, &block, &frame);
    CODEC_FORMAT rebuilt;
    std::string problem;
    EXPECT_FALSE(RebuildFormatBlock(VEXA_FOURCC, 720, 486, 24, block.data() + 40, 24, &rebuilt, &problem));
    EXPECT_NE(problem.find("24 bytes after its header"), std::string::npos) << problem;
    EXPECT_FALSE(RebuildFormatBlock(VEXA_FOURCC, 720, 486, 24, nullptr, 0, &rebuilt, &problem));
    std::vector<uint8_t> other(block.begin() + 40, block.end());
    other[0] = 40;  // an extension offset of another producer
    EXPECT_FALSE(RebuildFormatBlock(VEXA_FOURCC, 720, 486, 24, other.data(), other.size(), &rebuilt, &problem));
    EXPECT_NE(problem.find("no JPEG extension"), std::string::npos) << problem;

    ASSERT_TRUE(RebuildFormatBlock(VEXA_FOURCC, 720, 486, 24, block.data() + 40, 56, &rebuilt, &problem));
    rebuilt.resolutionCode = 0x01;
    PROBED_STREAM stream;
    EXPECT_FALSE(StreamFromFormatBlock(rebuilt, &stream, &problem));
    EXPECT_NE(problem.find("code 0x01"), std::string::npos) << problem;
    // A stream of another kind the codec refuses, and the refusal is named
    // by its step.
    ASSERT_TRUE(RebuildFormatBlock(mmioFOURCC('M', 'J', 'P', 'G'), 720, 486, 24, block.data() + 40, 56, &rebuilt,
                                   &problem));
    DWORD_PTR id = OpenCodecInstance(DriverProc, ICMODE_DECOMPRESS);
    BITMAPINFOHEADER output;
    NEGOTIATION n = BeginDecompression(DriverProc, id, &rebuilt, &output);
    EXPECT_EQ(n.failed, STEP_DECOMPRESS_QUERY);
    EXPECT_EQ(DescribeNegotiation(n), "the codec refused the stream at ICM_DECOMPRESS_QUERY (ICERR_BADFORMAT)");
    CloseCodecInstance(DriverProc, id);
}

// Two streams of different resolutions decoded frame by frame in turn, as
// two players of one process do: each picture is the one its stream gives
// alone. A stream the codec does not take is refused, saying at which step,
// and leaves no instance open.
TEST_F(HostLayerTest, StreamDecodersOfTwoResolutionsTakeTurns) {
    struct STREAM {
        int code, standard;
        FORMAT_BLOCK block;
        std::vector<uint8_t> frame, alone;
        PROBED_STREAM probed;
        STREAM_DECODER decoder;
    } streams[2] = {{0x52, 1, {}, {}, {}, {}, {}}, {0x4E, 2, {}, {}, {}, {}, {}}};
    std::string problem;
    for (STREAM& s : streams) {
        CompressOne(s.code, s.standard, &s.block, &s.frame);
        ASSERT_TRUE(ProbeStream(s.frame.data(), s.frame.size(), &s.probed, &problem)) << problem;
        DWORD_PTR id = OpenCodecInstance(DriverProc, ICMODE_DECOMPRESS);
        BITMAPINFOHEADER output;
        ASSERT_TRUE(BeginDecompression(DriverProc, id, s.block.data(), &output).ok());
        s.alone.assign(output.biSizeImage, 0);
        FORMAT_BLOCK scratch;
        ASSERT_EQ(DecompressFrame(DriverProc, id, s.block, &scratch, s.frame.data(), (uint32_t)s.frame.size(), &output,
                                  s.alone.data()),
                  ICERR_OK);
        CloseCodecInstance(DriverProc, id);
    }
    for (STREAM& s : streams) ASSERT_TRUE(StartStreamDecoder(DriverProc, s.probed, &s.decoder, &problem)) << problem;
    for (int turn = 0; turn < 4; ++turn) {
        STREAM& s = streams[turn % 2];
        SCOPED_TRACE(s.code);
        ASSERT_EQ(DecodeStreamFrame(&s.decoder, s.frame.data(), s.frame.size()), ICERR_OK);
        ASSERT_GE(s.decoder.bitmap.size(), s.alone.size());
        EXPECT_EQ(memcmp(s.decoder.bitmap.data(), s.alone.data(), s.alone.size()), 0);
    }
    for (STREAM& s : streams) StopStreamDecoder(&s.decoder);

    PROBED_STREAM foreign = streams[0].probed;
    foreign.block.header.biCompression = mmioFOURCC('M', 'J', 'P', 'G');
    STREAM_DECODER refused;
    EXPECT_FALSE(StartStreamDecoder(DriverProc, foreign, &refused, &problem));
    EXPECT_EQ(problem, "the codec refused the stream at ICM_DECOMPRESS_QUERY (ICERR_BADFORMAT)");
    EXPECT_EQ(refused.id, 0u);
    EXPECT_EQ(DecodeStreamFrame(&refused, streams[0].frame.data(), streams[0].frame.size()), ICERR_INTERNAL);
}

// A codec of an earlier version: everything the linked one does, but no
// 4:2:2 output. The buffer's code is cleared before GET_FORMAT and a 4:2:2
// output is refused, as a codec that knows only RGB answers.
LRESULT CALLBACK RgbOnlyCodec(DWORD_PTR id, HDRVR driver, UINT message, LPARAM p1, LPARAM p2) {
    const BITMAPINFOHEADER* output = (const BITMAPINFOHEADER*)p2;
    if ((message == ICM_DECOMPRESS_QUERY || message == ICM_DECOMPRESS_BEGIN) && output &&
        output->biCompression != BI_RGB)
        return ICERR_BADFORMAT;
    if (message == ICM_DECOMPRESS_GET_FORMAT && p2) ((BITMAPINFOHEADER*)p2)->biCompression = BI_RGB;
    return DriverProc(id, driver, message, p1, p2);
}

// A player asks for the samples first: it gets them, top-down at the
// stream's size, the same Y, Cb, Cr wherever it asks in the other order or
// splits them into planes; a codec that does not offer them gives RGB.
TEST_F(HostLayerTest, StreamDecoderTakesTheSamplesOrFallsBackToRgb) {
    FORMAT_BLOCK block;
    std::vector<uint8_t> frame;
    CompressOne(0x52, 1, &block, &frame);
    PROBED_STREAM probed;
    std::string problem;
    ASSERT_TRUE(ProbeStream(frame.data(), frame.size(), &probed, &problem)) << problem;
    STREAM_DECODER uyvy, yuy2, rgb;
    ASSERT_TRUE(StartStreamDecoder(DriverProc, probed, &uyvy, &problem, HOST_FOURCC_UYVY)) << problem;
    ASSERT_TRUE(StartStreamDecoder(DriverProc, probed, &yuy2, &problem, HOST_FOURCC_YUY2)) << problem;
    ASSERT_TRUE(StartStreamDecoder(RgbOnlyCodec, probed, &rgb, &problem, HOST_FOURCC_UYVY)) << problem;
    EXPECT_TRUE(uyvy.samples && yuy2.samples);
    EXPECT_EQ(uyvy.output.biCompression, HOST_FOURCC_UYVY);
    EXPECT_EQ(yuy2.output.biCompression, HOST_FOURCC_YUY2);
    EXPECT_FALSE(rgb.samples);
    EXPECT_EQ(rgb.output.biCompression, (DWORD)BI_RGB);
    EXPECT_EQ(rgb.output.biBitCount, 24);
    for (STREAM_DECODER* d : {&uyvy, &yuy2, &rgb})
        ASSERT_EQ(DecodeStreamFrame(d, frame.data(), frame.size()), ICERR_OK);

    const int w = probed.width, h = probed.height;
    ASSERT_EQ(uyvy.bitmap.size(), (size_t)w * 2 * h);
    std::vector<uint8_t> planes((size_t)w * h * 2);
    uint8_t* const to[3] = {planes.data(), planes.data() + (size_t)w * h, planes.data() + (size_t)w * h * 3 / 2};
    const size_t pitches[3] = {(size_t)w, (size_t)w / 2, (size_t)w / 2};
    SplitUyvyLines(uyvy.bitmap.data(), w, h, to, pitches, h);
    int wrong = 0;
    for (size_t i = 0; i < (size_t)w * h / 2; ++i) {
        const uint8_t* a = &uyvy.bitmap[4 * i];
        const uint8_t* b = &yuy2.bitmap[4 * i];
        if (a[0] != b[1] || a[1] != b[0] || a[2] != b[3] || a[3] != b[2]) ++wrong;
        if (to[0][2 * i] != a[1] || to[0][2 * i + 1] != a[3] || to[1][i] != a[0] || to[2][i] != a[2]) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_FALSE(StreamChromaCosited(probed));
    for (STREAM_DECODER* d : {&uyvy, &yuy2, &rgb}) StopStreamDecoder(d);
}

}  // namespace
