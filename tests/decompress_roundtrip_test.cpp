// Round trips through DriverProc: every choice compressed by the codec and
// decompressed again, checked against the input picture.
#include <stdlib.h>

#include <algorithm>

#include "format/level_tables.h"
#include "settings/settings.h"
#include "tests/decoder_fixture.h"
#include "tests/test_support.h"

namespace {

class RoundTripTest : public DecoderTest {
protected:

    PICTURE RoundTrip(int choice, const PICTURE& source) {
        COMPRESSED_FRAME frame = CompressThroughDriver(id, choice, source);
        EXPECT_FALSE(frame.bytes.empty());
        PICTURE bitmap = BlankBitmap(source.width, source.height, 0xAB);
        if (frame.bytes.empty()) return bitmap;
        EXPECT_EQ(BeginDecoding(id, frame.format, source.width, source.height), ICERR_OK);
        EXPECT_EQ(DecodeThroughDriver(id, frame.format, frame.bytes, &bitmap), ICERR_OK);
        EXPECT_EQ(DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0), ICERR_OK);
        return bitmap;
    }
};

// The lowest PSNR each kind of choice must reach on the gradient picture;
// the fixed quantization sets ("2:1", "3:1", "4:1s", "2:1s") keep far more
// than the scaled typical tables.
double MinimumPsnr(const char* name) {
    struct LIMIT {
        const char* prefix;
        double psnr;
    } limits[] = {
        {"15:1s", 34}, {"4:1s", 40}, {"2:1s", 44}, {"20:1", 34}, {"10:1", 36}, {"3:1", 40}, {"2:1", 42},
        {"35:1", 32},  {"28:1", 33}, {"14:1", 36},
    };
    for (const LIMIT& l : limits)
        if (strncmp(name, l.prefix, strlen(l.prefix)) == 0) return l.psnr;
    return 0;
}

TEST_F(RoundTripTest, EveryJpegChoiceGivesThePictureBack) {
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
        if (IsUncompressedCode((int)c.code)) continue;
        char name[32];
        FormatChoiceDisplayName(choice, name, sizeof name);
        SCOPED_TRACE(name);
        const RESOLUTION_ENTRY& e = g_ResolutionTable[FindResolutionByCode((int)c.code, strcmp(c.standard, "NTSC") == 0)];
        const int height = e.fieldsPerFrame * e.fieldHeight;
        PICTURE gradient = MakePicture(PICTURE_GRADIENT, e.width, height, (unsigned)choice);
        EXPECT_GE(PicturePsnr(RoundTrip(choice, gradient), gradient), MinimumPsnr(name));
        // Even and odd lines differ: a field on the wrong lines, a lost field
        // or a picture upside down falls below 10 dB. Within one field of
        // two the pattern is smooth; a single field has to code it as
        // detail and keeps less of it.
        PICTURE parity = MakePicture(PICTURE_LINE_PARITY, e.width, height);
        EXPECT_GE(PicturePsnr(RoundTrip(choice, parity), parity), e.fieldsPerFrame == 2 ? 30.0 : 20.0);
    }
}

// The "1:1" choices store 4:2:2 samples: a picture whose two pixels of a
// pair share their colour comes back within the rounding of the two
// conversions, at most 2 per sample.
TEST_F(RoundTripTest, UncompressedChoicesGiveThePictureBackWithinRounding) {
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
        if (!IsUncompressedCode((int)c.code)) continue;
        char name[32];
        FormatChoiceDisplayName(choice, name, sizeof name);
        SCOPED_TRACE(name);
        const RESOLUTION_ENTRY& e = g_ResolutionTable[FindResolutionByCode((int)c.code, strcmp(c.standard, "NTSC") == 0)];
        const int height = e.fieldsPerFrame * e.fieldHeight;
        for (PICTURE_KIND kind : {PICTURE_GRADIENT, PICTURE_LINE_PARITY, PICTURE_NOISE}) {
            PICTURE source = MakePicture(kind, e.width, height, 7);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x + 1 < e.width; x += 2) memcpy(source.At(x + 1, y), source.At(x, y), 3);
            PICTURE back = RoundTrip(choice, source);
            int worst = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < e.width * 3; ++x)
                    worst = std::max(worst, abs((int)source.At(0, y)[x] - (int)back.At(0, y)[x]));
            EXPECT_LE(worst, 2) << kind;
        }
    }
}

// With the video-level option cleared the compressor squeezes the samples
// into 16..235 and the decompressor hands them back as they are stored.
TEST_F(RoundTripTest, VideoLevelsComeBackSqueezed) {
    g_Settings.colorSpace = 0;
    const int choice = 8;  // "1:1(NTSC)"
    PICTURE source = MakePicture(PICTURE_GRADIENT, 720, 486, 3);
    for (int y = 0; y < 486; ++y)
        for (int x = 0; x + 1 < 720; x += 2) memcpy(source.At(x + 1, y), source.At(x, y), 3);
    PICTURE squeezed = source;
    for (uint8_t& b : squeezed.pixels) b = LevelCompressTable[b];
    PICTURE back = RoundTrip(choice, source);
    int worst = 0;
    for (int y = 0; y < 486; ++y)
        for (int x = 0; x < 720 * 3; ++x) worst = std::max(worst, abs((int)squeezed.At(0, y)[x] - (int)back.At(0, y)[x]));
    EXPECT_LE(worst, 2);
}

}  // namespace
