// The VLC module in VLC itself: cvlc (run as an unprivileged user, as VLC
// refuses root) reads TQXn files written by vexa with VLC's own AVI
// demuxer, decodes them with the module of this build and hands the
// pictures (the fields' own 4:2:2 samples) to its transcoder, which turns
// them into raw RGB with VLC's own conversion; they must be the pictures
// vexa decode gives, in every channel, within that conversion's rounding:
// by default those it expands to the full range (--levels computer), on
// asking its own.
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#if VEXA_WITH_GST
#include <gst/gst.h>
#endif

#include "tests/player_support.h"

using namespace player_test;

namespace {

std::string g_Folder;  // scratch folder, open to the user VLC runs as
std::string g_NoVlc;   // why VLC is not tried, when it is not
int g_Runs = 0;

std::string Log(const std::string& name) { return g_Folder + "/" + name + "-" + std::to_string(++g_Runs) + ".log"; }

void Run(const std::vector<std::string>& args) {
    std::string log = Log("run");
    int status = RunProgram(args, log);
    if (status != 0) ADD_FAILURE() << args[0] << " " << args[1] << " failed (" << status << "):\n" << ReadFile(log);
}

// A file of vexa's test signal at the resolution.
std::string TestFile(const std::string& resolution, int frames) {
    std::string file = g_Folder + "/" + Safe(resolution) + "-" + std::to_string(frames) + ".avi";
    if (!Exists(file))
        Run({VEXA_TOOL_PATH, "encode", "-o", file, "--resolution", resolution, "--frames", std::to_string(frames),
             "--quiet"});
    chmod(file.c_str(), 0644);
    return file;
}

// The codec's own pictures of a file: vexa decode's uncompressed AVI, read
// back by FFmpeg as top-down BGR rows.
std::vector<std::string> ReferenceFrames(const std::string& file, int width, int height,
                                         const std::string& levels = "computer") {
    std::string avi = file + "." + levels + ".avi", raw = file + "." + levels + ".bgr";
    if (!Exists(raw)) {
        Run({VEXA_TOOL_PATH, "decode", file, "-o", avi, "--levels", levels, "--quiet"});
        Run({"ffmpeg", "-v", "error", "-i", avi, "-f", "rawvideo", "-pix_fmt", "bgr24", raw});
    }
    return SplitFrames(ReadFile(raw), width, height);
}

std::vector<std::string> Lines(const std::string& log, const std::string& containing);

// VLC's conversion of the samples to RGB and the codec's own differ by
// their rounding and the colour up-sampling: less than this in every
// channel, where exchanged red and blue differ by tens.
const double kConversionTolerance = 3.0;

// Whether picture is reference[index] in every channel, and nearer it than
// any other reference picture that differs from it.
::testing::AssertionResult IsPicture(const std::string& picture, const std::vector<std::string>& reference,
                                     size_t index) {
    for (int c = 0; c < 3; ++c) {
        double d = ChannelDifference(picture, reference[index], c);
        if (d > kConversionTolerance)
            return ::testing::AssertionFailure() << "channel " << c << " differs by " << d << " on average";
    }
    double own = 0;
    for (int c = 0; c < 3; ++c) own += ChannelDifference(picture, reference[index], c);
    for (size_t j = 0; j < reference.size(); ++j) {
        if (reference[j] == reference[index]) continue;
        double other = 0;
        for (int c = 0; c < 3; ++c) other += ChannelDifference(picture, reference[j], c);
        if (other <= own) return ::testing::AssertionFailure() << "nearer picture " << j << " than " << index;
    }
    return ::testing::AssertionSuccess();
}

struct VLC_RUN {
    int status = -1;
    std::string log;                  // everything VLC said, debug messages included
    std::vector<std::string> frames;  // the pictures, top-down BGR rows
};

// cvlc with the module of this build (a copy in the scratch folder, with
// the codec library beside it, so that the user VLC runs as can read them),
// and VLC's own modules for the rest. VLC refuses to run as root.
VLC_RUN RunVlc(const std::string& file, const std::vector<std::string>& options, int width, int height,
               const std::string& raw) {
    std::vector<std::string> args;
    if (geteuid() == 0) args = {"runuser", "-u", "nobody", "--"};
    args.insert(args.end(), {"env", "HOME=" + g_Folder + "/home", "XDG_CONFIG_HOME=" + g_Folder + "/home",
                             "VLC_PLUGIN_PATH=" + g_Folder + "/plugins", "LD_LIBRARY_PATH=" + g_Folder + "/lib"});
    args.insert(args.end(), {"cvlc", "-vv", "--no-audio", "--no-video-title-show", "--play-and-exit"});
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(file);
    VLC_RUN run;
    std::string log = Log("vlc");
    run.status = RunProgram(args, log);
    run.log = ReadFile(log);
    std::string bytes = ReadFile(raw);
    if (!raw.empty()) {
        // The raw video output begins with a line naming the format and
        // writes a line before each picture.
        if (bytes.compare(0, 5, "RV24 ") == 0) {
            size_t at = bytes.find('\n') + 1;
            size_t frameBytes = (size_t)width * height * 3;
            while (at + 6 + frameBytes <= bytes.size() && bytes.compare(at, 6, "FRAME\n") == 0) {
                run.frames.push_back(bytes.substr(at + 6, frameBytes));
                // VLC's conversion writes RV24 red first in memory.
                std::string& f = run.frames.back();
                for (size_t i = 0; i + 2 < f.size(); i += 3) std::swap(f[i], f[i + 2]);
                at += 6 + frameBytes;
            }
        } else {
            run.frames = SplitFrames(bytes, width, height);
        }
    }
    return run;
}

// The pictures of a file through VLC's transcoder, as fast as it can, as
// top-down BGR rows. VLC turns the module's 4:2:2 samples into RGB with its
// own conversion, which follows the pictures' colour tags. It makes every
// picture size even, and a converter on the way would stretch an odd
// number of lines to it: a picture of odd height leaves as the samples
// themselves with a black line added at the bottom, FFmpeg's conversion
// (BT.601 at video levels, as the module tags them) turns them into RGB and
// the line is left out again. VLC hands each frame of the file on when the
// next one comes, and on the way to its transcoder the last one is never
// handed on: it never reaches the decoder.
VLC_RUN Transcode(const std::string& file, int width, int height, const std::vector<std::string>& more = {}) {
    const int runNumber = g_Runs + 1;
    std::string raw = g_Folder + "/transcoded-" + std::to_string(runNumber) + ".raw";
    const bool odd = height % 2 != 0;
    std::string sout = odd ? "--sout=#transcode{vcodec=I422,vfilter=croppadd{paddbottom=1}}"
                           : "--sout=#transcode{vcodec=RV24}";
    std::vector<std::string> options = {sout + ":std{access=file,mux=raw,dst=" + raw + "}"};
    options.insert(options.end(), more.begin(), more.end());
    VLC_RUN run = RunVlc(file, options, width, height, odd ? "" : raw);
    if (odd) {
        std::string rgb = raw + ".bgr";
        int status = RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv422p", "-s",
                                 std::to_string(width) + "x" + std::to_string(height + 1), "-color_range", "tv",
                                 "-colorspace", "bt470bg", "-i", raw, "-f", "rawvideo", "-pix_fmt", "bgr24", rgb},
                                Log("ffmpeg"));
        EXPECT_EQ(status, 0);
        run.frames = SplitFrames(ReadFile(rgb), width, height + 1);
        for (std::string& f : run.frames) f.resize((size_t)width * height * 3);
        return run;
    }
    // VLC's conversion writes RV24 red first in memory.
    for (std::string& f : run.frames)
        for (size_t i = 0; i + 2 < f.size(); i += 3) std::swap(f[i], f[i + 2]);
    return run;
}

