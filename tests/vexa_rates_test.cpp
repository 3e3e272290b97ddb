// Other rates into the standards' fields: film by 3:2 pulldown, progressive
// video of twice the rate by interlacing. A box that moves 10 pixels every
// source frame tells which source frame each field of the output came from;
// FFmpeg reads the pictures and the sound back.
#include <math.h>

#include <algorithm>

#include "vexa_fixture.h"

#ifdef VEXA_TOOL_PATH

namespace {

class VexaRatesTest : public VexaTest {
protected:
    // A progressive clip whose box stands at 40 + 10 N in frame N, with two
    // seconds of 48 kHz PCM sound.
    std::string MakeMovingClip(const char* rate, int width, int height, int frames) const {
        std::string path = Path("moving.mkv");
        char arguments[1024];
        snprintf(arguments, sizeof arguments,
                 "-f lavfi -i \"nullsrc=size=%dx%d:rate=%s,format=gray,geq=lum='if(between(X\\,40+N*10\\,80+N*10)*"
                 "between(Y\\,H/8\\,H*7/8)\\,235\\,16)',format=yuv422p\" -f lavfi -i "
                 "\"aevalsrc='0.4*sin(2*PI*t*(300+200*floor(2*t)))':s=48000:d=2\" -frames:v %d -c:v ffv1 "
                 "-c:a pcm_s16le '%s'",
                 width, height, rate, frames, path.c_str());
        Ffmpeg(arguments);
        return path;
    }
};

struct RATE_CASE {
    const char* rate;
    int width, height, frames;
    const char* option;
    const char* resolution;
    const char* fieldOrder;  // ffprobe's word for the output's
    const char* outputRate;
    int outputFrames;
    bool pulldown;  // fields 2, 3, 2, 3 ... of each source frame; else one each
};

}  // namespace

// Each field of the output comes from the source frame the cadence says, in
// the order the resolution shows its fields; the sound is the source's,
// sample for sample.
TEST_F(VexaRatesTest, FieldsComeFromTheirSourceFramesInTheCadence) {
    const RATE_CASE cases[] = {
        {"24000/1001", 720, 480, 48, "--pulldown", "20:1(NTSC)", "bb", "30000/1001", 60, true},
        {"24", 720, 480, 48, "--pulldown", "20:1(NTSC)", "bb", "30/1", 60, true},
        {"60000/1001", 720, 480, 60, "--interlace", "20:1(NTSC)", "bb", "30000/1001", 30, false},
        {"50", 720, 576, 60, "--interlace", "20:1(PAL)", "tt", "25/1", 30, false},
    };
    for (const RATE_CASE& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " " + c.option);
        std::string clip = MakeMovingClip(c.rate, c.width, c.height, c.frames);
        std::string avi = Path("changed.avi"), mkv = Path("changed.mkv");
        VexaOk("encode '" + clip + "' -o '" + avi + "' -y --resolution '" + c.resolution + "' " + c.option);
        EXPECT_EQ(ProbeValue(avi, "r_frame_rate"), c.outputRate);
        VexaOk("decode '" + avi + "' -o '" + mkv + "' -y --pix-fmt yuv444p");
        EXPECT_EQ(ProbeValue(mkv, "field_order"), c.fieldOrder);
        std::vector<double> positions = FieldPositions(mkv);
        ASSERT_EQ(positions.size(), (size_t)c.outputFrames * 2);
        std::vector<int> source;
        for (double p : positions) source.push_back((int)lround((p - 60) / 10));
        if (c.pulldown) {
            // Runs of 2 and 3 fields of each frame in turn, no frame left out.
            std::vector<int> runs;
            for (size_t i = 0; i < source.size(); ++i) {
                if (i == 0 || source[i] != source[i - 1]) {
                    ASSERT_EQ(source[i], i == 0 ? 0 : source[i - 1] + 1) << "field " << i;
                    runs.push_back(0);
                }
                ++runs.back();
            }
            ASSERT_EQ(runs.size(), (size_t)c.frames);
            for (size_t r = 0; r < runs.size(); ++r) EXPECT_EQ(runs[r], r % 2 ? 3 : 2) << "source frame " << r;
        } else {
            for (size_t i = 0; i < source.size(); ++i) ASSERT_EQ(source[i], (int)i) << "field " << i;
        }
        // The sound as it was, as long as the pictures (or whole).
        std::vector<int16_t> in = Samples(clip), out = Samples(avi);
        int num = 0, den = 1;
        sscanf(c.outputRate, "%d/%d", &num, &den);
        double wanted = std::min((double)in.size(), 48000.0 * c.outputFrames * den / num);
        EXPECT_NEAR((double)out.size(), wanted, 48000.0 * den / num) << "samples";
        ASSERT_LE(out.size(), in.size());
        EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin())) << "the sound is changed";
    }
}

struct REFUSED_RATE_CASE {
    const char* rate;
    const char* options;
    int status;
    const char* message;
};

// A rate no standard has is refused with the option that takes it; an option
// that cannot take a rate or a resolution says why; 30 frames/s is taken as
// NTSC with a word.
TEST_F(VexaRatesTest, RatesThatNeedAChangeAreNamedAndRefused) {
    const REFUSED_RATE_CASE cases[] = {
        {"24000/1001", "--resolution 20:1", 1, "--pulldown brings it to NTSC"},
        {"24", "--resolution '20:1(NTSC)'", 1, "--pulldown"},
        {"60000/1001", "--resolution 20:1", 1, "--interlace brings it to NTSC"},
        {"50", "--resolution 20:1", 1, "--interlace brings it to PAL"},
        {"24000/1001", "--resolution '20:1(PAL)' --pulldown", 1, "is a PAL resolution"},
        {"24000/1001", "--resolution '35:1p(NTSC)' --pulldown", 1, "stores one"},
        {"25", "--resolution 20:1 --pulldown", 1, "--pulldown takes film"},
        {"30000/1001", "--resolution 20:1 --interlace", 1, "--interlace takes progressive"},
        {"24000/1001", "--resolution 20:1 --pulldown --interlace", 2, "not both"},
        {"30", "--resolution 20:1", 0, "30.000 frames/s taken as NTSC"},
    };
    for (const REFUSED_RATE_CASE& c : cases) {
        SCOPED_TRACE(std::string(c.rate) + " " + c.options);
        std::string clip = MakeMovingClip(c.rate, 720, 480, 4);
        RUN_RESULT r = Vexa("encode '" + clip + "' -o '" + Path("out.avi") + "' -y " + c.options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        if (c.status) {
            EXPECT_EQ(LineCount(r.err), 1) << r.err;
        }
    }
}

#endif
