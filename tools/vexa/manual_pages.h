// The texts of vexa's manual that are the program's rather than a command's.
#pragma once

extern const char kProgramName[];         // the man page's NAME line
extern const char kProgramDescription[];  // vexa --help and the page's DESCRIPTION
extern const char kProgramExitStatus[];   // what every command's exit status shares
extern const char kManualTrailer[];       // the page's ENVIRONMENT, FILES and SEE ALSO, in roff
