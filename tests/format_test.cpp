// The resolution catalogue, the header templates and their utilities, and
// the level tables.
#include <setjmp.h>
#include <stddef.h>
#include <stdio.h>

#include <jpeglib.h>
#include <string.h>

#include <vector>

#include "format/frame_layout.h"
#include "format/header_utils.h"
#include "format/jpeg_tables.h"
#include "format/level_tables.h"
#include "format/resolution_table.h"
#include "tests/compress_support.h"
#include "tests/test_support.h"

namespace {

// The tests follow one chain: a choice number leads to a code and a standard, these lead to a
// resolution row, and the row's width and line count must agree with the bytes of the choice's
// header template. Around that chain they check the level tables, the functions that walk and
// patch JPEG headers, and agreement with stock libjpeg. Template and resource lookups share the
// global g_hModule, which each test using them sets first, either in the TemplateTest fixture or
// in its own body. Many expectations are fixed byte offsets into a 678-byte template.
TEST(ResolutionTable, Lookups) {
    EXPECT_EQ(FindResolutionByCode(0x4E, true), 62);
    EXPECT_EQ(FindResolutionByCode(0x4E, false), 63);
    EXPECT_EQ(FindResolutionByCode(0x97, false), 77);
    EXPECT_EQ(FindResolutionByCode(0x98, true), 88);
    EXPECT_EQ(FindResolutionByCode(0x12, true), 0);
    EXPECT_EQ(FindChoice(0x4E, "pal"), 9);
    EXPECT_EQ(FindChoice(0x1C, "NTSC"), -1);
    EXPECT_EQ(FindChoice(0x66, "NTSC"), 17);
    EXPECT_FALSE(IsProgressiveResolution(77));
    EXPECT_TRUE(IsProgressiveResolution(78));
    EXPECT_TRUE(IsProgressiveResolution(89));
    EXPECT_FALSE(IsProgressiveResolution(90));
    const int families[][2] = {{0x4A, 1}, {0x4B, 2}, {0x7C, 2}, {0x7D, 0}, {0x97, 3}, {0x00, 0}, {0x98, 3}, {0x99, 0}};
    for (const auto& f : families) EXPECT_EQ(ResolutionFamily(f[0]), f[1]) << f[0];
    EXPECT_EQ(ResolutionIndexFromPosition(1, 1, 0), 62);
    EXPECT_EQ(ResolutionIndexFromPosition(0, 1, 7), 77);
    EXPECT_EQ(ResolutionIndexFromPosition(1, 0, 5), 88);
    EXPECT_EQ(ResolutionIndexFromPosition(0, 0, 0), 79);
}

TEST(ResolutionTable, FieldStartLine) {
    uint8_t picture[16];
    uint8_t* top = picture + 8;
    // The negative step models a bottom-up picture, where the next line lies at a lower address.
    // top sits in the middle of the array so that top + step is still inside it. The arguments are
    // code, standard (1 NTSC, 2 PAL), first line, field number and step.
    const int32_t step = -4;
    // Selectable NTSC rows begin with the picture's second line.
    EXPECT_EQ(FieldStartLine(0x52, 1, top, 1, step), top + step);
    EXPECT_EQ(FieldStartLine(0x52, 1, top, 2, step), top);
    EXPECT_EQ(FieldStartLine(0x97, 1, top, 1, step), top + step);
    // PAL rows and the legacy family begin with the first.
    EXPECT_EQ(FieldStartLine(0x52, 2, top, 1, step), top);
    EXPECT_EQ(FieldStartLine(0x52, 2, top, 2, step), top + step);
    EXPECT_EQ(FieldStartLine(0x20, 1, top, 1, step), top);
    EXPECT_EQ(FieldStartLine(0x20, 1, top, 2, step), top + step);
}

TEST(ResolutionTable, InvariantsHoldForEveryRow) {
    for (int i = 0; i < RESOLUTION_COUNT; ++i) {
        SCOPED_TRACE(i);
        const RESOLUTION_ENTRY& row = g_ResolutionTable[i];
        // Flipping the lowest bit gives the partner row: rows come in pairs of one code, even for
        // NTSC and odd for PAL, such as 62 and 63 for 0x4E.
        EXPECT_EQ(row.code, g_ResolutionTable[i ^ 1].code);
        // The coded height must fill whole 8-line JPEG blocks; 248 lines, for instance, are 31
        // block rows.
        EXPECT_EQ((row.fieldHeight + row.extraLines) % 8, 0);
        EXPECT_EQ(row.standardNumber, (i % 2) ? 2u : 1u);
        EXPECT_EQ(row.standardFlag, i >= 28 ? 1 : 0);
        if (i >= 28) {
            EXPECT_STREQ(row.standard, (i % 2) ? "PAL" : "NTSC");
        }
    }
    // Every choice stands for the row of its code and standard.
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        // Choices count from 1, so entry 0 of the array is not visited.
        const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
        int row = FindResolutionByCode((int)c.code, strcmp(c.standard, "NTSC") == 0);
        EXPECT_EQ(FindChoice((int)c.code, c.standard), choice);
        // An unknown code looks up as row 0, so this bound also catches a choice whose code is
        // missing from the table.
        EXPECT_GE(row, 62);
        int ntsc = strcmp(c.standard, "NTSC") == 0;
        int nonProgressive = choice < 17;
        // The row found by code must equal the one found by list position. Positions step by two
        // rows: PAL, non-progressive, position 7 is 62 + 2 * 7 + 1 = 77, and the progressive rows
        // start at 78.
        EXPECT_EQ(ResolutionIndexFromPosition(ntsc, nonProgressive, choice - ChoiceListBase(ntsc, nonProgressive)), row);
    }
}