// Whether VLC's video output was told the pictures are interlaced: its raw
// video output says so when it writes them as they are.
bool ShownAsInterlaced(const std::string& file) {
    std::string raw = g_Folder + "/shown-" + std::to_string(g_Runs + 1) + ".raw";
    VLC_RUN run = RunVlc(file, {"--vout=yuv", "--yuv-file=" + raw, "--yuv-chroma=RV24", "--deinterlace=0"}, 0, 0, "");
    EXPECT_EQ(run.status, 0) << run.log;
    return !Lines(run.log, "Received a non progressive frame").empty();
}

std::vector<std::string> Lines(const std::string& log, const std::string& containing) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        std::string line = log.substr(at, end - at);
        if (line.find(containing) != std::string::npos) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

#define SKIP_WITHOUT_VLC() \
    if (!g_NoVlc.empty()) GTEST_SKIP() << g_NoVlc

struct KIND {
    const char* resolution;
    int width, height;
    const char* aspect;  // the sample aspect, as VLC's transcoder states it
    bool interlaced;
};

// Every kind of frame: one JPEG field, two JPEG fields of either order, one
// progressive JPEG frame, and the uncompressed kinds.
const KIND kKinds[] = {
    {"15:1s(NTSC)", 352, 243, "0.909091:1", false}, {"2:1s(PAL)", 352, 288, "1.090909:1", false},
    {"20:1(NTSC)", 720, 486, "0.909091:1", true},   {"10:1(PAL)", 720, 576, "1.090909:1", true},
    {"35:1p(NTSC)", 720, 486, "0.909091:1", false}, {"2:1p(PAL)", 720, 576, "1.090909:1", false},
    {"1:1(NTSC)", 720, 486, "0.909091:1", true},    {"1:1(PAL)", 720, 576, "1.090909:1", true},
    {"1:1p(NTSC)", 720, 486, "0.909091:1", false},
};

void PrintTo(const KIND& kind, std::ostream* out) { *out << kind.resolution; }

class VlcPictures : public ::testing::TestWithParam<KIND> {};

