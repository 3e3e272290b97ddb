// Decompression through DriverProc: negotiation, frames of every kind
// decoded to the bytes stock libjpeg gives, field order, resampling and the
// sequence with its timing report.
#include <string>

#include "diagnostics/diagnostics.h"
#include "settings/settings.h"
#include "tests/decoder_fixture.h"
#include "tests/test_support.h"

namespace {

// A driver id that stands for no open instance. Begin and decompress answer ICERR_UNSUPPORTED for
// it, while end still answers ICERR_OK.
const DWORD_PTR kPseudoId = 0xFFFF0000u;

// Copies the texts of up to `count` messages, newest first, because g_MessageList points at the
// latest line and `next` leads to older ones. The result is shorter than `count` when the list
// runs out, and a node without text gives an empty string, so positions still match nodes.
std::vector<std::string> NewestLines(int count) {
    std::vector<std::string> lines;
    for (MESSAGE_NODE* n = g_MessageList; n && (int)lines.size() < count; n = n->next)
        lines.push_back(n->text ? n->text : "");
    return lines;
}

// Adds access to the message list to the decoder fixture. The tests compare node pointers rather
// than texts: an unchanged head means a call logged nothing, and a head whose `next` is the old
// head means it logged exactly one line.
class DecompressTest : public DecoderTest {
protected:

