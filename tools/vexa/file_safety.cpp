#include "tools/vexa/file_safety.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

#include "tools/vexa/arguments.h"
#include "tools/vexa/batch.h"
#include "tools/vexa/av_common.h"

namespace {

std::atomic<int> g_StopSignal{0};

// The thread that reads the input. A stop signal may land on any thread; the
// reader is woken with SIGUSR2 so that a read blocked on a pipe comes back
// and FFmpeg asks whether to go on.
std::atomic<unsigned long> g_InputThread{0};
std::atomic<bool> g_InputThreadKnown{false};
// Held while the thread is named or forgotten, and by the watcher below while
// it wakes it: a thread that has gone is never signalled.
pthread_mutex_t g_InputThreadLock = PTHREAD_MUTEX_INITIALIZER;

void OnWake(int) {}

// How long the input is read on after a stop, and until when (CLOCK_MONOTONIC
// nanoseconds; set by the handler).
const int64_t kReadOnAfterStop = 500000000;
std::atomic<int64_t> g_ReadableUntil{0};
std::atomic<bool> g_ReadingOver{false};
std::atomic<bool> g_Watching{false};
// Posted by the handler: the watcher then wakes the input's thread when the
// moment is over.
sem_t g_StopPosted;

int64_t MonotonicNow() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

void* WatchStop(void*) {
    while (sem_wait(&g_StopPosted) != 0) {
    }
    for (;;) {
        int64_t left = g_ReadableUntil.load() - MonotonicNow();
        if (left <= 0) break;
        struct timespec pause = {(time_t)(left / 1000000000), (long)(left % 1000000000)};
        nanosleep(&pause, nullptr);
    }
    g_ReadingOver.store(true);
    // Again and again: the signal may land just before the thread enters its
    // read.
    for (;;) {
        pthread_mutex_lock(&g_InputThreadLock);
        if (g_InputThreadKnown.load()) pthread_kill((pthread_t)g_InputThread.load(), SIGUSR2);
        pthread_mutex_unlock(&g_InputThreadLock);
        struct timespec pause = {0, 50000000};
        nanosleep(&pause, nullptr);
    }
    return nullptr;
}

// The temporary files of this run, for the handler of a second signal: it
// may only call what is safe in a handler, so the names are kept as plain
// character arrays.
const int kTemporarySlots = 4;
char g_TemporaryNames[kTemporarySlots][PATH_MAX];
volatile sig_atomic_t g_TemporaryUsed[kTemporarySlots];
volatile sig_atomic_t g_TemporaryIsFolder[kTemporarySlots];

// A folder of pictures and everything in it, with calls a signal handler may
// make: the kernel's directory reads, as readdir would allocate.
void RemoveFolderInHandler(const char* path) {
    static char entries[8192];
    for (int pass = 0; pass < 1000; ++pass) {
        int fd = open(path, O_RDONLY | O_DIRECTORY);
        if (fd < 0) break;
        bool removed = false;
        for (;;) {
            long n = syscall(SYS_getdents64, fd, entries, sizeof entries);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                // struct linux_dirent64: inode, offset, record length, type, name
                unsigned short length;
                memcpy(&length, entries + at + 16, sizeof length);
                const char* name = entries + at + 19;
                if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0 && unlinkat(fd, name, 0) == 0) removed = true;
                at += length;
            }
        }
        close(fd);
        if (!removed) break;
    }
    rmdir(path);
}

// The runs of vexa a batch started, which a second signal ends with it.
const int kChildSlots = 64;
volatile sig_atomic_t g_Children[kChildSlots];

void OnStopSignal(int signal) {
    int expected = 0;
    if (g_StopSignal.compare_exchange_strong(expected, signal)) {
        if (g_Watching.load()) {
            g_ReadableUntil.store(MonotonicNow() + kReadOnAfterStop);
            sem_post(&g_StopPosted);
        } else {
            // No watcher: the input stops at once.
            g_ReadingOver.store(true);
            if (g_InputThreadKnown.load()) {
                pthread_t reader = (pthread_t)g_InputThread.load();
                if (!pthread_equal(reader, pthread_self())) pthread_kill(reader, SIGUSR2);
            }
        }
        return;
    }
    // The second signal: no waiting for the run to finish the file.
    for (int i = 0; i < kChildSlots; ++i)
        if (g_Children[i] > 0) kill((pid_t)g_Children[i], signal);
    for (int i = 0; i < kTemporarySlots; ++i) {
        if (!g_TemporaryUsed[i]) continue;
        if (g_TemporaryIsFolder[i])
            RemoveFolderInHandler(g_TemporaryNames[i]);
        else
            unlink(g_TemporaryNames[i]);
    }
    _exit(128 + signal);
}

