// vexa with real capture files: fields that stay fields in their order, the
// sound both ways, what the decoded files say of themselves, levels end to
// end, frame rates, files that are never lost, pipes. FFmpeg's tools are the
// oracles: ffprobe for streams, field order, aspect and durations, its
// decoders for pictures and samples, signalstats for levels.
#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "vexa_fixture.h"

#ifdef VEXA_TOOL_PATH

namespace {

struct FIELD_CASE {
    int width, height;
    const char* rate;
    bool topFirst;
    const char* resolution;
    bool fieldsMove;  // interlaced output: the box moves every field
};

// A box that moves every field comes out moving every field in the order the
// decoded file says it is shown, whatever the input's size and field order,
// for every kind of resolution; a single-field resolution holds one moment.
TEST_F(VexaTest, FieldsStayFieldsInTheirOrderThroughEveryKindOfResolution) {
    const FIELD_CASE cases[] = {
        {720, 480, "30000/1001", true, "20:1(NTSC)", true},   // DV or DVD, the other order: moved a line
        {720, 480, "30000/1001", false, "20:1(NTSC)", true},  // padded by line pairs to 486
        {720, 486, "30000/1001", false, "1:1(NTSC)", true},   // as the resolution stores it
        {720, 576, "25", true, "10:1(PAL)", true},
        {720, 576, "25", false, "1:1(PAL)", true},            // moved a line up
        {720, 480, "25", true, "20:1(PAL)", true},            // scaled field by field to 576
        {1440, 1080, "30000/1001", true, "3:1(NTSC)", true},  // HD, scaled field by field
        {720, 480, "30000/1001", false, "15:1s(NTSC)", false},
        {720, 576, "25", true, "2:1s(PAL)", false},
    };
    for (const FIELD_CASE& c : cases) {
        std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + (c.topFirst ? " tff " : " bff ") +
                            c.resolution;
        SCOPED_TRACE(label);
        std::string source = MakeFieldSource(c.width, c.height, c.rate, c.topFirst, 4);
        std::string encoded = Path("fields.avi"), decoded = Path("fields.mkv");
        RUN_RESULT r = Vexa("encode '" + source + "' -o '" + encoded + "' -y --force-rate --resolution '" +
                            c.resolution + "' --quiet --threads 2");
        ASSERT_EQ(r.status, 0) << r.err;
        bool storedFirst = strstr(c.resolution, "NTSC") ? !c.topFirst : c.topFirst;
        // A change of field order is reported in one line; none otherwise.
        EXPECT_EQ(Contains(r.err, "moved one line"), c.fieldsMove && !storedFirst) << r.err;
        VexaOk("decode '" + encoded + "' -o '" + decoded + "' -y --quiet");
        std::vector<double> at = FieldPositions(decoded);
        ASSERT_EQ(at.size(), 8u);
        double scale = strstr(c.resolution, "s(") ? 352.0 / c.width : 720.0 / c.width;
        double step = 10 * scale;
        for (size_t i = 1; i < at.size(); ++i) {
            if (c.fieldsMove) {
                EXPECT_NEAR(at[i] - at[i - 1], step, step * 0.25) << "field " << i;
            } else {
                // One field a frame: both line parities show the same moment,
                // the field first in time, and frames are two field times apart.
                if (i % 2) {
                    EXPECT_NEAR(at[i], at[i - 1], 1.0) << "frame " << i / 2;
                } else {
                    EXPECT_NEAR(at[i] - at[i - 2], 2 * step, step * 0.5) << "frame " << i / 2;
                }
            }
        }
        EXPECT_NEAR(at[0], (60 + 0) * scale, 3.0);
    }
}

// A top field white and a bottom field black stay white and black lines: no
// scaler blends them into grey, padded or scaled.
TEST_F(VexaTest, WhiteAndBlackFieldsAreNeverBlended) {
    const char* resolutions[] = {"20:1(NTSC)", "2:1(PAL)"};
    std::string source = Path("stripes.mkv");
    Ffmpeg("-f lavfi -i \"nullsrc=size=720x480:rate=30000/1001,format=gray,geq=lum='if(mod(Y\\,2)\\,16\\,235)',"
           "format=yuv422p\" -frames:v 2 -c:v ffv1 -field_order tt '" + source + "'");
    for (const char* resolution : resolutions) {
        SCOPED_TRACE(resolution);
        std::string encoded = Path("stripes.avi"), decoded = Path("stripes-out.mkv");
        VexaOk("encode '" + source + "' -o '" + encoded + "' -y --force-rate --resolution '" + resolution + "' --quiet");
        VexaOk("decode '" + encoded + "' -o '" + decoded + "' -y --quiet");
        int width = 720, height = atoi(ProbeValue(decoded, "height").c_str());
        std::vector<uint8_t> grey = RawPictures(decoded, "", "", "gray");
        ASSERT_GE(grey.size(), (size_t)width * height);
        int blended = 0, white = 0;
        for (int y = 16; y < height - 16; ++y) {
            double sum = 0;
            for (int x = 8; x < width - 8; ++x) sum += grey[(size_t)y * width + x];
            double mean = sum / (width - 16);
            blended += mean > 40 && mean < 215;
            white += mean >= 215;
        }
        EXPECT_EQ(blended, 0);
        EXPECT_NEAR(white, (height - 32) / 2, 2);
    }
}

struct METADATA_CASE {
    const char* resolution;
    const char* output;
    const char* options;
    const char* expected;  // ffprobe's lines, in its order
};

// Decoded files carry the resolution's field order, the BT.601 sample aspect
// and colour tags with the range the samples are in; YUV4MPEG its I and A
// fields; the AVI that encode writes records the aspect.
TEST_F(VexaTest, DecodedFilesSayWhatTheyAre) {
    const METADATA_CASE cases[] = {
        {"20:1(NTSC)", "a.mkv", "",
         "sample_aspect_ratio=10:11\npix_fmt=bgr0\ncolor_range=tv\ncolor_space=gbr\n"
         "color_transfer=smpte170m\ncolor_primaries=smpte170m\nfield_order=bb\n"},
        {"20:1(PAL)", "b.mkv", "--levels computer --pix-fmt yuv422p",
         "sample_aspect_ratio=12:11\npix_fmt=yuv422p\ncolor_range=pc\ncolor_space=bt470bg\n"
         "color_transfer=smpte170m\ncolor_primaries=bt470bg\nfield_order=tt\n"},
        {"35:1p(NTSC)", "c.mkv", "--pix-fmt yuv422p",
         "sample_aspect_ratio=10:11\npix_fmt=yuv422p\ncolor_range=tv\ncolor_space=smpte170m\n"
         "color_transfer=smpte170m\ncolor_primaries=smpte170m\nfield_order=progressive\n"},
        {"20:1(NTSC)", "d.mp4", "",
         "sample_aspect_ratio=10:11\npix_fmt=yuv420p\ncolor_range=tv\ncolor_space=smpte170m\n"
         "color_transfer=smpte170m\ncolor_primaries=smpte170m\nfield_order=bb\n"},
        // A single NTSC field has 243 lines; 4:2:0 takes 242 of them.
        {"15:1s(NTSC)", "e.mp4", "",
         "sample_aspect_ratio=10:11\npix_fmt=yuv420p\ncolor_range=tv\ncolor_space=smpte170m\n"
         "color_transfer=smpte170m\ncolor_primaries=smpte170m\nfield_order=progressive\n"},
    };
    for (const METADATA_CASE& c : cases) {
        SCOPED_TRACE(std::string(c.resolution) + " " + c.output);
        std::string encoded = Path("m.avi");
        VexaOk("encode -o '" + encoded + "' -y --frames 2 --resolution '" + c.resolution + "' --quiet");
        EXPECT_EQ(ProbeValue(encoded, "sample_aspect_ratio"), strstr(c.resolution, "NTSC") ? "10:11" : "12:11");
        VexaOk("decode '" + encoded + "' -o '" + Path(c.output) + "' " + c.options + " --quiet");
        EXPECT_EQ(Probe(Path(c.output),
                        "pix_fmt,sample_aspect_ratio,color_range,color_space,color_transfer,color_primaries,field_order"),
                  c.expected);
    }
    // YUV4MPEG: field order and aspect in its header.
    const char* headers[][2] = {{"20:1(NTSC)", "Ib A10:11"}, {"10:1(PAL)", "It A12:11"}, {"2:1s(PAL)", "Ip A12:11"}};
    for (const auto& h : headers) {
        VexaOk(std::string("encode -o '") + Path("y.avi") + "' -y --frames 1 --resolution '" + h[0] + "' --quiet");
        VexaOk("decode '" + Path("y.avi") + "' -o '" + Path("y.y4m") + "' -y --quiet");
        std::string header = ReadText(Path("y.y4m")).substr(0, 80);
        EXPECT_TRUE(Contains(header, h[1])) << h[0] << ": " << header;
        EXPECT_TRUE(Contains(header, "XCOLORRANGE=LIMITED")) << header;
    }
}

// The sound of the input goes into the AVI as 16-bit PCM, interleaved with
// the pictures and cut with them; decode carries it on, copied where the
// container takes PCM, converted where it does not, apart where the output
// holds none; --start and --frames cut the sound with the pictures.
TEST_F(VexaTest, SoundIsKeptBothWaysAndCutWithThePictures) {
    // 2 s of pictures at 25 frames/s, 2.5 s of sound: the sound is cut.
    std::string pictures = MakeSource(720, 576, 50, "25");
    std::string sound = MakeSound(2.5, 48000, 2, "pcm_s16le", "tone.wav");
    std::string aac = Path("tone.m4a");
    Ffmpeg("-i '" + sound + "' -c:a aac -b:a 192k '" + aac + "'");
    std::string capture = Path("capture-in.avi"), mp4 = Path("capture.mov");
    Ffmpeg("-i '" + pictures + "' -i '" + sound + "' -map 0:v -map 1:a -c:v copy -c:a copy '" + capture + "'");
    Ffmpeg("-i '" + pictures + "' -i '" + aac + "' -i '" + sound + "' -map 0:v -map 1:a -map 2:a -c:v libx264 "
           "-preset ultrafast -c:a copy '" + mp4 + "'");

    std::string encoded = Path("capture.avi");
    VexaOk("encode '" + capture + "' -o '" + encoded + "' --resolution '20:1(PAL)' --quiet");
    EXPECT_EQ(Probe(encoded, "codec_name,sample_rate,channels", "a:0"),
              "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2\n");
    std::vector<int16_t> source = Samples(sound), stored = Samples(encoded);
    ASSERT_EQ(stored.size(), 2u * 48000 * 2);  // two seconds, the pictures' length
    EXPECT_TRUE(std::equal(stored.begin(), stored.end(), source.begin()));
    // One chunk of sound a frame, as capture files hold it.
    std::vector<uint8_t> file = ReadBytes(encoded);
    EXPECT_EQ(AviChunks(file, "01wb").size(), 50u);
    EXPECT_EQ(AviChunks(file, "00dc").size(), 50u);

    // AAC, and the second track; copy and none.
    VexaOk("encode '" + mp4 + "' -o '" + Path("aac.avi") + "' --resolution '20:1(PAL)' --quiet");
    EXPECT_EQ(ProbeValue(Path("aac.avi"), "codec_name", "a:0"), "pcm_s16le");
    std::vector<int16_t> theirs = Samples(aac);
    std::vector<int16_t> ours = Samples(Path("aac.avi"));
    ASSERT_EQ(ours.size(), 2u * 48000 * 2);
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), theirs.begin()));
    VexaOk("encode '" + mp4 + "' -o '" + Path("second.avi") + "' --audio-track 1 --resolution '20:1(PAL)' --quiet");
    std::vector<int16_t> second = Samples(Path("second.avi"));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), source.begin()));
    VexaOk("encode '" + mp4 + "' -o '" + Path("copy.avi") + "' --audio copy --resolution '20:1(PAL)' --quiet");
    EXPECT_EQ(ProbeValue(Path("copy.avi"), "codec_name", "a:0"), "aac");
    VexaOk("encode '" + mp4 + "' -o '" + Path("none.avi") + "' --audio none --resolution '20:1(PAL)' --quiet");
    EXPECT_EQ(Probe(Path("none.avi"), "codec_name", "a"), "");

    // Decode: PCM copied into Matroska and AVI, AAC made for MP4.
    VexaOk("decode '" + encoded + "' -o '" + Path("back.mkv") + "' --quiet");
    EXPECT_EQ(ProbeValue(Path("back.mkv"), "codec_name", "a:0"), "pcm_s16le");
    std::vector<int16_t> back = Samples(Path("back.mkv"));
    EXPECT_EQ(back, stored);
    VexaOk("decode '" + encoded + "' -o '" + Path("back.mp4") + "' --quiet");
    EXPECT_EQ(ProbeValue(Path("back.mp4"), "codec_name", "a:0"), "aac");
    // Pictures and YUV4MPEG hold no sound: it is said, and written apart.
    RUN_RESULT y4m = Vexa("decode '" + encoded + "' -o '" + Path("back.y4m") + "' --quiet");
    EXPECT_EQ(y4m.status, 0) << y4m.err;
    EXPECT_TRUE(Contains(y4m.err, "the sound is not written")) << y4m.err;
    EXPECT_TRUE(Contains(y4m.err, "--audio-out")) << y4m.err;
    VexaOk("decode '" + encoded + "' -o '" + Path("pictures/") + "' --audio-out '" + Path("back.wav") + "' --quiet");
    EXPECT_EQ(Samples(Path("back.wav")), stored);

    // Cut: frames 10 to 34 and their sound, to the sample.
    VexaOk("decode '" + encoded + "' -o '" + Path("cut.mkv") + "' --start 10 --frames 25 --audio-out '" +
           Path("cut.wav") + "' --quiet");
    EXPECT_EQ(ProbeValue(Path("cut.mkv"), "nb_read_packets"), "25");
    std::vector<int16_t> cut = Samples(Path("cut.wav")), cutMkv = Samples(Path("cut.mkv"));
    ASSERT_EQ(cut.size(), 2u * 48000);  // one second
    EXPECT_TRUE(std::equal(cut.begin(), cut.end(), stored.begin() + 2 * 19200));
    EXPECT_EQ(cutMkv, cut);

    // info lists every stream.
    RUN_RESULT info = Vexa("info '" + encoded + "'");
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(Contains(info.out, "0: video TQXn")) << info.out;
    EXPECT_TRUE(Contains(info.out, "1: audio pcm_s16le, 48000 Hz, stereo")) << info.out;
}