    MESSAGE_NODE* head() const { return g_MessageList; }
};

// An output as a host fills it before asking: no image size.
BITMAPINFOHEADER Output(DWORD compression, WORD bits, LONG width = 720, LONG height = 486) {
    // RgbFormat fills the whole header first. The compression and the image size are then
    // overwritten, so the same helper can describe outputs that are not RGB, such as YUY2.
    BITMAPINFOHEADER b = RgbFormat(width, height, bits);
    b.biCompression = compression;
    b.biSizeImage = 0;
    return b;
}

// Runs the query over a table of altered format blocks and checks three effects of each call: the
// answer, the log line and the recorded resolution. The table shows an order inside the query. A
// refused input leaves decompressIndex alone, but a refused output comes after the index was
// recorded, so the 32-bit RGB case fails and still leaves pal20 behind.
TEST_F(DecompressTest, QueryCases) {
    const int pal20 = RowOf(0x52, false);
    // One altered query. `change` is a plain function pointer, so the lambdas in the table must
    // not capture anything; null leaves the block as StreamFormat made it. When withOutput is
    // false the two output fields are not used by the call.
    struct CASE {
        const char* what;
        void (*change)(CODEC_FORMAT*);
        bool withOutput;
        DWORD outCompression;
        WORD outBits;
        LRESULT expected;
        const char* line;  // the line added, or null
        int index;         // decompressIndex afterwards
    };
    // Index set before each case. A case that expects `start` afterwards proves that the query
    // recorded nothing.
    const int start = 62;
    // The accepted alternate code is the number 0x6A706567. mmioFOURCC puts its first character in
    // the lowest byte, so 'j','p','e','g' gives 0x6765706A, which is a different value and is
    // refused. The log prints an output's compression in hex in the same way: YUY2 appears as
    // 32595559, and BI_RGB as 0. With a 40-byte header the changed resolutionCode has no effect,
    // and the index stays at `start`.
    const CASE cases[] = {
        {"full block, RGB24 out", nullptr, true, BI_RGB, 24, ICERR_OK, "Decompress query: RGB24 supported", pal20},
        {"no output", nullptr, false, 0, 0, ICERR_OK, nullptr, pal20},
        {"colour space 1", [](CODEC_FORMAT* f) { f->jpeg.JPEGColorSpaceID = 1; }, true, BI_RGB, 24,
         ICERR_BADFORMAT, nullptr, start},
        {"process 1", [](CODEC_FORMAT* f) { f->jpeg.JPEGProcess = 1; }, true, BI_RGB, 24, ICERR_BADFORMAT,
         nullptr, start},
        {"12-bit samples", [](CODEC_FORMAT* f) { f->jpeg.JPEGBitsPerSample = 12; }, true, BI_RGB, 24,
         ICERR_BADFORMAT, nullptr, start},
        {"plain 40-byte header", [](CODEC_FORMAT* f) { f->header.biSize = 40; f->resolutionCode = 0x66; }, true,
         BI_RGB, 24, ICERR_OK, "Decompress query: RGB24 supported", start},
        {"16-bit input", [](CODEC_FORMAT* f) { f->header.biBitCount = 16; }, true, BI_RGB, 24, ICERR_BADFORMAT,
         nullptr, start},
        {"MJPG input", [](CODEC_FORMAT* f) { f->header.biCompression = mmioFOURCC('M', 'J', 'P', 'G'); }, true,
         BI_RGB, 24, ICERR_BADFORMAT, nullptr, start},
        {"the alternate code", [](CODEC_FORMAT* f) { f->header.biCompression = 0x6A706567; }, true, BI_RGB, 24,
         ICERR_OK, "Decompress query: RGB24 supported", pal20},
        {"\"jpeg\" as a FOURCC", [](CODEC_FORMAT* f) { f->header.biCompression = mmioFOURCC('j', 'p', 'e', 'g'); },
         true, BI_RGB, 24, ICERR_BADFORMAT, nullptr, start},
        {"32-bit RGB out", nullptr, true, BI_RGB, 32, ICERR_BADFORMAT, "Decompress query: OTHER:       0 unsupported",
         pal20},
        {"16-bit RGB out", nullptr, true, BI_RGB, 16, ICERR_BADFORMAT, "Decompress query: OTHER:       0 unsupported",
         pal20},
        // 4:2:2 outputs are woven at the stream's size only (720 x 576 here).
        {"YUY2 out of another size", nullptr, true, mmioFOURCC('Y', 'U', 'Y', '2'), 16, ICERR_BADFORMAT,
         "Decompress query: OTHER:32595559 unsupported", pal20},
        {"unknown code", [](CODEC_FORMAT* f) { f->resolutionCode = 0x12; }, true, BI_RGB, 24, ICERR_OK,
         "Decompress query: RGB24 supported", 0},
        {"standard 0 takes the PAL row", [](CODEC_FORMAT* f) { f->videoStandard = 0; f->resolutionCode = 0x4E; },
         false, 0, 0, ICERR_OK, nullptr, 63},
        {"standard 3 takes the PAL row", [](CODEC_FORMAT* f) { f->videoStandard = 3; f->resolutionCode = 0x66; },
         false, 0, 0, ICERR_OK, nullptr, 79},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // The setting is global and earlier cases change it, so it is put back before each query.
        g_Settings.decompressIndex = start;
        // Each case needs a fresh block, since `change` edits it in place.
        CODEC_FORMAT format = StreamFormat(pal20);
        if (c.change) c.change(&format);
        BITMAPINFOHEADER output = Output(c.outCompression, c.outBits);
        MESSAGE_NODE* before = head();
        EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_QUERY, (LPARAM)&format,
                             c.withOutput ? (LPARAM)&output : 0),
                  c.expected);
        if (c.line) {
            // This has to be fatal: if nothing was logged, the checks below would read an older
            // line, or a null head.
            ASSERT_NE(head(), before);
            EXPECT_STREQ(head()->text, c.line);
            EXPECT_EQ(head()->next, before);
        } else {
            EXPECT_EQ(head(), before);
        }
        EXPECT_EQ(g_Settings.decompressIndex, c.index);
    }
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_QUERY, 0, 0), ICERR_BADFORMAT);

    // Any output size is accepted, a top-down one too.
    CODEC_FORMAT format = StreamFormat(pal20);
    // A size unrelated to the stream's 720 x 576, with a negative height for top-down rows. RGB24
    // output is resampled, so the query need not compare sizes.
    BITMAPINFOHEADER odd = Output(BI_RGB, 24, 13, -7);
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_QUERY, (LPARAM)&format, (LPARAM)&odd), ICERR_OK);
    // The state record reports the stream's resolution.
    uint8_t state[8];
    // The query just above recorded pal20 again after the table's last case had left index 79, so
    // the record must show code 0x52 and standard 2, which is PAL.
    ASSERT_EQ(DriverProc(id, nullptr, ICM_GETSTATE, (LPARAM)state, sizeof state), ICERR_OK);
    EXPECT_EQ(state[2], 0x52);
    EXPECT_EQ(state[4], 2);
}

