// Migration an archivist can prove: the Matroska copy holds the codec's
// pictures bit for bit and the sound sample for sample, the per-frame hash
// lists are FFmpeg's own of that copy, verify catches every kind of
// difference and says how large it is, info gives size, durations and a
// checksum. FFmpeg's programs and coreutils are the oracles.
#include <unistd.h>

#include <map>

#include "vexa_fixture.h"

#ifdef VEXA_TOOL_PATH

namespace {

// The lines of a per-frame hash list: the header lines, and for each stream
// its frames as "duration, size, hash" (Matroska keeps the sound's times to
// the millisecond, so its timestamps are FFmpeg's rounding of them).
struct HASH_LIST {
    std::vector<std::string> header;
    std::map<int, std::vector<std::string>> frames;
    std::vector<std::string> videoLines;  // stream 0, whole
};

HASH_LIST ReadHashList(const std::string& text) {
    HASH_LIST list;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        if (line[0] == '#') {
            list.header.push_back(line);
            continue;
        }
        int stream = atoi(line.c_str());
        // stream, dts, pts, duration, size, hash
        size_t at = 0;
        for (int comma = 0; comma < 3 && at != std::string::npos; ++comma) at = line.find(',', at + 1);
        list.frames[stream].push_back(at == std::string::npos ? line : line.substr(at + 1));
        if (stream == 0) list.videoLines.push_back(line);
    }
    return list;
}

class VexaArchiveProof : public VexaTest {
protected:
    // A TQXn capture of 12 frames of NTSC with a sound that changes pitch,
    // and its archive copy made by decode as it is by default.
    void SetUp() override {
        VexaTest::SetUp();
        std::string pictures = MakeSource(720, 480, 12, "30000/1001");
        std::string sound = MakeSound(0.5, 48000, 2, "pcm_s16le", "tone.wav");
        std::string source = Path("source.avi");
        Ffmpeg("-i '" + pictures + "' -i '" + sound + "' -map 0:v -map 1:a -c copy '" + source + "'");
        capture_ = Path("capture.avi");
        archive_ = Path("archive.mkv");
        VexaOk("encode '" + source + "' -o '" + capture_ + "' --resolution '20:1(NTSC)' --quiet");
        VexaOk("decode '" + capture_ + "' -o '" + archive_ + "' --quiet");
    }
    RUN_RESULT Verify(const std::string& a, const std::string& b, const std::string& options = std::string()) const {
        return Vexa("verify '" + a + "' '" + b + "' " + options);
    }
    std::string capture_, archive_;
};

// The default .mkv holds the codec's pictures bit for bit: FFmpeg's hashes
// of its frames are those of the uncompressed decode, picture and sound; any
// number of threads writes the same bytes.
TEST_F(VexaArchiveProof, TheArchiveCopyIsTheCodecsPicturesBitForBit) {
    EXPECT_EQ(Probe(archive_, "codec_name,pix_fmt"), "codec_name=ffv1\npix_fmt=bgr0\n");
    std::string raw = Path("raw.avi");
    VexaOk("decode '" + capture_ + "' -o '" + raw + "' --quiet");
    auto hashes = [&](const std::string& path, const char* options) {
        RUN_RESULT r = Shell("ffmpeg -nostdin -v error -i '" + path + "' " + options + " -f framemd5 -");
        EXPECT_EQ(r.status, 0) << r.err;
        return ReadHashList(r.out).frames;
    };
    auto fromArchive = hashes(archive_, "-pix_fmt bgr24"), fromRaw = hashes(raw, "");
    ASSERT_EQ(fromArchive[0].size(), 12u);
    EXPECT_EQ(fromArchive[0], fromRaw[0]);
    // The uncompressed AVI records no range: verify takes its RGB as it is.
    RUN_RESULT same = Verify(capture_, raw);
    EXPECT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_TRUE(Contains(same.out, "Identical: 12 frames")) << same.out;
    // The sound: every sample, in the same chunks.
    EXPECT_EQ(Samples(archive_), Samples(capture_));
    EXPECT_EQ(Samples(archive_).size(), 2u * 19219);  // 12 frames of 48000 Hz at 29.97

    std::string one = Path("one.mkv"), many = Path("many.mkv");
    VexaOk("decode '" + capture_ + "' -o '" + one + "' --threads 1 --quiet");
    VexaOk("decode '" + capture_ + "' -o '" + many + "' --threads 6 --quiet");
    EXPECT_EQ(ReadBytes(one), ReadBytes(archive_));
    EXPECT_EQ(ReadBytes(many), ReadBytes(archive_));
}