int RegisterTemporary(const std::string& path, bool folder = false) {
    for (int i = 0; i < kTemporarySlots; ++i) {
        if (g_TemporaryUsed[i]) continue;
        snprintf(g_TemporaryNames[i], sizeof g_TemporaryNames[i], "%s", path.c_str());
        g_TemporaryIsFolder[i] = folder ? 1 : 0;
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

bool HasEnding(const std::string& name, const char* ending) {
    size_t n = strlen(ending);
    return name.size() >= n && strcasecmp(name.c_str() + name.size() - n, ending) == 0;
}

std::string SizeText(double bytes) {
    char text[32];
    if (bytes < 1e3) snprintf(text, sizeof text, "%.0f bytes", bytes);
    else if (bytes < 1e6) snprintf(text, sizeof text, "%.1f kB", bytes / 1e3);
    else if (bytes < 1e9) snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
    else snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    return text;
}

std::string AgeText(time_t since) {
    double seconds = difftime(time(nullptr), since);
    char text[32];
    if (seconds < 120) snprintf(text, sizeof text, "%.0f seconds", std::max(0.0, seconds));
    else if (seconds < 7200) snprintf(text, sizeof text, "%.0f minutes", seconds / 60);
    else if (seconds < 172800) snprintf(text, sizeof text, "%.0f hours", seconds / 3600);
    else snprintf(text, sizeof text, "%.0f days", seconds / 86400);
    return text;
}

// Whether a file's first bytes hold a TQXn stream header: a capture or an
// encode that vexa repair can salvage.
bool HoldsTqxnStream(const std::string& path) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    char head[16384];
    size_t n = fread(head, 1, sizeof head, file);
    fclose(file);
    for (size_t i = 0; i + 8 <= n; ++i)
        if (memcmp(head + i, "vidsTQXn", 8) == 0) return true;
    return false;
}

// What one leftover is good for, by what it holds and what it was to become.
std::string LeftoverAdvice(const std::string& leftover, const std::string& target, bool folder) {
    if (folder) return "its pictures are whole PNG files; move them out to keep them, or remove it";
    if (HoldsTqxnStream(leftover))
        return "vexa repair '" + leftover + "' -o REPAIRED.avi salvages its frames and sound; or remove it";
    if (HasEnding(target, ".mp4") || HasEnding(target, ".mov") || HasEnding(target, ".m4v"))
        return "it cannot be played (an MP4 file gets its index at its end); remove it";
    if (HasEnding(target, ".mkv") || HasEnding(target, ".y4m") || HasEnding(target, ".wav") || HasEnding(target, ".avi") ||
        HasEnding(target, ".nut"))
        return "it plays as it is, up to where it stops; rename it to keep it, or remove it";
    return "rename it to look into it, or remove it";
}

// Names every leftover of an earlier run into the same name that never
// finished (killed, or the machine went down): the hidden files and folders
// beginning with prefix in folder. Nothing is removed: what is left may be
// all there is of a capture.
void NoteLeftovers(const std::string& folder, const std::string& prefix, const std::string& target, bool pictures) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (struct dirent* e = readdir(dir))
        if (strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = folder == "." ? name : folder + "/" + name;
        struct stat s;
        if (lstat(path.c_str(), &s) != 0) continue;
        bool isFolder = S_ISDIR(s.st_mode);
        if (HeldByAnotherRun(path)) {
            fprintf(stderr, "vexa: note: %s is being written by another run of vexa into %s, which is still "
                            "running; left alone\n",
                    path.c_str(), target.c_str());
            continue;
        }
        double bytes = 0;
        long count = 0;
        if (isFolder) {
            if (DIR* inner = opendir(path.c_str())) {
                while (struct dirent* e = readdir(inner)) {
                    struct stat f;
                    if (e->d_name[0] == '.' || stat((path + "/" + e->d_name).c_str(), &f) != 0) continue;
                    bytes += (double)f.st_size;
                    ++count;
                }
                closedir(inner);
            }
        } else {
            bytes = (double)s.st_size;
        }
        std::string size = isFolder ? std::to_string(count) + " picture" + (count == 1 ? "" : "s") + ", " + SizeText(bytes)
                                    : SizeText(bytes);
        fprintf(stderr, "vexa: note: %s is left from an earlier run into %s that never finished (%s, %s old); %s\n",
                path.c_str(), target.c_str(), size.c_str(), AgeText(s.st_mtime).c_str(),
                LeftoverAdvice(path, target, pictures && isFolder).c_str());
    }
}

