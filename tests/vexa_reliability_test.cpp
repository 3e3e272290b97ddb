// vexa with damaged and forged files, and with settings it cannot store:
// every failure is said in one line that names the file and what is wrong,
// nothing is reported as success that is not, and no file is left that
// passes for a good one.
#include <sys/stat.h>
#include <dirent.h>
#include <unistd.h>

#include "vexa_fixture.h"

#ifdef VEXA_TOOL_PATH

namespace {

// The offset of the stream format block of the first stream in an AVI file.
size_t FormatBlockOffset(const std::vector<uint8_t>& file) {
    for (size_t i = 0; i + 8 < file.size(); ++i)
        if (!memcmp(file.data() + i, "strf", 4)) return i + 8;
    return 0;
}

void PatchWord(std::vector<uint8_t>& file, size_t offset, uint32_t value) { memcpy(file.data() + offset, &value, 4); }

class VexaDamageTest : public VexaTest {
protected:
    // A 20:1(NTSC) file of the test signal, patched where asked (a second
    // word too where secondOffset is not 0).
    std::string Forged(const char* name, size_t blockOffset, uint32_t value, size_t secondOffset = 0,
                       uint32_t secondValue = 0) {
        std::string good = Path("good.avi");
        if (!Exists(good)) VexaOk("encode -o '" + good + "' --resolution '20:1(NTSC)' --frames 4 --quiet");
        std::vector<uint8_t> file = ReadBytes(good);
        size_t block = FormatBlockOffset(file);
        EXPECT_NE(block, 0u);
        PatchWord(file, block + blockOffset, value);
        if (secondOffset) PatchWord(file, block + secondOffset, secondValue);
        std::string path = Path(name);
        WriteBytes(path, file);
        return path;
    }
};

struct FORGED_CASE {
    const char* name;
    size_t offset;      // in the format block
    uint32_t value;
    size_t secondOffset;
    uint32_t secondValue;
    const char* words;  // what both info and decode say
};

// The codec refuses a block, or the block cannot be right: info and decode
// say the same, name the file and the field, and decode allocates nothing
// for a forged picture size and writes nothing.
TEST_F(VexaDamageTest, InfoAndDecodeAgreeOnBlocksThatCannotBeRight) {
    const FORGED_CASE cases[] = {
        {"space.avi", 52, 1, 0, 0, "JPEGColorSpaceID is 1, the codec's streams have 2 (YCbCr)"},
        {"process.avi", 48, 1, 0, 0, "JPEGProcess is 1, the codec's streams have 0 (baseline)"},
        {"bits.avi", 56, 12, 0, 0, "JPEGBitsPerSample is 12, the codec's streams have 8"},
        {"size.avi", 4, 16000, 8, 16000, "the format block says 16000 x 16000, but 20:1(NTSC) pictures are 720 x 486"},
        {"standard.avi", 92, 0xFFFF, 0, 0,
         "the format block names 20:1(PAL) (videoStandard 65535), but the frames are 20:1(NTSC) frames"},
    };
    for (const FORGED_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = Forged(c.name, c.offset, c.value, c.secondOffset, c.secondValue);
        RUN_RESULT info = Vexa("info '" + path + "'");
        RUN_RESULT decode = Shell(MemoryLimit(2000000) + "timeout 60 " + Tool() + " decode '" + path + "' -o '" +
                                  Path("out.y4m") + "'");
        EXPECT_EQ(info.status, 1);
        EXPECT_EQ(LineCount(info.err), 1) << info.err;
        EXPECT_TRUE(Contains(info.err, "vexa: " + path + ": ")) << info.err;
        EXPECT_TRUE(Contains(info.err, c.words)) << info.err;
        EXPECT_EQ(decode.status, 1);
        EXPECT_EQ(LineCount(decode.err), 1) << decode.err;
        EXPECT_TRUE(Contains(decode.err, "vexa: " + path + ": ")) << decode.err;
        EXPECT_TRUE(Contains(decode.err, c.words)) << decode.err;
        EXPECT_FALSE(Exists(Path("out.y4m")));
    }
    // The codec's answer is in info's report.
    RUN_RESULT info = Vexa("info '" + Path("space.avi") + "'");
    EXPECT_TRUE(Contains(info.out, "Codec: " + Path("space.avi") + ": the codec does not decompress this stream format"))
        << info.out;
}

// Decode succeeds only when it decoded something; damaged frames at the start
// are not left out when the frames after them are to be repeated, and the
// summary says how many frames were repeated or left out.
TEST_F(VexaDamageTest, DecodeReportsWhatItDidWithDamagedFrames) {
    std::string good = Path("good.avi");
    VexaOk("encode -o '" + good + "' --resolution '20:1(NTSC)' --frames 4 --quiet");
    std::vector<uint8_t> file = ReadBytes(good);
    std::vector<CHUNK> chunks = AviChunks(file);
    ASSERT_EQ(chunks.size(), 4u);

    std::vector<uint8_t> first = file;
    first[chunks[0].offset] = 0;  // frame 0: no start-of-image marker
    WriteBytes(Path("first.avi"), first);
    RUN_RESULT repeat = Vexa("decode '" + Path("first.avi") + "' -o '" + Path("first.mkv") + "' --pix-fmt bgr0");
    EXPECT_EQ(repeat.status, 0) << repeat.err;
    EXPECT_TRUE(Contains(repeat.err, "frame 0 is damaged (field 1: no start-of-image marker); the first good frame "
                                     "after it takes its place")) << repeat.err;
    EXPECT_TRUE(Contains(repeat.err, "4 frames of")) << repeat.err;
    EXPECT_TRUE(Contains(repeat.err, "1 damaged: 1 repeated, 0 left out")) << repeat.err;
    VexaOk("decode '" + good + "' -o '" + Path("good.mkv") + "' --pix-fmt bgr0 --quiet");
    std::vector<uint8_t> ours = RawPictures(Path("first.mkv")), clean = RawPictures(Path("good.mkv"));
    const size_t picture = 720 * 486 * 3;
    ASSERT_EQ(ours.size(), 4 * picture);
    EXPECT_TRUE(std::equal(ours.begin(), ours.begin() + (long)picture, clean.begin() + (long)picture));
    EXPECT_TRUE(std::equal(ours.begin() + (long)picture, ours.end(), clean.begin() + (long)picture));
    RUN_RESULT skip = Vexa("decode '" + Path("first.avi") + "' -o '" + Path("skip.mkv") + "' --on-error skip");
    EXPECT_EQ(skip.status, 0) << skip.err;
    EXPECT_TRUE(Contains(skip.err, "3 frames of")) << skip.err;
    EXPECT_TRUE(Contains(skip.err, "1 damaged: 0 repeated, 1 left out")) << skip.err;

    // Every frame damaged: nothing decoded is a failure, and no file is left.
    std::vector<uint8_t> all = file;
    for (const CHUNK& c : chunks) all[c.offset] = 0;
    WriteBytes(Path("all.avi"), all);
    for (const char* mode : {"repeat", "skip"}) {
        RUN_RESULT r = Vexa("decode '" + Path("all.avi") + "' -o '" + Path("all.y4m") + "' --on-error " + mode);
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_TRUE(Contains(r.err, "all.avi: no frame could be decoded (4 damaged)")) << r.err;
        EXPECT_FALSE(Exists(Path("all.y4m")));
    }
    // A file with no frames at all is no good file either.
    VexaOk("encode -o '" + Path("one.avi") + "' --frames 1 --quiet");
    std::vector<uint8_t> empty = ReadBytes(Path("one.avi"));
    std::vector<CHUNK> one = AviChunks(empty);
    ASSERT_EQ(one.size(), 1u);
    memcpy(empty.data() + one[0].offset - 8, "JUNK", 4);
    WriteBytes(Path("empty.avi"), empty);
    RUN_RESULT info = Vexa("info '" + Path("empty.avi") + "'");
    EXPECT_EQ(info.status, 1) << info.out;
    // The index still names the chunk: a frame of the timeline that cannot
    // be read.
    EXPECT_TRUE(Contains(info.err, "1 of 1 frames damaged")) << info.err;
    EXPECT_TRUE(Contains(info.out, "no frame can be shown")) << info.out;
}

// A store that cannot keep the settings (a folder where its file goes): the
// options apply to this run, and one line says they were not kept.
TEST_F(VexaTest, SettingsThatCannotBeKeptAreSaid) {
    ASSERT_EQ(system(("mkdir -p '" + config_.StoreFile() + "'").c_str()), 0);
    const char* cases[][2] = {{"--resolution '20:1(PAL)'", "20:1(PAL)"}, {"--source-levels computer", nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        std::string encoded = Path("unsaved.avi");
        RUN_RESULT r = Vexa("encode -o '" + encoded + "' -y --frames 1 --quiet " + c[0]);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(LineCount(r.err), 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "did not keep")) << r.err;
        EXPECT_TRUE(Contains(r.err, "applies to this run only")) << r.err;
        if (c[1]) {
            RUN_RESULT info = Vexa("info '" + encoded + "'");
            EXPECT_TRUE(Contains(info.out, std::string("resolutionName     \"") + c[1])) << info.out;
        }
    }
    std::string kept = Path("kept.avi");
    ASSERT_EQ(system(("rm -rf '" + config_.StoreFile() + "'").c_str()), 0);
    RUN_RESULT ok = Vexa("encode -o '" + kept + "' --frames 1 --quiet --resolution '20:1(PAL)'");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_TRUE(ok.err.empty()) << ok.err;
}

// A run stopped by SIGINT while its input comes live through a pipe, the
// sound interleaved with the pictures: the sound ends with the last picture,
// to the sample, wherever the signal lands.
TEST_F(VexaTest, InterruptedRunsEndTheSoundWithTheLastPicture) {
    std::string clip = Path("live.avi");
    VexaOk("encode -o '" + clip + "' --resolution '15:1s(NTSC)' --frames 300 --quiet");
    std::string withSound = Path("live-sound.avi"), nut = Path("live.nut");
    Ffmpeg("-i '" + clip + "' -f lavfi -i sine=sample_rate=48000 -c:v copy -c:a pcm_s16le -shortest '" + withSound + "'");
    Ffmpeg("-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 10 -c:v rawvideo "
           "-pix_fmt yuv420p -c:a pcm_s16le '" + nut + "'");
    struct {
        const char* name;
        std::string source, pipeFormat, command, output;
        const char* wait;
    } const cases[] = {
        {"encode", nut, "nut", "encode --resolution '15:1s(NTSC)'", Path("stopped.avi"), "2"},
        {"encode, later", nut, "nut", "encode --resolution '15:1s(NTSC)'", Path("stopped.avi"), "2.6"},
        {"decode", withSound, "avi", "decode", Path("stopped.mkv"), "2"},
        {"decode, later", withSound, "avi", "decode", Path("stopped.mkv"), "2.6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string fifo = Path("live-input");
        unlink(c.output.c_str());
        unlink(fifo.c_str());
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // FFmpeg plays the file into the pipe at its own pace, as a capture
        // would.
        std::string script = Path("live.sh");
        std::string text = "ffmpeg -nostdin -v quiet -re -i '" + c.source + "' -c copy -f " + c.pipeFormat + " -y '" + fifo +
                           "' & feeder=$!\n" + Tool() + " " + c.command + " '" + fifo + "' -o '" + c.output +
                           "' & vexa=$!\nsleep " + c.wait + "\nkill -INT $vexa\nwait $vexa\nstatus=$?\nkill $feeder "
                           "2>/dev/null\nwait $feeder\nexit $status\n";
        WriteBytes(script, std::vector<uint8_t>(text.begin(), text.end()));
        RUN_RESULT r = Shell("timeout -k 5 60 bash '" + script + "'");
        EXPECT_EQ(r.status, 130) << r.err;
        EXPECT_TRUE(Contains(r.err, "interrupted: ")) << r.err;
        long pictures = atol(ProbeValue(c.output, "nb_read_packets").c_str());
        EXPECT_GT(pictures, 10);
        RUN_RESULT sound = Shell("ffmpeg -nostdin -v error -i '" + c.output + "' -map 0:a -f s16le - | wc -c");
        long samples = atol(sound.out.c_str()) / 2;
        // The end of the last picture at 30000/1001 pictures a second.
        EXPECT_EQ(samples, (pictures * 48000 * 1001 + 15000) / 30000) << pictures << " pictures";
    }
}

// What a picture sequence left in its folder: the pictures, and anything
// hidden (temporary folders, cut ".tmp" files).
struct FOLDER_CONTENT {
    int pictures = 0;
    std::vector<std::string> hidden;
};

FOLDER_CONTENT FolderContent(const std::string& folder) {
    FOLDER_CONTENT c;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return c;
    while (struct dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name[0] == '.' || name.find(".tmp") != std::string::npos)
            c.hidden.push_back(name);
        else if (name.find(".png") != std::string::npos)
            ++c.pictures;
    }
    closedir(dir);
    return c;
}

// A picture sequence is put in place whole or not at all: a name the run
// would write anywhere in the sequence is refused before anything is
// written; a run that fails half way (a file size limit: the disk full),
// or is ended by a second signal or with --no-partial, leaves no picture and
// nothing hidden; a run stopped by one signal keeps the pictures so far.
TEST_F(VexaTest, PictureSequencesAreWholeOrNothing) {
    // Five black frames, whose pictures are small, then five of noise, whose
    // pictures outgrow the size limit.
    std::string source = Path("noisy.y4m"), clip = Path("noisy.avi");
    Ffmpeg("-f lavfi -i color=c=black:s=720x486:r=30000/1001 -f lavfi -i "
           "\"nullsrc=s=720x486:r=30000/1001,geq=lum='random(1)*255':cb=128:cr=128\" -filter_complex "
           "\"[0]trim=end_frame=5[a];[1]trim=end_frame=5,setpts=PTS-STARTPTS[b];[a][b]concat=n=2,format=yuv420p\" '" +
           source + "'");
    VexaOk("encode '" + source + "' -o '" + clip + "' --resolution 20:1 --quiet");
    std::string folder = Path("pictures"), fifo = Path("pictures-input");
    // The file through a pipe that stays open: the run waits for more when
    // the signals come.
    auto stopped = [&](const std::string& options, const std::string& signals) {
        return "rm -f '" + fifo + "'; mkfifo '" + fifo + "' || exit 99; (cat '" + clip + "'; sleep 20) > '" + fifo +
               "' & feeder=$!; " + Tool() + " decode '" + fifo + "' -o '" + folder + "/' " + options +
               " & vexa=$!; sleep 3; " + signals + " wait $vexa; status=$?; kill $feeder; exit $status";
    };
    struct {
        const char* name;
        std::string setup, command;
        int status;
        const char* words;  // in the run's messages
        int pictures;       // left in the folder, the user's own included
    } const cases[] = {
        {"a picture of the sequence exists", "mkdir -p '" + folder + "' && echo keep > '" + folder + "/frame00007.png'",
         Tool() + " decode '" + clip + "' -o '" + folder + "/'", 1, "frame00007.png: already exists (-y overwrites it)",
         1},
        {"the disk full half way", "", "ulimit -f 100; " + Tool() + " decode '" + clip + "' -o '" + folder + "/'", 1,
         "cannot write (File too large)", 0},
        {"one signal", "", stopped("", "kill -INT $vexa;"), 130, "holds the 10 frames decoded so far", 10},
        {"two signals", "", stopped("", "kill -INT $vexa; sleep 0.1; kill -INT $vexa;"), 130, "", 0},
        {"one signal, --no-partial", "", stopped("--no-partial", "kill -INT $vexa;"), 130, "nothing written", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
        if (!c.setup.empty()) {
            ASSERT_EQ(system(c.setup.c_str()), 0);
        }
        RUN_RESULT r = Shell("timeout -k 5 60 bash -c \"" + [&] {
            std::string quoted;
            for (char ch : c.command) quoted += ch == '"' || ch == '$' ? std::string("\\") + ch : std::string(1, ch);
            return quoted;
        }() + "\"");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.err, c.words)) << r.err;
        FOLDER_CONTENT left = FolderContent(folder);
        EXPECT_EQ(left.pictures, c.pictures);
        EXPECT_TRUE(left.hidden.empty()) << left.hidden[0];
        if (!c.setup.empty()) {
            EXPECT_EQ(ReadText(folder + "/frame00007.png"), "keep\n");
        }
    }
}

