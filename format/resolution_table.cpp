/*
 * Holds the resolution catalogue and the list of user choices, and converts between the ways of
 * naming a resolution: code, row index, choice number and position in a list. Several conversions
 * are plain arithmetic on the order of the two tables, so that order is part of the contract. The
 * remaining helpers answer questions about a code or row, such as which picture line a field
 * starts on, and build the display text of a choice.
 */
#include "format/resolution_table.h"

#include <stdio.h>

#include "platform/platform.h"

// One row: code, short name, standard, fields per frame, width, field height,
// extra (blank) lines, standard number and quantization scale. The record
// tag is 0x70 everywhere; the standard flag follows from the standard; the
// three identifiers are carried but never consulted.
#define ROW(code, name, standard, fields, width, fieldHeight, extraLines, standardNumber, scale) \
    {code, 0x70, name, standard, 0, fields, width, fieldHeight, extraLines,                  \
     (uint16_t)(sizeof(standard) > 1 ? 1 : 0), 0, 0, 0, standardNumber, scale}

// Rows come in pairs with the same code, standard number 1 at the even index and 2 at the odd one
// after it. From row 62 on, the pairs follow the order of the choice lists: eight interlaced, then
// six progressive. Inserting or moving a row breaks FindResolutionByCode,
// ResolutionIndexFromPosition and the FIRST_ constants. In each row fieldHeight plus extraLines is
// a multiple of 8, for example 243 + 5 = 248.
const RESOLUTION_ENTRY g_ResolutionTable[RESOLUTION_COUNT] = {
    ROW(0x1C, "TQX1", "", 1, 320, 240, 8, 1, 1.0),  // 0
    ROW(0x1C, "TQX1", "", 1, 320, 240, 8, 2, 1.0),  // 1
    ROW(0x1D, "TQX2", "", 1, 320, 240, 8, 1, 1.0),  // 2
    ROW(0x1D, "TQX2", "", 1, 320, 240, 8, 2, 1.0),  // 3
    ROW(0x1B, "TQX3", "", 1, 640, 240, 8, 1, 1.0),  // 4
    ROW(0x1B, "TQX3", "", 1, 640, 240, 8, 2, 1.0),  // 5
    ROW(0x1E, "TQX4", "", 1, 640, 240, 8, 1, 1.0),  // 6
    ROW(0x1E, "TQX4", "", 1, 640, 240, 8, 2, 1.0),  // 7
    ROW(0x1F, "TQX5", "", 1, 640, 240, 8, 1, 1.0),  // 8
    ROW(0x1F, "TQX5", "", 1, 640, 240, 8, 2, 1.0),  // 9
    ROW(0x26, "TQX1e", "", 1, 320, 240, 8, 1, 1.0),  // 10
    ROW(0x26, "TQX1e", "", 1, 320, 240, 8, 2, 1.0),  // 11
    ROW(0x27, "TQX2e", "", 1, 320, 240, 8, 1, 1.0),  // 12
    ROW(0x27, "TQX2e", "", 1, 320, 240, 8, 2, 1.0),  // 13
    ROW(0x25, "TQX3e", "", 1, 640, 240, 8, 1, 1.0),  // 14
    ROW(0x25, "TQX3e", "", 1, 640, 240, 8, 2, 1.0),  // 15
    ROW(0x28, "TQX4e", "", 1, 640, 240, 8, 1, 1.0),  // 16
    ROW(0x28, "TQX4e", "", 1, 640, 240, 8, 2, 1.0),  // 17
    ROW(0x29, "TQX5e", "", 1, 640, 240, 8, 1, 1.0),  // 18
    ROW(0x29, "TQX5e", "", 1, 640, 240, 8, 2, 1.0),  // 19
    ROW(0x2A, "TQX6e", "", 1, 640, 240, 8, 1, 1.0),  // 20
    ROW(0x2A, "TQX6e", "", 1, 640, 240, 8, 2, 1.0),  // 21
    ROW(0x0F, "TQX25", "", 2, 640, 240, 8, 1, 1.0),  // 22
    ROW(0x0F, "TQX25", "", 2, 640, 240, 8, 2, 1.0),  // 23
    ROW(0x10, "TQX26", "", 2, 640, 240, 8, 1, 1.0),  // 24
    ROW(0x10, "TQX26", "", 2, 640, 240, 8, 2, 1.0),  // 25
    ROW(0x22, "TQX27", "", 2, 640, 240, 8, 1, 1.0),  // 26
    ROW(0x22, "TQX27", "", 2, 640, 240, 8, 2, 1.0),  // 27
    ROW(0x2F, "TQX2m", "NTSC", 1, 352, 243, 13, 1, 1.0),  // 28
    ROW(0x2F, "TQX2m", "PAL", 1, 352, 288, 16, 2, 1.0),  // 29
    ROW(0x4A, "TQX3m", "NTSC", 1, 352, 243, 13, 1, 1.0),  // 30
    ROW(0x4A, "TQX3m", "PAL", 1, 352, 288, 16, 2, 1.0),  // 31
    ROW(0x2C, "TQX4m", "NTSC", 1, 352, 243, 13, 1, 1.0),  // 32
    ROW(0x2C, "TQX4m", "PAL", 1, 352, 288, 16, 2, 1.0),  // 33
    ROW(0x37, "TQX6m", "NTSC", 1, 352, 243, 13, 1, 1.0),  // 34
    ROW(0x37, "TQX6m", "PAL", 1, 352, 288, 16, 2, 1.0),  // 35
    ROW(0x46, "TQX2s", "NTSC", 1, 720, 243, 13, 1, 1.0),  // 36
    ROW(0x46, "TQX2s", "PAL", 1, 720, 288, 16, 2, 1.0),  // 37
    ROW(0x38, "TQX3s", "NTSC", 1, 720, 243, 13, 1, 1.0),  // 38
    ROW(0x38, "TQX3s", "PAL", 1, 720, 288, 16, 2, 1.0),  // 39
    ROW(0x39, "TQX4s", "NTSC", 1, 720, 243, 13, 1, 1.0),  // 40
    ROW(0x39, "TQX4s", "PAL", 1, 720, 288, 16, 2, 1.0),  // 41
    ROW(0x3A, "TQX6s", "NTSC", 1, 720, 243, 13, 1, 1.0),  // 42
    ROW(0x3A, "TQX6s", "PAL", 1, 720, 288, 16, 2, 1.0),  // 43
    ROW(0x3B, "TQX8s", "NTSC", 1, 720, 243, 13, 1, 1.0),  // 44
    ROW(0x3B, "TQX8s", "PAL", 1, 720, 288, 16, 2, 1.0),  // 45
    ROW(0x49, "TQX9s", "NTSC", 1, 720, 243, 13, 1, 1.0),  // 46
    ROW(0x49, "TQX9s", "PAL", 1, 720, 288, 16, 2, 1.0),  // 47
    ROW(0x34, "TQX12", "NTSC", 2, 720, 243, 13, 1, 1.0),  // 48
    ROW(0x34, "TQX12", "PAL", 2, 720, 288, 16, 2, 1.0),  // 49
    ROW(0x20, "TQX70", "NTSC", 2, 720, 243, 13, 1, 1.0),  // 50
    ROW(0x20, "TQX70", "PAL", 2, 720, 288, 16, 2, 1.0),  // 51
    ROW(0x21, "TQX70B", "NTSC", 2, 720, 243, 13, 1, 1.0),  // 52
    ROW(0x21, "TQX70B", "PAL", 2, 720, 288, 16, 2, 1.0),  // 53
    ROW(0x30, "TQX71", "NTSC", 2, 720, 243, 13, 1, 1.0),  // 54
    ROW(0x30, "TQX71", "PAL", 2, 720, 288, 16, 2, 1.0),  // 55
    ROW(0x32, "TQX75", "NTSC", 2, 720, 243, 13, 1, 1.0),  // 56
    ROW(0x32, "TQX75", "PAL", 2, 720, 288, 16, 2, 1.0),  // 57
    ROW(0x33, "TQX75B", "NTSC", 2, 720, 243, 13, 1, 1.0),  // 58
    ROW(0x33, "TQX75B", "PAL", 2, 720, 288, 16, 2, 1.0),  // 59
    ROW(0x48, "TQX77", "NTSC", 2, 720, 243, 13, 1, 1.0),  // 60
    ROW(0x48, "TQX77", "PAL", 2, 720, 288, 16, 2, 1.0),  // 61
    ROW(0x4E, "15:1s", "NTSC", 1, 352, 243, 5, 1, 1.2),  // 62
    ROW(0x4E, "15:1s", "PAL", 1, 352, 288, 8, 2, 1.2),  // 63
    ROW(0x4F, "4:1s", "NTSC", 1, 352, 243, 5, 1, 1.5),  // 64
    ROW(0x4F, "4:1s", "PAL", 1, 352, 288, 8, 2, 1.5),  // 65
    ROW(0x50, "2:1s", "NTSC", 1, 352, 243, 5, 1, 1.5),  // 66
    ROW(0x50, "2:1s", "PAL", 1, 352, 288, 8, 2, 1.5),  // 67
    ROW(0x52, "20:1", "NTSC", 2, 720, 243, 5, 1, 1.2),  // 68
    ROW(0x52, "20:1", "PAL", 2, 720, 288, 8, 2, 1.2),  // 69
    ROW(0x4B, "10:1", "NTSC", 2, 720, 243, 5, 1, 1.2),  // 70
    ROW(0x4B, "10:1", "PAL", 2, 720, 288, 8, 2, 1.2),  // 71
    ROW(0x4D, "3:1", "NTSC", 2, 720, 243, 5, 1, 1.5),  // 72
    ROW(0x4D, "3:1", "PAL", 2, 720, 288, 8, 2, 1.5),  // 73
    ROW(0x4C, "2:1", "NTSC", 2, 720, 243, 5, 1, 1.5),  // 74
    ROW(0x4C, "2:1", "PAL", 2, 720, 288, 8, 2, 1.5),  // 75
    ROW(0x97, "1:1", "NTSC", 2, 720, 243, 5, 1, 1.0),  // 76
    ROW(0x97, "1:1", "PAL", 2, 720, 288, 8, 2, 1.0),  // 77
    ROW(0x66, "35:1", "NTSC", 1, 720, 486, 10, 1, 1.2),  // 78
    ROW(0x66, "35:1", "PAL", 1, 720, 576, 16, 2, 1.2),  // 79
    ROW(0x68, "28:1", "NTSC", 1, 720, 486, 10, 1, 1.2),  // 80
    ROW(0x68, "28:1", "PAL", 1, 720, 576, 16, 2, 1.2),  // 81
    ROW(0x67, "14:1", "NTSC", 1, 720, 486, 10, 1, 1.2),  // 82
    ROW(0x67, "14:1", "PAL", 1, 720, 576, 16, 2, 1.2),  // 83
    ROW(0x61, "3:1", "NTSC", 1, 720, 486, 10, 1, 1.5),  // 84
    ROW(0x61, "3:1", "PAL", 1, 720, 576, 16, 2, 1.5),  // 85
    ROW(0x62, "2:1", "NTSC", 1, 720, 486, 10, 1, 1.5),  // 86
    ROW(0x62, "2:1", "PAL", 1, 720, 576, 16, 2, 1.5),  // 87
    ROW(0x98, "1:1", "NTSC", 1, 720, 486, 10, 1, 1.0),  // 88
    ROW(0x98, "1:1", "PAL", 1, 720, 576, 16, 2, 1.0),  // 89
};

