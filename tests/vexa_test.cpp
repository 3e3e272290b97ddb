// The vexa host, run as a user runs it: the conversions of each kind of
// resolution, the stream format, damaged frames, errors, help, the dialogs.
// What it writes is read back by FFmpeg's own tools (ffprobe, ffmpeg and its
// MJPEG decoder), and the stream format is compared with what the codec
// hands a host through DriverProc.
#include "vexa_fixture.h"
#include "tools/vexa/manual.h"

#include <algorithm>

#include "driver/driver_proc.h"
#include "host/stream_decoder.h"

#ifdef VEXA_TOOL_PATH

namespace {

// The stream format block the codec gives a host for this choice.
std::vector<uint8_t> CodecFormatBlock(int code, int standard, int width, int height) {
    LoadedCodec codec;
    EXPECT_TRUE(codec.ok());
    DWORD_PTR id = codec.Open();
    uint8_t state[8] = {'M', 'C', (uint8_t)code, 0, (uint8_t)standard, 0, 0, 0};
    EXPECT_EQ(codec.Send(id, ICM_SETSTATE, (LPARAM)state, 8), 8);
    BITMAPINFOHEADER input = RgbFormat(width, height);
    std::vector<uint8_t> block(96, 0);
    EXPECT_EQ(codec.Send(id, ICM_COMPRESS_GET_FORMAT, (LPARAM)&input, (LPARAM)block.data()), ICERR_OK);
    codec.Close(id);
    return block;
}

struct ROUND_TRIP_CASE {
    const char* resolution;
    int width, height;
    int codedLines;      // lines of a coded field, for FFmpeg's MJPEG decoder
    bool ffmpegReadsFrames;  // one JPEG picture a frame
    double minimumPsnr;  // of the decoded pictures against the source, measured less 1 dB
};

// The pictures come back within each resolution's PSNR, and FFmpeg sees a
// TQXn stream of the right size, rate and frame count. The codec keeps video
// levels; decoding with --levels computer brings them back to the full range
// of the source.
TEST_F(VexaTest, RoundTripOfEachKindOfResolution) {
    const ROUND_TRIP_CASE cases[] = {
        {"15:1s(NTSC)", 352, 243, 248, true, 30.9},  {"2:1s(PAL)", 352, 288, 296, true, 46.5},
        {"20:1(NTSC)", 720, 486, 248, false, 38.0},  {"10:1(PAL)", 720, 576, 296, false, 40.6},
        {"1:1(NTSC)", 720, 486, 248, false, 45.4},   {"35:1p(PAL)", 720, 576, 592, true, 26.3},
        {"2:1p(NTSC)", 720, 486, 496, true, 45.8},   {"1:1p(PAL)", 720, 576, 592, false, 45.4},
    };
    const int frames = 3;
    for (const ROUND_TRIP_CASE& c : cases) {
        SCOPED_TRACE(c.resolution);
        bool ntsc = strstr(c.resolution, "NTSC") != nullptr;
        std::string source = MakeSource(c.width, c.height, frames, ntsc ? "30000/1001" : "25");
        std::string encoded = Path("encoded.avi"), decoded = Path("decoded.avi"), video = Path("video.avi");
        VexaOk("encode '" + source + "' -o '" + encoded + "' -y --resolution '" + c.resolution + "' --quiet");
        char expected[160];
        snprintf(expected, sizeof expected, "codec_tag_string=TQXn\nwidth=%d\nheight=%d\nr_frame_rate=%s\nnb_read_packets=%d\n",
                 c.width, c.height, ntsc ? "30000/1001" : "25/1", frames);
        EXPECT_EQ(Probe(encoded, "codec_tag_string,width,height,r_frame_rate,nb_read_packets"), expected);

        VexaOk("decode '" + encoded + "' -o '" + decoded + "' -y --levels computer --quiet");
        std::vector<uint8_t> original = RawPictures(source), back = RawPictures(decoded);
        ASSERT_EQ(back.size(), original.size());
        EXPECT_GE(Psnr(original, back), c.minimumPsnr);

        if (c.ffmpegReadsFrames && strstr(c.resolution, "1:1") == nullptr) {
            // FFmpeg's MJPEG decoder sees the coded field with its blank
            // lines on top; without them it shows what the codec decodes, at
            // the video levels the field holds.
            VexaOk("decode '" + encoded + "' -o '" + video + "' -y --quiet");
            char crop[64];
            snprintf(crop, sizeof crop, "crop=%d:%d:0:%d", c.width, c.height, c.codedLines - c.height);
            std::vector<uint8_t> theirs = RawPictures(encoded, "-vcodec mjpeg", crop);
            ASSERT_EQ(theirs.size(), original.size());
            EXPECT_GE(Psnr(theirs, RawPictures(video)), 38.0);
        }
    }
}

// The stream format is the codec's own 96-byte block, byte for byte but for
// the muxer's nominal image size, and every frame is indexed as a key frame.
TEST_F(VexaTest, StreamFormatIsTheCodecsBlockAndEveryFrameIsKey) {
    std::string encoded = Path("bars.avi");
    VexaOk("encode -o '" + encoded + "' --resolution 20:1 --standard pal --frames 4 --quiet");
    std::vector<uint8_t> file = ReadBytes(encoded);
    std::vector<uint8_t> block = CodecFormatBlock(0x52, 2, 720, 576);
    size_t strf = 0;
    for (size_t i = 0; i + 8 < file.size() && !strf; ++i)
        if (!memcmp(file.data() + i, "strf", 4)) strf = i;
    ASSERT_NE(strf, 0u);
    uint32_t size;
    memcpy(&size, file.data() + strf + 4, 4);
    ASSERT_EQ(size, 96u);
    std::vector<uint8_t> stored(file.begin() + (long)strf + 8, file.begin() + (long)strf + 8 + 96);
    for (size_t i = 20; i < 24; ++i) stored[i] = block[i] = 0;  // biSizeImage
    EXPECT_EQ(stored, block);
    EXPECT_EQ(std::string((const char*)block.data() + 68), "20:1(PAL)");

    // The old index: 16 bytes an entry, flags after the chunk id.
    size_t idx1 = 0;
    for (size_t i = file.size() - 8; i > strf && !idx1; --i)
        if (!memcmp(file.data() + i, "idx1", 4)) idx1 = i;
    ASSERT_NE(idx1, 0u);
    uint32_t indexSize;
    memcpy(&indexSize, file.data() + idx1 + 4, 4);
    ASSERT_EQ(indexSize, 4u * 16u);
    for (uint32_t e = 0; e < 4; ++e) {
        uint32_t flags;
        memcpy(&flags, file.data() + idx1 + 8 + 16 * e + 4, 4);
        EXPECT_TRUE(flags & AVIIF_KEYFRAME) << "entry " << e;
    }
}

// Damaged frames: info names each with its fault, decode skips, repeats or
// stops at them as asked, and every intact frame is kept.
TEST_F(VexaTest, DamagedFramesAreFoundAndHandled) {
    std::string good = Path("good.avi"), bad = Path("bad.avi");
    VexaOk("encode -o '" + good + "' --resolution '20:1(NTSC)' --frames 6 --quiet");
    std::vector<uint8_t> file = ReadBytes(good);
    std::vector<CHUNK> chunks = AviChunks(file);
    ASSERT_EQ(chunks.size(), 6u);
    file[chunks[2].offset + 19] ^= 0x04;            // frame 2: second copy of field 1's size
    file[chunks[4].offset + chunks[4].size - 1] = 0;  // frame 4: field 2 loses its end marker
    WriteBytes(bad, file);

    RUN_RESULT intact = Vexa("info '" + good + "'");
    EXPECT_EQ(intact.status, 0) << intact.err;
    EXPECT_NE(intact.out.find("resolutionName     \"20:1(NTSC)\""), std::string::npos) << intact.out;
    EXPECT_NE(intact.out.find("Frames checked: all 6 frames intact"), std::string::npos) << intact.out;

    RUN_RESULT info = Vexa("info '" + bad + "'");
    EXPECT_EQ(info.status, 1);
    EXPECT_NE(info.out.find("2 of 6 frames damaged"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("frame 2: field 1: the two copies of the field size differ"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("frame 4: field 2: no end-of-image marker"), std::string::npos) << info.out;
    EXPECT_EQ(LineCount(info.err), 1) << info.err;

    // Left out: the pictures are named after their frames.
    std::string folder = Path("skip/");
    RUN_RESULT skip = Vexa("decode '" + bad + "' -o '" + folder + "' --on-error skip --quiet");
    EXPECT_EQ(skip.status, 0) << skip.err;
    EXPECT_NE(skip.err.find("frame 2 is damaged"), std::string::npos) << skip.err;
    EXPECT_NE(skip.err.find("frame 4 is damaged"), std::string::npos) << skip.err;
    for (int n = 0; n < 6; ++n) {
        char name[32];
        snprintf(name, sizeof name, "frame%05d.png", n);
        EXPECT_EQ(Exists(folder + name), n != 2 && n != 4) << name;
    }

    // Repeated: the frame before takes the damaged one's place.
    std::string repeated = Path("repeat.avi"), clean = Path("clean.avi");
    VexaOk("decode '" + bad + "' -o '" + repeated + "' --on-error repeat --quiet");
    VexaOk("decode '" + good + "' -o '" + clean + "' --quiet");
    std::vector<uint8_t> r = RawPictures(repeated), c = RawPictures(clean);
    const size_t picture = 720 * 486 * 3;
    ASSERT_EQ(r.size(), 6 * picture);
    ASSERT_EQ(c.size(), 6 * picture);
    for (int n = 0; n < 6; ++n) {
        int from = n == 2 || n == 4 ? n - 1 : n;
        EXPECT_TRUE(std::equal(r.begin() + (long)(n * picture), r.begin() + (long)((n + 1) * picture),
                               c.begin() + (long)(from * picture)))
            << "frame " << n;
    }

    // Stopped: an error, and the frames before it are in a finished file.
    std::string stopped = Path("stop.mkv");
    RUN_RESULT stop = Vexa("decode '" + bad + "' -o '" + stopped + "' --on-error stop --quiet");
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(LineCount(stop.err), 1) << stop.err;
    EXPECT_NE(stop.err.find("frame 2 is damaged"), std::string::npos) << stop.err;
    EXPECT_EQ(RawPictures(stopped).size(), 2 * picture);
}

// yuv422p at video levels is the codec's own 4:2:2 samples, as a host gets
// them through DriverProc: byte for byte, at every kind of field, with the
// chroma siting of the kind; computer levels still come from the RGB.
TEST_F(VexaTest, Yuv422pTakesTheCodecsOwnSamples) {
    const struct {
        const char* resolution;
        int width, height;
        const char* siting;
    } kinds[] = {{"20:1(NTSC)", 720, 486, "center"}, {"2:1(PAL)", 720, 576, "center"},
                 {"15:1s(NTSC)", 352, 243, "center"}, {"3:1p(PAL)", 720, 576, "center"},
                 {"1:1(NTSC)", 720, 486, "left"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.resolution);
        const int frames = 2;
        std::string stem = k.resolution;
        for (char& c : stem)
            if (c == ':' || c == '(' || c == ')') c = '_';
        std::string encoded = Path(stem + ".avi"), decoded = Path(stem + ".mkv");
        VexaOk("encode -o '" + encoded + "' --resolution '" + k.resolution + "' --frames 2 --quiet");
        VexaOk("decode '" + encoded + "' -o '" + decoded + "' --pix-fmt yuv422p --quiet");
        EXPECT_EQ(ProbeValue(decoded, "color_range"), "tv");
        EXPECT_EQ(ProbeValue(decoded, "chroma_location"), k.siting);
        std::vector<uint8_t> written = RawPictures(decoded, "", "", "yuv422p");
        const size_t plane = (size_t)k.width * k.height, pictureBytes = plane * 2;
        ASSERT_EQ(written.size(), frames * pictureBytes);

        // The codec's samples of each frame, split into the same planes.
        std::vector<uint8_t> file = ReadBytes(encoded);
        const uint8_t* strf = (const uint8_t*)memmem(file.data(), file.size(), "strf", 4);
        ASSERT_NE(strf, nullptr);
        const uint8_t* block = strf + 8;
        DWORD_PTR id = OpenCodecInstance(DriverProc, ICMODE_DECOMPRESS);
        BITMAPINFOHEADER output;
        ASSERT_TRUE(BeginDecompression(DriverProc, id, block, &output, HOST_FOURCC_UYVY).ok());
        FORMAT_BLOCK format(block, block + 96), scratch;
        std::vector<CHUNK> chunks = AviChunks(file);
        ASSERT_EQ(chunks.size(), (size_t)frames);
        for (int f = 0; f < frames; ++f) {
            std::vector<uint8_t> uyvy(pictureBytes);
            ASSERT_EQ(DecompressFrame(DriverProc, id, format, &scratch, file.data() + chunks[f].offset, chunks[f].size,
                                      &output, uyvy.data()),
                      ICERR_OK);
            std::vector<uint8_t> planes(pictureBytes);
            uint8_t* const to[3] = {planes.data(), planes.data() + plane, planes.data() + plane + plane / 2};
            const size_t pitches[3] = {(size_t)k.width, (size_t)k.width / 2, (size_t)k.width / 2};
            SplitUyvyLines(uyvy.data(), k.width, k.height, to, pitches, k.height);
            EXPECT_TRUE(std::equal(planes.begin(), planes.end(), written.begin() + (long)(f * pictureBytes)))
                << "frame " << f;
        }
        DriverProc(id, nullptr, ICM_DECOMPRESS_END, 0, 0);
        CloseCodecInstance(DriverProc, id);
    }
}

// Each kind of output FFmpeg writes for the name, with --start and --frames.
TEST_F(VexaTest, DecodesIntoPicturesY4mAndLosslessFfv1) {
    std::string encoded = Path("bars.avi");
    VexaOk("encode -o '" + encoded + "' --resolution '15:1s(PAL)' --frames 5 --quiet");
    std::string raw = Path("raw.avi"), ffv1 = Path("archive.mkv"), yuv = Path("yuv.mkv"), y4m = Path("out.y4m");
    VexaOk("decode '" + encoded + "' -o '" + raw + "' --quiet");
    VexaOk("decode '" + encoded + "' -o '" + ffv1 + "' --quiet");
    VexaOk("decode '" + encoded + "' -o '" + yuv + "' --pix-fmt yuv422p --quiet");
    VexaOk("decode '" + encoded + "' -o '" + y4m + "' --quiet");
    EXPECT_EQ(Probe(ffv1, "codec_name,pix_fmt,width,height,nb_read_packets"),
              "codec_name=ffv1\nwidth=352\nheight=288\npix_fmt=bgr0\nnb_read_packets=5\n");
    // Every FFV1 frame is a key frame, decodable by itself.
    RUN_RESULT keys = Shell("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + ffv1 + "'");
    EXPECT_EQ(keys.out, "K_\nK_\nK_\nK_\nK_\n");
    EXPECT_EQ(Probe(y4m, "codec_name,pix_fmt,width,height,nb_read_packets"),
              "codec_name=rawvideo\nwidth=352\nheight=288\npix_fmt=yuv444p\nnb_read_packets=5\n");
    std::vector<uint8_t> pictures = RawPictures(raw);
    EXPECT_EQ(pictures.size(), 5u * 352 * 288 * 3);
    // FFV1 of the codec's own RGB, the default, is lossless. The YUV files are tagged with
    // their video-level range, which FFmpeg expands when it makes RGB of
    // them, as --levels computer does.
    EXPECT_EQ(RawPictures(ffv1), pictures);
    std::string full = Path("full.avi");
    VexaOk("decode '" + encoded + "' -o '" + full + "' --levels computer --quiet");
    std::vector<uint8_t> expanded = RawPictures(full);
    // The yuv422p file holds the fields' own samples: FFmpeg brings their
    // colour to full width another way than the codec's decoder does, which
    // the colour bars' edges show.
    EXPECT_GE(Psnr(RawPictures(yuv), expanded), 33.0);
    EXPECT_GE(Psnr(RawPictures(y4m), expanded), 40.0);

    std::string folder = Path("pictures");
    VexaOk("decode '" + encoded + "' -o '" + folder + "/' --start 1 --frames 3 --quiet");
    std::string part = Path("part.avi");
    // A run that --frames ends early says nothing of a cut: the file is whole.
    RUN_RESULT some = Vexa("decode '" + encoded + "' -o '" + part + "' --start 1 --frames 3");
    EXPECT_EQ(some.status, 0) << some.err;
    EXPECT_TRUE(Contains(some.err, "3 frames of ")) << some.err;
    EXPECT_FALSE(Contains(some.err, "cut")) << some.err;
    std::vector<uint8_t> middle = RawPictures(part);
    const size_t picture = 352 * 288 * 3;
    ASSERT_EQ(middle.size(), 3 * picture);
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), pictures.begin() + (long)picture));
    for (int n = 0; n < 5; ++n) {
        char name[32];
        snprintf(name, sizeof name, "/frame%05d.png", n);
        EXPECT_EQ(Exists(folder + name), n >= 1 && n <= 3) << name;
    }
    std::vector<uint8_t> second = RawPictures(folder + "/frame00002.png");
    EXPECT_TRUE(std::equal(second.begin(), second.end(), pictures.begin() + (long)(2 * picture)));
}

struct ERROR_CASE {
    const char* arguments;  // {dir} stands for the test's folder
    int status;
    const char* words;      // what the one line on standard error says
};

TEST_F(VexaTest, EveryErrorIsOneLineAndANonZeroExit) {
    WriteBytes(Path("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    RUN_RESULT made = Shell("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=5 -frames:v 2 -c:v mjpeg '" +
                            Path("other.avi") + "'");
    ASSERT_EQ(made.status, 0) << made.err;
    VexaOk("encode -o '" + Path("ok.avi") + "' --frames 1 --quiet");
    const ERROR_CASE cases[] = {
        {"encode '{dir}/missing.mp4' -o '{dir}/x.avi'", 1, "missing.mp4: no such file"},
        {"encode '{dir}/notes.txt' -o '{dir}/x.avi'", 1, "notes.txt: not a video"},
        {"decode '{dir}/missing.avi' -o '{dir}/x.y4m'", 1, "missing.avi: no such file"},
        {"decode '{dir}/notes.txt' -o '{dir}/x.y4m'", 1, "notes.txt: not a video"},
        {"decode '{dir}/other.avi' -o '{dir}/x.y4m'", 1, "not a TQXn stream (its video is mjpeg)"},
        {"info '{dir}/other.avi'", 1, "not a TQXn stream"},
        {"encode -o '{dir}/x.avi' --resolution 19:1 --standard pal", 1, "unknown resolution \"19:1\""},
        {"encode -o '{dir}/x.avi' --resolution 20:1", 1, "needs --standard"},
        {"encode -o '{dir}/x.avi' --resolution '20:1(PAL)' --standard ntsc", 1, "not a ntsc resolution"},
        {"encode -o '{dir}/no/such/folder/x.avi' --frames 1", 1, "x.avi: cannot write"},
        {"decode '{dir}/ok.avi' -o '{dir}/no/such/folder/x.mkv'", 1, "x.mkv: cannot write"},
        {"decode '{dir}/ok.avi' -o '{dir}/x.unknownformat'", 1, "knows no format"},
        {"encode -o '{dir}/x.avi' --frames many", 2, "--frames wants a whole number"},
        {"decode '{dir}/ok.avi' -o '{dir}/x.avi' --on-error ignore", 2, "--on-error wants repeat|skip|stop"},
        {"encode -o '{dir}/ok.avi' --frames 1", 1, "ok.avi: already exists (-y overwrites it)"},
        {"encode '{dir}/ok.avi' -o '{dir}/ok.avi' -y", 1, "is the input file"},
        {"decode '{dir}/ok.avi' -o '{dir}/ok.avi' -y", 1, "is the input file"},
        {"decode '{dir}/ok.avi' -o -", 1, "say which container with -f"},
        {"decode '{dir}/ok.avi' -o '{dir}/x.mkv' --pix-fmt purple", 1, "knows no pixel format \"purple\""},
        {"decode '{dir}/ok.avi' -o '{dir}/x.mkv' --audio-out '{dir}/x.wav'", 1, "has no sound track"},
        {"encode -o '{dir}/x.avi' --field-order sideways", 2, "--field-order wants tff|bff|progressive"},
        {"encode --bogus", 2, "unknown option --bogus"},
        {"transcode x", 2, "unknown command \"transcode\""},
    };
    for (const ERROR_CASE& c : cases) {
        std::string arguments = c.arguments;
        for (size_t at; (at = arguments.find("{dir}")) != std::string::npos;)
            arguments.replace(at, 5, config_.path());
        SCOPED_TRACE(arguments);
        RUN_RESULT r = Vexa(arguments);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(LineCount(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("vexa: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
    }
}

// Every command's help and the man page come from its manual: each option
// the parser takes is shown by --help, at length by --help-all, and in the
// page's OPTIONS under its command, and the page has every section.
TEST_F(VexaTest, HelpAndTheManPageShowEveryOption) {
    // Text as the help fills it: runs of spaces and line ends as one space.
    auto squeeze = [](const std::string& text) {
        std::string out;
        for (char c : text)
            if (!isspace((unsigned char)c)) out += c;
            else if (!out.empty() && out.back() != ' ') out += ' ';
        return out;
    };
    RUN_RESULT program = Vexa("--help");
    EXPECT_EQ(program.status, 0);
    RUN_RESULT page = Shell("zcat '" VEXA_MAN_PAGE_PATH "'");
    ASSERT_EQ(page.status, 0) << page.err;
    size_t at = 0;
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH \"EXIT STATUS\"",
                                ".SH EXAMPLES", ".SH ENVIRONMENT", ".SH FILES", ".SH \"SEE ALSO\""}) {
        at = page.out.find(std::string("\n") + section + "\n", at);
        EXPECT_NE(at, std::string::npos) << section << " missing or out of order";
    }
    size_t options = page.out.find("\n.SH OPTIONS\n"), exit = page.out.find("\n.SH \"EXIT STATUS\"");
    ASSERT_NE(options, std::string::npos);
    for (const COMMAND_MANUAL* m : CommandManuals()) {
        SCOPED_TRACE(m->name);
        EXPECT_NE(program.out.find(std::string("\n  ") + m->name), std::string::npos) << program.out;
        RUN_RESULT brief = Vexa(std::string(m->name) + " --help");
        RUN_RESULT full = Vexa(std::string(m->name) + " --help-all");
        std::string fullText = squeeze(full.out);
        EXPECT_EQ(brief.status, 0);
        EXPECT_EQ(full.status, 0);
        EXPECT_EQ(brief.out.rfind(std::string("usage: vexa ") + m->name, 0), 0u) << brief.out;
        EXPECT_TRUE(brief.err.empty());
        size_t from = page.out.find(std::string(".SS \"vexa ") + m->name + "\"", options);
        size_t to = page.out.find(".SS ", from + 1);
        ASSERT_LT(from, exit);
        std::string ownOptions = page.out.substr(from, std::min(to, exit) - from);
        for (const OPTION_ROW& o : m->options) {
            SCOPED_TRACE(o.name);
            EXPECT_NE(brief.out.find(std::string("--") + o.name), std::string::npos);
            EXPECT_NE(fullText.find(squeeze(o.help)), std::string::npos);
            if (o.more) EXPECT_NE(fullText.find(squeeze(o.more)), std::string::npos);
            std::string roffName = std::string("\\-\\-") + o.name;
            for (size_t dash; (dash = roffName.find('-', 4)) != std::string::npos && roffName[dash - 1] != '\\';)
                roffName.insert(dash, "\\");
            EXPECT_NE(ownOptions.find(roffName), std::string::npos) << roffName;
        }
    }
}

TEST_F(VexaTest, TheResolutionList) {
    RUN_RESULT list = Vexa("encode --resolution list");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(LineCount(list.out), 28 + 4) << list.out;
    for (const char* name : {"15:1s(NTSC)", "1:1(PAL)", "35:1p(NTSC)", "28:1p(PAL)", "1:1p(PAL)"})
        EXPECT_NE(list.out.find(std::string("  ") + name + " "), std::string::npos) << name;
}

// The dialogs on the terminal, driven from a pipe: what Close keeps is what
// the next encode produces, and the video-level option is the dialog's box.
TEST_F(VexaTest, ConfigureAboutAndSourceLevelsGoThroughTheDialogs) {
    RUN_RESULT configure = Vexa("configure", "NTSC\nProgressive\n28:1\nClose\n");
    ASSERT_EQ(configure.status, 0) << configure.err;
    EXPECT_NE(configure.out.find("Vexa AVI Codec Configuration"), std::string::npos);
    EXPECT_NE(configure.out.find("(Vexa AVI Codec Configuration closed with 1)"), std::string::npos) << configure.out;
    std::string encoded = Path("configured.avi");
    VexaOk("encode -o '" + encoded + "' --frames 1 --quiet");
    RUN_RESULT info = Vexa("info '" + encoded + "'");
    EXPECT_NE(info.out.find("resolutionName     \"28:1p(NTSC)\""), std::string::npos) << info.out;

    RUN_RESULT about = Vexa("about", "escape\nOK\n");
    EXPECT_EQ(about.status, 0) << about.err;
    EXPECT_NE(about.out.find("Vexa AVI Codec 2.0d2 for Linux"), std::string::npos) << about.out;
    EXPECT_NE(about.out.find("(Vexa AVI Codec Information closed with 1)"), std::string::npos) << about.out;

    // The user leaving without Close keeps nothing from the dialog.
    EXPECT_EQ(Vexa("configure", "").status, 0);

    std::string computer = Path("computer.avi"), video = Path("video.avi");
    VexaOk("encode -o '" + computer + "' --frames 1 --source-levels computer --quiet");
    RUN_RESULT shown = Vexa("configure", "escape\n");
    EXPECT_NE(shown.out.find("[ ] Source has ITU-R 601 video levels"), std::string::npos) << shown.out;
    VexaOk("encode -o '" + video + "' --frames 1 --source-levels video --quiet");
    shown = Vexa("configure", "escape\n");
    EXPECT_NE(shown.out.find("[x] Source has ITU-R 601 video levels"), std::string::npos) << shown.out;
    // Level mapping changes the coded pictures.
    EXPECT_NE(ReadBytes(computer), ReadBytes(video));
}

TEST_F(VexaTest, VerboseShowsTheCodecsReportAndDemoRunsWhole) {
    // The report goes to standard error with every other message.
    RUN_RESULT encode = Vexa("encode -o '" + Path("v.avi") + "' --frames 3 --verbose");
    ASSERT_EQ(encode.status, 0) << encode.err;
    EXPECT_NE(encode.err.find("Compression performance seconds/cycle"), std::string::npos) << encode.err;
    EXPECT_NE(encode.err.find("   3 cycles"), std::string::npos) << encode.err;
    EXPECT_TRUE(encode.out.empty()) << encode.out;
    RUN_RESULT decode = Vexa("decode '" + Path("v.avi") + "' -o '" + Path("v.y4m") + "' --verbose");
    ASSERT_EQ(decode.status, 0) << decode.err;
    EXPECT_NE(decode.err.find("Decompression performance seconds/cycle"), std::string::npos) << decode.err;

    RUN_RESULT demo = Vexa("demo --frames 4 --resolution '20:1(PAL)' --keep '" + Path("demo") + "'");
    ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
    EXPECT_NE(demo.out.find("4 frames, 4 with an intact layout, 4 showing their own frame number"), std::string::npos)
        << demo.out;
    EXPECT_NE(demo.out.find("PSNR:"), std::string::npos);
    EXPECT_TRUE(Exists(Path("demo/decoded00000.png")));
}

}  // namespace

#endif
