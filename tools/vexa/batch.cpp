// A batch: the inputs listed, each given an output in the folder of -o, and
// each converted by a run of vexa of its own (so that one file that fails,
// however it fails, leaves the others alone), a few at a time, the
// processors shared out between them. What each run says on standard error
// is passed on; its progress comes back as --progress blocks, from which the
// batch learns the frames written and repaired, and a decode's damage report
// (--report, into a folder the batch owns) says what was wrong with the
// input. A finished output gets its fixity record; every file gets a line in
// the run log and a row in the summary table.
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "host/frame_check.h"
#include "tools/vexa/batch.h"
#include "tools/vexa/commands.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/json.h"
#include "tools/vexa/output.h"
#include "tools/vexa/progress.h"

extern char** environ;

const BATCH_COMMAND kDecodeBatch = {"decode", "mkv", true, {"avi"}, true};
const BATCH_COMMAND kEncodeBatch = {"encode", "avi", false,
                                    {"avi", "mkv", "mov", "mp4", "m4v", "mxf", "mpg", "mpeg", "ts", "m2ts", "dv",
                                     "y4m", "nut", "webm", "wmv", "vob", "flv", "3gp", "ogv"},
                                    false};

namespace {

// The options of the command line that the batch itself answers; the rest
// go to every file's run.
const std::vector<std::string> kBatchOptions = {"output", "to", "skip-existing", "log",
                                                "jobs",   "progress", "threads", "no-partial"};

// What a decode's damage report says of its input: the frames of each kind
// of damage and the names of the file's findings, in the report's words.
struct RUN_DAMAGE {
    bool known = false;
    long frames = 0, whole = 0, dropFrames = 0, sameChunk = 0, unreadable = 0, badLayout = 0, missing = 0;
    std::vector<std::string> findings;
    // Frames that could not be shown as they are, and faults of the file (an
    // index naming a chunk again is a way of marking missed frames, as a drop
    // frame is: no fault).
    bool Damaged() const {
        if (unreadable + badLayout + missing) return true;
        for (const std::string& f : findings)
            if (f != FileFindingName(FILE_SHARED_CHUNK)) return true;
        return false;
    }
    // "cut, no_index; 1 bad_layout, 4 drop_frame" (empty when all is whole);
    // frames missing at the end are the cut's.
    std::string Names() const;
    std::string Json() const;
};

struct BATCH_FILE {
    std::string input, output;
    // "ok": written whole from a whole input; "repaired": the same, with
    // frames repeated or left out as the input asks (its drop frames) or,
    // for encode, to hold the rate; "damaged": written, from an input with
    // damaged frames or a fault of the file (cut, no index, ...); "failed",
    // "skipped", "interrupted"; empty: not started.
    std::string result;
    bool written() const { return result == "ok" || result == "repaired" || result == "damaged"; }
    long frames = -1, duplicated = 0, dropped = 0;
    long long outTimeUs = 0;
    long long totalSize = -1;  // bytes written, as its run's last progress block said; -1 unknown
    double seconds = 0;
    std::string error, hash;
    RUN_DAMAGE damage;
};

// One file's run of vexa while it goes.
struct FILE_RUN {
    size_t file = 0;
    pid_t pid = -1;
    int out = -1, err = -1;  // its progress blocks and its messages
    std::string outText, errText, block;
    double start = 0;
};

std::string Extension(const std::string& name) {
    size_t slash = name.rfind('/'), dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return name.substr(dot + 1);
}

std::string Stem(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The files of a folder whose kind a batch takes, in the order of their
// names; hidden files and subfolders are left alone.
std::vector<std::string> FolderInputs(const std::string& folder, const BATCH_COMMAND& command) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) Fail("%s: cannot list the folder (%s)", folder.c_str(), strerror(errno));
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat s;
        if (stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) continue;
        std::string kind = Extension(name);
        for (const std::string& k : command.folderKinds)
            if (strcasecmp(k.c_str(), kind.c_str()) == 0) {
                names.push_back(path);
                break;
            }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

std::string RUN_DAMAGE::Names() const {
    std::string text;
    for (const std::string& f : findings) text += (text.empty() ? "" : ", ") + f;
    std::string frames;
    auto add = [&](long n, FRAME_DAMAGE kind) {
        if (n) frames += (frames.empty() ? "" : ", ") + std::to_string(n) + " " + FrameDamageName(kind);
    };
    add(unreadable, FRAME_UNREADABLE);
    add(badLayout, FRAME_BAD_LAYOUT);
    add(dropFrames, FRAME_DROPPED);
    add(sameChunk, FRAME_SAME_CHUNK);
    if (!frames.empty()) text += (text.empty() ? "" : "; ") + frames;
    return text;
}

std::string RUN_DAMAGE::Json() const {
    if (!known) return "null";
    std::vector<std::string> names;
    for (const std::string& f : findings) names.push_back(JsonText(f));
    return JsonObject()
        .Whole("frames", frames)
        .Whole("whole", whole)
        .Whole("drop_frames", dropFrames)
        .Whole("same_chunk", sameChunk)
        .Whole("unreadable", unreadable)
        .Whole("bad_layout", badLayout)
        .Whole("missing", missing)
        .Add("findings", JsonArray(names))
        .str();
}

// A reader of the damage report's JSON, which decode writes in one fixed
// shape: the counts at its top and the kind of each finding. False when the
// text is not such a report.
class ReportReader {
public:
    explicit ReportReader(const std::string& text) : s_(text) {}