#undef ROW

// Entry 0 is a placeholder that lets a choice number index the array directly. The four lists lie
// back to back: 1..8 NTSC and 9..16 PAL interlaced, 17..22 NTSC and 23..28 PAL progressive.
// ChoiceListBase and ChoiceListLength repeat these bounds as literals and must change with them.
const RESOLUTION_CHOICE g_ResolutionChoices[CHOICE_COUNT + 1] = {
    {0x00, "UNSUPPORTED", "UNSUPPORTED"},
    {0x4E, "NTSC", "15:1s"},  // 1
    {0x4F, "NTSC", "4:1s"},   // 2
    {0x50, "NTSC", "2:1s"},   // 3
    {0x52, "NTSC", "20:1"},   // 4
    {0x4B, "NTSC", "10:1"},   // 5
    {0x4D, "NTSC", "3:1"},    // 6
    {0x4C, "NTSC", "2:1"},    // 7
    {0x97, "NTSC", "1:1"},    // 8
    {0x4E, "PAL", "15:1s"},   // 9
    {0x4F, "PAL", "4:1s"},    // 10
    {0x50, "PAL", "2:1s"},    // 11
    {0x52, "PAL", "20:1"},    // 12
    {0x4B, "PAL", "10:1"},    // 13
    {0x4D, "PAL", "3:1"},     // 14
    {0x4C, "PAL", "2:1"},     // 15
    {0x97, "PAL", "1:1"},     // 16
    {0x66, "NTSC", "35:1"},   // 17
    {0x68, "NTSC", "28:1"},   // 18
    {0x67, "NTSC", "14:1"},   // 19
    {0x61, "NTSC", "3:1"},    // 20
    {0x62, "NTSC", "2:1"},    // 21
    {0x98, "NTSC", "1:1"},    // 22
    {0x66, "PAL", "35:1"},    // 23
    {0x68, "PAL", "28:1"},    // 24
    {0x67, "PAL", "14:1"},    // 25
    {0x61, "PAL", "3:1"},     // 26
    {0x62, "PAL", "2:1"},     // 27
    {0x98, "PAL", "1:1"},     // 28
};