// The codec's pictures, in order, none missing, of the resolution's size
// and sample aspect; interlaced where the resolution has two fields.
TEST_P(VlcPictures, AreTheCodecsOwn) {
    SKIP_WITHOUT_VLC();
    const KIND& k = GetParam();
    const int frames = 4;
    std::string file = TestFile(k.resolution, frames);
    std::vector<std::string> reference = ReferenceFrames(file, k.width, k.height);
    ASSERT_EQ(reference.size(), (size_t)frames);
    VLC_RUN run = Transcode(file, k.width, k.height);
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_FALSE(Lines(run.log, "using video decoder module \"vexa\"").empty()) << run.log;
    EXPECT_TRUE(Lines(run.log, " is damaged (").empty()) << run.log;
    std::string size = std::to_string(k.width) + "x" + std::to_string(k.height);
    EXPECT_FALSE(Lines(run.log, "source " + size + ", destination").empty()) << run.log;
    EXPECT_FALSE(Lines(run.log, std::string("source pixel aspect is ") + k.aspect).empty()) << run.log;
    ASSERT_EQ(run.frames.size(), (size_t)frames - 1) << run.log;
    for (size_t i = 0; i < run.frames.size(); ++i) EXPECT_TRUE(IsPicture(run.frames[i], reference, i)) << "frame " << i;
    // The colour bars tell red from blue: exchanged, they are far apart.
    EXPECT_GT(ChannelDifference(run.frames[0], reference[0], 2, true), 10 * kConversionTolerance);
    EXPECT_GT(ChannelDifference(run.frames[0], reference[0], 0, true), 10 * kConversionTolerance);
    EXPECT_FALSE(Lines(run.log, "I422").empty()) << run.log;
    EXPECT_EQ(ShownAsInterlaced(file), k.interlaced);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, VlcPictures, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KIND>& info) { return Safe(info.param.resolution); });

// The first picture VLC shows of a file, deinterlaced by its "bob"
// deinterlacer, which stretches each field to a picture of its own, the
// field the pictures say comes first first.
std::string FirstBobPicture(const std::string& file, int width, int height) {
    std::string raw = g_Folder + "/bob-" + std::to_string(g_Runs + 1) + ".raw";
    VLC_RUN run = RunVlc(file, {"--vout=yuv", "--yuv-file=" + raw, "--yuv-chroma=RV24", "--deinterlace=1",
                                "--deinterlace-mode=bob", "--no-drop-late-frames", "--no-skip-frames"},
                         width, height, raw);
    EXPECT_EQ(run.status, 0) << run.log;
    return run.frames.empty() ? std::string() : run.frames[0];
}

// The picture's lines of one parity, each shown twice, as a field stretched
// to the picture's height.
std::string DoubledField(const std::string& picture, int width, int height, int parity) {
    size_t row = (size_t)width * 3;
    std::string out;
    for (int y = 0; y < height; ++y) {
        int from = (y & ~1) + parity < height ? (y & ~1) + parity : height - 1;
        out += picture.substr((size_t)from * row, row);
    }
    return out;
}

double MeanDifference(const std::string& a, const std::string& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += abs((int)(uint8_t)a[i] - (int)(uint8_t)b[i]);
    return a.empty() ? 1e9 : sum / (double)a.size();
}

// VLC's deinterlacer shows the field that comes first in time first: the
// bottom one for NTSC, the top one for PAL. Its pictures pass through 4:2:0
// and back, so the first is compared with both fields stretched, and must
// be much nearer the right one.
TEST(VlcModule, DeinterlacerShowsTheFirstFieldFirst) {
    SKIP_WITHOUT_VLC();
    struct CASE {
        const char* resolution;
        int width, height;
        int firstParity;  // 0: the picture's top line is in the field shown first
    } cases[] = {{"20:1(NTSC)", 720, 486, 1}, {"10:1(PAL)", 720, 576, 0}, {"1:1(NTSC)", 720, 486, 1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.resolution);
        std::string file = TestFile(c.resolution, 4);
        std::vector<std::string> reference = ReferenceFrames(file, c.width, c.height);
        ASSERT_FALSE(reference.empty());
        std::string shown = FirstBobPicture(file, c.width, c.height);
        ASSERT_EQ(shown.size(), reference[0].size());
        double right = MeanDifference(shown, DoubledField(reference[0], c.width, c.height, c.firstParity));
        double wrong = MeanDifference(shown, DoubledField(reference[0], c.width, c.height, 1 - c.firstParity));
        EXPECT_LT(right * 2, wrong) << "nearer the field shown first: " << right << ", the other: " << wrong;
    }
}

// VLC's double-rate deinterlacers take the module's samples: each field
// becomes a picture of its own, two pictures a frame, for an interlaced
// stream; a progressive one keeps a picture a frame.
TEST(VlcModule, DoubleRateDeinterlacersGiveBothFields) {
    SKIP_WITHOUT_VLC();
    const int frames = 12;
    struct CASE {
        const char* resolution;
        const char* mode;
        int width, height;
        int perFrame;
    } cases[] = {{"20:1(NTSC)", "yadif2x", 720, 486, 2},
                 {"10:1(PAL)", "bob", 720, 576, 2},
                 {"1:1(NTSC)", "yadif2x", 720, 486, 2},
                 {"35:1p(NTSC)", "yadif2x", 720, 486, 1}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::string(c.resolution) + " " + c.mode);
        std::string file = TestFile(c.resolution, frames);
        std::string raw = g_Folder + "/double-" + std::to_string(g_Runs + 1) + ".raw";
        VLC_RUN run = RunVlc(file,
                             // Every picture, however late a loaded machine makes it.
                             {"--vout=yuv", "--yuv-file=" + raw, "--yuv-chroma=RV24", "--deinterlace=1",
                              std::string("--deinterlace-mode=") + c.mode, "--no-drop-late-frames",
                              "--no-skip-frames"},
                             c.width, c.height, raw);
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_TRUE(Lines(run.log, "unsupported chroma").empty()) << run.log;
        // The deinterlacer holds back the fields of the last frame or two
        // until a frame follows them.
        EXPECT_GE((int)run.frames.size(), c.perFrame * frames - 2 * c.perFrame) << run.log;
        // The video output may write its first picture twice.
        EXPECT_LE((int)run.frames.size(), c.perFrame * frames + 1);
    }
}

