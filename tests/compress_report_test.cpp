// The timing report a compression sequence leaves, in process, where the
// message list can be read.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "compress/compress.h"
#include "diagnostics/diagnostics.h"
#include "format/codec_format.h"
#include "settings/settings.h"
#include "tests/pictures.h"
#include "tests/test_support.h"

namespace {

// Checks the five-line timing report that ending or restarting a compression sequence adds to
// g_MessageList. The tests begin a sequence on the fixture's instance, compress frames, and build
// the expected lines from g_PerfStats before the call that should report, because a new begin sets
// the frame count back to 0. The list is then read from its head, where the report's title is
// expected first, and its length is compared with the count taken before the call.
std::vector<std::string> NewestLines(size_t count) {
    std::vector<std::string> lines;
    for (MESSAGE_NODE* node = g_MessageList; node && lines.size() < count; node = node->next)
        lines.push_back(node->text ? node->text : "");
    return lines;
}

size_t LineCount() {
    size_t n = 0;
    for (MESSAGE_NODE* node = g_MessageList; node; node = node->next) ++n;
    return n;
}

std::string Format(const char* format, double value) {
    char text[128];
    snprintf(text, sizeof text, format, value);
    return text;
}

class CompressReportTest : public ::testing::Test {
protected:
    CODEC_INSTANCE instance{};
    PICTURE picture = MakePicture(PICTURE_BARS, 352, 243, 1);
    BITMAPINFOHEADER input{};
    BITMAPINFOHEADER output{};
    std::vector<uint8_t> frame;

    void SetUp() override {
        ResetSettings();  // "15:1s(NTSC)": 352 x 243
        input.biSize = sizeof input;
        input.biWidth = 352;
        input.biHeight = 243;
        input.biPlanes = 1;
        input.biBitCount = 24;
        output = input;
        output.biCompression = FOURCC_TQXN;
        // Needs the finished output header, since the bound is worked out from it.
        frame.assign(CompressedFrameBound(&output), 0);
    }
    // Also runs when an ASSERT leaves a test early with the sequence still open; where a test has
    // already ended it, this extra end adds no lines.
    void TearDown() override { EndCompress(&instance); }

    LRESULT CompressOneFrame() {
        ICCOMPRESS request{};
        DWORD flags = 0;
        request.lpbiInput = &input;
        request.lpInput = picture.pixels.data();
        request.lpbiOutput = &output;
        request.lpOutput = frame.data();
        request.lpdwFlags = &flags;
        return CompressFrame(&instance, &request, sizeof request);
    }

    // The five lines of a report as the statistics stand.
    std::vector<std::string> ExpectedReport() {
        const PERF_STATS& s = g_PerfStats;
        // Ticks divided by the frequency give seconds: 6000 ticks in 3 frames at 1000000 ticks a
        // second average 0.002000. At least one frame must have been counted, as the average
        // divides by frameCount.
        double f = (double)s.frequency;
        return {REPORT_TITLE_COMPRESSION,
                "   " + std::to_string(s.frameCount) + " cycles",
                Format("   %f minimum", (double)s.minimumTicks / f),
                Format("   %f maximum", (double)s.maximumTicks / f),
                Format("   %f average", (double)s.totalTicks / (double)s.frameCount / f)};
    }
};

TEST_F(CompressReportTest, EndOfSequenceAddsTheReport) {
    ASSERT_EQ(BeginCompress(&instance, &input, &output), ICERR_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(CompressOneFrame(), ICERR_OK);
    EXPECT_EQ(g_PerfStats.frameCount, 3u);
    std::vector<std::string> expected = ExpectedReport();
    size_t before = LineCount();
    ASSERT_EQ(EndCompress(&instance), ICERR_OK);
    EXPECT_EQ(LineCount(), before + 5);
    std::vector<std::string> lines = NewestLines(5);
    EXPECT_EQ(lines, expected);
    // Six decimals, three leading blanks.
    for (size_t i = 2; i < 5; ++i) {
        double value;
        char word[16];
        ASSERT_EQ(sscanf(lines[i].c_str(), "   %lf %15s", &value, word), 2) << lines[i];
        size_t dot = lines[i].find('.');
        ASSERT_NE(dot, std::string::npos);
        // In "   0.001234 minimum" the dot is at 4 and the next blank at 11, so 11 - 4 - 1 = 6
        // decimals.
        EXPECT_EQ(lines[i].find(' ', dot) - dot - 1, 6u) << lines[i];
    }
    EXPECT_EQ(lines[1], "   3 cycles");
    // A second end reports nothing.
    ASSERT_EQ(EndCompress(&instance), ICERR_OK);
    EXPECT_EQ(LineCount(), before + 5);
}

TEST_F(CompressReportTest, SecondBeginReportsTheRunningSequence) {
    ASSERT_EQ(BeginCompress(&instance, &input, &output), ICERR_OK);
    ASSERT_EQ(CompressOneFrame(), ICERR_OK);
    ASSERT_EQ(CompressOneFrame(), ICERR_OK);
    std::vector<std::string> expected = ExpectedReport();
    size_t before = LineCount();
    ASSERT_EQ(BeginCompress(&instance, &input, &output), ICERR_OK);
    EXPECT_EQ(LineCount(), before + 5);
    EXPECT_EQ(NewestLines(5), expected);
    EXPECT_EQ(g_PerfStats.frameCount, 0u);
    // Every frame is timed, whatever its result; a sequence without frames
    // reports nothing.
    BITMAPINFOHEADER eight = input;
    // Only the depth differs from the header the sequence was begun with, which is enough for the
    // frame to be refused.
    eight.biBitCount = 8;
    ICCOMPRESS request{};
    request.lpbiInput = &eight;
    request.lpInput = picture.pixels.data();
    request.lpbiOutput = &output;
    request.lpOutput = frame.data();
    EXPECT_EQ(CompressFrame(&instance, &request, 0), ICERR_BADFORMAT);
    EXPECT_EQ(g_PerfStats.frameCount, 1u);
    ASSERT_EQ(EndCompress(&instance), ICERR_OK);
    // Index 0 is the title, so index 1 is the cycle line; the refused frame is the one it counts.
    EXPECT_EQ(NewestLines(2)[1], "   1 cycles");
    // Counted afresh, because the end above has just added its own report.
    before = LineCount();
    ASSERT_EQ(BeginCompress(&instance, &input, &output), ICERR_OK);
    ASSERT_EQ(EndCompress(&instance), ICERR_OK);
    EXPECT_EQ(LineCount(), before);
}

}  // namespace
