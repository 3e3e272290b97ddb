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
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "host/frame_check.h"
#include "tools/vexa/batch.h"
#include "tools/vexa/batch_log.h"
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
                                                "jobs",   "progress", "threads", "no-partial", "shard"};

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
            if (f != FileFindingName(FILE_SHARED_CHUNK) && f != FileFindingName(FILE_ZERO_TAIL)) return true;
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
    // "adopted": complete from an earlier run that could not record it, and
    // found identical to its input by vexa verify; "not_started": the batch
    // was stopped before it. A file skipped carries the result of the run
    // that wrote it (earlier; empty when the log has no line of it).
    std::string result, earlier;
    bool written() const {
        return result == "ok" || result == "repaired" || result == "damaged" || result == "adopted";
    }
    // Whether the input is judged whole: by this run, or by the earlier one.
    bool whole() const {
        if (result == "skipped") return earlier != "damaged";
        if (result == "adopted") return !damage.Damaged();
        return result == "ok" || result == "repaired";
    }
    long frames = -1, duplicated = 0, dropped = 0;
    long long outTimeUs = 0;
    long long totalSize = -1;  // bytes written, as its run's last progress block said; -1 unknown
    double seconds = 0;
    std::string error, hash;
    // What the batch found of an output that was there already.
    std::string note;
    RUN_DAMAGE damage;
    // The output's claim, held while it is converted (see ClaimOutput).
    int claim = -1;
    // Made again over an output that is there (complete without a record,
    // or changed since its record with -y).
    bool remake = false;
    // Its input to be judged next (an output found complete and identical).
    bool judge = false;
};

// One file's run of vexa while it goes.
struct FILE_RUN {
    size_t file = 0;
    pid_t pid = -1;
    int out = -1, err = -1;  // its progress blocks and its messages
    std::string outText, errText, block;
    double start = 0;
    // Not a conversion: the checks of an output found without its record,
    // vexa verify against its input, then vexa info --json of the input
    // (whose damage report judges it), its standard output kept.
    enum { CONVERT, VERIFY, JUDGE } kind = CONVERT;
    std::string captured;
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
    if (f.result == "skipped" && !f.hash.empty())
        line.Add("earlier_result", f.earlier.empty() ? "null" : JsonText(f.earlier));
    line.Number("time", f.seconds);
    if (!f.hash.empty()) line.Text("sha256", f.hash);
    if (!f.note.empty()) line.Text("note", f.note);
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
// terminal's stop signal for the batch, which passes it on once. The run
// ends with the batch (VEXA_BATCH_PID), holds the output's claim with it
// (as its descriptor 3: a run left over from a batch that died still holds
// it), and gives output its fixity record as it goes into place
// (VEXA_BATCH_OUTPUT). Empty, or why the run could not be started.
std::string StartRun(const std::string& program, const std::vector<std::string>& words, FILE_RUN* run, int claim,
                     const std::string& output) {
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
    if (claim >= 0) posix_spawn_file_actions_adddup2(&actions, claim, 3);
    std::vector<std::string> settings;
    for (char** e = environ; *e; ++e)
        if (strncmp(*e, "VEXA_BATCH_", 11) != 0) settings.push_back(*e);
    settings.push_back("VEXA_BATCH_PID=" + std::to_string(getpid()));
    if (!output.empty()) settings.push_back("VEXA_BATCH_OUTPUT=" + output);
    std::vector<char*> environment;
    for (std::string& e : settings) environment.push_back(&e[0]);
    environment.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    int failed = posix_spawn(&run->pid, program.c_str(), &actions, &attributes, argv.data(), environment.data());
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
            if (!f.written() || f.frames < 0) continue;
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
        ReadLines(run.out, run.outText, [&](const std::string& line) {
            if (run.kind == FILE_RUN::CONVERT) TakeProgressLine(line, run, f, report, count);
            else run.captured += line + "\n";
        });
    // Messages go on line by line, so that those of runs side by side do not
    // run into each other.
    if (errReady && run.err >= 0)
        ReadLines(run.err, run.errText, [&](const std::string& line) {
            fprintf(stderr, "%s\n", line.c_str());
            if (line.compare(0, 6, "vexa: ") == 0) f.error = line.substr(6);
        });
    return run.out >= 0 || run.err >= 0;
}

// The claim of an output: a hidden file beside it (.NAME.claim), locked by
// the batch that converts it and by that batch's run, so that two batches
// into one folder (or a shard started twice) never write one output both.
// The lock goes with the processes that hold it, so a dead run's claim
// blocks nobody; the file itself is removed by the batch that is done with
// it and otherwise left (the lock, not the file, is the claim).
std::string ClaimName(const std::string& output) {
    size_t slash = output.rfind('/');
    return output.substr(0, slash + 1) + "." + output.substr(slash + 1) + ".claim";
}

// The claim's descriptor; -1 when another run holds it, -2 (errno set) when
// it cannot be made.
int ClaimOutput(const std::string& output) {
    const std::string path = ClaimName(output);
    for (int attempt = 0; attempt < 16; ++attempt) {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return -2;
        // Above the descriptors a run is given (its claim becomes its 3).
        int high = fcntl(fd, F_DUPFD_CLOEXEC, 10);
        if (high >= 0) {
            close(fd);
            fd = high;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close(fd);
            if (error == EWOULDBLOCK) return -1;
            errno = error;
            return -2;
        }
        // Removed by the batch that held it, between the open and the lock:
        // this one claims a name no one sees.
        struct stat held, named;
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            // Who holds it, for a person who looks.
            char host[256] = "";
            gethostname(host, sizeof host - 1);
            std::string text = "vexa batch, process " + std::to_string(getpid()) + " on " + host + ", since " +
                               UtcNow() + "\n";
            if (ftruncate(fd, 0) == 0 && write(fd, text.data(), text.size()) < 0) {
            }
            return fd;
        }
        close(fd);
    }
    return -1;
}

