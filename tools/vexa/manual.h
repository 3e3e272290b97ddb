// vexa's manual: for each command one record of its texts and one table of
// its options. The parser takes the options from the table, --help and
// --help-all print the record, and the man page is written from the same
// records, so an option cannot be accepted and left unshown, and the help
// and the page cannot drift apart.
#pragma once

#include <string>
#include <vector>

// One option of a command.
struct OPTION_ROW {
    const char* name;      // long name, without the dashes
    char shortName;        // one-letter alias, or 0
    const char* argument;  // the value's name in the help ("N", "FILE|-"); nullptr for a flag
    const char* group;     // the heading it is listed under in the help
    const char* help;      // one line: what --help prints
    const char* more;      // the rest, for --help-all and the man page; may be nullptr
};

// One command. Texts are paragraphs separated by an empty line; a paragraph
// whose lines begin with two spaces is a table and is kept as it is, the
// others are filled to the width of the output.
struct COMMAND_MANUAL {
    const char* name;
    const char* synopsis;     // the usage lines, without "usage: "; one line each
    const char* summary;      // one line for vexa --help's list of commands
    const char* description;  // the first paragraph is --help's, the whole --help-all's
    std::vector<OPTION_ROW> options;
    const char* exitStatus;   // what each exit status promises
    const char* examples;     // command lines, each after a line that says what it does
};

// The commands, in the order vexa --help lists them.
const std::vector<const COMMAND_MANUAL*>& CommandManuals();
const COMMAND_MANUAL* FindCommandManual(const std::string& name);

// The options every command has besides its own: --help and --help-all.
const std::vector<OPTION_ROW>& HelpOptions();

// vexa --help: the usage, the commands and where to read on.
std::string ProgramHelp();
// vexa COMMAND --help (full: --help-all): the usage, what the command does,
// the options by group, and with full each option's whole text, the exit
// status and the examples.
std::string CommandHelp(const COMMAND_MANUAL& manual, bool full);
// The man page, in roff: NAME, SYNOPSIS, DESCRIPTION, OPTIONS, EXIT STATUS,
// EXAMPLES, ENVIRONMENT, FILES, SEE ALSO.
std::string ManualPage(const char* version);