// By default the pictures are those vexa decode expands to the full range,
// so that VLC, which shows RGB as it is, shows black as black; asked for
// video levels, they are the codec's own, as vexa decode writes them.
TEST(VlcModule, LevelsAreVexaDecodesOwn) {
    SKIP_WITHOUT_VLC();
    const int frames = 3;
    std::string file = TestFile("10:1(PAL)", frames);
    struct CASE {
        std::vector<std::string> options;
        const char* levels;  // vexa decode's
    } cases[] = {{{}, "computer"}, {{"--vexa-levels=computer"}, "computer"}, {{"--vexa-levels=video"}, "video"}};
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.levels);
        std::vector<std::string> reference = ReferenceFrames(file, 720, 576, c.levels);
        ASSERT_EQ(reference.size(), (size_t)frames);
        VLC_RUN run = Transcode(file, 720, 576, c.options);
        ASSERT_EQ(run.frames.size(), (size_t)frames - 1) << run.log;
        for (size_t i = 0; i < run.frames.size(); ++i)
            EXPECT_TRUE(IsPicture(run.frames[i], reference, i)) << "frame " << i;
    }
    EXPECT_TRUE(ReferenceFrames(file, 720, 576, "video")[0] != ReferenceFrames(file, 720, 576, "computer")[0]);
}

// Frames whose layout is broken: each is reported with the line every host
// gives, and the picture before it takes its place; a first frame has none
// before it and takes the first good one after it. A file of which no frame
// can be decoded ends with an error.
TEST(VlcModule, DamagedFramesAreReportedAndReplaced) {
    SKIP_WITHOUT_VLC();
    const int frames = 9;
    std::string file = TestFile("20:1(NTSC)", frames);
    std::vector<std::string> reference = ReferenceFrames(file, 720, 486);
    std::string bytes = ReadFile(file);
    std::vector<size_t> chunks = VideoChunks(bytes);
    ASSERT_EQ(chunks.size(), (size_t)frames);
    struct CASE {
        const char* name;
        std::vector<int> damaged;
        std::vector<int> shown;  // the reference frame of each picture, the last frame's left out
        const char* outcome;     // of the first damaged frame
    } cases[] = {
        {"one frame in the middle", {3}, {0, 1, 2, 2, 4, 5, 6, 7}, "the frame before it is repeated"},
        {"two frames in a row", {5, 6}, {0, 1, 2, 3, 4, 4, 4, 7}, "the frame before it is repeated"},
        {"the first frame", {0}, {1, 1, 2, 3, 4, 5, 6, 7}, "the first good frame after it takes its place"},
        {"every frame", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {}, "the first good frame after it takes its place"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = bytes;
        // Field 1 loses its "AVI1" segment: the frame's layout is broken.
        for (int f : c.damaged) memcpy(&damaged[chunks[f] + 6], "XXXX", 4);
        std::string path = g_Folder + "/damaged-" + Safe(c.name) + ".avi";
        WriteFile(path, damaged);
        chmod(path.c_str(), 0644);
        VLC_RUN run = Transcode(path, 720, 486);
        std::vector<std::string> reports = Lines(run.log, " is damaged (");
        size_t reported = c.damaged.size() - (c.damaged.back() == frames - 1 ? 1 : 0);
        ASSERT_EQ(reports.size(), reported) << run.log;
        std::string first = "frame " + std::to_string(c.damaged[0]) + " is damaged (field 1: no AVI1 segment); " +
                            c.outcome;
        EXPECT_NE(reports[0].find(" warning: " + first), std::string::npos) << reports[0];
        if (c.shown.empty()) {
            EXPECT_TRUE(run.frames.empty());
            EXPECT_FALSE(Lines(run.log, "error: no frame can be shown: 9 frames, none whole").empty())
                << run.log;
            continue;
        }
        ASSERT_EQ(run.frames.size(), c.shown.size()) << run.log;
        for (size_t i = 0; i < c.shown.size(); ++i)
            EXPECT_TRUE(IsPicture(run.frames[i], reference, (size_t)c.shown[i])) << "picture " << i;
    }
}

// A stream whose stored block is not this codec's (here its extension
// offset is gone) is learnt from its first frame, and gives the same
// pictures.
TEST(VlcModule, StreamWithoutItsBlockIsLearntFromItsFrames) {
    SKIP_WITHOUT_VLC();
    const int frames = 4;
    std::string file = TestFile("2:1s(PAL)", frames);
    std::vector<std::string> reference = ReferenceFrames(file, 352, 288);
    std::string bytes = ReadFile(file);
    size_t strf = bytes.find("strf");
    ASSERT_NE(strf, std::string::npos);
    memset(&bytes[strf + 8 + 40], 0, 4);
    std::string path = g_Folder + "/foreign-block.avi";
    WriteFile(path, bytes);
    chmod(path.c_str(), 0644);
    VLC_RUN run = Transcode(path, 352, 288);
    EXPECT_FALSE(Lines(run.log, "the stream is learnt from its frames").empty()) << run.log;
    ASSERT_EQ(run.frames.size(), (size_t)frames - 1) << run.log;
    for (size_t i = 0; i < run.frames.size(); ++i) EXPECT_TRUE(IsPicture(run.frames[i], reference, i)) << "frame " << i;
}


// ---------------------------------------------------------------------------
// Every host names the same damage with the same lines: vexa decode on its
// standard error, vexadec on GStreamer's bus (gst-launch-1.0 with the plugin
// of this build) and the module in VLC's messages (VLC's player, whose
// frames are dated by the stream's clock).

// A TQXn file taken apart into the headers before its movie list and its
// video chunks, to be put together again damaged.
struct AVI_PARTS {
    std::string headers;
    std::vector<std::string> frames;
};

AVI_PARTS SplitAvi(const std::string& bytes) {
    AVI_PARTS parts;
    parts.headers = bytes.substr(0, bytes.find("movi") - 8);
    for (size_t at : VideoChunks(bytes)) {
        uint32_t size;
        memcpy(&size, bytes.data() + at - 4, 4);
        parts.frames.push_back(bytes.substr(at, size));
    }
    return parts;
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) { memcpy(&bytes[at], &value, 4); }

// The file again: its movie list, and an index naming the chunks `entries`
// (each chunk once when empty) unless there is to be none; `count` (when
// not 0) is the header's frame count, `size` (when not 0) every entry's size.
std::string JoinAvi(AVI_PARTS parts, bool index, const std::vector<int>& entries = {}, uint32_t count = 0,
                    uint32_t size = 0) {
    if (count) {
        PutLe32(parts.headers, parts.headers.find("avih") + 8 + 16, count);
        PutLe32(parts.headers, parts.headers.find("strh") + 8 + 32, count);
    }
    std::string movi = "movi", idx1;
    std::vector<uint32_t> offsets;
    for (const std::string& frame : parts.frames) {
        offsets.push_back((uint32_t)movi.size());
        std::string header = "00dc    ";
        PutLe32(header, 4, (uint32_t)frame.size());
        movi += header + frame + (frame.size() % 2 ? std::string(1, '\0') : std::string());
    }
    std::vector<int> named = entries;
    for (size_t i = 0; named.empty() && i < parts.frames.size(); ++i) named.push_back((int)i);
    if (entries.empty()) named.resize(parts.frames.size());
    for (size_t i = 0; entries.empty() && i < named.size(); ++i) named[i] = (int)i;
    for (int i : named) {
        std::string entry = "00dc" + std::string(12, '\0');
        PutLe32(entry, 4, 0x10);
        PutLe32(entry, 8, offsets[(size_t)i]);
        PutLe32(entry, 12, size ? size : (uint32_t)parts.frames[(size_t)i].size());
        idx1 += entry;
    }
    std::string file = parts.headers + "LIST    " + movi;
    PutLe32(file, parts.headers.size() + 4, (uint32_t)movi.size());
    if (index) {
        file += "idx1    " + idx1;
        PutLe32(file, file.size() - idx1.size() - 4, (uint32_t)idx1.size());
    }
    PutLe32(file, 4, (uint32_t)file.size() - 8);
    return file;
}

// What follows `marker` on each line of log that holds it.
std::vector<std::string> After(const std::string& log, const std::string& marker) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(log, marker)) found.push_back(line.substr(line.find(marker) + marker.size()));
    return found;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += "  " + line + "\n";
    return text;
}

