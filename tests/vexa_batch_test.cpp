// Batches of files and the progress a program reads: every input converted
// into the folder, a failing one reported without stopping the rest, the
// fixity records (checked by sha256sum), the run log, a batch interrupted and
// started again, and the --progress blocks.
#include <signal.h>
#include <unistd.h>

#include <functional>

#include <map>
#include <set>

#include "vexa_fixture.h"

#ifdef VEXA_TOOL_PATH

namespace {

// One JSON object of a line of the run log: its keys with their values as
// written (strings unquoted and unescaped, objects and arrays as they are);
// false when the line is not one such object.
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
        } else if (i < line.size() && (line[i] == '{' || line[i] == '[')) {
            // Nested: kept whole, up to its closing bracket.
            int depth = 0;
            do {
                if (line[i] == '"') {
                    size_t start = i;
                    std::string skipped;
                    if (!text(&skipped)) return false;
                    value += line.substr(start, i - start);
                    continue;
                }
                depth += line[i] == '{' || line[i] == '[';
                depth -= line[i] == '}' || line[i] == ']';
                value.push_back(line[i++]);
            } while (depth > 0 && i < line.size());
            if (depth) return false;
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
    // The same with frame 5's coded data zeroed from inside field 1 on, its
    // markers and sizes intact: only the codec's decode finds it.
    void MakeCorruptDataCapture(const std::string& path, int frames) const {
        MakeCapture(path, frames);
        std::vector<uint8_t> file = ReadBytes(path);
        std::vector<CHUNK> chunks = AviChunks(file);
        ASSERT_GT(chunks.size(), 5u);
        std::fill(file.begin() + (long)chunks[5].offset + 1200, file.begin() + (long)chunks[5].offset + 1200 + 4096, 0);
        WriteBytes(path, file);
    }
    // The same with the frames given made drop frames, as capture software
    // writes them: zero-length chunks (the rest of each chunk's bytes a JUNK
    // chunk), named so by the index.
    void MakeDropFrameCapture(const std::string& path, int frames, const std::vector<size_t>& drops) const {
        MakeCapture(path, frames);
        std::vector<uint8_t> file = ReadBytes(path);
        std::vector<CHUNK> chunks = AviChunks(file);
        size_t index = 0;
        for (size_t i = file.size() - 8; i > 12 && !index; --i)
            if (!memcmp(&file[i], "idx1", 4)) index = i + 8;
        ASSERT_NE(index, 0u);
        for (size_t k : drops) {
            ASSERT_LT(k, chunks.size());
            uint32_t padded = chunks[k].size + (chunks[k].size & 1), zero = 0, junk = padded - 8;
            ASSERT_GE(padded, 8u);
            memcpy(&file[chunks[k].offset - 4], &zero, 4);
            memcpy(&file[chunks[k].offset], "JUNK", 4);
            memcpy(&file[chunks[k].offset + 4], &junk, 4);
            size_t seen = 0;
            for (size_t e = index; e + 16 <= file.size(); e += 16)
                if (!memcmp(&file[e], "00dc", 4) && seen++ == k) memcpy(&file[e + 12], &zero, 4);
        }
        WriteBytes(path, file);
    }
    // The same cut after its frame given, as a capture that stopped leaves
    // it: no index, the header counting every frame.
    void MakeCutCapture(const std::string& path, int frames, size_t lastFrame) const {
        MakeCapture(path, frames);
        std::vector<uint8_t> file = ReadBytes(path);
        std::vector<CHUNK> chunks = AviChunks(file);
        ASSERT_LT(lastFrame, chunks.size());
        file.resize(chunks[lastFrame].offset + chunks[lastFrame].size + (chunks[lastFrame].size & 1));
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
    EXPECT_TRUE(Contains(r.err, "2 done (1 from damaged inputs), 0 complete already, 1 failed")) << r.err;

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
                    {"in/b.avi", "\"damaged", "7", "1", true},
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
    // Every input has its line, the one never started too.
    auto log = ReadLog(Log());
    ASSERT_EQ(log.size(), 3u) << Log();
    EXPECT_EQ(log[0]["result"], "\"ok");
    EXPECT_EQ(log[1]["result"], "\"interrupted");
    EXPECT_EQ(log[2]["result"], "\"not_started");
    EXPECT_EQ(log[2]["input"], "\"" + Path("in/c.avi"));
    EXPECT_TRUE(Contains(r.err, "1 interrupted, 1 not started")) << r.err;

    r = Shell("timeout -k 5 120 " + batch + " --skip-existing");
    EXPECT_EQ(r.status, 0) << r.err;
    log = ReadLog(Log());
    ASSERT_EQ(log.size(), 6u) << Log();
    EXPECT_EQ(log[3]["result"], "\"skipped");
    EXPECT_EQ(log[3]["earlier_result"], "\"ok");
    EXPECT_EQ(log[4]["result"], "\"ok");
    EXPECT_EQ(log[4]["frames"], "600");
    EXPECT_EQ(log[5]["result"], "\"ok");

    // An output changed since its record is not complete, and is replaced
    // only with -y.
    std::vector<uint8_t> a = ReadBytes(Path("out/a.mkv"));
    a.back() ^= 1;
    WriteBytes(Path("out/a.mkv"), a);
    r = Shell("timeout -k 5 120 " + batch + " --skip-existing");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "0 done, 2 complete already, 1 failed")) << r.err;
    EXPECT_TRUE(Contains(r.err, "does not match its fixity record")) << r.err;
    r = Shell("timeout -k 5 120 " + batch + " --skip-existing -y");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "1 done, 2 complete already, 0 failed")) << r.err;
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

