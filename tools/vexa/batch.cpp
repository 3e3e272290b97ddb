// A batch: the inputs listed, each given an output in the folder of -o, and
// each converted by a run of vexa of its own (so that one file that fails,
// however it fails, leaves the others alone), a few at a time, the
// processors shared out between them. What each run says on standard error
// is passed on; its progress comes back as --progress blocks, from which the
// batch learns the frames written and repaired, and a decode's damage report
// (--report, into a folder the batch owns) says what was wrong with the
// input. A finished output gets its fixity record; every file gets a line in
// the run log and a row in the summary table.
#include "tools/vexa/batch.h"

#include "tools/vexa/batch_claims.h"
#include "tools/vexa/batch_inputs.h"
#include "tools/vexa/batch_report.h"
#include "tools/vexa/batch_runs.h"
#include "tools/vexa/file_safety.h"

const BATCH_COMMAND kDecodeBatch = {"decode", "mkv", true, {"avi"}, true};
const BATCH_COMMAND kEncodeBatch = {"encode", "avi", false,
                                    {"avi", "mkv", "mov", "mp4", "m4v", "mxf", "mpg", "mpeg", "ts", "m2ts", "dv",
                                     "y4m", "nut", "webm", "wmv", "vob", "flv", "3gp", "ogv"},
                                    false};

bool IsBatchRun(const Arguments& args) {
    const std::vector<std::string>& inputs = args.positional();
    return inputs.size() > 1 || (inputs.size() == 1 && IsFolder(inputs[0])) || args.Has("to") ||
           args.Has("skip-existing") || args.Has("log") || args.Has("jobs") || args.Has("shard");
}

// The stages of a batch, in order.
int RunBatch(const Arguments& args, const BATCH_COMMAND& command) {
    // The inputs, each with its output, and this task's share of them.
    BATCH_INPUTS inputs = GatherBatchInputs(args, command);
    if (!TakeBatchShard(args, command, &inputs)) return 0;
    std::vector<BATCH_FILE>& files = inputs.files;
    const BATCH_OPTIONS options = ParseBatchOptions(args, command, files.size());
    const EARLIER_RESULTS earlier = ReadEarlierResults(options);

    // Nothing is written before this.
    MakeBatchFolder(inputs);
    BATCH_RECORDS records = OpenBatchRecords(options, files.size());
    BATCH_RUNS runs = OpenBatchRuns(options, files.size());
    do {
        // Each file in its turn: its output claimed and what is there
        // looked at, then the run it needs.
        size_t index;
        FILE_RUN::KIND kind;
        while (NextBatchFile(runs, &index))
            if (TakeBatchTurn(files[index], options, earlier, records, &kind))
                StartBatchRun(runs, files[index], index, kind, options, records);
    } while (WaitForBatchRuns(runs, files, records));
    EndBatchRuns(runs);
    return FinishBatch(files, records, command, inputs.folder);
}