TEST(LevelTables, PublishedPoints) {
    // Full range 0..255 is squeezed into 16..235 with rounding: 3 gives 16 + 3 * 219 / 255 = 18.6,
    // so 19, and 4 gives 19.4, also 19.
    const int compress[][2] = {{0, 16}, {1, 17}, {3, 19}, {4, 19}, {10, 25}, {11, 25}, {128, 126}, {254, 234}, {255, 235}};
    for (const auto& c : compress) EXPECT_EQ(LevelCompressTable[c[0]], c[1]) << c[0];
    // Inputs outside 16..235 are clamped, so 15 gives 0 and 255 gives 255.
    const int expand[][2] = {{15, 0}, {16, 0}, {17, 1}, {126, 128}, {234, 254}, {235, 255}, {255, 255}};
    for (const auto& e : expand) EXPECT_EQ(LevelExpandTable[e[0]], e[1]) << e[0];
    int differing = 0;
    for (int x = 0; x < 256; ++x) {
        int back = LevelExpandTable[LevelCompressTable[x]];
        EXPECT_LE(abs(back - x), 1);
        differing += back != x;
    }
    // 256 inputs share the 220 levels from 16 to 235, so at least 256 - 220 = 36 cannot come back
    // unchanged. For example, 3 and 4 both become 19, which expands to 3. Exactly 36 means that no
    // further value is lost.
    EXPECT_EQ(differing, 36);
    // The computed squeeze gives the table's every value, whatever the
    // length and alignment of the run.
    std::vector<uint8_t> all(256 + 7);
    // The seven leading bytes are 249..255 and the rest run from 0 to 255, so the main run holds
    // each byte value once and starts at an odd offset.
    for (size_t i = 0; i < all.size(); ++i) all[i] = (uint8_t)(i - 7);
    CompressLevels(all.data() + 7, 256);
    // The two runs do not overlap. CompressLevels works in place, so a byte covered twice would be
    // squeezed twice.
    CompressLevels(all.data(), 7);
    // The input has been overwritten, so its value is computed again from the index.
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i], LevelCompressTable[(uint8_t)(i - 7)]) << i;
}

// The templates as the library's resources hold them.
struct TEMPLATE_FACT {
    int choice;
    int code;
    int width;
    int lines;
};

class TemplateTest : public ::testing::Test {
protected:
    // The lookups need the handle set, but its value is arbitrary here: this test uses the
    // fixture's address, WalksAndPatches that of the variable itself.
    void SetUp() override { g_hModule = (HMODULE)(void*)this; }
};