// -o NAME.framemd5 and NAME.framecrc write FFmpeg's list of the archive
// copy: the same header, the same pictures line for line, the same sound
// hashes in the same chunks.
TEST_F(VexaArchiveProof, HashListsAreFfmpegsOfTheArchiveCopy) {
    for (const char* kind : {"framemd5", "framecrc"}) {
        SCOPED_TRACE(kind);
        std::string list = Path(std::string("capture.") + kind);
        VexaOk("decode '" + capture_ + "' -o '" + list + "' --quiet");
        RUN_RESULT oracle = Shell("ffmpeg -nostdin -v error -i '" + archive_ + "' -f " + kind + " -");
        ASSERT_EQ(oracle.status, 0) << oracle.err;
        HASH_LIST ours = ReadHashList(ReadText(list)), theirs = ReadHashList(oracle.out);
        EXPECT_EQ(ours.header, theirs.header);
        EXPECT_EQ(ours.videoLines, theirs.videoLines);
        ASSERT_EQ(ours.videoLines.size(), 12u);
        EXPECT_EQ(ours.frames[1], theirs.frames[1]);
        EXPECT_EQ(ours.frames[1].size(), 12u);  // one chunk of sound a frame
    }
}

struct VERIFY_CASE {
    const char* name;
    const char* make;    // ffmpeg's options from the archive copy to B; empty: the copy itself
    int status;
    const char* words;   // in verify's report
};

// verify catches a single pixel, a missing or repeated frame, a sound one
// sample late, a copy converted to 4:2:2; says how much differs; and finds
// the capture and its archive copy identical.
TEST_F(VexaArchiveProof, VerifyCatchesEveryKindOfDifference) {
    const VERIFY_CASE cases[] = {
        {"identical", "", 0, "Identical: 12 frames, 19219 samples of sound"},
        {"one pixel", "-vf \"drawbox=x=100:y=50:w=1:h=1:color=red:t=fill:enable='eq(n,3)'\" -c:v ffv1 -c:a copy", 1,
         "frame 3: 1 of 349920 pixels differ"},
        {"a frame missing", "-vf \"select='not(eq(n,5))',setpts=N/FRAME_RATE/TB\" -c:v ffv1 -c:a copy", 1,
         "B lacks A's frame 5"},
        {"a frame missing, its time kept", "-vf \"select='not(eq(n,5))'\" -fps_mode passthrough -c:v ffv1 -c:a copy", 1,
         "times: frame 5 is at 0.1668 s in A, 0.2000 s in B"},
        {"a frame repeated", "-vf \"select='not(eq(n,5))',fps=30000/1001\" -c:v ffv1 -c:a copy", 1,
         "B repeats its frame 4 in place of A's frame 5"},
        {"sound one sample late", "-c:v copy -af adelay=delays=1S:all=1 -c:a pcm_s16le", 1,
         "B's sound is A's 1 sample later"},
        {"sound cut", "-c:v copy -af atrim=end_sample=19000 -c:a pcm_s16le", 1, "A has 19219 samples, B 19000"},
        {"top field first", "-c copy -field_order tt", 1, "field order: bottom field first in A, top field first in B"},
        // What a file says of its pictures: players show them otherwise.
        {"square pixels", "-vf setsar=1 -c:v ffv1 -c:a copy", 1, "sample aspect 10:11 against 1:1"},
        {"full range tag, the same samples", "-c copy -color_range pc", 1,
         "colour range: video in A, full in B; the samples are equal"},
    };
    for (const VERIFY_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        std::string b = archive_;
        if (strlen(c.make)) {
            b = Path("b.mkv");
            Ffmpeg("-i '" + archive_ + "' " + c.make + " '" + b + "'");
        }
        RUN_RESULT r = Verify(capture_, b);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, c.words)) << r.out;
        EXPECT_EQ(Contains(r.out, "Not identical"), c.status != 0) << r.out;
    }
    // The same through --json, and the largest difference of one pixel.
    Ffmpeg("-i '" + archive_ + "' " + cases[1].make + " '" + Path("pixel.mkv") + "'");
    RUN_RESULT j = Verify(capture_, Path("pixel.mkv"), "--json");
    EXPECT_EQ(j.status, 1);
    EXPECT_EQ(LineCount(j.out), 1);
    for (const char* part : {"\"identical\": false", "\"first_differing\": [{\"frame\": 3, \"differing\": 1, \"of\": 349920",
                             "\"compared\": \"codec rgb\", \"exact\": true", "\"shift\": null"})
        EXPECT_TRUE(Contains(j.out, part)) << part << "\n" << j.out;
    RUN_RESULT same = Verify(capture_, archive_, "--json");
    EXPECT_EQ(same.status, 0);
    EXPECT_TRUE(Contains(same.out, "\"identical\": true")) << same.out;
    EXPECT_TRUE(Contains(same.out, "\"differences\": []")) << same.out;
}

