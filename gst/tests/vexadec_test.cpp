// vexadec in real pipelines: TQXn files written by vexa (and given a sound
// track by FFmpeg), read by GStreamer's AVI demuxer and players, and the
// pictures compared with what vexa decode writes through the same codec.
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include "tests/player_support.h"

using namespace player_test;

namespace {

std::string g_Folder;  // this process's scratch folder
int g_RunCount = 0;


// Runs a program with its output in *output; returns its exit status, or -1.
int RunProgram(const std::vector<std::string>& args, std::string* output = nullptr, const char* preload = nullptr) {
    std::string log = g_Folder + "/run" + std::to_string(++g_RunCount) + ".log";
    std::vector<std::string> environment;
    if (preload) environment.push_back(std::string("LD_PRELOAD=") + preload);
    int code = player_test::RunProgram(args, log, environment);
    std::string text = ReadFile(log);
    if (output) *output = text;
    if (code != 0 && !output) ADD_FAILURE() << args[0] << " failed:\n" << text;
    return code;
}

// A file of the built-in test signal at the given resolution, with a sine
// tone as PCM sound when asked for.
std::string TestFile(const std::string& resolution, int frames, bool sound = false) {
    std::string video = g_Folder + "/" + Safe(resolution) + "-" + std::to_string(frames) + ".avi";
    if (!Exists(video))
        RunProgram({VEXA_TOOL_PATH, "encode", "-o", video, "--resolution", resolution, "--frames", std::to_string(frames),
             "--quiet"});
    if (!sound) return video;
    std::string withSound = video.substr(0, video.size() - 4) + "-sound.avi";
    if (!Exists(withSound))
        RunProgram({"ffmpeg", "-v", "error", "-i", video, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
             "-c:v", "copy", "-c:a", "pcm_s16le", "-shortest", withSound});
    return withSound;
}

// The codec's own pictures of a file: vexa decode's uncompressed AVI, read
// back by FFmpeg as top-down BGR rows, one string a frame.
std::vector<std::string> ReferenceFrames(const std::string& file, int width, int height,
                                         const std::string& levels = "video") {
    std::string avi = file + "." + levels + ".avi", raw = file + "." + levels + ".bgr";
    if (!Exists(raw)) {
        RunProgram({VEXA_TOOL_PATH, "decode", file, "-o", avi, "--levels", levels, "--quiet"});
        RunProgram({"ffmpeg", "-v", "error", "-i", avi, "-f", "rawvideo", "-pix_fmt", "bgr24", raw});
    }
    std::string bytes = ReadFile(raw);
    size_t frameBytes = (size_t)width * height * 3;
    std::vector<std::string> frames;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) frames.push_back(bytes.substr(at, frameBytes));
    return frames;
}

struct DECODED {
    GstVideoInfo info;
    bool haveInfo = false;
    std::vector<std::string> frames;  // BGR: rows of width x 3 bytes; others: the whole buffer
    std::vector<GstClockTime> pts, durations;
    std::vector<std::string> warnings;
    std::string error;
    bool eos = false;
    guint decodedFrames = 0, repeatedPictures = 0;  // the decoder's counts at the end
};

// The picture of a sample: BGR frames as packed rows, others as mapped.
std::string PictureBytes(GstSample* sample, GstVideoInfo* info) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, info, buffer, GST_MAP_READ)) return std::string();
    std::string bytes;
    if (GST_VIDEO_INFO_FORMAT(info) == GST_VIDEO_FORMAT_BGR) {
        for (int y = 0; y < GST_VIDEO_INFO_HEIGHT(info); ++y)
            bytes.append((const char*)GST_VIDEO_FRAME_PLANE_DATA(&frame, 0) + (size_t)y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0),
                         (size_t)GST_VIDEO_INFO_WIDTH(info) * 3);
    } else {
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        bytes.assign((const char*)map.data, map.size);
        gst_buffer_unmap(buffer, &map);
    }
    gst_video_frame_unmap(&frame);
    return bytes;
}

// Keeps what a bus message says; takes the message.
void NoteMessage(GstMessage* m, DECODED* out) {
    {
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_WARNING) {
            gst_message_parse_warning(m, &error, &debug);
            out->warnings.push_back(std::string(error->message) + " (" + (debug ? debug : "") + ")");
        } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
            gst_message_parse_error(m, &error, &debug);
            if (out->error.empty()) out->error = std::string(error->message) + " (" + (debug ? debug : "") + ")";
        } else if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
            out->eos = true;
        }
        if (error) g_error_free(error);
        g_free(debug);
        gst_message_unref(m);
    }
}

void CollectMessages(GstBus* bus, DECODED* out) {
    while (GstMessage* m = gst_bus_pop(bus)) NoteMessage(m, out);
}

GstElement* Launch(const std::string& description) {
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) {
        ADD_FAILURE() << description << ": " << error->message;
        g_error_free(error);
    }
    return pipeline;
}

