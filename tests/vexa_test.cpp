// The vexa host, run as a user runs it. What it writes is read back by
// FFmpeg's own tools (ffprobe, ffmpeg and its MJPEG decoder), and the stream
// format is compared with what the codec hands a host through DriverProc.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

#ifdef VEXA_TOOL_PATH

namespace {

struct RUN_RESULT {
    int status = -1;
    std::string out, err;
};

std::string ReadText(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::string text = ReadText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

bool Exists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

int LineCount(const std::string& text) {
    int n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Every test gets its own folder and its own codec settings.
class VexaTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return config_.path() + "/" + name; }

    RUN_RESULT Shell(const std::string& command, const std::string& input = std::string()) const {
        std::string in = Path("stdin.txt"), out = Path("stdout.txt"), err = Path("stderr.txt");
        WriteBytes(in, std::vector<uint8_t>(input.begin(), input.end()));
        std::string line = command + " <'" + in + "' >'" + out + "' 2>'" + err + "'";
        RUN_RESULT r;
        int status = system(line.c_str());
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = ReadText(out);
        r.err = ReadText(err);
        return r;
    }
    RUN_RESULT Vexa(const std::string& arguments, const std::string& input = std::string()) const {
        return Shell(std::string("'") + VEXA_TOOL_PATH + "' " + arguments, input);
    }
    void VexaOk(const std::string& arguments, const std::string& input = std::string()) const {
        RUN_RESULT r = Vexa(arguments, input);
        ASSERT_EQ(r.status, 0) << "vexa " << arguments << "\n" << r.err;
    }

    // A source clip made by FFmpeg: smooth moving colour with a band of
    // alternating lines, which a swapped field order turns inside out.
    std::string MakeSource(int width, int height, int frames) const {
        char name[64];
        snprintf(name, sizeof name, "source-%dx%d.avi", width, height);
        std::string path = Path(name);
        char command[1024];
        snprintf(command, sizeof command,
                 "ffmpeg -v error -y -f lavfi -i \"nullsrc=size=%dx%d:rate=25,format=gbrp,geq="
                 "r='if(gt(Y,H*3/4),if(mod(Y,2),60,190),128+100*sin(X/41+N/4)*cos(Y/53))':"
                 "g='if(gt(Y,H*3/4),if(mod(Y,2),70,180),128+90*cos(X/29-Y/37+N/5))':"
                 "b='128+80*sin((X+Y)/61+N/6)'\" -frames:v %d -pix_fmt bgr24 -c:v rawvideo '%s'",
                 width, height, frames, path.c_str());
        RUN_RESULT r = Shell(command);
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }

    // The pictures of any video FFmpeg reads, as packed 24-bit RGB, with an
    // optional filter (crop) first.
    std::vector<uint8_t> RawPictures(const std::string& path, const std::string& before = std::string(),
                                     const std::string& filter = std::string()) const {
        std::string raw = Path("pictures.rgb");
        std::string command = "ffmpeg -v error -y " + before + " -i '" + path + "' " +
                              (filter.empty() ? "" : "-vf " + filter + " ") + "-f rawvideo -pix_fmt rgb24 '" + raw + "'";
        RUN_RESULT r = Shell(command);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
        return ReadBytes(raw);
    }

    std::string Probe(const std::string& path, const std::string& entries) const {
        RUN_RESULT r = Shell("ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=" + entries +
                             " -of default=noprint_wrappers=1 '" + path + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    TempConfigHome config_;
};

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return -1;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        int d = a[i] - b[i];
        sum += d * d;
    }
    double mse = sum / (double)a.size();
    return mse == 0 ? INFINITY : 10 * log10(255.0 * 255.0 / mse);
}

// The chunks of an AVI file's "movi" list: offset of the data and its size.
struct CHUNK {
    size_t offset;
    uint32_t size;
};
std::vector<CHUNK> VideoChunks(const std::vector<uint8_t>& file) {
    std::vector<CHUNK> chunks;
    const uint8_t* d = file.data();
    size_t movi = 0;
    for (size_t i = 12; i + 12 <= file.size() && !movi; ++i)
        if (!memcmp(d + i, "LIST", 4) && !memcmp(d + i + 8, "movi", 4)) movi = i;
    if (!movi) return chunks;
    uint32_t listSize;
    memcpy(&listSize, d + movi + 4, 4);
    size_t end = movi + 8 + listSize;
    for (size_t p = movi + 12; p + 8 <= end && p + 8 <= file.size();) {
        uint32_t size;
        memcpy(&size, d + p + 4, 4);
        if (!memcmp(d + p, "00dc", 4)) chunks.push_back({p + 8, size});
        p += 8 + size + (size & 1);
    }
    return chunks;
}

// The stream format block the codec gives a host for this choice.
std::vector<uint8_t> CodecFormatBlock(int code, int standard, int width, int height) {
    LoadedCodec codec;
    EXPECT_TRUE(codec.ok());
    DWORD_PTR id = codec.Open();
    uint8_t state[8] = {'M', 'C', (uint8_t)code, 0, (uint8_t)standard, 0, 0, 0};
    EXPECT_EQ(codec.Send(id, ICM_SETSTATE, (LPARAM)state, 8), 8);
    BITMAPINFOHEADER input;
    memset(&input, 0, sizeof input);
    input.biSize = sizeof input;
    input.biWidth = width;
    input.biHeight = height;
    input.biPlanes = 1;
    input.biBitCount = 24;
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
// TQXn stream of the right size, rate and frame count.
TEST_F(VexaTest, RoundTripOfEachKindOfResolution) {
    const ROUND_TRIP_CASE cases[] = {
        {"15:1s(NTSC)", 352, 243, 248, true, 33.5},  {"2:1s(PAL)", 352, 288, 296, true, 48.0},
        {"20:1(NTSC)", 720, 486, 248, false, 38.5},  {"10:1(PAL)", 720, 576, 296, false, 41.5},
        {"1:1(NTSC)", 720, 486, 248, false, 46.5},   {"35:1p(PAL)", 720, 576, 592, true, 28.3},
        {"2:1p(NTSC)", 720, 486, 496, true, 47.4},   {"1:1p(PAL)", 720, 576, 592, false, 46.6},
    };
    const int frames = 3;
    for (const ROUND_TRIP_CASE& c : cases) {
        SCOPED_TRACE(c.resolution);
        std::string source = MakeSource(c.width, c.height, frames);
        std::string encoded = Path("encoded.avi"), decoded = Path("decoded.avi");
        VexaOk("encode '" + source + "' -o '" + encoded + "' --resolution '" + c.resolution + "' --quiet");
        char expected[160];
        snprintf(expected, sizeof expected, "codec_tag_string=TQXn\nwidth=%d\nheight=%d\nr_frame_rate=25/1\nnb_read_packets=%d\n",
                 c.width, c.height, frames);
        EXPECT_EQ(Probe(encoded, "codec_tag_string,width,height,r_frame_rate,nb_read_packets"), expected);

        VexaOk("decode '" + encoded + "' -o '" + decoded + "' --quiet");
        std::vector<uint8_t> original = RawPictures(source), back = RawPictures(decoded);
        ASSERT_EQ(back.size(), original.size());
        EXPECT_GE(Psnr(original, back), c.minimumPsnr);

        if (c.ffmpegReadsFrames && strstr(c.resolution, "1:1") == nullptr) {
            // FFmpeg's MJPEG decoder sees the coded field with its blank
            // lines on top; without them it shows what the codec decodes.
            char crop[64];
            snprintf(crop, sizeof crop, "crop=%d:%d:0:%d", c.width, c.height, c.codedLines - c.height);
            std::vector<uint8_t> theirs = RawPictures(encoded, "-vcodec mjpeg", crop);
            ASSERT_EQ(theirs.size(), original.size());
            EXPECT_GE(Psnr(theirs, back), 38.0);
            EXPECT_GE(Psnr(theirs, original), c.minimumPsnr - 3.0);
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
    std::vector<CHUNK> chunks = VideoChunks(file);
    ASSERT_EQ(chunks.size(), 6u);
    file[chunks[2].offset + 19] ^= 0x04;            // frame 2: second copy of field 1's size
    file[chunks[4].offset + chunks[4].size - 1] = 0;  // frame 4: field 2 loses its end marker
    WriteBytes(bad, file);

    RUN_RESULT intact = Vexa("info '" + good + "'");
    EXPECT_EQ(intact.status, 0) << intact.err;
    EXPECT_NE(intact.out.find("resolutionName     \"20:1(NTSC)\""), std::string::npos) << intact.out;
    EXPECT_NE(intact.out.find("Layout: all 6 frames intact"), std::string::npos) << intact.out;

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

// Each kind of output FFmpeg writes for the name, with --start and --frames.
TEST_F(VexaTest, DecodesIntoPicturesY4mAndLosslessFfv1) {
    std::string encoded = Path("bars.avi");
    VexaOk("encode -o '" + encoded + "' --resolution '15:1s(PAL)' --frames 5 --quiet");
    std::string raw = Path("raw.avi"), ffv1 = Path("lossless.mkv"), y4m = Path("out.y4m");
    VexaOk("decode '" + encoded + "' -o '" + raw + "' --quiet");
    VexaOk("decode '" + encoded + "' -o '" + ffv1 + "' --quiet");
    VexaOk("decode '" + encoded + "' -o '" + y4m + "' --quiet");
    EXPECT_EQ(Probe(ffv1, "codec_name,width,height,nb_read_packets"),
              "codec_name=ffv1\nwidth=352\nheight=288\nnb_read_packets=5\n");
    EXPECT_EQ(Probe(y4m, "codec_name,pix_fmt,width,height,nb_read_packets"),
              "codec_name=rawvideo\nwidth=352\nheight=288\npix_fmt=yuv444p\nnb_read_packets=5\n");
    std::vector<uint8_t> pictures = RawPictures(raw);
    EXPECT_EQ(pictures.size(), 5u * 352 * 288 * 3);
    EXPECT_EQ(RawPictures(ffv1), pictures);
    EXPECT_GE(Psnr(RawPictures(y4m), pictures), 40.0);

    std::string folder = Path("pictures");
    VexaOk("decode '" + encoded + "' -o '" + folder + "/' --start 1 --frames 3 --quiet");
    std::string part = Path("part.avi");
    VexaOk("decode '" + encoded + "' -o '" + part + "' --start 1 --frames 3 --quiet");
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

TEST_F(VexaTest, HelpForEveryCommandAndTheResolutionList) {
    for (const char* command : {"encode", "decode", "info", "configure", "about", "demo"}) {
        SCOPED_TRACE(command);
        RUN_RESULT r = Vexa(std::string(command) + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: vexa ") + command, 0), 0u) << r.out;
        EXPECT_TRUE(r.err.empty());
    }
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
    RUN_RESULT encode = Vexa("encode -o '" + Path("v.avi") + "' --frames 3 --verbose");
    ASSERT_EQ(encode.status, 0) << encode.err;
    EXPECT_NE(encode.out.find("Compression performance seconds/cycle"), std::string::npos) << encode.out;
    EXPECT_NE(encode.out.find("   3 cycles"), std::string::npos) << encode.out;
    RUN_RESULT decode = Vexa("decode '" + Path("v.avi") + "' -o '" + Path("v.y4m") + "' --verbose");
    ASSERT_EQ(decode.status, 0) << decode.err;
    EXPECT_NE(decode.out.find("Decompression performance seconds/cycle"), std::string::npos) << decode.out;

    RUN_RESULT demo = Vexa("demo --frames 4 --resolution '20:1(PAL)' --keep '" + Path("demo") + "'");
    ASSERT_EQ(demo.status, 0) << demo.out << demo.err;
    EXPECT_NE(demo.out.find("4 frames, 4 with an intact layout, 4 showing their own frame number"), std::string::npos)
        << demo.out;
    EXPECT_NE(demo.out.find("PSNR:"), std::string::npos);
    EXPECT_TRUE(Exists(Path("demo/decoded00000.png")));
}

}  // namespace

#endif
