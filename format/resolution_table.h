// The resolution catalogue: 90 rows that fix picture size, fields per frame,
// blank lines and quantization scale, and the 28 choices a user can pick.
#pragma once

#include <stdint.h>

#define RESOLUTION_COUNT 90
#define CHOICE_COUNT 28
#define FIRST_PROGRESSIVE_ROW 78
#define FIRST_SELECTABLE_ROW 62

// Codes of the two resolutions whose fields are stored uncompressed.
#define CODE_UNCOMPRESSED_INTERLACED 0x97
#define CODE_UNCOMPRESSED_PROGRESSIVE 0x98

struct RESOLUTION_ENTRY {
    uint8_t code;
    uint8_t recordTag;
    char name[32];
    char standard[32];
    uint8_t reserved;
    uint8_t fieldsPerFrame;
    int16_t width;
    int16_t fieldHeight;
    int16_t extraLines;
    uint16_t standardFlag;
    uint16_t idA;
    uint16_t idB;
    uint32_t catalogId;
    uint32_t standardNumber;
    double quantScale;
};

struct RESOLUTION_CHOICE {
    uint32_t code;
    const char* standard;
    const char* name;
};

extern const RESOLUTION_ENTRY g_ResolutionTable[RESOLUTION_COUNT];
extern const RESOLUTION_CHOICE g_ResolutionChoices[CHOICE_COUNT + 1];

// First choice number of each of the four lists (standard x scan type).
int ChoiceListBase(int ntsc, int nonProgressive);
int ChoiceListLength(int nonProgressive);

int FindResolutionByCode(int code, bool isNtsc);
bool IsProgressiveResolution(int index);
int ResolutionFamily(int code);
uint8_t* FieldStartLine(int code, int standardNumber, uint8_t* top, int field, int32_t lineStep);
int ResolutionIndexFromPosition(int ntsc, int nonProgressive, int position);
int FindChoice(int code, const char* standardName);

// True when the row's standard names PAL / NTSC (compared without regard to case).
bool IsPalRow(const RESOLUTION_ENTRY& row);
bool IsNtscRow(const RESOLUTION_ENTRY& row);
bool IsUncompressedCode(int code);

// The display text of a choice as the string table holds it:
// short name, "p" for the progressive lists, and the standard in brackets.
// Writes at most size bytes including the terminator.
void FormatChoiceDisplayName(int choice, char* text, int size);
