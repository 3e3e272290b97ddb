// Damaged and unusual frames: the codec decodes what it safely can or
// refuses the frame, and never reads beyond the frame's biSizeImage bytes
// or writes outside the bitmap the host described. Frames and bitmaps are
// held in buffers of exactly their size, so the address sanitizer sees any
// access beyond them.
#include <string>

#include "format/resample.h"
#include "settings/settings.h"
#include "tests/decoder_fixture.h"
#include "tests/test_support.h"

namespace {

class DamagedFrameTest : public DecoderTest {
protected:
};

void PutBigEndian16(std::vector<uint8_t>* field, size_t at, unsigned value) {
    (*field)[at] = (uint8_t)(value >> 8);
    (*field)[at + 1] = (uint8_t)value;
}

// Lines of a field that hold something other than the fill.
int WrittenLines(const PICTURE& bitmap, const std::vector<int>& lines, uint8_t fill) {
    int written = 0;
    for (int y : lines) {
        const uint8_t* p = bitmap.At(0, y);
        for (int i = 0; i < bitmap.width * 3; ++i)
            if (p[i] != fill) {
                ++written;
                break;
            }
    }
    return written;
}

TEST_F(DamagedFrameTest, FrameSizesNoPictureCanHaveAreRefused) {
    const int row = RowOf(0x52, true);
    PICTURE source = MakePicture(PICTURE_BARS, 720, 486);
    const std::vector<uint8_t> good = StockJpegFrame(row, source);
    const long sof = FindMarker(std::vector<uint8_t>(good.begin() + 18, good.end()), 0xC0) + 18;
    ASSERT_GT(sof, 18);
    struct CASE {
        const char* what;
        unsigned lines, width;
    } cases[] = {
        {"no columns", 248, 0},
        {"no lines", 0, 720},
        {"only blank lines", 5, 720},
        {"65535 x 65535", 65535, 65535},
        {"wider than any bitmap", 248, 40000},
    };
    CODEC_FORMAT format = StreamFormat(row);
    ASSERT_EQ(BeginDecoding(id, format, 720, 486), ICERR_OK);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> frame = good;
        PutBigEndian16(&frame, (size_t)sof + 5, c.lines);
        PutBigEndian16(&frame, (size_t)sof + 7, c.width);
        for (int width : {720, 100}) {  // the direct path and the scratch path
            PICTURE bitmap = BlankBitmap(width, 486, 0xAB);
            EXPECT_EQ(DecodeThroughDriver(id, format, frame, &bitmap), ICERR_BADFORMAT);
            for (uint8_t b : bitmap.pixels) ASSERT_EQ(b, 0xAB);
        }
    }
    // A bitmap whose stated size is smaller than its rows, or no frame.
    PICTURE bitmap = BlankBitmap(720, 486, 0xAB);
    EXPECT_EQ(DecodeThroughDriver(id, format, good, &bitmap, 720 * 3 * 486 - 1), ICERR_BADFORMAT);
    for (uint8_t b : bitmap.pixels) ASSERT_EQ(b, 0xAB);
    EXPECT_EQ(DecodeThroughDriver(id, format, good, &bitmap, 720 * 3 * 486), ICERR_OK);
}

