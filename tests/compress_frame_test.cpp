// Compression as a host drives it: negotiation, sequences and whole frames
// through DriverProc of the loaded library, checked with decoders no one
// here wrote and against the layout of the stream.
#include <math.h>
#include <string.h>

#include <memory>
#include <vector>

#include "driver/codec_info.h"
#include "format/codec_format.h"
#include "format/frame_layout.h"
#include "format/jpeg_tables.h"
#include "format/resolution_table.h"
#include "tests/compress_support.h"
#include "tests/test_support.h"

namespace {

// The row of the catalogue a choice stands for.
const RESOLUTION_ENTRY& ChoiceRow(int choice) {
    const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
    return g_ResolutionTable[FindResolutionByCode((int)c.code, strcmp(c.standard, "NTSC") == 0)];
}

struct FRAME {
    LRESULT result = 0;
    DWORD flags = 0;
    uint32_t size = 0;   // biSizeImage after the frame
    uint32_t bound = 0;  // the size GET_SIZE gave
    std::vector<uint8_t> bytes;  // bound bytes, then a guard
};

const size_t kGuard = 4096;
const uint8_t kUntouched = 0xC3;

class CompressTest : public ::testing::Test {
protected:
    TempConfigHome home;
    std::unique_ptr<LoadedCodec> codec;
    DWORD_PTR id = 0;

    // Settings stored before the library loads take effect at its attach.
    void LoadCodec() {
        codec.reset(new LoadedCodec());
        ASSERT_TRUE(codec->ok()) << dlerror();
        id = codec->Open();
        ASSERT_NE(id, 0u);
    }
    void SetUp() override { LoadCodec(); }
    void TearDown() override {
        if (codec && id) codec->Close(id);
    }

    void SelectResolution(int code, int standard) {
        CODEC_STATE state;
        memset(&state, 0, sizeof state);
        state.tag[0] = 'M';
        state.tag[1] = 'C';
        state.code = (uint8_t)code;
        state.standard = (uint32_t)standard;
        ASSERT_EQ(codec->Send(id, ICM_SETSTATE, (LPARAM)&state, sizeof state), (LRESULT)CODEC_STATE_SIZE);
    }
    void SelectChoice(int choice) {
        const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
        SelectResolution((int)c.code, strcmp(c.standard, "NTSC") == 0 ? 1 : 2);
    }

    CODEC_FORMAT OutputFormat(const BITMAPINFOHEADER& input) {
        CODEC_FORMAT format;
        memset(&format, 0, sizeof format);
        EXPECT_EQ(codec->Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)&format), ICERR_OK);
        return format;
    }

    // One ICM_COMPRESS inside a running sequence, into a buffer of exactly
    // the size GET_SIZE gives, followed by a guard that must stay as it is.
    FRAME Compress(const BITMAPINFOHEADER& input, const void* pixels, BITMAPINFOHEADER* output,
                   DWORD_PTR on = 0) {
        if (!on) on = id;
        FRAME f;
        f.bound = (uint32_t)codec->Send(on, ICM_COMPRESS_GET_SIZE, (LPARAM)&input, (LPARAM)output);
        f.bytes.assign((size_t)f.bound + kGuard, kUntouched);
        ICCOMPRESS request;
        memset(&request, 0, sizeof request);
        request.lpbiInput = (LPBITMAPINFOHEADER)&input;
        request.lpInput = (LPVOID)pixels;
        request.lpbiOutput = output;
        request.lpOutput = f.bytes.data();
        request.lpdwFlags = &f.flags;
        output->biSizeImage = 0xDEADBEEF;
        f.result = codec->Send(on, ICM_COMPRESS, (LPARAM)&request, sizeof request);
        f.size = output->biSizeImage;
        for (size_t i = f.bound; i < f.bytes.size(); ++i) {
            if (f.bytes[i] != kUntouched) {
                ADD_FAILURE() << "byte " << i << " beyond the bound " << f.bound << " changed";
                break;
            }
        }
        return f;
    }

    // A whole sequence of one frame.
    FRAME CompressOne(const BITMAPINFOHEADER& input, const void* pixels, CODEC_FORMAT* format) {
        *format = OutputFormat(input);
        EXPECT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)format), ICERR_OK);
        FRAME f = Compress(input, pixels, &format->header);
        EXPECT_EQ(codec->Send(id, ICM_COMPRESS_END), ICERR_OK);
        return f;
    }
};

struct FIELD_SPAN {
    size_t offset;
    uint32_t size;
};