const char kPictureFolderPrefix[] = ".vexa-pictures.partial-";

// A finished file from its temporary name to its own: 0, or -1 with errno.
// Without overwrite, a file that appeared under the name while this one was
// written is not replaced either (EEXIST).
int PutInPlace(const std::string& from, const std::string& to, bool overwrite) {
    if (overwrite) return rename(from.c_str(), to.c_str());
    int placed = link(from.c_str(), to.c_str());
    if (placed == 0) {
        unlink(from.c_str());
    } else if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP) {
        // A file system without hard links.
        if (PathExists(to)) errno = EEXIST;
        else placed = rename(from.c_str(), to.c_str());
    }
    return placed;
}

// The batch that started this run, and the output it gets a fixity record
// of (see EndWithBatch).
pid_t g_BatchPid = 0;
std::string g_BatchOutput;

// A file made whole on the disk: 0, or the errno of a failed flush (a file
// that cannot be opened is left to the kernel).
int SyncPath(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return 0;
    int error = fsync(fd) == 0 || errno == EINVAL ? 0 : errno;
    close(fd);
    return error;
}

// A lock of a file or folder that this process holds while it writes it;
// -1 where the file system has no locks (nothing is then told apart).
int LockWhileWriting(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void Unlock(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

void EndWithBatch() {
    const char* pid = getenv("VEXA_BATCH_PID");
    if (!pid || !*pid) return;
    g_BatchPid = (pid_t)atol(pid);
    const char* output = getenv("VEXA_BATCH_OUTPUT");
    if (output) g_BatchOutput = output;
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The batch may have gone before the line above.
    if (BatchGone()) _exit(143);
}

bool BatchGone() { return g_BatchPid > 0 && getppid() != g_BatchPid; }

std::string PendingFixityRecordName(const std::string& output) {
    return FolderOf(output) + "/." + NameOf(output) + ".sha256.pending";
}

bool HeldByAnotherRun(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
}

void InstallStopSignals() {
    sem_init(&g_StopPosted, 0, 0);
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, WatchStop, nullptr) == 0) {
        pthread_detach(watcher);
        g_Watching.store(true);
    }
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
    EndWithBatch();
}

namespace {

// Forgets the input's thread when it ends, however it ends: a thread that
// has gone is never signalled.
struct INPUT_THREAD_END {
    ~INPUT_THREAD_END() {
        pthread_mutex_lock(&g_InputThreadLock);
        if (g_InputThreadKnown.load() && pthread_equal((pthread_t)g_InputThread.load(), pthread_self()))
            g_InputThreadKnown.store(false);
        pthread_mutex_unlock(&g_InputThreadLock);
    }
};

}  // namespace

void MarkInputThread() {
    thread_local INPUT_THREAD_END end;
    (void)end;
    pthread_mutex_lock(&g_InputThreadLock);
    g_InputThread.store((unsigned long)pthread_self());
    g_InputThreadKnown.store(true);
    pthread_mutex_unlock(&g_InputThreadLock);
}

void ForgetInputThread() {
    pthread_mutex_lock(&g_InputThreadLock);
    g_InputThreadKnown.store(false);
    pthread_mutex_unlock(&g_InputThreadLock);
}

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

int StopInterruptCallback(void*) { return InputStillReadable() ? 0 : 1; }