    bool Read(RUN_DAMAGE* damage) {
        const struct {
            const char* key;
            long* value;
        } counts[] = {{"frames", &damage->frames},         {"whole", &damage->whole},
                      {"drop_frames", &damage->dropFrames}, {"same_chunk", &damage->sameChunk},
                      {"unreadable", &damage->unreadable},  {"bad_layout", &damage->badLayout},
                      {"missing", &damage->missing}};
        bool ok = Object([&](const std::string& key) {
            for (const auto& c : counts)
                if (key == c.key) return Count(c.value);
            if (key != "findings") return Skip();
            return Array([&] {
                return Object([&](const std::string& member) {
                    std::string kind;
                    if (member != "kind") return Skip();
                    if (!Text(&kind)) return false;
                    damage->findings.push_back(kind);
                    return true;
                });
            });
        });
        damage->known = ok;
        return ok;
    }

private:
    void Space() {
        while (i_ < s_.size() && s_[i_] && strchr(" \t\r\n", s_[i_])) ++i_;
    }
    bool Take(char c) {
        Space();
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool Text(std::string* out) {
        if (!Take('"')) return false;
        for (; i_ < s_.size() && s_[i_] != '"'; ++i_) {
            if (s_[i_] == '\\' && ++i_ >= s_.size()) return false;
            if (out) out->push_back(s_[i_]);
        }
        return i_++ < s_.size();
    }
    bool Count(long* value) {
        Space();
        size_t start = i_;
        while (i_ < s_.size() && isdigit((unsigned char)s_[i_])) ++i_;
        if (i_ == start || i_ - start > 18) return false;
        *value = atol(s_.c_str() + start);
        return true;
    }
    template <class MEMBER>
    bool Object(MEMBER member) {
        if (!Take('{')) return false;
        if (Take('}')) return true;
        do {
            std::string key;
            if (!Text(&key) || !Take(':') || !member(key)) return false;
        } while (Take(','));
        return Take('}');
    }
    template <class ITEM>
    bool Array(ITEM item) {
        if (!Take('[')) return false;
        if (Take(']')) return true;
        do {
            if (!item()) return false;
        } while (Take(','));
        return Take(']');
    }
    // Any value, left as it is; nested no deeper than the report's shape.
    bool Skip(int depth = 0) {
        Space();
        if (i_ >= s_.size() || depth > 4) return false;
        char c = s_[i_];
        if (c == '"') return Text(nullptr);
        if (c == '{') return Object([&](const std::string&) { return Skip(depth + 1); });
        if (c == '[') return Array([&] { return Skip(depth + 1); });
        size_t start = i_;
        while (i_ < s_.size() && (isalnum((unsigned char)s_[i_]) || (s_[i_] && strchr("+-.", s_[i_])))) ++i_;
        return i_ > start;
    }
    const std::string& s_;
    size_t i_ = 0;
};

// The damage report a run wrote, read and removed; unknown when the run
// wrote none (it failed before its end) or it cannot be read.
RUN_DAMAGE TakeDamageReport(const std::string& path) {
    RUN_DAMAGE damage;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return damage;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
    remove(path.c_str());
    ReportReader(text).Read(&damage);
    return damage;
}

std::string UtcNow() {
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
    return text;
}

// One line of the run log for a file; what is not known is null.
std::string LogLine(const BATCH_FILE& f, const char* command) {
    JsonObject line;
    line.Text("command", command).Text("input", f.input).Text("output", f.output).Text("result", f.result);
    const bool counted = f.frames >= 0;
    line.Add("frames", counted ? std::to_string(f.frames) : "null");
    line.Add("repairs", counted ? std::to_string(f.duplicated + f.dropped) : "null");
    line.Add("dup_frames", counted ? std::to_string(f.duplicated) : "null");
    line.Add("drop_frames", counted ? std::to_string(f.dropped) : "null");
    line.Add("damage", f.damage.Json());
    line.Number("time", f.seconds);
    if (!f.hash.empty()) line.Text("sha256", f.hash);
    if (!f.error.empty()) line.Text("error", f.error);
    line.Text("date", UtcNow());
    return line.str() + "\n";
}

std::string ProgramPath() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) Fail("cannot find vexa's own program to run the files of the batch (%s)", strerror(errno));
    path[n] = 0;
    return path;
}