void ReleaseClaim(BATCH_FILE& f) {
    if (f.claim < 0) return;
    unlink(ClaimName(f.output).c_str());
    close(f.claim);
    f.claim = -1;
}

// What a batch started with --skip-existing does with a file.
enum EXISTING { EXISTING_CONVERT, EXISTING_SKIP, EXISTING_FAIL, EXISTING_CHECK };

// An output there already: skipped when its record confirms it; a pending
// record (a stop between the output going into place and its record taking
// its name) confirming it gets its name; one changed since its record is
// named, hashes given, and made again only with -y; one with no record at
// all (an earlier run stopped before it could record it) is checked against
// its input by vexa verify (decode), or made again (encode: its output
// cannot equal its input).
EXISTING LookAtExisting(BATCH_FILE& f, bool overwrite, bool canCheck) {
    if (!PathExists(f.output)) return EXISTING_CONVERT;
    std::string recorded, pending, now = FileSha256(f.output);
    if (ReadFixityRecord(FixityRecordName(f.output), f.output, &recorded)) {
        if (!now.empty() && now == recorded) {
            f.hash = now;
            return EXISTING_SKIP;
        }
        f.note = "does not match its fixity record (recorded " + recorded + ", now " +
                 (now.empty() ? std::string("unreadable") : now) + ")";
        if (overwrite) {
            f.note += "; made again (-y)";
            f.remake = true;
            return EXISTING_CONVERT;
        }
        f.error = f.output + ": " + f.note + "; -y makes it again";
        f.note.clear();
        return EXISTING_FAIL;
    }
    if (!now.empty() && ReadFixityRecord(PendingFixityRecordName(f.output), f.output, &pending) && pending == now &&
        rename(PendingFixityRecordName(f.output).c_str(), FixityRecordName(f.output).c_str()) == 0) {
        f.hash = now;
        f.note = "its fixity record, written before the output went into place, was finished now";
        return EXISTING_SKIP;
    }
    f.note = "there without its fixity record";
    if (canCheck) return EXISTING_CHECK;
    f.note += "; an encode cannot be checked against its input: made again";
    f.remake = true;
    return EXISTING_CONVERT;
}