// A frame call names its own output format: one the negotiation refuses is
// refused here too, with or without a begin, and the bitmap (held with a
// guard behind it) is not touched.
TEST_F(DamagedFrameTest, FrameIntoAnOutputTheNegotiationRefusesLeavesTheBitmap) {
    const int row = RowOf(0x52, true);
    PICTURE source = MakePicture(PICTURE_BARS, 720, 486);
    const std::vector<uint8_t> frame = StockJpegFrame(row, source);
    const CODEC_FORMAT format = StreamFormat(row);
    struct CASE {
        const char* what;
        DWORD compression;
        WORD bits;
    } cases[] = {
        {"16-bit RGB", BI_RGB, 16}, {"8-bit RGB", BI_RGB, 8},       {"32-bit RGB", BI_RGB, 32},
        {"1-bit RGB", BI_RGB, 1},   {"24-bit bit fields", BI_BITFIELDS, 24}, {"24-bit YUY2", mmioFOURCC('Y', 'U', 'Y', '2'), 24}, {"16-bit YVYU", mmioFOURCC('Y', 'V', 'Y', 'U'), 16},
    };
    for (const CASE& c : cases) {
        for (int sequence = 0; sequence < 3; ++sequence) {
            // 0: no begin at all; 1: a begin with the same output, which is
            // refused; 2: a begin with a 24-bit output, then frames into
            // the other one.
            SCOPED_TRACE(std::string(c.what) + (sequence == 0 ? ", no begin" : sequence == 1 ? ", refused begin"
                                                                                               : ", begun for 24 bits"));
            BITMAPINFOHEADER output;
            memset(&output, 0, sizeof output);
            output.biSize = sizeof output;
            output.biWidth = 720;
            output.biHeight = 486;
            output.biPlanes = 1;
            output.biBitCount = c.bits;
            output.biCompression = c.compression;
            output.biSizeImage = 0;
            if (sequence == 1) {
                EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_BEGIN, (LPARAM)&format, (LPARAM)&output),
                          ICERR_BADFORMAT);
            }
            if (sequence == 2) {
                ASSERT_EQ(BeginDecoding(id, format, 720, 486), ICERR_OK);
            }
            const size_t bitmapBytes = DibRowBytes(720, c.bits) * 486, guardBytes = 720 * 3 * 486;
            std::vector<uint8_t> bitmap(bitmapBytes + guardBytes, 0xAB);
            CODEC_FORMAT input = format;
            input.header.biSizeImage = (DWORD)frame.size();
            ICDECOMPRESS request;
            memset(&request, 0, sizeof request);
            request.lpbiInput = &input.header;
            request.lpInput = (LPVOID)frame.data();
            request.lpbiOutput = &output;
            request.lpOutput = bitmap.data();
            EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS, (LPARAM)&request, sizeof request), ICERR_BADFORMAT);
            size_t touched = 0;
            for (uint8_t b : bitmap) touched += b != 0xAB;
            EXPECT_EQ(touched, 0u);
            DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
        }
    }
}