// Starts vexa on one file: its standard output carries the progress
// blocks, its standard error the messages; its own process group keeps a
// terminal's stop signal for the batch, which passes it on once. Empty, or
// why the run could not be started.
std::string StartRun(const std::string& program, const std::vector<std::string>& words, FILE_RUN* run) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::string("its run could not be started: ") + strerror(errno);
    if (pipe2(err, O_CLOEXEC) != 0) {
        int error = errno;
        close(out[0]);
        close(out[1]);
        return std::string("its run could not be started: ") + strerror(error);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    int failed = posix_spawn(&run->pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    close(err[1]);
    if (failed) {
        close(out[0]);
        close(err[0]);
        return std::string("its run could not be started: ") + strerror(failed);
    }
    run->out = out[0];
    run->err = err[0];
    run->start = MonotonicSeconds();
    return std::string();
}

// The batch's own --progress: each file's blocks with the file named, and
// a last block when the batch ends.
class BatchProgress {
public:
    explicit BatchProgress(const std::string& target) {
        if (target.empty()) return;
        file_ = target == "-" ? stdout : fopen(target.c_str(), "w");
        if (!file_) Fail("--progress %s: cannot write it (%s)", target.c_str(), strerror(errno));
    }
    ~BatchProgress() {
        if (file_ && file_ != stdout) fclose(file_);
    }
    void Block(const std::string& lines, const BATCH_FILE& f, size_t index, size_t count) {
        Write(lines + "file=" + f.input + "\nfile_index=" + std::to_string(index + 1) + "\nfile_count=" +
              std::to_string(count) + "\nprogress=continue\n");
    }
    // The batch's last block: the frames of every output written, their
    // time and the batch's speed.
    void End(const std::vector<BATCH_FILE>& files, double elapsed) {
        long frames = 0, duplicated = 0, dropped = 0;
        long long outTime = 0, bytes = 0;
        for (const BATCH_FILE& f : files) {
            if (!f.written()) continue;
            frames += f.frames;
            duplicated += f.duplicated;
            dropped += f.dropped;
            outTime += f.outTimeUs;
            // One output of unknown size (a picture sequence) leaves the total unknown.
            bytes = bytes < 0 || f.totalSize < 0 ? -1 : bytes + f.totalSize;
        }
        Write(ProgressBlockAt(frames, outTime, elapsed, duplicated, dropped, bytes) +
              "file_count=" + std::to_string(files.size()) + "\nprogress=end\n");
    }

private:
    void Write(const std::string& text) {
        if (!file_) return;
        fwrite(text.data(), 1, text.size(), file_);
        fflush(file_);
    }
    FILE* file_ = nullptr;
};

// A line of a run's progress: the numbers the batch keeps, and the end of
// a block, which is passed on with the file named.
void TakeProgressLine(const std::string& line, FILE_RUN& run, BATCH_FILE& f, BatchProgress& report, size_t count) {
    size_t equals = line.find('=');
    if (equals == std::string::npos) return;
    std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "progress") {
        report.Block(run.block, f, run.file, count);
        run.block.clear();
        return;
    }
    run.block += line + "\n";
    if (key == "frame") f.frames = atol(value.c_str());
    if (key == "dup_frames") f.duplicated = atol(value.c_str());
    if (key == "drop_frames") f.dropped = atol(value.c_str());
    if (key == "out_time_us") f.outTimeUs = atoll(value.c_str());
    if (key == "total_size") f.totalSize = value == "N/A" ? -1 : atoll(value.c_str());
}

