// Every instruction-set path against the reference: the kernels on their
// own at the widths and values where vector code goes wrong (line ends,
// block counts, extreme samples), and whole frames of every kind through
// DriverProc, compared byte for byte.
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compress/compress.h"
#include "compress/encoder_kernels.h"
#include "compress/quantization.h"
#include "compress/vector_target.h"
#include "decompress/decoder_kernels.h"
#include "settings/settings.h"
#include "tests/decompress_support.h"
#include "tests/test_support.h"

namespace {

// The reference path is left out, as it is what these are measured against. The tests skip a path
// the machine does not offer, so a run without AVX2 still checks the rest.
const VECTOR_PATH kVectorPaths[] = {VECTOR_PATH_SSE2, VECTOR_PATH_AVX2};

// Switches to the path just long enough to take its kernel table, then returns to the best one, so
// a test can hold the reference and a vector table side by side. The pointer is used after the
// switch back, so each path must keep a table of its own. Null means the path cannot be used here,
// and the caller skips it.
const ENCODER_KERNELS* EncoderKernelsOf(VECTOR_PATH path) {
    if (!VectorPathAvailable(path)) return nullptr;
    if (!ForceVectorPath(path)) return nullptr;
    const ENCODER_KERNELS* k = &EncoderKernels();
    UseBestVectorPath();
    return k;
}

// Works as EncoderKernelsOf does, but callers ask VectorPathAvailable first and use the result
// without a null check.
const DECODER_KERNELS* DecoderKernelsOf(VECTOR_PATH path) {
    if (!ForceVectorPath(path)) return nullptr;
    const DECODER_KERNELS* k = &DecoderKernels();
    UseBestVectorPath();
    return k;
}

// Takes the generator by reference, so calls in a row go on with one sequence; the tests seed it
// with fixed numbers, so a failing round comes back on the next run.
std::vector<uint8_t> RandomBytes(size_t n, std::mt19937& random) {
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v) b = (uint8_t)random();
    return v;
}

// The rule as it is defined: |c| / q rounded with halves upward, then
// (t + 4) / 8, with the sign of c.
int DefinedQuantization(int c, int q) {
    // Scaled by 256 to stay in whole numbers: a / (q * 256) is |c| / q + 1/2, cut down. For c =
    // -100 and q = 3, a is 25600 + 384 = 25984, t is 25984 / 768 = 33, and r is 37 / 8 = 4,
    // returned as -4.
    int a = (c < 0 ? -c : c) * 256 + q * 128;
    int t = a < q * 256 ? 0 : a / (q * 256);
    int r = (t + 4) / 8;
    return c < 0 ? -r : r;
}

// Tries 255 steps against 32767 coefficients, some 8.4 million pairs. The reciprocal arithmetic is
// written out in scalar code, so the divisor table is checked apart from the vector kernels.
TEST(VectorQuantizer, SixteenBitDivisionIsTheRuleForEveryStepAndCoefficient) {
    for (int q = 1; q <= 255; ++q) {
        uint16_t steps[64];
        // All 64 steps are equal, so the entry at [0][0] stands for the whole table.
        for (uint16_t& s : steps) s = (uint16_t)q;
        QUANT_DIVISORS d;
        PrepareQuantDivisors(steps, &d);
        for (int c = -16383; c <= 16383; ++c) {
            // The lanes' arithmetic: two unsigned 16 x 16 high products.
            uint32_t x = (uint32_t)((c < 0 ? -c : c) + d.halfBias[0][0]) & 0xFFFFu;
            // Shifting by 16 keeps the high half of each product, as an unsigned 16-bit high
            // multiply does. The work is on the magnitude, so the sign goes back on afterwards.
            uint32_t t = (x * d.multiplier[0][0]) >> 16;
            int r = (int)((t * d.shifter[0][0]) >> 16);
            if (c < 0) r = -r;
            if (r != DefinedQuantization(c, q)) FAIL() << "q " << q << " c " << c << ": " << r;
        }
    }
}

