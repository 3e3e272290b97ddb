// The 4:2:2 outputs through DriverProc: YUY2 and UYVY bitmaps that carry
// each field's decoded samples, compared with stock libjpeg's raw decoding
// of the same field (no up-sampling, no colour conversion) and with the raw
// samples of "1:1" fields.
#include <string>

#include "diagnostics/diagnostics.h"
#include "settings/settings.h"
#include "tests/decoder_fixture.h"
#include "tests/test_support.h"

namespace {

// Checks the 4:2:2 output path by exact byte comparison. A decoding test takes a frame, either
// from the codec's own compressor or built from stock libjpeg fields, and sends it through
// ICM_DECOMPRESS_BEGIN and ICM_DECOMPRESS into a bitmap pre-filled with 0xAB. The expected bitmap
// is computed from the same compressed bytes without the driver, so compression loss cannot hide
// or cause a mismatch. Both kinds of expectation go through PutPair, which alone knows the byte
// orders. The remaining tests cover format negotiation and refused frames, where the 0xAB fill
// shows that nothing was written.
const DWORD kYuy2 = mmioFOURCC('Y', 'U', 'Y', '2');
const DWORD kUyvy = mmioFOURCC('U', 'Y', 'V', 'Y');

class SamplesTest : public DecoderTest {};

// A negative height still gives a positive image size: 720 by -486 yields 720 * 2 * 486 = 699840.
// The size stays at two bytes per pixel whatever bits says, so the 24-bit case differs from a
// valid header in biBitCount alone. The fields left at zero matter as well, because the
// negotiation test compares the whole structure with memcmp.
BITMAPINFOHEADER SamplesFormat(DWORD compression, LONG width, LONG height, WORD bits = 16) {
    BITMAPINFOHEADER b;
    memset(&b, 0, sizeof b);
    b.biSize = sizeof b;
    b.biWidth = width;
    b.biHeight = height;
    b.biPlanes = 1;
    b.biBitCount = bits;
    b.biCompression = compression;
    b.biSizeImage = (DWORD)(width * 2 * (height < 0 ? -height : height));
    return b;
}

// Stock libjpeg's own samples of a 4:2:2 field: every decoded row of Y at
// the field's width, Cb and Cr at half of it. Empty when libjpeg refuses it.
struct RAW_FIELD {
    int width = 0, height = 0, chromaWidth = 0;
    std::vector<uint8_t> y, cb, cr;
};

// Decodes with raw_data_out, so libjpeg hands over the planes straight after the inverse DCT. The
// planes are first read at block-aligned size and then cropped into tightly packed arrays, which
// callers index with width and chromaWidth as strides.
RAW_FIELD StockRawField(const std::vector<uint8_t>& jpeg) {
    RAW_FIELD field;
    jpeg_decompress_struct d;
    STOCK_ERROR err;
    d.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = StockErrorExit;
    err.pub.output_message = StockSilence;
    // The jump target has to be set before jpeg_create_decompress, since that call can already
    // report an error. The failure path returns a new empty field and does not read locals that
    // were changed after setjmp.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return RAW_FIELD();
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&d, TRUE);
    // These two settings belong between jpeg_read_header, which resets the decompression
    // parameters to their defaults, and jpeg_start_decompress, which acts on them.
    d.raw_data_out = TRUE;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    // jpeg_read_raw_data delivers one whole row of MCUs per call and refuses a smaller buffer. For
    // 4:2:2 the vertical factor is 1, so a band is 8 rows.
    const int band = d.max_v_samp_factor * DCTSIZE;
    // Raw output is written in whole 8 by 8 blocks, so a plane's stride is its block count times
    // 8, which can exceed the visible width.
    const int stride[3] = {(int)d.comp_info[0].width_in_blocks * DCTSIZE, (int)d.comp_info[1].width_in_blocks * DCTSIZE,
                           (int)d.comp_info[2].width_in_blocks * DCTSIZE};
    // Rounded up to whole bands because the last call fills a complete one: 243 visible rows need
    // 248 rows of storage.
    const int rows = ((int)d.output_height + band - 1) / band * band;
    std::vector<uint8_t> planes[3];
    for (int c = 0; c < 3; ++c) planes[c].resize((size_t)stride[c] * (size_t)rows);
    while (d.output_scanline < d.output_height) {
        const int first = (int)d.output_scanline;
        std::vector<JSAMPROW> pointers[3];
        // The three planes use the same row numbers, which holds only because 4:2:2 does not
        // subsample vertically. With vertically halved chroma, the Cb and Cr rows would land in
        // the wrong places.
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < band; ++r) pointers[c].push_back(&planes[c][(size_t)(first + r) * (size_t)stride[c]]);
        JSAMPARRAY image[3] = {pointers[0].data(), pointers[1].data(), pointers[2].data()};
        // This call advances output_scanline by a full band, which ends the loop: for 243 rows it
        // goes from 240 to 248.
        jpeg_read_raw_data(&d, image, (JDIMENSION)band);
    }
    field.width = (int)d.output_width;
    field.height = (int)d.output_height;
    field.chromaWidth = (field.width + 1) / 2;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    // Drops the padding columns and rows of the block-aligned planes, so that sample x of row r
    // ends up at r * width + x.
    for (int r = 0; r < field.height; ++r) {
        field.y.insert(field.y.end(), &planes[0][(size_t)r * stride[0]], &planes[0][(size_t)r * stride[0] + field.width]);
        field.cb.insert(field.cb.end(), &planes[1][(size_t)r * stride[1]],
                        &planes[1][(size_t)r * stride[1] + field.chromaWidth]);
        field.cr.insert(field.cr.end(), &planes[2][(size_t)r * stride[2]],
                        &planes[2][(size_t)r * stride[2] + field.chromaWidth]);
    }
    return field;
}

