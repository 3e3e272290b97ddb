// vexa info: the stream format block field by field and a check of every
// frame's layout. Reads the file only; the codec is asked whether it takes
// the stream, nothing more.
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "tools/vexa/commands.h"
#include "tools/vexa/frame_check.h"
#include "tools/vexa/media.h"

namespace {

const char kInfoHelp[] =
    "usage: vexa info IN.avi [--list]\n"
    "\n"
    "Shows the TQXn stream of IN.avi: its format block field by field, the\n"
    "resolution, frame count and rate, the field sizes, and a check of every\n"
    "frame's layout (both copies of each field size, field 2 where field 1 says,\n"
    "the end marker), with a summary of the damaged frames. Exits with 1 when a\n"
    "frame is damaged.\n"
    "\n"
    "options:\n"
    "  --list                    one line per frame: length, field sizes, state\n"
    "  -h, --help                this text\n";

const std::vector<OPTION_SPEC> kInfoOptions = {{"list", 'l', false}, {"help", 'h', false}};

struct SIZE_STATS {
    long count = 0;
    double sum = 0;
    uint32_t minimum = 0xFFFFFFFFu, maximum = 0;
    void Add(uint32_t v) {
        ++count;
        sum += v;
        minimum = std::min(minimum, v);
        maximum = std::max(maximum, v);
    }
    std::string Text() const {
        if (!count) return "none";
        char t[96];
        snprintf(t, sizeof t, "%u to %u bytes, %.0f on average", (unsigned)minimum, (unsigned)maximum, sum / count);
        return t;
    }
};

uint32_t Word(const FORMAT_BLOCK& b, size_t offset) {
    uint32_t v = 0;
    if (offset + 4 <= b.size()) memcpy(&v, b.data() + offset, 4);
    return v;
}

void PrintFormatBlock(const FORMAT_BLOCK& block, const STREAM_FORMAT& stream) {
    const BITMAPINFOHEADER* h = (const BITMAPINFOHEADER*)block.data();
    printf("Format block (%zu bytes):\n", block.size());
    printf("  %-18s %u\n", "biSize", (unsigned)h->biSize);
    printf("  %-18s %d\n", "biWidth", (int)h->biWidth);
    printf("  %-18s %d\n", "biHeight", (int)h->biHeight);
    printf("  %-18s %u\n", "biPlanes", (unsigned)h->biPlanes);
    printf("  %-18s %u\n", "biBitCount", (unsigned)h->biBitCount);
    printf("  %-18s %s\n", "biCompression", FourccText(h->biCompression).c_str());
    if (!stream.codecBlock) return;
    static const char* const kExtension[] = {"biExtDataOffset",   "JPEGSize",         "JPEGProcess",
                                             "JPEGColorSpaceID",  "JPEGBitsPerSample", "JPEGHSubSampling",
                                             "JPEGVSubSampling"};
    static const char* const kMeaning[] = {"", "", " (baseline)", " (YCbCr)", "", "", ""};
    for (int i = 0; i < 7; ++i) {
        uint32_t v = Word(block, 40 + 4 * (size_t)i);
        bool fitting = (i != 2 || v == 0) && (i != 3 || v == 2);
        printf("  %-18s %u%s\n", kExtension[i], (unsigned)v, fitting ? kMeaning[i] : "");
    }
    printf("  %-18s \"%s\"\n", "resolutionName", stream.name.c_str());
    printf("  %-18s 0x%02X\n", "resolutionCode", stream.code);
    printf("  %-18s %u (%s)\n", "videoStandard", (unsigned)stream.standard, stream.standard == 1 ? "NTSC" : "PAL");
}

}  // namespace