// Reads what is ready in a run's pipe and hands each whole line to take;
// at the pipe's end the rest too, and the pipe is closed (fd -1).
template <class TAKE>
void ReadLines(int& fd, std::string& pending, TAKE take) {
    char buffer[8192];
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) return;
    if (n > 0) pending.append(buffer, (size_t)n);
    size_t newline;
    while ((newline = pending.find('\n')) != std::string::npos) {
        take(pending.substr(0, newline));
        pending.erase(0, newline + 1);
    }
    if (n <= 0) {
        if (!pending.empty()) take(pending);
        pending.clear();
        close(fd);
        fd = -1;
    }
}

// Reads what a run wrote; false once both its pipes are closed.
bool ReadRun(FILE_RUN& run, BATCH_FILE& f, BatchProgress& report, size_t count, bool outReady, bool errReady) {
    if (outReady && run.out >= 0)
        ReadLines(run.out, run.outText, [&](const std::string& line) { TakeProgressLine(line, run, f, report, count); });
    // Messages go on line by line, so that those of runs side by side do not
    // run into each other.
    if (errReady && run.err >= 0)
        ReadLines(run.err, run.errText, [&](const std::string& line) {
            fprintf(stderr, "%s\n", line.c_str());
            if (line.compare(0, 6, "vexa: ") == 0) f.error = line.substr(6);
        });
    return run.out >= 0 || run.err >= 0;
}

std::string FramesText(long n) { return n >= 0 ? std::to_string(n) : std::string("-"); }

void PrintSummary(const std::vector<BATCH_FILE>& files, const BATCH_COMMAND& command, const std::string& folder) {
    long done = 0, repaired = 0, damaged = 0, skipped = 0, failed = 0, interrupted = 0, waiting = 0;
    for (const BATCH_FILE& f : files) {
        done += f.written();
        repaired += f.result == "repaired";
        damaged += f.result == "damaged";
        skipped += f.result == "skipped";
        failed += f.result == "failed";
        interrupted += f.result == "interrupted";
        waiting += f.result.empty();
    }
    fprintf(stderr, "vexa: %s of %zu file%s into %s: %ld done", command.name, files.size(),
            files.size() == 1 ? "" : "s", folder.c_str(), done);
    if (damaged || repaired) {
        fprintf(stderr, " (");
        if (damaged) fprintf(stderr, "%ld from damaged inputs%s", damaged, repaired ? ", " : "");
        if (repaired) fprintf(stderr, "%ld with frames repeated or left out", repaired);
        fprintf(stderr, ")");
    }
    fprintf(stderr, ", %ld complete already, %ld failed", skipped, failed);
    if (interrupted || waiting) fprintf(stderr, ", %ld interrupted, %ld not started", interrupted, waiting);
    fprintf(stderr, "\n  %4s  %-11s %8s %8s %9s  %s\n", "#", "result", "frames", "repairs", "time", "input -> output");
    for (size_t i = 0; i < files.size(); ++i) {
        const BATCH_FILE& f = files[i];
        char seconds[32] = "-";
        if (f.written() || f.result == "failed" || f.result == "interrupted")
            snprintf(seconds, sizeof seconds, "%.1f s", f.seconds);
        std::string repairs = f.frames >= 0 ? std::to_string(f.duplicated + f.dropped) : std::string("-");
        // The error names the input already, as a run's messages do.
        std::string error = f.error;
        if (error.compare(0, f.input.size() + 2, f.input + ": ") == 0) error.erase(0, f.input.size() + 2);
        // What was wrong with the input, in the damage report's names.
        std::string damage = f.damage.Names();
        if (!damage.empty()) error = damage + (error.empty() ? "" : "; " + error);
        fprintf(stderr, "  %4zu  %-11s %8s %8s %9s  %s -> %s%s%s\n", i + 1,
                f.result.empty() ? "not started" : f.result.c_str(), FramesText(f.frames).c_str(), repairs.c_str(),
                seconds, f.input.c_str(), f.output.c_str(), error.empty() ? "" : ": ", error.c_str());
    }
}

}  // namespace

bool IsBatchRun(const Arguments& args) {
    const std::vector<std::string>& inputs = args.positional();
    return inputs.size() > 1 || (inputs.size() == 1 && IsFolder(inputs[0])) || args.Has("to") ||
           args.Has("skip-existing") || args.Has("log") || args.Has("jobs");
}