// A 4:2:2 bitmap, top line first, in the order a FOURCC names.
struct SAMPLES_BITMAP {
    int width, height;
    std::vector<uint8_t> bytes;
    SAMPLES_BITMAP(int w, int h, uint8_t fill) : width(w), height(h), bytes((size_t)w * 2 * (size_t)h, fill) {}
    uint8_t* Pair(int pair, int line) { return &bytes[(size_t)line * (size_t)width * 2 + (size_t)pair * 4]; }
};

// Stores Y0, Cb, Y1, Cr of a pair in the FOURCC's order.
void PutPair(uint8_t* out, DWORD fourcc, uint8_t y0, uint8_t cb, uint8_t y1, uint8_t cr) {
    // Any code other than kUyvy is written in YUY2 order.
    if (fourcc == kUyvy) {
        out[0] = cb, out[1] = y0, out[2] = cr, out[3] = y1;
    } else {
        out[0] = y0, out[1] = cb, out[2] = y1, out[3] = cr;
    }
}

// What a JPEG frame of a row must give: each field's stock samples, its
// blank lines dropped, on the field's lines.
SAMPLES_BITMAP ExpectedJpegSamples(int row, const std::vector<uint8_t>& frame, DWORD fourcc) {
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    // The fill equals the one the tests put into the decoder's bitmap, so a line that no field
    // covers must also be left alone by the driver.
    SAMPLES_BITMAP expected(e.width, e.fieldsPerFrame * e.fieldHeight, 0xAB);
    size_t offset = 0;
    for (int f = 1; f <= e.fieldsPerFrame; ++f) {
        // Fields lie back to back with no table of offsets, so the size found here both bounds
        // this field and leads to the next one.
        const size_t size = Avi1Size(frame, offset);
        RAW_FIELD field = StockRawField(std::vector<uint8_t>(frame.begin() + (long)offset,
                                                             frame.begin() + (long)(offset + size)));
        EXPECT_EQ(field.width, e.width);
        const std::vector<int> lines = FieldLines(row, f);
        for (size_t i = 0; i < lines.size(); ++i) {
            // The first extraLines decoded rows are the blank ones. Row i after them belongs on
            // bitmap line lines[i].
            const int r = (int)i + e.extraLines;
            for (int p = 0; p < e.width / 2; ++p)
                PutPair(expected.Pair(p, lines[i]), fourcc, field.y[(size_t)r * field.width + 2 * p],
                        field.cb[(size_t)r * field.chromaWidth + p], field.y[(size_t)r * field.width + 2 * p + 1],
                        field.cr[(size_t)r * field.chromaWidth + p]);
        }
        offset += size;
    }
    return expected;
}