// A file skipped as complete takes the judgement of the run that wrote it:
// the last line of the log that recorded the same file (the same hash).
void CarryEarlier(BATCH_FILE& f, const std::map<std::string, LOG_LINE>& earlier) {
    auto it = earlier.find(f.output);
    if (it == earlier.end() || it->second.Text("sha256") != f.hash) {
        f.note += (f.note.empty() ? "" : "; ") + std::string("its earlier result is not in the log");
        return;
    }
    const LOG_LINE& line = it->second;
    f.earlier = LineJudgement(line);
    f.frames = line.Whole("frames");
    f.duplicated = std::max(0L, line.Whole("dup_frames"));
    f.dropped = std::max(0L, line.Whole("drop_frames"));
    auto damage = line.values.find("damage");
    if (damage != line.values.end() && damage->second != "null") ReportReader(damage->second).Read(&f.damage);
}

// --shard K/N: K counts from 0.
bool ParseShard(const std::string& text, long* k, long* n) {
    size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= text.size()) return false;
    std::string a = text.substr(0, slash), b = text.substr(slash + 1);
    if (a.size() > 9 || b.size() > 9 || a.find_first_not_of("0123456789") != std::string::npos ||
        b.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *k = atol(a.c_str());
    *n = atol(b.c_str());
    return true;
}

std::string FramesText(long n) { return n >= 0 ? std::to_string(n) : std::string("-"); }

void PrintSummary(const std::vector<BATCH_FILE>& files, const BATCH_COMMAND& command, const std::string& folder) {
    long done = 0, repaired = 0, damaged = 0, skipped = 0, elsewhere = 0, failed = 0, interrupted = 0, waiting = 0;
    for (const BATCH_FILE& f : files) {
        done += f.written();
        repaired += f.result == "repaired";
        damaged += f.result == "damaged";
        skipped += f.result == "skipped" && !f.hash.empty();
        elsewhere += f.result == "skipped" && f.hash.empty();
        failed += f.result == "failed";
        interrupted += f.result == "interrupted";
        waiting += f.result.empty() || f.result == "not_started";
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
    if (elsewhere) fprintf(stderr, ", %ld being written by another run", elsewhere);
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
        // A file skipped as complete: how the run that wrote it judged it.
        if (f.result == "skipped" && !f.earlier.empty()) error = "earlier " + f.earlier + (error.empty() ? "" : ", " + error);
        if (!f.note.empty() && f.result != "failed") error += (error.empty() ? "" : "; ") + f.note;
        fprintf(stderr, "  %4zu  %-11s %8s %8s %9s  %s -> %s%s%s\n", i + 1,
                f.result.empty() || f.result == "not_started" ? "not started" : f.result.c_str(), FramesText(f.frames).c_str(), repairs.c_str(),
                seconds, f.input.c_str(), f.output.c_str(), error.empty() ? "" : ": ", error.c_str());
    }
}

}  // namespace

