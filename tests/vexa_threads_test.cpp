// vexa on several threads gives what it gives on one: the same bytes for
// every kind of resolution, with sound, in both directions; and the same
// messages, exit codes and frames written when a frame is damaged, the codec
// fails, the disk is full or the run is interrupted. Every run is bounded in
// time, so a deadlock fails the test instead of stalling it.
#include <dirent.h>

#include <algorithm>

#include "vexa_fixture.h"

#ifdef VEXA_TOOL_PATH

namespace {

// Thread counts compared with the one-thread run: fewer workers than frames
// in the window, and more.
const int kThreadCounts[] = {2, 8};

std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class VexaThreads : public VexaTest {
protected:
    // A clip with sound, of the standard's size and rate, as H.264 (FFmpeg
    // decodes it on threads of its own, holding frames back) with AAC.
    std::string MakeClip(bool ntsc, int frames) const {
        std::string path = Path(ntsc ? "clip-ntsc.mp4" : "clip-pal.mp4");
        if (Exists(path)) return path;
        char arguments[640];
        snprintf(arguments, sizeof arguments,
                 "-f lavfi -i testsrc2=size=%s:rate=%s -f lavfi -i \"sine=frequency=330:sample_rate=48000\" "
                 "-frames:v %d -t %.3f -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac '%s'",
                 ntsc ? "720x486" : "720x576", ntsc ? "30000/1001" : "25", frames,
                 frames / (ntsc ? 29.97 : 25.0) + 0.02, path.c_str());
        Ffmpeg(arguments);
        return path;
    }

    // What a run left: its status, its messages, and the output's bytes (a
    // folder's files one after another, their names included).
    struct OUTCOME {
        int status = -1;
        std::string err;
        std::vector<uint8_t> bytes;
        std::vector<std::string> folder;  // what the output's folder holds afterwards
    };

    OUTCOME Run(const std::string& prefix, const std::string& arguments, const std::string& output,
                int seconds = 60) const {
        OUTCOME o;
        RUN_RESULT r = Shell(prefix + "timeout -k 5 " + std::to_string(seconds) + " " + Tool() + " " + arguments);
        o.status = r.status;
        o.err = r.err;
        if (IsFolder(output)) {
            for (const std::string& name : FolderEntries(output)) {
                o.bytes.insert(o.bytes.end(), name.begin(), name.end());
                std::vector<uint8_t> b = ReadBytes(output + "/" + name);
                o.bytes.insert(o.bytes.end(), b.begin(), b.end());
            }
        } else if (Exists(output)) {
            o.bytes = ReadBytes(output);
        }
        size_t slash = output.rfind('/');
        o.folder = FolderEntries(IsFolder(output) ? output : output.substr(0, slash));
        return o;
    }

    static bool IsFolder(const std::string& path) {
        struct stat s;
        return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
    }

    // Runs the same command with --threads 1 and each other count, each into
    // a fresh output of its own; every run must give the one-thread outcome.
    // OUT in the arguments stands for the output's path.
    OUTCOME Compare(const std::string& what, const std::string& prefix, const std::string& arguments,
                    const std::string& outputName, int seconds = 60) const {
        auto run = [&](int threads) {
            std::string folder = Path(what + "-t" + std::to_string(threads));
            mkdir(folder.c_str(), 0777);
            std::string output = folder + "/" + outputName;
            std::string a = arguments;
            for (size_t at; (at = a.find("OUT")) != std::string::npos;) a.replace(at, 3, "'" + output + "'");
            OUTCOME o = Run(prefix, a + " --threads " + std::to_string(threads), output, seconds);
            // Messages name the output; the folders differ by their thread count.
            for (size_t at; (at = o.err.find(folder)) != std::string::npos;) o.err.replace(at, folder.size(), "DIR");
            return o;
        };
        OUTCOME one = run(1);
        for (int threads : kThreadCounts) {
            SCOPED_TRACE("--threads " + std::to_string(threads) + ": " + what);
            OUTCOME many = run(threads);
            EXPECT_EQ(many.status, one.status) << many.err;
            EXPECT_EQ(many.err, one.err);
            EXPECT_EQ(many.folder, one.folder);
            EXPECT_EQ(many.bytes.size(), one.bytes.size());
            EXPECT_TRUE(many.bytes == one.bytes) << "the output differs from the one-thread output";
        }
        return one;
    }
};

// Every kind of resolution, encoded from a clip with sound and decoded into
// each kind of output: the same bytes for any thread count.
TEST_F(VexaThreads, EveryResolutionGivesTheOneThreadBytesBothWays) {
    struct CASE {
        const char* resolution;
        const char* decoded;  // the decoded output's name: its kind
    };
    const CASE cases[] = {
        {"15:1s(NTSC)", "out.y4m"},  {"2:1s(PAL)", "out.avi"}, {"20:1(NTSC)", "out.mkv"},
        {"10:1(PAL)", "pictures"},   {"1:1(NTSC)", "out.avi"}, {"35:1p(PAL)", "out.mkv"},
        {"1:1p(NTSC)", "out.mkv"},
    };
    const int frames = 18;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.resolution);
        bool ntsc = strstr(c.resolution, "NTSC") != nullptr;
        std::string clip = MakeClip(ntsc, frames);
        std::string name = std::string(c.resolution).substr(0, strcspn(c.resolution, "("));
        for (char& ch : name) ch = ch == ':' ? '-' : ch;
        OUTCOME encoded = Compare("encode-" + name, "",
                                  "encode '" + clip + "' -o OUT --resolution '" + c.resolution + "' --quiet",
                                  "encoded.avi");
        ASSERT_EQ(encoded.status, 0) << encoded.err;
        ASSERT_EQ(ProbeValue(Path("encode-" + name + "-t1/encoded.avi"), "nb_read_packets"), std::to_string(frames));
        EXPECT_NE(ProbeValue(Path("encode-" + name + "-t1/encoded.avi"), "codec_name", "a:0"), "");