// Levels end to end: a YUV clip at video levels comes back at its levels; a
// clip declared at computer levels comes back there; --levels computer
// expands to full range and says so.
TEST_F(VexaTest, LevelsAreKeptEndToEnd) {
    std::string ramp = Path("ramp.mkv");
    // Above, Y from black to white at video levels without colour; below, a
    // flat colour well inside what RGB holds.
    Ffmpeg("-f lavfi -i \"nullsrc=size=720x576:rate=25,format=yuv422p,geq=lum='if(lt(Y\\,H/2)\\,16+219*X/W\\,120)':"
           "cb='if(lt(Y\\,H/2)\\,128\\,90)':cr='if(lt(Y\\,H/2)\\,128\\,160)'\" -frames:v 2 -c:v ffv1 "
           "-color_range tv '" + ramp + "'");
    // Y's extremes in the ramp, and the averages of Y, U and V in the colour.
    auto stats = [&](const std::string& path) {
        auto measure = [&](const char* crop) {
            RUN_RESULT r = Shell("ffmpeg -nostdin -v error -i '" + path + "' -frames:v 1 -vf " + crop +
                                 ",signalstats,metadata=print:file=- -f null -");
            EXPECT_EQ(r.status, 0) << r.err;
            return r.out;
        };
        std::string above = measure("crop=iw-32:ih/2-32:16:16"), below = measure("crop=iw-32:ih/2-32:16:ih/2+16");
        auto value = [](const std::string& text, const char* key) {
            size_t at = text.find(std::string(key) + "=");
            return at == std::string::npos ? -1.0 : atof(text.c_str() + at + strlen(key) + 1);
        };
        return std::vector<double>{value(above, "YMIN"), value(above, "YMAX"), value(below, "YAVG"),
                                   value(below, "UAVG"), value(below, "VAVG")};
    };
    std::vector<double> in = stats(ramp);
    for (const char* levels : {"video", "computer"}) {
        SCOPED_TRACE(levels);
        std::string encoded = Path(std::string(levels) + ".avi"), decoded = Path(std::string(levels) + ".mkv");
        VexaOk("encode '" + ramp + "' -o '" + encoded + "' --resolution '2:1(PAL)' --source-levels " + levels +
               " --quiet");
        VexaOk("decode '" + encoded + "' -o '" + decoded + "' --pix-fmt yuv422p --quiet");
        EXPECT_EQ(ProbeValue(decoded, "color_range"), "tv");
        std::vector<double> out = stats(decoded);
        EXPECT_NEAR(out[0], in[0], 2.0) << "Y min";
        EXPECT_NEAR(out[1], in[1], 2.0) << "Y max";
        for (int i = 2; i < 5; ++i) EXPECT_NEAR(out[i], in[i], 1.0) << "average " << i;
    }
    std::string full = Path("full.mkv");
    VexaOk("decode '" + Path("video.avi") + "' -o '" + full + "' --levels computer --pix-fmt yuv422p --quiet");
    EXPECT_EQ(ProbeValue(full, "color_range"), "pc");
    std::vector<double> expanded = stats(full);
    EXPECT_NEAR(expanded[0], (in[0] - 16) * 255 / 219, 2.5);
    EXPECT_NEAR(expanded[1], (in[1] - 16) * 255 / 219, 2.5);
}

