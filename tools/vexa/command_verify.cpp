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

const int kIdentical = 0, kDifferent = 1, kTrouble = 2, kIdenticalButDamaged = 3;

}  // namespace

int RunVerify(int argc, char** argv) {
    Arguments args("verify", argc, argv);
    if (args.PrintedHelp()) return 0;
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