// Decodes a file through filesrc ! avidemux ! vexadec ! caps ! appsink to
// its end or its first error.
// At most keep pictures are kept (the others as empty strings).
DECODED Decode(const std::string& file, const std::string& caps = "video/x-raw,format=BGR", size_t keep = 100000) {
    DECODED out;
    std::string description = "filesrc location=\"" + file + "\" ! avidemux ! vexadec name=dec ! " +
                              (caps.empty() ? std::string() : caps + " ! ") + "appsink name=sink sync=false";
    GstElement* pipeline = Launch(description);
    if (!pipeline) return out;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    gint64 deadline = g_get_monotonic_time() + 60 * G_TIME_SPAN_SECOND;
    while (g_get_monotonic_time() < deadline) {
        GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 100 * GST_MSECOND);
        CollectMessages(bus, &out);
        if (sample) {
            if (!out.haveInfo) out.haveInfo = gst_video_info_from_caps(&out.info, gst_sample_get_caps(sample));
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            out.pts.push_back(GST_BUFFER_PTS(buffer));
            out.durations.push_back(GST_BUFFER_DURATION(buffer));
            out.frames.push_back(out.frames.size() < keep ? PictureBytes(sample, &out.info) : std::string());
            gst_sample_unref(sample);
            continue;
        }
        if (!out.error.empty() || gst_app_sink_is_eos(GST_APP_SINK(sink))) break;
    }
    // The pipeline posts its end once every sink has it.
    while (!out.eos && out.error.empty() && g_get_monotonic_time() < deadline) {
        GstMessage* m = gst_bus_timed_pop(bus, 100 * GST_MSECOND);
        if (m) NoteMessage(m, &out);
    }
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
    g_object_get(decoder, "decoded-frames", &out.decodedFrames, "repeated-pictures", &out.repeatedPictures, nullptr);
    gst_object_unref(decoder);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (!out.eos && out.error.empty()) ADD_FAILURE() << "the pipeline neither ended nor failed: " << description;
    gst_object_unref(bus);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return out;
}

GstClockTime FrameTime(int frame, int fpsN, int fpsD) {
    return gst_util_uint64_scale((guint64)frame, (guint64)fpsD * GST_SECOND, (guint64)fpsN);
}

// Offsets of the data of the file's video chunks ("00dc") in the order of
// the movie list.
class VexaDecEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        char folder[] = "/tmp/vexadec-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        g_Folder = folder;
        // vexa keeps its resolution in the codec's settings: this run's own.
        setenv("XDG_CONFIG_HOME", (g_Folder + "/config").c_str(), 1);
    }
    void TearDown() override {
        if (!g_Folder.empty()) RunProgram({"rm", "-rf", g_Folder});
    }
};

// GStreamer's own programs, run with the sanitizer runtimes when this build
// has them.
const char* Preload() { return VEXA_TEST_PRELOAD[0] ? VEXA_TEST_PRELOAD : nullptr; }

TEST(VexaDec, InspectShowsTheElement) {
    std::string text;
    ASSERT_EQ(RunProgram({"gst-inspect-1.0", "vexadec"}, &text, Preload()), 0) << text;
    for (const char* expected :
         {"Long-name                Vexa AVI Codec decoder", "Klass                    Codec/Decoder/Video",
          "Description              Decodes TQXn", "Rank                     primary", VEXA_PLUGIN_FOLDER,
          "video/x-avi-unknown", "fourcc: 1851281748", "(string)Y42B", "(string)BGR", "decoded-frames",
          "repeated-pictures"})
        EXPECT_NE(text.find(expected), std::string::npos) << "gst-inspect-1.0 vexadec lacks \"" << expected << "\":\n"
                                                         << text;
    // The plugin's origin is a web address or GStreamer's words for none.
    ASSERT_EQ(RunProgram({"gst-inspect-1.0", "vexa"}, &text, Preload()), 0) << text;
    size_t origin = text.find("Origin URL");
    ASSERT_NE(origin, std::string::npos) << text;
    std::string value = text.substr(origin + 10, text.find('\n', origin) - origin - 10);
    value = value.substr(value.find_first_not_of(' '));
    EXPECT_TRUE(value == "Unknown package origin" || value.rfind("https://", 0) == 0) << value;
}

struct KIND {
    const char* resolution;
    int width, height;
    GstVideoInterlaceMode interlace;
    GstVideoFieldOrder fieldOrder;
    int parN, parD;
    int fpsN, fpsD;
    GstVideoColorPrimaries primaries;
};

const GstVideoInterlaceMode kProgressive = GST_VIDEO_INTERLACE_MODE_PROGRESSIVE;
const GstVideoInterlaceMode kInterleaved = GST_VIDEO_INTERLACE_MODE_INTERLEAVED;
const GstVideoFieldOrder kNoOrder = GST_VIDEO_FIELD_ORDER_UNKNOWN;
const GstVideoFieldOrder kBottomFirst = GST_VIDEO_FIELD_ORDER_BOTTOM_FIELD_FIRST;
const GstVideoFieldOrder kTopFirst = GST_VIDEO_FIELD_ORDER_TOP_FIELD_FIRST;
const GstVideoColorPrimaries kNtsc = GST_VIDEO_COLOR_PRIMARIES_SMPTE170M;
const GstVideoColorPrimaries kPal = GST_VIDEO_COLOR_PRIMARIES_BT470BG;

// Every kind of frame: one JPEG field, two JPEG fields of either order, one
// progressive JPEG frame, and the two uncompressed kinds.
const KIND kKinds[] = {
    {"15:1s(NTSC)", 352, 243, kProgressive, kNoOrder, 10, 11, 30000, 1001, kNtsc},
    {"2:1s(PAL)", 352, 288, kProgressive, kNoOrder, 12, 11, 25, 1, kPal},
    {"20:1(NTSC)", 720, 486, kInterleaved, kBottomFirst, 10, 11, 30000, 1001, kNtsc},
    {"10:1(PAL)", 720, 576, kInterleaved, kTopFirst, 12, 11, 25, 1, kPal},
    {"35:1p(NTSC)", 720, 486, kProgressive, kNoOrder, 10, 11, 30000, 1001, kNtsc},
    {"2:1p(PAL)", 720, 576, kProgressive, kNoOrder, 12, 11, 25, 1, kPal},
    {"1:1(NTSC)", 720, 486, kInterleaved, kBottomFirst, 10, 11, 30000, 1001, kNtsc},
    {"1:1(PAL)", 720, 576, kInterleaved, kTopFirst, 12, 11, 25, 1, kPal},
    {"1:1p(NTSC)", 720, 486, kProgressive, kNoOrder, 10, 11, 30000, 1001, kNtsc},
};

