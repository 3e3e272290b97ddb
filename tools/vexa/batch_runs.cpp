#include "tools/vexa/batch_runs.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/vexa/batch_claims.h"
#include "tools/vexa/file_safety.h"

extern char** environ;

namespace {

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

// Where the run of a file writes its damage report.
std::string ReportPath(const BATCH_RUNS& runs, size_t file) {
    return runs.reports + "/" + std::to_string(file + 1) + ".json";
}

// The end of a file's run (its wait status): a check of an output there
// already goes on to its next step; a conversion gives the file its result.
void EndBatchRun(BATCH_RUNS& runs, BATCH_FILE& f, const FILE_RUN& run, int status, BATCH_RECORDS& records) {
    const bool exited = WIFEXITED(status);
    const int code = exited ? WEXITSTATUS(status) : -1;
    const bool stopped = exited && (code == 130 || code == 143);
    const size_t index = run.file;
    const int check = run.kind;
    const double started = run.start;
    const std::string captured = run.captured;
    if (check == FILE_RUN::VERIFY && !stopped) {
        TakeVerifyResult(f, code);
        runs.waiting.push_front(index);
        return;
    }
    if (check == FILE_RUN::JUDGE && !stopped) {
        TakeJudgement(f, code, captured);
        TellBatchFile(records, f, index);
        RecordBatchFile(records, f);
        return;
    }
    f.seconds = MonotonicSeconds() - started;
    if (!check && !runs.reports.empty()) f.damage = TakeDamageReport(ReportPath(runs, index));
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
    TellBatchFile(records, f, index);
    RecordBatchFile(records, f);
}

}  // namespace

BATCH_RUNS OpenBatchRuns(const BATCH_OPTIONS& options, size_t files) {
    BATCH_RUNS runs;
    runs.jobs = options.jobs;
    for (size_t i = 0; i < files; ++i) runs.waiting.push_back(i);
    runs.program = ProgramPath();
    // Each decode's damage report goes into a folder of the batch's own,
    // read when its run ends and removed.
    if (options.command->damageReports) {
        const char* temporary = getenv("TMPDIR");
        runs.reports = std::string(temporary && *temporary ? temporary : "/tmp") + "/vexa-batch-XXXXXX";
        if (!mkdtemp(&runs.reports[0]))
            Fail("%s: cannot make a folder for the files' reports (%s)", runs.reports.c_str(), strerror(errno));
    }
    return runs;
}

bool NextBatchFile(BATCH_RUNS& runs, size_t* index) {
    if (StopRequested() || (long)runs.running.size() >= runs.jobs || runs.waiting.empty()) return false;
    *index = runs.waiting.front();
    runs.waiting.pop_front();
    return true;
}

void StartBatchRun(BATCH_RUNS& runs, BATCH_FILE& f, size_t index, FILE_RUN::KIND check, const BATCH_OPTIONS& options,
                   BATCH_RECORDS& records) {
    // The input last, after "--": a name that begins with a dash
    // stays a name.
    std::vector<std::string> words;
    if (check == FILE_RUN::VERIFY) {
        words = {"verify", "--", f.input, f.output};
    } else if (check == FILE_RUN::JUDGE) {
        words = {"info", "--json", "--", f.input};
    } else {
        words = {options.command->name, "-o", f.output};
        words.insert(words.end(), options.common.begin(), options.common.end());
        if (f.remake) words.push_back("-y");
        if (!runs.reports.empty()) words.push_back("--report=" + ReportPath(runs, index));
        words.push_back("--");
        words.push_back(f.input);
    }
    FILE_RUN run;
    run.file = index;
    run.kind = check;
    f.error = StartRun(runs.program, words, &run, f.claim, check ? std::string() : f.output);
    if (!f.error.empty()) {
        f.result = "failed";
        fprintf(stderr, "vexa: %s: %s\n", f.input.c_str(), f.error.c_str());
        RecordBatchFile(records, f);
        return;
    }
    RegisterChildRun(run.pid);
    runs.running.push_back(run);
}

bool WaitForBatchRuns(BATCH_RUNS& runs, std::vector<BATCH_FILE>& files, BATCH_RECORDS& records) {
    std::vector<FILE_RUN>& running = runs.running;
    if (running.empty()) return false;
    if (StopRequested() && !runs.forwarded) {
        for (const FILE_RUN& r : running) kill(r.pid, StopExitCode() - 128);
        runs.forwarded = true;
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
        if (ReadRun(r, f, *records.progress, files.size(), outReady, errReady)) {
            ++i;
            continue;
        }
        int status = 0;
        while (waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {
        }
        ForgetChildRun(r.pid);
        const FILE_RUN run = running[i];
        running.erase(running.begin() + (long)i);
        EndBatchRun(runs, f, run, status, records);
    }
    return true;
}

void EndBatchRuns(BATCH_RUNS& runs) {
    if (!runs.reports.empty()) rmdir(runs.reports.c_str());
}