// The JPEG fields of a frame, by the sizes their APP0 segments carry.
std::vector<FIELD_SPAN> JpegFields(const FRAME& f, int count) {
    std::vector<FIELD_SPAN> fields;
    size_t offset = 0;
    for (int i = 0; i < count && offset + FIELD_HEADER_SIZE <= f.size; ++i) {
        uint32_t n = BigEndian32(&f.bytes[offset + FIELD_OFFSET_SIZE]);
        fields.push_back({offset, n});
        offset += n;
    }
    return fields;
}

// ---------------------------------------------------------------------------
// Negotiation

TEST_F(CompressTest, QueryAcceptsRgbOfSupportedDepthsAtAnySize) {
    CODEC_FORMAT stream = OutputFormat(RgbFormat(352, 243));
    BITMAPINFOHEADER tqxn16 = stream.header;
    tqxn16.biBitCount = 16;
    BITMAPINFOHEADER other = stream.header;
    other.biCompression = mmioFOURCC('M', 'J', 'P', 'G');
    BITMAPINFOHEADER bitfields = RgbFormat(720, 486, 32);
    bitfields.biCompression = BI_BITFIELDS;
    struct CASE {
        const char* what;
        BITMAPINFOHEADER input;
        const BITMAPINFOHEADER* output;
        LRESULT expected;
    };
    const CASE cases[] = {
        {"24-bit", RgbFormat(720, 486), nullptr, ICERR_OK},
        {"32-bit odd size", RgbFormat(33, 7, 32), nullptr, ICERR_OK},
        {"16-bit", RgbFormat(640, 480, 16), nullptr, ICERR_OK},
        {"top-down", RgbFormat(720, -486), nullptr, ICERR_OK},
        {"8-bit", RgbFormat(720, 486, 8), nullptr, ICERR_BADFORMAT},
        {"bit fields", bitfields, nullptr, ICERR_BADFORMAT},
        {"to TQXn", RgbFormat(720, 486), &stream.header, ICERR_OK},
        {"to 16-bit TQXn", RgbFormat(720, 486), &tqxn16, ICERR_BADFORMAT},
        {"to another FOURCC", RgbFormat(720, 486), &other, ICERR_BADFORMAT},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(codec->Send(id, ICM_COMPRESS_QUERY, (LPARAM)&c.input, (LPARAM)c.output), c.expected);
    }
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_QUERY, 0, 0), ICERR_BADFORMAT);
    BITMAPINFOHEADER eight = RgbFormat(720, 486, 8);
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&eight, 0), ICERR_BADFORMAT);
    BITMAPINFOHEADER input = RgbFormat(720, 486);
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, 0), 96);
}

// The size request answers the bound a + a / 10 + 2048 (a: the output's
// 24-bit rows times its lines); an output whose bound does not fit 32 bits
// is refused by the query, the size request (0) and the begin, so that no
// host sizes its buffer by a wrapped number. 65535 pixels a line: 196608
// bytes, so 19859 lines are the most whose bound fits.
TEST_F(CompressTest, FrameBoundsBeyond32BitsAreRefused) {
    struct CASE {
        LONG width, height;
        uint64_t bound;  // 0: refused
    };
    const CASE cases[] = {
        {720, 486, 720ull * 3 * 486 + 720ull * 3 * 486 / 10 + 2048},
        {352, 243, 352ull * 3 * 243 + 352ull * 3 * 243 / 10 + 2048},
        {65535, 19859, 196608ull * 19859 + 196608ull * 19859 / 10 + 2048},
        {65535, 19860, 0},
        {65535, 21846, 0},
        {720, -486, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        BITMAPINFOHEADER input = RgbFormat(c.width, c.height < 0 ? -c.height : c.height);
        input.biSizeImage = 0;
        CODEC_FORMAT output = OutputFormat(RgbFormat(720, 486));
        output.header.biWidth = c.width;
        output.header.biHeight = c.height;
        EXPECT_EQ((uint64_t)codec->Send(id, ICM_COMPRESS_GET_SIZE, (LPARAM)&input, (LPARAM)&output), c.bound);
        EXPECT_EQ(codec->Send(id, ICM_COMPRESS_QUERY, (LPARAM)&input, (LPARAM)&output),
                  c.bound ? ICERR_OK : ICERR_BADFORMAT);
        if (c.height < 0) continue;  // refused by the begin anyway
        // The input has the output's size: no scratch picture is needed.
        EXPECT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&output),
                  c.bound ? ICERR_OK : ICERR_BADFORMAT);
        EXPECT_EQ(codec->Send(id, ICM_COMPRESS_END), ICERR_OK);
    }
}