// The step back is not lossless, and verify says so with its PSNR; 4:2:2 YUV
// is compared through a conversion that it says is not exact.
TEST_F(VexaArchiveProof, VerifyMeasuresWhatIsNotLossless) {
    std::string back = Path("back.avi"), yuv = Path("yuv.mkv"), computer = Path("computer.mkv");
    VexaOk("encode '" + archive_ + "' -o '" + back + "' --resolution '20:1(NTSC)' --quiet");
    VexaOk("decode '" + capture_ + "' -o '" + yuv + "' --pix-fmt yuv422p --quiet");
    VexaOk("decode '" + capture_ + "' -o '" + computer + "' --levels computer --quiet");
    struct {
        std::string a, b;
        const char* words;
        double lowest, highest;  // PSNR over all frames
    } const cases[] = {
        // A second generation of the same JPEG coding at the same levels is
        // close to the first (levels squeezed twice would be near 31 dB).
        {archive_, back, "not a lossless copy", 45, 70},
        {capture_, yuv, "through a conversion that is not exact", 40, 60},
        // Expanded to full range and tagged so: the tag is named, and the
        // samples are not called equal; squeezed back they are close.
        {capture_, computer, "colour range: video in A, full in B\n", 30, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.b);
        RUN_RESULT r = Verify(c.a, c.b);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, c.words)) << r.out;
        EXPECT_TRUE(Contains(r.out, "in all: 12 of 12 frames differ, by ")) << r.out;
        RUN_RESULT j = Verify(c.a, c.b, "--json");
        size_t at = j.out.find("\"psnr\": ", j.out.find("\"frames\": {"));
        ASSERT_NE(at, std::string::npos) << j.out;
        double psnr = atof(j.out.c_str() + at + 8);
        EXPECT_GT(psnr, c.lowest);
        EXPECT_LT(psnr, c.highest);
    }
}

// Exit status: 2 for a file that cannot be read or a wrong command line, 3
// for identical files of which one has damaged frames (decode repeats the
// frame before, and verify names them).
TEST_F(VexaArchiveProof, VerifyExitStatusSaysWhatItFound) {
    EXPECT_EQ(Verify(capture_, Path("none.mkv")).status, 2);
    EXPECT_EQ(Vexa("verify '" + capture_ + "'").status, 2);
    std::vector<uint8_t> file = ReadBytes(capture_);
    std::vector<CHUNK> frames = AviChunks(file);
    ASSERT_EQ(frames.size(), 12u);
    // Frame 4 loses its end: its layout is damaged.
    memset(file.data() + frames[4].offset + frames[4].size / 2, 0, frames[4].size / 2);
    std::string damaged = Path("damaged.avi"), copy = Path("damaged.mkv");
    WriteBytes(damaged, file);
    VexaOk("decode '" + damaged + "' -o '" + copy + "' --quiet");
    RUN_RESULT r = Verify(damaged, copy);
    EXPECT_EQ(r.status, 3) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "A has 1 damaged frame (the first: 4)")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Identical: 12 frames")) << r.out;
    // Against the intact capture, the repeated frame is a difference.
    RUN_RESULT d = Verify(capture_, copy);
    EXPECT_EQ(d.status, 1) << d.out;
    EXPECT_TRUE(Contains(d.out, "B repeats its frame 3 in place of A's frame 4")) << d.out;
}