bool IsBatchRun(const Arguments& args) {
    const std::vector<std::string>& inputs = args.positional();
    return inputs.size() > 1 || (inputs.size() == 1 && IsFolder(inputs[0])) || args.Has("to") ||
           args.Has("skip-existing") || args.Has("log") || args.Has("jobs") || args.Has("shard");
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
    // One share of the inputs in the order of their names: the same share
    // for the same K whoever counts, so N tasks convert every input once.
    if (args.Has("shard")) {
        long k = 0, n = 0;
        if (!ParseShard(args.Value("shard"), &k, &n) || n < 1 || k >= n)
            FailUsage("%s: --shard %s: say K/N, the K-th of N shares, K from 0 to N-1 (a Slurm array's task is "
                      "$SLURM_ARRAY_TASK_ID minus $SLURM_ARRAY_TASK_MIN)",
                      command.name, args.Value("shard").c_str());
        std::sort(files.begin(), files.end(),
                  [](const BATCH_FILE& a, const BATCH_FILE& b) { return a.input < b.input; });
        std::vector<BATCH_FILE> share;
        for (size_t i = 0; i < files.size(); ++i)
            if ((long)(i % (size_t)n) == k) share.push_back(files[i]);
        files.swap(share);
        if (files.empty()) {
            if (!args.Has("quiet"))
                fprintf(stderr, "vexa: %s: share %ld of %ld holds no input (%zu inputs)\n", command.name, k, n,
                        inputs.size());
            return 0;
        }
    }

    // The processors: a few files side by side, each with its share.
    const int threads = ThreadsOption(args);
    // Runs side by side share the processors better than one run with all
    // of them: a run's reading, writing and setting up go on one thread
    // each. One file a thread, the default (bench/batch_parallel.sh: as
    // fast as GNU parallel's one-thread runs, where three files of five
    // threads took 1.2 to 1.25 times as long); fewer files share out the
    // threads.
    const long jobs = std::min((long)files.size(), args.Number("jobs", threads, 1, 64));
    const long perFile = std::max(1L, threads / jobs);
    const bool skipExisting = args.Has("skip-existing");
    const bool overwrite = OverwriteOption(args);
    std::vector<std::string> common = args.OptionWords(kBatchOptions);
    common.push_back("--threads=" + std::to_string(perFile));
    // A file cut short leaves nothing in its output's place; the batch
    // started again converts it anew.
    common.push_back("--no-partial");
    common.push_back("--progress=-");

    // The earlier lines of the log: the results that the outputs skipped as
    // complete carry.
    std::map<std::string, LOG_LINE> earlier;
    if (args.Has("log")) {
        std::vector<LOG_LINE> lines;
        ReadRunLog(args.Value("log"), &lines);
        for (const LOG_LINE& line : lines)
            if (LineSettled(line)) earlier[line.Text("output")] = line;
    }

    // Nothing is written before this.
    if (makeFolder && mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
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
    // A file's last word: its line of the log, and its claim let go.
    auto record = [&](BATCH_FILE& f) {
        ReleaseClaim(f);
        if (log) {
            std::string line = LogLine(f, command.name);
            fwrite(line.data(), 1, line.size(), log.get());
            fflush(log.get());
            fdatasync(fileno(log.get()));
        }
    };
    // Quiet, a batch still names what is not whole or not done.
    auto tell = [&](const BATCH_FILE& f, size_t index) {
        std::string damage = f.damage.Names();
        if (!quiet || !f.whole())
            fprintf(stderr, "vexa: [%zu/%zu] %s -> %s: %s%s%s%s\n", index + 1, files.size(), f.input.c_str(),
                    f.output.c_str(), f.result.c_str(), damage.empty() ? "" : " (", damage.c_str(),
                    damage.empty() ? "" : ")");
    };

    std::vector<FILE_RUN> running;
    std::deque<size_t> waiting;
    for (size_t i = 0; i < files.size(); ++i) waiting.push_back(i);
    bool forwarded = false;
    for (;;) {
        while (!StopRequested() && (long)running.size() < jobs && !waiting.empty()) {
            const size_t index = waiting.front();
            waiting.pop_front();
            BATCH_FILE& f = files[index];
            int check = f.judge ? FILE_RUN::JUDGE : FILE_RUN::CONVERT;
            f.judge = false;
            if (f.claim < 0) {
                f.claim = ClaimOutput(f.output);
                if (f.claim == -1) {
                    f.result = "skipped";
                    f.error = "being written by another run, which holds its claim " + ClaimName(f.output);
                    if (!quiet) fprintf(stderr, "vexa: %s: %s; skipped\n", f.output.c_str(), f.error.c_str());
                    record(f);
                    continue;
                }
                if (f.claim == -2) {
                    f.result = "failed";
                    f.error = "cannot claim it: " + ClaimName(f.output) + ": " + strerror(errno);
                    fprintf(stderr, "vexa: %s: %s\n", f.output.c_str(), f.error.c_str());
                    record(f);
                    continue;
                }
                EXISTING existing = skipExisting ? LookAtExisting(f, overwrite, command.damageReports)
                                                 : EXISTING_CONVERT;
                if (existing == EXISTING_SKIP) {
                    f.result = "skipped";
                    CarryEarlier(f, earlier);
                    if (!quiet || !f.whole())
                        fprintf(stderr, "vexa: %s: complete already, as its fixity record confirms; skipped%s%s\n",
                                f.output.c_str(), f.earlier.empty() ? "" : "; earlier ", f.earlier.c_str());
                    record(f);
                    continue;
                }
                if (existing == EXISTING_FAIL) {
                    f.result = "failed";
                    fprintf(stderr, "vexa: %s\n", f.error.c_str());
                    record(f);
                    continue;
                }
                if (existing == EXISTING_CHECK) check = FILE_RUN::VERIFY;
                if (!f.note.empty()) fprintf(stderr, "vexa: %s: %s\n", f.output.c_str(), f.note.c_str());
            }
            // The input last, after "--": a name that begins with a dash
            // stays a name.
            std::vector<std::string> words;
            if (check == FILE_RUN::VERIFY) {
                words = {"verify", "--", f.input, f.output};
            } else if (check == FILE_RUN::JUDGE) {
                words = {"info", "--json", "--", f.input};
            } else {
                words = {command.name, "-o", f.output};
                words.insert(words.end(), common.begin(), common.end());
                if (f.remake) words.push_back("-y");
                if (!reports.empty()) words.push_back("--report=" + reportPath(index));
                words.push_back("--");
                words.push_back(f.input);
            }
            FILE_RUN run;
            run.file = index;
            run.kind = (decltype(run.kind))check;
            f.error = StartRun(program, words, &run, f.claim, check ? std::string() : f.output);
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
            const bool exited = WIFEXITED(status);
            const int code = exited ? WEXITSTATUS(status) : -1;
            const bool stopped = exited && (code == 130 || code == 143);
            const size_t index = r.file;
            const int check = r.kind;
            const double started = r.start;
            const std::string captured = r.captured;
            running.erase(running.begin() + (long)i);
            if (check == FILE_RUN::VERIFY && !stopped) {
                // Identical to its input, and no damaged frame: the output
                // is the one this batch would make; the input is judged
                // next, as a conversion's damage report would judge it.
                f.error.clear();
                if (code == 0) {
                    f.judge = true;
                } else {
                    f.note += "; vexa verify found it not the same as its input (exit " + std::to_string(code) +
                              "): made again";
                    fprintf(stderr, "vexa: %s: not the same as its input; made again\n", f.output.c_str());
                    f.remake = true;
                }
                waiting.push_front(index);
                continue;
            }
            if (check == FILE_RUN::JUDGE && !stopped) {
                LOG_LINE info;
                auto damage = info.values.end();
                if (ParseLogLine(captured.substr(0, captured.find('\n')), &info)) damage = info.values.find("damage");
                f.error.clear();
                if (damage != info.values.end() && ReportReader(damage->second).Read(&f.damage) &&
                    !(f.hash = FileSha256(f.output)).empty() && WriteFixityRecord(f.output, f.hash)) {
                    f.result = "adopted";
                    f.frames = f.damage.frames;
                    f.note += "; vexa verify found it identical to its input, with no damaged frame: adopted, "
                              "its record written";
                    fprintf(stderr, "vexa: %s: adopted: identical to its input; its fixity record is written\n",
                            f.output.c_str());
                } else {
                    f.result = "failed";
                    f.hash.clear();
                    f.damage = RUN_DAMAGE();
                    f.error = "identical to its input, but the input could not be judged (vexa info exit " +
                              std::to_string(code) + ")";
                }
                tell(f, index);
                record(f);
                continue;
            }
            f.seconds = MonotonicSeconds() - started;
            if (!check && !reports.empty()) f.damage = TakeDamageReport(reportPath(index));
            if (exited && code == 0) {
                // The run wrote the record before its output went into
                // place.
                if (!ReadFixityRecord(FixityRecordName(f.output), f.output, &f.hash)) {
                    f.result = "failed";
                    f.error = "written, but without its fixity record " + FixityRecordName(f.output);
                } else {
                    f.result = f.damage.Damaged()           ? "damaged"
                               : f.duplicated + f.dropped ? "repaired"
                                                          : "ok";
                    f.error.clear();
                }
            } else if (stopped) {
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
            tell(f, index);
            record(f);
        }
    }
    // Every input has its line: those the batch never started too.
    for (BATCH_FILE& f : files)
        if (f.result.empty()) {
            f.result = "not_started";
            f.error = "the batch was stopped before it; a run started again converts it";
            record(f);
        }
    log.reset();
    if (!reports.empty()) rmdir(reports.c_str());
    report.End(files, MonotonicSeconds() - batchStart);
    if (!quiet) PrintSummary(files, command, folder + "/");
    if (StopRequested()) return StopExitCode();
    // Exit 0: every file written from a whole input, complete already from
    // one, or being written by another run.
    for (const BATCH_FILE& f : files)
        if (!f.whole()) return 1;
    return 0;
}
