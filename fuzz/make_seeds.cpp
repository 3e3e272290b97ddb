// Writes the decompression fuzzers' seed corpora: real frames of every kind,
// each behind the host header of the fuzz input. Frames come from the
// codec's own compressor (kept small by small pictures) and from stock
// libjpeg in the shapes other producers write. The output fuzzer's corpus
// takes a few small frames into bitmaps of every kind a host names.
//   make_seeds <directory> [<output fuzzer directory>]
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "fuzz/fuzz_input.h"
#include "settings/settings.h"
#include "tests/decompress_support.h"

namespace {

int g_Written = 0;

// Frames that also go to the output fuzzer's corpus.
struct OUTPUT_SEED_FRAME {
    std::string name;
    CODEC_FORMAT format;
    std::vector<uint8_t> frame;
    int width, height;
};
std::vector<OUTPUT_SEED_FRAME> g_OutputFrames;

template <typename HEADER>
void WriteSeed(const std::string& directory, const std::string& name, const HEADER& header,
               const std::vector<uint8_t>& frame) {
    std::vector<uint8_t> input = MakeFuzzInput(header, frame);
    std::string path = directory + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    ++g_Written;
}

FUZZ_HEADER Header(const CODEC_FORMAT& format, int width, int height, uint8_t flags = 0) {
    FUZZ_HEADER h;
    memset(&h, 0, sizeof h);
    h.flags = flags;
    h.outputWidth = (uint16_t)width;
    h.outputHeight = (int16_t)height;
    h.secondWidth = (uint16_t)(width / 2 + 1);
    h.secondHeight = (int16_t)(height / 2 + 1);
    h.format = format;
    return h;
}

// Each frame into bitmaps of the kinds a host may name: the 24-bit bitmap
// the codec offers, stated exactly, short, at 0 and top-down, another size,
// other depths and compressions (the first of them the 16-bit bitmap with
// biSizeImage 0 that a frame once overran), without and after a begin.
void WriteOutputSeeds(const std::string& directory) {
    const struct {
        const char* name;
        uint8_t flags, bitCount, compression, sizeRule;
        int widthDivisor, heightSign;
        uint16_t shortBy;
    } outputs[] = {
        {"rgb16-size0", 0, 16, 0, OUTPUT_FUZZ_SIZE_ZERO, 1, 1, 0},
        {"rgb16-no-begin", OUTPUT_FUZZ_FLAG_NO_BEGIN, 16, 0, OUTPUT_FUZZ_SIZE_ZERO, 1, 1, 0},
        {"rgb16-begun-24", OUTPUT_FUZZ_FLAG_BEGIN_24 | OUTPUT_FUZZ_FLAG_TWO_FRAMES, 16, 0, OUTPUT_FUZZ_SIZE_ROWS, 1, 1, 0},
        {"rgb8-size0", OUTPUT_FUZZ_FLAG_BEGIN_24, 8, 0, OUTPUT_FUZZ_SIZE_ZERO, 1, 1, 0},
        {"rgb32", OUTPUT_FUZZ_FLAG_BEGIN_24, 32, 0, OUTPUT_FUZZ_SIZE_ROWS, 1, 1, 0},
        {"rgb1", OUTPUT_FUZZ_FLAG_NO_BEGIN, 1, 0, OUTPUT_FUZZ_SIZE_ZERO, 1, 1, 0},
        {"bitfields24", OUTPUT_FUZZ_FLAG_BEGIN_24, 24, 1, OUTPUT_FUZZ_SIZE_ZERO, 1, 1, 0},
        {"yuy2", OUTPUT_FUZZ_FLAG_BEGIN_24, 16, 3, OUTPUT_FUZZ_SIZE_ROWS, 1, 1, 0},
        {"rgb24", OUTPUT_FUZZ_FLAG_TWO_FRAMES, 24, 0, OUTPUT_FUZZ_SIZE_ROWS, 1, 1, 0},
        {"rgb24-size0", 0, 24, 0, OUTPUT_FUZZ_SIZE_ZERO, 1, 1, 0},
        {"rgb24-short", 0, 24, 0, OUTPUT_FUZZ_SIZE_SHORT, 1, 1, 1},
        {"rgb24-longer", OUTPUT_FUZZ_FLAG_NO_BEGIN, 24, 0, OUTPUT_FUZZ_SIZE_LONGER, 1, 1, 100},
        {"rgb24-top-down", 0, 24, 0, OUTPUT_FUZZ_SIZE_ZERO, 1, -1, 0},
        {"rgb24-half-size", OUTPUT_FUZZ_FLAG_TWO_FRAMES, 24, 0, OUTPUT_FUZZ_SIZE_ZERO, 2, 1, 0},
    };
    for (const OUTPUT_SEED_FRAME& f : g_OutputFrames) {
        for (const auto& o : outputs) {
            OUTPUT_FUZZ_HEADER h;
            memset(&h, 0, sizeof h);
            h.flags = o.flags;
            h.bitCount = o.bitCount;
            h.compression = o.compression;
            h.sizeRule = o.sizeRule;
            h.width = (uint16_t)(f.width / o.widthDivisor);
            h.height = (int16_t)(o.heightSign * f.height / o.widthDivisor);
            h.shortBy = o.shortBy;
            h.format = f.format;
            WriteSeed(directory, f.name + "-" + o.name, h, f.frame);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: make_seeds <directory> [<output fuzzer directory>]\n");
        return 2;
    }
    const std::string directory = argv[1];
    // The state record that selects each choice is saved; keep it away from
    // the user's own settings.
    char home[] = "/tmp/vexa-seeds-XXXXXX";
    if (!mkdtemp(home)) return 1;
    setenv("XDG_CONFIG_HOME", home, 1);
    ResetSettings();
    DWORD_PTR id = OpenDecoder();

    // The codec's own frames of every kind, made from small pictures (the
    // compressor scales them to the resolution's size), decoded into
    // bitmaps of several sizes. The "1:1" frames are cut to their first
    // lines to keep the corpus small.
    const struct {
        const char* name;
        int choice, width, height;
        uint8_t flags;
        size_t cut;
    } own[] = {
        {"own-15_1s-ntsc", 1, 352, 243, 0, 0},
        {"own-20_1-ntsc", 4, 720, 486, FUZZ_FLAG_SECOND_FRAME, 0},
        {"own-2_1-pal", 15, 360, 288, FUZZ_FLAG_STATED_OUTPUT_SIZE, 0},
        {"own-1_1-ntsc", 8, 720, 486, 0, 720 * 2 * 12},
        {"own-35_1p-pal", 23, 720, 576, FUZZ_FLAG_SECOND_FRAME, 0},
        {"own-1_1p-pal", 28, 100, 90, FUZZ_FLAG_SHORT_FRAME, 720 * 2 * 20},
        {"own-20_1-pal", 12, 720, 576, 0, 0},
    };
    for (const auto& s : own) {
        PICTURE picture = MakePicture(s.choice == 12 ? PICTURE_BARS : PICTURE_GRADIENT, 64, 32, 5);
        COMPRESSED_FRAME frame = CompressThroughDriver(id, s.choice, picture);
        if (frame.bytes.empty()) {
            fprintf(stderr, "%s: the compressor made no frame\n", s.name);
            continue;
        }
        if (s.cut && frame.bytes.size() > s.cut) frame.bytes.resize(s.cut);
        WriteSeed(directory, s.name, Header(frame.format, s.width, s.height, s.flags), frame.bytes);
        if (s.choice == 1)
            g_OutputFrames.push_back({s.name, frame.format, frame.bytes, s.width, s.height});
    }

    // Stock libjpeg fields in the shapes other producers write.
    const int small = RowOf(0x4E, true);
    PICTURE picture = MakePicture(PICTURE_BARS, 48, 32, 2);
    std::vector<int> lines;
    for (int y = 0; y < 32; ++y) lines.push_back(y);
    const struct {
        const char* name;
        int quality, h, v;
        bool grey, progressive;
        int restart, remove, width;
        bool avi1;
    } stock[] = {
        {"stock-no-dht", 75, 2, 1, false, false, 0, 0xC4, 48, true},
        {"stock-no-dqt", 50, 2, 1, false, false, 0, 0xDB, 48, true},
        {"stock-420", 75, 2, 2, false, false, 0, 0, 48, true},
        {"stock-grey", 75, 1, 1, true, false, 0, 0, 48, true},
        {"stock-progressive", 75, 2, 1, false, true, 0, 0, 48, true},
        {"stock-restart", 75, 2, 1, false, false, 1, 0, 48, true},
        {"stock-odd-width", 75, 2, 1, false, false, 0, 0, 45, true},
        {"stock-no-avi1", 75, 2, 1, false, false, 0, 0, 48, false},
    };
    for (const auto& s : stock) {
        JPEG_FIELD_OPTIONS o;
        o.quality = s.quality;
        o.hSampling = s.h;
        o.vSampling = s.v;
        o.grey = s.grey;
        o.progressive = s.progressive;
        o.restartRows = s.restart;
        std::vector<uint8_t> field = EncodeStockField(picture, lines, 5, s.width, o);
        if (s.remove) field = RemoveSegments(field, s.remove);
        if (s.avi1) field = WithAvi1Segment(field);
        WriteSeed(directory, s.name, Header(StreamFormat(small), s.width, 32), field);
        if (strcmp(s.name, "stock-odd-width") == 0) g_OutputFrames.push_back({s.name, StreamFormat(small), field, s.width, 32});
    }
    // Two fields of a legacy row, field 2 wider than field 1, and a plain
    // 40-byte format header.
    {
        const int legacy = RowOf(0x20, false);
        PICTURE wide = MakePicture(PICTURE_GRADIENT, 64, 40, 3);
        std::vector<int> even, odd;
        for (int y = 0; y < 40; y += 2) even.push_back(y), odd.push_back(y + 1);
        std::vector<uint8_t> frame = WithAvi1Segment(EncodeStockField(wide, even, 16, 48));
        std::vector<uint8_t> second = WithAvi1Segment(EncodeStockField(wide, odd, 16, 64));
        frame.insert(frame.end(), second.begin(), second.end());
        WriteSeed(directory, "stock-legacy-two-fields", Header(StreamFormat(legacy), 48, 40, FUZZ_FLAG_SECOND_FRAME),
                  frame);
        g_OutputFrames.push_back({"stock-legacy-two-fields", StreamFormat(legacy), frame, 48, 40});
        CODEC_FORMAT plain = StreamFormat(legacy);
        plain.header.biSize = 40;
        WriteSeed(directory, "stock-plain-header", Header(plain, 24, -40, FUZZ_FLAG_NO_BEGIN), frame);
    }
    if (argc == 3) WriteOutputSeeds(argv[2]);
    DriverProc(id, nullptr, DRV_CLOSE, 0, 0);
    std::string cleanup = std::string("rm -rf '") + home + "'";
    if (system(cleanup.c_str()) != 0) {
    }
    printf("%d seeds written to %s%s%s\n", g_Written, directory.c_str(), argc == 3 ? " and " : "",
           argc == 3 ? argv[2] : "");
    return g_Written > 0 ? 0 : 1;
}
