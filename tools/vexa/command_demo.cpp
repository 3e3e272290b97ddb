// vexa demo: the test signal through the codec and back, with the PSNR.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tools/vexa/commands.h"
#include "tools/vexa/dialog_front_end.h"
#include "host/frame_check.h"
#include "tools/vexa/fields.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/input.h"
#include "tools/vexa/output.h"
#include "tools/vexa/progress.h"
#include "tools/vexa/test_signal.h"

namespace {

// Plans a picture format with the encoder, writes the compressed frames to an AVI file, then reads
// that file back through a second codec instance and measures the result. The plan is shared by
// both directions, so buffers, row stride and field order agree. No source pictures are kept: the
// decoding side draws each one again from its frame number. The run fails unless the frame count,
// the layouts and the numbers shown in the pictures all match, while PSNR is printed but not
// judged.
struct DEMO_OPTIONS {
    // While this is false, chosen is not read and the codec keeps its current resolution.
    bool hasResolution = false;
    RESOLUTION_INFO chosen;
    long frames = 30;
    std::string folder;  // where the file and the first picture are left
};

DEMO_OPTIONS ParseDemoOptions(const Arguments& args) {
    DEMO_OPTIONS o;
    if (!args.positional().empty()) FailUsage("demo: takes no arguments (see vexa demo --help)");
    o.hasResolution = ResolutionOption(args, FRAME_RATE(), &o.chosen);
    // A minimum of one frame keeps the divisions by frames in EncodeDemoFile away from zero.
    o.frames = args.Number("frames", 30, 1, 100000);
    o.folder = args.Value("keep");
    return o;
}

std::string MakeDemoFolder(const std::string& asked) {
    if (!asked.empty()) {
        // A folder that already exists is used as it is.
        mkdir(asked.c_str(), 0777);
        return asked;
    }
    const char* tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, so the
    // pattern must be a writable string, and afterwards it holds the real folder name.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexa-demo-XXXXXX";
    if (!mkdtemp(&pattern[0])) Fail("cannot make a folder in %s", pattern.c_str());
    return pattern;
}

// What the codec makes of the test signal: its format, at the resolution
// asked for or the codec's current one.
struct DEMO_FORMAT {
    BITMAPINFOHEADER input{};
    FORMAT_BLOCK block;
    STREAM_FORMAT stream;
    RESOLUTION_INFO resolution;
    int width = 0, height = 0;
    uint32_t stride = 0;
    int firstFieldParity = 0;  // the test signal's field drawn first
    FRAME_RATE rate;
};

DEMO_FORMAT PlanDemoFormat(CodecInstance& encoder, const DEMO_OPTIONS& o) {
    DEMO_FORMAT f;
    // This has to come before the first CompressFormat call, whose answer depends on the
    // resolution set.
    if (o.hasResolution) encoder.SetResolution(o.chosen.code, o.chosen.standard);
    // The 720 x 486 input is only a probe to learn the codec's own width and height. The input
    // format is then built again at that size, and the block made from it is the one used for
    // encoding.
    STREAM_FORMAT probed = ReadStreamFormat(encoder.CompressFormat(RgbFormat(720, 486)));
    f.width = probed.width;
    f.height = probed.height;
    f.stride = RgbRowBytes(f.width);
    f.input = RgbFormat(f.width, f.height);
    f.block = encoder.CompressFormat(f.input);
    f.stream = ReadStreamFormat(f.block);
    if (!ResolutionByCode(f.stream.code, f.stream.standard, &f.resolution))
        Fail("the codec's settings name resolution code 0x%02X, which is not in the catalogue; choose one with --resolution",
             f.stream.code);
    const RESOLUTION_INFO& r = f.resolution;
    printf("Resolution:  %s (code 0x%02X), %d x %d, %d %s field%s of %d lines a frame\n", r.name.c_str(), r.code,
           f.width, f.height, r.fieldsPerFrame, r.uncompressed ? "uncompressed" : "JPEG", r.fieldsPerFrame > 1 ? "s" : "",
           r.codedLines);
    // One field a frame means a progressive signal. With two fields, standard 1 draws field 1
    // first and any other standard field 0.
    f.firstFieldParity = r.fieldsPerFrame == 1 ? TEST_SIGNAL_PROGRESSIVE : r.standard == 1 ? 1 : 0;
    f.rate = DefaultFrameRate(r.standard);
    return f;
}

// The test signal through the codec into a TQXn AVI file.
void EncodeDemoFile(CodecInstance& encoder, const DEMO_FORMAT& f, long frames, const std::string& file) {
    std::vector<uint8_t> source((size_t)f.stride * f.height), frame;
    double bytes = 0;
    double start = MonotonicSeconds();
    {
        // The inner block destroys the writer and then the output before the clock is read, so
        // closing the file counts in the speed and is over before decoding starts.
        OutputFile output(file, true);
        TqxnWriter writer(output, f.block, f.rate, StandardSampleAspect(f.resolution.standard));
        writer.Start();
        encoder.BeginCompress(f.input, f.block);
        for (long n = 0; n < frames; ++n) {
            DrawTestSignal(source.data(), f.width, f.height, f.stride, n, f.firstFieldParity);
            uint32_t length = encoder.Compress(source.data(), n, frame);
            writer.WriteFrame(frame.data(), length, n);
            bytes += length;
        }
        encoder.EndCompress();
        writer.Finish();
    }
    double seconds = MonotonicSeconds() - start;
    // Row padding is left out. At 720 x 486 a raw frame is 1,049,760 bytes, so 30 frames coming to
    // 3,149,280 compressed bytes print as 10.0:1.
    double raw = (double)f.width * f.height * 3 * frames;
    printf("Encoded:     %ld frames of the test signal into %s\n             %s, %s a frame, %.1f:1 against 24-bit RGB, %.1f frames/s\n",
           frames, file.c_str(), ByteCount(bytes).c_str(), ByteCount(bytes / frames).c_str(), raw / bytes,
           frames / seconds);
}

struct DEMO_RESULT {
    // Both intact and inPlace are subsets of count, so a perfect run has all three equal.
    long count = 0, intact = 0, inPlace = 0;
};

// The file decoded back, from the file as any reader finds it, each picture
// against the signal; the first one left as a PNG picture.
DEMO_RESULT DecodeDemoFile(const CodecLibrary& library, const DEMO_FORMAT& f, const std::string& file,
                           const std::string& picture) {
    SOUND_CHOICE noSound;
    noSound.wanted = false;
    TqxnSource reader(file, noSound);
    CodecInstance decoder(library, ICMODE_DECOMPRESS);
    BITMAPINFOHEADER out = decoder.BeginDecompress(reader.format());
    // The decoded buffer is sized from the planned format, so a different output size must stop
    // here, before Decompress writes into it.
    if (out.biWidth != f.width || out.biHeight != f.height)
        Fail("the codec decodes %d x %d pictures into %d x %d", f.width, f.height, (int)out.biWidth, (int)out.biHeight);
    FRAME_GEOMETRY geometry = StreamGeometry(f.resolution, f.stream.width, f.stream.height);
    std::vector<uint8_t> source((size_t)f.stride * f.height), decoded((size_t)f.stride * f.height), frame;
    DEMO_RESULT r;
    // The huge start value lets the first frame's PSNR replace it through std::min.
    double squaredError = 0, worst = 1e300, seconds = 0;
    bool readError = false;
    // However the loop ends, RunDemo compares the count with the frames asked for, so a file that
    // stops early fails there.
    while (reader.Next(frame, &readError)) {
        FRAME_LAYOUT layout = CheckFrameLayout(frame.data(), frame.size(), geometry);
        r.intact += layout.intact ? 1 : 0;
        // Only the Decompress call is timed; layout checks, drawing and measuring stay out of the
        // frames/s.
        double t0 = MonotonicSeconds();
        LRESULT result = decoder.Decompress(frame.data(), (uint32_t)frame.size(), decoded.data());
        seconds += MonotonicSeconds() - t0;
        if (result != ICERR_OK) Fail("the codec could not decompress frame %ld (%s)", r.count, ErrorName(result));
        // The arguments must match those in EncodeDemoFile, with the count starting at 0 as n does
        // there, or the comparison is against the wrong picture.
        DrawTestSignal(source.data(), f.width, f.height, f.stride, r.count, f.firstFieldParity);
        double mse = PictureSquaredError(source.data(), decoded.data(), f.width, f.height, f.stride);
        squaredError += mse;
        worst = std::min(worst, PsnrFromMse(mse));
        // The number is read from the decoded picture itself, which reveals lost or swapped
        // frames. If frame 5 were missing, frame 6 would arrive at count 5 and every later one
        // would miss too.
        r.inPlace += ReadTestSignalFrameNumber(decoded.data(), f.width, f.height, f.stride) == r.count ? 1 : 0;
        if (r.count == 0) {
            VIDEO_OUTPUT_OPTIONS options;
            options.singlePicture = true;
            // A kept folder may still hold the picture of an earlier run.
            options.overwrite = true;
            VideoOutput png(picture, f.width, f.height, f.rate, f.resolution, options);
            png.Start();
            PictureFromCodec converter(f.width, f.height, png.pixelFormat(), f.resolution, false);
            FramePtr converted = converter.Convert(decoded.data(), f.stride);
            png.WritePicture(converted.get(), 0);
            png.Finish();
        }
        ++r.count;
    }
    decoder.EndDecompress();
    printf("Decoded:     %ld frames, %ld with an intact layout, %ld showing their own frame number, %.1f frames/s\n",
           r.count, r.intact, r.inPlace, r.count / seconds);
    // The squared errors are averaged before conversion to dB, not the dB values: errors of 1 and
    // 9 give the PSNR of 5. An empty file skips the division.
    printf("PSNR:        %.2f dB over all frames, %.2f dB for the worst frame\n",
           PsnrFromMse(r.count ? squaredError / r.count : 0), worst);
    printf("Picture:     %s\n", picture.c_str());
    return r;
}

// The codec's own timing report of both directions, where it shows it.
void PrintDemoTiming(const CodecLibrary& library, const CodecInstance& codec) {
    if (!HasDialogs(library)) return;
    std::vector<std::string> lines = ReadCodecMessages(codec);
    TIMING_REPORT c = FindTimingReport(lines, "Compression performance seconds/cycle");
    TIMING_REPORT d = FindTimingReport(lines, "Decompression performance seconds/cycle");
    // Both directions must be found or nothing is printed. Averages are in seconds, so 0.0042
    // shows as 4.20 ms.
    if (c.found && d.found)
        printf("Codec time:  %.2f ms a frame to compress, %.2f ms to decompress (the codec's own report)\n",
               c.average * 1e3, d.average * 1e3);
}

}  // namespace

// The stages of the demo, in order.
int RunDemo(int argc, char** argv) {
    Arguments args("demo", argc, argv);
    if (args.PrintedHelp()) return 0;
    const DEMO_OPTIONS options = ParseDemoOptions(args);
    const std::string folder = MakeDemoFolder(options.folder);
    const std::string file = folder + "/demo.avi";

    CodecLibrary library;
    CodecInstance encoder(library, ICMODE_COMPRESS);
    printf("Codec:       %s\n             %s\n", encoder.Description().c_str(), library.path().c_str());
    const DEMO_FORMAT format = PlanDemoFormat(encoder, options);
    EncodeDemoFile(encoder, format, options.frames, file);
    const DEMO_RESULT r = DecodeDemoFile(library, format, file, folder + "/decoded00000.png");
    PrintDemoTiming(library, encoder);
    // The check comes last so that the figures are already printed when it fails. With 30 frames
    // asked for and 29 read back, the first condition alone fails the run.
    if (r.count != options.frames || r.intact != r.count || r.inPlace != r.count)
        Fail("the test signal did not come back whole: %ld of %ld frames, %ld intact, %ld in place", r.count,
             options.frames, r.intact, r.inPlace);
    return 0;
}
