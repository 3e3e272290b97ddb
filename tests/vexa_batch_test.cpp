// Batches of files and the progress a program reads: every input converted
// into the folder, a failing one reported without stopping the rest, the
// fixity records (checked by sha256sum), the run log, a batch interrupted and
// started again, and the --progress blocks.
#include <signal.h>

#include <map>
#include <set>

#include "vexa_fixture.h"

#ifdef VEXA_TOOL_PATH

namespace {

// One flat JSON object of a line of the run log: its keys with their values
// as written (strings unquoted and unescaped); false when the line is not
// one such object.
bool ParseLogLine(const std::string& line, std::map<std::string, std::string>* object) {
    size_t i = 0;
    auto text = [&](std::string* out) -> bool {
        if (i >= line.size() || line[i] != '"') return false;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && ++i >= line.size()) return false;
            out->push_back(line[i]);
        }
        return i++ < line.size();
    };
    auto space = [&] {
        while (i < line.size() && line[i] == ' ') ++i;
    };
    if (line.empty() || line[i++] != '{') return false;
    while (i < line.size()) {
        std::string key, value;
        space();
        if (!text(&key) || i >= line.size() || line[i++] != ':') return false;
        space();
        if (i < line.size() && line[i] == '"') {
            if (!text(&value)) return false;
            value = "\"" + value;  // marks a string
        } else {
            while (i < line.size() && line[i] != ',' && line[i] != '}') value.push_back(line[i++]);
            if (value != "null" && value.find_first_not_of("0123456789.-") != std::string::npos) return false;
        }
        (*object)[key] = value;
        if (i < line.size() && line[i] == '}') return i + 1 == line.size();
        if (i >= line.size() || line[i++] != ',') return false;
    }
    return false;
}

std::vector<std::map<std::string, std::string>> ReadLog(const std::string& text) {
    std::vector<std::map<std::string, std::string>> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::map<std::string, std::string> object;
        EXPECT_TRUE(ParseLogLine(line, &object)) << line;
        lines.push_back(object);
    }
    return lines;
}

// The blocks of --progress output, each as its keys and values.
std::vector<std::map<std::string, std::string>> ProgressBlocks(const std::string& text) {
    std::vector<std::map<std::string, std::string>> blocks(1);
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        size_t equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << line;
        if (equals == std::string::npos) continue;
        blocks.back()[line.substr(0, equals)] = line.substr(equals + 1);
        if (line.compare(0, 9, "progress=") == 0) blocks.emplace_back();
    }
    EXPECT_TRUE(blocks.back().empty()) << "a block without its progress= line at the end";
    blocks.pop_back();
    return blocks;
}

class VexaBatchTest : public VexaTest {
protected:
    // A TQXn AVI of the test signal.
    void MakeCapture(const std::string& path, int frames) const {
        VexaOk("encode -o '" + path + "' --frames " + std::to_string(frames) + " --resolution '20:1(NTSC)' -q");
    }
    // The same with frame 3 damaged: the copies of its field 1's size differ.
    void MakeDamagedCapture(const std::string& path, int frames) const {
        MakeCapture(path, frames);
        std::vector<uint8_t> file = ReadBytes(path);
        std::vector<CHUNK> chunks = AviChunks(file);
        ASSERT_GT(chunks.size(), 3u);
        file[chunks[3].offset + 19] ^= 0x04;
        WriteBytes(path, file);
    }
    long Frames(const std::string& path) const { return atol(ProbeValue(path, "nb_read_packets").c_str()); }
    std::string Log() const { return ReadText(Path("run.jsonl")); }
};

}  // namespace

