/*
 * Settles what an encode needs before its first frame, in steps that feed one another. The command
 * line becomes one options record; the input opened from it gives a picture size and a rate; the
 * codec, asked with these, decides the resolution; the file's rate and the field plan are then
 * fitted to that resolution. The steps therefore run in that order, and the test signal passes
 * through them as an input with no source. Choices that cannot work stop the run with a message,
 * while assumptions made for the user are reported on stderr.
 */
#include "tools/vexa/encode_plan.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "tools/vexa/commands.h"
#include "tools/vexa/dialog_front_end.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/progress.h"
#include "tools/vexa/test_signal.h"

namespace {

FIELD_ORDER FieldOrderOption(const Arguments& args) {
    std::string order = args.Choice("field-order", {"tff", "bff", "progressive"}, "");
    if (order == "tff") return FIELD_ORDER_TOP_FIRST;
    if (order == "bff") return FIELD_ORDER_BOTTOM_FIRST;
    if (order == "progressive") return FIELD_ORDER_PROGRESSIVE;
    // Unknown stands for an option not given, which lets SourceFieldOrder go on to the stream and
    // the picture.
    return FIELD_ORDER_UNKNOWN;
}

// The field order of the input: as told, from the stream, or from its first
// picture.
FIELD_ORDER SourceFieldOrder(const MediaSource& source, const AVFrame* first, FIELD_ORDER told) {
    if (told != FIELD_ORDER_UNKNOWN) return told;
    FIELD_ORDER order = source.fieldOrder();
    if (order != FIELD_ORDER_UNKNOWN) return order;
    // Only a picture flagged as interlaced settles the order here. One without the flag gives
    // unknown rather than progressive, so PlanEncodePictures can still judge it by its height.
    if (first && first->interlaced_frame) return first->top_field_first ? FIELD_ORDER_TOP_FIRST : FIELD_ORDER_BOTTOM_FIRST;
    return FIELD_ORDER_UNKNOWN;
}

}  // namespace

ENCODE_OPTIONS ParseEncodeOptions(const Arguments& args) {
    ENCODE_OPTIONS o;
    // Only the address is kept, and OpenEncodeCodec reads through it, so the Arguments must
    // outlive this record.
    o.args = &args;
    if (args.positional().size() > 1) FailUsage("encode: one input at most (see vexa encode --help)");
    o.output = args.Value("output");
    if (o.output.empty()) FailUsage("encode: say where to write with -o OUT.avi");
    o.progress = args.Value("progress");
    CheckProgressTarget(o.progress, o.output);
    if (!args.positional().empty()) o.input = args.positional()[0];
    // testSignal() looks at o.input, so the input must be stored before this line and before the
    // frame limit's default is chosen.
    o.inputName = o.testSignal() ? "the test signal" : InputName(o.input);
    o.frameLimit = args.Number("frames", o.testSignal() ? 60 : -1, 1, 100000000);
    o.quiet = args.Has("quiet");
    o.overwrite = OverwriteOption(args);
    o.threads = ThreadsOption(args);
    o.toldOrder = FieldOrderOption(args);
    std::string audio = args.Choice("audio", {"pcm", "copy", "none"}, "pcm");
    o.audioCopy = audio == "copy";
    o.sound.wanted = audio != "none";
    // Kept apart from the number, because the default track 0 looks the same as an explicit
    // --audio-track 0.
    o.sound.trackGiven = args.Has("audio-track");
    o.sound.track = (int)args.Number("audio-track", 0, 0, 1000);
    if (!o.sound.wanted && o.sound.trackGiven) FailUsage("encode: --audio-track goes with --audio pcm or copy");
    o.noPartial = args.Has("no-partial");
    o.verbose = args.Has("verbose");
    o.forceRate = args.Has("force-rate");

    // Film and progressive video of twice the rate are brought to the
    // standard's fields by FFmpeg's filters, when asked.
    o.change = args.Has("pulldown") ? RATE_CHANGE_PULLDOWN : args.Has("interlace") ? RATE_CHANGE_INTERLACE : RATE_CHANGE_NONE;
    // The choice above keeps only pulldown when both are given, so the clash has to be looked for
    // in the arguments themselves.
    if (args.Has("pulldown") && args.Has("interlace"))
        FailUsage("encode: --pulldown is for film, --interlace for progressive video; not both");
    if (o.change != RATE_CHANGE_NONE && o.testSignal())
        FailUsage("encode: --pulldown and --interlace change an input's rate");
    if (o.change != RATE_CHANGE_NONE && args.Has("field-order"))
        FailUsage("encode: --pulldown and --interlace make the fields of progressive frames; --field-order is for "
                  "input that has fields");
    if (o.change != RATE_CHANGE_NONE && o.forceRate)
        FailUsage("encode: --force-rate keeps the input's rate; --pulldown and --interlace change it");
    return o;
}

