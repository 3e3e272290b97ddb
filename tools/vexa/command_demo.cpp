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

}  // namespace

int RunDemo(int argc, char** argv) {
    Arguments args("demo", argc, argv);
    if (args.PrintedHelp()) return 0;
    if (!args.positional().empty()) FailUsage("demo: takes no arguments (see vexa demo --help)");
    RESOLUTION_INFO chosen;
    bool hasResolution = ResolutionOption(args, FRAME_RATE(), &chosen);
    long frames = args.Number("frames", 30, 1, 100000);
    std::string folder = args.Value("keep");
    if (folder.empty()) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vexa-demo-XXXXXX";
        if (!mkdtemp(&pattern[0])) Fail("cannot make a folder in %s", pattern.c_str());
        folder = pattern;
    } else {
        mkdir(folder.c_str(), 0777);
    }
    const std::string file = folder + "/demo.avi";

    CodecLibrary library;
    CodecInstance encoder(library, ICMODE_COMPRESS);
    printf("Codec:       %s\n             %s\n", encoder.Description().c_str(), library.path().c_str());
    if (hasResolution) encoder.SetResolution(chosen.code, chosen.standard);
    FORMAT_BLOCK probe = encoder.CompressFormat(RgbFormat(720, 486));
    STREAM_FORMAT probed = ReadStreamFormat(probe);
    const int width = probed.width, height = probed.height;
    const uint32_t stride = RgbRowBytes(width);
    BITMAPINFOHEADER input = RgbFormat(width, height);
    FORMAT_BLOCK block = encoder.CompressFormat(input);
    STREAM_FORMAT stream = ReadStreamFormat(block);
    RESOLUTION_INFO resolution;
    if (!ResolutionByCode(stream.code, stream.standard, &resolution))
        Fail("the codec's settings name resolution code 0x%02X, which is not in the catalogue; choose one with --resolution",
             stream.code);
    printf("Resolution:  %s (code 0x%02X), %d x %d, %d %s field%s of %d lines a frame\n", resolution.name.c_str(),
           resolution.code, width, height, resolution.fieldsPerFrame,
           resolution.uncompressed ? "uncompressed" : "JPEG", resolution.fieldsPerFrame > 1 ? "s" : "",
           resolution.codedLines);
    int firstFieldParity = resolution.fieldsPerFrame == 1 ? TEST_SIGNAL_PROGRESSIVE : resolution.standard == 1 ? 1 : 0;
    FRAME_RATE rate = DefaultFrameRate(resolution.standard);

    // Encode.
    std::vector<uint8_t> source((size_t)stride * height), decoded((size_t)stride * height), frame;
    double bytes = 0;
    double encodeStart = MonotonicSeconds();
    {
        OutputFile output(file, true);
        TqxnWriter writer(output, block, rate, StandardSampleAspect(resolution.standard));
        writer.Start();
        encoder.BeginCompress(input, block);
        for (long n = 0; n < frames; ++n) {
            DrawTestSignal(source.data(), width, height, stride, n, firstFieldParity);
            uint32_t length = encoder.Compress(source.data(), n, frame);
            writer.WriteFrame(frame.data(), length, n);
            bytes += length;
        }
        encoder.EndCompress();
        writer.Finish();
    }
    double encodeSeconds = MonotonicSeconds() - encodeStart;
    double raw = (double)width * height * 3 * frames;
    printf("Encoded:     %ld frames of the test signal into %s\n             %s, %s a frame, %.1f:1 against 24-bit RGB, %.1f frames/s\n",
           frames, file.c_str(), ByteCount(bytes).c_str(), ByteCount(bytes / frames).c_str(), raw / bytes,
           frames / encodeSeconds);

    // Decode, from the file as any reader finds it.
    SOUND_CHOICE noSound;
    noSound.wanted = false;
    TqxnSource reader(file, noSound);
    CodecInstance decoder(library, ICMODE_DECOMPRESS);
    BITMAPINFOHEADER out = decoder.BeginDecompress(reader.format());
    if (out.biWidth != width || out.biHeight != height)
        Fail("the codec decodes %d x %d pictures into %d x %d", width, height, (int)out.biWidth, (int)out.biHeight);
    FRAME_GEOMETRY geometry = StreamGeometry(resolution, stream.width, stream.height);
    double squaredError = 0, worst = 1e300;
    long count = 0, intact = 0, inPlace = 0;
    bool readError = false;
    double decodeStart = MonotonicSeconds();
    double decodeSeconds = 0;
    const std::string picture = folder + "/decoded00000.png";
    while (reader.Next(frame, &readError)) {
        FRAME_LAYOUT layout = CheckFrameLayout(frame.data(), frame.size(), geometry);
        intact += layout.intact ? 1 : 0;
        double t0 = MonotonicSeconds();
        LRESULT result = decoder.Decompress(frame.data(), (uint32_t)frame.size(), decoded.data());
        decodeSeconds += MonotonicSeconds() - t0;
        if (result != ICERR_OK) Fail("the codec could not decompress frame %ld (%s)", count, ErrorName(result));
        DrawTestSignal(source.data(), width, height, stride, count, firstFieldParity);
        double mse = PictureSquaredError(source.data(), decoded.data(), width, height, stride);
        squaredError += mse;
        worst = std::min(worst, PsnrFromMse(mse));
        inPlace += ReadTestSignalFrameNumber(decoded.data(), width, height, stride) == count ? 1 : 0;
        if (count == 0) {
            VIDEO_OUTPUT_OPTIONS options;
            options.singlePicture = true;
            options.overwrite = true;
            VideoOutput png(picture, width, height, rate, resolution, options);
            png.Start();
            PictureFromCodec converter(width, height, png.pixelFormat(), resolution, false);
            FramePtr converted = converter.Convert(decoded.data(), stride);
            png.WritePicture(converted.get(), 0);
            png.Finish();
        }
        ++count;
    }
    decoder.EndDecompress();
    (void)decodeStart;
    printf("Decoded:     %ld frames, %ld with an intact layout, %ld showing their own frame number, %.1f frames/s\n",
           count, intact, inPlace, count / decodeSeconds);
    printf("PSNR:        %.2f dB over all frames, %.2f dB for the worst frame\n",
           PsnrFromMse(count ? squaredError / count : 0), worst);
    printf("Picture:     %s\n", picture.c_str());
    if (HasDialogs(library)) {
        std::vector<std::string> lines = ReadCodecMessages(encoder);
        TIMING_REPORT c = FindTimingReport(lines, "Compression performance seconds/cycle");
        TIMING_REPORT d = FindTimingReport(lines, "Decompression performance seconds/cycle");
        if (c.found && d.found)
            printf("Codec time:  %.2f ms a frame to compress, %.2f ms to decompress (the codec's own report)\n",
                   c.average * 1e3, d.average * 1e3);
    }
    if (count != frames || intact != count || inPlace != count)
        Fail("the test signal did not come back whole: %ld of %ld frames, %ld intact, %ld in place", count, frames,
             intact, inPlace);
    return 0;
}