// Every input goes to its name in the folder, in the kind --to names; a file
// that cannot be read fails alone; each output finished has a fixity record
// sha256sum confirms, and a line of the log; the table ends the run.
TEST_F(VexaBatchTest, EachInputIntoTheFolderPastAFailedOne) {
    mkdir(Path("in").c_str(), 0755);
    MakeCapture(Path("in/a.avi"), 12);
    MakeDamagedCapture(Path("in/b.avi"), 7);
    WriteBytes(Path("in/c.avi"), std::vector<uint8_t>(5000, 'x'));
    RUN_RESULT r = Vexa("decode '" + Path("in/a.avi") + "' '" + Path("in/c.avi") + "' '" + Path("in/b.avi") +
                        "' -o '" + Path("out/") + "' --to y4m --log '" + Path("run.jsonl") + "' --jobs 2");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(Frames(Path("out/a.y4m")), 12);
    EXPECT_EQ(Frames(Path("out/b.y4m")), 7);
    EXPECT_FALSE(Exists(Path("out/c.y4m")));
    EXPECT_FALSE(Exists(Path("out/c.y4m.sha256")));
    RUN_RESULT check = Shell("cd '" + Path("out") + "' && sha256sum -c a.y4m.sha256 b.y4m.sha256");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_TRUE(Contains(r.err, "2 done (1 with frames repeated or left out), 0 complete already, 1 failed")) << r.err;

    auto log = ReadLog(Log());
    ASSERT_EQ(log.size(), 3u) << Log();
    std::map<std::string, std::map<std::string, std::string>> byInput;
    for (auto& line : log) {
        for (const char* key : {"input", "output", "result", "frames", "repairs", "time", "date"})
            EXPECT_EQ(line.count(key), 1u) << key;
        byInput[line["input"].substr(1)] = line;
    }
    const struct {
        const char* input;
        const char* result;
        const char* frames;
        const char* repairs;
        bool hash;
    } expected[] = {{"in/a.avi", "\"ok", "12", "0", true},
                    {"in/b.avi", "\"repaired", "7", "1", true},
                    {"in/c.avi", "\"failed", "null", "null", false}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.input);
        auto& line = byInput[Path(e.input)];
        EXPECT_EQ(line["result"], e.result);
        EXPECT_EQ(line["frames"], e.frames);
        EXPECT_EQ(line["repairs"], e.repairs);
        EXPECT_EQ(line.count("sha256"), e.hash ? 1u : 0u);
        EXPECT_EQ(line.count("error"), e.hash ? 0u : 1u);
    }
    EXPECT_TRUE(Contains(ReadText(Path("out/a.y4m.sha256")), byInput[Path("in/a.avi")]["sha256"].substr(1)));

    // Encode takes a folder of video the same way: DIR/NAME.avi of each.
    mkdir(Path("clips").c_str(), 0755);
    Ffmpeg("-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 5 -c:v ffv1 '" + Path("clips/one.mkv") + "'");
    Ffmpeg("-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 3 -c:v ffv1 '" + Path("clips/two.mkv") + "'");
    VexaOk("encode '" + Path("clips") + "' -o '" + Path("tqxn/") + "' --resolution 20:1");
    EXPECT_EQ(ProbeValue(Path("tqxn/one.avi"), "codec_tag_string"), "TQXn");
    EXPECT_EQ(Frames(Path("tqxn/one.avi")), 5);
    EXPECT_EQ(Frames(Path("tqxn/two.avi")), 3);
}

// A batch stopped in its second file keeps the first and leaves nothing of
// the second; started again with --skip-existing, it skips only what its
// fixity record confirms and converts the rest. An output that merely exists
// is not taken as complete, nor one changed since its record.
TEST_F(VexaBatchTest, InterruptedBatchStartedAgainFinishesTheRest) {
    mkdir(Path("in").c_str(), 0755);
    MakeCapture(Path("in/a.avi"), 5);
    MakeCapture(Path("in/b.avi"), 600);
    MakeCapture(Path("in/c.avi"), 5);
    const std::string batch = Tool() + " decode '" + Path("in") + "' -o '" + Path("out/") + "' --log '" +
                              Path("run.jsonl") + "' --jobs 1 --threads 1";
    // Stopped once the second file has begun, by one signal (timeout in the
    // foreground passes it on to vexa alone, and once).
    std::string progress = Path("progress.txt");
    RUN_RESULT r = Shell("timeout --foreground -k 5 120 " + batch + " --progress '" + progress + "' & P=$!; " +
                         "for i in $(seq 1 1200); do grep -q file_index=2 '" + progress +
                         "' 2>/dev/null && break; sleep 0.05; done; kill -INT $P; wait $P");
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_TRUE(Exists(Path("out/a.mkv")));
    EXPECT_FALSE(Exists(Path("out/b.mkv")));
    EXPECT_FALSE(Exists(Path("out/c.mkv")));
    auto log = ReadLog(Log());
    ASSERT_EQ(log.size(), 2u) << Log();
    EXPECT_EQ(log[0]["result"], "\"ok");
    EXPECT_EQ(log[1]["result"], "\"interrupted");
    EXPECT_TRUE(Contains(r.err, "1 interrupted, 1 not started")) << r.err;

    r = Shell("timeout -k 5 120 " + batch + " --skip-existing");
    EXPECT_EQ(r.status, 0) << r.err;
    log = ReadLog(Log());
    ASSERT_EQ(log.size(), 5u) << Log();
    EXPECT_EQ(log[2]["result"], "\"skipped");
    EXPECT_EQ(log[3]["result"], "\"ok");
    EXPECT_EQ(log[3]["frames"], "600");
    EXPECT_EQ(log[4]["result"], "\"ok");

    // An output changed since its record, and one without a record: neither
    // is complete. Without -y the one that exists is not replaced.
    std::vector<uint8_t> a = ReadBytes(Path("out/a.mkv"));
    a.back() ^= 1;
    WriteBytes(Path("out/a.mkv"), a);
    remove(Path("out/c.mkv.sha256").c_str());
    r = Shell("timeout -k 5 120 " + batch + " --skip-existing");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "0 done, 1 complete already, 2 failed")) << r.err;
    EXPECT_TRUE(Contains(r.err, "already exists")) << r.err;
    r = Shell("timeout -k 5 120 " + batch + " --skip-existing -y");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "2 done, 1 complete already, 0 failed")) << r.err;
    RUN_RESULT check = Shell("cd '" + Path("out") + "' && sha256sum -c a.mkv.sha256 b.mkv.sha256 c.mkv.sha256");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

