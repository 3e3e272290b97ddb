// vexa_manual: writes vexa's man page, in roff, to standard output, from the
// same records that vexa's parser and help read. The build runs it.
#include <stdio.h>

#include "resources/version_info.h"
#include "tools/vexa/manual.h"

int main() {
    std::string page = ManualPage(VEXA_VERSION_TEXT);
    return fwrite(page.data(), 1, page.size(), stdout) == page.size() && fflush(stdout) == 0 ? 0 : 1;
}
