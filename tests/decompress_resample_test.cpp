// Nearest-neighbour resampling shared by both directions.
#include <string.h>

#include <vector>

#include "format/resample.h"
#include "tests/test_support.h"

namespace {

TEST(ResamplePicture, DoublesEachPixelAndKeepsLineOrder) {
    // 2 x 2 source, 3-byte pixels, lines 6 bytes apart; 4 x 4 destination,
    // lines 12 bytes apart plus 4 bytes of padding that must stay untouched.
    const uint8_t source[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<uint8_t> destination(4 * 16, 0xEE);
    ASSERT_TRUE(ResamplePicture(source, destination.data(), 2, 2, 4, 4, 3, 6, 16));
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const uint8_t* expected = source + (y / 2) * 6 + (x / 2) * 3;
            EXPECT_EQ(0, memcmp(&destination[y * 16 + x * 3], expected, 3)) << x << "," << y;
        }
        for (int pad = 12; pad < 16; ++pad) EXPECT_EQ(destination[y * 16 + pad], 0xEE);
    }
}

TEST(ResamplePicture, ShrinksWithIntegerDivisionAndOtherPixelSizes) {
    // 5 x 3 four-byte pixels down to 2 x 2: lines 0 and 1 (y * 3 / 2),
    // pixels 0 and 2 (x * 5 / 2).
    uint8_t source[3 * 20];
    for (int i = 0; i < 60; ++i) source[i] = (uint8_t)i;
    uint8_t destination[2 * 8];
    ASSERT_TRUE(ResamplePicture(source, destination, 3, 5, 2, 2, 4, 20, 8));
    EXPECT_EQ(0, memcmp(destination, source, 4));
    EXPECT_EQ(0, memcmp(destination + 4, source + 8, 4));
    EXPECT_EQ(0, memcmp(destination + 8, source + 20, 4));
    EXPECT_EQ(0, memcmp(destination + 12, source + 28, 4));
}

TEST(ResamplePicture, RefusesSizesItCannotServe) {
    uint8_t source[12] = {0};
    uint8_t destination[12];
    memset(destination, 0x55, sizeof destination);
    struct CASE {
        int sh, sw, dh, dw;
        size_t sourceStride, destinationStride;
    } cases[] = {
        {2, 2, -2, 2, 6, 6},  // a top-down destination
        {0, 2, 2, 2, 6, 6},
        {2, 2, 2, 0, 6, 6},
        {2, 2, 2, 2, 5, 6},   // stride shorter than the source line
        {2, 2, 2, 2, 6, 5},
    };
    for (const CASE& c : cases) {
        EXPECT_FALSE(ResamplePicture(source, destination, c.sh, c.sw, c.dh, c.dw, 3, c.sourceStride,
                                     c.destinationStride));
        for (uint8_t b : destination) EXPECT_EQ(b, 0x55);
    }
}

}  // namespace