#if VEXA_WITH_GST
// The warnings and errors vexadec posts on the bus of a pipeline that plays
// the file to its end (or its error), in order; errors counts the errors.
std::vector<std::string> BusLines(const std::string& file, int* errors) {
    std::vector<std::string> lines;
    GError* failure = nullptr;
    std::string description = "filesrc location=\"" + file + "\" ! avidemux ! vexadec name=dec ! fakesink sync=false";
    GstElement* pipeline = gst_parse_launch(description.c_str(), &failure);
    if (!pipeline) {
        ADD_FAILURE() << (failure ? failure->message : "no pipeline");
        g_clear_error(&failure);
        return lines;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    for (bool done = false; !done;) {
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, 60 * GST_SECOND, (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
        if (!m) {
            ADD_FAILURE() << "the pipeline neither ended nor failed";
            break;
        }
        bool fromDecoder = strcmp(GST_OBJECT_NAME(GST_MESSAGE_SRC(m)), "dec") == 0;
        GError* error = nullptr;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) gst_message_parse_warning(m, &error, nullptr);
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            gst_message_parse_error(m, &error, nullptr);
            *errors += fromDecoder;
            done = true;
        }
        if (error && fromDecoder) lines.push_back(error->message);
        g_clear_error(&error);
        done = done || GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        gst_message_unref(m);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return lines;
}

TEST(EveryHost, NamesTheSameDamageTheSameWay) {
    SKIP_WITHOUT_VLC();
    const int frames = 10;
    const AVI_PARTS whole = SplitAvi(ReadFile(TestFile("15:1s(NTSC)", frames)));
    ASSERT_EQ(whole.frames.size(), (size_t)frames);
    auto emptied = [&](std::vector<int> list) {
        AVI_PARTS p = whole;
        for (int f : list) p.frames[(size_t)f].clear();
        return p;
    };
    // Field 1 loses its "AVI1" segment: the frame's layout is broken.
    auto broken = [&](std::vector<int> list) {
        AVI_PARTS p = whole;
        for (int f : list) memcpy(&p.frames[(size_t)f][6], "XXXX", 4);
        return p;
    };
    // Frame 4's coded data zeroed inside its field, its markers and sizes
    // intact: the codec's verdict names it; vexa repeats the frame before
    // it (--on-error repeat), the players show it as decoded.
    AVI_PARTS corrupt = whole;
    std::fill(corrupt.frames[4].begin() + 1200, corrupt.frames[4].begin() + 1200 + 2048, '\0');
    const std::string corruptLine = "frame 4 is damaged: corrupt coded data inside its fields (the coded data ends early after 176 of its lines)";
    AVI_PARTS firstThree = whole;
    firstThree.frames.resize(3);
    std::vector<int> sameChunk(50, 2);
    sameChunk[0] = 0;
    const std::string repeated = "; the frame before it is repeated", next = "; the first good frame after it takes its place";
    const std::string drop = " is a drop frame (a zero-length chunk)", noAvi1 = " is damaged (no AVI1 segment)";
    const std::string noIndex = "the file has no index: the frames were found by reading the file through";
    // Frames 4 and 5 lost with their chunks' headers, in a file without an
    // index: vexa counts them from the sizes of the chunks around them.
    std::string lost = JoinAvi(whole, false);
    const std::vector<size_t> at = VideoChunks(lost);
    std::fill(lost.begin() + (long)at[4] - 8, lost.begin() + (long)at[6] - 8, '\0');
    const std::string span = "bytes " + std::to_string(at[4] - 8) + " to " + std::to_string(at[6] - 8);
    const std::string lostWith = " is damaged (the chunk cannot be read: lost with " + span + " of the file, which hold no chunk)";
    const std::string stretch = "a stretch of the movie cannot be read: " + span + " (" + std::to_string(at[6] - at[4]) +
                                " bytes) hold no chunk; they held 2 frames and 0 sound chunks (the one count whose "
                                "chunks, at the sizes of those before them, fill the stretch): ";
    // The first three frames' chunks zeroed, headers and all, or frame 4's
    // renamed, behind an intact index.
    std::string zeroedStart = JoinAvi(whole, true), renamed = zeroedStart;
    const std::vector<size_t> indexed = VideoChunks(zeroedStart);
    std::fill(zeroedStart.begin() + (long)indexed[0] - 8, zeroedStart.begin() + (long)indexed[3] - 8, '\0');
    memcpy(&renamed[indexed[4] - 8], "00xx", 4);
    // An OpenDML capture killed in its second RIFF part: the first six
    // frames in the first part with its index, the rest in a part whose
    // sizes were never written, without an index, the last chunk cut short.
    AVI_PARTS firstSix = whole;
    firstSix.frames.resize(6);
    std::string killed = JoinAvi(firstSix, true, {}, 6);
    const size_t partAt = killed.size();
    killed += std::string("RIFF\0\0\0\0AVIXLIST\0\0\0\0movi", 24);
    const size_t part2Frame = killed.size();
    for (int f = 6; f < frames; ++f) {
        std::string header = "00dc    ";
        PutLe32(header, 4, (uint32_t)whole.frames[(size_t)f].size());
        killed += header + whole.frames[(size_t)f] + (whole.frames[(size_t)f].size() % 2 ? std::string(1, '\0') : "");
    }
    killed.resize(killed.size() - whole.frames[9].size() - (whole.frames[9].size() % 2) + 1000);
    const std::vector<std::string> killedFindings = {
        "the file is cut: RIFF part 2 (from byte " + std::to_string(partAt) +
            ") was never closed: its sizes were never written; the file holds 10 frames",
        "the file has no index: frames 6 to 9 (from byte " + std::to_string(part2Frame) +
            ", in RIFF part 2) are not in the index: they were found by reading the file through",
        "the file ends inside a chunk: frame 9 is cut short"};
    auto noChunk = [&](int f) {
        return " is damaged (the chunk cannot be read: no chunk at byte " + std::to_string(indexed[(size_t)f] - 8) +
               ", where the index places it (" + std::to_string(whole.frames[(size_t)f].size()) + " bytes))";
    };
    struct CASE {
        const char* name;
        std::string file;
        std::vector<std::string> lines;  // every host's, in order
        bool fails;                      // vexa decode exits 1, vexadec ends in an error
        // Where vexa's demuxer reads the file otherwise than the players':
        // its finding, and it exits 0.
        std::string vexaReads = std::string();
        // Where the players cannot do what vexa does: their lines.
        std::vector<std::string> players = {};
        // Where VLC's demuxer reads the file otherwise than GStreamer's.
        std::vector<std::string> vlc = {};
    } cases[] = {
        {"drop frames", JoinAvi(emptied({3, 6, 7}), true),
         {"frame 3" + drop + repeated, "frame 6" + drop + repeated, "frame 7" + drop + repeated}, false},
        {"drop frames at the start", JoinAvi(emptied({0, 1}), true), {"frame 0" + drop + next, "frame 1" + drop + next},
         false},
        {"drop frames at the end", JoinAvi(emptied({8, 9}), true),
         {"frame 8" + drop + repeated, "frame 9" + drop + repeated}, false},
        {"a damaged frame", JoinAvi(broken({4}), true), {"frame 4" + noAvi1 + repeated}, false},
        {"coded data corrupt", JoinAvi(corrupt, true), {corruptLine + repeated}, false, std::string(),
         {corruptLine + "; shown as decoded"}},
        {"the first frames damaged", JoinAvi(broken({0, 1}), true), {"frame 0" + noAvi1 + next, "frame 1" + noAvi1 + next},
         false},
        {"cut, no index", JoinAvi(firstThree, false),
         {"the file is cut: the header counts 10 frames, the file holds 3", noIndex}, false},
        {"cut, the count never written", JoinAvi(firstThree, false, {}, 0xFFFFFFFFu),
         {"the file is cut: the header's frame count was never written (4294967295); the file holds 3", noIndex}, false},
        {"one chunk named again and again", JoinAvi(whole, true, sameChunk),
         {"the index names one chunk more than once: 48 entries name the chunk of the entry before them again"}, false},
        {"cut inside a frame", JoinAvi(whole, false).substr(0, JoinAvi(firstThree, false).size() + 8 + 1000),
         {"frame 3 is damaged (the chunk cannot be read: cut short: 1000 bytes of the chunk are in the file)" + repeated,
          "the file is cut: the header counts 10 frames, the file holds 4", noIndex,
          "the file ends inside a chunk: frame 3 is cut short"},
         false},
        {"a chunk the index does not name", JoinAvi(whole, true, {0, 1, 2, 3, 4, 6, 7, 8, 9}, 9),
         {"the file holds video chunks its index does not name: 1 whose places the index does not give are left off "
          "the timeline (vexa repair keeps them)"},
         false},
        {"a stretch lost, no index", lost, {"frame 4" + lostWith + repeated, "frame 5" + lostWith + repeated,
                                            noIndex, stretch + "the frames are unreadable in their places"},
         false, std::string(),
         // Their demuxers stop at the stretch: the four frames after it are
         // not handed over, and they say so, with the file's own count.
         {noIndex, stretch + "the frames are unreadable in their places",
          "frames cannot be shown here: frames 4 to 9 of the 10 the file holds: the player's demuxer stops after "
          "frame 3; vexa repair makes a file that plays whole"}},
        // Damage the index hides: each entry is checked against its chunk.
        {"the first chunks zeroed behind the index", zeroedStart,
         {"frame 0" + noChunk(0) + next, "frame 1" + noChunk(1) + next, "frame 2" + noChunk(2) + next}, false},
        {"a chunk renamed behind the index", renamed,
         {"frame 4 is damaged (the chunk cannot be read: the chunk at byte " + std::to_string(indexed[4] - 8) +
          " is named 00xx, not the video stream's 00dc)" + repeated},
         false},
        {"an OpenDML capture killed in its second part", killed,
         {"frame 9 is damaged (the chunk cannot be read: cut short: 1000 bytes of the chunk are in the file)" + repeated,
          killedFindings[0], killedFindings[1], killedFindings[2]},
         false, std::string(),
         // Their demuxers read the first part: they say which frames they
         // do not show.
         {killedFindings[0], killedFindings[1], killedFindings[2],
          "frames cannot be shown here: frames 6 to 9 of the 10 the file holds: the player's demuxer stops after "
          "frame 5; vexa repair makes a file that plays whole"},
         // VLC's reads the second part too, as vexa does.
         {"frame 9 is damaged (the chunk cannot be read: cut short: 1000 bytes of the chunk are in the file)" + repeated,
          killedFindings[0], killedFindings[1], killedFindings[2]}},
        {"every chunk empty", JoinAvi(emptied({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), true),
         {"no frame can be shown: 10 frames, none whole"}, true},
        {"an index with impossible sizes", JoinAvi(whole, true, {}, 0, 0x7FFFFFF0u),
         {"the file has no index: the index cannot be used (10 of its 10 video entries lie outside the file)",
          "no frame can be shown: 10 frames, none whole"},
         true,
         "10 frames of .*; the file has no index: the index cannot be used \\(10 of its 10 video entries lie outside "
         "the file\\); the frames were found by reading the file through"},
        {"no whole frame", JoinAvi(broken({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), true), {}, true},
    };
    CASE& none = cases[sizeof cases / sizeof cases[0] - 1];
    for (int f = 0; f < frames; ++f) none.lines.push_back("frame " + std::to_string(f) + noAvi1 + next);
    none.lines.push_back("no frame can be shown: 10 frames, none whole");
    for (CASE& c : cases) {
        if (c.players.empty()) c.players = c.lines;
        if (c.vlc.empty()) c.vlc = c.players;
    }

    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = g_Folder + "/every-host-" + Safe(c.name) + ".avi";
        WriteFile(path, c.file);
        chmod(path.c_str(), 0644);

        std::string log = Log("vexa");
        int status = RunProgram({VEXA_TOOL_PATH, "decode", path, "-o", path + ".decoded.avi", "-y"}, log);
        std::string vexa = ReadFile(log);
        if (!c.vexaReads.empty()) {
            // FFmpeg's demuxer reads the chunks themselves.
            EXPECT_EQ(status, 0) << vexa;
            EXPECT_TRUE(std::regex_search(vexa, std::regex(c.vexaReads))) << vexa;
        } else {
            EXPECT_EQ(status, c.fails ? 1 : 0) << vexa;
            // Its lines of single frames, and its summary naming the file's faults.
            std::vector<std::string> vexaFrames;
            for (const std::string& line : After(vexa, ".avi: frame ")) vexaFrames.push_back("frame " + line);
            std::vector<std::string> frameLines;
            for (const std::string& line : c.lines)
                if (line.compare(0, 6, "frame ") == 0) frameLines.push_back(line);
            EXPECT_EQ(vexaFrames, frameLines) << vexa;
            for (const std::string& line : c.lines) EXPECT_NE(vexa.find(line), std::string::npos) << line << "\n" << vexa;
        }

        int errors = 0;
        std::vector<std::string> bus = BusLines(path, &errors);
        EXPECT_EQ(bus, c.players) << Joined(bus) << "expected:\n" << Joined(c.players);
        EXPECT_EQ(errors, c.fails ? 1 : 0);

        VLC_RUN run = RunVlc(path, {"--vout=dummy"}, 0, 0, "");
        std::vector<std::string> said;
        for (const std::string& line : Lines(run.log, "] vexa decoder ")) {
            for (const char* kind : {"vexa decoder warning: ", "vexa decoder error: "})
                if (line.find(kind) != std::string::npos) said.push_back(line.substr(line.find(kind) + strlen(kind)));
        }
        EXPECT_EQ(said, c.vlc) << Joined(said) << "expected:\n" << Joined(c.vlc);
        EXPECT_EQ(Lines(run.log, "] vexa decoder error: ").size(), c.fails ? 1u : 0u) << run.log;
    }
}
#endif

// Drop frames, which VLC's demuxer hands over as gaps in the dates: the
// picture before each is shown again in its place.
TEST(VlcModule, DropFramesKeepTheTimeline) {
    SKIP_WITHOUT_VLC();
    const int frames = 10;
    std::string file = TestFile("15:1s(NTSC)", frames);
    std::vector<std::string> reference = ReferenceFrames(file, 352, 243);
    AVI_PARTS parts = SplitAvi(ReadFile(file));
    for (int f : {3, 6, 7}) parts.frames[(size_t)f].clear();
    std::string path = g_Folder + "/drop-frames.avi";
    WriteFile(path, JoinAvi(parts, true));
    chmod(path.c_str(), 0644);
    VLC_RUN run = Transcode(path, 352, 243);
    const int shown[] = {0, 1, 2, 2, 4, 5, 5, 5, 8};  // the last frame never reaches the transcoder
    ASSERT_EQ(run.frames.size(), sizeof shown / sizeof shown[0]) << run.log;
    for (size_t i = 0; i < run.frames.size(); ++i)
        EXPECT_TRUE(IsPicture(run.frames[i], reference, (size_t)shown[i])) << "picture " << i;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) {
        if (RunProgram({"sh", "-c", "command -v cvlc"}, "/dev/null") != 0)
            g_NoVlc = "cvlc is not installed: the VLC module is not tried in VLC";
        else if (VEXA_VLC_UNTRIED[0])
            g_NoVlc = VEXA_VLC_UNTRIED;
        char folder[] = "/tmp/vexa-vlc-test-XXXXXX";
        if (!mkdtemp(folder)) return 1;
        g_Folder = folder;
        // Open to the user VLC runs as; the codec's settings stay in here.
        chmod(folder, 0777);
        for (const char* sub : {"/home", "/plugins", "/plugins/codec", "/lib"}) {
            std::string path = g_Folder + sub;
            mkdir(path.c_str(), 0777);
            chmod(path.c_str(), 0777);
        }
        setenv("XDG_CONFIG_HOME", (g_Folder + "/home").c_str(), 1);
        std::string copy = "cp " VEXA_MODULE_PATH " '" + g_Folder + "/plugins/codec/' && cp -L " VEXA_CODEC_LIBRARY_PATH
                           " '" + g_Folder + "/lib/" VEXA_CODEC_SONAME "' && chmod -R a+rX '" + g_Folder + "'";
        if (system(copy.c_str()) != 0) return 1;
    }
#if VEXA_WITH_GST
    if (!::testing::GTEST_FLAG(list_tests)) {
        // vexadec of this build in a registry of the tests' own, scanned in
        // this process.
        setenv("GST_PLUGIN_PATH", VEXA_GST_PLUGIN_FOLDER, 1);
        setenv("GST_REGISTRY", (g_Folder + "/gst-registry.bin").c_str(), 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
        gst_init(&argc, &argv);
        GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "vexa");
        bool ours = plugin && strcmp(gst_plugin_get_filename(plugin), VEXA_GST_PLUGIN_FOLDER "/libgstvexa.so") == 0;
        if (plugin) gst_object_unref(plugin);
        if (!ours) {
            fprintf(stderr, "vexa_vlc_tests: GStreamer does not load vexadec of this build from %s\n",
                    VEXA_GST_PLUGIN_FOLDER);
            return 1;
        }
    }
#endif
    int result = RUN_ALL_TESTS();
    if (!g_Folder.empty() && !getenv("VEXA_KEEP_TEST_FILES")) {
        std::string command = "rm -rf '" + g_Folder + "'";
        if (system(command.c_str()) != 0) {
        }
    }
    return result;
}
