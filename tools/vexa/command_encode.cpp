// vexa encode: any video FFmpeg reads, or the built-in test signal, into a
// TQXn AVI through the codec's compression messages.
#include <stdio.h>
#include <string.h>

#include <memory>

#include "tools/vexa/commands.h"
#include "tools/vexa/dialog_front_end.h"
#include "tools/vexa/media.h"
#include "tools/vexa/progress.h"
#include "tools/vexa/test_signal.h"

namespace {

const char kEncodeHelp[] =
    "usage: vexa encode [INPUT] -o OUT.avi [options]\n"
    "\n"
    "Compresses every frame of INPUT (any video FFmpeg reads) through the codec and\n"
    "writes a TQXn AVI file. Without INPUT it encodes the built-in test signal:\n"
    "colour bars with a moving box, the frame number in binary blocks, and line\n"
    "patterns that show a swapped field order at once.\n"
    "\n"
    "Frames are scaled to the resolution's picture size as 24-bit RGB; the file\n"
    "keeps the input's frame rate (29.97 for NTSC, 25 for PAL when it has none).\n"
    "\n"
    "options:\n"
    "  -o, --output OUT.avi      the file to write\n"
    "  --resolution NAME         a display name such as \"20:1(PAL)\" or \"35:1p(NTSC)\",\n"
    "                            or a short name (\"20:1\", \"35:1p\") with --standard;\n"
    "                            \"list\" lists the 28 choices. The codec keeps it in\n"
    "                            its settings; without it the last one is used.\n"
    "  --standard ntsc|pal       the standard of a short resolution name\n"
    "  --source-levels video|computer\n"
    "                            whether the input already has ITU-R 601 video levels\n"
    "                            (the configuration dialog's check box, kept in the\n"
    "                            codec's settings; FFmpeg delivers decoded video at\n"
    "                            computer levels, the test signal has video levels)\n"
    "  --frames N                at most N frames (test signal: 60 unless given)\n"
    "  --quiet                   no progress bar and no summary\n"
    "  --verbose                 print the codec's timing report at the end\n"
    "  -h, --help                this text\n";

const std::vector<OPTION_SPEC> kEncodeOptions = {
    {"output", 'o', true},  {"resolution", 0, true}, {"standard", 0, true}, {"source-levels", 0, true},
    {"frames", 0, true},    {"quiet", 'q', false},   {"verbose", 'v', false}, {"help", 'h', false},
};

}  // namespace

int RunEncode(int argc, char** argv) {
    Arguments args("encode", argc, argv, kEncodeOptions);
    if (args.Has("help")) {
        fputs(kEncodeHelp, stdout);
        return 0;
    }
    if (args.Value("resolution") == "list") {
        fputs(DescribeResolutionList().c_str(), stdout);
        return 0;
    }
    if (args.positional().size() > 1) FailUsage("encode: one input at most (see vexa encode --help)");
    std::string output = args.Value("output");
    if (output.empty()) FailUsage("encode: say where to write with -o OUT.avi");
    RESOLUTION_INFO chosen;
    bool hasResolution = ResolutionOption(args, &chosen);
    const bool testSignal = args.positional().empty();
    long frameLimit = args.Number("frames", testSignal ? 60 : -1, 1, 100000000);
    bool quiet = args.Has("quiet");

    std::unique_ptr<VideoReader> reader;
    if (!testSignal) reader.reset(new VideoReader(args.positional()[0]));

    CodecLibrary library;
    CodecInstance codec(library, ICMODE_COMPRESS);
    ApplyCompressionOptions(codec, args, hasResolution ? &chosen : nullptr);

    // The codec decides the picture size; it is asked with the input's own
    // size first, then told the size it will get.
    int sourceWidth = reader ? reader->width() : 720, sourceHeight = reader ? reader->height() : 486;
    FORMAT_BLOCK probe = codec.CompressFormat(RgbFormat(sourceWidth, sourceHeight));
    STREAM_FORMAT probed = ReadStreamFormat(probe);
    const int width = probed.width, height = probed.height;
    BITMAPINFOHEADER input = RgbFormat(width, height);
    FORMAT_BLOCK block = codec.CompressFormat(input);
    STREAM_FORMAT stream = ReadStreamFormat(block);
    RESOLUTION_INFO resolution;
    if (!ResolutionByCode(stream.code, stream.standard, &resolution))
        Fail("the codec's settings name resolution code 0x%02X, which is not in the catalogue; choose one with --resolution",
             stream.code);
    FRAME_RATE rate = reader && reader->frameRate().known() ? reader->frameRate() : DefaultFrameRate(resolution.standard);
    // The field drawn first in time is the one stored first in a frame.
    int firstFieldParity = resolution.fieldsPerFrame == 1 ? TEST_SIGNAL_PROGRESSIVE : resolution.standard == 1 ? 1 : 0;

    TqxnWriter writer(output, block, rate);
    codec.BeginCompress(input, block);
    const uint32_t stride = RgbRowBytes(width);
    std::vector<uint8_t> pixels((size_t)stride * height);
    std::vector<uint8_t> frame;
    long expected = frameLimit > 0 ? frameLimit : reader->frameCountEstimate();
    if (reader && frameLimit > 0 && reader->frameCountEstimate() > 0 && reader->frameCountEstimate() < frameLimit)
        expected = reader->frameCountEstimate();
    Progress progress("encode", expected, quiet);
    long count = 0;
    double bytes = 0;
    while (frameLimit < 0 || count < frameLimit) {
        if (reader) {
            if (!reader->Read(pixels.data(), width, height, stride)) break;
        } else {
            DrawTestSignal(pixels.data(), width, height, stride, count, firstFieldParity);
        }
        uint32_t length = codec.Compress(pixels.data(), count, frame);
        writer.Write(frame.data(), length, count);
        bytes += length;
        ++count;
        progress.Update(count);
    }
    codec.EndCompress();
    writer.Finish();
    double wall = progress.Elapsed();
    progress.Finish();
    if (count == 0) Fail("%s: no frames to encode", args.positional()[0].c_str());
    if (!quiet) {
        printf("%s: %ld frame%s of %s at %s, %d x %d, %.3f frames/s, %s (%s a frame)\n", output.c_str(), count,
               count == 1 ? "" : "s",
               testSignal ? "the test signal" : args.positional()[0].c_str(), resolution.name.c_str(), width, height,
               rate.value(), ByteCount(bytes).c_str(), ByteCount(bytes / count).c_str());
    }
    if (args.Has("verbose")) PrintTimingReport(codec, "Compression performance seconds/cycle", wall, stdout);
    return 0;
}
