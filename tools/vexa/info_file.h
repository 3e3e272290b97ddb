// vexa info before its report: the options as a record, the file's size and
// checksum (any file has them, a TQXn stream or not), and the file opened
// with its streams.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/vexa/arguments.h"
#include "tools/vexa/av_common.h"
#include "tools/vexa/input.h"

// The command line of one info.
struct INFO_OPTIONS {
    const Arguments* args = nullptr;  // --threads is read once the codec is asked, as it always was
    std::string path;                 // the file as named
    std::string name;                 // the file as messages name it
    std::string algorithm;            // --checksum; empty: none
    bool json = false, list = false;
};
// Fails with exit status 2 unless one file is named. Nothing is opened.
INFO_OPTIONS ParseInfoOptions(const Arguments& args);

// What info says of any file, TQXn or not: its name, size and checksum, and
// whether its report has been begun (the text's first lines) or printed
// (the JSON).
struct INFO_FILE {
    std::string path, name;
    long long size = -1;
    std::string algorithm, checksum;
    bool printed = false;
};
// The file's size, and its checksum where --checksum asks one.
void ReadInfoFile(const INFO_OPTIONS& options, INFO_FILE& file);

// The TQXn stream opened (its sound read too, for the chunks of it that
// cannot be read), its format block read and every stream summarized. A
// file whose headers are gone is reported for what its bytes still hold,
// and fails.
struct INFO_INPUT {
    std::unique_ptr<TqxnSource> source;
    STREAM_FORMAT stream;
    std::vector<STREAM_SUMMARY> streams;
};
INFO_INPUT OpenInfoInput(const INFO_OPTIONS& options, INFO_FILE& file);

// Each stream's duration, measured from its packets where the headers do
// not say it.
void MeasureStreams(const std::string& path, std::vector<STREAM_SUMMARY>& streams);