TEST_F(CompressTest, FormatBlockOfEveryChoice) {
    BITMAPINFOHEADER input = RgbFormat(352, 243);
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        SCOPED_TRACE(choice);
        SelectChoice(choice);
        const RESOLUTION_ENTRY& row = ChoiceRow(choice);
        CODEC_FORMAT f;
        memset(&f, 0xEE, sizeof f);
        ASSERT_EQ(codec->Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)&f), ICERR_OK);
        const uint32_t words[] = {96, (uint32_t)row.width, (uint32_t)(row.fieldsPerFrame * row.fieldHeight)};
        EXPECT_EQ(memcmp(&f, words, sizeof words), 0);
        EXPECT_EQ(f.header.biPlanes, 1);
        EXPECT_EQ(f.header.biBitCount, 24);
        EXPECT_EQ(f.header.biCompression, mmioFOURCC('T', 'Q', 'X', 'n'));
        EXPECT_EQ(f.header.biSizeImage, 352u * 3 * 243 + 2048);
        const uint32_t zeros[4] = {0, 0, 0, 0};
        EXPECT_EQ(memcmp(&f.header.biXPelsPerMeter, zeros, sizeof zeros), 0);
        const uint32_t extension[] = {44, 24, 0, 2, 8, 2, 1};
        EXPECT_EQ(memcmp((uint8_t*)&f + 40, extension, sizeof extension), 0);
        char name[32];
        FormatChoiceDisplayName(choice, name, sizeof name);
        EXPECT_STREQ(f.resolutionName, name);
        EXPECT_EQ(f.resolutionCode, row.code);
        EXPECT_EQ(f.videoStandard, strcmp(row.standard, "NTSC") == 0 ? 1u : 2u);
    }
    // The size follows the input; GET_SIZE follows the output.
    BITMAPINFOHEADER big = RgbFormat(720, 486);
    const uint32_t a = 720 * 3 * 486, b = 352 * 3 * 243;
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_GET_SIZE, (LPARAM)&input, (LPARAM)&big), (LRESULT)(a + a / 10 + 2048));
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_GET_SIZE, (LPARAM)&big, (LPARAM)&input), (LRESULT)(b + b / 10 + 2048));
}

// A state record can select a legacy row: it has no choice, so the format
// block stops after the extension, and no frame can be made (no template).
TEST_F(CompressTest, LegacyRowsHaveNoNameAndNoFrames) {
    const int legacy[][2] = {{0x34, 1}, {0x34, 2}, {0x1C, 1}, {0x46, 2}};
    BITMAPINFOHEADER input = RgbFormat(720, 486);
    std::vector<uint8_t> pixels(input.biSizeImage, 0x40);
    for (const auto& l : legacy) {
        SCOPED_TRACE(l[0]);
        SelectResolution(l[0], l[1]);
        const RESOLUTION_ENTRY& row = g_ResolutionTable[FindResolutionByCode(l[0], l[1] == 1)];
        CODEC_FORMAT f;
        memset(&f, 0xEE, sizeof f);
        ASSERT_EQ(codec->Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)&f), ICERR_OK);
        EXPECT_EQ(f.header.biWidth, row.width);
        EXPECT_EQ(f.header.biHeight, row.fieldsPerFrame * row.fieldHeight);
        EXPECT_EQ(f.jpeg.JPEGVSubSampling, 1u);
        EXPECT_EQ(f.resolutionCode, 0xEE);
        EXPECT_EQ(f.videoStandard, 0xEEEEEEEEu);
        ASSERT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&f), ICERR_OK);
        FRAME frame = Compress(input, pixels.data(), &f.header);
        EXPECT_EQ(frame.result, ICERR_INTERNAL);
        EXPECT_EQ(frame.flags, (DWORD)AVIIF_KEYFRAME);
        EXPECT_EQ(frame.size, 0xDEADBEEFu);
        EXPECT_EQ(codec->Send(id, ICM_COMPRESS_END), ICERR_OK);
    }
}

// ---------------------------------------------------------------------------
// Sequences