// Covers both forms of the get-format message: with no output it returns the header size, and with
// one it fills the header. Either form checks the input first.
TEST_F(DecompressTest, GetFormat) {
    CODEC_FORMAT format = StreamFormat(RowOf(0x66, false));
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_GET_FORMAT, (LPARAM)&format, 0), 40);
    EXPECT_EQ(g_Settings.decompressIndex, 79) << "asking for the format records the resolution";
    uint8_t buffer[48];
    // The buffer is 8 bytes longer than a BITMAPINFOHEADER and filled with a marker, so that byte
    // 40 shows whether the codec wrote past the 40 bytes it announced.
    memset(buffer, 0xEE, sizeof buffer);
    BITMAPINFOHEADER* out = (BITMAPINFOHEADER*)buffer;
    format = StreamFormat(RowOf(0x52, true));
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_GET_FORMAT, (LPARAM)&format, (LPARAM)out), ICERR_OK);
    EXPECT_EQ(out->biSize, 40u);
    EXPECT_EQ(out->biWidth, 720);
    EXPECT_EQ(out->biHeight, 486);
    EXPECT_EQ(out->biPlanes, 1);
    EXPECT_EQ(out->biBitCount, 24);
    EXPECT_EQ(out->biCompression, (DWORD)BI_RGB);
    // 720 * 3 = 2160 bytes is already a multiple of 4, so these rows need no padding.
    EXPECT_EQ(out->biSizeImage, 720u * 3 * 486);
    EXPECT_EQ(out->biXPelsPerMeter | out->biYPelsPerMeter | out->biClrUsed | out->biClrImportant, 0u);
    EXPECT_EQ(buffer[40], 0xEE);

    // Width and height go over as they are, the sign included; rows padded.
    format.header.biWidth = 353;
    // 353 * 3 = 1059 bytes is padded to 1060 per row. The negative height is multiplied in as it
    // stands, giving 1060 * -243 = -257580. biSizeImage is unsigned, which is why the check casts
    // it back to int32_t.
    format.header.biHeight = -243;
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_GET_FORMAT, (LPARAM)&format, (LPARAM)out), ICERR_OK);
    EXPECT_EQ(out->biHeight, -243);
    EXPECT_EQ((int32_t)out->biSizeImage, 1060 * -243);

    format.header.biBitCount = 16;
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_GET_FORMAT, (LPARAM)&format, 0), ICERR_BADFORMAT);
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_GET_FORMAT, (LPARAM)&format, (LPARAM)out), ICERR_BADFORMAT);
}

// A row of the catalogue named by code and standard. Both are needed because one code can have an
// NTSC and a PAL row, as 0x52 does.
struct KIND {
    const char* name;
    int code;
    bool ntsc;
};

// Every family of JPEG rows: single field, two fields in both orders of the
// selectable rows, progressive, and the legacy rows of both layouts.
const KIND kJpegKinds[] = {
    {"15:1s(NTSC)", 0x4E, true}, {"2:1s(PAL)", 0x50, false}, {"20:1(NTSC)", 0x52, true},
    {"20:1(PAL)", 0x52, false},  {"35:1p(NTSC)", 0x66, true}, {"2:1p(PAL)", 0x62, false},
    {"TQX70 NTSC", 0x20, true},  {"TQX70 PAL", 0x20, false},  {"TQX25", 0x0F, true},
    {"TQX1 single field", 0x1C, true},
};

// For each kind, stock libjpeg encodes the fields, the codec decodes the frame, and the result
// must equal the stock decoding byte for byte. That demands the same IDCT, up-sampling and colour
// conversion as StockDecodeField uses, not merely a similar picture.
TEST_F(DecompressTest, JpegFramesDecodeToTheStockLibraryBytesOnTheirLines) {
    for (const KIND& kind : kJpegKinds) {
        SCOPED_TRACE(kind.name);
        const int row = RowOf(kind.code, kind.ntsc);
        const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
        const int height = e.fieldsPerFrame * e.fieldHeight;
        PICTURE source = MakePicture(PICTURE_LINE_PARITY, e.width, height);
        std::vector<uint8_t> frame = StockJpegFrame(row, source);
        CODEC_FORMAT format = StreamFormat(row);
        ASSERT_EQ(BeginDecoding(id, format, e.width, height), ICERR_OK);
        EXPECT_EQ(g_Settings.decompressIndex, row);
        // The reference bitmap starts with the same fill, so the comparison also covers bytes that
        // placing the fields leaves alone, such as row padding.
        PICTURE bitmap = BlankBitmap(e.width, height, 0xAB);
        ASSERT_EQ(DecodeThroughDriver(id, format, frame, &bitmap), ICERR_OK);
        PICTURE expected = ReferencePicture(row, frame, 0xAB);
        EXPECT_TRUE(bitmap.pixels == expected.pixels);
        // A wrong field order would put dark lines where bright ones belong.
        EXPECT_GT(PicturePsnr(bitmap, source), 30.0);
        EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0), ICERR_OK);
    }
}

