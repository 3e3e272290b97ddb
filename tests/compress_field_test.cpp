// The JPEG field encoder against stock libjpeg-turbo, and the quantization
// rule. With all-ones tables the codec's rule is conventional rounding, so
// its entropy-coded data must be the library's, byte for byte.
#include <string.h>

#include <string>
#include <vector>

#include "compress/field_encoder.h"
#include "compress/quantization.h"
#include "compress/vector_target.h"
#include "format/frame_layout.h"
#include "format/header_utils.h"
#include "tests/compress_support.h"
#include "tests/test_support.h"

namespace {

// The rule as the stream defines it, step by step.
int RuleByDefinition(int c, int q) {
    int64_t a = (int64_t)(c < 0 ? -c : c) * 256 + q * 128;
    int64_t t = a < q * 256 ? 0 : a / (q * 256);
    int r = (int)((t + 4) / 8);
    return c < 0 ? -r : r;
}

int Quantize(int c, int q) {
    uint16_t steps[64];
    for (uint16_t& s : steps) s = (uint16_t)q;
    QUANT_DIVISORS divisors;
    PrepareQuantDivisors(steps, &divisors);
    int32_t block[64] = {0};
    block[0] = c;
    block[63] = -c;
    int16_t out[64];
    QuantizeBlock(block, divisors, out);
    EXPECT_EQ(out[63], -out[0]);
    return out[0];
}

TEST(QuantizationRule, PublishedCases) {
    struct CASE {
        int q, c, expected;
    };
    const CASE cases[] = {
        {2, 7, 1},    {2, -7, -1},  {2, 6, 0},     {16, 56, 1},  {16, 60, 1},  {16, 55, 0},
        {16, 120, 1}, {16, 64, 1},  {16, 128, 1},  {16, 184, 2}, {16, -184, -2},
        // The DC of a flat block of 200s: 64 x 72, step 8.
        {8, 4608, 72}, {8, -4608, -72},
        // Below half a step, always 0.
        {255, 127, 0}, {1, 0, 0},
    };
    for (const CASE& k : cases) {
        SCOPED_TRACE(testing::Message() << "q=" << k.q << " c=" << k.c);
        EXPECT_EQ(Quantize(k.c, k.q), k.expected);
    }
}

// q = 1 is conventional rounding of c / 8; and for every step and every
// coefficient a 16-bit DCT can give, the quantizer agrees with the rule's
// definition.
TEST(QuantizationRule, AgreesWithDefinitionEverywhere) {
    for (int c = -32768; c <= 32767; ++c) {
        int conventional = (c < 0 ? -1 : 1) * (((c < 0 ? -c : c) + 4) / 8);
        ASSERT_EQ(RuleByDefinition(c, 1), conventional) << c;
    }
    std::vector<int32_t> coefficients(65536);
    for (int i = 0; i < 65536; ++i) coefficients[(size_t)i] = i - 32768;
    for (int q = 1; q <= 255; ++q) {
        uint16_t steps[64];
        for (int k = 0; k < 64; ++k) steps[k] = (uint16_t)q;
        QUANT_DIVISORS divisors;
        PrepareQuantDivisors(steps, &divisors);
        int16_t out[64];
        for (size_t i = 0; i < coefficients.size(); i += 64) {
            QuantizeBlock(&coefficients[i], divisors, out);
            for (int k = 0; k < 64; ++k)
                ASSERT_EQ(out[k], RuleByDefinition(coefficients[i + k], q)) << "q=" << q << " c=" << coefficients[i + k];
        }
    }
}

// Step values follow the zigzag order of the DQT segment.
TEST(QuantizationRule, StepsAreTakenInZigzagOrder) {
    uint16_t steps[64];
    for (int k = 0; k < 64; ++k) steps[k] = (uint16_t)(k + 1);
    QUANT_DIVISORS divisors;
    PrepareQuantDivisors(steps, &divisors);
    int32_t block[64];
    for (int i = 0; i < 64; ++i) block[i] = 8000;
    int16_t out[64];
    QuantizeBlock(block, divisors, out);
    // Natural position 8 (row 1, column 0) is zigzag position 2, step 3;
    // natural 1 is zigzag 1, step 2; natural 63 is zigzag 63, step 64.
    EXPECT_EQ(out[8], RuleByDefinition(8000, 3));
    EXPECT_EQ(out[1], RuleByDefinition(8000, 2));
    EXPECT_EQ(out[63], RuleByDefinition(8000, 64));
}

// A field header as the frame compressor writes it, with the tables given.
std::vector<uint8_t> FieldHeader(int width, int lines, uint16_t step) {
    HEADER_TEMPLATE t;
    EXPECT_TRUE(FindHeaderTemplate(4, &t));
    std::vector<uint8_t> header(t.data, t.data + t.size - 2);
    uint16_t tables[2][64];
    for (auto& table : tables)
        for (uint16_t& v : table) v = step;
    EXPECT_TRUE(WriteQuantTables(header.data(), header.size(), tables[0], tables[1]));
    EXPECT_TRUE(WriteFrameSize(header.data(), header.size(), width, lines));
    return header;
}

struct ENCODED_FIELD {
    std::vector<uint8_t> bytes;  // header, data and trailer
    uint32_t written = 0;
};

// Runs the field encoder over picture lines first, first + step, ... behind
// blank lines, into a frame buffer of the given room after the header.
ENCODED_FIELD EncodeField(const PICTURE& picture, int lines, int blankLines, int first, int step,
                          bool mapLevels, uint16_t quantStep = 1, size_t room = 0) {
    ENCODED_FIELD result;
    std::vector<uint8_t> header = FieldHeader(picture.width, lines, quantStep);
    if (room == 0) room = (size_t)picture.width * lines * 8 + 4096;
    result.bytes.assign(header.size() + room, 0xA5);
    memcpy(result.bytes.data(), header.data(), header.size());
    FIELD_JOB job;
    memset(&job, 0, sizeof job);
    job.firstHeader = result.bytes.data();
    job.firstHeaderSize = (uint32_t)header.size();
    job.width = picture.width;
    job.lines = lines;
    job.source = picture.At(0, first);
    job.sourceStep = -step * picture.stride;
    job.cursor = result.bytes.data() + header.size();
    job.bufferEnd = result.bytes.data() + result.bytes.size();
    job.blankLines = blankLines;
    job.mapLevels = mapLevels;
    job.bytesPerPixel = 3;
    EncodeJpegField(&job);
    EXPECT_EQ(job.cursor, result.bytes.data() + header.size() + job.written);
    result.written = job.written;
    result.bytes.resize(header.size() + job.written);
    return result;
}

// The video level squeeze, from its definition.
uint8_t VideoLevel(uint8_t x) { return (uint8_t)(16 + (219 * x + 127) / 255); }

struct ORACLE_CASE {
    PICTURE_KIND kind;
    int width;
    int height;      // picture lines
    int lines;       // coded lines
    int blankLines;
    int first, step;  // picture lines the field takes
    bool mapLevels;
};

// Every path of the block-row coder (reference, SSE2 and AVX2, where the
// processor has them) against the library.
class JpegFieldOracle : public ::testing::TestWithParam<VECTOR_PATH> {
protected:
    void SetUp() override {
        if (!ForceVectorPath(GetParam())) GTEST_SKIP() << "not on this processor";
    }
    void TearDown() override { UseBestVectorPath(); }
};

INSTANTIATE_TEST_SUITE_P(Paths, JpegFieldOracle,
                         ::testing::Values(VECTOR_PATH_REFERENCE, VECTOR_PATH_SSE2, VECTOR_PATH_AVX2),
                         [](const testing::TestParamInfo<VECTOR_PATH>& info) {
                             return std::string(VectorPathName(info.param));
                         });

TEST_P(JpegFieldOracle, ScanDataIsStockLibjpegTurbosWithAllOnesTables) {
    const ORACLE_CASE cases[] = {
        {PICTURE_BARS, 720, 496, 496, 0, 0, 1, false},
        {PICTURE_NOISE, 352, 248, 248, 0, 0, 1, false},
        {PICTURE_GRADIENT, 720, 248, 248, 0, 0, 1, false},
        // Sizes that are not whole 16 x 8 MCUs: dummy blocks at the right
        // edge, replicated columns and lines.
        {PICTURE_GRADIENT, 100, 37, 37, 0, 0, 1, false},
        {PICTURE_NOISE, 17, 9, 9, 0, 0, 1, false},
        {PICTURE_BARS, 24, 8, 8, 0, 0, 1, false},
        {PICTURE_NOISE, 1, 1, 1, 0, 0, 1, false},
        {PICTURE_NOISE, 9, 3, 3, 0, 0, 1, false},
        {PICTURE_GRADIENT, 130, 70, 70, 0, 0, 1, false},
        // One field of an interlaced picture behind blank lines, with and
        // without video levels.
        {PICTURE_LINE_PARITY, 720, 486, 248, 5, 1, 2, false},
        {PICTURE_BARS, 352, 288, 296, 8, 0, 1, true},
        {PICTURE_NOISE, 58, 44, 27, 5, 0, 2, true},
    };
    for (const ORACLE_CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.width << "x" << c.lines << " blank " << c.blankLines);
        PICTURE picture = MakePicture(c.kind, c.width, c.height, 3);
        std::vector<std::vector<uint8_t>> rows;
        for (int n = 0; n < c.lines; ++n) {
            std::vector<uint8_t> row;
            if (n < c.blankLines) {
                row.assign((size_t)c.width * 3, c.mapLevels ? 16 : 0);
            } else {
                row = PictureRow(picture, c.first + (n - c.blankLines) * c.step);
                if (c.mapLevels)
                    for (uint8_t& v : row) v = VideoLevel(v);
            }
            rows.push_back(row);
        }
        std::vector<uint8_t> stock = StockScanData(rows, c.width);
        ASSERT_FALSE(stock.empty());
        ENCODED_FIELD field = EncodeField(picture, c.lines, c.blankLines, c.first, c.step, c.mapLevels);
        ASSERT_GE(field.bytes.size(), FIELD_HEADER_SIZE + stock.size() + 2);
        std::vector<uint8_t> data(field.bytes.begin() + FIELD_HEADER_SIZE,
                                  field.bytes.begin() + FIELD_HEADER_SIZE + (long)stock.size());
        EXPECT_TRUE(data == stock) << "scan data differs from the library's";
        // Then FF, fill bytes FF and D9, to a multiple of 4.
        size_t trailer = field.written - stock.size();
        EXPECT_EQ(field.written % 4, 0u);
        EXPECT_GE(trailer, 2u);
        EXPECT_LE(trailer, 5u);
        for (size_t i = FIELD_HEADER_SIZE + stock.size(); i + 1 < field.bytes.size(); ++i) EXPECT_EQ(field.bytes[i], 0xFF);
        EXPECT_EQ(field.bytes.back(), 0xD9);
    }
}