void PrintTo(const KIND& kind, std::ostream* out) { *out << kind.resolution; }

class DecodedFrames : public ::testing::TestWithParam<KIND> {};

TEST_P(DecodedFrames, AreTheCodecsOwnWithTheStreamsCaps) {
    const KIND& k = GetParam();
    const int frames = 3;
    std::string file = TestFile(k.resolution, frames);
    std::vector<std::string> reference = ReferenceFrames(file, k.width, k.height);
    ASSERT_EQ(reference.size(), (size_t)frames);
    DECODED d = Decode(file);
    ASSERT_TRUE(d.eos) << d.error;
    EXPECT_TRUE(d.warnings.empty()) << d.warnings[0];
    ASSERT_TRUE(d.haveInfo);
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&d.info), k.width);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&d.info), k.height);
    EXPECT_EQ(GST_VIDEO_INFO_INTERLACE_MODE(&d.info), k.interlace);
    EXPECT_EQ(GST_VIDEO_INFO_FIELD_ORDER(&d.info), k.fieldOrder);
    EXPECT_EQ(GST_VIDEO_INFO_PAR_N(&d.info), k.parN);
    EXPECT_EQ(GST_VIDEO_INFO_PAR_D(&d.info), k.parD);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_N(&d.info), k.fpsN);
    EXPECT_EQ(GST_VIDEO_INFO_FPS_D(&d.info), k.fpsD);
    EXPECT_EQ(d.info.colorimetry.range, GST_VIDEO_COLOR_RANGE_16_235);
    EXPECT_EQ(d.info.colorimetry.primaries, k.primaries);
    ASSERT_EQ(d.frames.size(), (size_t)frames);
    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        EXPECT_TRUE(d.frames[i] == reference[i]);
        EXPECT_EQ(d.pts[i], FrameTime(i, k.fpsN, k.fpsD));
        EXPECT_TRUE(GST_CLOCK_TIME_IS_VALID(d.durations[i]) && d.durations[i] > 0);
    }
}

