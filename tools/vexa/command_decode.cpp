// vexa decode: the frames of a TQXn stream through the codec's
// decompression messages into whatever FFmpeg writes for the output's name.
#include <stdio.h>
#include <string.h>

#include "tools/vexa/commands.h"
#include "tools/vexa/frame_check.h"
#include "tools/vexa/media.h"
#include "tools/vexa/progress.h"

namespace {

const char kDecodeHelp[] =
    "usage: vexa decode IN.avi -o OUT [options]\n"
    "\n"
    "Decompresses the TQXn stream of IN.avi through the codec and writes the frames\n"
    "as FFmpeg writes OUT's kind of file:\n"
    "  a folder, or a name with a number pattern   PNG pictures (frame%05d.png),\n"
    "                                              numbered by frame\n"
    "  .y4m                                        YUV4MPEG, 4:4:4\n"
    "  .mkv                                        lossless FFV1 in Matroska\n"
    "  .avi                                        uncompressed 24-bit RGB in AVI\n"
    "\n"
    "Every frame's layout is checked first. A damaged frame is reported with its\n"
    "number on standard error and handled as --on-error says.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT          where to write\n"
    "  --start N                 begin with frame N (frames count from 0)\n"
    "  --frames N                at most N frames\n"
    "  --on-error repeat|skip|stop\n"
    "                            repeat the last good frame in place of a damaged one\n"
    "                            (the default), leave it out, or stop there with an\n"
    "                            error, keeping what was written\n"
    "  --codec NAME              FFmpeg's video encoder to use instead (ffv1, png, ...)\n"
    "  --quiet                   no progress bar and no summary\n"
    "  --verbose                 print the codec's timing report at the end\n"
    "  -h, --help                this text\n";

const std::vector<OPTION_SPEC> kDecodeOptions = {
    {"output", 'o', true},   {"start", 0, true},      {"frames", 0, true},   {"on-error", 0, true},
    {"codec", 0, true},      {"quiet", 'q', false},   {"verbose", 'v', false}, {"help", 'h', false},
};

}  // namespace

int RunDecode(int argc, char** argv) {
    Arguments args("decode", argc, argv, kDecodeOptions);
    if (args.Has("help")) {
        fputs(kDecodeHelp, stdout);
        return 0;
    }
    if (args.positional().size() != 1) FailUsage("decode: name one TQXn AVI file (see vexa decode --help)");
    std::string output = args.Value("output");
    if (output.empty()) FailUsage("decode: say where to write with -o OUT");
    const std::string path = args.positional()[0];
    long start = args.Number("start", 0, 0, 100000000);
    long frameLimit = args.Number("frames", -1, 1, 100000000);
    std::string onError = args.Choice("on-error", {"repeat", "skip", "stop"}, "repeat");
    bool quiet = args.Has("quiet");

    TqxnReader reader(path);
    STREAM_FORMAT stream = ReadStreamFormat(reader.format());
    if (!stream.codecBlock)
        Fail("%s: the TQXn stream has no format block of this codec (%zu bytes of stream format)", path.c_str(),
             reader.formatSize());
    RESOLUTION_INFO resolution;
    if (!ResolutionByCode(stream.code, stream.standard, &resolution))
        Fail("%s: resolution code 0x%02X is not in the catalogue", path.c_str(), stream.code);
    FRAME_GEOMETRY geometry = StreamGeometry(resolution, stream.width, stream.height);

    CodecLibrary library;
    CodecInstance codec(library, ICMODE_DECOMPRESS);
    BITMAPINFOHEADER out = codec.BeginDecompress(reader.format());
    const int width = out.biWidth, height = out.biHeight;
    const uint32_t stride = RgbRowBytes(width);
    FRAME_RATE rate = reader.frameRate().known() ? reader.frameRate() : DefaultFrameRate(resolution.standard);
    VideoWriter writer(output, width, height, rate, args.Value("codec"), frameLimit == 1);

    std::vector<uint8_t> current((size_t)stride * height), last((size_t)stride * height);
    bool haveLast = false;
    std::vector<uint8_t> frame;
    long expected = reader.frameCount() > start ? reader.frameCount() - start : -1;
    if (frameLimit > 0 && (expected < 0 || frameLimit < expected)) expected = frameLimit;
    Progress progress("decode", expected, quiet);
    long number = 0, written = 0, damaged = 0, repeated = 0, skipped = 0;
    std::string stopProblem;
    bool readError = false;
    for (; (frameLimit < 0 || written + skipped < frameLimit) && reader.Next(frame, &readError); ++number) {
        if (number < start) continue;
        std::string problem;
        if (readError) {
            problem = "the file could not deliver it";
        } else {
            FRAME_LAYOUT layout = CheckFrameLayout(frame.data(), frame.size(), geometry);
            if (!layout.intact) problem = layout.problem;
        }
        if (problem.empty()) {
            LRESULT result = codec.Decompress(frame.data(), (uint32_t)frame.size(), current.data());
            if (result != ICERR_OK) problem = std::string("the codec answered ") + ErrorName(result);
        }
        if (problem.empty()) {
            writer.Write(current.data(), stride, number);
            current.swap(last);
            haveLast = true;
            ++written;
        } else {
            ++damaged;
            progress.Finish();
            if (onError == "stop") {
                stopProblem = problem;
                break;
            }
            bool repeat = onError == "repeat" && haveLast;
            fprintf(stderr, "vexa: %s: frame %ld is damaged (%s); %s\n", path.c_str(), number, problem.c_str(),
                    repeat ? "the frame before it is repeated" : "left out");
            if (repeat) {
                writer.Write(last.data(), stride, number);
                ++repeated;
                ++written;
            } else {
                ++skipped;
            }
        }
        progress.Update(written + skipped);
    }
    codec.EndDecompress();
    writer.Finish();
    double wall = progress.Elapsed();
    progress.Finish();
    if (!stopProblem.empty())
        Fail("%s: frame %ld is damaged (%s); stopped after %ld frames, written to %s", path.c_str(), number,
             stopProblem.c_str(), written, writer.target().c_str());
    if (written == 0 && damaged == 0) Fail("%s: no frames to decode%s", path.c_str(), start ? " from there" : "");
    if (!quiet) {
        printf("%s: %ld frame%s of %s (%s, %d x %d), %s", writer.target().c_str(), written, written == 1 ? "" : "s",
               path.c_str(),
               resolution.name.c_str(), width, height, writer.description().c_str());
        if (damaged) printf("; %ld damaged: %ld repeated, %ld left out", damaged, repeated, skipped);
        printf("\n");
    }
    if (args.Has("verbose")) PrintTimingReport(codec, "Decompression performance seconds/cycle", wall, stdout);
    return 0;
}