TEST_F(TemplateTest, EveryChoiceHasATemplateWithTheLayout) {
    uint8_t table0[64], table1[64];
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        SCOPED_TRACE(choice);
        HEADER_TEMPLATE t;
        ASSERT_TRUE(FindHeaderTemplate(choice, &t));
        const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
        const RESOLUTION_ENTRY& row = g_ResolutionTable[FindResolutionByCode((int)c.code, strcmp(c.standard, "NTSC") == 0)];
        // This one choice has a shorter header, so only its size is checked; the offsets below do
        // not apply to it.
        if (c.code == 0x97 && strcmp(c.standard, "PAL") == 0) {
            EXPECT_EQ(t.size, 630u);
            continue;
        }
        // This has to be fatal, because the checks below read at fixed offsets up to byte 677.
        ASSERT_EQ(t.size, 678u);
        const uint8_t* d = t.data;
        // The APP0 length of 16 counts from offset 4, so the segment ends at 20, where the comment
        // starts. The comparison stops at byte 12, leaving the size fields behind it unchecked.
        const uint8_t fixedStart[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1', 0, 0};
        EXPECT_EQ(memcmp(d, fixedStart, sizeof fixedStart), 0);
        // The comment's length 0x3D is 61, counted from offset 22, which puts the next marker at
        // 83. Its payload carries the resolution code at 35, followed by zeros.
        const uint8_t comment[] = {0xFF, 0xFE, 0x00, 0x3D, 'V', 'E', 'X', 'A', 0x11, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(memcmp(d + 20, comment, sizeof comment), 0);
        EXPECT_EQ(d[35], c.code);
        EXPECT_EQ(d[36], 0);
        for (int i = 37; i < 83; ++i) EXPECT_EQ(d[i], 0);
        // A restart interval of 0 means no restart markers. The DQT length 0x84 is 132: two length
        // bytes plus twice one id byte and 64 entries. Table 0 therefore fills 94..157, the second
        // id is at 158 and table 1 fills 159..222.
        const uint8_t dri[] = {0xFF, 0xDD, 0, 4, 0, 0, 0xFF, 0xDB, 0x00, 0x84, 0x00};
        EXPECT_EQ(memcmp(d + 83, dri, sizeof dri), 0);
        EXPECT_EQ(d[158], 0x01);
        // The DHT length 0x01A2 is 418, so the segment runs from 223 up to the frame header at
        // 643.
        const uint8_t dht[] = {0xFF, 0xC4, 0x01, 0xA2};
        EXPECT_EQ(memcmp(d + 223, dht, sizeof dht), 0);
        const uint8_t sof[] = {0xFF, 0xC0, 0, 17, 8};
        EXPECT_EQ(memcmp(d + 643, sof, sizeof sof), 0);
        // The frame header stores lines before width, each with the high byte first.
        EXPECT_EQ((d[648] << 8) | d[649], row.fieldHeight + row.extraLines);
        EXPECT_EQ((d[650] << 8) | d[651], row.width);
        // 0x21 gives the first component twice the horizontal sampling of the other two and the
        // same vertical sampling. It uses quantization table 0, the others table 1.
        const uint8_t components[] = {3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
        EXPECT_EQ(memcmp(d + 652, components, sizeof components), 0);
        // The template ends with EOI straight after the scan header. Those last two bytes have to
        // come off before scan data can follow.
        const uint8_t sos[] = {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0, 0xFF, 0xD9};
        EXPECT_EQ(memcmp(d + 662, sos, sizeof sos), 0);
        ChoiceTemplateQuantTables(choice, table0, table1);
        EXPECT_EQ(memcmp(d + 94, table0, 64), 0);
        EXPECT_EQ(memcmp(d + 159, table1, 64), 0);
        for (int i = 0; i < 64; ++i) {
            // Entries are divisors in the coder, so a zero would make the table unusable.
            EXPECT_GE(table0[i], 1);
            EXPECT_GE(table1[i], 1);
        }
    }
}

TEST_F(TemplateTest, QuantizationTablesOfTheRule) {
    HEADER_TEMPLATE t;
    ASSERT_TRUE(FindHeaderTemplate(5, &t));  // "10:1(NTSC)"
    const uint8_t start[] = {8, 6, 6, 7, 6, 5, 8, 7};
    EXPECT_EQ(memcmp(t.data + 94, start, sizeof start), 0);
    // The typical chrominance table is 99 from zigzag position 15 on, so its scaled tail is one
    // repeated value: 133 here and 89 for choice 1.
    for (int i = 15; i < 64; ++i) EXPECT_EQ(t.data[159 + i], 133) << i;

    uint16_t table0[64], table1[64];
    ASSERT_TRUE(FindHeaderTemplate(18, &t));  // "28:1p(NTSC)": 55 becomes 61
    ASSERT_TRUE(ReadQuantTables(t.data, t.size, table0, table1));
    // Template tables are in zigzag order and the typical tables in natural order, so the index
    // has to be mapped before the two are compared.
    for (int i = 0; i < 64; ++i)
        if (g_LuminanceQuantTable[g_ZigzagToNatural[i]] == 55) {
            EXPECT_EQ(table0[i], 61);
        }

    ASSERT_TRUE(FindHeaderTemplate(17, &t));  // "35:1p(NTSC)"
    // 255 is the largest value a one-byte table entry can hold.
    for (int i = 15; i < 64; ++i) EXPECT_EQ(t.data[159 + i], 255) << i;

    ASSERT_TRUE(FindHeaderTemplate(1, &t));  // "15:1s(NTSC)": 99 x 0.90 gives 89
    for (int i = 15; i < 64; ++i)
        if (g_ChrominanceQuantTable[g_ZigzagToNatural[i]] == 99) {
            EXPECT_EQ(t.data[159 + i], 89);
        }

    ASSERT_TRUE(FindHeaderTemplate(9, &t));
    HEADER_TEMPLATE pal;
    ASSERT_TRUE(FindHeaderTemplate(1, &pal));
    // The 134 bytes from 89 are the whole DQT segment, two marker bytes plus its length of 132.
    EXPECT_EQ(memcmp(t.data + 89, pal.data + 89, 134), 0) << "NTSC and PAL carry the same tables";
}

TEST_F(TemplateTest, NamesMatchWithoutRegardToCase) {
    EXPECT_NE(FindResourceA(g_hModule, "15:1s(NTSC)", "JFIF_Header"), nullptr);
    EXPECT_NE(FindResourceA(g_hModule, "35:1P(pal)", "jfif_header"), nullptr);
    HRSRC info = FindResourceA(g_hModule, "20:1(NTSC)", "JFIF_INFO");
    ASSERT_NE(info, nullptr);
    DWORD size = SizeofResource(g_hModule, info);
    EXPECT_TRUE(size == 20 || size == 22 || size == 24);
    EXPECT_EQ(FindResourceA(g_hModule, "20:1(SECAM)", "JFIF_Header"), nullptr);
    char name[20];
    // The return value counts characters without the terminator. String ids match choice numbers:
    // 17 is "35:1p(NTSC)" and 23 its PAL counterpart.
    EXPECT_EQ(LoadStringA(g_hModule, 23, name, sizeof name), 10);
    EXPECT_STREQ(name, "35:1p(PAL)");
    EXPECT_EQ(LoadStringA(g_hModule, 29, name, sizeof name), 0);
}

TEST(HeaderUtils, WalksAndPatches) {
    g_hModule = (HMODULE)(void*)&g_hModule;
    HEADER_TEMPLATE t;
    ASSERT_TRUE(FindHeaderTemplate(4, &t));
    // The patches go into a copy, and a second copy is kept so that bytes changed by mistake can
    // be found.
    std::vector<uint8_t> header(t.data, t.data + t.size);
    std::vector<uint8_t> before = header;
    ASSERT_TRUE(WriteFrameSize(header.data(), header.size(), 720, 248));
    EXPECT_EQ(header[648], 0x00);
    EXPECT_EQ(header[649], 0xF8);
    EXPECT_EQ(header[650], 0x02);
    EXPECT_EQ(header[651], 0xD0);
    for (size_t i = 0; i < header.size(); ++i)
        if (i < 648 || i > 651) {
            EXPECT_EQ(header[i], before[i]) << i;
        }

    uint16_t t0[64], t1[64], r0[64], r1[64];
    for (int i = 0; i < 64; ++i) {
        // These values run from 250 to 313, so from i = 6 on they no longer fit a byte. The writer
        // keeps the low eight bits and does not clamp: 256 reads back as 0. The second table stays
        // at or below 189 and survives whole.
        t0[i] = (uint16_t)(i + 250);
        t1[i] = (uint16_t)(3 * i);
    }
    ASSERT_TRUE(WriteQuantTables(header.data(), header.size(), t0, t1));
    ASSERT_TRUE(ReadQuantTables(header.data(), header.size(), r0, r1));
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(r0[i], t0[i] & 0xFF);
        EXPECT_EQ(r1[i], t1[i]);
    }
    int16_t width = 0, lines = 0;
    ASSERT_TRUE(ReadFrameSize(header.data(), header.size(), &width, &lines));
    EXPECT_EQ(width, 720);
    EXPECT_EQ(lines, 248);

    // The template's own APP0 yields its placeholder; a patched size is read back.
    WriteBigEndian32(header.data() + 12, 123456);
    EXPECT_EQ(ReadAvi1FieldSize(header.data(), header.size(), 0xE0), 123456u);

    // Every walk stops at the end of the data it is handed.
    for (size_t cut = 0; cut < 660; cut += 7) {
        int16_t w = -1, l = -1;
        EXPECT_FALSE(ReadFrameSize(header.data(), cut, &w, &l)) << cut;
        EXPECT_EQ(w, -1);
        // The quantization segment ends at 223. Cuts from 222 up are replaced by 150, so the data
        // handed over stays too short for both tables.
        EXPECT_FALSE(WriteQuantTables(header.data(), cut < 222 ? cut : 150, t0, t1));
    }
    // The field covers bytes 12..15, so a length of 15 lacks its last byte and the answer is 0.
    EXPECT_EQ(ReadAvi1FieldSize(header.data(), 15, 0xE0), 0u);
}

TEST(HeaderUtils, NotFoundCases) {
    // A JFIF APP0 ahead of an "AVI1" one: the first APP0 decides.
    const uint8_t jfifFirst[] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0,
                                 0xFF, 0xE0, 0, 16, 'A', 'V', 'I', '1', 0, 0, 0, 0, 0, 9, 0, 0, 0, 9};
    EXPECT_EQ(ReadAvi1FieldSize(jfifFirst, sizeof jfifFirst, 0xE0), 0u);
    // SOF1 is walked over, not read.
    const uint8_t sof1[] = {0xFF, 0xD8, 0xFF, 0xC1, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0};
    // The values of 7 must survive each failed read, since outputs are written only on success.
    int16_t w = 7, l = 7;
    EXPECT_FALSE(ReadFrameSize(sof1, sizeof sof1, &w, &l));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(l, 7);
    // Not a JPEG stream, or a gap where the next marker belongs.
    const uint8_t notJpeg[] = {0x00, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16};
    EXPECT_FALSE(ReadFrameSize(notJpeg, sizeof notJpeg, &w, &l));
    // The empty APP1 segment ends where a 0x00 stands instead of 0xFF. The walk must give up there
    // and not search ahead for the frame header that follows.
    const uint8_t gap[] = {0xFF, 0xD8, 0xFF, 0xE1, 0, 2, 0x00, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0};
    EXPECT_FALSE(ReadFrameSize(gap, sizeof gap, &w, &l));
    // SOS ends the walk.
    const uint8_t sosFirst[] = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0, 16, 1, 1, 0x11, 0};
    EXPECT_FALSE(ReadFrameSize(sosFirst, sizeof sosFirst, &w, &l));
}