TEST_F(CompressTest, SequenceStates) {
    BITMAPINFOHEADER input = RgbFormat(352, 243);
    CODEC_FORMAT f = OutputFormat(input);
    std::vector<uint8_t> pixels(input.biSizeImage, 0x80);
    EXPECT_EQ(Compress(input, pixels.data(), &f.header).result, ICERR_BADFORMAT);  // before begin
    // Begin refuses what the query refuses, and an output it cannot fill.
    BITMAPINFOHEADER eight = RgbFormat(352, 243, 8);
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&eight, (LPARAM)&f), ICERR_BADFORMAT);
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, 0), ICERR_BADFORMAT);
    const LONG sizes[][2] = {{0, 243}, {352, 0}, {-352, 243}, {352, -243}, {70000, 243}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s[0] << "x" << s[1]);
        CODEC_FORMAT bad = f;
        bad.header.biWidth = s[0];
        bad.header.biHeight = s[1];
        EXPECT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&bad), ICERR_BADFORMAT);
    }
    EXPECT_EQ(Compress(input, pixels.data(), &f.header).result, ICERR_BADFORMAT);  // refused begins
    // An output whose frames no 32-bit size can bound is refused before any
    // scratch picture is asked for.
    CODEC_FORMAT huge = f;
    huge.header.biWidth = 65535;
    huge.header.biHeight = 0x7FFFFFFF;
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&huge), ICERR_BADFORMAT);
    EXPECT_EQ(Compress(input, pixels.data(), &f.header).result, ICERR_BADFORMAT);

    ASSERT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&f), ICERR_OK);
    EXPECT_EQ(Compress(input, pixels.data(), &f.header).result, ICERR_OK);
    // A second begin ends the running sequence and starts another.
    ASSERT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&f), ICERR_OK);
    EXPECT_EQ(Compress(input, pixels.data(), &f.header).result, ICERR_OK);
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_END), ICERR_OK);
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_END), ICERR_OK);
    EXPECT_EQ(Compress(input, pixels.data(), &f.header).result, ICERR_BADFORMAT);  // after end
    // The configuration pseudo id has no instance.
    const DWORD_PTR pseudo = 0xFFFF0000u;
    EXPECT_EQ(codec->Send(pseudo, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&f), ICERR_UNSUPPORTED);
    EXPECT_EQ(Compress(input, pixels.data(), &f.header, pseudo).result, ICERR_UNSUPPORTED);
    EXPECT_EQ(codec->Send(pseudo, ICM_COMPRESS_END), ICERR_OK);
    EXPECT_EQ(codec->Send(pseudo, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, 0), 96);
}

// ---------------------------------------------------------------------------
// Frames of every choice

// Lowest PSNR of the decoded picture against the input, per kind of
// resolution, for the gradient picture.
double ExpectedPsnr(int choice) {
    switch (ChoiceRow(choice).code) {
        case 0x4E: return 37;  // 15:1s
        case 0x4F: return 45;  // 4:1s
        case 0x50: return 46;  // 2:1s
        case 0x52: return 38;  // 20:1
        case 0x4B: return 39;  // 10:1
        case 0x4D: return 44;  // 3:1
        case 0x4C: return 45;  // 2:1
        case 0x66: return 34;  // 35:1p
        case 0x68: return 36;  // 28:1p
        case 0x67: return 40;  // 14:1p
        case 0x61: return 45;  // 3:1p
        case 0x62: return 46;  // 2:1p
        default: return 0;
    }
}

// The first picture line of a field and the step between its lines.
void FieldLines(const RESOLUTION_ENTRY& row, int field, int* first, int* step) {
    *step = row.fieldsPerFrame;
    bool secondLineFirst = row.fieldsPerFrame == 2 && strcmp(row.standard, "NTSC") == 0;
    *first = row.fieldsPerFrame == 1 ? 0 : (field == 1) == secondLineFirst ? 1 : 0;
}