// Every frame that is not whole in a TQXn file is named against the other
// file's frame of the same place, with why: what repair made of a damaged
// capture, and the capture's own drop frames, which are no damage.
TEST_F(VexaArchiveProof, VerifyNamesEveryFrameThatIsNotWhole) {
    std::vector<uint8_t> file = ReadBytes(capture_);
    std::vector<CHUNK> frames = AviChunks(file);
    ASSERT_EQ(frames.size(), 12u);
    // Frame 4 loses the end of its data (it fails the layout check); a copy
    // of the capture is cut inside frame 11 (it cannot be read).
    std::string damaged = Path("damaged.avi"), cut = Path("cut.avi");
    std::vector<uint8_t> cutBytes(file.begin(), file.begin() + (long)(frames[11].offset + frames[11].size / 2));
    memset(file.data() + frames[4].offset + frames[4].size / 2, 0, frames[4].size / 2);
    WriteBytes(damaged, file);
    WriteBytes(cut, cutBytes);
    // The cut frame becomes a drop frame (--drop-damaged: repair keeps what
    // of it the codec reads otherwise); --keep-damaged keeps frame 4's bytes.
    std::string repaired = Path("repaired.avi"), kept = Path("kept.avi"), copy = Path("repaired.mkv");
    VexaOk("repair '" + cut + "' -o '" + repaired + "' --drop-damaged");
    VexaOk("repair '" + damaged + "' -o '" + kept + "' --keep-damaged");
    VexaOk("decode '" + repaired + "' -o '" + copy + "' --quiet");
    // Frame 6 with 2 KiB of its first field's coded data zeroed, every
    // marker and size intact: only the codec's decode finds it damaged.
    std::vector<uint8_t> corruptBytes = ReadBytes(capture_);
    {
        const CHUNK& f = frames[6];
        const size_t from = f.offset + 676 + (f.size / 2 - 676) / 2;
        std::fill(corruptBytes.begin() + (long)from, corruptBytes.begin() + (long)from + 2048, 0);
    }
    std::string corrupt = Path("corrupt.avi"), corruptCopy = Path("corrupt.mkv");
    WriteBytes(corrupt, corruptBytes);
    VexaOk("decode '" + corrupt + "' -o '" + corruptCopy + "' --quiet");
    const struct {
        const char* what;
        std::string a, b;
        int status;
        std::vector<std::string> words;
    } cases[] = {
        {"a capture with a drop frame, against its own copy", repaired, copy, 0,
         {"A has 1 drop frame (the first: 11)", "frame 11: a drop frame in A\n", "Identical: 12 frames"}},
        {"a cut capture against its repair", cut, repaired, 3,
         {"frame 11: a drop frame in B where A's frame could not be read (", "Note: A: the file ends inside a chunk",
          "Identical: 12 frames"}},
        {"a damaged frame's bytes kept", damaged, kept, 3,
         {"frame 4: A's bytes kept in B, damaged in both (field", "Identical: 12 frames"}},
        {"the whole capture against a repair", capture_, repaired, 1,
         {"frame 11: a drop frame in B where A's frame is whole", "B repeats its frame 10 in place of A's frame 11"}},
        {"the other way round", repaired, capture_, 1, {"frame 11: a drop frame in A where B's frame is whole"}},
        {"coded data corrupt inside intact markers, against its decode", corrupt, corruptCopy, 3,
         {"frame 6: a damaged frame in A (field 1: the coded data", "Identical: 12 frames"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RUN_RESULT r = Verify(c.a, c.b);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        for (const std::string& w : c.words) EXPECT_TRUE(Contains(r.out, w)) << w << "\n" << r.out;
        // The frame named and no other: the heading and one line.
        EXPECT_EQ(LineCount(r.out.substr(r.out.find("Frames not whole:"))) -
                      LineCount(r.out.substr(r.out.find(c.status == 1 ? "Not identical" : "Identical"))),
                  2)
            << r.out;
    }
    RUN_RESULT j = Verify(cut, repaired, "--json");
    EXPECT_EQ(j.status, 3);
    for (const char* part : {"\"frames_not_whole\": [{\"frame\": 11, \"a\": \"unreadable\", \"b\": \"drop_frame\", "
                             "\"same_bytes\": false",
                             "\"damaged_frames\": [11], \"drop_frames\": []}", "\"damaged_frames\": [], \"drop_frames\": [11]}"})
        EXPECT_TRUE(Contains(j.out, part)) << part << "\n" << j.out;
}

// info gives the file's size, every stream's duration and, when asked, a
// checksum of the whole file equal to coreutils' own.
TEST_F(VexaArchiveProof, InfoGivesSizeDurationsAndChecksum) {
    struct stat s;
    ASSERT_EQ(stat(capture_.c_str(), &s), 0);
    for (const char* algorithm : {"md5", "sha256"}) {
        SCOPED_TRACE(algorithm);
        RUN_RESULT r = Vexa("info '" + capture_ + "' --json --checksum " + algorithm);
        ASSERT_EQ(r.status, 0) << r.err;
        RUN_RESULT sum = Shell(std::string(algorithm) + "sum '" + capture_ + "' | cut -d' ' -f1");
        std::string value = sum.out.substr(0, sum.out.size() - 1);
        EXPECT_TRUE(Contains(r.out, "\"size\": " + std::to_string((long long)s.st_size))) << r.out;
        EXPECT_TRUE(Contains(r.out, std::string("\"checksum\": {\"algorithm\": \"") + algorithm + "\", \"value\": \"" +
                                        value + "\"}"))
            << r.out;
        EXPECT_TRUE(Contains(r.out, "\"codec\": \"pcm_s16le\"")) << r.out;
        // 12 frames at 29.97 frames/s, and their sound.
        EXPECT_TRUE(Contains(r.out, "\"seconds\": 0.4004")) << r.out;
        EXPECT_TRUE(Contains(r.out, "\"seconds\": 0.400396")) << r.out;
    }
    RUN_RESULT text = Vexa("info '" + capture_ + "' --checksum sha256");
    EXPECT_TRUE(Contains(text.out, "Checksum (sha256): ")) << text.out;
    EXPECT_EQ(Vexa("info '" + capture_ + "' --checksum nonesuch").status, 2);
    EXPECT_TRUE(Contains(Vexa("info '" + capture_ + "' --json").out, "\"ok\": true, \"error\": null}"));
}

// Any file has a checksum, a TQXn stream or not; --json answers in JSON
// whatever went wrong, the error under its own key, with the exit status
// the same run has without --json.
TEST_F(VexaArchiveProof, InfoChecksumsAnyFileAndAnswersJsonOnError) {
    WriteBytes(Path("empty.avi"), {});
    WriteBytes(Path("text.avi"), std::vector<uint8_t>({'n', 'o', 't', ' ', 'a', 'v', 'i', '\n'}));
    const struct {
        std::string file, options;
        int status;
        const char* error;     // in "error"
        const char* stream;    // in "streams" ("" for none)
        bool checksum;
    } cases[] = {
        {archive_, "--checksum sha256", 1, "not a TQXn stream (its video is ffv1)", "\"codec\": \"ffv1\"", true},
        {Path("empty.avi"), "--checksum sha256", 1, "empty.avi: not a video", "", true},
        {Path("text.avi"), "--checksum md5", 1, "text.avi: not a video", "", true},
        {Path("none.avi"), "", 1, "none.avi: no such file", "", false},
        {capture_, "--checksum nonesuch", 2, "(--checksum takes MD5, ", "\"codec\": \"TQXn\"", false},
        {capture_, "--frobnicate", 2, "unknown option --frobnicate", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.options);
        RUN_RESULT plain = Vexa("info '" + c.file + "' " + c.options);
        RUN_RESULT r = Vexa("info '" + c.file + "' --json " + c.options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(plain.status, c.status) << plain.err;
        EXPECT_EQ(LineCount(r.out), 1) << r.out;
        EXPECT_EQ(r.out.front(), '{') << r.out;
        EXPECT_TRUE(Contains(r.out, std::string("\"error\": \"")) && Contains(r.out, c.error)) << r.out;
        EXPECT_TRUE(Contains(r.out, "\"ok\": false")) << r.out;
        EXPECT_TRUE(Contains(r.err, c.error)) << r.err;  // and as without --json
        if (strlen(c.stream)) EXPECT_TRUE(Contains(r.out, c.stream)) << r.out;
        if (!c.checksum) continue;
        // coreutils' sum of the whole file, in JSON and in the text.
        std::string algorithm = c.options.substr(c.options.find(' ') + 1);
        RUN_RESULT sum = Shell(algorithm + "sum '" + c.file + "' | cut -d' ' -f1");
        std::string value = sum.out.substr(0, sum.out.size() - 1);
        EXPECT_TRUE(Contains(r.out, "\"checksum\": {\"algorithm\": \"" + algorithm + "\", \"value\": \"" + value + "\"}"))
            << r.out;
        EXPECT_TRUE(Contains(r.out, "\"size\": " + std::to_string(ReadBytes(c.file).size()) + ",")) << r.out;
        EXPECT_TRUE(Contains(plain.out, "Checksum (" + algorithm + "): " + value + "\n")) << plain.out;
    }
    // The archive copy's streams and their durations, as for a capture.
    RUN_RESULT copy = Vexa("info '" + archive_ + "' --json");
    EXPECT_TRUE(Contains(copy.out, "\"codec\": \"pcm_s16le\"")) << copy.out;
    EXPECT_TRUE(Contains(copy.out, "\"seconds\": 0.4")) << copy.out;
}

}  // namespace

#endif