// The leftovers of runs that were killed (SIGKILL, a power loss) are named
// by the next run into the same name, each in one line with its size and age
// and what to do with it, and never removed.
TEST_F(VexaTest, LeftoversOfKilledRunsAreNamedNotRemoved) {
    std::string clip = Path("clip.avi");
    VexaOk("encode -o '" + clip + "' --resolution '20:1(NTSC)' --frames 3 --quiet");
    std::string capture = Path(".capture.avi.partial-Ab12Cd"), movie = Path(".movie.mp4.partial-Zz99Yy");
    std::string pictures = Path(".vexa-pictures.partial-Qq11Ww");
    ASSERT_EQ(system(("cp '" + clip + "' '" + capture + "' && head -c 5000 /dev/zero > '" + movie +
                      "' && mkdir '" + pictures + "' && cp '" + clip + "' '" + pictures + "/frame00000.png'")
                         .c_str()),
              0);
    struct {
        const char* name;
        std::string command;
        std::string leftover, advice;
    } const cases[] = {
        {"an encode into its capture", "encode -o '" + Path("capture.avi") + "' --frames 2", capture,
         "vexa repair '" + capture + "' -o REPAIRED.avi salvages its frames and sound; or remove it"},
        {"a decode into an MP4 file", "decode '" + clip + "' -o '" + Path("movie.mp4") + "'", movie,
         "it cannot be played (an MP4 file gets its index at its end); remove it"},
        {"a picture sequence", "decode '" + clip + "' -o '" + Path("") + "frame%05d.png'", pictures,
         "its pictures are whole PNG files; move them out to keep them, or remove it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RUN_RESULT r = Vexa(c.command + " --quiet");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(LineCount(r.err), 1) << r.err;
        EXPECT_TRUE(Contains(r.err, "vexa: note: " + c.leftover + " is left from an earlier run into ")) << r.err;
        EXPECT_TRUE(Contains(r.err, " old); " + c.advice)) << r.err;
        EXPECT_TRUE(Exists(c.leftover));
    }
}

}  // namespace

#endif