struct RATE_CASE {
    const char* rate;
    const char* options;
    int status;
    const char* words;      // on standard error
    const char* fileRate;   // of the file written
};

// Frame rates: one that does not fit the standard is refused unless forced,
// a short resolution name takes the standard of the input's rate, a variable
// rate is made constant with the frames it takes repeated or dropped and
// counted.
TEST_F(VexaTest, FrameRatesAreCheckedAndMadeConstant) {
    const RATE_CASE cases[] = {
        {"25", "--resolution '20:1(NTSC)'", 1, "25 frames/s does not fit 20:1(NTSC)", ""},
        {"25", "--resolution '20:1(NTSC)' --force-rate", 0, "", "25/1"},
        {"30000/1001", "--resolution 20:1", 0, "at 20:1(NTSC)", "30000/1001"},
        {"25", "--resolution 20:1", 0, "at 20:1(PAL)", "25/1"},
        {"24", "--resolution 20:1", 1, "--pulldown brings it to NTSC", ""},
        {"24", "--resolution 20:1 --standard pal", 1, "--force-rate", ""},
    };
    for (const RATE_CASE& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " " + c.options);
        std::string source = Path("rate.mkv"), encoded = Path("rate.avi");
        Ffmpeg(std::string("-f lavfi -i testsrc2=size=720x576:rate=") + c.rate + " -frames:v 3 -c:v ffv1 '" + source + "'");
        RUN_RESULT r = Vexa("encode '" + source + "' -o '" + encoded + "' -y " + c.options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.err, c.words)) << r.err;
        if (c.status == 0) {
            EXPECT_EQ(ProbeValue(encoded, "r_frame_rate"), c.fileRate);
        }
    }
    // Every tenth frame missing: repeated in its place.
    std::string gaps = Path("gaps.mkv"), encoded = Path("gaps.avi");
    Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -vf \"trim=end_frame=40,select='not(eq(mod(n\\,10)\\,3))'\" "
           "-fps_mode vfr -c:v ffv1 '" + gaps + "'");
    RUN_RESULT r = Vexa("encode '" + gaps + "' -o '" + encoded + "' --resolution 20:1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "brought to a constant 25 frames/s: 4 frames repeated, 0 dropped")) << r.err;
    EXPECT_EQ(Probe(encoded, "r_frame_rate,nb_read_packets"), "r_frame_rate=25/1\nnb_read_packets=40\n");
}

