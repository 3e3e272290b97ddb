/*
 * Gathers the helpers behind the commands' options and messages: choosing a resolution, storing it
 * in the codec and reading it back, checking a stream's format block, and printing timings,
 * picture errors and sizes. Standards are numbered 1 for NTSC and 2 for PAL, with 0 for a frame
 * rate that fits neither. ResolutionOption makes the choice that ApplyCompressionOptions writes
 * and CompressionOptionsKept compares with the codec's settings. For an existing stream,
 * StreamResolution comes first, because ForgedBlockProblem needs the catalogue entry it returns.
 */
#include <math.h>
#include <stdio.h>
#include <string.h>

#include "tools/vexa/codec_workers.h"
#include "tools/vexa/commands.h"
#include "tools/vexa/dialog_front_end.h"
#include "host/frame_check.h"

namespace {

// The tolerance is one percent of the target: for 25 it accepts 24.75 to 25.25, so a film rate of
// 24 does not pass as PAL.
bool Near(double value, double target) { return fabs(value - target) <= target * 0.01; }

}  // namespace

int StandardOfRate(FRAME_RATE rate) {
    if (!rate.known()) return 0;
    double v = rate.value();
    if (Near(v, 30000.0 / 1001.0) || Near(v, 30.0)) return 1;
    if (Near(v, 25.0)) return 2;
    return 0;
}

// The NTSC rate stays an exact fraction, since a rounded 29.97 would drift over a long file. Any
// standard other than 1 gets 25.
FRAME_RATE DefaultFrameRate(int standard) {
    FRAME_RATE rate;
    rate.numerator = standard == 1 ? 30000 : 25;
    rate.denominator = standard == 1 ? 1001 : 1;
    return rate;
}

bool ResolutionOption(const Arguments& args, FRAME_RATE inputRate, RESOLUTION_INFO* resolution) {
    std::string standard = args.Choice("standard", {"ntsc", "pal"}, "");
    if (!args.Has("resolution")) {
        // Without --resolution there is nothing for --standard to qualify, so it is refused
        // instead of being ignored.
        if (!standard.empty()) FailUsage("%s: --standard goes with a short --resolution name such as 20:1", args.command());
        return false;
    }
    std::string name = args.Value("resolution");
    // A name with a parenthesis is taken as complete, and an explicit --standard goes before the
    // frame rate.
    if (standard.empty() && name.find('(') == std::string::npos) {
        // A short name takes the standard of the input's frame rate.
        int fromRate = StandardOfRate(inputRate);
        // A rate that fits neither standard leaves the text empty, and ResolutionByName has to
        // work from the name alone.
        if (fromRate) standard = fromRate == 1 ? "ntsc" : "pal";
    }
    *resolution = ResolutionByName(name, standard);
    return true;
}

// Only the presence of the options counts, so naming a value already in force is still a change.
bool ChangesSettings(const Arguments& args) { return args.Has("source-levels") || args.Has("resolution"); }

void ApplyCompressionOptions(const CodecInstance& codec, const Arguments& args, const RESOLUTION_INFO* resolution) {
    if (args.Has("source-levels")) {
        std::string levels = args.Choice("source-levels", {"video", "computer"}, "video");
        // This check comes before the resolution is sent, so a library without dialogs fails with
        // its stored resolution untouched.
        if (!HasDialogs(codec.library()))
            Fail("--source-levels needs the codec's configuration dialog, which this library does not have");
        SetSourceHasVideoLevels(codec, levels == "video");
    }
    // A null resolution means none was asked for, and the codec keeps its own.
    if (resolution) codec.SetResolution(resolution->code, resolution->standard);
}

bool CompressionOptionsKept(const CodecInstance& codec, const Arguments& args, const RESOLUTION_INFO* resolution) {
    // Levels can be read only through the dialog. Without one this comparison is skipped and does
    // not count as a mismatch.
    if (args.Has("source-levels") && HasDialogs(codec.library())) {
        bool wanted = args.Choice("source-levels", {"video", "computer"}, "video") == "video";
        if (ReadSourceHasVideoLevels(codec) != wanted) return false;
    }
    if (resolution) {
        // The stored resolution is read indirectly: the codec is asked for a format block for a
        // picture of the wanted size, and the code and standard in that block are compared.
        STREAM_FORMAT stored = ReadStreamFormat(codec.CompressFormat(RgbFormat(resolution->width, resolution->height)));
        if (stored.code != resolution->code || (int)stored.standard != resolution->standard) return false;
    }
    return true;
}

RESOLUTION_INFO StreamResolution(const std::string& name, const FORMAT_BLOCK& block, const STREAM_FORMAT& stream) {
    if (!stream.codecBlock)
        Fail("%s: the TQXn stream has no format block of this codec (%zu bytes of stream format)", name.c_str(),
             block.size());
    RESOLUTION_INFO resolution;
    // Code and standard together select the entry, so a known code with an unknown standard fails
    // here too.
    if (!ResolutionByCode(stream.code, stream.standard, &resolution))
        Fail("%s: resolution code 0x%02X is not in the catalogue", name.c_str(), stream.code);
    return resolution;
}