// What a "1:1" frame must give: its fields' own Cb Y Cr Y groups.
SAMPLES_BITMAP ExpectedRawSamples(int row, const std::vector<uint8_t>& frame, DWORD fourcc) {
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    SAMPLES_BITMAP expected(e.width, e.fieldsPerFrame * e.fieldHeight, 0xAB);
    // A raw field is its lines, blank ones included, followed by four more bytes. With 243 lines
    // of 720 pixels and no blank ones, the next field starts at 720 * 2 * 243 + 4 = 349924.
    const size_t fieldBytes = (size_t)e.width * 2 * (size_t)(e.fieldHeight + e.extraLines) + 4;
    for (int f = 1; f <= e.fieldsPerFrame; ++f) {
        const uint8_t* field = frame.data() + fieldBytes * (size_t)(f - 1);
        const std::vector<int> lines = FieldLines(row, f);
        for (size_t i = 0; i < lines.size(); ++i) {
            const uint8_t* in = field + ((size_t)i + (size_t)e.extraLines) * (size_t)e.width * 2;
            // A stored group is Cb, Y0, Cr, Y1, hence the swapped indices. UYVY output therefore
            // repeats the group unchanged, while YUY2 swaps the bytes within each half.
            for (int p = 0; p < e.width / 2; ++p, in += 4)
                PutPair(expected.Pair(p, lines[i]), fourcc, in[1], in[0], in[3], in[2]);
        }
    }
    return expected;
}

// Works on copies of the format, the output header and the frame, so the caller's data can be
// decoded again. The bitmap must be as large as the output header claims. The driver's result is
// returned unchecked because some tests expect a refusal.
LRESULT DecodeSamples(DWORD_PTR id, const CODEC_FORMAT& format, const std::vector<uint8_t>& frame,
                      const BITMAPINFOHEADER& output, SAMPLES_BITMAP* bitmap) {
    CODEC_FORMAT input = format;
    input.header.biSizeImage = (DWORD)frame.size();
    BITMAPINFOHEADER out = output;
    std::vector<uint8_t> exact(frame);
    ICDECOMPRESS request;
    memset(&request, 0, sizeof request);
    request.lpbiInput = &input.header;
    request.lpInput = exact.data();
    request.lpbiOutput = &out;
    request.lpOutput = bitmap->bytes.data();
    return DriverProc(id, nullptr, ICM_DECOMPRESS, (LPARAM)&request, sizeof request);
}

// Counts the bytes of two bitmaps that differ, and where the first one is.
std::string Differences(const SAMPLES_BITMAP& got, const SAMPLES_BITMAP& expected) {
    size_t wrong = 0, first = 0;
    for (size_t i = 0; i < got.bytes.size(); ++i) {
        if (got.bytes[i] == expected.bytes[i]) continue;
        if (wrong++ == 0) first = i;
    }
    if (wrong == 0) return "";
    const size_t line = first / ((size_t)got.width * 2);
    return std::to_string(wrong) + " bytes differ, the first on line " + std::to_string(line) + " at byte " +
           std::to_string(first % ((size_t)got.width * 2));
}

TEST_F(SamplesTest, EveryChoiceGivesEachFieldsStockSamplesOnItsLines) {
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        char name[64];
        FormatChoiceDisplayName(choice, name, sizeof name);
        SCOPED_TRACE(name);
        const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
        const int row = RowOf((int)c.code, strcmp(c.standard, "NTSC") == 0);
        const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
        const int height = e.fieldsPerFrame * e.fieldHeight;
        PICTURE bars = MakePicture(PICTURE_BARS, e.width, height, (unsigned)choice);
        COMPRESSED_FRAME frame = CompressThroughDriver(id, choice, bars);
        ASSERT_FALSE(frame.bytes.empty());
        for (DWORD fourcc : {kYuy2, kUyvy}) {
            SCOPED_TRACE(FourccText(fourcc));
            BITMAPINFOHEADER output = SamplesFormat(fourcc, e.width, height);
            ASSERT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_BEGIN, (LPARAM)&frame.format, (LPARAM)&output),
                      ICERR_OK);
            SAMPLES_BITMAP got(e.width, height, 0xAB);
            ASSERT_EQ(DecodeSamples(id, frame.format, frame.bytes, output, &got), ICERR_OK);
            // The expectation is derived from the compressed frame and not from the bars, which is
            // why exact equality can be demanded even of lossy choices.
            SAMPLES_BITMAP expected = IsUncompressedCode(e.code) ? ExpectedRawSamples(row, frame.bytes, fourcc)
                                                                 : ExpectedJpegSamples(row, frame.bytes, fourcc);
            EXPECT_EQ(Differences(got, expected), "");
            DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
        }
    }
}

