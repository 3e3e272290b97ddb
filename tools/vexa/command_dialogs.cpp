// vexa configure and vexa about: the codec's own dialogs, shown on the
// terminal through the library's dialog front end.
#include <stdio.h>

#include "tools/vexa/commands.h"
#include "tools/vexa/dialog_front_end.h"

namespace {

int RunDialog(const char* command, UINT message, int argc, char** argv) {
    Arguments args(command, argc, argv);
    if (args.PrintedHelp()) return 0;
    if (!args.positional().empty()) FailUsage("%s: takes no arguments (see vexa %s --help)", command, command);
    CodecLibrary library;
    CodecInstance codec(library, ICMODE_QUERY);
    if (!HasDialogs(library)) Fail("this codec library cannot show its dialogs (%s)", library.path().c_str());
    if (codec.Send(message, -1, 0) != ICERR_OK) Fail("the codec has no such dialog");
    RunTerminalDialog(codec, message, stdin, stdout);
    return 0;
}

}  // namespace

int RunConfigure(int argc, char** argv) { return RunDialog("configure", ICM_CONFIGURE, argc, argv); }

int RunAbout(int argc, char** argv) { return RunDialog("about", ICM_ABOUT, argc, argv); }
