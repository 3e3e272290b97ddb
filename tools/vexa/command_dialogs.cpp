// vexa configure and vexa about: the codec's own dialogs, shown on the
// terminal through the library's dialog front end.
#include <stdio.h>

#include "tools/vexa/commands.h"
#include "tools/vexa/dialog_front_end.h"

namespace {

const char kConfigureHelp[] =
    "usage: vexa configure\n"
    "\n"
    "Shows the codec's configuration dialog on the terminal: the standard, the scan\n"
    "type, the resolution that compression produces, the check box \"Source has\n"
    "ITU-R 601 video levels\", and the codec's report lines. Type a control's id or\n"
    "its text to click it (\"PAL\", \"Progressive\", \"1030\"), a list entry to select\n"
    "it (\"20:1\"), \"enter\" or \"escape\". Close keeps the settings, Escape leaves.\n"
    "Actions may also come from a pipe, one a line.\n";

const char kAboutHelp[] =
    "usage: vexa about\n"
    "\n"
    "Shows the codec's information dialog on the terminal; \"OK\" closes it.\n";

const std::vector<OPTION_SPEC> kDialogOptions = {{"help", 'h', false}};

int RunDialog(const char* command, const char* help, UINT message, int argc, char** argv) {
    Arguments args(command, argc, argv, kDialogOptions);
    if (args.Has("help")) {
        fputs(help, stdout);
        return 0;
    }
    if (!args.positional().empty()) FailUsage("%s: takes no arguments (see vexa %s --help)", command, command);
    CodecLibrary library;
    CodecInstance codec(library, ICMODE_QUERY);
    if (!HasDialogs(library)) Fail("this codec library cannot show its dialogs (%s)", library.path().c_str());
    if (codec.Send(message, -1, 0) != ICERR_OK) Fail("the codec has no such dialog");
    RunTerminalDialog(codec, message, stdin, stdout);
    return 0;
}

}  // namespace

int RunConfigure(int argc, char** argv) { return RunDialog("configure", kConfigureHelp, ICM_CONFIGURE, argc, argv); }

int RunAbout(int argc, char** argv) { return RunDialog("about", kAboutHelp, ICM_ABOUT, argc, argv); }