// total_size and bitrate as FFmpeg's tools give them: bytes written, and
// kilobits (of 1000 bits) a second of the time written; N/A where unknown.
void ExpectSizeAndBitrate(std::map<std::string, std::string>& block, long long bytes) {
    if (bytes < 0) {
        EXPECT_EQ(block["total_size"], "N/A");
        EXPECT_EQ(block["bitrate"], "N/A");
        return;
    }
    EXPECT_EQ(block["total_size"], std::to_string(bytes));
    char bitrate[64];
    snprintf(bitrate, sizeof bitrate, "%.1fkbits/s", bytes * 8.0 / (atof(block["out_time_us"].c_str()) / 1000.0));
    EXPECT_EQ(block["bitrate"], bitrate);
}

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
        {"decode to standard output", "decode '" + Path("a.avi") + "' -o - -f matroska --progress '" + Path("p.txt") + "'", 30, "00:00:01.001000", 0},
        {"decode to pictures, whose size FFmpeg does not count", "decode '" + Path("b.avi") + "' -o '" + Path("pictures/") + "' -y --progress -", 20, "00:00:00.667333", 0},
    };
    // The outputs whose sizes the last blocks give (a batch's: of every
    // file); "-": the bytes on standard output; "": N/A.
    const std::vector<std::vector<std::string>> written = {
        {Path("a.mkv")}, {Path("c.avi")}, {Path("dir/a.mkv"), Path("dir/b.mkv")}, {Path("d.mkv")}, {Path("d.mkv")},
        {"-"}, {""}};
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const PROGRESS_CASE& c = cases[k];
        SCOPED_TRACE(c.what);
        remove(Path("p.txt").c_str());
        RUN_RESULT r = Vexa(c.arguments);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string text = Contains(c.arguments, "p.txt") ? ReadText(Path("p.txt")) : r.out;
        long long bytes = 0;
        for (const std::string& f : written[k])
            bytes = f.empty() ? -1 : bytes + (long long)(f == "-" ? r.out.size() : ReadBytes(f).size());
        auto blocks = ProgressBlocks(text);
        ASSERT_GE(blocks.size(), 2u) << text;
        // The frames of each file's blocks, which only grow.
        std::map<std::string, long> last;
        for (size_t i = 0; i < blocks.size(); ++i) {
            auto& b = blocks[i];
            bool end = i + 1 == blocks.size();
            EXPECT_EQ(b["progress"], end ? "end" : "continue") << "block " << i;
            long frame = atol(b["frame"].c_str());
            for (const char* key : {"frame", "fps", "bitrate", "total_size", "out_time_us", "out_time", "dup_frames",
                                    "drop_frames", "speed"})
                EXPECT_EQ(b.count(key), 1u) << key << " in block " << i;
            if (end && c.fileCount) {
                // The batch's own last block: every frame of the batch, and
                // their time at NTSC's rate.
                EXPECT_EQ(b["file_count"], std::to_string(c.fileCount));
                EXPECT_EQ(frame, c.frames);
                EXPECT_NEAR(atof(b["out_time_us"].c_str()), c.frames * 1001.0 / 30000 * 1e6, 2);
                EXPECT_EQ(b["out_time"], "00:00:01.668333");
                ExpectSizeAndBitrate(b, bytes);
                continue;
            }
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
                ExpectSizeAndBitrate(b, bytes);
            }
        }
        if (c.fileCount) {
            EXPECT_EQ(last.size(), 2u) << text;
            EXPECT_EQ(last[Path("a.avi")], 30);
            EXPECT_EQ(last[Path("b.avi")], 20);
        }
    }
}

