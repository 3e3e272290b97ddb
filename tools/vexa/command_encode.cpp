// vexa encode: any video FFmpeg reads, or the built-in test signal, into a
// TQXn AVI through the codec's compression messages, with its sound.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "format/level_tables.h"
#include "tools/vexa/batch.h"
#include "tools/vexa/codec_workers.h"
#include "tools/vexa/commands.h"
#include "tools/vexa/dialog_front_end.h"
#include "tools/vexa/fields.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/input.h"
#include "tools/vexa/output.h"
#include "tools/vexa/progress.h"
#include "tools/vexa/rate_filters.h"
#include "tools/vexa/sound.h"
#include "tools/vexa/test_signal.h"

namespace {

const char kEncodeHelp[] =
    "usage: vexa encode [INPUT] -o OUT.avi [options]\n"
    "       vexa encode INPUT... | FOLDER -o DIR/ [options]\n"
    "\n"
    "Compresses every frame of INPUT (any video FFmpeg reads; - for standard input)\n"
    "through the codec and writes a TQXn AVI file with the input's sound. Without\n"
    "INPUT it encodes the built-in test signal: colour bars with a moving box, the\n"
    "frame number in binary blocks, and line patterns that show a swapped field\n"
    "order at once.\n"
    "\n"
    "Interlaced pictures are never scaled across their fields: 480 and 486 lines\n"
    "are padded or cropped by whole line pairs, other sizes scaled field by field,\n"
    "and a field order other than the resolution's is corrected by moving the\n"
    "picture one line. The file keeps the input's frame rate (29.97 for NTSC, 25\n"
    "for PAL when it has none); a variable rate is made constant by repeating or\n"
    "dropping frames. The sample aspect of the standard (ITU-R BT.601) is recorded.\n"
    "The file is written under a temporary name and put in place when complete.\n"
    "\n"
    "options:\n"
    "  -o, --output OUT.avi      the file to write (- for standard output)\n"
    "  -y, --overwrite           replace OUT.avi if it exists\n"
    "  -n, --no-overwrite        never replace an existing file (the default)\n"
    "  --resolution NAME         a display name such as \"20:1(PAL)\" or \"35:1p(NTSC)\",\n"
    "                            or a short name (\"20:1\", \"35:1p\") whose standard is\n"
    "                            --standard or that of the input's frame rate;\n"
    "                            \"list\" lists the 28 choices. The codec keeps it in\n"
    "                            its settings; without it the last one is used.\n"
    "  --standard ntsc|pal       the standard of a short resolution name\n"
    "  --source-levels video|computer\n"
    "                            whether the pictures the codec is handed have ITU-R\n"
    "                            601 video levels (the configuration dialog's check\n"
    "                            box, kept in the codec's settings); vexa hands them\n"
    "                            over at the levels the box declares\n"
    "  --field-order tff|bff|progressive\n"
    "                            the input's field order, where it does not say or\n"
    "                            says it wrong\n"
    "  --pulldown                film at 23.976 or 24 frames/s to NTSC's 29.97 by 3:2\n"
    "                            pulldown into fields (FFmpeg's telecine filter)\n"
    "  --interlace               progressive 59.94 or 50 frames/s to NTSC's or PAL's\n"
    "                            interlaced frames, the lines of each field from a\n"
    "                            frame of its own (FFmpeg's interlace filter)\n"
    "                            Both make the fields in the resolution's order\n"
    "                            (bottom first for NTSC, top first for PAL) and leave\n"
    "                            the sound as it is.\n"
    "  --force-rate              keep a frame rate that does not fit the standard\n"
    "  --audio pcm|copy|none     the sound as 16-bit PCM (the default), as it is, or\n"
    "                            not at all\n"
    "  --audio-track N           the input's Nth sound track (from 0; the first)\n"
    "  --frames N                at most N frames (test signal: 60 unless given)\n"
    "  --threads N               codec threads (default: the processors, at most 16);\n"
    "                            the file is the same for any N\n"
    "  --progress FILE|-         key=value blocks of the progress for a program to read\n"
    "                            (frame=, fps=, out_time=, speed=, progress=continue|end,\n"
    "                            as FFmpeg's -progress), every half second and at the end\n"
    "  --no-partial              an interrupted run leaves no file\n"
    "  --quiet                   no progress bar and no summary\n"
    "  --verbose                 print the codec's timing report at the end\n"
    "  -h, --help                this text\n";

const std::vector<OPTION_SPEC> kEncodeOptions = {
    {"output", 'o', true},       {"overwrite", 'y', false},  {"no-overwrite", 'n', false},
    {"resolution", 0, true},     {"standard", 0, true},      {"source-levels", 0, true},
    {"field-order", 0, true},    {"force-rate", 0, false},   {"audio", 0, true},
    {"audio-track", 0, true},    {"frames", 0, true},        {"threads", 0, true},
    {"no-partial", 0, false},    {"quiet", 'q', false},      {"verbose", 'v', false},
    {"help", 'h', false},        {"progress", 0, true},      {"pulldown", 0, false},
    {"interlace", 0, false},
    // A batch of files.
    {"to", 0, true},             {"skip-existing", 0, false}, {"log", 0, true},
    {"jobs", 0, true},           {"shard", 0, true},
};

// One frame on its way through the pipeline.
struct ENCODE_ITEM {
    long number = 0;
    FramePtr source;                 // the decoded picture; none for the test signal
    std::vector<uint8_t> frame;      // the compressed frame
    uint32_t length = 0;
    std::vector<PacketPtr> sound;    // sound to write with it
    bool last = false;               // no picture: the end of the sound
};

// What one codec thread owns.
struct COMPRESS_WORKER {
    std::unique_ptr<CodecInstance> codec;
    std::unique_ptr<PictureToCodec> converter;
    std::vector<uint8_t> pixels;
};

FIELD_ORDER FieldOrderOption(const Arguments& args) {
    std::string order = args.Choice("field-order", {"tff", "bff", "progressive"}, "");
    if (order == "tff") return FIELD_ORDER_TOP_FIRST;
    if (order == "bff") return FIELD_ORDER_BOTTOM_FIRST;
    if (order == "progressive") return FIELD_ORDER_PROGRESSIVE;
    return FIELD_ORDER_UNKNOWN;
}

// The field order of the input: as told, from the stream, or from its first
// picture.
FIELD_ORDER SourceFieldOrder(const MediaSource& source, const AVFrame* first, FIELD_ORDER told) {
    if (told != FIELD_ORDER_UNKNOWN) return told;
    FIELD_ORDER order = source.fieldOrder();
    if (order != FIELD_ORDER_UNKNOWN) return order;
    if (first && first->interlaced_frame) return first->top_field_first ? FIELD_ORDER_TOP_FIRST : FIELD_ORDER_BOTTOM_FIRST;
    return FIELD_ORDER_UNKNOWN;
}

}  // namespace

