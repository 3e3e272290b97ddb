// The driver interface as a host sees it: the shared library loaded with
// dlopen and driven through DriverProc alone.
#include <string.h>

#include "tests/test_support.h"

namespace {

// Each test gets a fresh DriverTest, opens an instance through codec where it needs one, sends
// messages and compares the LRESULT that comes back, so the return value and the caller's buffers
// are the evidence. Buffers are filled with marker bytes beforehand to show what the driver wrote
// and what it left alone. The driver id links the calls: DRV_OPEN yields it, later messages carry
// it, and DRV_CLOSE ends it. Settings tests also look past the driver, at the stored values.
const DWORD_PTR kPseudoId = 0xFFFF0000u;

class DriverTest : public ::testing::Test {
protected:
    // Members are constructed in declaration order and destroyed in reverse, so home exists before
    // the library is loaded and outlasts it. Swapping the two would load the codec first.
    TempConfigHome home;
    LoadedCodec codec;
    // A fatal failure in SetUp makes gtest skip the test body, so no test sends messages through a
    // library that did not load.
    void SetUp() override { ASSERT_TRUE(codec.ok()) << dlerror(); }
};

struct DISPATCH_CASE {
    const char* what;
    bool realInstance;  // false: driver id 0
    UINT message;
    LPARAM lParam1;
    LRESULT expected;
};

TEST_F(DriverTest, DispatchTable) {
    // The rows with id 0 separate messages about the driver as a whole, which succeed, from those
    // that need an instance, which give -1. The rows 0x3FFF and 0x4000 pin the boundary between
    // the default procedure's 0 and ICERR_UNSUPPORTED. An lParam1 of -1 asks whether a dialog
    // exists without showing it.
    const DISPATCH_CASE cases[] = {
        {"DRV_LOAD", false, DRV_LOAD, 0, 1},
        {"DRV_ENABLE", false, DRV_ENABLE, 0, 1},
        {"DRV_DISABLE", false, DRV_DISABLE, 0, 1},
        {"DRV_FREE", false, DRV_FREE, 0, 1},
        {"DRV_INSTALL", false, DRV_INSTALL, 0, DRVCNF_OK},
        {"DRV_REMOVE", false, DRV_REMOVE, 0, DRVCNF_OK},
        {"zero id DRV_CLOSE", false, DRV_CLOSE, 0, -1},
        {"zero id DRV_CONFIGURE", false, DRV_CONFIGURE, 0, -1},
        {"zero id DRV_QUERYCONFIGURE", false, DRV_QUERYCONFIGURE, 0, -1},
        {"zero id ICM_GETINFO", false, ICM_GETINFO, 0, -1},
        {"zero id unnamed driver message", false, 0x0100, 0, -1},
        {"DRV_QUERYCONFIGURE", true, DRV_QUERYCONFIGURE, 0, 1},
        {"DRV_CONFIGURE", true, DRV_CONFIGURE, 0, DRVCNF_OK},
        {"message below 0x4000 goes to the default procedure", true, 0x3FFF, 0, 0},
        {"0x4000", true, 0x4000, 0, ICERR_UNSUPPORTED},
        {"ICM_CONFIGURE query", true, ICM_CONFIGURE, -1, ICERR_OK},
        {"ICM_ABOUT query", true, ICM_ABOUT, -1, ICERR_OK},
        {"ICM_GETDEFAULTQUALITY null", true, ICM_GETDEFAULTQUALITY, 0, -1},
        {"ICM_DRAW_QUERY", true, ICM_DRAW_QUERY, 0, ICERR_BADFORMAT},
        {"ICM_DECOMPRESSEX_QUERY", true, ICM_DECOMPRESSEX_QUERY, 0, ICERR_BADFORMAT},
        {"ICM_DECOMPRESS_GET_PALETTE", true, ICM_DECOMPRESS_GET_PALETTE, 0, ICERR_BADFORMAT},
        {"ICM_DRAW_BEGIN", true, ICM_DRAW_BEGIN, 0, ICERR_UNSUPPORTED},
        {"ICM_DECOMPRESSEX_BEGIN", true, ICM_DECOMPRESSEX_BEGIN, 0, ICERR_UNSUPPORTED},
        {"ICM_DECOMPRESSEX", true, ICM_DECOMPRESSEX, 0, ICERR_UNSUPPORTED},
        {"ICM_DECOMPRESSEX_END", true, ICM_DECOMPRESSEX_END, 0, ICERR_UNSUPPORTED},
        {"ICM_DECOMPRESS_SET_PALETTE", true, ICM_DECOMPRESS_SET_PALETTE, 0, ICERR_UNSUPPORTED},
        {"ICM_SETQUALITY", true, ICM_SETQUALITY, 0, ICERR_UNSUPPORTED},
        {"ICM_GETDEFAULTKEYFRAMERATE", true, ICM_GETDEFAULTKEYFRAMERATE, 0, ICERR_UNSUPPORTED},
    };
    // One instance serves the whole table, so row order matters: the real-instance rows run after
    // DRV_DISABLE and DRV_FREE were sent with id 0 and must still be answered. Closing the real id
    // stays outside the table because later rows would lose their instance.
    DWORD_PTR id = codec.Open();
    ASSERT_NE(id, 0u);
    for (const DISPATCH_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(codec.Send(c.realInstance ? id : 0, c.message, c.lParam1, 0), c.expected);
    }
    EXPECT_EQ(codec.Send(id, DRV_CLOSE), 1);
}

TEST_F(DriverTest, DefaultQualityIs7500) {
    DWORD_PTR id = codec.Open();
    // quality starts at 0 so that 7500 can only come from the driver. The result travels through
    // the pointer, while the return value is just the status.
    DWORD quality = 0;
    EXPECT_EQ(codec.Send(id, ICM_GETDEFAULTQUALITY, (LPARAM)&quality), ICERR_OK);
    EXPECT_EQ(quality, 7500u);
    codec.Close(id);
}

TEST_F(DriverTest, OpenWithoutRecordGivesThePseudoId) {
    LRESULT id = codec.Send(0, DRV_OPEN, 0, 0);
    EXPECT_EQ((DWORD_PTR)id, kPseudoId);
    EXPECT_EQ(codec.Send(kPseudoId, DRV_QUERYCONFIGURE), 1);
    // 568 is the size of ICINFO: six 32-bit fields make 24 bytes, and the 16, 128 and 128 two-byte
    // characters add 32, 256 and 256.
    EXPECT_EQ(codec.Send(kPseudoId, ICM_GETINFO, 0, 0), 568);
    EXPECT_EQ(codec.Send(kPseudoId, DRV_CLOSE), 1);
}

TEST_F(DriverTest, OpenChecksTheStreamTypeOnly) {
    ICOPEN open;
    memset(&open, 0, sizeof open);
    open.fccType = mmioFOURCC('v', 'i', 'd', 's');
    // The marker shows that a refused open leaves dwError as it was. It is still there for the
    // second open, so ICERR_OK afterwards proves that a successful open writes the field.
    open.dwError = 12345;
    EXPECT_EQ(codec.Send(0, DRV_OPEN, 0, (LPARAM)&open), 0);
    EXPECT_EQ(open.dwError, 12345);

    open.fccType = ICTYPE_VIDEO;
    open.fccHandler = mmioFOURCC('a', 'n', 'y', '!');
    LRESULT id = codec.Send(0, DRV_OPEN, 0, (LPARAM)&open);
    EXPECT_NE(id, 0);
    EXPECT_EQ(open.dwError, ICERR_OK);
    EXPECT_EQ(codec.Send((DWORD_PTR)id, DRV_CLOSE), 1);
}

TEST_F(DriverTest, GetInfo) {
    DWORD_PTR id = codec.Open();
    // The buffer is 32 bytes longer than ICINFO, which leaves byte 568 as a guard against writing
    // past the structure.
    std::vector<uint8_t> buffer(600, 0xAB);
    ICINFO* info = (ICINFO*)buffer.data();
    EXPECT_EQ(codec.Send(id, ICM_GETINFO, 0, 0), 568);
    // One byte short of the structure is refused with 0, and the first byte must keep its filler.
    EXPECT_EQ(codec.Send(id, ICM_GETINFO, (LPARAM)info, 567), 0);
    EXPECT_EQ(buffer[0], 0xAB);
    // szDriver is the field the driver leaves alone; the 'x' must survive the successful call
    // below.
    info->szDriver[0] = 'x';
    EXPECT_EQ(codec.Send(id, ICM_GETINFO, (LPARAM)info, 568), 568);
    EXPECT_EQ(info->dwSize, 568u);
    EXPECT_EQ(info->fccType, ICTYPE_VIDEO);
    // Comparing raw bytes checks the character order in memory, first character at the lowest
    // address.
    EXPECT_EQ(memcmp(&info->fccHandler, "TQXn", 4), 0);
    EXPECT_EQ(info->dwFlags, 0u);
    EXPECT_EQ(info->dwVersion, 0x00020000u);
    EXPECT_EQ(info->dwVersionICM, 0x104u);
    std::string name, description;
    for (WCHAR* p = info->szName; *p; ++p) name += (char)*p;
    for (WCHAR* p = info->szDescription; *p; ++p) description += (char)*p;
    EXPECT_EQ(name, "Vexa AVI Codec");
    EXPECT_EQ(description, "Vexa AVI Codec 2.0d2");
    EXPECT_EQ(info->szDriver[0], 'x');
    EXPECT_EQ(buffer[568], 0xAB);
    codec.Close(id);
}

TEST_F(DriverTest, GetStateAfterLoad) {
    DWORD_PTR id = codec.Open();
    // The ninth byte is a guard: the record is eight bytes long, and 0xEE must remain behind it.
    uint8_t state[9];
    memset(state, 0xEE, sizeof state);
    EXPECT_EQ(codec.Send(id, ICM_GETSTATE, 0, 0), 0);
    // ICERR_OK is 0 as well, so the return value alone cannot tell this refusal from success; the
    // untouched first byte does.
    EXPECT_EQ(codec.Send(id, ICM_GETSTATE, (LPARAM)state, 7), 0);
    EXPECT_EQ(state[0], 0xEE) << "a buffer smaller than the record gets nothing";
    EXPECT_EQ(codec.Send(id, ICM_GETSTATE, (LPARAM)state, 8), ICERR_OK);
    const uint8_t expected[9] = {'C', 'D', 0x4E, 0, 1, 0, 0, 0, 0xEE};
    EXPECT_EQ(memcmp(state, expected, sizeof expected), 0);

    // The record GETSTATE gives back is not taken by SETSTATE.
    EXPECT_EQ(codec.Send(id, ICM_SETSTATE, (LPARAM)state, 8), 0);
    codec.Close(id);
}

TEST_F(DriverTest, SetStateSavesTheResolution) {
    DWORD_PTR id = codec.Open();
    // Byte 2 is the resolution code. The stored value is expected to be 0x66, not 0x5A66, so byte
    // 3 takes no part in it.
    uint8_t state[8] = {'M', 'C', 0x66, 0x5A, 1, 0, 0, 0};
    EXPECT_EQ(codec.Send(id, ICM_SETSTATE, (LPARAM)state, 7), 0);
    EXPECT_EQ(codec.Send(id, ICM_SETSTATE, (LPARAM)state, 9), 0);
    EXPECT_EQ(codec.Send(id, ICM_SETSTATE, 0, 8), 0);
    // Only the exact length of 8 is accepted among those tried, and success returns the byte
    // count, unlike ICM_GETSTATE, which returns ICERR_OK.
    EXPECT_EQ(codec.Send(id, ICM_SETSTATE, (LPARAM)state, 8), 8);
    DWORD value = 0;
    ASSERT_TRUE(ReadStoredSetting("Resolution", &value));
    EXPECT_EQ(value, 0x66u);
    ASSERT_TRUE(ReadStoredSetting("NTSC", &value));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(ReadStoredSetting("Tessaron-Non Progressive", &value));
    // value still holds 1 from the read before, so a 0 here was really read from the store.
    EXPECT_EQ(value, 0u);
    codec.Close(id);
}

TEST_F(DriverTest, CodecMessagesOnThePseudoIdAreRefused) {
    // Until a real instance exists, nothing may be run on the pseudo id.
    BITMAPINFOHEADER input;
    memset(&input, 0, sizeof input);
    input.biSize = sizeof input;
    input.biWidth = 720;
    input.biHeight = 486;
    input.biBitCount = 24;
    // Both calls pass a filled-in 24-bit header, and the test asks only for a negative result,
    // without fixing which error it is.
    EXPECT_LT(codec.Send(kPseudoId, ICM_COMPRESS_BEGIN, (LPARAM)&input, 0), 0);
    EXPECT_LT(codec.Send(kPseudoId, ICM_DECOMPRESS_BEGIN, (LPARAM)&input, 0), 0);
}

// The initial settings apply without a store; loading writes none.
TEST_F(DriverTest, LoadingWritesNoSettings) {
    // SetUp has already loaded the library and no instance is opened here, so this covers loading
    // alone.
    DWORD value = 0;
    EXPECT_FALSE(ReadStoredSetting("Resolution", &value));
    EXPECT_FALSE(ReadStoredSetting("Enabled", &value));
}

}  // namespace