// Adding a zero-based list position gives the choice number: position 2 of the PAL interlaced list
// is 9 + 2 = 11, which is 2:1s. ResolutionIndexFromPosition gives the matching row, 67.
int ChoiceListBase(int ntsc, int nonProgressive) {
    if (nonProgressive) return ntsc ? 1 : 9;
    return ntsc ? 17 : 23;
}

// Holds for either standard; two lists of 8 and two of 6 make up the 28 choices.
int ChoiceListLength(int nonProgressive) { return nonProgressive ? 8 : 6; }

// An unknown code yields 0, which is also the index of the first 0x1C row, so a caller that has to
// tell the two apart must compare the code itself.
int FindResolutionByCode(int code, bool isNtsc) {
    for (int i = 0; i < RESOLUTION_COUNT; ++i) {
        // The first match is the even row of a pair, so the next row is its PAL twin: 0x4C is
        // found at 74 and gives 75 for PAL. For codes with an empty standard this selects between
        // standard numbers 1 and 2.
        if (g_ResolutionTable[i].code == code) return isNtsc ? i : i + 1;
    }
    return 0;
}

// Expects a row index, not a choice number or a code; rows 78..89 qualify.
bool IsProgressiveResolution(int index) {
    return index >= FIRST_PROGRESSIVE_ROW && index <= RESOLUTION_COUNT - 1;
}

