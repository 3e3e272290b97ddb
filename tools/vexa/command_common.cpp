#include <math.h>
#include <stdio.h>
#include <string.h>

#include "tools/vexa/commands.h"
#include "tools/vexa/dialog_front_end.h"
#include "tools/vexa/media.h"

bool ResolutionOption(const Arguments& args, RESOLUTION_INFO* resolution) {
    std::string standard = args.Choice("standard", {"ntsc", "pal"}, "");
    if (!args.Has("resolution")) {
        if (!standard.empty()) FailUsage("%s: --standard goes with a short --resolution name such as 20:1", args.command());
        return false;
    }
    *resolution = ResolutionByName(args.Value("resolution"), standard);
    return true;
}

void ApplyCompressionOptions(const CodecInstance& codec, const Arguments& args, const RESOLUTION_INFO* resolution) {
    if (args.Has("source-levels")) {
        std::string levels = args.Choice("source-levels", {"video", "computer"}, "video");
        if (!HasDialogs(codec.library()))
            Fail("--source-levels needs the codec's configuration dialog, which this library does not have");
        SetSourceHasVideoLevels(codec, levels == "video");
    }
    if (resolution) codec.SetResolution(resolution->code, resolution->standard);
}

FRAME_RATE DefaultFrameRate(int standard) {
    FRAME_RATE rate;
    rate.numerator = standard == 1 ? 30000 : 25;
    rate.denominator = standard == 1 ? 1001 : 1;
    return rate;
}

STREAM_FORMAT ReadStreamFormat(const FORMAT_BLOCK& block) {
    STREAM_FORMAT f;
    const BITMAPINFOHEADER* h = (const BITMAPINFOHEADER*)block.data();
    f.width = h->biWidth;
    f.height = h->biHeight;
    f.codecBlock = block.size() >= VEXA_FORMAT_SIZE && h->biSize == VEXA_FORMAT_SIZE;
    if (!f.codecBlock) return f;
    char name[21] = {0};
    memcpy(name, block.data() + 68, 20);
    f.name = name;
    f.code = block[88];
    memcpy(&f.standard, block.data() + 92, 4);
    return f;
}

void PrintTimingReport(const CodecInstance& codec, const char* title, double wallSeconds, FILE* out) {
    if (!HasDialogs(codec.library())) {
        fprintf(out, "The codec keeps its timing report for its configuration dialog, which this library does not have.\n");
        return;
    }
    TIMING_REPORT report = FindTimingReport(ReadCodecMessages(codec), title);
    if (!report.found) {
        fprintf(out, "The codec wrote no \"%s\" report.\n", title);
        return;
    }
    fprintf(out, "The codec's report:\n");
    for (const std::string& line : report.lines) fprintf(out, "  %s\n", line.c_str());
    double codecSeconds = report.average * (double)report.cycles;
    fprintf(out, "Codec %.3f s of %.3f s wall time (%.0f%%), %.2f ms a frame in the codec, %.2f ms a frame in all.\n",
            codecSeconds, wallSeconds, wallSeconds > 0 ? 100.0 * codecSeconds / wallSeconds : 0.0,
            report.average * 1e3, report.cycles ? wallSeconds * 1e3 / (double)report.cycles : 0.0);
}

double PictureSquaredError(const uint8_t* a, const uint8_t* b, int width, int height, uint32_t stride) {
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = a + (size_t)y * stride;
        const uint8_t* q = b + (size_t)y * stride;
        long rowSum = 0;
        for (int i = 0; i < width * 3; ++i) {
            int d = p[i] - q[i];
            rowSum += d * d;
        }
        sum += (double)rowSum;
    }
    return sum / ((double)width * height * 3);
}

double PsnrFromMse(double mse) { return mse <= 0 ? INFINITY : 10.0 * log10(255.0 * 255.0 / mse); }

std::string ByteCount(double bytes) {
    char text[32];
    if (bytes >= 1e9)
        snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    else if (bytes >= 1e6)
        snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else if (bytes >= 1e3)
        snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    else
        snprintf(text, sizeof text, "%.0f bytes", bytes);
    return text;
}