// What each kind of input makes of a batch: its result word, the damage of
// its log line (the counts and findings decode's report gives), its row of
// the table and the batch's exit status, which is 0 only for a file written
// from a whole input. The capture's own drop frames are no damage, as info
// judges it; a cut, no index or a damaged frame are.
TEST_F(VexaBatchTest, DamageOfEachFileInResultLogTableAndExitStatus) {
    MakeCapture(Path("whole.avi"), 12);
    MakeCutCapture(Path("cut.avi"), 12, 4);
    MakeDropFrameCapture(Path("drops.avi"), 12, {2, 3, 7});
    MakeDamagedCapture(Path("bad.avi"), 12);
    MakeCorruptDataCapture(Path("corrupt.avi"), 12);
    WriteBytes(Path("junk.avi"), std::vector<uint8_t>(5000, 'x'));
    const struct {
        const char* input;
        int status;
        const char* result;
        const char* frames;
        const char* repairs;
        const char* damage;  // the log's, as written
        const char* row;     // what the table shows after the output's name
    } cases[] = {
        {"whole", 0, "ok", "12", "0",
         "{\"frames\": 12, \"whole\": 12, \"drop_frames\": 0, \"same_chunk\": 0, \"unreadable\": 0, "
         "\"bad_layout\": 0, \"corrupt_data\": 0, \"missing\": 0, \"findings\": []}",
         ""},
        {"cut", 1, "damaged", "5", "0",
         "{\"frames\": 5, \"whole\": 5, \"drop_frames\": 0, \"same_chunk\": 0, \"unreadable\": 0, "
         "\"bad_layout\": 0, \"corrupt_data\": 0, \"missing\": 7, \"findings\": [\"cut\", \"no_index\"]}",
         ": cut, no_index"},
        {"drops", 0, "repaired", "12", "3",
         "{\"frames\": 12, \"whole\": 9, \"drop_frames\": 3, \"same_chunk\": 0, \"unreadable\": 0, "
         "\"bad_layout\": 0, \"corrupt_data\": 0, \"missing\": 0, \"findings\": []}",
         ": 3 drop_frame"},
        {"bad", 1, "damaged", "12", "1",
         "{\"frames\": 12, \"whole\": 11, \"drop_frames\": 0, \"same_chunk\": 0, \"unreadable\": 0, "
         "\"bad_layout\": 1, \"corrupt_data\": 0, \"missing\": 0, \"findings\": []}",
         ": 1 bad_layout"},
        {"corrupt", 1, "damaged", "12", "1",
         "{\"frames\": 12, \"whole\": 11, \"drop_frames\": 0, \"same_chunk\": 0, \"unreadable\": 0, "
         "\"bad_layout\": 0, \"corrupt_data\": 1, \"missing\": 0, \"findings\": []}",
         ": 1 corrupt_data"},
        {"junk", 1, "failed", "null", "null", nullptr, ": "},
    };
    for (const auto& c : cases) {
        for (bool quiet : {false, true}) {
            SCOPED_TRACE(std::string(c.input) + (quiet ? " --quiet" : ""));
            remove(Path("run.jsonl").c_str());
            const std::string input = Path(std::string(c.input) + ".avi");
            RUN_RESULT r = Vexa("decode '" + input + "' -o '" + Path("out/") + "' -y --log '" + Path("run.jsonl") +
                                "'" + (quiet ? " --quiet" : ""));
            EXPECT_EQ(r.status, c.status) << r.err;
            auto log = ReadLog(Log());
            ASSERT_EQ(log.size(), 1u) << Log();
            EXPECT_EQ(log[0]["result"], std::string("\"") + c.result);
            EXPECT_EQ(log[0]["frames"], c.frames);
            EXPECT_EQ(log[0]["repairs"], c.repairs);
            EXPECT_EQ(log[0]["damage"], c.damage ? c.damage : "null");
            const std::string output = Path(std::string("out/") + c.input + ".mkv");
            EXPECT_EQ(Exists(output), strcmp(c.result, "failed") != 0);
            if (Exists(output)) { EXPECT_EQ(std::to_string(Frames(output)), c.frames); }
            // The table's row: the result and frames, then the damage.
            char row[512];
            snprintf(row, sizeof row, "  %-11s %8s %8s", c.result, strcmp(c.frames, "null") ? c.frames : "-",
                     strcmp(c.repairs, "null") ? c.repairs : "-");
            const std::string rowEnd = input + " -> " + output + c.row;
            if (quiet) {
                // Quiet: no table; a whole file says nothing at all, and what
                // is not ok is still named, with its damage.
                EXPECT_FALSE(Contains(r.err, "input -> output")) << r.err;
                EXPECT_FALSE(Contains(r.err, row)) << r.err;
                if (c.status == 0 && !strcmp(c.result, "ok")) { EXPECT_EQ(r.err, ""); }
                if (c.status != 0) { EXPECT_TRUE(Contains(r.err, std::string(": ") + c.result)) << r.err; }
            } else {
                EXPECT_TRUE(Contains(r.err, row)) << r.err;
                EXPECT_TRUE(Contains(r.err, rowEnd)) << r.err;
            }
        }
    }
}

