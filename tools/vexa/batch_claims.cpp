#include "tools/vexa/batch_claims.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tools/vexa/file_safety.h"

std::string ClaimName(const std::string& output) {
    size_t slash = output.rfind('/');
    return output.substr(0, slash + 1) + "." + output.substr(slash + 1) + ".claim";
}

namespace {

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

}  // namespace

void ReleaseClaim(BATCH_FILE& f) {
    if (f.claim < 0) return;
    unlink(ClaimName(f.output).c_str());
    close(f.claim);
    f.claim = -1;
}

namespace {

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
    if (damage != line.values.end() && damage->second != "null") ReadDamageReport(damage->second, &f.damage);
}

}  // namespace

EARLIER_RESULTS ReadEarlierResults(const BATCH_OPTIONS& options) {
    EARLIER_RESULTS earlier;
    if (options.keepLog) {
        std::vector<LOG_LINE> lines;
        ReadRunLog(options.log, &lines);
        for (const LOG_LINE& line : lines)
            if (LineSettled(line)) earlier[line.Text("output")] = line;
    }
    return earlier;
}

bool TakeBatchTurn(BATCH_FILE& f, const BATCH_OPTIONS& options, const EARLIER_RESULTS& earlier,
                   BATCH_RECORDS& records, FILE_RUN::KIND* kind) {
    FILE_RUN::KIND check = f.judge ? FILE_RUN::JUDGE : FILE_RUN::CONVERT;
    f.judge = false;
    if (f.claim < 0) {
        f.claim = ClaimOutput(f.output);
        if (f.claim == -1) {
            f.result = "skipped";
            f.error = "being written by another run, which holds its claim " + ClaimName(f.output);
            if (!options.quiet) fprintf(stderr, "vexa: %s: %s; skipped\n", f.output.c_str(), f.error.c_str());
            RecordBatchFile(records, f);
            return false;
        }
        if (f.claim == -2) {
            f.result = "failed";
            f.error = "cannot claim it: " + ClaimName(f.output) + ": " + strerror(errno);
            fprintf(stderr, "vexa: %s: %s\n", f.output.c_str(), f.error.c_str());
            RecordBatchFile(records, f);
            return false;
        }
        EXISTING existing = options.skipExisting
                                ? LookAtExisting(f, options.overwrite, options.command->damageReports)
                                : EXISTING_CONVERT;
        if (existing == EXISTING_SKIP) {
            f.result = "skipped";
            CarryEarlier(f, earlier);
            if (!options.quiet || !f.whole())
                fprintf(stderr, "vexa: %s: complete already, as its fixity record confirms; skipped%s%s\n",
                        f.output.c_str(), f.earlier.empty() ? "" : "; earlier ", f.earlier.c_str());
            RecordBatchFile(records, f);
            return false;
        }
        if (existing == EXISTING_FAIL) {
            f.result = "failed";
            fprintf(stderr, "vexa: %s\n", f.error.c_str());
            RecordBatchFile(records, f);
            return false;
        }
        if (existing == EXISTING_CHECK) check = FILE_RUN::VERIFY;
        if (!f.note.empty()) fprintf(stderr, "vexa: %s: %s\n", f.output.c_str(), f.note.c_str());
    }
    *kind = check;
    return true;
}

void TakeVerifyResult(BATCH_FILE& f, int code) {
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
}

void TakeJudgement(BATCH_FILE& f, int code, const std::string& captured) {
    LOG_LINE info;
    auto damage = info.values.end();
    if (ParseLogLine(captured.substr(0, captured.find('\n')), &info)) damage = info.values.find("damage");
    f.error.clear();
    if (damage != info.values.end() && ReadDamageReport(damage->second, &f.damage) &&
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
}