int RunBatch(const Arguments& args, const BATCH_COMMAND& command) {
    // The inputs, and the folder and kind of the outputs.
    std::vector<std::string> inputs;
    for (const std::string& p : args.positional()) {
        if (IsStandardStream(p)) FailUsage("%s: a batch reads files; standard input is for one file alone", command.name);
        if (IsFolder(p)) {
            std::vector<std::string> listed = FolderInputs(p, command);
            inputs.insert(inputs.end(), listed.begin(), listed.end());
        } else {
            inputs.push_back(p);
        }
    }
    if (inputs.empty()) FailUsage("%s: the batch has no inputs (a folder gives its .%s files)", command.name,
                                  command.folderKinds[0].c_str());
    if (args.Has("report"))
        FailUsage("%s: --report names one file; in a batch each file's damage is in its line of --log", command.name);
    if (args.Has("audio-out"))
        FailUsage("%s: --audio-out names one file; in a batch, --to mkv or avi keeps each file's sound with it",
                  command.name);
    std::string folder = args.Value("output");
    if (folder.empty()) FailUsage("%s: say which folder the outputs go to with -o DIR/", command.name);
    const bool makeFolder = !IsFolder(folder);
    if (makeFolder && folder.back() != '/')
        FailUsage("%s: a batch writes into a folder: -o %s/ makes it, or name one that exists", command.name,
                  folder.c_str());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string kind = args.Value("to", command.defaultKind);
    while (!kind.empty() && kind[0] == '.') kind.erase(0, 1);
    if (!command.otherKinds && strcasecmp(kind.c_str(), command.defaultKind) != 0)
        FailUsage("%s: writes .%s files only, not .%s", command.name, command.defaultKind, kind.c_str());
    if (command.otherKinds && !av_guess_format(nullptr, ("x." + kind).c_str(), nullptr) &&
        FixityMuxer("x." + kind).empty())
        FailUsage("%s: --to %s: FFmpeg knows no kind of file of that name (mkv, y4m, avi, mp4, ...)", command.name,
                  kind.c_str());
    std::vector<BATCH_FILE> files;
    for (const std::string& input : inputs) {
        BATCH_FILE f;
        f.input = input;
        f.output = folder + "/" + Stem(input) + "." + kind;
        for (const BATCH_FILE& other : files)
            if (other.output == f.output)
                FailUsage("%s: %s and %s would both be written to %s", command.name, other.input.c_str(),
                          input.c_str(), f.output.c_str());
        files.push_back(f);
    }

    // The processors: a few files side by side, each with its share.
    const int threads = ThreadsOption(args);
    // Runs side by side share the processors better than one run with all
    // of them: a run's reading, writing and setting up go on one thread
    // each. Four threads a file, the default.
    const long jobs = std::min((long)files.size(), args.Number("jobs", std::max(1, threads / 4), 1, 64));
    const long perFile = std::max(1L, threads / jobs);
    const bool skipExisting = args.Has("skip-existing");
    std::vector<std::string> common = args.OptionWords(kBatchOptions);
    common.push_back("--threads=" + std::to_string(perFile));
    // A file cut short leaves nothing in its output's place; the batch
    // started again converts it anew.
    common.push_back("--no-partial");
    common.push_back("--progress=-");

    // Nothing is written before this.
    if (makeFolder && mkdir(folder.c_str(), 0777) != 0)
        Fail("%s: cannot make the folder (%s)", folder.c_str(), strerror(errno));
    std::unique_ptr<FILE, int (*)(FILE*)> log(nullptr, fclose);
    if (args.Has("log")) {
        log.reset(fopen(args.Value("log").c_str(), "a"));
        if (!log) Fail("--log %s: cannot write it (%s)", args.Value("log").c_str(), strerror(errno));
    }
    BatchProgress report(args.Value("progress"));
    const bool quiet = args.Has("quiet");
    const double batchStart = MonotonicSeconds();
    const std::string program = ProgramPath();
    // Each decode's damage report goes into a folder of the batch's own,
    // read when its run ends and removed.
    std::string reports;
    if (command.damageReports) {
        const char* temporary = getenv("TMPDIR");
        reports = std::string(temporary && *temporary ? temporary : "/tmp") + "/vexa-batch-XXXXXX";
        if (!mkdtemp(&reports[0])) Fail("%s: cannot make a folder for the files' reports (%s)", reports.c_str(),
                                        strerror(errno));
    }
    auto reportPath = [&](size_t file) { return reports + "/" + std::to_string(file + 1) + ".json"; };
    auto record = [&](BATCH_FILE& f) {
        if (log) {
            std::string line = LogLine(f, command.name);
            fwrite(line.data(), 1, line.size(), log.get());
            fflush(log.get());
        }
    };

    std::vector<FILE_RUN> running;
    size_t next = 0;
    bool forwarded = false;
    for (;;) {
        while (!StopRequested() && (long)running.size() < jobs && next < files.size()) {
            BATCH_FILE& f = files[next];
            if (skipExisting && FixityConfirms(f.output, &f.hash)) {
                f.result = "skipped";
                if (!quiet)
                    fprintf(stderr, "vexa: %s: complete already, as its fixity record confirms; skipped\n",
                            f.output.c_str());
                record(f);
                ++next;
                continue;
            }
            // The input last, after "--": a name that begins with a dash
            // stays a name.
            std::vector<std::string> words = {command.name, "-o", f.output};
            words.insert(words.end(), common.begin(), common.end());
            if (!reports.empty()) words.push_back("--report=" + reportPath(next));
            words.push_back("--");
            words.push_back(f.input);
            FILE_RUN run;
            run.file = next++;
            f.error = StartRun(program, words, &run);
            if (!f.error.empty()) {
                f.result = "failed";
                fprintf(stderr, "vexa: %s: %s\n", f.input.c_str(), f.error.c_str());
                record(f);
                continue;
            }
            RegisterChildRun(run.pid);
            running.push_back(run);
        }
        if (running.empty()) break;
        if (StopRequested() && !forwarded) {
            for (const FILE_RUN& r : running) kill(r.pid, StopExitCode() - 128);
            forwarded = true;
        }
        std::vector<struct pollfd> polls;
        for (const FILE_RUN& r : running) {
            polls.push_back({r.out, POLLIN, 0});
            polls.push_back({r.err, POLLIN, 0});
        }
        // A failed poll only means the pipes are read again at once.
        if (poll(polls.data(), (nfds_t)polls.size(), 200) < 0)
            for (struct pollfd& p : polls) p.revents = errno == EINTR ? 0 : POLLIN;
        for (size_t i = 0; i < running.size();) {
            FILE_RUN& r = running[i];
            BATCH_FILE& f = files[r.file];
            bool outReady = polls[2 * i].revents != 0, errReady = polls[2 * i + 1].revents != 0;
            if (ReadRun(r, f, report, files.size(), outReady, errReady)) {
                ++i;
                continue;
            }
            int status = 0;
            while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
            }
            ForgetChildRun(r.pid);
            f.seconds = MonotonicSeconds() - r.start;
            if (!reports.empty()) f.damage = TakeDamageReport(reportPath(r.file));
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                f.hash = FileSha256(f.output);
                if (f.hash.empty() || !WriteFixityRecord(f.output, f.hash)) {
                    f.result = "failed";
                    f.error = "written, but its fixity record could not be: " + FixityRecordName(f.output);
                } else {
                    f.result = f.damage.Damaged()           ? "damaged"
                               : f.duplicated + f.dropped ? "repaired"
                                                          : "ok";
                    f.error.clear();
                }
            } else if (WIFEXITED(status) && (WEXITSTATUS(status) == 130 || WEXITSTATUS(status) == 143)) {
                f.result = "interrupted";
                f.error = "stopped before its end; nothing of it is kept, and a run started again converts it";
            } else {
                f.result = "failed";
                if (WIFSIGNALED(status)) f.error = "its run ended by signal " + std::to_string(WTERMSIG(status));
                if (f.error.empty()) f.error = "its run failed";
            }
            if (!f.written()) f.hash.clear();
            if (f.result == "interrupted") {
                f.frames = -1;
                f.damage = RUN_DAMAGE();
            }
            // Quiet, a batch still names what is not whole or not done.
            std::string damage = f.damage.Names();
            if (!quiet || (f.result != "ok" && f.result != "repaired"))
                fprintf(stderr, "vexa: [%zu/%zu] %s -> %s: %s%s%s%s\n", r.file + 1, files.size(), f.input.c_str(),
                        f.output.c_str(), f.result.c_str(), damage.empty() ? "" : " (", damage.c_str(),
                        damage.empty() ? "" : ")");
            record(f);
            running.erase(running.begin() + (long)i);
        }
    }
    log.reset();
    if (!reports.empty()) rmdir(reports.c_str());
    report.End(files, MonotonicSeconds() - batchStart);
    if (!quiet) PrintSummary(files, command, folder + "/");
    if (StopRequested()) return StopExitCode();
    // Exit 0: every file written from a whole input, or complete already.
    for (const BATCH_FILE& f : files)
        if (f.result == "failed" || f.result == "interrupted" || f.result == "damaged") return 1;
    return 0;
}