// Groups codes by range: the TQX rows fall in family 1, the compressed selectable resolutions in 2
// and the uncompressed pair in 3. Codes outside these ranges give 0, which FieldStartLine treats
// like family 1.
int ResolutionFamily(int code) {
    if (code >= 0x01 && code <= 0x4A) return 1;
    if (code >= 0x4B && code <= 0x7C) return 2;
    if (code == CODE_UNCOMPRESSED_INTERLACED || code == CODE_UNCOMPRESSED_PROGRESSIVE) return 3;
    return 0;
}

// Returns only where a field begins; the caller does the stepping from there. lineStep is signed,
// so top may also be the last stored line of a picture walked backwards through memory.
uint8_t* FieldStartLine(int code, int standardNumber, uint8_t* top, int field, int32_t lineStep) {
    int family = ResolutionFamily(code);
    // For code 0x4B with standard number 1, field 1 starts at top + lineStep and the other field
    // at top. With standard number 2, or with a family 1 code, the two are swapped.
    bool beginsWithSecondLine = (family == 2 || family == 3) && standardNumber == 1;
    if (beginsWithSecondLine) return field == 1 ? top + lineStep : top;
    return field == 1 ? top : top + lineStep;
}

// The position is zero-based and not checked, so it must be below ChoiceListLength. Position 7 of
// the PAL interlaced list gives 62 + 14 + 1 = 77, the last row before the progressive ones.
int ResolutionIndexFromPosition(int ntsc, int nonProgressive, int position) {
    return (nonProgressive != 0 ? FIRST_SELECTABLE_ROW : FIRST_PROGRESSIVE_ROW) + 2 * position +
           (ntsc != 0 ? 0 : 1);
}

// The standard is needed because each code occurs once for NTSC and once for PAL; the scan type is
// not, as the two scan types use different codes. Code 0x4D with "pal" gives 14. Failure is -1,
// not the placeholder 0, which the loop skips.
int FindChoice(int code, const char* standardName) {
    for (int choice = 1; choice <= CHOICE_COUNT; ++choice) {
        const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
        // Only the table's code is masked, so an argument with bits above the low byte matches
        // nothing.
        if ((c.code & 0xFF) == (uint32_t)code && lstrcmpiA(c.standard, standardName) == 0)
            return choice;
    }
    return -1;
}

// Rows 0..27 have an empty standard and fail both this test and IsNtscRow, so a false answer here
// does not mean NTSC.
bool IsPalRow(const RESOLUTION_ENTRY& row) { return lstrcmpiA(row.standard, "PAL") == 0; }

bool IsNtscRow(const RESOLUTION_ENTRY& row) { return lstrcmpiA(row.standard, "NTSC") == 0; }

// Accepts the same two codes as family 3 of ResolutionFamily; keep both in step.
bool IsUncompressedCode(int code) {
    return code == CODE_UNCOMPRESSED_INTERLACED || code == CODE_UNCOMPRESSED_PROGRESSIVE;
}

void FormatChoiceDisplayName(int choice, char* text, int size) {
    if (size <= 0) return;
    // Terminating first means an invalid choice leaves an empty string rather than old buffer
    // contents.
    text[0] = 0;
    if (choice < 1 || choice > CHOICE_COUNT) return;
    const RESOLUTION_CHOICE& c = g_ResolutionChoices[choice];
    // Relies on both progressive lists following the interlaced ones, from choice 17 on. The
    // suffix separates equal short names: choice 6 reads "3:1(NTSC)" and choice 20 "3:1p(NTSC)".
    bool progressive = choice >= ChoiceListBase(1, 0);
    // Text that does not fit is cut off, still with its terminator.
    snprintf(text, (size_t)size, "%s%s(%s)", c.name, progressive ? "p" : "", c.standard);
}