// No file is lost: an output that is the input under any name is refused,
// an existing one too unless -y; a finished file appears only when complete,
// and no temporary file is left behind, also after a failure.
TEST_F(VexaTest, NoFileIsEverLost) {
    std::string source = MakeSource(720, 576, 6, "25");
    std::string kept = ReadText(source);
    ASSERT_EQ(symlink(source.c_str(), Path("link.avi").c_str()), 0);
    ASSERT_EQ(link(source.c_str(), Path("hard.avi").c_str()), 0);
    for (const char* output : {"source-720x576.avi", "link.avi", "hard.avi"}) {
        RUN_RESULT r = Vexa("encode '" + source + "' -o '" + Path(output) + "' -y --resolution 20:1");
        EXPECT_EQ(r.status, 1) << output;
        EXPECT_TRUE(Contains(r.err, "is the input file")) << r.err;
        RUN_RESULT d = Vexa("decode '" + source + "' -o '" + Path(output) + "' -y");
        EXPECT_EQ(d.status, 1) << output;
    }
    EXPECT_EQ(ReadText(source), kept);

    std::string encoded = Path("x.avi");
    VexaOk("encode '" + source + "' -o '" + encoded + "' --resolution 20:1 --quiet");
    std::string first = ReadText(encoded);
    for (const char* refuse : {"", "-n", "-y -n"}) {
        RUN_RESULT r = Vexa("encode -o '" + encoded + "' --frames 2 " + refuse);
        EXPECT_EQ(r.status, 1) << refuse;
        EXPECT_TRUE(Contains(r.err, "x.avi: already exists (-y overwrites it)")) << r.err;
    }
    EXPECT_EQ(ReadText(encoded), first);
    VexaOk("encode -o '" + encoded + "' --frames 2 -y --resolution '20:1(PAL)' --quiet");
    EXPECT_EQ(ProbeValue(encoded, "nb_read_packets"), "2");
    // Picture sequences: a picture that exists is not replaced either.
    VexaOk("decode '" + encoded + "' -o '" + Path("pictures/") + "' --quiet");
    RUN_RESULT again = Vexa("decode '" + encoded + "' -o '" + Path("pictures/") + "'");
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(Contains(again.err, "frame00000.png: already exists")) << again.err;
    VexaOk("decode '" + encoded + "' -o '" + Path("pictures/") + "' -y --quiet");

    // A failure half way (a file size limit) leaves neither the file nor
    // its temporary.
    RUN_RESULT full = Shell("ulimit -f 2000; " + Tool() + " encode '" + source + "' -o '" + Path("big.avi") +
                            "' --resolution '1:1(PAL)' --quiet");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(LineCount(full.err), 1) << full.err;
    EXPECT_TRUE(Contains(full.err, "big.avi: cannot write")) << full.err;
    EXPECT_FALSE(Exists(Path("big.avi")));
    RUN_RESULT left = Shell("ls -a '" + config_.path() + "' | grep -c partial");
    EXPECT_EQ(left.out, "0\n");
}