// What a resume (--skip-existing) makes of each thing a kill or a power
// loss can leave in the output folder, or a run still going beside it:
// the result of the output's line, the words said, the exit status.
TEST_F(VexaBatchTest, ResumeAfterEachKindOfStop) {
    mkdir(Path("in").c_str(), 0755);
    MakeCapture(Path("in/x.avi"), 12);
    mkdir(Path("bad").c_str(), 0755);
    MakeDamagedCapture(Path("bad/x.avi"), 12);
    mkdir(Path("cut").c_str(), 0755);
    MakeCutCapture(Path("cut/x.avi"), 20, 11);
    const std::string out = Path("out/x.mkv");
    auto batch = [&](const char* folder, const std::string& more) {
        return Vexa("decode '" + Path(folder) + "' -o '" + Path("out/") + "' --jobs 1 --log '" + Path("run.jsonl") +
                    "' --skip-existing" + more);
    };
    // A process that holds a lock on a file, as a run of vexa still going
    // holds its files: its id, to end it.
    std::vector<int> holders;
    auto hold = [&](const std::string& file) {
        RUN_RESULT r = Shell("bash -c 'exec 9>>\"" + file + "\" && flock -n 9 && exec sleep 60' >/dev/null 2>&1 & echo $!");
        holders.push_back(atoi(r.out.c_str()));
        usleep(300000);
    };
    auto hash = [&](const std::string& path) { return Shell("sha256sum '" + path + "' | cut -c1-64").out.substr(0, 64); };
    std::string recorded, changed;
    const struct {
        const char* what;
        const char* input;  // the folder of x.avi
        std::function<void()> before;
        const char* more;
        int status;
        const char* result;
        std::vector<std::string> said, notSaid;
    } cases[] = {
        {"nothing there", "in", [] {}, "", 0, "ok", {}, {}},
        {"complete with its record", "in", [&] { batch("in", ""); }, "", 0, "skipped",
         {"complete already, as its fixity record confirms", "earlier ok"}, {}},
        {"complete with its record, the input damaged", "bad", [&] { batch("bad", ""); }, "", 1, "skipped",
         {"earlier damaged"}, {}},
        {"in place with no record (a power loss)", "in",
         [&] { VexaOk("decode '" + Path("in/x.avi") + "' -o '" + out + "' -q"); }, "", 0, "adopted",
         {"there without its fixity record", "adopted: identical to its input"}, {}},
        {"in place with no record, from a cut input", "cut",
         [&] { Vexa("decode '" + Path("cut/x.avi") + "' -o '" + out + "' -q"); }, "", 1, "adopted",
         {"adopted: identical to its input", "adopted  ", "cut, no_index"}, {}},
        {"in place, its record not yet named (a power loss)", "in",
         [&] {
             VexaOk("decode '" + Path("in/x.avi") + "' -o '" + out + "' -q");
             std::string line = hash(out) + "  x.mkv\n";
             WriteBytes(Path("out/.x.mkv.sha256.pending"), std::vector<uint8_t>(line.begin(), line.end()));
         },
         "", 0, "skipped", {"was finished now"}, {"adopted"}},
        {"in place with no record, not the input's", "in",
         [&] { VexaOk("decode '" + Path("in/x.avi") + "' -o '" + out + "' -q --frames 3"); }, "", 0, "ok",
         {"not the same as its input; made again"}, {}},
        {"changed after its record", "in",
         [&] {
             batch("in", "");
             recorded = hash(out);
             std::vector<uint8_t> bytes = ReadBytes(out);
             bytes[bytes.size() / 2] ^= 1;
             WriteBytes(out, bytes);
             changed = hash(out);
         },
         "", 1, "failed", {"does not match its fixity record (recorded ", "-y makes it again"}, {}},
        {"changed after its record, -y", "in",
         [&] {
             batch("in", "");
             std::vector<uint8_t> bytes = ReadBytes(out);
             bytes[bytes.size() / 2] ^= 1;
             WriteBytes(out, bytes);
         },
         " -y", 0, "ok", {"does not match its fixity record", "made again (-y)"}, {}},
        {"a leftover of a killed run", "in",
         [&] { WriteBytes(Path("out/.x.mkv.partial-AbCdEf"), std::vector<uint8_t>(1000, 1)); }, "", 0, "ok",
         {"is left from an earlier run"}, {}},
        {"the live file of a run still going", "in", [&] { hold(Path("out/.x.mkv.partial-AbCdEf")); }, "", 0, "ok",
         {"is being written by another run of vexa"}, {"left from an earlier run"}},
        {"claimed by a run still going", "in", [&] { hold(Path("out/.x.mkv.claim")); }, "", 0, "skipped",
         {"being written by another run"}, {}},
        {"the claim of a dead run", "in", [&] { WriteBytes(Path("out/.x.mkv.claim"), {'x'}); }, "", 0, "ok", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shell("rm -rf '" + Path("out") + "' '" + Path("run.jsonl") + "'");
        mkdir(Path("out").c_str(), 0755);
        recorded.clear();
        c.before();
        RUN_RESULT r = batch(c.input, c.more);
        for (int pid : holders) kill(pid, SIGTERM);
        holders.clear();
        EXPECT_EQ(r.status, c.status) << r.err;
        auto log = ReadLog(Log());
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back()["result"], std::string("\"") + c.result) << Log();
        for (const std::string& words : c.said) EXPECT_TRUE(Contains(r.err, words)) << words << "\n" << r.err;
        for (const std::string& words : c.notSaid) EXPECT_FALSE(Contains(r.err, words)) << words << "\n" << r.err;
        if (!recorded.empty()) {
            // Both hashes, so that a person can tell which copy is which.
            EXPECT_TRUE(Contains(r.err, "recorded " + recorded + ", now " + changed)) << r.err;
        }
        // Whatever is there and complete has its record, which sha256sum
        // confirms.
        if (strcmp(c.result, "failed") && Exists(out)) {
            RUN_RESULT check = Shell("cd '" + Path("out") + "' && sha256sum -c x.mkv.sha256");
            EXPECT_EQ(check.status, 0) << check.out << check.err;
            EXPECT_EQ(Frames(out), 12);
        }
    }
}