        std::string tqxn = Path("encode-" + name + "-t1/encoded.avi");
        bool folder = !strchr(c.decoded, '.');
        OUTCOME decoded =
            Compare("decode-" + name, "", "decode '" + tqxn + "' -o OUT" + (folder ? "/" : "") + " --quiet", c.decoded);
        EXPECT_EQ(decoded.status, 0) << decoded.err;
        EXPECT_FALSE(decoded.bytes.empty());
    }
}

// Uncompressed pictures, which threaded runs read in parts at once, against
// --threads 1, which leaves the file to FFmpeg's own reading: the same bytes
// from a whole file and from one cut inside its last picture.
TEST_F(VexaThreads, UncompressedInputReadsAsFfmpegReadsIt) {
    struct CASE {
        const char* name;
        const char* size;
        const char* rate;
        const char* pixels;
        const char* resolution;
    } cases[] = {
        {"bgr", "720x486", "30000/1001", "bgr24", "20:1(NTSC)"},
        {"uyvy", "720x576", "25", "uyvy422", "1:1(PAL)"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string whole = Path(std::string(c.name) + ".avi"), cut = Path(std::string(c.name) + "-cut.avi");
        Ffmpeg(std::string("-f lavfi -i testsrc2=size=") + c.size + ":rate=" + c.rate +
               " -f lavfi -i sine=frequency=330:sample_rate=48000 -frames:v 6 -t 0.25 -c:v rawvideo -pix_fmt " +
               c.pixels + " -c:a pcm_s16le '" + whole + "'");
        std::vector<uint8_t> bytes = ReadBytes(whole);
        std::vector<CHUNK> chunks = AviChunks(bytes, "00db");
        if (chunks.empty()) chunks = AviChunks(bytes);
        ASSERT_EQ(chunks.size(), 6u);
        bytes.resize(chunks[5].offset + chunks[5].size / 2);
        WriteBytes(cut, bytes);
        for (const std::string& input : {whole, cut}) {
            OUTCOME o = Compare(std::string(c.name) + (input == cut ? "-cut" : ""), "",
                                "encode '" + input + "' -o OUT --resolution '" + c.resolution + "' --quiet",
                                "encoded.avi");
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_FALSE(o.bytes.empty());
        }
    }
}

// Damaged frames, the first among them for repeat and skip (the first good
// frame then takes its place): each --on-error mode reports, writes and
// stops as with one thread, into outputs coded on the workers (FFV1) and on
// the main thread (YUV4MPEG).
TEST_F(VexaThreads, DamagedFramesAreHandledAsWithOneThread) {
    std::string good = Path("good.avi");
    VexaOk("encode '" + MakeClip(true, 24) + "' -o '" + good + "' --resolution '20:1(NTSC)' --quiet --threads 1");
    const std::vector<uint8_t> file = ReadBytes(good);
    const std::vector<CHUNK> chunks = AviChunks(file);
    ASSERT_EQ(chunks.size(), 24u);
    auto damaged = [&](const char* name, std::initializer_list<int> frames) {
        std::vector<uint8_t> bytes = file;
        for (int n : frames) bytes[chunks[(size_t)n].offset + 19] ^= 0x04;  // the second copy of field 1's size
        WriteBytes(Path(name), bytes);
        return Path(name);
    };
    const std::string fromStart = damaged("bad-0.avi", {0, 5, 6, 13}), later = damaged("bad-5.avi", {5, 6, 13});
    for (const char* mode : {"repeat", "skip", "stop"}) {
        bool stop = !strcmp(mode, "stop");
        for (const char* output : {"out.mkv", "out.y4m"}) {
            std::string what = std::string(mode) + "-" + output;
            OUTCOME o = Compare(what, "", "decode '" + (stop ? later : fromStart) + "' -o OUT --on-error " + mode +
                                " --quiet", output);
            EXPECT_NE(o.err.find(stop ? "frame 5 is damaged" : "frame 0 is damaged"), std::string::npos)
                << what << "\n" << o.err;
            EXPECT_EQ(o.status, stop ? 1 : 0) << what << "\n" << o.err;
            EXPECT_FALSE(o.bytes.empty()) << what;
        }
    }
    // Repair judges every frame on its threads too (a frame with corrupt
    // coded data among them): the same file and lines.
    std::vector<uint8_t> bytes = ReadBytes(fromStart);
    std::fill(bytes.begin() + (long)chunks[9].offset + 1200, bytes.begin() + (long)chunks[9].offset + 5296, 0);
    WriteBytes(Path("corrupt.avi"), bytes);
    OUTCOME o = Compare("repair", "", "repair '" + Path("corrupt.avi") + "' -o OUT", "out.avi");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("frame 9 is damaged: corrupt coded data"), std::string::npos) << o.err;
}