// Feeds the same samples and divisors to both codeBlocks and wants equal coefficients. The cycles
// of 5 block counts, 3 stride margins, 6 patterns and 4 step choices line up again after 60
// rounds, so 300 rounds pass through them five times with new random data.
TEST(VectorKernels, BlocksGiveTheReferenceCoefficients) {
    std::mt19937 random(6);
    for (VECTOR_PATH path : kVectorPaths) {
        const ENCODER_KERNELS* k = EncoderKernelsOf(path);
        if (!k) continue;
        SCOPED_TRACE(VectorPathName(path));
        for (int round = 0; round < 300; ++round) {
            const int blocks = 1 + round % 5;  // odd counts leave a lone block
            // The row is 0, 8 or 16 samples longer than the blocks, so a kernel that steps by the
            // blocks' width instead of the stride reads wrong samples; round 2 has 3 blocks and a
            // stride of 40.
            const int stride = blocks * 8 + (round % 3) * 8;
            std::vector<uint8_t> samples = RandomBytes((size_t)stride * 8, random);
            // Extremes: the largest sums of the transform.
            const int pattern = round % 6;
            for (int i = 0; i < stride * 8; ++i) {
                int x = i % stride, y = i / stride;
                // Pattern 0 keeps the random bytes. The others use just 0 and 255: two flat ones,
                // a checkerboard of single samples, one of 4 x 4 squares, and random extremes.
                if (pattern == 1) samples[i] = 0;
                if (pattern == 2) samples[i] = 255;
                if (pattern == 3) samples[i] = ((x + y) & 1) ? 255 : 0;
                if (pattern == 4) samples[i] = ((x ^ y) & 4) ? 255 : 0;
                if (pattern == 5) samples[i] = (random() & 1) ? 255 : 0;
            }
            uint16_t steps[64];
            // Rounds take steps of 1, which give the largest coefficients, then 255, the smallest,
            // then two rounds of random steps. The random ones start at 1, since a step is a
            // divisor.
            for (uint16_t& s : steps) s = round % 4 == 0 ? 1 : round % 4 == 1 ? 255 : (uint16_t)(1 + random() % 255);
            QUANT_DIVISORS d;
            PrepareQuantDivisors(steps, &d);
            std::vector<int16_t> expected((size_t)blocks * 64), got((size_t)blocks * 64);
            g_ReferenceEncoderKernels.codeBlocks(samples.data(), stride, blocks, d, expected.data());
            k->codeBlocks(samples.data(), stride, blocks, d, got.data());
            ASSERT_EQ(expected, got) << "round " << round;
        }
    }
}

// Widths around the vector steps, every pixel size, with and without video
// levels; the line widened as the encoder widens it and further.
TEST(VectorKernels, LinesGiveTheReferenceSamples) {
    std::mt19937 random(7);
    const int widths[] = {1, 2, 3, 7, 8, 15, 16, 17, 18, 20, 31, 32, 33, 47, 63, 100, 352, 719, 720};
    for (VECTOR_PATH path : kVectorPaths) {
        const ENCODER_KERNELS* k = EncoderKernelsOf(path);
        if (!k) continue;
        for (int width : widths)
            for (int bytesPerPixel = 2; bytesPerPixel <= 4; ++bytesPerPixel)
                for (int map = 0; map < 2; ++map)
                    for (int extra = 0; extra < 2; ++extra) {
                        SCOPED_TRACE(testing::Message() << VectorPathName(path) << " width " << width << " bpp "
                                                        << bytesPerPixel << " map " << map << " extra " << extra);
                        // The line is widened to a multiple of 16, or 32 further, while luma is
                        // compared up to the next multiple of 8: width 17 gives a lineWidth of 32
                        // or 64 and a lumaCount of 24.
                        const int lineWidth = (width + 15) / 16 * 16 + extra * 32;
                        const int lumaCount = (width + 7) / 8 * 8;
                        // Exactly the line: a read past it shows under the
                        // address sanitizer.
                        std::vector<uint8_t> source = RandomBytes((size_t)width * bytesPerPixel, random);
                        std::vector<uint8_t> work((size_t)lineWidth * 5 + (size_t)width * 4 + kKernelSlack);
                        std::vector<uint8_t> y0(lineWidth + kKernelSlack), cb0(lineWidth + kKernelSlack),
                            cr0(lineWidth + kKernelSlack);
                        std::vector<uint8_t> y1 = y0, cb1 = cb0, cr1 = cr0;
                        g_ReferenceEncoderKernels.convertLine(source.data(), width, bytesPerPixel, map, lineWidth,
                                                              lumaCount, y0.data(), cb0.data(), cr0.data(),
                                                              work.data());
                        k->convertLine(source.data(), width, bytesPerPixel, map, lineWidth, lumaCount, y1.data(),
                                       cb1.data(), cr1.data(), work.data());
                        ASSERT_EQ(0, memcmp(y0.data(), y1.data(), (size_t)lumaCount));
                        ASSERT_EQ(0, memcmp(cb0.data(), cb1.data(), (size_t)lineWidth / 2));
                        ASSERT_EQ(0, memcmp(cr0.data(), cr1.data(), (size_t)lineWidth / 2));

                        // Two bytes a pixel and 8 more, filled with 0xEE in both buffers;
                        // comparing the whole vectors shows bytes that one kernel changes and the
                        // other does not.
                        std::vector<uint8_t> u0((size_t)width * 2 + 8, 0xEE), u1 = u0;
                        g_ReferenceEncoderKernels.encodeUncompressedLine(source.data(), width, bytesPerPixel, map,
                                                                         u0.data(), work.data());
                        k->encodeUncompressedLine(source.data(), width, bytesPerPixel, map, u1.data(), work.data());
                        // Nothing past the pairs is touched.
                        ASSERT_EQ(u0, u1);
                    }
    }
}

