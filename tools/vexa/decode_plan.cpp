/*
 * Builds up a decode in steps, each needing what the one before returned. The parsed options pass
 * the target checks, the input gives its first frame, the codec is begun for that format, and its
 * picture size and rate shape the writer. PlanDecodeSound comes last because it starts the files.
 * The first frame is taken off the reader here and kept in DECODE_INPUT, so the next read from
 * that reader goes on after it.
 */
#include "tools/vexa/decode_plan.h"

#include <stdio.h>

#include <algorithm>

#include "tools/vexa/commands.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/progress.h"

DECODE_OPTIONS ParseDecodeOptions(const Arguments& args) {
    DECODE_OPTIONS o;
    if (args.positional().size() != 1) FailUsage("decode: name one TQXn AVI file (see vexa decode --help)");
    o.output = args.Value("output");
    if (o.output.empty()) FailUsage("decode: say where to write with -o OUT");
    o.progress = args.Value("progress");
    CheckProgressTarget(o.progress, o.output);
    o.input = args.positional()[0];
    o.start = args.Number("start", 0, 0, 100000000);
    // -1 stands for no limit; OpenDecodeOutput applies the limit only when it is above 0.
    o.frameLimit = args.Number("frames", -1, 1, 100000000);
    o.onError = args.Choice("on-error", {"repeat", "skip", "stop"}, "repeat");
    o.quiet = args.Has("quiet");
    o.overwrite = OverwriteOption(args);
    o.threads = ThreadsOption(args);
    o.audioOut = args.Value("audio-out");
    o.report = args.Value("report");
    o.video.format = args.Value("format");
    o.video.codec = args.Value("codec");
    o.video.pixelFormat = args.Value("pix-fmt");
    o.video.expandLevels = args.Choice("levels", {"video", "computer"}, "video") == "computer";
    o.video.singlePicture = o.frameLimit == 1;
    o.video.overwrite = o.overwrite;
    o.sound.wanted = !args.Has("no-audio");
    // Kept beside the number because 0 is also the default track: this flag tells a track asked
    // for from none named, and PlanDecodeSound fails on a file without sound when it is set.
    o.sound.trackGiven = args.Has("audio-track");
    o.sound.track = (int)args.Number("audio-track", 0, 0, 1000);
    if (args.Has("no-audio") && (o.sound.trackGiven || !o.audioOut.empty()))
        FailUsage("decode: --no-audio leaves the sound out; --audio-track and --audio-out want it");
    o.noPartial = args.Has("no-partial");
    o.verbose = args.Has("verbose");
    return o;
}

void CheckDecodeTargets(const DECODE_OPTIONS& o) {
    const std::string& path = o.input;
    CheckOutputTarget(o.output, {path}, o.overwrite);
    if (!o.audioOut.empty()) {
        if (o.audioOut == o.output) FailUsage("decode: --audio-out needs a file of its own");
        CheckOutputTarget(o.audioOut, {path, o.output}, o.overwrite);
    }
    if (!o.report.empty()) {
        if (o.report == o.output || o.report == o.audioOut) FailUsage("decode: --report needs a file of its own");
        CheckOutputTarget(o.report, {path, o.output}, o.overwrite);
    }
}

DECODE_INPUT OpenDecodeInput(const DECODE_OPTIONS& options) {
    DECODE_INPUT in;
    in.reader.reset(new TqxnSource(options.input, options.sound));
    TqxnSource& reader = *in.reader;
    in.name = InputName(options.input);
    in.stream = ReadStreamFormat(reader.format());
    in.resolution = StreamResolution(in.name, reader.format(), in.stream);
    // The first frame shows whether the block names the standard its frames
    // are made for; the block's picture size decides what is allocated.
    in.haveFirst = reader.Next(in.firstFrame, &in.firstSound);
    std::string forged = ForgedBlockProblem(in.name, in.stream, in.resolution,
                                            in.haveFirst && !in.firstFrame.damaged ? &in.firstFrame.data : nullptr);
    // An empty text means no problem was found. The check stands before StreamGeometry, so a
    // refused block's sizes do not get that far. A missing or damaged first frame was passed as
    // null and does not end the run here.
    if (!forged.empty()) Fail("%s", forged.c_str());
    in.geometry = StreamGeometry(in.resolution, in.stream.width, in.stream.height);
    return in;
}

DECODE_CODEC OpenDecodeCodec(const DECODE_OPTIONS&, const DECODE_INPUT& input) {
    DECODE_CODEC c;
    const TqxnSource& reader = *input.reader;
    // The instance is built on the library, so the library is made first; DECODE_CODEC declares it
    // first too, which destroys it after the codec.
    c.library.reset(new CodecLibrary);
    c.codec.reset(new CodecInstance(*c.library, ICMODE_DECOMPRESS));
    BITMAPINFOHEADER out =
        c.codec->BeginDecompress(reader.format(), input.name, DescribeRefusedFormat(reader.format()));
    c.width = out.biWidth;
    c.height = out.biHeight;
    c.stride = RgbRowBytes(c.width);
    // A file without a known rate gets its standard's default. PlanDecodeSound reckons the sound's
    // start with this same rate, so picture and sound agree.
    c.rate = reader.frameRate().known() ? reader.frameRate() : DefaultFrameRate(input.resolution.standard);
    return c;
}

