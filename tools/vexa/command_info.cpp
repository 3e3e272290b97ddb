// vexa info: the streams of a TQXn file, the stream format block field by
// field, whether the codec takes it, and a check of every frame's layout.
// The file is only read; the codec is asked what decode asks it, nothing
// more.
#include <stdio.h>
#include <string.h>

#include "tools/vexa/commands.h"
#include "tools/vexa/info_check.h"
#include "tools/vexa/info_file.h"
#include "tools/vexa/info_report.h"

namespace {

// The stages of an info, in order; the text report is printed as each
// stage comes to it, the JSON at the end.
int DescribeFile(int argc, char** argv, INFO_FILE& file) {
    Arguments args("info", argc, argv);
    if (args.PrintedHelp()) return 0;
    const INFO_OPTIONS options = ParseInfoOptions(args);
    ReadInfoFile(options, file);
    INFO_INPUT input = OpenInfoInput(options, file);
    if (!options.json) {
        PrintInfoHeader(options, file, input);
        file.printed = true;
    }
    INFO_CODEC codec = AskInfoCodec(options, input);
    if (!options.json) PrintInfoCodec(input, codec);
    INFO_FRAMES frames = CheckInfoFrames(options, input, codec);
    const INFO_FINDINGS findings = JudgeInfoFindings(options, input, codec, frames);
    if (options.json)
        PrintInfoJson(options, file, input, codec, frames, findings);
    else
        PrintInfoText(options, input, codec, frames, findings);
    fflush(stdout);
    file.printed = true;
    if (!findings.problems.empty()) Fail("%s", findings.problems.front().c_str());
    return 0;
}

}  // namespace

int RunInfo(int argc, char** argv) {
    // With --json the answer is JSON whatever happens: an error too, named
    // by its "error" key, with the exit status it has without --json.
    bool json = false;
    for (int i = 0; i < argc && strcmp(argv[i], "--"); ++i) json = json || !strcmp(argv[i], "--json");
    INFO_FILE file;
    try {
        return DescribeFile(argc, argv, file);
    } catch (const VexaError& e) {
        if (!file.printed && json) {
            printf("%s\n", ErrorJson(file, e).c_str());
        } else if (!file.printed && !file.checksum.empty()) {
            // Any file has a checksum, a TQXn stream or not.
            printf("File: %s (%lld bytes)\n", file.name.c_str(), file.size);
            printf("Checksum (%s): %s\n", file.algorithm.c_str(), file.checksum.c_str());
        }
        fflush(stdout);
        throw;
    }
}