// SIGINT and SIGTERM end a run cleanly: the frames so far make a finished,
// indexed file (or none, with --no-partial), one line says how many, and the
// exit status is 130 or 143.
TEST_F(VexaTest, InterruptedRunsLeaveFinishedFiles) {
    std::string part = Path("part.y4m"), fifo = Path("input.y4m");
    Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 12 -pix_fmt yuv420p '" + part + "'");
    struct {
        const char* signal;
        const char* options;
        int status;
    } const cases[] = {{"INT", "", 130}, {"TERM", "", 143}, {"INT", "--no-partial", 130}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.signal) + " " + c.options);
        std::string encoded = Path("stopped.avi");
        unlink(encoded.c_str());
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The pictures come through a pipe that stays open, so vexa waits for
        // more when the signal comes.
        std::string script = Path("stop.sh");
        std::string text = "(cat '" + part + "'; sleep 20) > '" + fifo + "' & feeder=$!\n" + Tool() + " encode '" + fifo +
                           "' -o '" + encoded + "' --resolution 20:1 " + c.options + " & vexa=$!\nsleep 3\nkill -" +
                           c.signal + " $vexa\nwait $vexa\nstatus=$?\nkill $feeder 2>/dev/null\nexit $status\n";
        WriteBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
        RUN_RESULT r = Shell("timeout -k 5 60 bash '" + script + "'");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(LineCount(r.err), 1) << r.err;
        if (strlen(c.options) == 0) {
            EXPECT_TRUE(Contains(r.err, "interrupted: " + encoded + " holds the 12 frames encoded so far")) << r.err;
            EXPECT_EQ(ProbeValue(encoded, "nb_read_packets"), "12");
            RUN_RESULT info = Vexa("info '" + encoded + "'");
            EXPECT_EQ(info.status, 0) << info.out << info.err;
            EXPECT_TRUE(Contains(info.out, "all 12 frames intact")) << info.out;
        } else {
            EXPECT_TRUE(Contains(r.err, "nothing written")) << r.err;
            EXPECT_FALSE(Exists(encoded));
        }
    }
    RUN_RESULT left = Shell("ls -a '" + config_.path() + "' | grep -c partial");
    EXPECT_EQ(left.out, "0\n");
}