// The test signal returns with no source, which the later steps check for. The source is given one
// thread fewer than the run, and three at most: 1 thread gives 0, 2 give 1, 8 give 3.
ENCODE_INPUT OpenEncodeInput(const ENCODE_OPTIONS& o) {
    ENCODE_INPUT in;
    if (o.testSignal()) return in;
    // With threads, the pictures of uncompressed video are copied out of the
    // file by a few threads at once: one alone would hold the run back.
    in.source.reset(new MediaSource(o.input, o.sound, std::min(3, o.threads - 1)));
    in.rate = in.source->frameRate();
    if (o.change != RATE_CHANGE_NONE) {
        std::string problem = RateChangeProblem(o.change, in.rate);
        if (!problem.empty()) Fail("%s: %s", o.inputName.c_str(), problem.c_str());
        // From here on the rate is the one after the filters, so the choice of resolution and
        // PlanEncodeRate work with what the file will get, not with what the source holds.
        in.rate = ChangedRate(o.change, in.rate);
    } else if (!o.forceRate && StandardOfRate(in.rate) == 0 && !RateChangeAdvice(in.rate).empty()) {
        // A rate that fits no standard but has no advice to offer passes here; PlanEncodeRate
        // judges it once the resolution is known.
        Fail("%s: %s frames/s fits no standard; %s (or keep the rate with --force-rate)", o.inputName.c_str(),
             RateText(in.rate).c_str(), RateChangeAdvice(in.rate).c_str());
    }
    return in;
}

ENCODE_CODEC OpenEncodeCodec(const ENCODE_OPTIONS& o, const ENCODE_INPUT& in) {
    const Arguments& args = *o.args;
    RESOLUTION_INFO chosen;
    bool hasResolution = ResolutionOption(args, in.rate, &chosen);

    // The options go into the codec's settings; the library is loaded again
    // to see whether its store kept them.
    if (ChangesSettings(args)) {
        // The inner scope matters: this instance and then its library are destroyed at the closing
        // brace, before the library is loaded again below. The check that follows thus asks a new
        // instance, not the one that was just given the options.
        CodecLibrary first;
        CodecInstance codec(first, ICMODE_COMPRESS);
        ApplyCompressionOptions(codec, args, hasResolution ? &chosen : nullptr);
    }
    ENCODE_CODEC c;
    c.library.reset(new CodecLibrary);
    c.codec.reset(new CodecInstance(*c.library, ICMODE_COMPRESS));
    // Options the new instance does not show are applied to it directly, since this is the
    // instance the encode goes on to use.
    if (ChangesSettings(args) && !CompressionOptionsKept(*c.codec, args, hasResolution ? &chosen : nullptr)) {
        bool both = args.Has("resolution") && args.Has("source-levels");
        fprintf(stderr, "vexa: warning: the codec's settings store did not keep %s; %s to this run only\n",
                both ? "the resolution and the video-level setting"
                : args.Has("resolution") ? "the resolution" : "the video-level setting",
                both ? "they apply" : "it applies");
        ApplyCompressionOptions(*c.codec, args, hasResolution ? &chosen : nullptr);
    }

    // The codec decides the picture size; it is asked with the input's own
    // size first, then told the size it will get.
    int sourceWidth = in.source ? in.source->width() : 720, sourceHeight = in.source ? in.source->height() : 486;
    // This first answer serves only for its width and height. If the codec answers 720x486 to a
    // 720x480 source, the input format becomes 720x486 and the codec is asked again, so that
    // c.block belongs to the pictures it will really be handed.
    STREAM_FORMAT probed = ReadStreamFormat(c.codec->CompressFormat(RgbFormat(sourceWidth, sourceHeight)));
    c.width = probed.width;
    c.height = probed.height;
    c.input = RgbFormat(c.width, c.height);
    c.block = c.codec->CompressFormat(c.input);
    STREAM_FORMAT stream = ReadStreamFormat(c.block);
    if (!ResolutionByCode(stream.code, stream.standard, &c.resolution))
        Fail("the codec's settings name resolution code 0x%02X, which is not in the catalogue; choose one with --resolution",
             stream.code);
    // This waits until now because the resolution is known only from the codec's answer, even when
    // no --resolution was given.
    std::string unfit = RateChangeResolutionProblem(o.change, c.resolution);
    if (!unfit.empty()) Fail("%s: %s", o.inputName.c_str(), unfit.c_str());
    c.videoLevels = HasDialogs(*c.library) ? ReadSourceHasVideoLevels(*c.codec) : true;
    return c;
}