// The encoder never writes past the end it is given: a field that does not
// fit is its header alone, and the bytes behind the header are untouched
// beyond the end.
TEST(JpegFieldEncoder, FieldThatDoesNotFitIsHeaderOnly) {
    PICTURE picture = MakePicture(PICTURE_NOISE, 352, 248, 5);
    ENCODED_FIELD whole = EncodeField(picture, 248, 0, 0, 1, false);
    ASSERT_GT(whole.written, 0u);
    // Rooms from a byte short of the field to far too small fail; a byte
    // more than the field succeeds with the same bytes (the last byte of
    // the room is never filled).
    const size_t rooms[] = {whole.written - 1, whole.written / 2, 3, 0};
    for (size_t room : rooms) {
        SCOPED_TRACE(room);
        std::vector<uint8_t> header = FieldHeader(352, 248, 1);
        std::vector<uint8_t> buffer(header.size() + room + 64, 0x5A);
        memcpy(buffer.data(), header.data(), header.size());
        FIELD_JOB job;
        memset(&job, 0, sizeof job);
        job.firstHeader = buffer.data();
        job.firstHeaderSize = (uint32_t)header.size();
        job.width = 352;
        job.lines = 248;
        job.source = picture.At(0, 0);
        job.sourceStep = -picture.stride;
        job.cursor = buffer.data() + header.size();
        job.bufferEnd = job.cursor + room;
        job.bytesPerPixel = 3;
        EncodeJpegField(&job);
        EXPECT_EQ(job.written, 0u);
        EXPECT_EQ(job.cursor, buffer.data() + header.size());
        for (size_t i = header.size() + room; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0x5A) << i;
    }
    ENCODED_FIELD exact = EncodeField(picture, 248, 0, 0, 1, false, 1, whole.written + 1);
    EXPECT_TRUE(exact.bytes == whole.bytes);
}

}  // namespace
