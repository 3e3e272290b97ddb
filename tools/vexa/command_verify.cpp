// vexa verify: whether two files hold the same pictures and the same sound,
// frame by frame and sample by sample, with the same timing and fields. The
// stages: open both (verify_sides), check what they say of themselves,
// compare every picture and sample (verify_compare), report.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include <memory>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "tools/vexa/commands.h"
#include "tools/vexa/json.h"
#include "tools/vexa/verify_compare.h"
#include "tools/vexa/verify_sides.h"

namespace {

const char kVerifyHelp[] =
    "usage: vexa verify A B [--json]\n"
    "\n"
    "Decodes both files, a TQXn AVI through the codec as decode does, any other\n"
    "through FFmpeg, and compares them picture by picture and sample by sample:\n"
    "picture size, frame count, frame rate and each frame's time, field order,\n"
    "sound rate, channels, start and every sample. Where one file is TQXn the\n"
    "pictures are compared in the codec's 24-bit RGB; the other file's pictures\n"
    "are brought to it by FFmpeg's scaler, which is exact for 8-bit RGB (bgr0,\n"
    "rgb24, gbrp, ...) and is said not to be for YUV. Two other files of the same\n"
    "pixel format are compared as decoded.\n"
    "\n"
    "What differs is listed: the first frames that differ with how many pixels,\n"
    "the largest difference and the PSNR, a frame one file lacks or repeats, the\n"
    "first sample that differs and a sound that is only shifted, and the PSNR\n"
    "over all frames. Damaged TQXn frames are compared as decode writes them by\n"
    "default, the frame before repeated, and are named.\n"
    "\n"
    "Exit status: 0 identical, 1 not identical, 2 a file could not be read or\n"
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

std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    char text[512];
    va_list list;
    va_start(list, format);
    vsnprintf(text, sizeof text, format, list);
    va_end(list);
    return text;
}

std::string PsnrText(double psnr) { return isfinite(psnr) ? Printed("%.2f dB", psnr) : std::string("infinite"); }

std::string SideLine(const SIDE_FACTS& f, long frames, int64_t samples) {
    std::string line = Printed("%s: %s, %d x %d, %s frames/s, %s, %ld frame%s", f.name.c_str(), f.video.c_str(), f.width,
                               f.height, f.rate.known() ? RateText(f.rate).c_str() : "unknown", FieldOrderName(f.order),
                               frames, frames == 1 ? "" : "s");
    if (f.sound)
        line += Printed("; sound: %s, %d Hz, %d channel%s, %lld samples", f.soundCodec.c_str(), f.sampleRate, f.channels,
                        f.channels == 1 ? "" : "s", (long long)samples);
    else
        line += "; no sound";
    return line;
}

std::string SideJson(const SIDE_FACTS& f, long frames, int64_t samples, const std::vector<long>& damaged) {
    JsonObject o;
    o.Text("file", f.name).Flag("tqxn", f.tqxn).Text("video", f.video).Whole("width", f.width).Whole("height", f.height);
    o.Add("rate", f.rate.known() ? JsonText(std::to_string(f.rate.numerator) + "/" + std::to_string(f.rate.denominator))
                                 : "null");
    o.Text("field_order", FieldOrderName(f.order)).Whole("frames", frames);
    if (f.sound)
        o.Add("sound", JsonObject()
                           .Text("codec", f.soundCodec)
                           .Whole("sample_rate", f.sampleRate)
                           .Whole("channels", f.channels)
                           .Whole("samples", samples)
                           .str());
    else
        o.Add("sound", "null");
    std::vector<std::string> d;
    for (long n : damaged) d.push_back(std::to_string(n));
    return o.Add("damaged_frames", JsonArray(d)).str();
}

}  // namespace