// Standard input and output, as FFmpeg's tools take them; nothing but the
// stream goes to standard output.
TEST_F(VexaTest, PipesFollowTheConventions) {
    std::string encoded = Path("piped.avi");
    RUN_RESULT in = Shell("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 5 "
                          "-f yuv4mpegpipe - | " + Tool() + " encode - -o '" + encoded + "' --resolution 20:1");
    ASSERT_EQ(in.status, 0) << in.err;
    EXPECT_TRUE(in.out.empty());
    EXPECT_TRUE(Contains(in.err, "5 frames of standard input at 20:1(PAL)")) << in.err;
    EXPECT_EQ(ProbeValue(encoded, "nb_read_packets"), "5");

    std::string file = Path("file.y4m");
    VexaOk("decode '" + encoded + "' -o '" + file + "' --quiet");
    RUN_RESULT out = Vexa("decode '" + encoded + "' -o - -f yuv4mpegpipe");
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out, ReadText(file));
    EXPECT_TRUE(Contains(out.err, "standard output: 5 frames")) << out.err;
    RUN_RESULT through = Shell(Tool() + " decode '" + encoded + "' -o - -f yuv4mpegpipe --quiet | ffmpeg -nostdin "
                               "-v error -i - -f framecrc -");
    ASSERT_EQ(through.status, 0) << through.err;
    int frames = 0;
    std::istringstream lines(through.out);
    for (std::string line; std::getline(lines, line);) frames += !line.empty() && line[0] != '#';
    EXPECT_EQ(frames, 5);
}

// info --json says everything info says, in one object of a fixed shape.
TEST_F(VexaTest, InfoAsJson) {
    std::string encoded = Path("j.avi");
    VexaOk("encode -o '" + encoded + "' --frames 3 --resolution '20:1(NTSC)' --quiet");
    RUN_RESULT r = Vexa("info '" + encoded + "' --json --list");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(LineCount(r.out), 1);
    for (const char* part :
         {"\"streams\": [{\"index\": 0, \"kind\": \"video\", \"codec\": \"TQXn\"", "\"resolutionName\": \"20:1(NTSC)\"",
          "\"codec\": {\"accepts\": true", "\"field_order\": \"bottom field first\"", "\"sample_aspect\": \"10:11\"",
          "\"count\": 3", "\"rate\": \"30000/1001\"", "\"damaged\": []", "\"list\": [{\"frame\": 0",
          "\"problems\": []", "\"ok\": true"})
        EXPECT_TRUE(Contains(r.out, part)) << part << "\n" << r.out;
}

}  // namespace

#endif