// The batch killed in the middle of its files: by itself (its runs end with
// it and put nothing in place), or with its runs at once as a power loss
// kills them (their leftovers are named by the resume). Either way nothing is
// in place without its record, and a resume finishes every file.
TEST_F(VexaBatchTest, KilledBatchLeavesNothingUnrecordedAndResumes) {
    mkdir(Path("in").c_str(), 0755);
    MakeCapture(Path("in/a.avi"), 400);
    MakeCapture(Path("in/b.avi"), 400);
    const std::string batch = Tool() + " decode '" + Path("in") + "' -o '" + Path("out/") + "' --log '" +
                              Path("run.jsonl") + "' --jobs 2 --threads 2";
    const struct {
        const char* what;
        bool runsToo;
        const char* resumeSays;
    } cases[] = {{"kill -9 of the batch alone", false, ""},
                 {"kill -9 of the batch and its runs (a power loss)", true, "is left from an earlier run"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shell("rm -rf '" + Path("out") + "' '" + Path("run.jsonl") + "' '" + Path("p.txt") + "'");
        // Killed once both files are under way (both outputs open under
        // their temporary names); then whatever of its runs is still going
        // ten seconds later is named.
        RUN_RESULT r = Shell(
            batch + " --progress '" + Path("p.txt") + "' 2>/dev/null & B=$!; for i in $(seq 1 600); do " +
            "[ \"$(grep -c '^frame=[1-9]' '" + Path("p.txt") + "' 2>/dev/null)\" -ge 2 ] && " +
            "[ \"$(ls -A '" + Path("out") + "' 2>/dev/null | grep -c '^\\.[ab]\\.mkv\\.partial-')\" -ge 2 ] && break; " +
            "sleep 0.05; done; " +
            "R=$(awk -v p=$B '$4 == p {print $1}' /proc/[0-9]*/stat 2>/dev/null); kill -9 $B " + (c.runsToo ? "$R" : "") + "; wait $B 2>/dev/null; " +
            "for i in $(seq 1 100); do A=; for k in $R; do [ -e /proc/$k/stat ] && ! grep -q ') Z' /proc/$k/stat && A=\"$A $k\"; done; " +
            "[ -z \"$A\" ] && break; sleep 0.1; done; [ -n \"$A\" ] && echo alive $A; " +
            "ls -A '" + Path("out") + "'");
        EXPECT_FALSE(Contains(r.out, "alive")) << r.out;
        EXPECT_FALSE(Contains(r.out, "\na.mkv\n") || Contains(r.out, "\nb.mkv\n")) << r.out;
        EXPECT_EQ(Contains(r.out, ".partial-"), c.runsToo) << r.out;
        // Nothing written into place that has no record.
        std::istringstream names(r.out);
        std::string name;
        while (std::getline(names, name))
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".mkv") == 0) {
                EXPECT_TRUE(Contains(r.out, name + ".sha256\n")) << r.out;
            }

        r = Shell("timeout -k 5 120 " + batch + " --skip-existing");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.err, c.resumeSays)) << r.err;
        RUN_RESULT check = Shell("cd '" + Path("out") + "' && sha256sum -c a.mkv.sha256 b.mkv.sha256");
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_EQ(Frames(Path("out/a.mkv")), 400);
        EXPECT_EQ(Frames(Path("out/b.mkv")), 400);
    }
}