// Returns the problem as text, or an empty string when block and frame agree; the caller decides
// whether to fail. With a null firstFrame only the picture size is compared.
std::string ForgedBlockProblem(const std::string& name, const STREAM_FORMAT& stream, const RESOLUTION_INFO& resolution,
                               const std::vector<uint8_t>* firstFrame) {
    char text[320];
    // The geometry uses the catalogue's size and not the block's, which has not been checked yet.
    FRAME_GEOMETRY own = StreamGeometry(resolution, resolution.width, resolution.height);
    // The other standard is tried only when the frame does not fit its own. A frame that fits
    // neither is merely damaged and is not reported as a wrong block.
    if (firstFrame && !CheckFrameLayout(firstFrame->data(), firstFrame->size(), own).intact) {
        RESOLUTION_INFO other;
        if (ResolutionByCode(stream.code, resolution.standard == 1 ? 2 : 1, &other)) {
            FRAME_GEOMETRY g = StreamGeometry(other, other.width, other.height);
            if (CheckFrameLayout(firstFrame->data(), firstFrame->size(), g).intact) {
                snprintf(text, sizeof text, "%s: the format block names %s (videoStandard %u), but the frames are %s frames",
                         name.c_str(), resolution.name.c_str(), (unsigned)stream.standard, other.name.c_str());
                return text;
            }
        }
    }
    // The picture size decides what a decoder allocates: it must be the
    // resolution's.
    if (stream.width != resolution.width || stream.height != resolution.height) {
        snprintf(text, sizeof text, "%s: the format block says %d x %d, but %s pictures are %d x %d", name.c_str(),
                 stream.width, stream.height, resolution.name.c_str(), resolution.width, resolution.height);
        return text;
    }
    return std::string();
}

// Looks for a reason the codec might refuse this block, and returns an empty string when it finds
// none. Decoding calls it before the codec has answered, so its text matters only if a refusal
// follows.
std::string DescribeRefusedFormat(const FORMAT_BLOCK& block) {
    if (block.size() < sizeof(BITMAPINFOHEADER)) return "the stream format is shorter than a bitmap header";
    BITMAPINFOHEADER h;
    // The header is copied out because the bytes of the block need not be aligned for the
    // structure.
    memcpy(&h, block.data(), sizeof h);
    char text[160];
    if (h.biBitCount != 24) {
        snprintf(text, sizeof text, "biBitCount is %u, the codec's streams have 24", (unsigned)h.biBitCount);
        return text;
    }
    if (h.biCompression != VEXA_FOURCC) {
        snprintf(text, sizeof text, "biCompression is %s", FourccText(h.biCompression).c_str());
        return text;
    }
    // The fields below are read at fixed offsets, so a block without its full size stops here with
    // no reason given.
    if (block.size() < VEXA_FORMAT_SIZE || h.biSize != VEXA_FORMAT_SIZE) return std::string();
    // The first field that differs is the one reported: a 1 at offset 52 gives "JPEGColorSpaceID
    // is 1, the codec's streams have 2 (YCbCr)".
    struct {
        const char* name;
        size_t offset;
        uint32_t expected;
        const char* meaning;
    } const fields[] = {
        {"JPEGProcess", 48, 0, " (baseline)"},
        {"JPEGColorSpaceID", 52, 2, " (YCbCr)"},
        {"JPEGBitsPerSample", 56, 8, ""},
    };
    for (const auto& f : fields) {
        uint32_t v;
        memcpy(&v, block.data() + f.offset, 4);
        if (v == f.expected) continue;
        snprintf(text, sizeof text, "%s is %u, the codec's streams have %u%s", f.name, (unsigned)v,
                 (unsigned)f.expected, f.meaning);
        return text;
    }
    return std::string();
}

// A missing dialog or report is only a printed note, since timing is extra to the run.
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
    // The average is per frame, so 0.004 s over 250 cycles is 1 s in the codec. Against 2 s of
    // wall time that prints 50%, 4.00 ms and 8.00 ms a frame. Zero wall time or zero cycles print
    // 0 in place of a division by zero.
    double codecSeconds = report.average * (double)report.cycles;
    fprintf(out, "Codec %.3f s of %.3f s wall time (%.0f%%), %.2f ms a frame in the codec, %.2f ms a frame in all.\n",
            codecSeconds, wallSeconds, wallSeconds > 0 ? 100.0 * codecSeconds / wallSeconds : 0.0,
            report.average * 1e3, report.cycles ? wallSeconds * 1e3 / (double)report.cycles : 0.0);
}

// Mean squared difference over all colour samples of two 24-bit pictures. Rows start stride bytes
// apart but only width * 3 bytes are compared, so row padding has no effect. Width and height must
// be above zero.
double PictureSquaredError(const uint8_t* a, const uint8_t* b, int width, int height, uint32_t stride) {
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        const uint8_t* p = a + (size_t)y * stride;
        const uint8_t* q = b + (size_t)y * stride;
        // Each row is summed in whole numbers, which is exact, and only the row totals are added
        // as floating point.
        long rowSum = 0;
        for (int i = 0; i < width * 3; ++i) {
            int d = p[i] - q[i];
            rowSum += d * d;
        }
        sum += (double)rowSum;
    }
    return sum / ((double)width * height * 3);
}

// Identical pictures give infinity, which avoids dividing by zero. An error of 65.025 gives 65025
// / 65.025 = 1000, or 30 dB.
double PsnrFromMse(double mse) { return mse <= 0 ? INFINITY : 10.0 * log10(255.0 * 255.0 / mse); }

// Units are decimal: 2500000 gives "2.5 MB", and below 1000 the plain count is shown.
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

// When both options are given, --no-overwrite wins whatever their order.
bool OverwriteOption(const Arguments& args) { return args.Has("overwrite") && !args.Has("no-overwrite"); }

// The default stops at 16, but a number given may go up to 64. Decoding with 1 starts no worker
// threads.
int ThreadsOption(const Arguments& args) { return (int)args.Number("threads", DefaultThreadCount(), 1, 64); }