TEST_F(DamagedFrameTest, ShortFramesAndStrayOffsetsDecodeWhatTheFrameHolds) {
    const int row = RowOf(0x52, true);
    const std::vector<int> lines1 = FieldLines(row, 1), lines2 = FieldLines(row, 2);
    PICTURE source = MakePicture(PICTURE_GRADIENT, 720, 486);
    const std::vector<uint8_t> good = StockJpegFrame(row, source);
    const size_t n1 = Avi1Size(good);
    // Field 1's header: everything up to its first entropy-coded byte.
    const long sos = FindMarker(good, 0xDA);
    ASSERT_GT(sos, 0);
    const size_t header = (size_t)sos + 2 + ((size_t)good[(size_t)sos + 2] << 8 | good[(size_t)sos + 3]);
    struct CASE {
        const char* what;
        size_t keep;          // bytes of the frame handed over
        uint32_t offset;      // field 2's offset written into field 1, or 0 to keep it
        int field1, field2;   // lines written: -1 all, else that many
    } cases[] = {
        {"field 2 beyond the frame", good.size(), 0x7FFFFFF0u, -1, 0},
        {"field 2 at the frame's last byte", good.size(), (uint32_t)good.size() - 1, -1, 0},
        {"field 2 offset into field 1's data", good.size(), 1000, -1, 0},
        {"frame ends inside field 2", n1 + (good.size() - n1) / 2, 0, -1, -2},
        {"frame ends inside field 1", n1 / 2, 0, -2, 0},
        {"frame ends inside field 1's header", 300, 0, 0, 0},
        {"field 1's header alone", header, 0, 0, 0},
        {"field 1's header and one byte of data", header + 1, 0, -2, 0},
        {"three bytes", 3, 0, 0, 0},
        {"biSizeImage 0", 0, 0, 0, 0},
    };
    CODEC_FORMAT format = StreamFormat(row);
    ASSERT_EQ(BeginDecoding(id, format, 720, 486), ICERR_OK);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> frame = good;
        if (c.offset)
            for (int i = 0; i < 4; ++i) frame[12 + (size_t)i] = (uint8_t)(c.offset >> (24 - 8 * i));
        frame.resize(c.keep);
        PICTURE bitmap = BlankBitmap(720, 486, 0xAB);
        // A frame that holds no picture data at all is refused; an empty
        // one (a drop frame) is answered as decoded, as it always was.
        const bool pictureData = c.keep > header;
        EXPECT_EQ(DecodeThroughDriver(id, format, frame, &bitmap),
                  pictureData || c.keep == 0 ? ICERR_OK : ICERR_BADFORMAT);
        const int written1 = WrittenLines(bitmap, lines1, 0xAB), written2 = WrittenLines(bitmap, lines2, 0xAB);
        // -1: every line; -2: a cut-off field, which the library ends at the
        // frame's end and completes in grey, as stock libjpeg does.
        EXPECT_EQ(written1, c.field1 == -1 || c.field1 == -2 ? 243 : c.field1);
        EXPECT_EQ(written2, c.field2 == -1 || c.field2 == -2 ? 243 : c.field2);
        if (c.field1 == -2 || c.field2 == -2) {
            // The cut-off field holds what stock libjpeg makes of the same bytes.
            size_t start = c.field1 == -2 ? 0 : n1;
            std::vector<uint8_t> cut(frame.begin() + (long)start, frame.end());
            PICTURE expected = BlankBitmap(720, 486, 0xAB);
            PlaceField(&expected, StockDecodeField(cut), 5, c.field1 == -2 ? lines1 : lines2);
            const std::vector<int>& cutLines = c.field1 == -2 ? lines1 : lines2;
            for (int y : cutLines) ASSERT_EQ(0, memcmp(bitmap.At(0, y), expected.At(0, y), 720 * 3)) << y;
        }
    }
}

TEST_F(DamagedFrameTest, ShortUncompressedFramesStoreTheirWholeLines) {
    const int row = RowOf(0x97, false);
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    std::vector<uint8_t> frame;
    for (int field = 0; field < 2; ++field) {
        std::vector<uint8_t> f = RawField(720, e.extraLines, e.fieldHeight, [](int, int, uint8_t* s) {
            s[0] = 128;
            s[1] = 200;
            s[2] = 128;
            s[3] = 200;
        });
        frame.insert(frame.end(), f.begin(), f.end());
    }
    const size_t lineBytes = 720 * 2, fieldBytes = lineBytes * 296 + 4;
    struct CASE {
        size_t keep;
        int field1, field2;
    } cases[] = {
        {frame.size(), 288, 288},
        {frame.size() - 5, 288, 287},
        {fieldBytes + lineBytes * 8 + 7, 288, 0},   // field 2 up to its blank lines
        {fieldBytes - 4, 288, 0},                   // no end mark, no field 2
        {lineBytes * 10 + lineBytes / 2, 2, 0},
        {lineBytes * 9 - 1, 0, 0},  // field 1's blank lines, not one line after them
        {2, 0, 0},
        {0, 0, 0},
    };
    CODEC_FORMAT format = StreamFormat(row);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.keep);
        std::vector<uint8_t> cut(frame.begin(), frame.begin() + (long)c.keep);
        PICTURE bitmap = BlankBitmap(720, 576, 0xAB);
        ASSERT_EQ(BeginDecoding(id, format, 720, 576), ICERR_OK);
        // No whole picture line: refused, unless the frame is empty.
        EXPECT_EQ(DecodeThroughDriver(id, format, cut, &bitmap),
                  c.field1 > 0 || c.keep == 0 ? ICERR_OK : ICERR_BADFORMAT);
        EXPECT_EQ(WrittenLines(bitmap, FieldLines(row, 1), 0xAB), c.field1);
        EXPECT_EQ(WrittenLines(bitmap, FieldLines(row, 2), 0xAB), c.field2);
    }
}