TEST(HeaderUtils, ByteSwaps) {
    const uint8_t dhtLength[2] = {0x01, 0xA2};
    // This builds what a little-endian load of the bytes 01 A2 gives, 0xA201; swapping yields
    // 0x01A2, which is 418.
    uint16_t little = (uint16_t)(dhtLength[0] | (dhtLength[1] << 8));
    EXPECT_EQ(SwapBytes16(little), 418);
    const uint8_t sixteen[4] = {0, 0, 0, 0x10};
    uint32_t value = (uint32_t)sixteen[0] | (sixteen[1] << 8) | (sixteen[2] << 16) | ((uint32_t)sixteen[3] << 24);
    EXPECT_EQ(SwapBytes32(value), 16u);
}

// The standard Huffman tables of the templates are the ones libjpeg itself
// codes with.
TEST(JpegTables, HuffmanTablesAreTheLibrarysStandardOnes) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager has to be in place before jpeg_create_compress, which already reports
    // failures through it.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // jpeg_set_defaults chooses its settings from the input colour space, so that must be set
    // first.
    cinfo.in_color_space = JCS_RGB;
    cinfo.input_components = 3;
    jpeg_set_defaults(&cinfo);
    // The order is DC luminance, DC chrominance, AC luminance, AC chrominance, and
    // g_StandardHuffmanTables must list its tables the same way.
    JHUFF_TBL* tables[4] = {cinfo.dc_huff_tbl_ptrs[0], cinfo.dc_huff_tbl_ptrs[1], cinfo.ac_huff_tbl_ptrs[0],
                            cinfo.ac_huff_tbl_ptrs[1]};
    for (int t = 0; t < 4; ++t) {
        const HUFFMAN_SPEC& spec = g_StandardHuffmanTables[t];
        // libjpeg leaves bits[0] unused; the counts for code lengths 1 to 16 start at index 1.
        EXPECT_EQ(memcmp(tables[t]->bits + 1, spec.counts, 16), 0) << t;
        EXPECT_EQ(memcmp(tables[t]->huffval, spec.symbols, (size_t)spec.symbolCount), 0) << t;
    }
    // The library's quality 50 tables are the typical tables.
    jpeg_set_quality(&cinfo, 50, TRUE);
    for (int i = 0; i < 64; ++i) {
        // Quality 50 scales by 100 percent, and libjpeg keeps quantval in natural order, so no
        // zigzag mapping is needed.
        EXPECT_EQ(cinfo.quant_tbl_ptrs[0]->quantval[i], g_LuminanceQuantTable[i]);
        EXPECT_EQ(cinfo.quant_tbl_ptrs[1]->quantval[i], g_ChrominanceQuantTable[i]);
    }
    jpeg_destroy_compress(&cinfo);
}

