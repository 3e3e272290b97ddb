// vexa: the command-line host of the codec. It loads libvexacodec and drives
// it through DriverProc alone, as a Video for Windows host does; FFmpeg's
// libraries read and write everything else.
#include <stdio.h>
#include <string.h>

#include <new>
#include <system_error>

#include "resources/version_info.h"
#include "tools/vexa/av_common.h"
#include "tools/vexa/batch.h"
#include "tools/vexa/commands.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/manual.h"

namespace {

// run gets the words after the command's name, without the program's, and its result is the exit
// status of vexa.
struct COMMAND {
    const char* name;
    int (*run)(int, char**);
};

const COMMAND kCommands[] = {
    {"encode", RunEncode},       {"decode", RunDecode}, {"info", RunInfo}, {"verify", RunVerify},
    {"repair", RunRepair},       {"summary", RunBatchSummary}, {"configure", RunConfigure},
    {"about", RunAbout},         {"demo", RunDemo},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs(ProgramHelp().c_str(), stderr);
        // Without a command the help is an error message, on stderr with status 2. Help that was
        // asked for goes to stdout with status 0.
        return 2;
    }
    const char* name = argv[1];
    if (!strcmp(name, "--version")) {
        fputs("vexa (Vexa AVI Codec) " VEXA_VERSION_TEXT "\n", stdout);
        return 0;
    }
    if (!strcmp(name, "--help") || !strcmp(name, "-h") || !strcmp(name, "help")) {
        // "vexa help encode" runs encode with --help as its only argument. A name not in the table
        // falls through to the general help.
        if (argc > 2 && strcmp(name, "help") == 0) {
            // An array of its own, because run takes writable strings and a literal is not one.
            char help[] = "--help";
            char* words[] = {help, nullptr};
            for (const COMMAND& c : kCommands)
                if (!strcmp(c.name, argv[2])) return c.run(1, words);
        }
        fputs(ProgramHelp().c_str(), stdout);
        return 0;
    }
    bool verbose = false;
    // Looked for ahead of the command's own parsing, so that FFmpeg's logging is set before the
    // command runs.
    for (int i = 2; i < argc; ++i) verbose = verbose || !strcmp(argv[i], "--verbose") || !strcmp(argv[i], "-v");
    SetFfmpegLogging(verbose);
    InstallStopSignals();
    try {
        for (const COMMAND& c : kCommands)
            if (!strcmp(c.name, name)) return c.run(argc - 2, argv + 2);
        FailUsage("unknown command \"%s\" (vexa --help lists them)", name);
    } catch (const VexaError& e) {
        // Output still buffered goes out first, so that it stands before the message where both
        // streams share a terminal.
        fflush(stdout);
        // A stop signal while the input was being opened: nothing was written.
        if (StopRequested()) {
            fprintf(stderr, "vexa: interrupted; nothing written\n");
            return StopExitCode();
        }
        fprintf(stderr, "vexa: %s\n", e.what());
        return e.exitCode();
    } catch (const std::bad_alloc&) {
        fflush(stdout);
        fprintf(stderr, "vexa: out of memory; nothing was left half-written\n");
        return 1;
    } catch (const std::system_error& e) {
        fflush(stdout);
        fprintf(stderr, "vexa: cannot start the threads of the run (%s); --threads 1 runs without them\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        // This handler must stay last: bad_alloc and system_error derive from std::exception, and
        // the first handler that matches is taken.
        fflush(stdout);
        fprintf(stderr, "vexa: %s\n", e.what());
        return 1;
    }
}
