/*
 * Builds RESOLUTION_INFO records by joining the table of resolution rows, which holds the
 * geometry, with the list of numbered choices, which holds what a user can pick. A display name is
 * matched by trying the choices in turn, a choice leads to a row through its code and standard,
 * and a stream's code leads to a row directly. Both ways end in FromRow, so the derived sizes are
 * worked out in one place.
 */
#include "tools/vexa/catalogue.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "format/resolution_table.h"
#include "tools/vexa/arguments.h"

namespace {

// The row is used as an index unchecked, so callers pass one that exists. A choice of -1 takes the
// row's own short name.
RESOLUTION_INFO FromRow(int row, int choice) {
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    RESOLUTION_INFO info;
    info.choice = choice;
    if (choice > 0) {
        char name[32];
        FormatChoiceDisplayName(choice, name, sizeof name);
        info.name = name;
    } else {
        info.name = e.name;
    }
    info.code = e.code;
    info.standard = IsPalRow(e) ? 2 : 1;
    info.width = e.width;
    // Two fields of 240 lines give a picture height of 480; with 8 extra lines each, codedLines
    // would be 248 per field.
    info.height = e.fieldsPerFrame * e.fieldHeight;
    info.fieldsPerFrame = e.fieldsPerFrame;
    info.codedLines = e.fieldHeight + e.extraLines;
    info.blankLines = e.extraLines;
    info.uncompressed = IsUncompressedCode(e.code);
    info.progressive = IsProgressiveResolution(row);
    // This relies on table order: rows no user can pick come before FIRST_SELECTABLE_ROW.
    info.legacy = row < FIRST_SELECTABLE_ROW;
    return info;
}

}  // namespace

const char* StandardName(int standard) { return standard == 1 ? "NTSC" : "PAL"; }

// The choice must be in 1..28, as it indexes the list without a check.
RESOLUTION_INFO ResolutionByChoice(int choice) {
    const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
    bool ntsc = strcasecmp(c.standard, "NTSC") == 0;
    return FromRow(FindResolutionByCode((int)(c.code & 0xFF), ntsc), choice);
}

// The code is looked for first so that an unknown one returns false and leaves info untouched.
bool ResolutionByCode(int code, uint32_t standard, RESOLUTION_INFO* info) {
    bool known = false;
    for (int i = 0; i < RESOLUTION_COUNT; ++i) known = known || g_ResolutionTable[i].code == code;
    if (!known) return false;
    int row = FindResolutionByCode(code, standard == 1);
    const RESOLUTION_ENTRY& e = g_ResolutionTable[row];
    *info = FromRow(row, row >= FIRST_SELECTABLE_ROW ? FindChoice(code, IsPalRow(e) ? "PAL" : "NTSC") : -1);
    return true;
}

RESOLUTION_INFO ResolutionByName(const std::string& name, const std::string& standardName) {
    std::string wanted = name;
    bool shortForm = wanted.find('(') == std::string::npos;
    if (shortForm) {
        if (standardName.empty())
            Fail("resolution \"%s\" needs --standard ntsc or pal (or a full name such as \"%s(NTSC)\")",
                 name.c_str(), name.c_str());
        // "20:1" with "pal" becomes "20:1(PAL)", so one comparison below serves short and full
        // names.
        wanted += "(" + std::string(strcasecmp(standardName.c_str(), "pal") == 0 ? "PAL" : "NTSC") + ")";
    }
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        RESOLUTION_INFO info = ResolutionByChoice(choice);
        if (strcasecmp(info.name.c_str(), wanted.c_str()) != 0) continue;
        // A full name already states its standard, so "20:1(PAL)" given with "ntsc" is refused.
        if (!shortForm && !standardName.empty() &&
            strcasecmp(standardName.c_str(), StandardName(info.standard)) != 0)
            Fail("resolution \"%s\" is not a %s resolution", name.c_str(), standardName.c_str());
        return info;
    }
    Fail("unknown resolution \"%s\" (vexa encode --resolution list shows the 28 choices)", name.c_str());
}

std::string DescribeResolutionList() {
    std::string out;
    const char* headings[4] = {"NTSC, interlaced", "PAL, interlaced", "NTSC, progressive",
                               "PAL, progressive"};
    // The first choice of each list, then one past the last: 8, 8, 6 and 6 choices. It must follow
    // any change in the order of the choices.
    int bases[5] = {1, 9, 17, 23, CHOICE_COUNT + 1};
    char line[160];
    for (int list = 0; list < 4; ++list) {
        out += headings[list];
        out += ":\n";
        for (int choice = bases[list]; choice < bases[list + 1]; ++choice) {
            RESOLUTION_INFO r = ResolutionByChoice(choice);
            const char* kind = r.uncompressed ? (r.fieldsPerFrame == 2 ? "two uncompressed fields"
                                                                      : "one uncompressed frame")
                               : r.fieldsPerFrame == 2 ? "two JPEG fields"
                               : r.progressive         ? "one JPEG frame"
                                                       : "one JPEG field";
            snprintf(line, sizeof line, "  %-12s code 0x%02X  %3d x %3d  %s of %d x %d\n", r.name.c_str(),
                     r.code, r.width, r.height, kind, r.width, r.codedLines);
            out += line;
        }
    }
    return out;
}
