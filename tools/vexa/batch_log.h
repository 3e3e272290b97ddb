// The run log of a batch, read back: by a batch started again (the earlier
// results of the outputs it skips) and by vexa summary (the logs of a
// migration's shards as one table).
#pragma once

#include <map>
#include <string>
#include <vector>

// One line of a run log: each key with its value as JSON text (a string
// quoted, an object as it is written).
struct LOG_LINE {
    std::map<std::string, std::string> values;
    // The value of a key as text: a string unquoted and unescaped, anything
    // else as written; empty when the key is absent or null.
    std::string Text(const std::string& key) const;
    // A whole number, or -1 when absent or null.
    long Whole(const std::string& key) const;
    bool Has(const std::string& key) const;
};

// One line as a JSON object; false when it is not one.
bool ParseLogLine(const std::string& text, LOG_LINE* line);

// The lines of a log file that are JSON objects, in their order; a line cut
// short by a stop (the last) or anything else is left out. False when the
// file cannot be read.
bool ReadRunLog(const std::string& path, std::vector<LOG_LINE>* lines);

// Whether a line's output is there and recorded: written, adopted, or
// skipped as confirmed by its fixity record.
bool LineSettled(const LOG_LINE& line);
// The judgement of the input of a settled line: its own result, or for a
// skipped output the earlier result it carries (empty when unknown).
std::string LineJudgement(const LOG_LINE& line);