// manager must stay the first member: libjpeg hands back only a pointer to it, which JumpOnError
// casts to the whole structure.
struct SILENT_ERROR {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// An error_exit handler must not return to libjpeg, and the default one ends the process. The jump
// lets a refused stream fail just this test.
void JumpOnError(j_common_ptr cinfo) { longjmp(((SILENT_ERROR*)cinfo->err)->jump, 1); }

// Stock libjpeg accepts every template, followed by scan data coded with the
// template's settings, as a valid stream.
TEST_F(TemplateTest, LibjpegDecodesTemplatePlusScanData) {
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
        // Choices with an uncompressed code have no JPEG scan to decode.
        if (IsUncompressedCode((int)c.code)) continue;
        SCOPED_TRACE(choice);
        HEADER_TEMPLATE t;
        ASSERT_TRUE(FindHeaderTemplate(choice, &t));
        int width = (t.data[650] << 8) | t.data[651];
        int lines = (t.data[648] << 8) | t.data[649];

        // Scan data: what stock libjpeg writes after its own SOS for the same
        // settings, closed with EOI.
        std::vector<std::vector<uint8_t>> rgbRows((size_t)lines, std::vector<uint8_t>((size_t)width * 3));
        for (int y = 0; y < lines; ++y)
            for (int x = 0; x < width * 3; ++x) rgbRows[(size_t)y][(size_t)x] = (uint8_t)(x * 7 + y * 3);
        std::vector<uint8_t> scan = StockScanData(rgbRows, width);
        ASSERT_FALSE(scan.empty());
        // The template's closing EOI is left off so that the scan data directly follows the scan
        // header; EOI is added again behind it.
        std::vector<uint8_t> field(t.data, t.data + t.size - 2);
        field.insert(field.end(), scan.begin(), scan.end());
        field.push_back(0xFF);
        field.push_back(0xD9);
        // The row buffer is created before setjmp, so a jump out of libjpeg does not skip the
        // destructor of a vector made after it.
        std::vector<uint8_t> row((size_t)width * 3);

        jpeg_decompress_struct dinfo;
        SILENT_ERROR err;
        dinfo.err = jpeg_std_error(&err.manager);
        err.manager.error_exit = JumpOnError;
        int warnings = 0;
        // The jump target must be set before the first libjpeg call that can fail, or JumpOnError
        // would use an unset buffer.
        if (setjmp(err.jump)) {
            jpeg_destroy_decompress(&dinfo);
            FAIL() << "libjpeg refused the stream";
        }
        jpeg_create_decompress(&dinfo);
        // libjpeg reads straight from this memory, so field must stay alive and unchanged until
        // decoding ends.
        jpeg_mem_src(&dinfo, field.data(), (unsigned long)field.size());
        ASSERT_EQ(jpeg_read_header(&dinfo, TRUE), JPEG_HEADER_OK);
        EXPECT_EQ((int)dinfo.image_width, width);
        EXPECT_EQ((int)dinfo.image_height, lines);
        EXPECT_EQ(dinfo.comp_info[0].h_samp_factor, 2);
        EXPECT_EQ(dinfo.comp_info[0].v_samp_factor, 1);
        jpeg_start_decompress(&dinfo);
        while (dinfo.output_scanline < dinfo.output_height) {
            JSAMPROW rows[1] = {row.data()};
            jpeg_read_scanlines(&dinfo, rows, 1);
        }
        jpeg_finish_decompress(&dinfo);
        // libjpeg reports damaged scan data as warnings and carries on decoding, so reaching the
        // end is not enough; the count must be 0 as well.
        warnings = (int)err.manager.num_warnings;
        jpeg_destroy_decompress(&dinfo);
        EXPECT_EQ(warnings, 0);
    }
}

}  // namespace