// The codec failing a frame: encode ends with its message and leaves no file;
// decode takes the frame for damaged.
TEST_F(VexaThreads, ErrorsOfTheCodecAreReportedAsWithOneThread) {
    std::string clip = MakeClip(false, 24);
    const std::string codec = std::string("VEXA_CODEC_LIBRARY='") + VEXA_FAULT_CODEC_PATH + "' ";
    OUTCOME encode = Compare("compress-error", codec + "VEXA_FAULT_COMPRESS_FRAME=9 ",
                             "encode '" + clip + "' -o OUT --resolution '20:1(PAL)' --quiet", "out.avi");
    EXPECT_EQ(encode.status, 1);
    EXPECT_NE(encode.err.find("the codec could not compress frame 9 (ICERR_INTERNAL)"), std::string::npos)
        << encode.err;
    EXPECT_TRUE(encode.folder.empty()) << encode.folder[0];

    std::string tqxn = Path("tqxn.avi");
    VexaOk("encode '" + clip + "' -o '" + tqxn + "' --resolution '20:1(PAL)' --quiet");
    std::vector<CHUNK> chunks = AviChunks(ReadBytes(tqxn));
    ASSERT_EQ(chunks.size(), 24u);
    // A frame whose length no other frame has.
    int failing = -1;
    for (int n = 3; n < 24 && failing < 0; ++n) {
        bool unique = true;
        for (int m = 0; m < 24; ++m) unique = unique && (m == n || chunks[(size_t)m].size != chunks[(size_t)n].size);
        if (unique) failing = n;
    }
    ASSERT_GE(failing, 0);
    const std::string length = std::to_string(chunks[(size_t)failing].size);
    OUTCOME decode = Compare("decompress-error", codec + "VEXA_FAULT_DECOMPRESS_LENGTH=" + length + " ",
                             "decode '" + tqxn + "' -o OUT --quiet", "out.avi");
    EXPECT_EQ(decode.status, 0) << decode.err;
    EXPECT_NE(decode.err.find("frame " + std::to_string(failing) +
                              " is damaged (the codec answered ICERR_INTERNAL); the frame before it is repeated"),
              std::string::npos)
        << decode.err;
}