int RunInfo(int argc, char** argv) {
    Arguments args("info", argc, argv, kInfoOptions);
    if (args.Has("help")) {
        fputs(kInfoHelp, stdout);
        return 0;
    }
    if (args.positional().size() != 1) FailUsage("info: name one TQXn AVI file (see vexa info --help)");
    const std::string path = args.positional()[0];
    TqxnReader reader(path);
    STREAM_FORMAT stream = ReadStreamFormat(reader.format());
    printf("File: %s (%s)\n", path.c_str(), reader.containerName().c_str());
    PrintFormatBlock(reader.format(), stream);
    if (!stream.codecBlock)
        Fail("%s: the TQXn stream has no format block of this codec (%zu bytes of stream format)", path.c_str(),
             reader.formatSize());
    RESOLUTION_INFO resolution;
    if (!ResolutionByCode(stream.code, stream.standard, &resolution))
        Fail("%s: resolution code 0x%02X is not in the catalogue", path.c_str(), stream.code);
    FRAME_GEOMETRY geometry = StreamGeometry(resolution, stream.width, stream.height);

    printf("Resolution: %s, code 0x%02X, %s, picture %d x %d, %d field%s per frame", resolution.name.c_str(),
           resolution.code, StandardName(resolution.standard), stream.width, stream.height, resolution.fieldsPerFrame,
           resolution.fieldsPerFrame > 1 ? "s" : "");
    printf(" of %d x %d (%d blank lines each), %s%s\n", geometry.width, geometry.codedLines, resolution.blankLines,
           resolution.uncompressed ? "uncompressed 4:2:2" : "JPEG 4:2:2",
           resolution.legacy ? ", a legacy resolution" : "");
    if (resolution.choice > 0 && stream.name != resolution.name)
        printf("Note: the block names \"%s\", its code and standard \"%s\".\n", stream.name.c_str(),
               resolution.name.c_str());

    FRAME_RATE rate = reader.frameRate();
    bool list = args.Has("list");
    if (list) printf("Frame list (number, length, field sizes, state):\n");
    SIZE_STATS fieldStats[2], frameStats;
    long count = 0;
    std::vector<std::pair<long, std::string>> damaged;
    std::vector<uint8_t> frame;
    bool readError = false;
    while (reader.Next(frame, &readError)) {
        FRAME_LAYOUT layout;
        if (readError)
            layout.problem = "the file could not deliver it";
        else
            layout = CheckFrameLayout(frame.data(), frame.size(), geometry);
        frameStats.Add((uint32_t)frame.size());
        for (int f = 0; f < layout.fieldsFound; ++f) fieldStats[f].Add(layout.fieldSize[f]);
        if (!layout.intact) damaged.emplace_back(count, layout.problem);
        if (list) {
            printf("  %6ld  %8zu bytes", count, frame.size());
            for (int f = 0; f < layout.fieldsFound; ++f) printf("  field %d: %u", f + 1, (unsigned)layout.fieldSize[f]);
            printf("  %s\n", layout.intact ? "intact" : ("DAMAGED: " + layout.problem).c_str());
        }
        ++count;
    }
    printf("Frames: %ld", count);
    if (reader.frameCount() >= 0 && reader.frameCount() != count) printf(" (the header says %ld)", reader.frameCount());
    if (rate.known())
        printf(" at %.3f frames/s (%d/%d), %.3f s\n", rate.value(), rate.numerator, rate.denominator,
               count / rate.value());
    else
        printf(", no frame rate\n");
    printf("Frame sizes: %s\n", frameStats.Text().c_str());
    for (int f = 0; f < resolution.fieldsPerFrame; ++f)
        printf("Field %d sizes: %s\n", f + 1, fieldStats[f].Text().c_str());
    if (damaged.empty()) {
        printf("Layout: all %ld frames intact\n", count);
        return 0;
    }
    printf("Layout: %zu of %ld frames damaged\n", damaged.size(), count);
    for (const auto& d : damaged) printf("  frame %ld: %s\n", d.first, d.second.c_str());
    fflush(stdout);
    Fail("%s: %zu of %ld frames damaged", path.c_str(), damaged.size(), count);
}