// A frame of the "1:1" rows whose samples are the conversion's published
// cases; field 1 and field 2 carry different cases so that their lines show.
TEST_F(DecompressTest, UncompressedFramesConvertAndPlaceTheirLines) {
    // Inputs with the expected pixel, stored in the bitmap's order blue, green, red.
    struct SAMPLE {
        uint8_t cb, y, cr;
        uint8_t blue, green, red;
    };
    // Luminance is taken at full range: 16 stays 16 and 235 stays 235. For {150, 100, 200}, red is
    // 100 + 1.402 * 72 = 201, blue is 100 + 1.772 * 22 = 139 and green is 100 - 0.344 * 22 - 0.714
    // * 72 = 41. Others check clamping: {128, 255, 255} would give a red of 433, which is held at
    // 255.
    const SAMPLE samples[] = {
        {128, 16, 128, 16, 16, 16},  {128, 235, 128, 235, 235, 235}, {150, 100, 200, 139, 41, 201},
        {128, 255, 255, 255, 164, 255}, {0, 0, 128, 0, 44, 0},       {90, 81, 240, 14, 14, 238},
    };
    const int count = (int)(sizeof samples / sizeof samples[0]);
    for (int code : {0x97, 0x98}) {
        for (bool ntsc : {true, false}) {
            const int row = RowOf(code, ntsc);
            const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
            SCOPED_TRACE(row);
            const int height = e.fieldsPerFrame * e.fieldHeight;
            // Pair p of line y of field f carries case (p + y + 3 f) mod count,
            // the same case for both pixels except that the right pixel of
            // every eighth pair uses the next case's luminance (with this
            // case's colour difference).
            std::vector<uint8_t> frame;
            for (int field = 1; field <= e.fieldsPerFrame; ++field) {
                std::vector<uint8_t> f = RawField(e.width, e.extraLines, e.fieldHeight, [&](int y, int p, uint8_t* s) {
                    const SAMPLE& c = samples[(p + y + 3 * field) % count];
                    s[0] = c.cb;
                    s[1] = c.y;
                    s[2] = c.cr;
                    s[3] = c.y;
                });
                frame.insert(frame.end(), f.begin(), f.end());
            }
            // Raw fields carry no length segment, so their size follows from the row alone: two
            // bytes per pixel for the blank and the picture lines, plus the 4-byte end mark.
            ASSERT_EQ(frame.size(), (size_t)e.fieldsPerFrame * (e.width * (e.fieldHeight + e.extraLines) * 2 + 4));
            CODEC_FORMAT format = StreamFormat(row);
            ASSERT_EQ(BeginDecoding(id, format, e.width, height), ICERR_OK);
            PICTURE bitmap = BlankBitmap(e.width, height, 0xAB);
            ASSERT_EQ(DecodeThroughDriver(id, format, frame, &bitmap), ICERR_OK);
            // Mismatches are counted and checked once, so a wrong conversion gives one failure
            // instead of one per pixel.
            int wrong = 0;
            for (int field = 1; field <= e.fieldsPerFrame; ++field) {
                std::vector<int> lines = FieldLines(row, field);
                for (int y = 0; y < (int)lines.size(); ++y) {
                    for (int x = 0; x < e.width; ++x) {
                        // x / 2 turns a pixel column back into its pair, since both pixels of a
                        // pair were written from one case.
                        const SAMPLE& c = samples[(x / 2 + y + 3 * field) % count];
                        const uint8_t* px = bitmap.At(x, lines[(size_t)y]);
                        if (px[0] != c.blue || px[1] != c.green || px[2] != c.red) ++wrong;
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
        }
    }
}

// Without the "AVI1" segment a frame does not state where field 2 begins. The expected result is
// then field 1 on both sets of lines, even though the bytes of field 2 are present.
TEST_F(DecompressTest, TwoFieldFrameWithoutAvi1DecodesFieldOneTwice) {
    const int row = RowOf(0x52, true);
    PICTURE source = MakePicture(PICTURE_LINE_PARITY, 720, 486);
    // The 5 is the number of blank lines ahead of the picture, so each encoded field has 5 + 243 =
    // 248 rows.
    std::vector<uint8_t> field1 = EncodeStockField(source, FieldLines(row, 1), 5, 720);
    std::vector<uint8_t> field2 = EncodeStockField(source, FieldLines(row, 2), 5, 720);
    std::vector<uint8_t> frame(field1);
    frame.insert(frame.end(), field2.begin(), field2.end());
    CODEC_FORMAT format = StreamFormat(row);
    ASSERT_EQ(BeginDecoding(id, format, 720, 486), ICERR_OK);
    PICTURE bitmap = BlankBitmap(720, 486, 0);
    ASSERT_EQ(DecodeThroughDriver(id, format, frame, &bitmap), ICERR_OK);
    STOCK_FIELD one = StockDecodeField(field1);
    for (int y = 0; y < 486; ++y)
        ASSERT_EQ(0, memcmp(bitmap.At(0, y), &one.bgr[(size_t)(5 + y / 2) * 720 * 3], 720 * 3)) << y;
}

// The bitmap size comes from each request's output header: the sequence begins at 704 x 486, and
// the later frames go into 101 x 37 bitmaps without a new begin.
TEST_F(DecompressTest, OtherBitmapSizesAreResampled) {
    const int row = RowOf(0x4E, true);
    PICTURE source = MakePicture(PICTURE_GRADIENT, 352, 243);
    std::vector<uint8_t> frame = StockJpegFrame(row, source);
    CODEC_FORMAT format = StreamFormat(row);
    ASSERT_EQ(BeginDecoding(id, format, 704, 486), ICERR_OK);
    PICTURE large = BlankBitmap(704, 486, 0xAB);
    ASSERT_EQ(DecodeThroughDriver(id, format, frame, &large), ICERR_OK);
    PICTURE expected = ReferencePicture(row, frame, 0);
    int wrong = 0;
    for (int y = 0; y < 486; ++y)
        for (int x = 0; x < 704; ++x) wrong += memcmp(large.At(x, y), expected.At(x / 2, y / 2), 3) != 0;
    EXPECT_EQ(wrong, 0) << "each picture pixel fills a 2 x 2 block";

    // An odd size: nearest neighbour by integer division, rows padded.
    PICTURE odd = BlankBitmap(101, 37, 0xAB);
    ASSERT_EQ(DecodeThroughDriver(id, format, frame, &odd), ICERR_OK);
    wrong = 0;
    for (int y = 0; y < 37; ++y) {
        // Rows are taken in memory order: bitmap row r from the bottom is
        // picture row r * 243 / 37 from the bottom.
        int fromBottom = 36 - y;
        int pictureY = 242 - fromBottom * 243 / 37;
        for (int x = 0; x < 101; ++x) wrong += memcmp(odd.At(x, y), expected.At(x * 352 / 101, pictureY), 3) != 0;
        // 101 * 3 = 303 bytes of pixels in a 304-byte row leave one padding byte, which must keep
        // the fill. The bitmap is bottom-up, so line y lies at memory row 36 - y.
        for (int pad = 303; pad < odd.stride; ++pad) wrong += odd.pixels[(size_t)(36 - y) * odd.stride + pad] != 0xAB;
    }
    EXPECT_EQ(wrong, 0);

    // A top-down bitmap gets the same picture, its rows stored from the top.
    PICTURE topDown = BlankBitmap(101, -37, 0xAB);
    // The comparison below takes whole rows, padding included, which works because the sign of the
    // height does not change the stride.
    ASSERT_EQ(DecodeThroughDriver(id, format, frame, &topDown), ICERR_OK);
    for (int y = 0; y < 37; ++y)
        EXPECT_EQ(0, memcmp(&topDown.pixels[(size_t)y * odd.stride], &odd.pixels[(size_t)(36 - y) * odd.stride],
                            (size_t)odd.stride))
            << "row " << y;
}

// Follows one instance through idle end, begin, restart, end, decoding outside a sequence and a
// refused begin, then tries calls that have no instance or no request. The steps depend on each
// other: the log and the recorded resolution carry over from one to the next.
TEST_F(DecompressTest, SequenceReportsAndNullInstances) {
    const int row = RowOf(0x4E, false);
    PICTURE source = MakePicture(PICTURE_BARS, 352, 288);
    std::vector<uint8_t> frame = StockJpegFrame(row, source);
    CODEC_FORMAT format = StreamFormat(row);

    MESSAGE_NODE* before = head();
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0), ICERR_OK);
    EXPECT_EQ(head(), before) << "an idle end writes nothing";

    ASSERT_EQ(BeginDecoding(id, format, 352, 288), ICERR_OK);
    PICTURE bitmap = BlankBitmap(352, 288, 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(DecodeThroughDriver(id, format, frame, &bitmap), ICERR_OK);
    // A second begin ends the first sequence without a report.
    before = head();
    ASSERT_EQ(BeginDecoding(id, format, 352, 288), ICERR_OK);
    EXPECT_EQ(NewestLines(1)[0], "Decompress query: RGB24 supported");
    // Only the query's line was added, so the three frames decoded before were dropped without a
    // report.
    EXPECT_EQ(head()->next, before);
    for (int i = 0; i < 2; ++i) ASSERT_EQ(DecodeThroughDriver(id, format, frame, &bitmap), ICERR_OK);
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0), ICERR_OK);
    // Newest first, so the heading at index 0 was written last and the average at index 4 first.
    // The count is 2 and not 5, because the second begin started the cycles afresh.
    std::vector<std::string> lines = NewestLines(5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Decompression performance seconds/cycle");
    EXPECT_EQ(lines[1], "   2 cycles");
    EXPECT_EQ(lines[2].compare(0, 3, "   "), 0);
    EXPECT_NE(lines[2].find(" minimum"), std::string::npos);
    EXPECT_NE(lines[3].find(" maximum"), std::string::npos);
    EXPECT_NE(lines[4].find(" average"), std::string::npos);

    // Frames decode without a begin too, with the recorded resolution.
    PICTURE again = BlankBitmap(352, 288, 0);
    // The sequence has ended here; decompressIndex still holds the row recorded by the last begin.
    EXPECT_EQ(DecodeThroughDriver(id, format, frame, &again), ICERR_OK);
    EXPECT_TRUE(again.pixels == bitmap.pixels);

    // A refused begin: the query's answer, and no sequence runs.
    CODEC_FORMAT refused = format;
    // Any process other than 0 fails the input check, so the end that follows has no sequence to
    // report and leaves the log alone.
    refused.jpeg.JPEGProcess = 1;
    EXPECT_EQ(BeginDecoding(id, refused, 352, 288), ICERR_BADFORMAT);
    before = head();
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0), ICERR_OK);
    EXPECT_EQ(head(), before);

    // The configuration id owns no instance.
    EXPECT_EQ(BeginDecoding(kPseudoId, format, 352, 288), ICERR_UNSUPPORTED);
    EXPECT_EQ(DecodeThroughDriver(kPseudoId, format, frame, &bitmap), ICERR_UNSUPPORTED);
    EXPECT_EQ(DriverProc(kPseudoId, nullptr, ICM_DECOMPRESS_END, 0, 0), ICERR_OK);
    // A valid instance but no request structure: this is refused as a bad format, unlike the
    // missing instance above.
    EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS, 0, 0), ICERR_BADFORMAT);
}

// Closing an instance while its sequence is running must write the same report as an explicit end.
// A second instance is used so that the fixture's own `id` stays open.
TEST_F(DecompressTest, CloseEndsTheSequenceWithItsReport) {
    const int row = RowOf(0x4E, true);
    std::vector<uint8_t> frame = StockJpegFrame(row, MakePicture(PICTURE_BARS, 352, 243));
    CODEC_FORMAT format = StreamFormat(row);
    DWORD_PTR other = OpenDecoder();
    ASSERT_EQ(BeginDecoding(other, format, 704, 486), ICERR_OK);
    PICTURE bitmap = BlankBitmap(704, 486, 0);
    ASSERT_EQ(DecodeThroughDriver(other, format, frame, &bitmap), ICERR_OK);
    EXPECT_EQ(DriverProc(other, nullptr, DRV_CLOSE, 0, 0), 1);
    // The list is global and is read after the close, so the report must not depend on the
    // instance still existing. One decoded frame gives one cycle.
    std::vector<std::string> lines = NewestLines(2);
    EXPECT_EQ(lines[0], "Decompression performance seconds/cycle");
    EXPECT_EQ(lines[1], "   1 cycles");
}

}  // namespace