bool InputStillReadable() { return !StopRequested() || !g_ReadingOver.load(); }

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
    NoteLeftovers(FolderOf(target), "." + NameOf(target) + ".partial-", target, false);
    std::string pattern = FolderOf(target) + "/." + NameOf(target) + ".partial-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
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
    // Locked while it is written: a run started meanwhile into the same
    // name tells it from a leftover. The lock goes with the process.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) lock_ = fd;
    else close(fd);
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
    int error = SyncPath(temporary_, O_RDONLY);
    if (error) {
        committed_ = false;
        Fail("%s: cannot finish the file (%s)", target_.c_str(), strerror(error));
    }
    // A batch's output: its fixity record on the disk before the file goes
    // into place, and nothing put in place once the batch has gone (it could
    // not record it).
    const bool record = !g_BatchOutput.empty() && target_ == g_BatchOutput;
    std::string pending;
    if (record) {
        if (BatchGone()) {
            committed_ = false;
            Fail("%s: the batch that started this run has gone; the file is not put in place", target_.c_str());
        }
        std::string hash = FileSha256(temporary_);
        pending = PendingFixityRecordName(target_);
        if (hash.empty() || !WriteFixityRecordAs(pending, target_, hash) || SyncPath(pending, O_RDONLY) != 0) {
            remove(pending.c_str());
            committed_ = false;
            Fail("%s: cannot write its fixity record (%s)", target_.c_str(), pending.c_str());
        }
    }
    int renamed = PutInPlace(temporary_, target_, overwrite_);
    if (renamed != 0) {
        int error = errno;
        committed_ = false;
        if (record) remove(pending.c_str());
        if (error == EEXIST) Fail("%s: appeared while vexa was writing it; the new file is not put there", target_.c_str());
        Fail("%s: cannot put the finished file in place (%s)", target_.c_str(), strerror(error));
    }
    ForgetTemporary(slot_);
    slot_ = -1;
    Unlock(lock_);
    if (record && rename(pending.c_str(), FixityRecordName(target_).c_str()) != 0)
        Fail("%s: in place, but its fixity record could not take its name (%s)", target_.c_str(), strerror(errno));
    // The names on the disk too.
    SyncPath(FolderOf(target_), O_RDONLY | O_DIRECTORY);
}

void OutputFile::Discard() {
    if (temporary_.empty()) return;
    unlink(temporary_.c_str());
    Unlock(lock_);
    ForgetTemporary(slot_);
    slot_ = -1;
    temporary_.clear();
}

// ---------------------------------------------------------------------------
// PictureFolder

PictureFolder::PictureFolder(const std::string& pattern, bool overwrite)
    : targetFolder_(FolderOf(pattern)), overwrite_(overwrite) {
    NoteLeftovers(targetFolder_, kPictureFolderPrefix, pattern, true);
    std::string name = targetFolder_ + "/" + kPictureFolderPrefix + "XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data())) Fail("%s: cannot write (%s)", targetFolder_.c_str(), strerror(errno));
    folder_ = buffer.data();
    lock_ = LockWhileWriting(folder_, O_RDONLY | O_DIRECTORY);
    slot_ = RegisterTemporary(folder_, true);
    pattern_ = folder_ + "/" + NameOf(pattern);
}

PictureFolder::~PictureFolder() {
    if (!committed_) Discard();
}

std::vector<std::string> PictureFolder::Pictures() const {
    std::vector<std::string> names;
    DIR* dir = opendir(folder_.c_str());
    if (!dir) return names;
    while (struct dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void PictureFolder::Commit() {
    if (committed_) return;
    std::vector<std::string> names = Pictures();
    // Every name is checked before the first picture goes into place.
    if (!overwrite_)
        for (const std::string& name : names)
            if (PathExists(targetFolder_ + "/" + name))
                Fail("%s/%s: already exists (-y overwrites it)", targetFolder_.c_str(), name.c_str());
    // On the disk before any is put in place.
    int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        int synced = syncfs(fd);
        int error = errno;
        close(fd);
        if (synced != 0) Fail("%s: cannot finish the pictures (%s)", targetFolder_.c_str(), strerror(error));
    }
    for (const std::string& name : names) {
        std::string from = folder_ + "/" + name, to = targetFolder_ + "/" + name;
        int moved = PutInPlace(from, to, overwrite_);
        if (moved != 0) {
            int error = errno;
            if (error == EEXIST) Fail("%s: appeared while vexa was writing it; the new picture is not put there", to.c_str());
            Fail("%s: cannot put the finished picture in place (%s)", to.c_str(), strerror(error));
        }
    }
    committed_ = true;
    Unlock(lock_);
    rmdir(folder_.c_str());
    ForgetTemporary(slot_);
    slot_ = -1;
}

void PictureFolder::Discard() {
    if (folder_.empty()) return;
    for (const std::string& name : Pictures()) unlink((folder_ + "/" + name).c_str());
    Unlock(lock_);
    rmdir(folder_.c_str());
    ForgetTemporary(slot_);
    slot_ = -1;
    folder_.clear();
}