// A luma sample depends on one pixel and a down-sampled colour difference
// on a pair; a pair of equal pixels gives that pixel's own value. Every
// colour as both pixels of a pair so reaches the largest and smallest sums
// of the vector paths' arithmetic, which random lines seldom do.
TEST(VectorKernels, LinesGiveTheReferenceForEveryColour) {
    // j runs through all 65536 pairs of blue (low byte) and green (high byte), and the red loop
    // makes that all 2^24 colours. For j = 0x1234, blue is 0x34 and green 0x12.
    const int pairs = 65536, width = 2 * pairs;
    std::vector<uint8_t> line((size_t)width * 4 + 64);
    std::vector<uint8_t> work((size_t)width * 9 + kKernelSlack);
    std::vector<uint8_t> y0(width + kKernelSlack), cb0(pairs + kKernelSlack), cr0(pairs + kKernelSlack);
    std::vector<uint8_t> y1 = y0, cb1 = cb0, cr1 = cr0;
    for (VECTOR_PATH path : kVectorPaths) {
        const ENCODER_KERNELS* k = EncoderKernelsOf(path);
        if (!k) continue;
        for (int bytesPerPixel = 3; bytesPerPixel <= 4; ++bytesPerPixel)
            for (int red = 0; red < 256; ++red) {
                for (int j = 0; j < pairs; ++j) {
                    const uint8_t bgrx[4] = {(uint8_t)j, (uint8_t)(j >> 8), (uint8_t)red, (uint8_t)~j};
                    memcpy(&line[(size_t)j * 2 * bytesPerPixel], bgrx, (size_t)bytesPerPixel);
                    memcpy(&line[(size_t)(j * 2 + 1) * bytesPerPixel], bgrx, (size_t)bytesPerPixel);
                }
                g_ReferenceEncoderKernels.convertLine(line.data(), width, bytesPerPixel, false, width, width,
                                                      y0.data(), cb0.data(), cr0.data(), work.data());
                k->convertLine(line.data(), width, bytesPerPixel, false, width, width, y1.data(), cb1.data(),
                               cr1.data(), work.data());
                const std::vector<uint8_t>* planes[3][2] = {{&y0, &y1}, {&cb0, &cb1}, {&cr0, &cr1}};
                const int counts[3] = {width, pairs, pairs};
                for (int c = 0; c < 3; ++c) {
                    const std::vector<uint8_t>& expected = *planes[c][0];
                    const std::vector<uint8_t>& got = *planes[c][1];
                    if (memcmp(expected.data(), got.data(), (size_t)counts[c]) == 0) continue;
                    int i = 0;
                    while (expected[i] == got[i]) ++i;
                    // Luma has one sample a pixel and the colour differences one a pair, so a luma
                    // index is halved to get back to j: sample 9321 is pair 4660, or 0x1234, with
                    // green 18 and blue 52.
                    const int j = c == 0 ? i / 2 : i;
                    FAIL() << VectorPathName(path) << " bpp " << bytesPerPixel << ": red " << red << " green "
                           << (j >> 8) << " blue " << (j & 255) << " component " << c << ": " << (int)got[i]
                           << ", not " << (int)expected[i];
                }
            }
    }
}

