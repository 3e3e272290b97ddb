// Top-down bitmaps (a negative biHeight): every kind of frame, decoded into
// one of any size, gives the bottom-up bitmap of that size turned over,
// row for row and byte for byte, padding included. Each bitmap ends at a
// guard page, so a row written beyond the host's lines faults at once.
#include <string>

#include "settings/settings.h"
#include "tests/decoder_fixture.h"
#include "tests/test_support.h"

namespace {

int ChoiceNamed(const char* name) {
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        char text[32];
        FormatChoiceDisplayName(choice, text, sizeof text);
        if (strcmp(text, name) == 0) return choice;
    }
    ADD_FAILURE() << "no choice " << name;
    return 1;
}

struct FRAME {
    std::string what;
    CODEC_FORMAT format;
    std::vector<uint8_t> bytes;
};

class TopDownTest : public DecoderTest {
protected:
    // The frame a host hands over decoded into a bitmap of width x height
    // (negative: top-down) through a whole sequence; the bitmap's bytes.
    std::vector<uint8_t> Decode(const FRAME& frame, int width, int height, LRESULT* result) {
        const size_t lines = (size_t)(height < 0 ? -height : height);
        GuardPageBuffer bitmap(DibRowBytes(width, 24) * lines, 0xAB);
        GuardPageBuffer data(frame.bytes.size());
        memcpy(data.data(), frame.bytes.data(), frame.bytes.size());
        CODEC_FORMAT input = frame.format;
        input.header.biSizeImage = (DWORD)frame.bytes.size();
        BITMAPINFOHEADER output = RgbFormat(width, height);
        *result = DriverProc(id, nullptr, ICM_DECOMPRESS_BEGIN, (LPARAM)&input, (LPARAM)&output);
        if (*result == ICERR_OK) {
            ICDECOMPRESS request;
            memset(&request, 0, sizeof request);
            request.lpbiInput = &input.header;
            request.lpInput = data.data();
            request.lpbiOutput = &output;
            request.lpOutput = bitmap.data();
            *result = DriverProc(id, nullptr, ICM_DECOMPRESS, (LPARAM)&request, sizeof request);
        }
        DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
        return std::vector<uint8_t>(bitmap.data(), bitmap.data() + bitmap.size());
    }

    FRAME OwnFrame(const char* choiceName, PICTURE_KIND kind) {
        const int choice = ChoiceNamed(choiceName);
        const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
        const RESOLUTION_ENTRY& e =
            g_ResolutionTable[FindResolutionByCode((int)c.code, strcmp(c.standard, "NTSC") == 0)];
        COMPRESSED_FRAME made = CompressThroughDriver(id, choice, MakePicture(kind, e.width, e.fieldsPerFrame * e.fieldHeight, 5));
        EXPECT_FALSE(made.bytes.empty()) << choiceName;
        return {std::string("own ") + choiceName, made.format, made.bytes};
    }

    FRAME StockFrame(const char* what, int row, const JPEG_FIELD_OPTIONS& options = JPEG_FIELD_OPTIONS()) {
        const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
        PICTURE picture = MakePicture(PICTURE_LINE_PARITY, e.width, e.fieldsPerFrame * e.fieldHeight, 3);
        return {what, StreamFormat(row), StockJpegFrame(row, picture, options)};
    }
};

TEST_F(TopDownTest, EveryKindAtEverySizeIsTheBottomUpPictureTurnedOver) {
    JPEG_FIELD_OPTIONS progressive;
    progressive.progressive = true;
    std::vector<FRAME> frames = {
        OwnFrame("20:1(NTSC)", PICTURE_LINE_PARITY),
        OwnFrame("20:1(PAL)", PICTURE_LINE_PARITY),
        OwnFrame("15:1s(NTSC)", PICTURE_BARS),
        OwnFrame("35:1p(PAL)", PICTURE_GRADIENT),
        OwnFrame("1:1(NTSC)", PICTURE_LINE_PARITY),
        OwnFrame("1:1p(PAL)", PICTURE_NOISE),
        StockFrame("foreign 20:1(NTSC) fields", RowOf(0x52, true)),
        StockFrame("foreign two-field legacy fields", RowOf(0x0F, true)),
        StockFrame("foreign progressive-coded 15:1s(PAL) field", RowOf(0x4E, false), progressive),
    };
    for (const FRAME& frame : frames) {
        SCOPED_TRACE(frame.what);
        ASSERT_FALSE(frame.bytes.empty());
        const int width = frame.format.header.biWidth, height = frame.format.header.biHeight;
        // The frame's own size (decoded in place), and others it is
        // resampled to: smaller, and larger by ratios that are not whole.
        const int sizes[][2] = {{width, height}, {101, 37}, {width + 13, height + 7}};
        for (const auto& size : sizes) {
            SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
            LRESULT bottomUpResult, topDownResult;
            std::vector<uint8_t> bottomUp = Decode(frame, size[0], size[1], &bottomUpResult);
            std::vector<uint8_t> topDown = Decode(frame, size[0], -size[1], &topDownResult);
            ASSERT_EQ(bottomUpResult, ICERR_OK);
            ASSERT_EQ(topDownResult, ICERR_OK);
            const size_t stride = DibRowBytes(size[0], 24);
            int blank = 0;
            for (size_t i = 0; i < (size_t)size[0] * 3; ++i) blank += bottomUp[i] == 0xAB;
            EXPECT_LT(blank, size[0] * 3) << "the bottom row was decoded";
            int wrong = 0;
            for (int y = 0; y < size[1]; ++y)
                wrong += memcmp(&topDown[(size_t)y * stride], &bottomUp[(size_t)(size[1] - 1 - y) * stride], stride) != 0;
            EXPECT_EQ(wrong, 0) << "rows that differ from the bottom-up picture turned over";
        }
    }
}

}  // namespace
