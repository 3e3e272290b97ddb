// What a batch says of its files: each file's line of the run log as it is
// settled and its message, the batch's own --progress, and at its end the
// summary table and the exit status.
#pragma once

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/vexa/arguments.h"
#include "tools/vexa/batch_inputs.h"
#include "tools/vexa/progress.h"

// The time now as the run log and the claims write it: "2026-01-31T12:00:00Z".
std::string UtcNow();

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

// What the batch writes of its files while it goes.
struct BATCH_RECORDS {
    std::unique_ptr<FILE, int (*)(FILE*)> log{nullptr, fclose};  // --log, appended to
    std::unique_ptr<BatchProgress> progress;
    const char* command = "";
    size_t count = 0;  // the files of the batch
    bool quiet = false;
    double start = 0;
};
// Opens the log and the batch's --progress, and starts the batch's clock.
BATCH_RECORDS OpenBatchRecords(const BATCH_OPTIONS& options, size_t files);
// A file's last word: its line of the log, and its claim let go.
void RecordBatchFile(BATCH_RECORDS& records, BATCH_FILE& f);
// The message of a file that is done; quiet, a batch still names what is
// not whole or not done.
void TellBatchFile(const BATCH_RECORDS& records, const BATCH_FILE& f, size_t index);
// The batch's end: a line for each file it never started, its last
// progress block and the summary table; returns the exit status.
int FinishBatch(std::vector<BATCH_FILE>& files, BATCH_RECORDS& records, const BATCH_COMMAND& command,
                const std::string& folder);