TEST_F(DamagedFrameTest, SecondFieldOfAnotherSizeIsCutToThePicture) {
    const int row = RowOf(0x52, false);  // PAL: 288 lines per field behind 8 blank ones
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    PICTURE source = MakePicture(PICTURE_GRADIENT, 800, 700);
    struct CASE {
        const char* what;
        int width, pictureLines;
    } cases[] = {
        {"wider and taller", 800, 340},
        {"narrower and shorter", 600, 200},
        {"one column", 1, 288},
    };
    std::vector<int> taller;
    for (int y = 0; y < 400; ++y) taller.push_back(y);
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> field1 = WithAvi1Segment(EncodeStockField(source, FieldLines(row, 1), 8, 720));
        std::vector<int> lines(taller.begin(), taller.begin() + c.pictureLines);
        std::vector<uint8_t> field2 = WithAvi1Segment(EncodeStockField(source, lines, 8, c.width));
        std::vector<uint8_t> frame(field1);
        frame.insert(frame.end(), field2.begin(), field2.end());
        CODEC_FORMAT format = StreamFormat(row);
        ASSERT_EQ(BeginDecoding(id, format, 720, 576), ICERR_OK);
        PICTURE bitmap = BlankBitmap(720, 576, 0xAB);
        ASSERT_EQ(DecodeThroughDriver(id, format, frame, &bitmap), ICERR_OK);
        PICTURE expected = BlankBitmap(720, 576, 0xAB);
        PlaceField(&expected, StockDecodeField(field1), 8, FieldLines(row, 1));
        PlaceField(&expected, StockDecodeField(field2), 8, FieldLines(row, 2));
        EXPECT_TRUE(bitmap.pixels == expected.pixels);
        (void)e;
    }
}

TEST_F(DamagedFrameTest, ALargerFrameLaterInTheSequenceGetsALargerScratchPicture) {
    const int row = RowOf(0x4E, true);
    PICTURE small = MakePicture(PICTURE_BARS, 352, 243);
    PICTURE large = MakePicture(PICTURE_GRADIENT, 720, 491);
    std::vector<int> all;
    for (int y = 0; y < 491; ++y) all.push_back(y);
    const std::vector<uint8_t> first = StockJpegFrame(row, small);
    const std::vector<uint8_t> second = WithAvi1Segment(EncodeStockField(large, all, 5, 720));
    CODEC_FORMAT format = StreamFormat(row);
    ASSERT_EQ(BeginDecoding(id, format, 500, 300), ICERR_OK);
    PICTURE bitmap = BlankBitmap(500, 300, 0xAB);
    ASSERT_EQ(DecodeThroughDriver(id, format, first, &bitmap), ICERR_OK);
    ASSERT_EQ(DecodeThroughDriver(id, format, second, &bitmap), ICERR_OK);
    // The second frame's picture is 720 x 491, resampled to the bitmap.
    STOCK_FIELD decoded = StockDecodeField(second);
    PICTURE picture = BlankBitmap(720, 491, 0);
    PlaceField(&picture, decoded, 5, all);
    PICTURE expected = BlankBitmap(500, 300, 0xAB);
    ASSERT_TRUE(ResamplePicture(picture.pixels.data(), expected.pixels.data(), 491, 720, 300, 500, 3,
                                (size_t)picture.stride, (size_t)expected.stride));
    EXPECT_TRUE(bitmap.pixels == expected.pixels);
}

}  // namespace
