// The library's resources as the build generates them: named binary
// resources (header templates and info records) and the string table.
#pragma once

#include <stdint.h>

struct RESOURCE_ENTRY {
    const char* type;
    const char* name;
    const uint8_t* data;
    uint32_t size;
};

struct STRING_ENTRY {
    unsigned id;
    const char* text;
};

extern const RESOURCE_ENTRY g_ResourceEntries[];
extern const int g_ResourceEntryCount;
extern const STRING_ENTRY g_StringEntries[];
extern const int g_StringEntryCount;
