/*
 * Turns the facts of two files and the results of their comparison into a verdict, and writes it
 * as text or as JSON. CompareFacts starts the findings from what the files say of themselves and
 * decides whether the sound can be compared; CollectFindings, run once the comparisons are
 * finished, adds what they found and settles identical and damaged. An entry in differences makes
 * the files not identical, while a note only informs. PrintReport and ReportJson just read the
 * result. The fields form, exact and samplesEqual are only read here, so the caller has to set
 * them before the functions that use them.
 */
#include "tools/vexa/verify_report.h"

#include <limits.h>
#include <math.h>
#include <stdarg.h>
#include <stdlib.h>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/rational.h>
}

#include "tools/vexa/commands.h"
#include "tools/vexa/json.h"

namespace {

// Only a count of exactly 1 takes the singular, so 0 gives "0 frames". The plural is a bare s,
// which limits the words that can be passed.
std::string Plural(long long n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

// Pictures without any error have no finite PSNR, and this gives them a word instead of a printed
// inf.
std::string PsnrText(double psnr) { return isfinite(psnr) ? Printf("%.2f dB", psnr) : std::string("infinite"); }

// Tells the sides apart by address, not by content: a must be the very object the caller treats as
// A, and a copy of it would be called B.
const char* Letter(const VerifySide& side, const VerifySide& a) { return &side == &a ? "A" : "B"; }

// A ratio with a zero or negative part counts as not recorded.
std::string RatioText(AVRational r) {
    return r.num > 0 && r.den > 0 ? std::to_string(r.num) + ":" + std::to_string(r.den) : std::string("none");
}

const char* RangeName(AVColorRange range) {
    return range == AVCOL_RANGE_MPEG ? "video" : range == AVCOL_RANGE_JPEG ? "full" : "unknown";
}

std::string SideLine(const SIDE_FACTS& f, long frames, int64_t samples) {
    std::string line = Printf("%s: %s, %d x %d, %s frames/s, %s, %s", f.name.c_str(), f.video.c_str(), f.width,
                               f.height, f.rate.known() ? RateText(f.rate).c_str() : "unknown", FieldOrderName(f.order),
                               Plural(frames, "frame").c_str());
    if (f.sound)
        line += Printf("; sound: %s, %d Hz, %s, %lld samples", f.soundCodec.c_str(), f.sampleRate,
                        Plural(f.channels, "channel").c_str(), (long long)samples);
    else
        line += "; no sound";
    return line;
}

std::string SideJson(const SIDE_FACTS& f, long frames, int64_t samples, const std::vector<long>& damaged,
                     const std::vector<long>& drops) {
    JsonObject o;
    o.Text("file", f.name).Flag("tqxn", f.tqxn).Text("video", f.video).Whole("width", f.width).Whole("height", f.height);
    // Written as a fraction to keep the rate exact: 30000/1001 has no finite decimal form. Facts a
    // file does not record become null, so a reader can tell them from real values.
    o.Add("rate", f.rate.known() ? JsonText(std::to_string(f.rate.numerator) + "/" + std::to_string(f.rate.denominator))
                                 : "null");
    o.Text("field_order", FieldOrderName(f.order)).Whole("frames", frames);
    o.Add("sample_aspect", f.sampleAspect.num > 0 ? JsonText(std::to_string(f.sampleAspect.num) + ":" +
                                                             std::to_string(f.sampleAspect.den))
                                                  : "null");
    o.Add("colour_range", f.range == AVCOL_RANGE_UNSPECIFIED ? "null" : JsonText(RangeName(f.range)));
    if (f.sound)
        o.Add("sound", JsonObject()
                           .Text("codec", f.soundCodec)
                           .Whole("sample_rate", f.sampleRate)
                           .Whole("channels", f.channels)
                           .Whole("samples", samples)
                           .str());
    else
        o.Add("sound", "null");
    std::vector<std::string> d, p;
    for (long n : damaged) d.push_back(std::to_string(n));
    for (long n : drops) p.push_back(std::to_string(n));
    return o.Add("damaged_frames", JsonArray(d)).Add("drop_frames", JsonArray(p)).str();
}

// The unit decides the wording: above one byte the counts are of pixels, at one byte they are of
// single samples.
std::string FrameLine(const PICTURE_DIFFERENCE& d, int unit) {
    return Printf("frame %ld: %ld of %ld %s differ, by %d at most, PSNR %s", d.frame, d.differing, d.total,
                   unit > 1 ? "pixels" : "samples", d.largest,
                   PsnrText(PsnrFromMse(d.mse)).c_str());
}

std::string Summary(const PictureComparison& pictures, const VERIFY_FINDINGS& findings) {
    // The lowest frame stays at -1 until some picture has a finite PSNR, so there is nothing to
    // sum up before that.
    if (pictures.lowestFrame() < 0) return std::string();
    std::string summary = Printf("%ld of %ld frames differ, by %d at most; PSNR %s over all frames, lowest %s (frame %ld)",
                                  pictures.differing(), pictures.compared(), pictures.largest(),
                                  PsnrText(pictures.psnr()).c_str(), PsnrText(pictures.lowestPsnr()).c_str(),
                                  pictures.lowestFrame());
    // Only an exact comparison can say the copy is not lossless. After an inexact conversion the
    // figures may include the conversion's own error, so the line says no more than that.
    return summary + (findings.exact ? ": not a lossless copy" : " (through the conversion)");
}

std::string InParentheses(const std::string& reason) { return reason.empty() ? std::string() : " (" + reason + ")"; }

// What a file has at a frame, said as the subject of a line: "a drop frame
// in B". beyond: the file ends before the frame.
std::string Has(const char* side, const SIDE_FRAME_STATE* s, bool beyond) {
    std::string in = std::string(" in ") + side;
    // Checked before s, because a file that ends earlier has no frame here whatever its list says.
    // After that, a null s means the frame is whole, since only frames that are not whole have a
    // state.
    if (beyond) return "no frame" + in;
    if (!s) return "a whole frame" + in;
    switch (s->damage) {
        case FRAME_DROPPED: return "a drop frame" + in;
        case FRAME_SAME_CHUNK: return "a frame" + in + " whose index entry names the chunk before again";
        case FRAME_UNREADABLE: return "a frame" + in + " that cannot be read" + InParentheses(s->reason);
        case FRAME_MISSING: return "no frame" + in + InParentheses(s->reason);
        default: return "a damaged frame" + in + InParentheses(s->reason);
    }
}

// The same of the other file, said after it: "where A's frame could not be
// read (...)".
std::string Where(const char* side, const SIDE_FRAME_STATE* s, bool beyond) {
    // Follows the same order of checks as Has, so that the two halves of a line are chosen by the
    // same rules and read as one sentence.
    std::string own = std::string("where ") + side + "'s ";
    if (beyond) return std::string("where ") + side + " has no frame";
    if (!s) return own + "frame is whole";
    switch (s->damage) {
        case FRAME_DROPPED: return std::string("where ") + side + " has a drop frame";
        case FRAME_SAME_CHUNK: return own + "index entry names the chunk before again";
        case FRAME_UNREADABLE: return own + "frame could not be read" + InParentheses(s->reason);
        case FRAME_MISSING: return std::string("where ") + side + " has no frame" + InParentheses(s->reason);
        default: return own + "frame is damaged" + InParentheses(s->reason);
    }
}

std::string StateName(const SIDE_FRAME_STATE* s, bool beyond, bool tqxn) {
    // Frame states are given for TQXn files only. The empty string for other files becomes null in
    // the JSON, which keeps "not known" apart from "whole".
    if (!tqxn) return std::string();
    if (beyond) return "none";
    return s ? FrameDamageName(s->damage) : "whole";
}

// Every frame that is not whole in a TQXn file, set against the other file's
// frame of the same place; a drop frame in both is the same frame, and left
// out.
std::vector<FRAME_EXPLANATION> ExplainFrames(const VerifySide& a, const VerifySide& b, long framesA, long framesB) {
    // Merges the two lists by frame number, which needs both in ascending order. With A listing 3
    // and 7 and B listing 7 and 9, the passes take 3 (A only), 7 (both) and 9 (B only).
    std::vector<FRAME_EXPLANATION> out;
    const std::vector<SIDE_FRAME_STATE>& la = a.notWhole();
    const std::vector<SIDE_FRAME_STATE>& lb = b.notWhole();
    const bool ta = a.facts().tqxn, tb = b.facts().tqxn;
    size_t i = 0, j = 0;
    while (i < la.size() || j < lb.size()) {
        // LONG_MAX stands for a list that has run out, so the other list's next frame wins the
        // minimum.
        long n = std::min(i < la.size() ? la[i].frame : LONG_MAX, j < lb.size() ? lb[j].frame : LONG_MAX);
        // Each index moves on only when its entry is the frame in hand. At least one of sa and sb
        // is therefore set in every pass, which ends the loop and lets the code below rely on one
        // of them.
        const SIDE_FRAME_STATE* sa = i < la.size() && la[i].frame == n ? &la[i++] : nullptr;
        const SIDE_FRAME_STATE* sb = j < lb.size() && lb[j].frame == n ? &lb[j++] : nullptr;
        const bool beyondA = n >= framesA, beyondB = n >= framesB;
        FRAME_EXPLANATION e;
        e.frame = n;
        e.a = StateName(sa, beyondA, ta);
        e.b = StateName(sb, beyondB, tb);
        std::string line = "frame " + std::to_string(n) + ": ";
        // Both files show the frame before again for the same cause, so there is nothing to
        // explain. Skipping here cannot stall the loop, as both indexes have already moved.
        if (sa && sb && sa->damage == sb->damage && ShowsFrameBefore(sa->damage)) continue;
        // The same damage with the same hash means the damaged bytes were carried over unchanged.
        // This comes before the general wording, which would otherwise describe the two sides as
        // if they were unrelated.
        if (sa && sb && sa->damage == sb->damage && sa->hash == sb->hash) {
            e.sameBytes = true;
            line += std::string("A's bytes kept in B, ") +
                    (sa->damage == FRAME_UNREADABLE ? "unreadable in both" : "damaged in both") +
                    InParentheses(sa->reason);
        } else if (ta && tb) {
            // B is the subject when it has something to report, otherwise A. A drop frame in B at
            // 7 where A's is unreadable reads "frame 7: a drop frame in B where A's frame could
            // not be read", with A's reason after it if there is one.
            line += sb || beyondB ? Has("B", sb, beyondB) + " " + Where("A", sa, beyondA)
                                  : Has("A", sa, beyondA) + " " + Where("B", sb, beyondB);
        } else {
            // With at most one TQXn file there are no states to set against each other, so the
            // line tells of one side only.
            line += sa ? Has("A", sa, false) : Has("B", sb, false);
        }
        e.line = line;
        out.push_back(e);
    }
    return out;
}

// Frames explained in the text report; --json lists every one.
const size_t kFramesExplained = 100;

}  // namespace

// Fills sameSize and compareSound as well as the lists. CollectFindings appends to the same lists
// and reads compareSound, so this has to run first.
void CompareFacts(const SIDE_FACTS& fa, const SIDE_FACTS& fb, VERIFY_FINDINGS& findings) {
    std::vector<std::string>& differences = findings.differences;
    findings.sameSize = fa.width == fb.width && fa.height == fb.height;
    if (!findings.sameSize)
        differences.push_back(Printf("picture size: %d x %d in A, %d x %d in B", fa.width, fa.height, fb.width, fb.height));
    // The tolerance is relative, a ten-thousandth of A's rate. 30000/1001 against 29.97 is about
    // 0.00003 apart, well within 0.003, and passes; 30 against 29.97 does not. An unknown rate on
    // either side counts as a difference, since equality cannot be shown.
    if (!fa.rate.known() || !fb.rate.known() || fabs(fa.rate.value() - fb.rate.value()) > 1e-4 * fa.rate.value())
        differences.push_back("frame rate: " + RateText(fa.rate) + " in A, " + RateText(fb.rate) + " in B");
    // A field order that one file leaves out cannot contradict the other, so it leads to a note
    // below and not to a difference. The sample aspect is handled the same way.
    if (fa.order != FIELD_ORDER_UNKNOWN && fb.order != FIELD_ORDER_UNKNOWN && fa.order != fb.order)
        differences.push_back(std::string("field order: ") + FieldOrderName(fa.order) + " in A, " +
                              FieldOrderName(fb.order) + " in B");
    for (const SIDE_FACTS* f : {&fa, &fb})
        if (f->order == FIELD_ORDER_UNKNOWN)
            findings.notes.push_back(std::string(f == &fa ? "A" : "B") + " does not record its field order");
    const bool aspects = fa.sampleAspect.num > 0 && fb.sampleAspect.num > 0;
    // av_cmp_q compares by value, so 2:2 and 1:1 are the same aspect.
    if (aspects && av_cmp_q(fa.sampleAspect, fb.sampleAspect) != 0)
        differences.push_back("sample aspect " + RatioText(fa.sampleAspect) + " against " + RatioText(fb.sampleAspect));
    for (const SIDE_FACTS* f : {&fa, &fb})
        if (f->sampleAspect.num <= 0)
            findings.notes.push_back(std::string(f == &fa ? "A" : "B") + " does not record its sample aspect");
    findings.compareSound = fa.sound && fb.sound;
    if (fa.sound != fb.sound) {
        differences.push_back(std::string("sound: only ") + (fa.sound ? "A" : "B") + " has a sound track");
    } else if (findings.compareSound && (fa.sampleRate != fb.sampleRate || fa.channels != fb.channels)) {
        differences.push_back(Printf("sound: %d Hz, %d channels in A, %d Hz, %d channels in B", fa.sampleRate,
                                      fa.channels, fb.sampleRate, fb.channels));
        // At another rate or channel count, sample k of one file has no counterpart in the other.
        // The mismatch is already listed as a difference, and the samples are left out of the
        // comparison.
        findings.compareSound = false;
    }
}

PICTURE_FORM ChooseForm(const SIDE_FACTS& a, const SIDE_FACTS& b) {
    // 8-bit RGB is compared pixel by pixel in the codec's RGB, which leaves
    // out the unused byte of 32-bit pixels.
    bool native = !a.tqxn && !b.tqxn && a.pixelFormat == b.pixelFormat && !ConvertsExactlyToCodecRgb(a.pixelFormat);
    return native ? PICTURE_FORM_NATIVE : PICTURE_FORM_CODEC_RGB;
}

void CollectFindings(const VerifySide& a, const VerifySide& b, const PictureComparison& pictures,
                     const SoundComparison& samples, VERIFY_FINDINGS& findings) {
    std::vector<std::string>& differences = findings.differences;
    // Only a note: the conversion limits what the comparison can prove but is no difference
    // between the files.
    for (const VerifySide* s : {&a, &b})
        if (!s->exact())
            findings.notes.push_back(std::string(Letter(*s, a)) + "'s " +
                                     av_get_pix_fmt_name(s->facts().pixelFormat) +
                                     " pictures are compared through a conversion to the codec's RGB, which is not exact");
    if (!pictures.sequenceFinding().empty()) differences.push_back(pictures.sequenceFinding());
    if (pictures.framesA() != pictures.framesB())
        differences.push_back(Printf("frames: A has %ld, B %ld", pictures.framesA(), pictures.framesB()));
    if (pictures.timingDifferences())
        differences.push_back(Printf("times: frame %ld is at %.4f s in A, %.4f s in B (%s in all)",
                                      pictures.firstTimingFrame(), pictures.firstTimingA(), pictures.firstTimingB(),
                                      Plural(pictures.timingDifferences(), "frame").c_str()));
    // A's rate serves for both sides: it is used only where compareSound holds, and CompareFacts
    // clears that when the rates differ.
    const int rate = a.facts().sampleRate;
    // Turns the gap between the starts into whole samples, positive when B starts later. At 48000
    // Hz a gap of 0.010 s gives 480, and a gap under half a sample rounds to 0 and is not
    // reported.
    findings.startShift = findings.compareSound ? lround((b.soundStart() - a.soundStart()) * rate) : 0;
    if (findings.startShift)
        differences.push_back(Printf("sound: starts %s %s in B than in A", Plural(labs(findings.startShift), "sample").c_str(),
                                      findings.startShift > 0 ? "later" : "earlier"));
    if (findings.compareSound && !samples.identical()) {
        std::string line;
        // Samples can fail to be identical with no differing sample at all, when one file simply
        // ends earlier; the lengths added below then explain it.
        if (samples.firstDifference() >= 0)
            line = Printf("sound: %lld samples differ from sample %lld (%.4f s) on, by %.0f at most (16-bit steps)",
                           (long long)samples.differing(), (long long)samples.firstDifference(),
                           (double)samples.firstDifference() / rate, samples.largest());
        else
            line = "sound: the same samples as far as both go";
        if (samples.samplesA() != samples.samplesB())
            line += Printf("; A has %lld samples, B %lld", (long long)samples.samplesA(), (long long)samples.samplesB());
        // This shift was found by matching the samples themselves, and is separate from
        // startShift, which comes from the start times. Both can be reported for the same pair.
        if (samples.shifted())
            line += Printf("; B's sound is A's %s %s", Plural(abs(samples.shift()), "sample").c_str(),
                            samples.shift() > 0 ? "later" : "earlier");
        differences.push_back(line);
    }
    // A range tag is part of what a file says of its pictures: where the
    // tags differ the files differ, whether or not their samples do.
    const AVColorRange ra = a.facts().range, rb = b.facts().range;
    // Equal samples change only the wording here. Differing tags still count as a difference and
    // keep the files from being identical.
    if (ra != AVCOL_RANGE_UNSPECIFIED && rb != AVCOL_RANGE_UNSPECIFIED && ra != rb)
        differences.push_back(std::string("colour range: ") + RangeName(ra) + " in A, " + RangeName(rb) + " in B" +
                              (findings.samplesEqual ? "; the samples are equal" : ""));
    for (const VerifySide* s : {&a, &b})
        if (s->facts().range == AVCOL_RANGE_UNSPECIFIED)
            findings.notes.push_back(std::string(Letter(*s, a)) + " does not record its colour range" +
                                     (ConvertsExactlyToCodecRgb(s->facts().pixelFormat)
                                          ? " (its RGB is compared as it is, at video levels)"
                                          : ""));
    // Drop frames are notes, so a file that has them can still be identical to the other.
    for (const VerifySide* s : {&a, &b})
        if (!s->drops().empty())
            findings.notes.push_back(Printf("%s has %s (the first: %ld): the frame before again, as the capture wrote "
                                             "it; no damage",
                                             Letter(*s, a), Plural((long)s->drops().size(), "drop frame").c_str(),
                                             s->drops().front()));
    for (const VerifySide* s : {&a, &b})
        for (const std::string& line : s->fileFindings()) findings.notes.push_back(std::string(Letter(*s, a)) + ": " + line);
    // The frame counts decide which frames lie beyond a file's end, so this needs both files read
    // to the end.
    findings.frames = ExplainFrames(a, b, pictures.framesA(), pictures.framesB());
    for (const VerifySide* s : {&a, &b})
        if (!s->damaged().empty())
            findings.notes.push_back(Printf("%s has %s (the first: %ld), compared as decode writes them, the frame "
                                             "before repeated",
                                             Letter(*s, a), Plural((long)s->damaged().size(), "damaged frame").c_str(),
                                             s->damaged().front()));
    // Has to follow every addition to differences, including those of CompareFacts. Differing
    // pictures are not entered in that list, hence the second condition. Damage is kept apart: two
    // files can be both identical and damaged.
    findings.identical = differences.empty() && pictures.differing() == 0;
    findings.damaged = !a.damaged().empty() || !b.damaged().empty();
}

void PrintReport(const VerifySide& a, const VerifySide& b, const PictureComparison& pictures,
                 const SoundComparison& samples, const VERIFY_FINDINGS& findings, FILE* out) {
    const bool sound = findings.compareSound;
    fprintf(out, "A: %s\n", SideLine(a.facts(), pictures.framesA(), sound ? samples.samplesA() : 0).c_str());
    fprintf(out, "B: %s\n", SideLine(b.facts(), pictures.framesB(), sound ? samples.samplesB() : 0).c_str());
    // Naming A's pixel format is enough, because ChooseForm picks the native form only when both
    // files share it.
    std::string form = findings.form == PICTURE_FORM_NATIVE
                           ? std::string("as decoded (") + av_get_pix_fmt_name(a.facts().pixelFormat) + ")"
                           : "in the codec's 24-bit RGB";
    fprintf(out, "Pictures compared %s%s\n", form.c_str(), findings.exact ? "" : ", through a conversion that is not exact");
    for (const std::string& n : findings.notes) fprintf(out, "Note: %s\n", n.c_str());
    if (!findings.frames.empty()) {
        fprintf(out, "Frames not whole:\n");
        // The cap applies to the text alone. With 130 frames to explain, 100 lines are printed and
        // then "... and 30 more".
        for (size_t i = 0; i < findings.frames.size() && i < kFramesExplained; ++i)
            fprintf(out, "  %s\n", findings.frames[i].line.c_str());
        if (findings.frames.size() > kFramesExplained)
            fprintf(out, "  ... and %zu more (--json lists every one)\n", findings.frames.size() - kFramesExplained);
    }
    if (findings.identical) {
        fprintf(out, "Identical: %ld frames", pictures.compared());
        // A's count stands for both, as files with different sample counts are never marked
        // identical when their sound was compared.
        if (sound) fprintf(out, ", %lld samples of sound", (long long)samples.samplesA());
        fprintf(out, "\n");
        return;
    }
    fprintf(out, "Not identical:\n");
    for (const PICTURE_DIFFERENCE& d : pictures.first()) fprintf(out, "  %s\n", FrameLine(d, a.unit()).c_str());
    // The comparison keeps details of only the first few differing frames but counts them all.
    // With 12 differing and 5 kept, the line says 7 more.
    long more = pictures.differing() - (long)pictures.first().size();
    if (more > 0) fprintf(out, "  ... and %ld more %s\n", more, more == 1 ? "frame" : "frames");
    for (const std::string& d : findings.differences) fprintf(out, "  %s\n", d.c_str());
    if (pictures.differing()) fprintf(out, "  in all: %s\n", Summary(pictures, findings).c_str());
}

std::string ReportJson(const VerifySide& a, const VerifySide& b, const PictureComparison& pictures,
                       const SoundComparison& samples, const VERIFY_FINDINGS& findings) {
    // Sample counts are reported as 0 when the sound was not compared, as nothing was counted
    // then.
    const bool sound = findings.compareSound;
    JsonObject o;
    o.Flag("identical", findings.identical).Flag("damaged", findings.damaged);
    o.Add("a", SideJson(a.facts(), pictures.framesA(), sound ? samples.samplesA() : 0, a.damaged(), a.drops()));
    o.Add("b", SideJson(b.facts(), pictures.framesB(), sound ? samples.samplesB() : 0, b.damaged(), b.drops()));
    o.Text("compared", findings.form == PICTURE_FORM_CODEC_RGB ? "codec rgb" : "as decoded").Flag("exact", findings.exact);
    std::vector<std::string> first;
    // Holds only the frames the comparison kept, while "differing" below gives the full count.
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
        .Whole("largest", pictures.largest())
        .Number("psnr", pictures.psnr())
        .Number("lowest_psnr", pictures.lowestPsnr())
        .Add("lowest_psnr_frame", pictures.lowestFrame() >= 0 ? std::to_string(pictures.lowestFrame()) : "null")
        .Whole("timing_differences", pictures.timingDifferences())
        .Add("sequence", pictures.sequenceFinding().empty() ? "null" : JsonText(pictures.sequenceFinding()));
    o.Add("frames", frames.str());
    JsonObject s;
    s.Flag("compared", sound);
    // Without a sound comparison the object holds only "compared": false. Readers have to check
    // that before they look for the other keys.
    if (sound) {
        s.Whole("differing", samples.differing())
            .Add("first_differing", samples.firstDifference() >= 0 ? std::to_string(samples.firstDifference()) : "null")
            .Number("largest", samples.largest())
            .Add("shift", samples.shifted() ? std::to_string(samples.shift()) : "null")
            .Whole("start_offset", findings.startShift);
    }
    o.Add("sound", s.str());
    std::vector<std::string> explained;
    // Lists every explained frame, with no cap like that of the text report.
    for (const FRAME_EXPLANATION& e : findings.frames)
        explained.push_back(JsonObject()
                                .Whole("frame", e.frame)
                                .Add("a", e.a.empty() ? "null" : JsonText(e.a))
                                .Add("b", e.b.empty() ? "null" : JsonText(e.b))
                                .Flag("same_bytes", e.sameBytes)
                                .Text("text", e.line)
                                .str());
    o.Add("frames_not_whole", JsonArray(explained));
    std::vector<std::string> d, n;
    // Each line is turned into a JSON string first, because JsonArray is given finished JSON
    // values, as with the objects above.
    for (const std::string& t : findings.differences) d.push_back(JsonText(t));
    for (const std::string& t : findings.notes) n.push_back(JsonText(t));
    o.Add("differences", JsonArray(d)).Add("notes", JsonArray(n));
    return o.str();
}
