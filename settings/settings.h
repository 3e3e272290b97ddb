// The process-wide settings and their persistent store.
#pragma once

#include <stdint.h>

#define SETTINGS_KEY_PATH "Software\\Vexa Technology\\Software M-JPEG Codec"

struct CODEC_SETTINGS {
    uint32_t enabled;
    int32_t choice;
    int32_t compressIndex;
    int32_t decompressIndex;
    uint8_t colorSpace;
    uint8_t forceCompatible;
    int16_t choicePosition;
    int16_t ntsc;
    int16_t nonProgressive;
};

extern CODEC_SETTINGS g_Settings;

// Every instance reads and writes the settings, on whatever thread it runs:
// they are read and written under this lock, which is never held across a
// call that could come back into the codec (a dialog, a window message) or
// across SaveSettings, which takes it itself. A handler that works from
// several settings takes them together, in one copy.
void LockSettings();
void UnlockSettings();
CODEC_SETTINGS CopySettings();

// The decompression resolution the process last recorded: the one
// ICM_GETSTATE reports.
int32_t LoadDecompressIndex();
void StoreDecompressIndex(int32_t index);

// Puts every setting back to its initial value (the state before the first
// load of the process).
void ResetSettings();
void LoadSettings();
// Writes the settings as they stand when it runs; saves on several threads
// leave the store with the settings of the last one.
void SaveSettings();
