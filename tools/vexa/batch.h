// Batches: several inputs, or folders of them, each converted into a folder
// by a run of vexa of its own, with a fixity record of every finished output,
// a summary table and a run log.
#pragma once

#include <string>
#include <vector>

#include "tools/vexa/arguments.h"

// What a batch of one command needs to know.
struct BATCH_COMMAND {
    const char* name;                            // "decode", "encode"
    const char* defaultKind;                     // the outputs' extension without --to
    bool otherKinds;                             // --to may name any kind FFmpeg writes
    std::vector<std::string> folderKinds;        // what a folder given as input yields
    bool damageReports;                          // each run reports its input's damage (--report)
};
extern const BATCH_COMMAND kDecodeBatch;
extern const BATCH_COMMAND kEncodeBatch;

// Whether a command line is a batch: more than one input, a folder as input,
// or an option only batches have (--to, --skip-existing, --log, --jobs).
bool IsBatchRun(const Arguments& args);
// Converts every input and returns the exit code: 0 when every file was
// written from a whole input or found complete, 1 when one failed or came
// from a damaged input, 130/143 when interrupted.
int RunBatch(const Arguments& args, const BATCH_COMMAND& command);

// The fixity record of a finished output: OUTPUT.sha256, in the form
// sha256sum reads ("HASH  NAME"), NAME without its folder.
std::string FixityRecordName(const std::string& output);
// The SHA-256 of a file in hexadecimal; empty when it cannot be read.
std::string FileSha256(const std::string& path);
// Whether the fixity record of an output confirms the file as it is now.
bool FixityConfirms(const std::string& output, std::string* hash);
// Writes the fixity record of output; false when it could not be written.
bool WriteFixityRecord(const std::string& output, const std::string& hash);
// The same into the file record, flushed to the disk, under no other name.
bool WriteFixityRecordAs(const std::string& record, const std::string& output, const std::string& hash);
// The hash a record (the file record) names for output, not checked
// against the file; false when it names none.
bool ReadFixityRecord(const std::string& record, const std::string& output, std::string* hash);

// vexa summary LOG...: the lines of several batch logs (the shards of one
// migration, or a batch and its resumes) as one table and exit status.
int RunBatchSummary(int argc, char** argv);