// Two batches started at once into one folder, and the shares of one
// migration: every input written once, the others skip it, and vexa summary
// puts their logs into one table and exit status.
TEST_F(VexaBatchTest, ConcurrentBatchesAndShardsWriteEachOutputOnce) {
    mkdir(Path("in").c_str(), 0755);
    for (const char* name : {"a", "b", "c", "d", "e"}) MakeCapture(Path(std::string("in/") + name + ".avi"), 20);
    auto writtenOnce = [&](const std::vector<std::string>& logs, size_t outputs) {
        std::map<std::string, int> written, seen;
        for (const std::string& l : logs)
            for (auto& line : ReadLog(ReadText(l))) {
                ++seen[line["output"]];
                written[line["output"]] += line["result"] == "\"ok";
            }
        EXPECT_EQ(seen.size(), outputs);
        for (auto& w : written) EXPECT_EQ(w.second, Contains(w.first, "/f.mkv") ? 0 : 1) << w.first;  // f: not video
    };
    auto summary = [&](const std::vector<std::string>& logs) {
        std::string words;
        for (const std::string& l : logs) words += " '" + l + "'";
        return Vexa("summary" + words);
    };

    const std::string both = Tool() + " decode '" + Path("in") + "' -o '" + Path("out/") +
                             "' --jobs 1 --threads 1 --skip-existing -q --log ";
    RUN_RESULT r = Shell("timeout -k 5 120 " + both + "'" + Path("1.jsonl") + "' & timeout -k 5 120 " + both + "'" +
                         Path("2.jsonl") + "' & wait %1 && wait %2");
    EXPECT_EQ(r.status, 0) << r.err;
    writtenOnce({Path("1.jsonl"), Path("2.jsonl")}, 5);
    r = summary({Path("1.jsonl"), Path("2.jsonl")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.err, "5 outputs, 5 done, 0 not done")) << r.err;

    // --shard K/N: the K-th of N shares (K from 0) of the sorted inputs.
    WriteBytes(Path("in/f.avi"), std::vector<uint8_t>(5000, 'x'));
    std::vector<std::string> logs;
    for (int k = 0; k < 3; ++k) {
        logs.push_back(Path("s" + std::to_string(k) + ".jsonl"));
        r = Vexa("decode '" + Path("in") + "' -o '" + Path("shards/") + "' --shard " + std::to_string(k) +
                 "/3 --log '" + logs.back() + "' -q");
        EXPECT_EQ(r.status, k == 2 ? 1 : 0) << r.err;  // f.avi, the 6th, is in share 2
        EXPECT_EQ(ReadLog(ReadText(logs.back())).size(), 2u);
    }
    writtenOnce(logs, 6);
    r = summary(logs);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "6 outputs, 5 done, 1 not done")) << r.err;
    EXPECT_TRUE(Contains(r.err, "failed")) << r.err;
    for (const char* bad : {"3/3", "1/0", "x/2", "-1/2", "2"}) {
        SCOPED_TRACE(bad);
        r = Vexa("decode '" + Path("in") + "' -o '" + Path("shards/") + "' --shard " + bad);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(Contains(r.err, "K from 0 to N-1")) << r.err;
    }
}

#endif
