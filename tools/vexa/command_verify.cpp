// vexa verify: whether two files hold the same pictures and the same sound,
// frame by frame and sample by sample, with the same timing and fields. The
// stages: open both (verify_sides), compare what they say of themselves and
// then every picture and sample (verify_compare), report (verify_report).
#include <stdio.h>

#include "tools/vexa/commands.h"
#include "tools/vexa/verify_compare.h"
#include "tools/vexa/verify_report.h"
#include "tools/vexa/verify_sides.h"

namespace {

const char kVerifyHelp[] =
    "usage: vexa verify A B [--json] [--show N] [--no-audio]\n"
    "\n"
    "Decodes both files, a TQXn AVI through the codec as decode does, any other\n"
    "through FFmpeg, and compares them picture by picture and sample by sample:\n"
    "picture size, frame count, frame rate and each frame's time, field order,\n"
    "sound rate, channels, start and every sample. Where one file is TQXn the\n"
    "pictures are compared in the codec's 24-bit RGB; the other file's pictures\n"
    "are brought to it by FFmpeg's scaler, which is exact for 8-bit RGB (bgr0,\n"
    "rgb24, gbrp, ...) and is said not to be for YUV. Two other files of 8-bit\n"
    "RGB are compared in the same RGB; two of the same YUV format as decoded,\n"
    "sample by sample.\n"
    "\n"
    "What differs is listed: the first frames that differ with how many pixels,\n"
    "the largest difference and the PSNR, a frame one file lacks or repeats, the\n"
    "first sample that differs and a sound that is only shifted, and the PSNR\n"
    "over all frames. What each file says of its pictures is compared too: a\n"
    "sample aspect or a colour range tag that differs makes the files differ even\n"
    "where every sample is the same (\"colour range: video in A, full in B; the\n"
    "samples are equal\"), since players show them differently.\n"
    "\n"
    "Damaged TQXn frames are compared as decode writes them by default, the frame\n"
    "before repeated; a drop frame of the capture is the frame before as the file\n"
    "means it, and no damage. Every frame that is not whole in a TQXn file is\n"
    "named, against the other file's frame of the same place: \"frame 4: a drop\n"
    "frame in B where A's frame could not be read (...)\", \"frame 6: A's bytes\n"
    "kept in B, damaged in both (...)\" (what vexa repair made of a capture).\n"
    "\n"
    "Exit status: 0 identical (drop frames included), 1 not identical (pictures,\n"
    "sound, timing, or what the files say of them), 2 a file could not be read or\n"
    "the command line is wrong, 3 identical but A or B has damaged frames.\n"
    "\n"
    "options:\n"
    "  --json                    the findings as one JSON object\n"
    "  --show N                  list the first N frames that differ (default 5)\n"
    "  --no-audio                compare the pictures alone\n"
    "  -h, --help                this text\n";

const std::vector<OPTION_SPEC> kVerifyOptions = {
    {"json", 0, false}, {"show", 0, true}, {"no-audio", 0, false}, {"help", 'h', false}};

const int kIdentical = 0, kDifferent = 1, kTrouble = 2, kIdenticalButDamaged = 3;

}  // namespace

int RunVerify(int argc, char** argv) {
    Arguments args("verify", argc, argv, kVerifyOptions);
    if (args.Has("help")) {
        fputs(kVerifyHelp, stdout);
        return 0;
    }
    if (args.positional().size() != 2) FailUsage("verify: name the two files to compare (see vexa verify --help)");
    const size_t shown = (size_t)args.Number("show", 5, 0, 1000000);
    const bool sound = !args.Has("no-audio");
    for (const std::string& p : args.positional())
        if (IsStandardStream(p)) FailUsage("verify: reads files, not standard input");

    try {
        CodecLibrary library;
        VerifySide a(args.positional()[0], library, sound), b(args.positional()[1], library, sound);
        VERIFY_FINDINGS findings;
        CompareFacts(a.facts(), b.facts(), findings);
        findings.form = ChooseForm(a.facts(), b.facts());
        a.UseForm(findings.form);
        b.UseForm(findings.form);
        findings.exact = a.exact() && b.exact();

        PICTURE_LAYOUT layout;
        layout.lineBytes = a.lineBytes();
        layout.lines = a.lines();
        layout.unit = a.unit();
        layout.usedBytes = findings.form == PICTURE_FORM_CODEC_RGB ? (size_t)a.facts().width * 3 : a.lineBytes();
        const FRAME_RATE rate = a.facts().rate.known() ? a.facts().rate : b.facts().rate;
        PictureComparison converted(layout, rate, shown), stored(layout, rate, shown);
        SoundComparison samples(a.facts().sampleRate, a.facts().channels);
        // Full-range RGB is compared in the codec's levels, and as stored:
        // a copy whose range tag alone changed holds the same samples.
        const bool withStored = a.keepsStored() || b.keepsStored();
        CompareFiles(a, b, findings.sameSize, findings.compareSound, converted, samples, withStored ? &stored : nullptr);
        auto same = [](const PictureComparison& c) {
            return c.compared() > 0 && c.differing() == 0 && c.framesA() == c.framesB();
        };
        const bool storedSame = withStored && same(stored);
        const PictureComparison& pictures = storedSame ? stored : converted;
        findings.samplesEqual = storedSame || (findings.form == PICTURE_FORM_NATIVE && same(converted));

        CollectFindings(a, b, pictures, samples, findings);
        if (args.Has("json"))
            printf("%s\n", ReportJson(a, b, pictures, samples, findings).c_str());
        else
            PrintReport(a, b, pictures, samples, findings, stdout);
        fflush(stdout);
        if (!findings.identical) return kDifferent;
        return findings.damaged ? kIdenticalButDamaged : kIdentical;
    } catch (const VexaError& e) {
        // A file that cannot be read is neither the same nor different.
        throw VexaError(e.what(), e.exitCode() == 1 ? kTrouble : e.exitCode());
    }
}