// Each byte of a "1:1" group depends on one pixel, so every colour as both
// pixels of a pair covers all inputs there are. The vector paths may reach
// the bytes by other arithmetic; this holds them to the reference.
TEST(VectorKernels, UncompressedPairsGiveTheReferenceForEveryColour) {
    const int pairs = 65536;
    std::vector<uint8_t> line((size_t)pairs * 6);
    std::vector<uint8_t> work((size_t)pairs * 14 + kKernelSlack);
    std::vector<uint8_t> expected((size_t)pairs * 4), got(expected.size());
    for (VECTOR_PATH path : kVectorPaths) {
        const ENCODER_KERNELS* k = EncoderKernelsOf(path);
        if (!k) continue;
        for (int red = 0; red < 256; ++red) {
            for (int j = 0; j < pairs; ++j) {
                const uint8_t bgr[3] = {(uint8_t)j, (uint8_t)(j >> 8), (uint8_t)red};
                memcpy(&line[(size_t)j * 6], bgr, 3);
                memcpy(&line[(size_t)j * 6 + 3], bgr, 3);
            }
            g_ReferenceEncoderKernels.encodeUncompressedLine(line.data(), 2 * pairs, 3, false, expected.data(),
                                                             work.data());
            k->encodeUncompressedLine(line.data(), 2 * pairs, 3, false, got.data(), work.data());
            if (expected != got) {
                // The index divided by 4 is the pair number j, whose high byte is green and low
                // byte blue; the remainder is the byte's place in its group.
                size_t i = 0;
                while (expected[i] == got[i]) ++i;
                FAIL() << VectorPathName(path) << ": red " << red << " green " << (i / 4 >> 8) << " blue "
                       << (i / 4 & 255) << " byte " << i % 4 << ": " << (int)got[i] << ", not " << (int)expected[i];
            }
        }
    }
}

// Every group there is: each Y with each pair of colour differences, the
// second Y mirrored.
TEST(VectorKernels, UncompressedGroupsGiveTheReferenceForEveryValue) {
    const int groups = 65536;
    std::vector<uint8_t> line((size_t)groups * 4);
    std::vector<uint8_t> expected((size_t)groups * 6 + 8), got(expected.size());
    for (VECTOR_PATH path : kVectorPaths) {
        if (!VectorPathAvailable(path)) continue;
        const DECODER_KERNELS* k = DecoderKernelsOf(path);
        for (int y = 0; y < 256; ++y) {
            for (int j = 0; j < groups; ++j) {
                // The order is Cb, Y, Cr, Y. While y rises from 0 to 255 the second luma falls
                // from 255 to 0, so both places in the group meet all luma values with each colour
                // pair.
                const uint8_t group[4] = {(uint8_t)j, (uint8_t)y, (uint8_t)(j >> 8), (uint8_t)(255 - y)};
                memcpy(&line[(size_t)j * 4], group, 4);
            }
            g_ReferenceDecoderKernels.decodeUncompressedLine(line.data(), groups, expected.data());
            k->decodeUncompressedLine(line.data(), groups, got.data());
            if (expected != got) {
                // A group gives six output bytes, so i / 6 is j again. The Y in the message is the
                // first pixel's; for bytes 3 to 5 the luma was 255 - Y.
                size_t i = 0;
                while (expected[i] == got[i]) ++i;
                FAIL() << VectorPathName(path) << ": Y " << y << " Cb " << (i / 6 & 255) << " Cr " << (i / 6 >> 8)
                       << " byte " << i % 6 << ": " << (int)got[i] << ", not " << (int)expected[i];
            }
        }
    }
}

TEST(VectorKernels, UncompressedGroupsGiveTheReferencePixels) {
    std::mt19937 random(8);
    for (VECTOR_PATH path : kVectorPaths) {
        if (!VectorPathAvailable(path)) continue;
        const DECODER_KERNELS* k = DecoderKernelsOf(path);
        // Goes through 0 to 40 pairs one by one, then jumps to 360, a line of 720 pixels. With 0
        // pairs just the 8 spare bytes are compared.
        for (int pairs = 0; pairs <= 40 || pairs == 360; pairs = pairs == 40 ? 360 : pairs + 1) {
            SCOPED_TRACE(testing::Message() << VectorPathName(path) << " pairs " << pairs);
            std::vector<uint8_t> in = RandomBytes((size_t)pairs * 4, random);
            // Extreme groups: every clamp of every channel.
            for (size_t i = 0; i + 4 <= in.size(); i += 16) {
                in[i] = 0;
                in[i + 2] = 255;
            }
            std::vector<uint8_t> out0((size_t)pairs * 6 + 8, 0xEE), out1 = out0;
            g_ReferenceDecoderKernels.decodeUncompressedLine(in.data(), pairs, out0.data());
            k->decodeUncompressedLine(in.data(), pairs, out1.data());
            ASSERT_EQ(out0, out1);
            if (pairs == 360) break;
        }
    }
}

