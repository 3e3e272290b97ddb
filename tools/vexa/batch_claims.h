// A file's turn in a batch: its output claimed, so that no other batch
// writes it at once, and with --skip-existing what is there already looked
// at: skipped when its fixity record confirms it (with the result the run
// log keeps of it), checked against its input and adopted, or made again.
#pragma once

#include <map>
#include <string>

#include "tools/vexa/batch_inputs.h"
#include "tools/vexa/batch_log.h"
#include "tools/vexa/batch_report.h"
#include "tools/vexa/batch_runs.h"

// The claim of an output: a hidden file beside it (.NAME.claim), locked by
// the batch that converts it and by that batch's run, so that two batches
// into one folder (or a shard started twice) never write one output both.
// The lock goes with the processes that hold it, so a dead run's claim
// blocks nobody; the file itself is removed by the batch that is done with
// it and otherwise left (the lock, not the file, is the claim).
std::string ClaimName(const std::string& output);
// Lets the claim of a file go, if it holds one.
void ReleaseClaim(BATCH_FILE& f);

// The settled lines of the run log of an earlier batch, by output.
typedef std::map<std::string, LOG_LINE> EARLIER_RESULTS;
// The earlier lines of --log: the results that the outputs skipped as
// complete carry; none without --log.
EARLIER_RESULTS ReadEarlierResults(const BATCH_OPTIONS& options);

// Claims a file's output and looks at what is there; true with the run the
// file needs next (its conversion, or the checks of an output found without
// its record), false when the file is settled without one (skipped, or
// failed), its line recorded.
bool TakeBatchTurn(BATCH_FILE& f, const BATCH_OPTIONS& options, const EARLIER_RESULTS& earlier,
                   BATCH_RECORDS& records, FILE_RUN::KIND* kind);
// The end of vexa verify of an output found without its record (exit
// status code): its input to be judged next, or the output made again.
void TakeVerifyResult(BATCH_FILE& f, int code);
// The end of vexa info --json of its input (exit status code, its standard
// output captured): adopted when the input is judged and the output's
// record written, otherwise failed.
void TakeJudgement(BATCH_FILE& f, int code, const std::string& captured);