// The samples the codec hands over, in each 4:2:2 layout, are one and the
// same, tagged with the stream's chroma siting; GStreamer's own conversion
// of them to RGB gives the codec's colours (its pictures expanded to the
// full range) in every channel, within the two conversions' rounding, where
// red and blue exchanged are far apart.
TEST_P(DecodedFrames, SamplesAreTheCodecsColoursInEveryChannel) {
    const KIND& k = GetParam();
    const int frames = 2;
    std::string file = TestFile(k.resolution, frames);
    std::vector<std::string> reference = ReferenceFrames(file, k.width, k.height, "computer");
    ASSERT_EQ(reference.size(), (size_t)frames);
    DECODED rgb = Decode(file, "video/x-raw,format=Y42B ! videoconvert ! video/x-raw,format=BGR");
    ASSERT_TRUE(rgb.eos) << rgb.error;
    ASSERT_EQ(rgb.frames.size(), (size_t)frames);
    for (int i = 0; i < frames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        for (int c = 0; c < 3; ++c) {
            EXPECT_LT(ChannelDifference(rgb.frames[i], reference[i], c), 3.5) << "channel " << c;
            if (c != 1) EXPECT_GT(ChannelDifference(rgb.frames[i], reference[i], c, true), 30.0) << "channel " << c;
        }
    }

    DECODED planar = Decode(file, "video/x-raw,format=Y42B");
    DECODED uyvy = Decode(file, "video/x-raw,format=UYVY");
    DECODED yuy2 = Decode(file, "video/x-raw,format=YUY2");
    ASSERT_TRUE(planar.eos && uyvy.eos && yuy2.eos) << planar.error << uyvy.error << yuy2.error;
    ASSERT_EQ(planar.frames.size(), (size_t)frames);
    ASSERT_EQ(uyvy.frames.size(), (size_t)frames);
    ASSERT_EQ(yuy2.frames.size(), (size_t)frames);
    const GstVideoChromaSite site =
        strncmp(k.resolution, "1:1", 3) == 0 ? GST_VIDEO_CHROMA_SITE_H_COSITED : GST_VIDEO_CHROMA_SITE_JPEG;
    for (const DECODED* d : {&planar, &uyvy, &yuy2}) {
        EXPECT_EQ(d->info.chroma_site, site);
        EXPECT_EQ(d->info.colorimetry.range, GST_VIDEO_COLOR_RANGE_16_235);
        EXPECT_EQ(d->info.colorimetry.matrix, GST_VIDEO_COLOR_MATRIX_BT601);
    }
    const GstVideoInfo& p = planar.info;
    const size_t ustride = (size_t)GST_VIDEO_INFO_PLANE_STRIDE(&uyvy.info, 0);
    const size_t ystride = (size_t)GST_VIDEO_INFO_PLANE_STRIDE(&yuy2.info, 0);
    for (int i = 0; i < frames; ++i) {
        const uint8_t* base = (const uint8_t*)planar.frames[i].data();
        int wrong = 0;
        for (int y = 0; y < k.height; ++y) {
            const uint8_t* Y = base + GST_VIDEO_INFO_PLANE_OFFSET(&p, 0) + (size_t)y * GST_VIDEO_INFO_PLANE_STRIDE(&p, 0);
            const uint8_t* U = base + GST_VIDEO_INFO_PLANE_OFFSET(&p, 1) + (size_t)y * GST_VIDEO_INFO_PLANE_STRIDE(&p, 1);
            const uint8_t* V = base + GST_VIDEO_INFO_PLANE_OFFSET(&p, 2) + (size_t)y * GST_VIDEO_INFO_PLANE_STRIDE(&p, 2);
            const uint8_t* a = (const uint8_t*)uyvy.frames[i].data() + (size_t)y * ustride;
            const uint8_t* b = (const uint8_t*)yuy2.frames[i].data() + (size_t)y * ystride;
            for (int x = 0; x < k.width / 2; ++x) {
                const uint8_t want[4] = {U[x], Y[2 * x], V[x], Y[2 * x + 1]};
                if (memcmp(a + 4 * x, want, 4) != 0) ++wrong;
                const uint8_t order[4] = {Y[2 * x], U[x], Y[2 * x + 1], V[x]};
                if (memcmp(b + 4 * x, order, 4) != 0) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "frame " << i;
    }
}

// GStreamer's deinterlacer takes the samples and gives a picture a field,
// both fields of every frame.
TEST(VexaDec, DeinterlacerGivesEveryField) {
    const int frames = 6;
    for (const char* resolution : {"20:1(NTSC)", "10:1(PAL)", "1:1(NTSC)"}) {
        SCOPED_TRACE(resolution);
        std::string file = TestFile(resolution, frames);
        DECODED d = Decode(file, "deinterlace fields=all method=linear ! video/x-raw,format=Y42B", 0);
        ASSERT_TRUE(d.eos) << d.error;
        EXPECT_EQ(d.frames.size(), (size_t)(2 * frames));
        for (size_t i = 1; i < d.pts.size(); ++i) EXPECT_GT(d.pts[i], d.pts[i - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DecodedFrames, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<KIND>& info) { return Safe(info.param.resolution); });

// The codec keeps the resolution of the last stream it negotiated for the
// whole process: two decoders of different resolutions running at once must
// each still get their own stream's pictures.
TEST(VexaDec, TwoStreamsOfDifferentResolutionsAtOnce) {
    const int frames = 6;
    std::string ntsc = TestFile("15:1s(NTSC)", frames), pal = TestFile("20:1(PAL)", frames);
    std::vector<std::string> references[2] = {ReferenceFrames(ntsc, 352, 243), ReferenceFrames(pal, 720, 576)};
    GstElement* pipeline = Launch("filesrc location=\"" + ntsc +
                                  "\" ! avidemux ! vexadec ! video/x-raw,format=BGR ! appsink name=sink0 sync=false "
                                  "filesrc location=\"" + pal +
                                  "\" ! avidemux ! vexadec ! video/x-raw,format=BGR ! appsink name=sink1 sync=false");
    ASSERT_TRUE(pipeline);
    GstElement* sinks[2] = {gst_bin_get_by_name(GST_BIN(pipeline), "sink0"), gst_bin_get_by_name(GST_BIN(pipeline), "sink1")};
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    for (int i = 0; i < frames; ++i) {
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE("stream " + std::to_string(s) + ", frame " + std::to_string(i));
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sinks[s]), 30 * GST_SECOND);
            ASSERT_TRUE(sample);
            GstVideoInfo info;
            ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
            EXPECT_TRUE(PictureBytes(sample, &info) == references[s][i]);
            gst_sample_unref(sample);
        }
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    for (GstElement* sink : sinks) gst_object_unref(sink);
    gst_object_unref(pipeline);
}

// What a player gets by default: 4:2:2 YUV at video levels, BT.601, whose
// luma is the codec's RGB by the published BT.601 weights (at video levels
// on both sides the offsets cancel), and grey stays without colour.
TEST(VexaDec, YuvOutputKeepsTheCodecsLevels) {
    std::string file = TestFile("20:1(NTSC)", 2);
    std::vector<std::string> reference = ReferenceFrames(file, 720, 486);
    DECODED d = Decode(file, "");
    ASSERT_TRUE(d.eos) << d.error;
    ASSERT_EQ(d.frames.size(), reference.size());
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&d.info), GST_VIDEO_FORMAT_Y42B);
    EXPECT_TRUE(gst_video_colorimetry_matches(&d.info.colorimetry, GST_VIDEO_COLORIMETRY_BT601));
    const int w = 720, h = 486;
    for (size_t f = 0; f < d.frames.size(); ++f) {
        const uint8_t* yuv = (const uint8_t*)d.frames[f].data();
        const uint8_t* bgr = (const uint8_t*)reference[f].data();
        int lumaOff = 0, greyTinted = 0, greyPairs = 0;
        for (int y = 0; y < h; ++y) {
            const uint8_t* Y = yuv + GST_VIDEO_INFO_PLANE_OFFSET(&d.info, 0) + (size_t)y * GST_VIDEO_INFO_PLANE_STRIDE(&d.info, 0);
            const uint8_t* U = yuv + GST_VIDEO_INFO_PLANE_OFFSET(&d.info, 1) + (size_t)y * GST_VIDEO_INFO_PLANE_STRIDE(&d.info, 1);
            const uint8_t* V = yuv + GST_VIDEO_INFO_PLANE_OFFSET(&d.info, 2) + (size_t)y * GST_VIDEO_INFO_PLANE_STRIDE(&d.info, 2);
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = bgr + ((size_t)y * w + x) * 3;
                bool inRange = true, grey = p[0] == p[1] && p[1] == p[2];
                for (int c = 0; c < 3; ++c) inRange = inRange && p[c] >= 16 && p[c] <= 235;
                if (!inRange) continue;
                double luma = 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0];
                if (fabs(Y[x] - luma) > 1.5) ++lumaOff;  // the converter's 8-bit arithmetic
                // A pair in the middle of a grey stretch: its colour samples sit at 128.
                if (grey && x % 2 == 0 && x >= 4 && x + 6 <= w) {
                    bool stretch = true;
                    for (int n = x - 4; n < x + 6; ++n)
                        stretch = stretch && memcmp(bgr + ((size_t)y * w + n) * 3, p, 3) == 0;
                    if (!stretch) continue;
                    ++greyPairs;
                    if (abs(U[x / 2] - 128) > 1 || abs(V[x / 2] - 128) > 1) ++greyTinted;
                }
            }
        }
        EXPECT_EQ(lumaOff, 0) << "frame " << f;
        EXPECT_GT(greyPairs, 1000);
        EXPECT_EQ(greyTinted, 0) << "frame " << f;
    }
}