int RunEncode(int argc, char** argv) {
    Arguments args("encode", argc, argv, kEncodeOptions);
    if (args.Has("help")) {
        fputs(kEncodeHelp, stdout);
        fputs(BatchHelp(kEncodeBatch).c_str(), stdout);
        return 0;
    }
    if (args.Value("resolution") == "list") {
        fputs(DescribeResolutionList().c_str(), stdout);
        return 0;
    }
    if (IsBatchRun(args)) return RunBatch(args, kEncodeBatch);
    if (args.positional().size() > 1) FailUsage("encode: one input at most (see vexa encode --help)");
    const std::string output = args.Value("output");
    if (output.empty()) FailUsage("encode: say where to write with -o OUT.avi");
    CheckProgressTarget(args.Value("progress"), output);
    const bool testSignal = args.positional().empty();
    const std::string inputName = testSignal ? "the test signal" : InputName(args.positional()[0]);
    long frameLimit = args.Number("frames", testSignal ? 60 : -1, 1, 100000000);
    const bool quiet = args.Has("quiet");
    const bool overwrite = OverwriteOption(args);
    const int threads = ThreadsOption(args);
    const FIELD_ORDER toldOrder = FieldOrderOption(args);
    std::string audioMode = args.Choice("audio", {"pcm", "copy", "none"}, "pcm");
    SOUND_CHOICE soundChoice;
    soundChoice.wanted = audioMode != "none";
    soundChoice.trackGiven = args.Has("audio-track");
    soundChoice.track = (int)args.Number("audio-track", 0, 0, 1000);
    if (!soundChoice.wanted && soundChoice.trackGiven) FailUsage("encode: --audio-track goes with --audio pcm or copy");

    // Nothing is opened for writing before this.
    CheckOutputTarget(output, testSignal ? std::vector<std::string>() : args.positional(), overwrite);

    std::unique_ptr<MediaSource> source;
    // With threads, the pictures of uncompressed video are copied out of the
    // file by a few threads at once: one alone would hold the run back.
    if (!testSignal) source.reset(new MediaSource(args.positional()[0], soundChoice, std::min(3, threads - 1)));
    FRAME_RATE inputRate = source ? source->frameRate() : FRAME_RATE();
    // Film and progressive video of twice the rate are brought to the
    // standard's fields by FFmpeg's filters, when asked.
    const RATE_CHANGE change = args.Has("pulldown")    ? RATE_CHANGE_PULLDOWN
                               : args.Has("interlace") ? RATE_CHANGE_INTERLACE
                                                       : RATE_CHANGE_NONE;
    if (args.Has("pulldown") && args.Has("interlace"))
        FailUsage("encode: --pulldown is for film, --interlace for progressive video; not both");
    if (change != RATE_CHANGE_NONE && !source) FailUsage("encode: --pulldown and --interlace change an input's rate");
    if (change != RATE_CHANGE_NONE && args.Has("field-order"))
        FailUsage("encode: --pulldown and --interlace make the fields of progressive frames; --field-order is for "
                  "input that has fields");
    if (change != RATE_CHANGE_NONE && args.Has("force-rate"))
        FailUsage("encode: --force-rate keeps the input's rate; --pulldown and --interlace change it");
    if (change != RATE_CHANGE_NONE) {
        std::string problem = RateChangeProblem(change, inputRate);
        if (!problem.empty()) Fail("%s: %s", inputName.c_str(), problem.c_str());
        inputRate = ChangedRate(change, inputRate);
    } else if (source && !args.Has("force-rate") && StandardOfRate(inputRate) == 0 &&
               !RateChangeAdvice(inputRate).empty()) {
        Fail("%s: %s frames/s fits no standard; %s (or keep the rate with --force-rate)", inputName.c_str(),
             RateText(inputRate).c_str(), RateChangeAdvice(inputRate).c_str());
    }
    RESOLUTION_INFO chosen;
    bool hasResolution = ResolutionOption(args, inputRate, &chosen);

    // The options go into the codec's settings; the library is loaded again
    // to see whether its store kept them.
    if (ChangesSettings(args)) {
        CodecLibrary first;
        CodecInstance codec(first, ICMODE_COMPRESS);
        ApplyCompressionOptions(codec, args, hasResolution ? &chosen : nullptr);
    }
    CodecLibrary library;
    CodecInstance codec(library, ICMODE_COMPRESS);
    if (ChangesSettings(args) && !CompressionOptionsKept(codec, args, hasResolution ? &chosen : nullptr)) {
        bool both = args.Has("resolution") && args.Has("source-levels");
        fprintf(stderr, "vexa: warning: the codec's settings store did not keep %s; %s to this run only\n",
                both ? "the resolution and the video-level setting"
                : args.Has("resolution") ? "the resolution" : "the video-level setting",
                both ? "they apply" : "it applies");
        ApplyCompressionOptions(codec, args, hasResolution ? &chosen : nullptr);
    }

    // The codec decides the picture size; it is asked with the input's own
    // size first, then told the size it will get.
    int sourceWidth = source ? source->width() : 720, sourceHeight = source ? source->height() : 486;
    STREAM_FORMAT probed = ReadStreamFormat(codec.CompressFormat(RgbFormat(sourceWidth, sourceHeight)));
    const int width = probed.width, height = probed.height;
    const BITMAPINFOHEADER input = RgbFormat(width, height);
    const FORMAT_BLOCK block = codec.CompressFormat(input);
    STREAM_FORMAT stream = ReadStreamFormat(block);
    RESOLUTION_INFO resolution;
    if (!ResolutionByCode(stream.code, stream.standard, &resolution))
        Fail("the codec's settings name resolution code 0x%02X, which is not in the catalogue; choose one with --resolution",
             stream.code);

    std::string unfit = RateChangeResolutionProblem(change, resolution);
    if (!unfit.empty()) Fail("%s: %s", inputName.c_str(), unfit.c_str());

    // The frame rate must be the standard's, or close to it (a variable rate
    // is made constant at the standard's), unless asked to keep it.
    FRAME_RATE rate = DefaultFrameRate(resolution.standard);
    if (source && inputRate.known()) {
        int fits = StandardOfRate(inputRate);
        bool exact = inputRate.denominator == 1 ? (fits == 1 ? inputRate.numerator == 30 : inputRate.numerator == 25)
                                                : (inputRate.numerator == 30000 && inputRate.denominator == 1001);
        if (fits == resolution.standard && exact)
            rate = inputRate;
        else if (fits == resolution.standard)
            rate = DefaultFrameRate(resolution.standard);
        else if (args.Has("force-rate"))
            rate = inputRate;
        else
            Fail("%s: %s frames/s does not fit %s, a%s %s resolution at %s frames/s; choose a%s %s resolution "
                 "(a short --resolution name takes the input's standard) or keep the rate with --force-rate",
                 inputName.c_str(), RateText(inputRate).c_str(), resolution.name.c_str(),
                 resolution.standard == 1 ? "n" : "", StandardName(resolution.standard),
                 RateText(DefaultFrameRate(resolution.standard)).c_str(), fits == 1 ? "n" : "",
                 fits == 1 ? "NTSC" : fits == 2 ? "PAL" : "matching");
    }

    // A rate near the standard's is taken as it, and the user is told.
    if (source && inputRate.known() && !args.Has("force-rate")) {
        if (rate.numerator == 30 && rate.denominator == 1)
            fprintf(stderr, "vexa: %s: 30.000 frames/s taken as NTSC and kept (NTSC's own rate is 29.97)\n",
                    inputName.c_str());
        else if (fabs(rate.value() - inputRate.value()) > rate.value() * 1e-4)
            fprintf(stderr, "vexa: %s: %s frames/s taken as %s's %s, frames repeated or dropped to keep the time\n",
                    inputName.c_str(), RateText(inputRate).c_str(), StandardName(resolution.standard),
                    RateText(rate).c_str());
    }

    // The first picture tells the field order where the stream does not.
    FramePtr first;
    std::vector<PacketPtr> sound;
    std::unique_ptr<RateFilter> pictures;
    if (source) {
        pictures.reset(new RateFilter(*source, change, ResolutionFieldOrder(resolution)));
        first = NewFrame();
        if (!pictures->Next(first.get(), sound)) Fail("%s: no frames to encode", inputName.c_str());
    }
    FIELD_ORDER sourceOrder = !source                     ? FIELD_ORDER_UNKNOWN
                              : change != RATE_CHANGE_NONE ? pictures->fieldOrder()
                                                           : SourceFieldOrder(*source, first.get(), toldOrder);
    FIELD_PLAN plan;
    if (source) {
        bool assumed = false;
        if (sourceOrder == FIELD_ORDER_UNKNOWN) {
            // A capture-sized picture that does not say is taken as the
            // resolution stores it; anything else as progressive.
            int h = first->height;
            assumed = resolution.fieldsPerFrame == 2 && (h == 480 || h == 486 || h == 576);
            sourceOrder = assumed ? ResolutionFieldOrder(resolution) : FIELD_ORDER_PROGRESSIVE;
        }
        plan = PlanFields(first->width, first->height, sourceOrder, resolution);
        if (assumed && !quiet)
            fprintf(stderr, "vexa: %s does not say its field order; taken as %s, as %s stores it (--field-order sets it)\n",
                    inputName.c_str(), FieldOrderName(sourceOrder), resolution.name.c_str());
        if (!plan.note.empty()) fprintf(stderr, "vexa: %s: field order %s\n", inputName.c_str(), plan.note.c_str());
    }
    const bool videoLevels = HasDialogs(library) ? ReadSourceHasVideoLevels(codec) : true;
    // The field drawn first in time is the one stored first in a frame.
    const int firstFieldParity = ResolutionFieldOrder(resolution) == FIELD_ORDER_PROGRESSIVE ? TEST_SIGNAL_PROGRESSIVE
                                 : resolution.standard == 1                                    ? 1
                                                                                                : 0;

    OutputFile file(output, overwrite);
    TqxnWriter writer(file, block, rate, StandardSampleAspect(resolution.standard));
    std::unique_ptr<SoundTrack> track;
    if (source && source->soundStream()) {
        SOUND_PLAN soundPlan;
        if (audioMode == "copy") {
            const AVCodecParameters* p = source->soundStream()->codecpar;
            if (avformat_query_codec(writer.container()->oformat, p->codec_id, FF_COMPLIANCE_NORMAL) != 1)
                Fail("%s: an AVI file cannot hold its %s sound as it is; --audio pcm converts it", inputName.c_str(),
                     CodecText(p).c_str());
            soundPlan.copy = true;
        } else {
            soundPlan.codec = AV_CODEC_ID_PCM_S16LE;
        }
        track.reset(new SoundTrack(source->soundStream(), soundPlan, writer.container(), rate,
                                   inputName + ": its sound"));
    } else if (source && soundChoice.trackGiven) {
        Fail("%s: has no sound track", inputName.c_str());
    }
    writer.Start();

    // The codec instances: the one that set the options, and one more for
    // each further thread.
    const int workerCount = threads > 1 ? threads : 1;
    if (threads > 1) KeepFrameMemory();
    std::vector<COMPRESS_WORKER> workers((size_t)workerCount);
    const uint32_t stride = RgbRowBytes(width);
    for (int w = 0; w < workerCount; ++w) {
        COMPRESS_WORKER& worker = workers[(size_t)w];
        if (w > 0) worker.codec.reset(new CodecInstance(library, ICMODE_COMPRESS));
        CodecInstance& instance = w == 0 ? codec : *worker.codec;
        instance.BeginCompress(input, block);
        if (source) worker.converter.reset(new PictureToCodec(plan, videoLevels));
        worker.pixels.resize((size_t)stride * height);
    }

    // The reader: pictures brought to the constant rate, with the sound
    // that is due by then.
    ConstantRate constant(rate, source ? pictures->timeBase() : AVRational{1, 1});
    FramePtr held, showing;
    int showingLeft = 0;
    bool sourceEnded = false, tailSent = false;
    long produced = 0;
    if (first) {
        constant.Next(first->best_effort_timestamp);
        held = std::move(first);
        if (track) track->SetStart(constant.startSeconds());
    }
    if (track)
        for (PacketPtr& p : sound) track->Feed(std::move(p));
    sound.clear();
    auto read = [&](ENCODE_ITEM& item) -> bool {
        MarkInputThread();
        if (tailSent) return false;
        item.sound.clear();
        item.source.reset();
        item.last = false;
        while (showingLeft == 0) {
            bool limit = frameLimit > 0 && produced >= frameLimit;
            if (limit || StopRequested() || (testSignal ? false : sourceEnded && !held)) {
                if (track) {
                    // The sound of the last pictures may lie in the file
                    // after them.
                    std::vector<PacketPtr> packets;
                    for (int n = 0; InputStillReadable() && !track->Covers(produced) && n < 2000 &&
                                    source->ReadSound(packets);
                         ++n) {
                        for (PacketPtr& p : packets) track->Feed(std::move(p));
                        packets.clear();
                    }
                    track->Finish(produced, item.sound);
                }
                item.last = tailSent = true;
                ForgetInputThread();
                return true;
            }
            if (testSignal) {
                showingLeft = 1;
                break;
            }
            FramePtr next = NewFrame();
            std::vector<PacketPtr> packets;
            bool got = !sourceEnded && pictures->Next(next.get(), packets);
            if (track)
                for (PacketPtr& p : packets) track->Feed(std::move(p));
            int shown = got ? constant.Next(next->best_effort_timestamp) : constant.Finish();
            if (!got) sourceEnded = true;
            showing = std::move(held);
            showingLeft = shown > 0 ? shown : 0;
            held = got ? std::move(next) : FramePtr();
        }
        item.number = produced++;
        if (showing) item.source = RefFrame(showing.get());
        --showingLeft;
        if (track) track->Take(produced, item.sound);
        return true;
    };
    auto work = [&](int w, ENCODE_ITEM& item) {
        if (item.last) return;
        COMPRESS_WORKER& worker = workers[(size_t)w];
        if (item.source) {
            worker.converter->Convert(item.source.get(), worker.pixels.data(), stride);
        } else {
            DrawTestSignal(worker.pixels.data(), width, height, stride, item.number, firstFieldParity);
            // The signal has video levels; a codec told its pictures come at
            // full range gets it at full range.
            for (int y = 0; !videoLevels && y < height; ++y) {
                uint8_t* line = worker.pixels.data() + (size_t)y * stride;
                for (int i = 0; i < width * 3; ++i) line[i] = LevelExpandTable[line[i]];
            }
        }
        item.source.reset();
        CodecInstance& instance = w == 0 ? codec : *worker.codec;
        item.length = instance.Compress(worker.pixels.data(), item.number, item.frame);
    };

    long expected = frameLimit > 0 ? frameLimit : pictures->frameCountEstimate();
    if (source && frameLimit > 0 && pictures->frameCountEstimate() > 0 && pictures->frameCountEstimate() < frameLimit)
        expected = pictures->frameCountEstimate();
    Progress progress("encode", expected, quiet);
    progress.ReportTo(args.Value("progress"), rate.value());
    FieldSizeChain chain;
    long count = 0;
    double bytes = 0;
    {
        FramePipeline<ENCODE_ITEM> pipeline(threads > 1 ? workerCount : 0, (size_t)workerCount * 3 + 2, read, work);
        ENCODE_ITEM item;
        while (pipeline.Take(item)) {
            if (!item.last) {
                // Several instances: each field names the field before it in
                // the file, as one instance would have.
                if (threads > 1 && !resolution.uncompressed)
                    chain.Patch(item.frame.data(), item.length, resolution.fieldsPerFrame);
                writer.WriteFrame(item.frame.data(), item.length, item.number);
                bytes += item.length;
                ++count;
                progress.Update(count);
                progress.Report(count, 0, 0);
            }
            writer.WritePackets(item.sound);
        }
    }
    progress.Report(count, constant.duplicated(), constant.dropped());
    for (int w = 0; w < workerCount; ++w) (w == 0 ? codec : *workers[(size_t)w].codec).EndCompress();
    double wall = progress.Elapsed();
    progress.Finish();
    if (count == 0) Fail("%s: no frames to encode", inputName.c_str());
    if (StopRequested()) {
        if (args.Has("no-partial")) {
            file.Discard();
            fprintf(stderr, "vexa: interrupted; nothing written (--no-partial)\n");
        } else {
            writer.Finish();
            fprintf(stderr, "vexa: interrupted: %s holds the %ld frame%s encoded so far\n", OutputName(output).c_str(), count,
                    count == 1 ? "" : "s");
        }
        return StopExitCode();
    }
    writer.Finish();
    if (constant.duplicated() || constant.dropped())
        fprintf(stderr, "vexa: %s: brought to a constant %s frames/s: %ld frame%s repeated, %ld dropped\n",
                inputName.c_str(), RateText(rate).c_str(), constant.duplicated(),
                constant.duplicated() == 1 ? "" : "s", constant.dropped());
    if (!quiet) {
        fprintf(stderr, "%s: %ld frame%s of %s at %s, %d x %d, %.3f frames/s, %s of pictures (%s a frame)%s%s\n",
                OutputName(output).c_str(),
                count, count == 1 ? "" : "s", inputName.c_str(), resolution.name.c_str(), width, height, rate.value(),
                ByteCount(bytes).c_str(), ByteCount(bytes / count).c_str(), track ? "; sound: " : "",
                track ? track->description().c_str() : "");
    }
    if (args.Has("verbose")) PrintTimingReport(codec, "Compression performance seconds/cycle", wall, stderr);
    return 0;
}
