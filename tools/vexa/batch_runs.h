// The runs of a batch: vexa started on each file (so that one file that
// fails, however it fails, leaves the others alone), a few at a time, their
// pipes read as they go, and the end of each run taken as its file's result.
#pragma once

#include <sys/types.h>

#include <deque>
#include <string>
#include <vector>

#include "tools/vexa/batch_inputs.h"
#include "tools/vexa/batch_report.h"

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
    enum KIND { CONVERT, VERIFY, JUDGE } kind = CONVERT;
    std::string captured;
};

// The runs going and the files waiting for theirs.
struct BATCH_RUNS {
    std::string program;          // vexa's own program
    std::string reports;          // the folder of the decodes' damage reports; empty for encode
    long jobs = 1;                // runs side by side
    std::vector<FILE_RUN> running;
    std::deque<size_t> waiting;   // the files, by index, in their turn
    bool forwarded = false;       // a stop passed on to the runs
};
// Every file waiting; the folder of the damage reports made.
BATCH_RUNS OpenBatchRuns(const BATCH_OPTIONS& options, size_t files);
// The next file whose turn has come, while there is room for its run and
// no stop is asked for.
bool NextBatchFile(BATCH_RUNS& runs, size_t* index);
// Starts the run the file's turn asks for; a run that cannot start fails
// the file, its line recorded.
void StartBatchRun(BATCH_RUNS& runs, BATCH_FILE& f, size_t index, FILE_RUN::KIND kind, const BATCH_OPTIONS& options,
                   BATCH_RECORDS& records);
// Waits for what the runs write, passes a stop on to them, and takes the
// end of each run that ends; false when none is running.
bool WaitForBatchRuns(BATCH_RUNS& runs, std::vector<BATCH_FILE>& files, BATCH_RECORDS& records);
// Removes the folder of the damage reports.
void EndBatchRuns(BATCH_RUNS& runs);