TEST(VectorKernels, PackedSamplesGiveTheReferenceBytes) {
    std::mt19937 random(9);
    for (VECTOR_PATH path : kVectorPaths) {
        if (!VectorPathAvailable(path)) continue;
        const DECODER_KERNELS* k = DecoderKernelsOf(path);
        // The small counts sit on and beside 16 and 32; 176 and 360 pairs are lines of 352 and 720
        // pixels.
        for (int pairs : {0, 1, 15, 16, 17, 31, 32, 33, 176, 360}) {
            for (bool uyvy : {false, true}) {
                SCOPED_TRACE(testing::Message() << VectorPathName(path) << " pairs " << pairs << (uyvy ? " UYVY" : " YUY2"));
                std::vector<uint8_t> y = RandomBytes((size_t)pairs * 2, random), cb = RandomBytes((size_t)pairs, random),
                                     cr = RandomBytes((size_t)pairs, random);
                std::vector<uint8_t> out0((size_t)pairs * 4 + 8, 0xEE), out1 = out0;
                g_ReferenceDecoderKernels.packSamples(y.data(), cb.data(), cr.data(), pairs, uyvy, out0.data());
                k->packSamples(y.data(), cb.data(), cr.data(), pairs, uyvy, out1.data());
                ASSERT_EQ(out0, out1);
            }
        }
    }
}

// The picture in another pixel size: 32-bit with a fourth byte that must
// not matter, or 5-5-5.
PICTURE Repacked(const PICTURE& p, int bytesPerPixel) {
    if (bytesPerPixel == 3) return p;
    PICTURE q;
    q.width = p.width;
    q.height = p.height;
    q.bytesPerPixel = bytesPerPixel;
    // At() works with bytesPerPixel and stride, so both are set before the copy. Width 353 at 2
    // bytes a pixel takes 706 bytes, padded to 708.
    q.stride = (p.width * bytesPerPixel + 3) & ~3;
    q.pixels.assign((size_t)q.stride * q.height, 0);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* s = p.At(x, y);
            uint8_t* d = q.At(x, y);
            if (bytesPerPixel == 4) {
                memcpy(d, s, 3);
                d[3] = (uint8_t)(x * 37 + y);
            } else {
                // Keeps the top 5 bits of each channel, blue lowest and red in bits 10 to 14,
                // stored low byte first. White at 235 gives 29 three times, which is 0x77BD,
                // stored as BD 77.
                unsigned v = (unsigned)(s[0] >> 3) | ((unsigned)(s[1] >> 3) << 5) | ((unsigned)(s[2] >> 3) << 10);
                d[0] = (uint8_t)v;
                d[1] = (uint8_t)(v >> 8);
            }
        }
    return q;
}

// One frame of choice through DriverProc from a picture of any pixel size.
// Each starts the chain of previous-field sizes afresh, so that equal frames
// are equal bytes.
std::vector<uint8_t> CompressFrame(int choice, const PICTURE& picture, bool videoLevels, CODEC_FORMAT* format) {
    g_LastFieldSize.store(0);
    DWORD_PTR id = OpenDecoder();
    const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
    // The code goes in byte 2 and the standard in byte 4, 1 for NTSC and 2 otherwise, the layout
    // the settings tests pass to SetCodecState.
    uint8_t state[8] = {'M', 'C', (uint8_t)c.code, 0, (uint8_t)(strcmp(c.standard, "NTSC") == 0 ? 1 : 2), 0, 0, 0};
    std::vector<uint8_t> out;
    BITMAPINFOHEADER input = RgbFormat(picture.width, picture.height, picture.bytesPerPixel * 8);
    input.biSizeImage = (DWORD)picture.pixels.size();
    // Each of these messages is sent when the one before it succeeded, so a failure on the way
    // leaves out empty, which the caller takes as a failed frame; the instance is closed in either
    // case.
    if (DriverProc(id, nullptr, ICM_SETSTATE, (LPARAM)state, sizeof state) == (LRESULT)sizeof state &&
        DriverProc(id, nullptr, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)format) == ICERR_OK) {
        LRESULT bound = DriverProc(id, nullptr, ICM_COMPRESS_GET_SIZE, (LPARAM)&input, (LPARAM)format);
        if (bound > 0 && DriverProc(id, nullptr, ICM_COMPRESS_BEGIN, (LPARAM)&input, (LPARAM)format) == ICERR_OK) {
            // Video levels are colorSpace 0. The setting is global, so the fixture's TearDown
            // resets it.
            g_Settings.colorSpace = videoLevels ? 0 : 1;
            out.resize((size_t)bound);
            DWORD flags = 0;
            ICCOMPRESS request;
            memset(&request, 0, sizeof request);
            request.lpbiInput = &input;
            request.lpInput = (LPVOID)picture.pixels.data();
            // Points into the caller's format, so the size of the frame comes back in its
            // biSizeImage, to which out is then cut down from the upper bound.
            request.lpbiOutput = &format->header;
            request.lpOutput = out.data();
            request.lpdwFlags = &flags;
            if (DriverProc(id, nullptr, ICM_COMPRESS, (LPARAM)&request, sizeof request) == ICERR_OK)
                out.resize(format->header.biSizeImage);
            else
                out.clear();
            DriverProc(id, nullptr, ICM_COMPRESS_END, 0, 0);
        }
    }
    DriverProc(id, nullptr, DRV_CLOSE, 0, 0);
    return out;
}

