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

// The decompression resolution is written by every decompression query and
// read by every decompressed frame, on whatever thread each instance runs:
// it is read and written whole, atomically.
inline int32_t LoadDecompressIndex() { return __atomic_load_n(&g_Settings.decompressIndex, __ATOMIC_RELAXED); }
inline void StoreDecompressIndex(int32_t index) {
    __atomic_store_n(&g_Settings.decompressIndex, index, __ATOMIC_RELAXED);
}

// Puts every setting back to its initial value (the state before the first
// load of the process).
void ResetSettings();
void LoadSettings();
void SaveSettings();