// Fields of other producers and the legacy rows: stock libjpeg's fields,
// the colour bars with red and blue far apart in Cb and Cr.
TEST_F(SamplesTest, StockFieldsOfTheLegacyRowsGiveTheirSamples) {
    const struct {
        const char* name;
        int code;
        bool ntsc;
    } kinds[] = {{"TQX70 NTSC", 0x20, true}, {"TQX70 PAL", 0x20, false}, {"TQX1 single field", 0x1C, true}};
    // No ICM_DECOMPRESS_END is sent between the rows, so ICM_DECOMPRESS_BEGIN must also succeed
    // while the previous row's format is still open.
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.name);
        const int row = RowOf(kind.code, kind.ntsc);
        const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
        const int height = e.fieldsPerFrame * e.fieldHeight;
        std::vector<uint8_t> frame = StockJpegFrame(row, MakePicture(PICTURE_BARS, e.width, height));
        CODEC_FORMAT format = StreamFormat(row);
        BITMAPINFOHEADER output = SamplesFormat(kYuy2, e.width, height);
        ASSERT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_BEGIN, (LPARAM)&format, (LPARAM)&output), ICERR_OK);
        SAMPLES_BITMAP got(e.width, height, 0xAB);
        ASSERT_EQ(DecodeSamples(id, format, frame, output, &got), ICERR_OK);
        EXPECT_EQ(Differences(got, ExpectedJpegSamples(row, frame, kYuy2)), "");
    }
}

// The samples are those of the colours: a red bar is high in Cr and low in
// Cb, a blue one the other way round, in the byte each FOURCC names.
TEST_F(SamplesTest, RedAndBlueLandInTheirOwnSamples) {
    const int row = RowOf(0x52, true);
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    PICTURE picture = BlankBitmap(e.width, 486, 0);
    for (int y = 0; y < 486; ++y)
        for (int x = 0; x < e.width; ++x) {
            uint8_t* p = picture.At(x, y);
            if (x < 360) p[2] = 255;  // red on the left
            else p[0] = 255;          // blue on the right
        }
    std::vector<uint8_t> frame = StockJpegFrame(row, picture);
    CODEC_FORMAT format = StreamFormat(row);
    for (DWORD fourcc : {kYuy2, kUyvy}) {
        SCOPED_TRACE(FourccText(fourcc));
        BITMAPINFOHEADER output = SamplesFormat(fourcc, e.width, 486);
        ASSERT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_BEGIN, (LPARAM)&format, (LPARAM)&output), ICERR_OK);
        SAMPLES_BITMAP got(e.width, 486, 0xAB);
        ASSERT_EQ(DecodeSamples(id, format, frame, output, &got), ICERR_OK);
        // Cr follows Cb by two bytes in both orders: bytes 0 and 2 in UYVY, 1 and 3 in YUY2.
        const int cb = fourcc == kUyvy ? 0 : 1, y0 = fourcc == kUyvy ? 1 : 0, cr = cb + 2;
        // Full-range BT.601: red is Y 76, Cb 85, Cr 255; blue Y 29, Cb 255, Cr 107.
        const uint8_t* red = got.Pair(90, 240);
        const uint8_t* blue = got.Pair(270, 241);
        EXPECT_NEAR(red[y0], 76, 3);
        EXPECT_NEAR(red[cb], 85, 3);
        EXPECT_NEAR(red[cr], 255, 3);
        EXPECT_NEAR(blue[y0], 29, 3);
        EXPECT_NEAR(blue[cb], 255, 3);
        EXPECT_NEAR(blue[cr], 107, 3);
    }
}