void CheckJpegFrame(int choice, const FRAME& frame, const PICTURE& picture, uint32_t* lastFieldSize) {
    const RESOLUTION_ENTRY& row = ChoiceRow(choice);
    const int lines = row.fieldHeight + row.extraLines;
    std::vector<FIELD_SPAN> fields = JpegFields(frame, row.fieldsPerFrame);
    ASSERT_EQ((int)fields.size(), row.fieldsPerFrame);
    uint32_t total = 0;
    for (int i = 0; i < row.fieldsPerFrame; ++i) {
        SCOPED_TRACE(testing::Message() << "field " << i + 1);
        const uint8_t* h = &frame.bytes[fields[i].offset];
        const uint32_t n = fields[i].size;
        EXPECT_EQ(n % 4, 0u);
        EXPECT_GT(n, (uint32_t)FIELD_HEADER_SIZE);
        EXPECT_EQ(BigEndian32(h + FIELD_OFFSET_SIZE_COPY), n);
        EXPECT_EQ(BigEndian32(h + FIELD_OFFSET_PREVIOUS_SIZE), *lastFieldSize);
        *lastFieldSize = n;
        EXPECT_EQ(h[FIELD_OFFSET_CODE], row.code);
        EXPECT_EQ(h[FIELD_OFFSET_STANDARD], strcmp(row.standard, "PAL") == 0 ? 2 : 1);
        EXPECT_EQ((h[FIELD_OFFSET_LINES] << 8) | h[FIELD_OFFSET_LINES + 1], lines);
        EXPECT_EQ((h[FIELD_OFFSET_WIDTH] << 8) | h[FIELD_OFFSET_WIDTH + 1], row.width);
        EXPECT_EQ(h[FIELD_OFFSET_SOS], 0xFF);
        EXPECT_EQ(h[FIELD_OFFSET_SOS + 1], 0xDA);
        // The template's tables times the row's scale.
        uint8_t t0[64], t1[64];
        ChoiceTemplateQuantTables(choice, t0, t1);
        for (int k = 0; k < 64; ++k) {
            double s0 = floor(t0[k] * row.quantScale + 0.5), s1 = floor(t1[k] * row.quantScale + 0.5);
            ASSERT_EQ(h[FIELD_OFFSET_QUANT_TABLE0 + k], (int)fmin(fmax(s0, 1), 255)) << k;
            ASSERT_EQ(h[FIELD_OFFSET_QUANT_TABLE1 + k], (int)fmin(fmax(s1, 1), 255)) << k;
        }
        EXPECT_EQ(h[n - 1], 0xD9);
        EXPECT_EQ(h[n - 2], 0xFF);

        int first, step;
        FieldLines(row, i + 1, &first, &step);
        DECODED_FIELD stock, ffmpeg;
        ASSERT_TRUE(DecodeWithLibjpeg(h, n, &stock));
        ASSERT_TRUE(DecodeWithFfmpeg(h, n, &ffmpeg));
        EXPECT_EQ(stock.width, row.width);
        EXPECT_EQ(stock.lines, lines);
        EXPECT_EQ(ffmpeg.lines, lines);
        // Blank block rows are black.
        for (int y = 0; y < row.extraLines / 8 * 8; ++y)
            for (int x = 0; x < row.width; x += 37) EXPECT_LE(stock.Pixel(x, y)[1], 2) << y;
        double psnrStock = FieldPsnr(picture, first, step, stock, row.extraLines);
        double psnrFfmpeg = FieldPsnr(picture, first, step, ffmpeg, row.extraLines);
        EXPECT_GE(psnrStock, ExpectedPsnr(choice));
        // FFmpeg's output is converted to RGB here in floating point, which
        // rounds a little differently from the library's fixed point.
        EXPECT_GE(psnrFfmpeg, ExpectedPsnr(choice) - 1.5);
        printf("choice %2d field %d: %7u bytes, PSNR %.2f dB (libjpeg-turbo), %.2f dB (FFmpeg)\n", choice, i + 1, n,
               psnrStock, psnrFfmpeg);
        total += n;
    }
    EXPECT_EQ(frame.size, total);
}

// The stored samples of a "1:1" pixel pair, from the definition.
void ExpectedPair(const uint8_t* p1, const uint8_t* p2, uint8_t out[4]) {
    auto limit = [](double v) { return (uint8_t)(v < 0 ? 0 : v > 254 ? 254 : v); };
    double r1 = p1[2], g1 = p1[1], b1 = p1[0], r2 = p2[2], g2 = p2[1], b2 = p2[0];
    out[0] = limit(0.5 * b1 - (0.1687 * r1 + 0.3313 * g1) + 128.5);
    out[1] = limit(0.299 * r1 + 0.587 * g1 + 0.114 * b1 + 0.5);
    out[2] = limit(0.5 * r1 - 0.4187 * g1 - 0.0813 * b1 + 128.5);
    out[3] = limit(0.299 * r2 + 0.587 * g2 + 0.114 * b2 + 0.5);
}

// The video level squeeze, from its definition.
uint8_t VideoLevel(uint8_t x) { return (uint8_t)(16 + (219 * x + 127) / 255); }

void CheckUncompressedFrame(int choice, const FRAME& frame, const PICTURE& picture, bool mapLevels = false) {
    const RESOLUTION_ENTRY& row = ChoiceRow(choice);
    const int width = row.width, lines = row.fieldHeight + row.extraLines;
    const size_t fieldSize = (size_t)width * lines * 2 + 4;
    ASSERT_EQ(frame.size, fieldSize * row.fieldsPerFrame);
    for (int field = 1; field <= row.fieldsPerFrame; ++field) {
        SCOPED_TRACE(field);
        const uint8_t* f = &frame.bytes[fieldSize * (field - 1)];
        int first, step;
        FieldLines(row, field, &first, &step);
        for (int n = 0; n < lines; ++n) {
            const uint8_t* line = f + (size_t)n * width * 2;
            for (int k = 0; k < width / 2; ++k) {
                const uint8_t blank = mapLevels ? 0x10 : 0;
                uint8_t expected[4] = {0x80, blank, 0x80, blank};
                if (n >= row.extraLines) {
                    int y = first + (n - row.extraLines) * step;
                    uint8_t p1[3], p2[3];
                    for (int c = 0; c < 3; ++c) {
                        p1[c] = picture.At(2 * k, y)[c];
                        p2[c] = picture.At(2 * k + 1, y)[c];
                        if (mapLevels) {
                            p1[c] = VideoLevel(p1[c]);
                            p2[c] = VideoLevel(p2[c]);
                        }
                    }
                    ExpectedPair(p1, p2, expected);
                }
                ASSERT_EQ(memcmp(line + 4 * k, expected, 4), 0) << "line " << n << " pair " << k;
            }
        }
        EXPECT_EQ(memcmp(f + fieldSize - 4, "\xFF\xFF\xFF\xD9", 4), 0);
    }
}