// A full disk (a file size limit: the write fails with EFBIG): the same
// message, and no file left, temporary or finished.
TEST_F(VexaThreads, AFullDiskEndsTheRunAsWithOneThread) {
    std::string clip = MakeClip(true, 60);
    OUTCOME encode = Compare("full-encode", "ulimit -f 600; ",
                             "encode '" + clip + "' -o OUT --resolution '2:1(NTSC)' --quiet", "out.avi");
    EXPECT_EQ(encode.status, 1);
    EXPECT_NE(encode.err.find("File too large"), std::string::npos) << encode.err;
    EXPECT_TRUE(encode.folder.empty()) << encode.folder[0];

    std::string tqxn = Path("tqxn.avi");
    VexaOk("encode '" + clip + "' -o '" + tqxn + "' --resolution '20:1(NTSC)' --quiet");
    for (const char* output : {"out.avi", "out.mkv"}) {
        OUTCOME decode = Compare(std::string("full-decode-") + output, "ulimit -f 8000; ",
                                 "decode '" + tqxn + "' -o OUT --quiet", output);
        EXPECT_EQ(decode.status, 1) << output;
        EXPECT_NE(decode.err.find("File too large"), std::string::npos) << output << "\n" << decode.err;
        EXPECT_TRUE(decode.folder.empty()) << output << ": " << decode.folder[0];
    }
}

// SIGINT while the input's thread waits for more of a FIFO that stays open:
// the run stops at once, finishes the frames it has and the file, and exits
// with 130; a run that hangs is killed after 20 s and fails.
TEST_F(VexaThreads, AnInterruptWhileReadingAPipeStopsAsWithOneThread) {
    std::string y4m = Path("clip.y4m");
    Ffmpeg("-f lavfi -i testsrc2=size=720x486:rate=30000/1001 -frames:v 12 -f yuv4mpegpipe '" + y4m + "'");
    auto run = [&](int threads) {
        std::string folder = Path("interrupt-t" + std::to_string(threads));
        mkdir(folder.c_str(), 0777);
        std::string fifo = folder + "/input.y4m", output = folder + "/out.avi", sent = folder + "/sent";
        // The writer keeps the FIFO open after the clip; vexa then blocks in
        // a read, on whichever thread reads.
        std::string script =
            "mkfifo '" + fifo + "' || exit 99; ( cat '" + y4m + "' && touch '" + sent + "' && exec sleep 30 ) > '" +
            fifo + "' & writer=$!; " + Tool() + " encode '" + fifo + "' -o '" + output +
            "' --resolution '20:1(NTSC)' --field-order progressive --quiet --threads " + std::to_string(threads) +
            " & vexa=$!; "
            // Interrupted once all of the clip is read: the writer is done and
            // vexa waits in a read of the pipe.
            "for i in $(seq 400); do [ -e '" + sent + "' ] && grep -qs pipe_read /proc/$vexa/task/*/wchan && break; "
            "sleep 0.05; done; kill -INT $vexa; "
            "timeout 20 tail --pid=$vexa -f /dev/null || { echo 'vexa hangs' >&2; kill -KILL $vexa; }; "
            "wait $vexa; status=$?; kill $writer; exit $status";
        OUTCOME o;
        RUN_RESULT r = Shell(script);
        o.status = r.status;
        o.err = r.err;
        for (size_t at; (at = o.err.find(folder)) != std::string::npos;) o.err.replace(at, folder.size(), "DIR");
        o.bytes = ReadBytes(output);
        return o;
    };
    OUTCOME one = run(1);
    EXPECT_EQ(one.status, 130) << one.err;
    EXPECT_NE(one.err.find("interrupted: DIR/out.avi holds the 12 frames encoded so far"), std::string::npos)
        << one.err;
    for (int threads : kThreadCounts) {
        SCOPED_TRACE(threads);
        OUTCOME many = run(threads);
        EXPECT_EQ(many.status, one.status) << many.err;
        EXPECT_EQ(many.err, one.err);
        EXPECT_TRUE(many.bytes == one.bytes) << "the output differs from the one-thread output";
    }
}

}  // namespace

#endif