// The test forces a path for the whole process and changes g_Settings. TearDown runs after a
// failed ASSERT too, so the tests that follow start from the best path and reset settings.
class VectorFrames : public ::testing::Test {
protected:
    void TearDown() override {
        UseBestVectorPath();
        ResetSettings();
    }
};

TEST_F(VectorFrames, EveryKindGivesTheReferenceBytesBothWays) {
    struct INPUT_CASE {
        PICTURE_KIND kind;
        int width, height, bytesPerPixel;
        bool videoLevels;
    };
    // Together the inputs use 2, 3 and 4 bytes a pixel and both level settings; 353 x 241 adds odd
    // sides.
    const INPUT_CASE inputs[] = {
        {PICTURE_NOISE, 720, 486, 3, false},
        {PICTURE_GRADIENT, 720, 486, 3, true},
        {PICTURE_BARS, 640, 480, 4, false},
        {PICTURE_LINE_PARITY, 353, 241, 2, true},
    };
    for (const INPUT_CASE& in : inputs) {
        const PICTURE picture = Repacked(MakePicture(in.kind, in.width, in.height, 5), in.bytesPerPixel);
        for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
            SCOPED_TRACE(testing::Message() << g_ResolutionChoices[choice].name << " " << g_ResolutionChoices[choice].standard
                                            << " kind " << in.kind << " bpp " << in.bytesPerPixel << " levels "
                                            << in.videoLevels);
            ASSERT_TRUE(ForceVectorPath(VECTOR_PATH_REFERENCE));
            CODEC_FORMAT format;
            const std::vector<uint8_t> expected = CompressFrame(choice, picture, in.videoLevels, &format);
            ASSERT_FALSE(expected.empty());
            // Taken from the compressed format, so the frame is decoded at the size it was coded
            // in, whatever the input's size was.
            const int width = format.header.biWidth, height = format.header.biHeight;
            PICTURE expectedBitmap = BlankBitmap(width, height, 0x5A);
            // This instance is begun under the reference path and then decodes under each vector
            // path, so forcing a path has to take effect between frames of an open instance. The
            // CompressFrame calls in the loop open and close instances of their own.
            DWORD_PTR id = OpenDecoder();
            ASSERT_EQ(ICERR_OK, BeginDecoding(id, format, width, height));
            ASSERT_EQ(ICERR_OK, DecodeThroughDriver(id, format, expected, &expectedBitmap));
            for (VECTOR_PATH path : kVectorPaths) {
                if (!ForceVectorPath(path)) continue;
                SCOPED_TRACE(VectorPathName(path));
                CODEC_FORMAT vectorFormat;
                // A separate format for this call keeps the one that id was begun with unchanged.
                ASSERT_EQ(expected, CompressFrame(choice, picture, in.videoLevels, &vectorFormat));
                PICTURE bitmap = BlankBitmap(width, height, 0x5A);
                ASSERT_EQ(ICERR_OK, DecodeThroughDriver(id, format, expected, &bitmap));
                ASSERT_EQ(expectedBitmap.pixels, bitmap.pixels);
            }
            DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
            DriverProc(id, nullptr, DRV_CLOSE, 0, 0);
        }
    }
}

}  // namespace
