// Loading and saving the settings, the state record, and the report lines.
#include <stdio.h>
#include <string.h>

#include "diagnostics/diagnostics.h"
#include "driver/codec_info.h"
#include "format/resolution_table.h"
#include "settings/settings.h"
#include "tests/test_support.h"

namespace {

// g_Settings is shared by the whole process, so it is reset on both sides of each test. GoogleTest
// makes a new fixture object for each test, with home built before SetUp and destroyed after
// TearDown.
class SettingsTest : public ::testing::Test {
protected:
    TempConfigHome home;
    void SetUp() override { ResetSettings(); }
    void TearDown() override { ResetSettings(); }
};

// Loading writes nothing: the initial values apply without a store, which
// the first save writes whole.
TEST_F(SettingsTest, FirstStartWritesNothingAndTheFirstSaveEveryValue) {
    LoadSettings();
    EXPECT_NE(system(("test -e '" + home.path() + "/vexa'").c_str()), 0) << "loading made the store's folder";
    EXPECT_EQ(g_Settings.choice, 1);
    EXPECT_EQ(g_Settings.compressIndex, 62);
    EXPECT_EQ(g_Settings.choicePosition, 0);
    EXPECT_EQ(g_Settings.ntsc, 0);

    SaveSettings();
    const struct {
        const char* name;
        DWORD value;
    } expected[] = {{"Enabled", 1}, {"Color Space", 1}, {"Force Compatible", 1}, {"NTSC", 0},
                    {"Tessaron-Non Progressive", 1}, {"Resolution", 0x4E}};
    for (const auto& e : expected) {
        DWORD value = 0xDEAD;
        EXPECT_TRUE(ReadStoredSetting(e.name, &value)) << e.name;
        EXPECT_EQ(value, e.value) << e.name;
    }

    // The next start reads 0x4E within PAL.
    ResetSettings();
    LoadSettings();
    // Index 62 was saved as code 0x4E, but with NTSC stored as 0 the code resolves to index 63, so
    // the first save and load do not bring back the same index.
    EXPECT_EQ(g_Settings.choice, 9);
    EXPECT_EQ(g_Settings.choicePosition, 0);
    EXPECT_EQ(g_Settings.compressIndex, 63);
}

// The three DWORDs go into the store; the ints are what loading must make of them. choicePosition
// counts from the first choice of the list for the standard and scan type, and the cases show
// those lists starting at 1, 9, 17 and 23: choice 15 in PAL interlaced gives 15 - 9 = 6. A legacy
// code has choice -1, so its position is negative, as in -1 - 9 = -10.
struct LOAD_CASE {
    const char* what;
    DWORD resolution, ntsc, nonProgressive;
    int choice, compressIndex, choicePosition, nonProgressiveAfter;
};

TEST_F(SettingsTest, StoredResolutionWithinStandardAndScanType) {
    const LOAD_CASE cases[] = {
        {"35:1p NTSC", 0x66, 1, 0, 17, 78, 0, 0},
        {"2:1 PAL", 0x4C, 0, 1, 15, 75, 6, 1},
        {"1:1p PAL", 0x98, 0, 0, 28, 89, 5, 0},
        {"legacy code, NTSC interlaced", 0x1C, 1, 1, -1, 58, -2, 1},
        {"legacy code, PAL interlaced", 0x1C, 0, 1, -1, 43, -10, 1},
        {"legacy code, NTSC progressive", 0x1C, 1, 0, -1, 42, -18, 0},
        {"legacy code, PAL progressive", 0x1C, 0, 0, -1, 31, -24, 0},
        // A cancelled scan-type change leaves a code of the other list: the
        // stored resolution is kept and its list's scan type taken.
        {"progressive code with the interlaced flag", 0x66, 1, 1, 17, 78, 0, 0},
        {"interlaced code with the progressive flag", 0x52, 0, 0, 12, 69, 3, 1},
    };
    for (const LOAD_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSettings();
        WriteStoredSetting("Resolution", c.resolution);
        WriteStoredSetting("NTSC", c.ntsc);
        WriteStoredSetting("Tessaron-Non Progressive", c.nonProgressive);
        LoadSettings();
        EXPECT_EQ(g_Settings.choice, c.choice);
        EXPECT_EQ(g_Settings.compressIndex, c.compressIndex);
        EXPECT_EQ(g_Settings.choicePosition, c.choicePosition);
        EXPECT_EQ(g_Settings.nonProgressive, c.nonProgressiveAfter);
    }
}

TEST_F(SettingsTest, EveryStoredCombinationStaysInsideTheTable) {
    // Bit 0 of flags is the NTSC value and bit 1 the scan type, so the loops load 256 x 4 = 1024
    // combinations; flags 2 is PAL interlaced.
    for (DWORD code = 0; code < 256; ++code) {
        for (DWORD flags = 0; flags < 4; ++flags) {
            ResetSettings();
            WriteStoredSetting("Resolution", code);
            WriteStoredSetting("NTSC", flags & 1);
            WriteStoredSetting("Tessaron-Non Progressive", flags >> 1);
            LoadSettings();
            ASSERT_GE(g_Settings.compressIndex, 0) << code << " " << flags;
            ASSERT_LT(g_Settings.compressIndex, RESOLUTION_COUNT) << code << " " << flags;
        }
    }
}

TEST_F(SettingsTest, OnlyThePartThatCountsIsReadBack) {
    // This value and the next have their one set bit above those that are read back, so each loads
    // as 0, while Enabled keeps its full 32 bits.
    WriteStoredSetting("Color Space", 0x100);
    WriteStoredSetting("NTSC", 0x10000);
    WriteStoredSetting("Enabled", 0x12345678);
    // Another type that fits in four bytes reads as a number; one that does
    // not fit counts as missing, and the next save writes the setting.
    WriteStoredRaw("Force Compatible", REG_BINARY, {0, 0});
    // Eight zero bytes would read as 0 if they were cut to four; the 1 expected below is the
    // initial value, which shows that the entry was passed over.
    WriteStoredRaw("Tessaron-Non Progressive", REG_BINARY, {0, 0, 0, 0, 0, 0, 0, 0});
    LoadSettings();
    EXPECT_EQ(g_Settings.colorSpace, 0);
    EXPECT_EQ(g_Settings.ntsc, 0);
    EXPECT_EQ(g_Settings.enabled, 0x12345678u);
    EXPECT_EQ(g_Settings.forceCompatible, 0);
    EXPECT_EQ(g_Settings.nonProgressive, 1);
    SaveSettings();
    DWORD value = 0;
    ASSERT_TRUE(ReadStoredSetting("Tessaron-Non Progressive", &value));
    EXPECT_EQ(value, 1u);
}

TEST_F(SettingsTest, DamagedStoreCountsAsMissingAndTheSaveWritesItAnew) {
    ASSERT_EQ(system(("mkdir -p '" + home.path() + "/vexa'").c_str()), 0);
    FILE* f = fopen(home.StoreFile().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The bytes mix a NUL, an unclosed bracket and a dword whose digit is not hexadecimal. Their
    // number comes from sizeof, as a string length would stop at the leading NUL.
    const unsigned char garbage[] = {0x00, 0xFF, '[', 'x', '\n', '"', 'N', 'T', 'S', 'C', '"', '=', 'd', 'w', 'o', 'r', 'd', ':', 'z', '\n', 0x80};
    fwrite(garbage, 1, sizeof garbage, f);
    fclose(f);
    LoadSettings();
    EXPECT_EQ(g_Settings.compressIndex, 62);
    DWORD value = 0;
    EXPECT_FALSE(ReadStoredSetting("Resolution", &value)) << "loading wrote the store";
    SaveSettings();
    ASSERT_TRUE(ReadStoredSetting("Resolution", &value));
    EXPECT_EQ(value, 0x4Eu);
    ASSERT_TRUE(ReadStoredSetting("NTSC", &value));
    EXPECT_EQ(value, 0u);
}

TEST_F(SettingsTest, UncreatableStoreLeavesTheInitialValues) {
    // The configuration folder is a plain file: no store can be made there.
    std::string blocker = home.path() + "/not-a-folder";
    FILE* f = fopen(blocker.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    setenv("XDG_CONFIG_HOME", blocker.c_str(), 1);
    // Differs from the initial 1, so the check after loading shows that a load without a store
    // leaves the value in memory alone.
    g_Settings.colorSpace = 0;
    LoadSettings();
    EXPECT_EQ(g_Settings.colorSpace, 0);
    EXPECT_EQ(g_Settings.compressIndex, 62);
    SaveSettings();
    DWORD value;
    EXPECT_FALSE(ReadStoredSetting("Resolution", &value));
}

TEST_F(SettingsTest, SaveWritesEverySetting) {
    g_Settings.colorSpace = 0;
    g_Settings.ntsc = 1;
    g_Settings.nonProgressive = 0;
    g_Settings.compressIndex = 80;
    SaveSettings();
    DWORD value = 0;
    ASSERT_TRUE(ReadStoredSetting("Color Space", &value));
    EXPECT_EQ(value, 0u);
    ASSERT_TRUE(ReadStoredSetting("Resolution", &value));
    EXPECT_EQ(value, 0x68u);
    ASSERT_TRUE(ReadStoredSetting("Tessaron-Non Progressive", &value));
    EXPECT_EQ(value, 0u);
    // No temporary file is left beside the store.
    EXPECT_EQ(system(("test $(ls -A '" + home.path() + "/vexa' | wc -l) -eq 1").c_str()), 0);
}

// The record carries code and standard; the rest is expected. Standard 1 sets ntsc, while 2 and 0
// leave it 0. Loading finds index 43 for code 0x1C in PAL interlaced, but setting the state gives
// index 1 for it, and a code outside the table gives index 0.
struct STATE_CASE {
    const char* what;
    uint8_t code;
    uint32_t standard;
    int choice, compressIndex, ntsc, nonProgressive, choicePosition;
};

TEST_F(SettingsTest, SetStateCases) {
    const STATE_CASE cases[] = {
        {"35:1p NTSC", 0x66, 1, 17, 78, 1, 0, 0},
        {"2:1 PAL", 0x4C, 2, 15, 75, 0, 1, 6},
        {"legacy code", 0x1C, 2, -1, 1, 0, 1, -10},
        {"code no row carries", 0x12, 1, -1, 0, 0, 1, -10},
        {"standard number 0", 0x52, 0, 4, 69, 0, 1, -5},
    };
    for (const STATE_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        ResetSettings();
        // Byte 2 holds the code and bytes 4 to 7 the standard, low byte first; no expected result
        // depends on the 0x77 in byte 3.
        uint8_t record[8] = {'M', 'C', c.code, 0x77, (uint8_t)c.standard, 0, 0, 0};
        EXPECT_EQ(SetCodecState(nullptr, record, 8), 8);
        EXPECT_EQ(g_Settings.choice, c.choice);
        EXPECT_EQ(g_Settings.compressIndex, c.compressIndex);
        EXPECT_EQ(g_Settings.ntsc, c.ntsc);
        EXPECT_EQ(g_Settings.nonProgressive, c.nonProgressive);
        EXPECT_EQ(g_Settings.choicePosition, c.choicePosition);
        // Setting the state also saves, and what it saves is the code of the row it settled on:
        // for 0x12 the store holds row 0's code, not 0x12.
        DWORD stored = 0;
        ASSERT_TRUE(ReadStoredSetting("Resolution", &stored));
        EXPECT_EQ(stored, g_ResolutionTable[c.compressIndex].code);
    }
}

TEST(Diagnostics, ReportLinesInOrder) {
    FreeMessages();
    ResetPerfStats();
    // A billion ticks a second makes a tick one nanosecond, so a million ticks are a millisecond.
    g_PerfStats.frequency = 1000000000;
    const int64_t milliseconds = 1000000;
    // The start times differ, so an interval must be end minus start. The shortest frame comes
    // first and the longest second, and the average is (10 + 30 + 20) / 3 = 20 ms.
    AddFrameTime(0, 10 * milliseconds);
    AddFrameTime(100, 100 + 30 * milliseconds);
    AddFrameTime(7, 7 + 20 * milliseconds);
    ReportPerfStats(REPORT_TITLE_COMPRESSION);
    const char* expected[] = {"Compression performance seconds/cycle", "   3 cycles", "   0.010000 minimum",
                              "   0.030000 maximum", "   0.020000 average"};
    // The head of the list is its newest line, so the title found there was the last one added,
    // and the report is read from the head down.
    MESSAGE_NODE* node = g_MessageList;
    for (const char* line : expected) {
        ASSERT_NE(node, nullptr);
        EXPECT_STREQ(node->text, line);
        node = node->next;
    }
    EXPECT_EQ(node, nullptr);

    // A sequence without frames reports nothing.
    ResetPerfStats();
    ReportPerfStats(REPORT_TITLE_DECOMPRESSION);
    EXPECT_STREQ(g_MessageList->text, expected[0]);
    FreeMessages();
    EXPECT_EQ(g_MessageList, nullptr);
}

}  // namespace

namespace {

void CountLine(const char*, void* context) { ++*(int*)context; }

TEST(Diagnostics, ListKeepsTheNewestLinesUpToItsLimit) {
    FreeMessages();
    char line[32];
    for (int i = 0; i < MESSAGE_LIMIT + 10; ++i) {
        snprintf(line, sizeof line, "line %d", i);
        AddMessage(line);
    }
    int count = 0;
    VisitMessages(CountLine, &count);
    EXPECT_EQ(count, MESSAGE_LIMIT);
    snprintf(line, sizeof line, "line %d", MESSAGE_LIMIT + 9);
    EXPECT_STREQ(g_MessageList->text, line);
    MESSAGE_NODE* oldest = g_MessageList;
    while (oldest->next) oldest = oldest->next;
    EXPECT_STREQ(oldest->text, "line 10");
    FreeMessages();
}

}  // namespace
