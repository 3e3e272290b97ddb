// vexa info's report, as text or as JSON: the file and its streams, the
// format block field by field, the codec's answer, the frames and findings.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/vexa/info_check.h"
#include "tools/vexa/info_file.h"

// The text's first lines: the file, its checksum, its streams and its
// format block.
void PrintInfoHeader(const INFO_OPTIONS& options, const INFO_FILE& file, const INFO_INPUT& input);
// The text's lines on what the codec says and the resolution.
void PrintInfoCodec(const INFO_INPUT& input, const INFO_CODEC& codec);
// The whole report after the frames are checked.
void PrintInfoText(const INFO_OPTIONS& options, const INFO_INPUT& input, const INFO_CODEC& codec,
                   const INFO_FRAMES& frames, const INFO_FINDINGS& findings);
void PrintInfoJson(const INFO_OPTIONS& options, const INFO_FILE& file, const INFO_INPUT& input,
                   const INFO_CODEC& codec, const INFO_FRAMES& frames, const INFO_FINDINGS& findings);
// A file whose headers are gone: what its bytes hold, and the error.
void PrintLostHeaders(const INFO_OPTIONS& options, const INFO_FILE& file, const VexaError& named,
                      const FILE_FINDING_ENTRY& missing, const std::string& found);

// The report of a file that is no TQXn stream, or that could not be read:
// the keys of the whole report, what could not be known null, and the error.
std::string ErrorJson(const INFO_FILE& file, const VexaError& error,
                      const std::vector<std::pair<std::string, std::string>>& more = {});
