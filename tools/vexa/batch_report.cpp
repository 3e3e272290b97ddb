/*
 * Turns the state held in each BATCH_FILE into what the user gets: a JSON line in the log, a
 * message on stderr, a closing table and an exit status. OpenBatchRecords comes first, and the
 * BATCH_RECORDS it returns carries the log, the progress and the start time through the later
 * calls. RecordBatchFile and TellBatchFile read the file's result text, so it must be set before
 * either is called. FinishBatch comes last, since it closes the log.
 */
#include "tools/vexa/batch_report.h"

#include <errno.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "tools/vexa/batch_claims.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/json.h"

std::string UtcNow() {
    time_t now = time(nullptr);
    struct tm t;
    gmtime_r(&now, &t);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &t);
    return text;
}

namespace {

// One line of the run log for a file; what is not known is null.
std::string LogLine(const BATCH_FILE& f, const char* command) {
    JsonObject line;
    line.Text("command", command).Text("input", f.input).Text("output", f.output).Text("result", f.result);
    // A negative frame count means unknown, and then the four counts are null together, even if
    // repeats or drops were counted. With 100 frames, 2 repeated and 1 left out, repairs is 3.
    const bool counted = f.frames >= 0;
    line.Add("frames", counted ? std::to_string(f.frames) : "null");
    line.Add("repairs", counted ? std::to_string(f.duplicated + f.dropped) : "null");
    line.Add("dup_frames", counted ? std::to_string(f.duplicated) : "null");
    line.Add("drop_frames", counted ? std::to_string(f.dropped) : "null");
    line.Add("damage", f.damage.Json());
    // A skipped file with a hash was found complete, so its line carries the earlier judgement, or
    // null if that is unknown. Without a hash it is another run's file and the key is left out.
    if (f.result == "skipped" && !f.hash.empty())
        line.Add("earlier_result", f.earlier.empty() ? "null" : JsonText(f.earlier));
    line.Number("time", f.seconds);
    if (!f.hash.empty()) line.Text("sha256", f.hash);
    if (!f.note.empty()) line.Text("note", f.note);
    if (!f.error.empty()) line.Text("error", f.error);
    line.Text("date", UtcNow());
    return line.str() + "\n";
}

std::string FramesText(long n) { return n >= 0 ? std::to_string(n) : std::string("-"); }

void PrintSummary(const std::vector<BATCH_FILE>& files, const BATCH_COMMAND& command, const std::string& folder) {
    // The counts overlap: a repaired or damaged output that was written is also in done, which is
    // why those two are printed in brackets after it. A damaged input with repeated frames counts
    // as damaged alone, because EndBatchRun tests damage first.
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
        // Files that had no conversion to time keep the dash.
        if (f.written() || f.result == "failed" || f.result == "interrupted")
            snprintf(seconds, sizeof seconds, "%.1f s", f.seconds);
        std::string repairs = f.frames >= 0 ? std::to_string(f.duplicated + f.dropped) : std::string("-");
        // The error names the input already, as a run's messages do.
        std::string error = f.error;
        // The 2 covers the colon and space: for input "a.avi", "a.avi: no space" becomes "no
        // space". An error shorter than the prefix compares unequal and stays whole.
        if (error.compare(0, f.input.size() + 2, f.input + ": ") == 0) error.erase(0, f.input.size() + 2);
        // What was wrong with the input, in the damage report's names.
        std::string damage = f.damage.Names();
        // The remark is built around the error: damage names go before it, an earlier judgement
        // before both, and the note last.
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

BATCH_RECORDS OpenBatchRecords(const BATCH_OPTIONS& options, size_t files) {
    BATCH_RECORDS records;
    // The name is kept as a pointer, so the command must outlive the records.
    records.command = options.command->name;
    records.count = files;
    records.quiet = options.quiet;
    if (options.keepLog) {
        // Append mode keeps the lines of earlier runs, which a batch started again reads back.
        records.log.reset(fopen(options.log.c_str(), "a"));
        if (!records.log) Fail("--log %s: cannot write it (%s)", options.log.c_str(), strerror(errno));
    }
    // Made even when no progress is asked for; its writes then do nothing, so callers use the
    // pointer without a test.
    records.progress.reset(new BatchProgress(options.progress));
    records.start = MonotonicSeconds();
    return records;
}

void RecordBatchFile(BATCH_RECORDS& records, BATCH_FILE& f) {
    ReleaseClaim(f);
    if (records.log) {
        std::string line = LogLine(f, records.command);
        fwrite(line.data(), 1, line.size(), records.log.get());
        // The flush must come first: fdatasync acts on what the kernel has, not on bytes still in
        // the stdio buffer. Syncing at each line means a batch that dies later leaves the lines of
        // its settled files.
        fflush(records.log.get());
        fdatasync(fileno(records.log.get()));
    }
}

void TellBatchFile(const BATCH_RECORDS& records, const BATCH_FILE& f, size_t index) {
    std::string damage = f.damage.Names();
    if (!records.quiet || !f.whole())
        fprintf(stderr, "vexa: [%zu/%zu] %s -> %s: %s%s%s%s\n", index + 1, records.count, f.input.c_str(),
                f.output.c_str(), f.result.c_str(), damage.empty() ? "" : " (", damage.c_str(),
                damage.empty() ? "" : ")");
}

int FinishBatch(std::vector<BATCH_FILE>& files, BATCH_RECORDS& records, const BATCH_COMMAND& command,
                const std::string& folder) {
    // Every input has its line: those the batch never started too.
    for (BATCH_FILE& f : files)
        if (f.result.empty()) {
            // Result and error are set before recording because LogLine copies both into the line.
            f.result = "not_started";
            f.error = "the batch was stopped before it; a run started again converts it";
            RecordBatchFile(records, f);
        }
    // From here RecordBatchFile would write no line, so the files never started have to be
    // recorded above.
    records.log.reset();
    records.progress->End(files, MonotonicSeconds() - records.start);
    if (!records.quiet) PrintSummary(files, command, folder + "/");
    // A stop decides the exit status ahead of the files' own results.
    if (StopRequested()) return StopExitCode();
    // Exit 0: every file written from a whole input, complete already from
    // one, or being written by another run.
    for (const BATCH_FILE& f : files)
        if (!f.whole()) return 1;
    return 0;
}