TEST_F(CompressTest, EveryChoiceDecodesWithStockDecoders) {
    uint32_t lastFieldSize = 0;
    BITMAPINFOHEADER sizeQuery = RgbFormat(720, 486);
    ASSERT_EQ(codec->Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&sizeQuery, 0), 96);
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        SCOPED_TRACE(choice);
        SelectChoice(choice);
        const RESOLUTION_ENTRY& row = ChoiceRow(choice);
        PICTURE picture = MakePicture(PICTURE_GRADIENT, row.width, row.fieldsPerFrame * row.fieldHeight, 2);
        BITMAPINFOHEADER input = RgbFormat(picture.width, picture.height);
        CODEC_FORMAT format;
        FRAME frame = CompressOne(input, picture.pixels.data(), &format);
        ASSERT_EQ(frame.result, ICERR_OK);
        EXPECT_EQ(frame.flags, (DWORD)AVIIF_KEYFRAME);
        if (IsUncompressedCode(row.code))
            CheckUncompressedFrame(choice, frame, picture);
        else
            CheckJpegFrame(choice, frame, picture, &lastFieldSize);
    }
}

// With the "Source has video levels" box cleared, samples are squeezed into
// 16..235 and blank lines are black at video level.
TEST_F(CompressTest, ColorSpaceZeroCodesVideoLevels) {
    codec->Close(id);
    id = 0;
    codec.reset();
    WriteStoredSetting("Color Space", 0);
    LoadCodec();
    for (int choice : {8, 22}) {
        SCOPED_TRACE(choice);
        SelectChoice(choice);
        PICTURE picture = MakePicture(PICTURE_BARS, 720, 486, 5);
        BITMAPINFOHEADER input = RgbFormat(720, 486);
        CODEC_FORMAT f;
        FRAME frame = CompressOne(input, picture.pixels.data(), &f);
        ASSERT_EQ(frame.result, ICERR_OK);
        CheckUncompressedFrame(choice, frame, picture, true);
    }
    // White and black at video levels through a stock decoder.
    SelectChoice(17);  // 35:1p(NTSC): 10 blank lines, the first 8 a whole block row
    PICTURE picture = MakePicture(PICTURE_BARS, 720, 486, 5);
    for (int y = 0; y < 486; ++y)
        for (int x = 0; x < 720; ++x) memset(picture.At(x, y), x < 360 ? 255 : 0, 3);
    BITMAPINFOHEADER input = RgbFormat(720, 486);
    CODEC_FORMAT f;
    FRAME frame = CompressOne(input, picture.pixels.data(), &f);
    ASSERT_EQ(frame.result, ICERR_OK);
    DECODED_FIELD d;
    ASSERT_TRUE(DecodeWithLibjpeg(frame.bytes.data(), frame.size, &d));
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(d.Pixel(100, 300)[c], 235, 1);
        EXPECT_NEAR(d.Pixel(600, 300)[c], 16, 1);
        EXPECT_NEAR(d.Pixel(100, 3)[c], 16, 1);
    }
}

// The previous-field size runs on across fields, frames and instances of
// the process; uncompressed frames leave it alone and a format-size request
// starts it again at 0.
TEST_F(CompressTest, PreviousFieldSizeChainsThroughTheProcess) {
    SelectChoice(4);  // 20:1(NTSC)
    PICTURE picture = MakePicture(PICTURE_BARS, 720, 486, 1);
    BITMAPINFOHEADER input = RgbFormat(720, 486);
    CODEC_FORMAT f = OutputFormat(input);
    DWORD_PTR other = codec->Open();
    ASSERT_NE(other, 0u);
    ASSERT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&f), ICERR_OK);
    ASSERT_EQ(codec->Send(other, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&f), ICERR_OK);
    ASSERT_EQ(codec->Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, 0), 96);
    uint32_t last = 0;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        PICTURE moving = MakePicture(PICTURE_BARS, 720, 486, (unsigned)i + 1);
        FRAME frame = Compress(input, moving.pixels.data(), &f.header, i % 2 ? other : id);
        ASSERT_EQ(frame.result, ICERR_OK);
        std::vector<FIELD_SPAN> fields = JpegFields(frame, 2);
        ASSERT_EQ(fields.size(), 2u);
        EXPECT_EQ(BigEndian32(&frame.bytes[FIELD_OFFSET_PREVIOUS_SIZE]), last);
        EXPECT_EQ(BigEndian32(&frame.bytes[fields[1].offset + FIELD_OFFSET_PREVIOUS_SIZE]), fields[0].size);
        last = fields[1].size;
        if (i == 1) {
            // A "1:1" frame of a third instance in between changes nothing.
            SelectChoice(8);
            CODEC_FORMAT raw = OutputFormat(input);
            DWORD_PTR third = codec->Open();
            ASSERT_EQ(codec->Send(third, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&raw), ICERR_OK);
            FRAME uncompressed = Compress(input, picture.pixels.data(), &raw.header, third);
            ASSERT_EQ(uncompressed.result, ICERR_OK);
            ASSERT_EQ(uncompressed.size, 2u * (720 * 248 * 2 + 4));
            codec->Close(third);
            SelectChoice(4);
        }
    }
    ASSERT_EQ(codec->Send(other, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, 0), 96);
    FRAME frame = Compress(input, picture.pixels.data(), &f.header);
    EXPECT_EQ(BigEndian32(&frame.bytes[FIELD_OFFSET_PREVIOUS_SIZE]), 0u);
    codec->Close(other);
}