struct PROGRESS_CASE {
    const char* what;
    std::string arguments;  // with PROGRESS where the target goes
    long frames;            // of the last block
    const char* outTime;    // of the last block of a file
    int fileCount;          // 0: not a batch
    const char* duplicated = "0";  // dup_frames and drop_frames of the last block
    const char* dropped = "0";
};

// The blocks have FFmpeg's keys, counts that only grow, and one end; the last
// says every frame and its time. A batch names the file of each block.
TEST_F(VexaBatchTest, ProgressBlocksForAProgram) {
    MakeCapture(Path("a.avi"), 30);
    MakeCapture(Path("b.avi"), 20);
    MakeDamagedCapture(Path("d.avi"), 6);
    const PROGRESS_CASE cases[] = {
        {"decode to a file, blocks on standard output", "decode '" + Path("a.avi") + "' -o '" + Path("a.mkv") + "' -y --progress -", 30, "00:00:01.001000", 0},
        {"encode, blocks to a file", "encode -o '" + Path("c.avi") + "' -y --frames 25 --progress '" + Path("p.txt") + "'", 25, "00:00:00.834167", 0},
        {"a batch", "decode '" + Path("a.avi") + "' '" + Path("b.avi") + "' -o '" + Path("dir/") + "' -y --jobs 1 --progress -", 50, "", 2},
        {"a damaged frame repeated", "decode '" + Path("d.avi") + "' -o '" + Path("d.mkv") + "' -y --progress -", 6, "00:00:00.200200", 0, "1", "0"},
        {"a damaged frame left out", "decode '" + Path("d.avi") + "' -o '" + Path("d.mkv") + "' -y --on-error skip --progress -", 5, "00:00:00.166833", 0, "0", "1"},
    };
    for (const PROGRESS_CASE& c : cases) {
        SCOPED_TRACE(c.what);
        remove(Path("p.txt").c_str());
        RUN_RESULT r = Vexa(c.arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text = Contains(c.arguments, "p.txt") ? ReadText(Path("p.txt")) : r.out;
        auto blocks = ProgressBlocks(text);
        ASSERT_GE(blocks.size(), 2u) << text;
        // The frames of each file's blocks, which only grow.
        std::map<std::string, long> last;
        for (size_t i = 0; i < blocks.size(); ++i) {
            auto& b = blocks[i];
            bool end = i + 1 == blocks.size();
            EXPECT_EQ(b["progress"], end ? "end" : "continue") << "block " << i;
            long frame = atol(b["frame"].c_str());
            if (end && c.fileCount) {
                // The batch's own last block: every frame of the batch.
                EXPECT_EQ(b["file_count"], std::to_string(c.fileCount));
                EXPECT_EQ(frame, c.frames);
                continue;
            }
            for (const char* key : {"frame", "fps", "out_time_us", "out_time", "dup_frames", "drop_frames", "speed"})
                EXPECT_EQ(b.count(key), 1u) << key << " in block " << i;
            if (c.fileCount) {
                EXPECT_EQ(b["file_count"], std::to_string(c.fileCount));
                EXPECT_EQ(b["file_index"], b["file"] == Path("a.avi") ? "1" : "2");
            }
            EXPECT_GE(frame, last[b["file"]]) << "block " << i;
            last[b["file"]] = frame;
            if (end) {
                EXPECT_EQ(frame, c.frames);
                // The time of the frames at NTSC's rate.
                EXPECT_NEAR(atof(b["out_time_us"].c_str()), c.frames * 1001.0 / 30000 * 1e6, 1);
                EXPECT_EQ(b["out_time"], c.outTime);
                EXPECT_EQ(b["dup_frames"], c.duplicated);
                EXPECT_EQ(b["drop_frames"], c.dropped);
            }
        }
        if (c.fileCount) {
            EXPECT_EQ(last.size(), 2u) << text;
            EXPECT_EQ(last[Path("a.avi")], 30);
            EXPECT_EQ(last[Path("b.avi")], 20);
        }
    }
}

#endif