TEST_F(SamplesTest, NegotiationOffersTheStreamsSizeOnly) {
    const int ntsc20 = RowOf(0x52, true);
    CODEC_FORMAT format = StreamFormat(ntsc20);
    struct CASE {
        const char* what;
        BITMAPINFOHEADER output;
        LRESULT expected;
        const char* line;
    };
    // The hexadecimal number in the refusal lines is the FOURCC as a little-endian DWORD: Y, U, Y,
    // 2 are the bytes 59 55 59 32, which read as 32595559.
    const CASE cases[] = {
        {"YUY2", SamplesFormat(kYuy2, 720, 486), ICERR_OK, "Decompress query: YUY2 supported"},
        {"UYVY", SamplesFormat(kUyvy, 720, 486), ICERR_OK, "Decompress query: UYVY supported"},
        {"UYVY with a negative height: still top-down", SamplesFormat(kUyvy, 720, -486), ICERR_OK,
         "Decompress query: UYVY supported"},
        {"another height", SamplesFormat(kYuy2, 720, 480), ICERR_BADFORMAT,
         "Decompress query: OTHER:32595559 unsupported"},
        {"another width", SamplesFormat(kUyvy, 704, 486), ICERR_BADFORMAT,
         "Decompress query: OTHER:59565955 unsupported"},
        {"24 bits", SamplesFormat(kYuy2, 720, 486, 24), ICERR_BADFORMAT,
         "Decompress query: OTHER:32595559 unsupported"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        MESSAGE_NODE* before = g_MessageList;
        EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_QUERY, (LPARAM)&format, (LPARAM)&c.output), c.expected);
        // The list must have a new head before its text is compared, otherwise a line left by the
        // previous case could satisfy the check.
        ASSERT_NE(g_MessageList, before);
        EXPECT_STREQ(g_MessageList->text, c.line);
        EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_BEGIN, (LPARAM)&format, (LPARAM)&c.output), c.expected);
        DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
    }

    // A host that leaves a 4:2:2 code in the buffer is offered that output
    // at the stream's size; any other buffer gets the 24-bit offer.
    for (DWORD fourcc : {kYuy2, kUyvy}) {
        BITMAPINFOHEADER out;
        // The garbage fill proves that the driver writes the complete header: any field it skipped
        // would keep 0xEE and fail the memcmp below.
        memset(&out, 0xEE, sizeof out);
        out.biCompression = fourcc;
        ASSERT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_GET_FORMAT, (LPARAM)&format, (LPARAM)&out), ICERR_OK);
        BITMAPINFOHEADER wanted = SamplesFormat(fourcc, 720, 486);
        EXPECT_EQ(memcmp(&out, &wanted, sizeof out), 0) << FourccText(fourcc);
        EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_QUERY, (LPARAM)&format, (LPARAM)&out), ICERR_OK);
    }
    BITMAPINFOHEADER rgb;
    memset(&rgb, 0, sizeof rgb);
    rgb.biCompression = BI_RGB;
    ASSERT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_GET_FORMAT, (LPARAM)&format, (LPARAM)&rgb), ICERR_OK);
    EXPECT_EQ(rgb.biBitCount, 24);
    EXPECT_EQ(rgb.biSizeImage, 720u * 3 * 486);
}

// A frame whose picture is not the bitmap's is refused and leaves the
// bitmap as it was: a stream whose block names another size than its
// frames, and a bitmap shorter than its own header says.
TEST_F(SamplesTest, FramesOfAnotherSizeAreRefusedUntouched) {
    const int row = RowOf(0x4E, true);
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    std::vector<uint8_t> frame = StockJpegFrame(row, MakePicture(PICTURE_BARS, e.width, 243));
    CODEC_FORMAT format = StreamFormat(row);
    // Only the stream header is altered, and the output agrees with it, so ICM_DECOMPRESS_BEGIN
    // succeeds. The mismatch can first show when the frame itself is decoded.
    format.header.biWidth = 704;
    format.header.biHeight = 486;
    BITMAPINFOHEADER output = SamplesFormat(kUyvy, 704, 486);
    ASSERT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_BEGIN, (LPARAM)&format, (LPARAM)&output), ICERR_OK);
    SAMPLES_BITMAP got(704, 486, 0xAB);
    EXPECT_EQ(DecodeSamples(id, format, frame, output, &got), ICERR_BADFORMAT);
    EXPECT_EQ(Differences(got, SAMPLES_BITMAP(704, 486, 0xAB)), "");

    BITMAPINFOHEADER small = SamplesFormat(kUyvy, e.width, 243);
    // The buffer keeps its full size and only the header claims one byte too few. No
    // ICM_DECOMPRESS_BEGIN precedes this call for the new format, so ICM_DECOMPRESS has to refuse
    // it by itself.
    small.biSizeImage -= 1;
    SAMPLES_BITMAP untouched(e.width, 243, 0xAB);
    EXPECT_EQ(DecodeSamples(id, StreamFormat(row), frame, small, &untouched), ICERR_BADFORMAT);
    EXPECT_EQ(Differences(untouched, SAMPLES_BITMAP(e.width, 243, 0xAB)), "");
}

}  // namespace