// ---------------------------------------------------------------------------
// Input the negotiation accepts

// A picture in another pixel layout, with the same colours.
std::vector<uint8_t> Repack(const PICTURE& p, int bitCount, bool topDown) {
    const size_t stride = DibRowBytes(p.width, bitCount);
    std::vector<uint8_t> out(stride * p.height, 0);
    for (int y = 0; y < p.height; ++y) {
        uint8_t* line = out.data() + stride * (size_t)(topDown ? y : p.height - 1 - y);
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* px = p.At(x, y);
            if (bitCount == 16) {
                unsigned v = ((px[2] >> 3) << 10) | ((px[1] >> 3) << 5) | (px[0] >> 3);
                line[2 * x] = (uint8_t)v;
                line[2 * x + 1] = (uint8_t)(v >> 8);
            } else {
                memcpy(line + (size_t)x * (bitCount / 8), px, 3);
                if (bitCount == 32) line[4 * x + 3] = (uint8_t)(x * 31 + y);  // never read
            }
        }
    }
    return out;
}

// What 5-bit channels are worth at 8 bits, by bit replication.
PICTURE FiveBitPicture(const PICTURE& p) {
    PICTURE q = p;
    for (uint8_t& v : q.pixels) v = (uint8_t)((v & 0xF8) | (v >> 5));
    return q;
}