FRAME_RATE PlanEncodeRate(const ENCODE_OPTIONS& o, const ENCODE_INPUT& in, const RESOLUTION_INFO& resolution) {
    // The frame rate must be the standard's, or close to it (a variable rate
    // is made constant at the standard's), unless asked to keep it.
    FRAME_RATE rate = DefaultFrameRate(resolution.standard);
    // With no source or no known rate there is nothing to compare, and the standard's rate is used
    // without a message.
    if (!in.source || !in.rate.known()) return rate;
    const FRAME_RATE inputRate = in.rate;
    int fits = StandardOfRate(inputRate);
    // Exact means the very fraction: 30/1 or 30000/1001 for NTSC, 25/1 for PAL. An input at 50/2
    // is not exact, and when it fits the resolution's standard it takes that standard's default
    // fraction instead.
    bool exact = inputRate.denominator == 1 ? (fits == 1 ? inputRate.numerator == 30 : inputRate.numerator == 25)
                                            : (inputRate.numerator == 30000 && inputRate.denominator == 1001);
    if (fits == resolution.standard && exact)
        rate = inputRate;
    else if (fits == resolution.standard)
        rate = DefaultFrameRate(resolution.standard);
    else if (o.forceRate)
        rate = inputRate;
    else
        Fail("%s: %s frames/s does not fit %s, a%s %s resolution at %s frames/s; choose a%s %s resolution "
             "(a short --resolution name takes the input's standard) or keep the rate with --force-rate",
             o.inputName.c_str(), RateText(inputRate).c_str(), resolution.name.c_str(),
             resolution.standard == 1 ? "n" : "", StandardName(resolution.standard),
             RateText(DefaultFrameRate(resolution.standard)).c_str(), fits == 1 ? "n" : "",
             fits == 1 ? "NTSC" : fits == 2 ? "PAL" : "matching");

    // A rate near the standard's is taken as it, and the user is told.
    if (!o.forceRate) {
        // The second message passes over differences of up to one part in ten thousand. At 25
        // frames/s that is 0.0025, so 24.99 taken as 25 is reported and 24.999 is not.
        if (rate.numerator == 30 && rate.denominator == 1)
            fprintf(stderr, "vexa: %s: 30.000 frames/s taken as NTSC and kept (NTSC's own rate is 29.97)\n",
                    o.inputName.c_str());
        else if (fabs(rate.value() - inputRate.value()) > rate.value() * 1e-4)
            fprintf(stderr, "vexa: %s: %s frames/s taken as %s's %s, frames repeated or dropped to keep the time\n",
                    o.inputName.c_str(), RateText(inputRate).c_str(), StandardName(resolution.standard),
                    RateText(rate).c_str());
    }
    return rate;
}

// The parity set here agrees with ResolutionFieldOrder: 1 where the bottom field comes first, 0
// where the top one does. The filter reads from the source that the input owns, so the input must
// stay open for as long as the pictures are read.
ENCODE_PICTURES PlanEncodePictures(const ENCODE_OPTIONS& o, ENCODE_INPUT& in, const RESOLUTION_INFO& resolution) {
    ENCODE_PICTURES p;
    // The field drawn first in time is the one stored first in a frame.
    p.firstFieldParity = ResolutionFieldOrder(resolution) == FIELD_ORDER_PROGRESSIVE ? TEST_SIGNAL_PROGRESSIVE
                         : resolution.standard == 1                                    ? 1
                                                                                        : 0;
    if (!in.source) return p;
    // The first picture tells the field order where the stream does not.
    p.filter.reset(new RateFilter(*in.source, o.change, ResolutionFieldOrder(resolution)));
    p.first = NewFrame();
    // This takes the picture out of the filter for good. The frame stage must use p.first, and the
    // sound gathered with it, before it asks for the next one.
    if (!p.filter->Next(p.first.get(), p.sound)) Fail("%s: no frames to encode", o.inputName.c_str());
    // After a rate change the filter knows which fields it made, so neither the stream nor
    // --field-order is consulted.
    FIELD_ORDER order = o.change != RATE_CHANGE_NONE ? p.filter->fieldOrder()
                                                     : SourceFieldOrder(*in.source, p.first.get(), o.toldOrder);
    bool assumed = false;
    if (order == FIELD_ORDER_UNKNOWN) {
        // A capture-sized picture that does not say is taken as the
        // resolution stores it; anything else as progressive.
        int h = p.first->height;
        // For a two-field resolution, 480 lines of unknown order are assumed to be interlaced,
        // while 720 lines become progressive, with no message.
        assumed = resolution.fieldsPerFrame == 2 && (h == 480 || h == 486 || h == 576);
        order = assumed ? ResolutionFieldOrder(resolution) : FIELD_ORDER_PROGRESSIVE;
    }
    // The order is no longer unknown here. For example, a top-first 720x480 picture for a
    // bottom-first 720x486 resolution gets 4 black lines above and 2 below, and is moved one line
    // down.
    p.plan = PlanFields(p.first->width, p.first->height, order, resolution);
    if (assumed && !o.quiet)
        fprintf(stderr, "vexa: %s does not say its field order; taken as %s, as %s stores it (--field-order sets it)\n",
                o.inputName.c_str(), FieldOrderName(order), resolution.name.c_str());
    // An assumed order is the resolution's own, so it needs no line shift and leaves this note
    // empty; the two messages never appear together.
    if (!p.plan.note.empty()) fprintf(stderr, "vexa: %s: field order %s\n", o.inputName.c_str(), p.plan.note.c_str());
    return p;
}
