// A batch before its first file: the inputs named and those of the folders
// named, each given its output in the folder of -o; the share of them that
// this task converts (--shard); and the options the batch answers itself.
#pragma once

#include <string>
#include <vector>

#include "tools/vexa/arguments.h"
#include "tools/vexa/batch.h"
#include "tools/vexa/batch_damage.h"

// One input of the batch, and what became of it: filled in by each stage
// in turn, and written as its line of the run log.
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

// The files of a batch and the folder of their outputs.
struct BATCH_INPUTS {
    std::vector<BATCH_FILE> files;
    std::string folder;       // without a slash at its end
    bool makeFolder = false;  // not there yet: made before the first output
    size_t named = 0;         // the inputs before --shard took its share
};
// The inputs, and the folder and kind of the outputs; fails with exit
// status 2 on a wrong command line. Nothing is written.
BATCH_INPUTS GatherBatchInputs(const Arguments& args, const BATCH_COMMAND& command);
// Makes the outputs' folder where it is not there yet: the first thing the
// batch writes.
void MakeBatchFolder(const BATCH_INPUTS& inputs);
// With --shard K/N, keeps this task's share of the files; false (and said,
// unless --quiet) when the share holds none.
bool TakeBatchShard(const Arguments& args, const BATCH_COMMAND& command, BATCH_INPUTS* inputs);

// How the files are run.
struct BATCH_OPTIONS {
    const BATCH_COMMAND* command = nullptr;
    long jobs = 1;                    // files converted side by side
    bool skipExisting = false, overwrite = false, quiet = false;
    std::vector<std::string> common;  // the words of every file's conversion
    bool keepLog = false;             // --log
    std::string log, progress;        // --log, --progress
};
BATCH_OPTIONS ParseBatchOptions(const Arguments& args, const BATCH_COMMAND& command, size_t files);