TEST_F(CompressTest, EveryAcceptedInputLayoutGivesTheSameFrame) {
    struct CASE {
        int choice;
        int width, height;  // of the input
    };
    // A JPEG and a "1:1" resolution, each at the output's size and at
    // another one (odd, so that the stride pads).
    const CASE cases[] = {{4, 720, 486}, {8, 720, 486}, {1, 301, 199}, {22, 355, 251}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << "choice " << c.choice << " input " << c.width << "x" << c.height);
        SelectChoice(c.choice);
        PICTURE picture = MakePicture(PICTURE_GRADIENT, c.width, c.height, 4);
        PICTURE five = FiveBitPicture(picture);
        BITMAPINFOHEADER reference = RgbFormat(c.width, c.height);
        CODEC_FORMAT f;
        FRAME expected = CompressOne(reference, picture.pixels.data(), &f);
        FRAME expected16 = CompressOne(reference, five.pixels.data(), &f);
        ASSERT_EQ(expected.result, ICERR_OK);
        struct LAYOUT {
            int bitCount;
            bool topDown;
        };
        const LAYOUT layouts[] = {{24, true}, {32, false}, {32, true}, {16, false}, {16, true}};
        for (const LAYOUT& l : layouts) {
            SCOPED_TRACE(testing::Message() << l.bitCount << (l.topDown ? " top-down" : " bottom-up"));
            std::vector<uint8_t> pixels = Repack(picture, l.bitCount, l.topDown);
            BITMAPINFOHEADER input = RgbFormat(c.width, l.topDown ? -c.height : c.height, l.bitCount);
            FRAME frame = CompressOne(input, pixels.data(), &f);
            ASSERT_EQ(frame.result, ICERR_OK);
            const FRAME& twin = l.bitCount == 16 ? expected16 : expected;
            ASSERT_EQ(frame.size, twin.size);
            // Everything but the previous-field sizes, which run on.
            for (uint32_t i = 0; i < frame.size; ++i) {
                bool chained = false;
                for (const FIELD_SPAN& s : JpegFields(twin, IsUncompressedCode(ChoiceRow(c.choice).code) ? 0 : 2))
                    chained |= i >= s.offset + FIELD_OFFSET_PREVIOUS_SIZE && i < s.offset + FIELD_OFFSET_PREVIOUS_SIZE + 4;
                if (!chained) ASSERT_EQ(frame.bytes[i], twin.bytes[i]) << "byte " << i;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Bounds

// Full-range noise at the finest tables codes larger than anything else;
// no frame write may pass the size the host was told, and the frame stays
// well formed whether or not its fields fit.
TEST_F(CompressTest, NoiseAtTheFinestTablesStaysInsideTheBound) {
    const int choices[] = {7, 15, 21, 3};
    for (int choice : choices) {
        SCOPED_TRACE(choice);
        SelectChoice(choice);
        const RESOLUTION_ENTRY& row = ChoiceRow(choice);
        PICTURE noise = MakePicture(PICTURE_NOISE, row.width, row.fieldsPerFrame * row.fieldHeight, 9);
        BITMAPINFOHEADER input = RgbFormat(noise.width, noise.height);
        CODEC_FORMAT f;
        FRAME frame = CompressOne(input, noise.pixels.data(), &f);  // checks the guard
        ASSERT_EQ(frame.result, ICERR_OK);
        ASSERT_LE(frame.size, frame.bound);
        uint32_t total = 0;
        for (const FIELD_SPAN& s : JpegFields(frame, row.fieldsPerFrame)) {
            EXPECT_EQ(s.size % 4, 0u);
            EXPECT_EQ(BigEndian32(&frame.bytes[s.offset + FIELD_OFFSET_SIZE_COPY]), s.size);
            if (s.size > FIELD_HEADER_SIZE) {
                DECODED_FIELD d;
                EXPECT_TRUE(DecodeWithLibjpeg(&frame.bytes[s.offset], s.size, &d));
            }
            total += s.size;
        }
        EXPECT_EQ(frame.size, total);
        printf("noise, choice %d: %u of %u bytes\n", choice, frame.size, frame.bound);
    }
}

// A tall picture one pixel wide: its bound is small for the noise it
// carries, so the second field of a "2:1" frame no longer fits and is its
// header alone, while a "1:1" frame that does not fit fails whole.
TEST_F(CompressTest, FieldsThatDoNotFitAreHeaderOnly) {
    SelectChoice(7);  // 2:1(NTSC)
    PICTURE noise = MakePicture(PICTURE_NOISE, 1, 2000, 7);
    BITMAPINFOHEADER input = RgbFormat(1, 2000);
    CODEC_FORMAT f = OutputFormat(input);
    f.header.biWidth = 1;
    f.header.biHeight = 2000;
    ASSERT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&f), ICERR_OK);
    FRAME frame = Compress(input, noise.pixels.data(), &f.header);
    ASSERT_EQ(frame.result, ICERR_OK);
    std::vector<FIELD_SPAN> fields = JpegFields(frame, 2);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_GT(fields[0].size, (uint32_t)FIELD_HEADER_SIZE);
    EXPECT_EQ(fields[1].size, (uint32_t)FIELD_HEADER_SIZE);
    EXPECT_EQ(BigEndian32(&frame.bytes[fields[1].offset + FIELD_OFFSET_SIZE_COPY]), (uint32_t)FIELD_HEADER_SIZE);
    EXPECT_EQ(frame.size, fields[0].size + FIELD_HEADER_SIZE);
    EXPECT_EQ(BigEndian32(&frame.bytes[fields[1].offset + FIELD_OFFSET_PREVIOUS_SIZE]), fields[0].size);
    DECODED_FIELD d;
    EXPECT_TRUE(DecodeWithLibjpeg(&frame.bytes[0], fields[0].size, &d));
    // The next field written carries the header-only field's size.
    FRAME next = Compress(input, noise.pixels.data(), &f.header);
    EXPECT_EQ(BigEndian32(&next.bytes[FIELD_OFFSET_PREVIOUS_SIZE]), (uint32_t)FIELD_HEADER_SIZE);

    // 1:1(NTSC) at 720 x 2: two fields of 6 lines need more than the bound.
    SelectChoice(8);
    BITMAPINFOHEADER small = RgbFormat(720, 2);
    PICTURE flat = MakePicture(PICTURE_BARS, 720, 2, 1);
    CODEC_FORMAT raw = OutputFormat(small);
    raw.header.biHeight = 2;
    ASSERT_EQ(codec->Send(id, ICM_COMPRESS_BEGIN, (LPARAM)&small, (LPARAM)&raw), ICERR_OK);
    FRAME failed = Compress(small, flat.pixels.data(), &raw.header);
    EXPECT_EQ(failed.result, ICERR_INTERNAL);
    EXPECT_EQ(failed.size, 0xDEADBEEFu);
    EXPECT_EQ(codec->Send(id, ICM_COMPRESS_END), ICERR_OK);
}

}  // namespace