int RunVerify(int argc, char** argv) {
    Arguments args("verify", argc, argv, kVerifyOptions);
    if (args.Has("help")) {
        fputs(kVerifyHelp, stdout);
        return 0;
    }
    if (args.positional().size() != 2) FailUsage("verify: name the two files to compare (see vexa verify --help)");
    const bool json = args.Has("json");
    const size_t shown = (size_t)args.Number("show", 5, 0, 1000000);
    const bool sound = !args.Has("no-audio");
    for (const std::string& p : args.positional())
        if (IsStandardStream(p)) FailUsage("verify: reads files, not standard input");

    try {
        // Open both and see what they say of themselves.
        CodecLibrary library;
        VerifySide a(args.positional()[0], library, sound), b(args.positional()[1], library, sound);
        const SIDE_FACTS &fa = a.facts(), &fb = b.facts();
        std::vector<std::string> differences, notes;
        bool sameSize = fa.width == fb.width && fa.height == fb.height;
        if (!sameSize)
            differences.push_back(Printed("picture size: %d x %d in A, %d x %d in B", fa.width, fa.height, fb.width,
                                          fb.height));
        if (!fa.rate.known() || !fb.rate.known() || fabs(fa.rate.value() - fb.rate.value()) > 1e-4 * fa.rate.value())
            differences.push_back("frame rate: " + RateText(fa.rate) + " in A, " + RateText(fb.rate) + " in B");
        if (fa.order != FIELD_ORDER_UNKNOWN && fb.order != FIELD_ORDER_UNKNOWN && fa.order != fb.order)
            differences.push_back(std::string("field order: ") + FieldOrderName(fa.order) + " in A, " +
                                  FieldOrderName(fb.order) + " in B");
        for (const SIDE_FACTS* f : {&fa, &fb})
            if (f->order == FIELD_ORDER_UNKNOWN)
                notes.push_back(std::string(f == &fa ? "A" : "B") + " does not record its field order");
        bool compareSound = fa.sound && fb.sound;
        if (fa.sound != fb.sound) {
            differences.push_back(std::string("sound: only ") + (fa.sound ? "A" : "B") + " has a sound track");
        } else if (compareSound && (fa.sampleRate != fb.sampleRate || fa.channels != fb.channels)) {
            differences.push_back(Printed("sound: %d Hz, %d channels in A, %d Hz, %d channels in B", fa.sampleRate,
                                          fa.channels, fb.sampleRate, fb.channels));
            compareSound = false;
        }

        // The form both are compared in.
        PICTURE_FORM form = !fa.tqxn && !fb.tqxn && fa.pixelFormat == fb.pixelFormat ? PICTURE_FORM_NATIVE
                                                                                     : PICTURE_FORM_CODEC_RGB;
        a.UseForm(form);
        b.UseForm(form);
        std::string formText = form == PICTURE_FORM_NATIVE
                                   ? std::string("as decoded (") + av_get_pix_fmt_name(fa.pixelFormat) + ")"
                                   : "in the codec's 24-bit RGB";
        bool exact = a.exact() && b.exact();
        for (VerifySide* s : {&a, &b})
            if (!s->exact())
                notes.push_back(std::string(s == &a ? "A" : "B") + "'s " + av_get_pix_fmt_name(s->facts().pixelFormat) +
                                " pictures are compared through a conversion to the codec's RGB, which is not exact");

        // Every picture and sample.
        PICTURE_LAYOUT layout;
        layout.lineBytes = a.lineBytes();
        layout.lines = a.lines();
        layout.unit = a.unit();
        layout.usedBytes = form == PICTURE_FORM_CODEC_RGB ? (size_t)fa.width * 3 : a.lineBytes();
        PictureComparison pictures(layout, fa.rate.known() ? fa.rate : fb.rate, shown);
        SoundComparison samples(fa.sampleRate, fa.channels);
        std::vector<double> soundA, soundB;
        SIDE_PICTURE pa, pb;
        bool moreA = true, moreB = true;
        while (moreA || moreB) {
            if (moreA) moreA = a.NextPicture(pa);
            if (moreB) moreB = b.NextPicture(pb);
            if (moreA && moreB && sameSize)
                pictures.Add(pa, pb);
            else if (moreA || moreB)
                pictures.AddAlone(moreA);
            if (compareSound) {
                a.TakeSound(soundA);
                b.TakeSound(soundB);
                samples.Feed(soundA, soundB);
            }
        }
        if (compareSound) {
            a.ReadToEnd();
            b.ReadToEnd();
            a.TakeSound(soundA);
            b.TakeSound(soundB);
            samples.Feed(soundA, soundB);
            samples.Finish();
        }

        // What was found.
        std::vector<std::string> frameLines;
        for (const PICTURE_DIFFERENCE& d : pictures.first())
            frameLines.push_back(Printed("frame %ld: %ld of %ld %s differ, by %d at most, PSNR %s", d.frame, d.differing,
                                         d.total, form == PICTURE_FORM_CODEC_RGB ? "pixels" : "samples", d.largest,
                                         PsnrText(PsnrFromMse(d.mse)).c_str()));
        if (!pictures.sequenceFinding().empty()) differences.push_back(pictures.sequenceFinding());
        if (pictures.framesA() != pictures.framesB())
            differences.push_back(Printed("frames: A has %ld, B %ld", pictures.framesA(), pictures.framesB()));
        if (pictures.timingDifferences())
            differences.push_back(Printed("times: frame %ld is at %.4f s in A, %.4f s in B (%ld frame%s in all)",
                                          pictures.firstTimingFrame(), pictures.firstTimingA(), pictures.firstTimingB(),
                                          pictures.timingDifferences(), pictures.timingDifferences() == 1 ? "" : "s"));
        double startA = a.soundStart(), startB = b.soundStart();
        long startShift = compareSound ? lround((startB - startA) * fa.sampleRate) : 0;
        if (startShift)
            differences.push_back(Printed("sound: starts %ld sample%s %s in B than in A", labs(startShift),
                                          labs(startShift) == 1 ? "" : "s", startShift > 0 ? "later" : "earlier"));
        if (compareSound && !samples.identical()) {
            std::string line;
            if (samples.firstDifference() >= 0)
                line = Printed("sound: %lld samples differ from sample %lld (%.4f s) on, by %.0f at most (16-bit steps)",
                               (long long)samples.differing(), (long long)samples.firstDifference(),
                               (double)samples.firstDifference() / fa.sampleRate, samples.largest());
            else
                line = "sound: the same samples as far as both go";
            if (samples.samplesA() != samples.samplesB())
                line += Printed("; A has %lld samples, B %lld", (long long)samples.samplesA(), (long long)samples.samplesB());
            if (samples.shifted())
                line += Printed("; B's sound is A's %d sample%s %s", abs(samples.shift()), abs(samples.shift()) == 1 ? "" : "s",
                                samples.shift() > 0 ? "later" : "earlier");
            differences.push_back(line);
        }
        bool identical = differences.empty() && pictures.differing() == 0;
        bool damaged = !a.damaged().empty() || !b.damaged().empty();
        for (VerifySide* s : {&a, &b})
            if (!s->damaged().empty())
                notes.push_back(Printed("%s has %zu damaged frame%s (the first: %ld), compared as decode writes them, the "
                                        "frame before repeated",
                                        s == &a ? "A" : "B", s->damaged().size(), s->damaged().size() == 1 ? "" : "s",
                                        s->damaged().front()));
        std::string summary;
        if (pictures.lowestFrame() >= 0)
            summary = Printed("%ld of %ld frames differ; PSNR %s over all frames, lowest %s (frame %ld)",
                              pictures.differing(), pictures.compared(), PsnrText(pictures.psnr()).c_str(),
                              PsnrText(pictures.lowestPsnr()).c_str(), pictures.lowestFrame());
        if (!identical && pictures.differing() && !exact) summary += " (through the conversion)";
        if (!identical && pictures.differing() && exact)
            summary += ": not a lossless copy";

        if (json) {
            JsonObject o;
            o.Flag("identical", identical).Flag("damaged", damaged);
            o.Add("a", SideJson(fa, pictures.framesA(), compareSound ? samples.samplesA() : 0, a.damaged()));
            o.Add("b", SideJson(fb, pictures.framesB(), compareSound ? samples.samplesB() : 0, b.damaged()));
            o.Text("compared", form == PICTURE_FORM_CODEC_RGB ? "codec rgb" : "as decoded").Flag("exact", exact);
            std::vector<std::string> first;
            for (const PICTURE_DIFFERENCE& d : pictures.first())
                first.push_back(JsonObject()
                                    .Whole("frame", d.frame)
                                    .Whole("differing", d.differing)
                                    .Whole("of", d.total)
                                    .Whole("largest", d.largest)
                                    .Number("psnr", PsnrFromMse(d.mse))
                                    .str());
            JsonObject frames;
            frames.Whole("compared", pictures.compared())
                .Whole("differing", pictures.differing())
                .Add("first_differing", JsonArray(first))
                .Number("psnr", pictures.psnr())
                .Number("lowest_psnr", pictures.lowestPsnr())
                .Add("lowest_psnr_frame", pictures.lowestFrame() >= 0 ? std::to_string(pictures.lowestFrame()) : "null")
                .Whole("timing_differences", pictures.timingDifferences())
                .Add("sequence", pictures.sequenceFinding().empty() ? "null" : JsonText(pictures.sequenceFinding()));
            o.Add("frames", frames.str());
            JsonObject s;
            s.Flag("compared", compareSound);
            if (compareSound) {
                s.Whole("differing", samples.differing())
                    .Add("first_differing", samples.firstDifference() >= 0 ? std::to_string(samples.firstDifference()) : "null")
                    .Number("largest", samples.largest())
                    .Add("shift", samples.shifted() ? std::to_string(samples.shift()) : "null")
                    .Whole("start_offset", startShift);
            }
            o.Add("sound", s.str());
            std::vector<std::string> d, n;
            for (const std::string& t : differences) d.push_back(JsonText(t));
            for (const std::string& t : notes) n.push_back(JsonText(t));
            o.Add("differences", JsonArray(d)).Add("notes", JsonArray(n));
            printf("%s\n", o.str().c_str());
        } else {
            printf("A: %s\n", SideLine(fa, pictures.framesA(), compareSound ? samples.samplesA() : 0).c_str());
            printf("B: %s\n", SideLine(fb, pictures.framesB(), compareSound ? samples.samplesB() : 0).c_str());
            printf("Pictures compared %s%s\n", formText.c_str(), exact ? "" : ", through a conversion that is not exact");
            for (const std::string& n : notes) printf("Note: %s\n", n.c_str());
            if (identical) {
                printf("Identical: %ld frames", pictures.compared());
                if (compareSound) printf(", %lld samples of sound", (long long)samples.samplesA());
                printf("\n");
            } else {
                printf("Not identical:\n");
                for (const std::string& l : frameLines) printf("  %s\n", l.c_str());
                if (pictures.differing() > (long)pictures.first().size())
                    printf("  ... and %ld more frames\n", pictures.differing() - (long)pictures.first().size());
                for (const std::string& d : differences) printf("  %s\n", d.c_str());
                if (!summary.empty()) printf("  in all: %s\n", summary.c_str());
            }
        }
        fflush(stdout);
        if (!identical) return kDifferent;
        return damaged ? kIdenticalButDamaged : kIdentical;
    } catch (const VexaError& e) {
        // A file that cannot be read is neither the same nor different.
        throw VexaError(e.what(), e.exitCode() == 1 ? kTrouble : e.exitCode());
    }
}