void CountBuffers(GstElement*, GstBuffer*, GstPad*, gpointer counter) { ++*(std::atomic<int>*)counter; }

bool BinHoldsFactory(GstElement* bin, const char* factory) {
    bool found = false;
    GstIterator* it = gst_bin_iterate_recurse(GST_BIN(bin));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElementFactory* f = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
        found = found || (f && strcmp(GST_OBJECT_NAME(f), factory) == 0);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// playbin finds the decoder by itself, and a file with sound plays to its
// end, every picture and the sound with it.
TEST(VexaDec, PlaybinPlaysAFileWithSoundToTheEnd) {
    const int frames = 25;
    std::string file = TestFile("20:1(PAL)", frames, true);
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    ASSERT_TRUE(playbin);
    GstElement* videoSink = gst_element_factory_make("fakesink", nullptr);
    GstElement* audioSink = gst_element_factory_make("fakesink", nullptr);
    std::atomic<int> pictures{0}, sounds{0};
    g_object_set(videoSink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
    g_object_set(audioSink, "signal-handoffs", TRUE, "sync", FALSE, nullptr);
    g_signal_connect(videoSink, "handoff", G_CALLBACK(CountBuffers), &pictures);
    g_signal_connect(audioSink, "handoff", G_CALLBACK(CountBuffers), &sounds);
    gchar* uri = gst_filename_to_uri(file.c_str(), nullptr);
    g_object_set(playbin, "uri", uri, "video-sink", videoSink, "audio-sink", audioSink, nullptr);
    g_free(uri);
    GstBus* bus = gst_element_get_bus(playbin);
    gst_element_set_state(playbin, GST_STATE_PLAYING);
    DECODED d;
    gint64 deadline = g_get_monotonic_time() + 60 * G_TIME_SPAN_SECOND;
    while (!d.eos && d.error.empty() && g_get_monotonic_time() < deadline) {
        GstMessage* m = gst_bus_timed_pop_filtered(bus, 100 * GST_MSECOND,
                                                   (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
        if (m) NoteMessage(m, &d);
    }
    EXPECT_TRUE(BinHoldsFactory(playbin, "vexadec"));
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(playbin);
    EXPECT_TRUE(d.eos) << d.error;
    EXPECT_TRUE(d.warnings.empty()) << d.warnings[0];
    // Interlaced pictures are deinterlaced by the player: one picture a field.
    EXPECT_EQ(pictures.load(), 2 * frames);
    EXPECT_GT(sounds.load(), 0);
}

// The command-line player plays the file with its sound to the end, and
// the discoverer describes the picture as the decoder hands it out.
TEST(VexaDec, PlayerToolsPlayAndDescribeAFile) {
    std::string file = TestFile("20:1(PAL)", 10, true);
    const char* preload = Preload();
    std::string text;
    EXPECT_EQ(RunProgram({"gst-play-1.0", "--no-interactive", "--videosink=fakesink", "--audiosink=fakesink", file}, &text,
                         preload),
              0)
        << text;
    EXPECT_NE(text.find("Reached end of play list"), std::string::npos) << text;
    EXPECT_EQ(text.find("ERROR"), std::string::npos) << text;
    ASSERT_EQ(RunProgram({"gst-discoverer-1.0", "-v", file}, &text, preload), 0) << text;
    for (const char* expected : {"Width: 720", "Height: 576", "Frame rate: 25/1", "Pixel aspect ratio: 12/11",
                                 "Interlaced: true", "Sample rate: 48000",
                                 "video codec: TQXn Motion-JPEG (Vexa AVI Codec)"})
        EXPECT_NE(text.find(expected), std::string::npos) << "gst-discoverer-1.0 lacks \"" << expected << "\":\n" << text;
}

// Every frame is a key frame: an accurate seek lands on the frame of that
// time, a key-unit seek between two frames on the one before.
TEST(VexaDec, SeekLandsOnTheFrame) {
    const int frames = 30;
    std::string file = TestFile("20:1(NTSC)", frames);
    std::vector<std::string> reference = ReferenceFrames(file, 720, 486);
    ASSERT_EQ(reference.size(), (size_t)frames);
    GstElement* pipeline = Launch("filesrc location=\"" + file +
                                  "\" ! avidemux ! vexadec ! video/x-raw,format=BGR ! appsink name=sink sync=false");
    ASSERT_TRUE(pipeline);
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    gst_element_set_state(pipeline, GST_STATE_PAUSED);
    ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
    struct SEEK {
        int frame;
        GstClockTime offset;
        GstSeekFlags flags;
    } seeks[] = {
        {17, 0, GST_SEEK_FLAG_ACCURATE},
        {4, 0, GST_SEEK_FLAG_ACCURATE},
        {29, 0, GST_SEEK_FLAG_ACCURATE},
        {11, 10 * GST_MSECOND, (GstSeekFlags)(GST_SEEK_FLAG_KEY_UNIT | GST_SEEK_FLAG_SNAP_BEFORE)},
    };
    for (const SEEK& s : seeks) {
        SCOPED_TRACE("frame " + std::to_string(s.frame));
        GstClockTime at = FrameTime(s.frame, 30000, 1001);
        ASSERT_TRUE(gst_element_seek_simple(pipeline, GST_FORMAT_TIME, (GstSeekFlags)(GST_SEEK_FLAG_FLUSH | s.flags),
                                            (gint64)(at + s.offset)));
        ASSERT_EQ(gst_element_get_state(pipeline, nullptr, nullptr, 30 * GST_SECOND), GST_STATE_CHANGE_SUCCESS);
        GstSample* sample = gst_app_sink_try_pull_preroll(GST_APP_SINK(sink), 10 * GST_SECOND);
        ASSERT_TRUE(sample);
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample)));
        EXPECT_EQ(GST_BUFFER_PTS(gst_sample_get_buffer(sample)), at);
        EXPECT_TRUE(PictureBytes(sample, &info) == reference[s.frame]);
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
}

// Frames whose layout is broken: each posts a warning and the picture
// before it is shown in its place (a first frame has none: the first good
// picture after it takes its place); a file of which no frame can be decoded
// ends with an error.
TEST(VexaDec, DamagedFramesAreWarnedAboutAndReplaced) {
    const int frames = 8;
    std::string file = TestFile("20:1(NTSC)", frames);
    std::vector<std::string> reference = ReferenceFrames(file, 720, 486);
    std::string bytes = ReadFile(file);
    std::vector<size_t> chunks = VideoChunks(bytes);
    ASSERT_EQ(chunks.size(), (size_t)frames);
    struct CASE {
        const char* name;
        std::vector<int> damaged;
        std::vector<int> shown;  // the reference frame each output picture must be; empty: an error
    } cases[] = {
        {"one frame in the middle", {3}, {0, 1, 2, 2, 4, 5, 6, 7}},
        {"two frames in a row", {5, 6}, {0, 1, 2, 3, 4, 4, 4, 7}},
        {"the first frame", {0}, {1, 1, 2, 3, 4, 5, 6, 7}},
        {"every frame", {0, 1, 2, 3, 4, 5, 6, 7}, {}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string damaged = bytes;
        // Field 1 loses its "AVI1" segment: the frame's layout is broken.
        for (int f : c.damaged) memcpy(&damaged[chunks[f] + 6], "XXXX", 4);
        std::string path = g_Folder + "/damaged-" + Safe(c.name) + ".avi";
        WriteFile(path, damaged);
        DECODED d = Decode(path);
        EXPECT_EQ(d.warnings.size(), c.damaged.size());
        for (const std::string& w : d.warnings) EXPECT_NE(w.find("damaged"), std::string::npos) << w;
        if (c.shown.empty()) {
            EXPECT_FALSE(d.error.empty());
            EXPECT_TRUE(d.frames.empty());
            continue;
        }
        EXPECT_TRUE(d.eos) << d.error;
        ASSERT_EQ(d.frames.size(), c.shown.size());
        for (size_t i = 0; i < c.shown.size(); ++i) {
            EXPECT_TRUE(d.frames[i] == reference[c.shown[i]]) << "picture " << i;
            EXPECT_EQ(d.pts[i], FrameTime((int)i, 30000, 1001));
        }
    }
}

// A TQXn file taken apart into what the tests damage: the headers before the
// movie list and the movie list's chunks.
struct AVI_PARTS {
    std::string headers;
    std::vector<std::pair<std::string, std::string>> chunks;  // id, data
};

AVI_PARTS SplitAvi(const std::string& bytes) {
    AVI_PARTS parts;
    size_t movi = bytes.find("movi");
    parts.headers = bytes.substr(0, movi - 8);
    for (size_t at : VideoChunks(bytes)) {
        uint32_t size;
        memcpy(&size, bytes.data() + at - 4, 4);
        parts.chunks.push_back({bytes.substr(at - 8, 4), bytes.substr(at, size)});
    }
    return parts;
}

void PutLe32(std::string& bytes, size_t at, uint32_t value) { memcpy(&bytes[at], &value, 4); }

// The file again from its parts: the movie list, an index naming chunks
// (each chunk once when entries is empty; index sizes replaced by size when
// it is not 0) or none, and the sizes of the RIFF lists.
struct INDEX_PLAN {
    bool written = true;
    std::vector<int> entries;
    uint32_t size = 0;
};

std::string JoinAvi(const AVI_PARTS& parts, const INDEX_PLAN& index) {
    std::string movi = "movi", idx1;
    std::vector<uint32_t> offsets;
    for (const auto& chunk : parts.chunks) {
        offsets.push_back((uint32_t)movi.size());
        std::string header = chunk.first + "    ";
        PutLe32(header, 4, (uint32_t)chunk.second.size());
        movi += header + chunk.second + (chunk.second.size() % 2 ? std::string(1, '\0') : std::string());
    }
    std::vector<int> entries = index.entries;
    if (entries.empty())
        for (size_t i = 0; i < parts.chunks.size(); ++i) entries.push_back((int)i);
    for (int i : entries) {
        std::string entry = parts.chunks[(size_t)i].first + std::string(12, '\0');
        PutLe32(entry, 4, 0x10);  // a key frame
        PutLe32(entry, 8, offsets[(size_t)i]);
        PutLe32(entry, 12, index.size ? index.size : (uint32_t)parts.chunks[(size_t)i].second.size());
        idx1 += entry;
    }
    std::string file = parts.headers + "LIST    " + movi;
    PutLe32(file, parts.headers.size() + 4, (uint32_t)movi.size());
    if (index.written) {
        file += "idx1    " + idx1;
        PutLe32(file, file.size() - idx1.size() - 4, (uint32_t)idx1.size());
    }
    PutLe32(file, 4, (uint32_t)file.size() - 8);
    return file;
}

// The frame count of the main header and of the video stream's header.
void SetHeaderFrameCount(AVI_PARTS& parts, uint32_t count) {
    size_t avih = parts.headers.find("avih"), strh = parts.headers.find("strh");
    PutLe32(parts.headers, avih + 8 + 16, count);
    PutLe32(parts.headers, strh + 8 + 32, count);
}

// Damaged and cut captures: every frame of the timeline keeps its place
// (a drop frame, a zero-length chunk, is the picture before it again), each
// damage is named on the bus in the words vexa uses, a cut file ends with a
// warning and its pictures, a file with no whole frame with an error, and a
// chunk the index names again and again is decoded once.
TEST(VexaDec, DamagedCapturesKeepTheirTimeline) {
    const int frames = 10;
    std::string file = TestFile("15:1s(NTSC)", frames);
    std::vector<std::string> reference = ReferenceFrames(file, 352, 243);
    ASSERT_EQ(reference.size(), (size_t)frames);
    const AVI_PARTS whole = SplitAvi(ReadFile(file));
    ASSERT_EQ(whole.chunks.size(), (size_t)frames);
    auto dropFrames = [](AVI_PARTS& p, INDEX_PLAN&) {
        for (int f : {3, 6, 7}) p.chunks[(size_t)f].second.clear();
    };
    auto keepThree = [](AVI_PARTS& p, INDEX_PLAN& index) {
        p.chunks.resize(3);
        index.written = false;
    };
    // The demuxer takes the index's offsets from the movie list when the
    // first names the first chunk.
    const char* kNoIndex = "the file has no index: the frames were found by reading the file through";
    std::vector<int> sameChunk(500, 2);
    sameChunk[0] = 0;
    struct CASE {
        const char* name;
        std::function<void(AVI_PARTS&, INDEX_PLAN&)> damage;
        std::vector<int> shown;  // the reference frame of each picture; empty: an error
        std::vector<std::string> warnings;  // what each warning says, in order
        std::string error;
        int decoded;   // frames the codec decodes; -1: any
        int repeated;  // pictures shown again
    } cases[] = {
        {"drop frames", dropFrames, {0, 1, 2, 2, 4, 5, 5, 5, 8, 9},
         {"frame 3 is a drop frame (a zero-length chunk); the frame before it is repeated",
          "frame 6 is a drop frame (a zero-length chunk); the frame before it is repeated",
          "frame 7 is a drop frame (a zero-length chunk); the frame before it is repeated"},
         "", 7, 3},
        {"drop frames in a file without an index",
         [&](AVI_PARTS& p, INDEX_PLAN& index) {
             dropFrames(p, index);
             index.written = false;
         },
         {0, 1, 2, 2, 4, 5, 5, 5, 8, 9},
         {"frame 3 is a drop frame", "frame 6 is a drop frame", "frame 7 is a drop frame", kNoIndex}, "", 7, 3},
        {"drop frames at the end",
         [](AVI_PARTS& p, INDEX_PLAN&) {
             p.chunks[8].second.clear();
             p.chunks[9].second.clear();
         },
         {0, 1, 2, 3, 4, 5, 6, 7, 7, 7},
         {"frame 8 is a drop frame (a zero-length chunk); the frame before it is repeated",
          "frame 9 is a drop frame (a zero-length chunk); the frame before it is repeated"},
         "", 8, 2},
        {"drop frames at the start",
         [](AVI_PARTS& p, INDEX_PLAN&) {
             p.chunks[0].second.clear();
             p.chunks[1].second.clear();
         },
         {2, 2, 2, 3, 4, 5, 6, 7, 8, 9},
         {"frame 0 is a drop frame (a zero-length chunk); the first good frame after it takes its place",
          "frame 1 is a drop frame (a zero-length chunk); the first good frame after it takes its place"},
         "", 8, 2},
        {"cut after a whole frame, no index", keepThree, {0, 1, 2},
         {"the file is cut: the header counts 10 frames, the file holds 3", kNoIndex}, "", 3, 0},
        {"cut, the header's count never written",
         [&](AVI_PARTS& p, INDEX_PLAN& index) {
             keepThree(p, index);
             SetHeaderFrameCount(p, 0xFFFFFFFFu);
         },
         {0, 1, 2},
         {"the file is cut: the header's frame count was never written (4294967295); the file holds 3", kNoIndex}, "",
         3, 0},
        {"every chunk empty",
         [](AVI_PARTS& p, INDEX_PLAN&) {
             for (auto& chunk : p.chunks) chunk.second.clear();
         },
         {}, {}, "no frame can be shown", 0, 0},
        {"an index with impossible sizes", [](AVI_PARTS&, INDEX_PLAN& index) { index.size = 0x7FFFFFF0u; }, {},
         {"the file has no index: the index cannot be used (10 of its 10 video entries lie outside the file)"},
         "no frame can be shown", 0, 0},
        {"one chunk named 500 times", [&](AVI_PARTS&, INDEX_PLAN& index) { index.entries = sameChunk; },
         sameChunk, {"the index names one chunk more than once: 498 entries name the chunk of the entry before them again"},
         "", 2, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        AVI_PARTS parts = whole;
        INDEX_PLAN index;
        c.damage(parts, index);
        std::string path = g_Folder + "/capture-" + Safe(c.name) + ".avi";
        WriteFile(path, JoinAvi(parts, index));
        DECODED d = Decode(path, "video/x-raw,format=BGR", 20);
        ASSERT_EQ(d.warnings.size(), c.warnings.size()) << (d.warnings.empty() ? d.error : d.warnings[0]);
        for (size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_EQ(d.warnings[i].find(c.warnings[i]), 0u) << d.warnings[i];
        if (c.decoded >= 0) {
            EXPECT_EQ(d.decodedFrames, (guint)c.decoded);
        }
        if (c.shown.empty()) {
            EXPECT_FALSE(d.error.empty());
            EXPECT_NE(d.error.find(c.error), std::string::npos) << d.error;
            EXPECT_TRUE(d.frames.empty());
            continue;
        }
        EXPECT_TRUE(d.eos) << d.error;
        ASSERT_EQ(d.frames.size(), c.shown.size());
        for (size_t i = 0; i < c.shown.size(); ++i) {
            if (i < 20) {
                EXPECT_TRUE(d.frames[i] == reference[(size_t)c.shown[i]]) << "picture " << i;
            }
            // Every picture in its place: no gap, no frame moved.
            EXPECT_EQ(d.pts[i], FrameTime((int)i, 30000, 1001)) << "picture " << i;
            EXPECT_EQ(d.pts[i] + d.durations[i], FrameTime((int)i + 1, 30000, 1001)) << "picture " << i;
        }
        EXPECT_EQ(d.repeatedPictures, (guint)c.repeated);
    }
}

// Cut files: inside the headers the demuxer's error; inside the movie data
// the pictures of the whole frames before the cut, the codec's, the frame
// cut short in its place, and warnings that the file is cut.
TEST(VexaDec, CutFilesEndWithAWarningOrAnError) {
    const int frames = 10;
    std::string file = TestFile("20:1(PAL)", frames);
    std::vector<std::string> reference = ReferenceFrames(file, 720, 576);
    std::string bytes = ReadFile(file);
    std::vector<size_t> chunks = VideoChunks(bytes);
    ASSERT_EQ(chunks.size(), (size_t)frames);

    std::string headers = g_Folder + "/cut-in-headers.avi";
    WriteFile(headers, bytes.substr(0, chunks[0] / 2));
    DECODED d = Decode(headers);
    EXPECT_FALSE(d.error.empty());
    EXPECT_TRUE(d.frames.empty());

    std::string inFirst = g_Folder + "/cut-in-first-frame.avi";
    WriteFile(inFirst, bytes.substr(0, chunks[0] + 1000));
    d = Decode(inFirst);
    EXPECT_NE(d.error.find("no frame can be shown"), std::string::npos) << d.error;
    EXPECT_TRUE(d.frames.empty());

    std::string inFrame = g_Folder + "/cut-in-frame.avi";
    WriteFile(inFrame, bytes.substr(0, chunks[6] + 1000));
    d = Decode(inFrame);
    EXPECT_TRUE(d.eos) << d.error;
    // The frame the file's end cuts short is one of the timeline, which
    // cannot be read: the one before it again.
    const char* said[] = {"frame 6 is damaged (the chunk cannot be read: cut short: 1000 bytes of the chunk are in the "
                          "file); the frame before it is repeated",
                          "the file is cut: the header counts 10 frames, the file holds 7",
                          "the file has no index: the frames were found by reading the file through",
                          "the file ends inside a chunk: frame 6 is cut short"};
    ASSERT_EQ(d.warnings.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(d.warnings[i].find(said[i]), 0u) << d.warnings[i];
    ASSERT_EQ(d.frames.size(), 7u);
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(d.frames[i] == reference[i < 6 ? i : 5]) << "frame " << i;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(d.pts[i], FrameTime(i, 25, 1)) << "picture " << i;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) {
        // The plugin of this build and no installed one, in a registry of
        // the tests' own. Plugins are scanned in this process: GStreamer's
        // scanner helper is not built with the sanitizers and could not
        // load an instrumented plugin.
        setenv("GST_PLUGIN_PATH", VEXA_PLUGIN_FOLDER, 1);
        setenv("GST_REGISTRY", VEXA_TEST_REGISTRY, 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
        gst_init(&argc, &argv);
        GstPlugin* plugin = gst_registry_find_plugin(gst_registry_get(), "vexa");
        if (!plugin || strcmp(gst_plugin_get_filename(plugin), VEXA_PLUGIN_FOLDER "/libgstvexa.so") != 0) {
            fprintf(stderr, "vexadec_tests: GStreamer does not load the plugin of this build from %s\n",
                    VEXA_PLUGIN_FOLDER);
            return 1;
        }
        gst_object_unref(plugin);
    }
    ::testing::AddGlobalTestEnvironment(new VexaDecEnvironment);
    return RUN_ALL_TESTS();
}
