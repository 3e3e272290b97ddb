#include "tools/vexa/file_safety.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "tools/vexa/arguments.h"
#include "tools/vexa/av_common.h"

namespace {

std::atomic<int> g_StopSignal{0};

// The thread that reads the input. A stop signal may land on any thread; the
// reader is woken with SIGUSR2 so that a read blocked on a pipe comes back
// and FFmpeg asks whether to go on.
std::atomic<unsigned long> g_InputThread{0};
std::atomic<bool> g_InputThreadKnown{false};

void OnWake(int) {}

// The temporary files of this run, for the handler of a second signal: it
// may only call what is safe in a handler, so the names are kept as plain
// character arrays.
const int kTemporarySlots = 4;
char g_TemporaryNames[kTemporarySlots][PATH_MAX];
volatile sig_atomic_t g_TemporaryUsed[kTemporarySlots];

// The runs of vexa a batch started, which a second signal ends with it.
const int kChildSlots = 64;
volatile sig_atomic_t g_Children[kChildSlots];

void OnStopSignal(int signal) {
    int expected = 0;
    if (g_StopSignal.compare_exchange_strong(expected, signal)) {
        if (g_InputThreadKnown.load()) {
            pthread_t reader = (pthread_t)g_InputThread.load();
            if (!pthread_equal(reader, pthread_self())) pthread_kill(reader, SIGUSR2);
        }
        return;
    }
    // The second signal: no waiting for the run to finish the file.
    for (int i = 0; i < kChildSlots; ++i)
        if (g_Children[i] > 0) kill((pid_t)g_Children[i], signal);
    for (int i = 0; i < kTemporarySlots; ++i)
        if (g_TemporaryUsed[i]) unlink(g_TemporaryNames[i]);
    _exit(128 + signal);
}

int RegisterTemporary(const std::string& path) {
    for (int i = 0; i < kTemporarySlots; ++i) {
        if (g_TemporaryUsed[i]) continue;
        snprintf(g_TemporaryNames[i], sizeof g_TemporaryNames[i], "%s", path.c_str());
        g_TemporaryUsed[i] = 1;
        return i;
    }
    return -1;
}

void ForgetTemporary(int slot) {
    if (slot >= 0) g_TemporaryUsed[slot] = 0;
}

std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void InstallStopSignals() {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking read of a pipe comes back, and FFmpeg asks
    // StopInterruptCallback whether to go on.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    action.sa_handler = OnWake;
    sigaction(SIGUSR2, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    // A file size limit is a full disk like any other: the write fails and
    // the run ends with its message.
    signal(SIGXFSZ, SIG_IGN);
}

void MarkInputThread() {
    g_InputThread.store((unsigned long)pthread_self());
    g_InputThreadKnown.store(true);
}

void ForgetInputThread() { g_InputThreadKnown.store(false); }

bool StopRequested() { return g_StopSignal.load(std::memory_order_relaxed) != 0; }

void RegisterChildRun(int pid) {
    for (int i = 0; i < kChildSlots; ++i)
        if (g_Children[i] == 0) {
            g_Children[i] = pid;
            return;
        }
}

void ForgetChildRun(int pid) {
    for (int i = 0; i < kChildSlots; ++i)
        if (g_Children[i] == pid) g_Children[i] = 0;
}

int StopExitCode() { return 128 + g_StopSignal.load(); }

int StopInterruptCallback(void*) { return StopRequested() ? 1 : 0; }

bool PathExists(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat s;
    return stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

void RequireInputFile(const std::string& path) {
    if (IsStandardStream(path)) return;
    struct stat s;
    if (stat(path.c_str(), &s) != 0) Fail("%s: %s", path.c_str(), errno == ENOENT ? "no such file" : strerror(errno));
    if (S_ISDIR(s.st_mode)) Fail("%s: is a folder, not a video file", path.c_str());
    if (access(path.c_str(), R_OK) != 0) Fail("%s: cannot read (%s)", path.c_str(), strerror(errno));
}

void CheckOutputTarget(const std::string& output, const std::vector<std::string>& inputs, bool overwrite) {
    if (IsStandardStream(output)) return;
    struct stat out;
    if (stat(output.c_str(), &out) != 0) return;
    // The same file under any name: hard links and symbolic links included.
    for (const std::string& input : inputs) {
        struct stat in;
        if (IsStandardStream(input) || stat(input.c_str(), &in) != 0) continue;
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            Fail("%s: is the input file %s; the output needs a name of its own", output.c_str(), input.c_str());
    }
    if (S_ISDIR(out.st_mode)) return;  // the caller decides what a folder means
    // Devices and pipes (/dev/null, a FIFO) hold nothing to lose.
    if (!S_ISREG(out.st_mode)) return;
    if (!overwrite) Fail("%s: already exists (-y overwrites it)", output.c_str());
}

OutputFile::OutputFile(const std::string& target, bool overwrite) : target_(target), overwrite_(overwrite) {
    struct stat s;
    bool exists = stat(target.c_str(), &s) == 0;
    if (IsStandardStream(target) || (exists && !S_ISREG(s.st_mode))) {
        if (exists && S_ISDIR(s.st_mode)) Fail("%s: is a folder", target.c_str());
        url_ = OutputUrl(target);
        return;
    }
    std::string pattern = FolderOf(target) + "/." + NameOf(target) + ".partial-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) Fail("%s: cannot write (%s)", target.c_str(), strerror(errno));
    // The finished file gets the mode of the one it replaces, or what a new
    // file would get.
    mode_t mode;
    if (exists) {
        mode = s.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    fchmod(fd, mode);
    close(fd);
    temporary_ = name.data();
    slot_ = RegisterTemporary(temporary_);
    url_ = OutputUrl(temporary_);
}

OutputFile::~OutputFile() {
    if (!committed_) Discard();
}

void OutputFile::Commit() {
    if (committed_) return;
    committed_ = true;
    if (temporary_.empty()) return;
    int fd = open(temporary_.c_str(), O_RDONLY);
    if (fd >= 0) {
        int synced = fsync(fd);
        int error = errno;
        close(fd);
        if (synced != 0 && error != EINVAL) {
            committed_ = false;
            Fail("%s: cannot finish the file (%s)", target_.c_str(), strerror(error));
        }
    }
    int renamed;
    if (overwrite_) {
        renamed = rename(temporary_.c_str(), target_.c_str());
    } else {
        // A file that appeared under the name while this one was written is
        // not replaced either.
        renamed = link(temporary_.c_str(), target_.c_str());
        if (renamed == 0) {
            unlink(temporary_.c_str());
        } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
            if (PathExists(target_)) errno = EEXIST;
            else renamed = rename(temporary_.c_str(), target_.c_str());
        }
    }
    if (renamed != 0) {
        int error = errno;
        committed_ = false;
        if (error == EEXIST) Fail("%s: appeared while vexa was writing it; the new file is not put there", target_.c_str());
        Fail("%s: cannot put the finished file in place (%s)", target_.c_str(), strerror(error));
    }
    ForgetTemporary(slot_);
    slot_ = -1;
}

void OutputFile::Discard() {
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    ForgetTemporary(slot_);
    slot_ = -1;
    temporary_.clear();
}