DECODE_OUTPUT OpenDecodeOutput(const DECODE_OPTIONS& options, const DECODE_INPUT& input, DECODE_CODEC& c) {
    const TqxnSource& reader = *input.reader;
    const long start = options.start;
    // Pictures of a sequence that exist already are replaced only when
    // asked: every name the run would write is looked at before the first is
    // written (and again before they go into place).
    long sequenceLength = reader.frameCount() > start && reader.frameCount() < 0xFFFFFFFFL ? reader.frameCount() - start : 1;
    // A file of 100 frames with --start 10 has 90 left, and --frames 25 cuts that to 25. A frame
    // count not above start, or not below 0xFFFFFFFF, gives a length of 1 instead of a huge or
    // negative one.
    if (options.frameLimit > 0) sequenceLength = std::min(sequenceLength, options.frameLimit);
    std::string existing =
        IsStandardStream(options.output) ? std::string() : ExistingPicture(options.output, start, sequenceLength);
    // The output's own name is let through because CheckDecodeTargets has already put it to
    // CheckOutputTarget; what is refused here is another name that the sequence would write.
    if (!existing.empty() && existing != options.output && !options.overwrite)
        Fail("%s: already exists (-y overwrites it)", existing.c_str());

    DECODE_OUTPUT o;
    o.writer.reset(new VideoOutput(options.output, c.width, c.height, c.rate, input.resolution, options.video));
    VideoOutput& writer = *o.writer;
    CodecInstance& codec = *c.codec;
    // yuv422p at the codec's video levels is the fields' own sampling: the
    // codec hands its samples over as they are, with no RGB between.
    bool samples = writer.pixelFormat() == AV_PIX_FMT_YUV422P && !options.video.expandLevels;
    if (samples) {
        // OpenDecodeCodec left the codec begun for RGB, so that is ended before samples are asked
        // for. If the codec declines, RGB is begun again, and either way the frame stage gets a
        // codec ready to decompress.
        codec.EndDecompress();
        samples = codec.BeginDecompressSamples(reader.format(), c.width, c.height);
        if (!samples) codec.BeginDecompress(reader.format(), input.name, std::string());
    }
    if (samples) writer.SetChromaLocation(input.resolution.uncompressed ? AVCHROMA_LOC_LEFT : AVCHROMA_LOC_CENTER);
    // Output time 0 is frame --start, where the sound starts, even when the
    // frames from there are left out (--on-error skip).
    writer.SetFirstFrame(start);
    o.samples = samples;
    return o;
}

void PlanDecodeSound(const DECODE_OPTIONS& options, const DECODE_INPUT& input, const DECODE_CODEC& c,
                     DECODE_OUTPUT& o) {
    VideoOutput& writer = *o.writer;
    const std::string& name = input.name;
    const FRAME_RATE rate = c.rate;
    const AVStream* soundStream = input.reader->soundStream();
    // Frame 250 at 25 frames a second starts at 10 seconds.
    double startSeconds = (double)options.start / rate.value();
    if (soundStream) {
        SOUND_PLAN plan;
        if (writer.holdsSound() && PlanSoundForContainer(soundStream->codecpar, writer.container()->oformat, &plan))
            o.track.reset(new SoundTrack(soundStream, plan, writer.container(), rate, name + ": its sound"));
        else if (options.audioOut.empty())
            fprintf(stderr, "vexa: %s: the sound is not written: %s holds none (--audio-out FILE.wav writes it)\n",
                    name.c_str(), writer.containerName().c_str());
        if (!options.audioOut.empty()) {
            o.soundFile.reset(new SoundOutput(options.audioOut, options.overwrite));
            PlanSoundForContainer(soundStream->codecpar, o.soundFile->container()->oformat, &plan);
            o.apart.reset(new SoundTrack(soundStream, plan, o.soundFile->container(), rate, name + ": its sound"));
        }
    } else if (options.sound.trackGiven || !options.audioOut.empty()) {
        // A file without sound is an error only when the command line asked for a track or a sound
        // file; otherwise the pictures are written alone.
        Fail("%s: has no sound track", name.c_str());
    }
    for (SoundTrack* t : {o.track.get(), o.apart.get()})
        if (t) t->SetStart(startSeconds);
    // FFmpeg needs a file's streams known before its header is written, so both files start only
    // after their sound tracks are made.
    writer.Start();
    if (o.soundFile) o.soundFile->Start();
}
