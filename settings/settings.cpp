#include "settings/settings.h"

#include <stddef.h>
#include <string.h>

#include "format/resolution_table.h"
#include "platform/platform.h"

namespace {

const CODEC_SETTINGS kInitialSettings = {
    1,   // enabled
    1,   // choice: "15:1s(NTSC)"
    62,  // compressIndex
    62,  // decompressIndex
    1,   // colorSpace
    1,   // forceCompatible
    0,   // choicePosition
    0,   // ntsc
    1,   // nonProgressive
};

// A stored value: its name, and the field it holds. The field's own width is
// the part of the stored 32-bit value that is read back.
struct SETTING_VALUE {
    const char* name;
    size_t offset;
    size_t size;
};

#define SETTING(name, field) \
    {name, offsetof(CODEC_SETTINGS, field), sizeof(((CODEC_SETTINGS*)nullptr)->field)}

// In the order the load reads them.
const SETTING_VALUE kSettingValues[] = {
    SETTING("Enabled", enabled),
    SETTING("Color Space", colorSpace),
    SETTING("Force Compatible", forceCompatible),
    SETTING("NTSC", ntsc),
    SETTING("Tessaron-Non Progressive", nonProgressive),
};

#undef SETTING

// The order the save writes them in, as indices into kSettingValues.
const int kSaveOrder[] = {1, 2, 0, 3, 4};

const char kResolutionValue[] = "Resolution";

DWORD ReadField(const CODEC_SETTINGS& settings, const SETTING_VALUE& v) {
    const uint8_t* p = (const uint8_t*)&settings + v.offset;
    DWORD value = 0;
    for (size_t i = 0; i < v.size; ++i) value |= (DWORD)p[i] << (8 * i);
    return value;
}

// Under the settings lock.
void StoreField(const SETTING_VALUE& v, DWORD value) {
    uint8_t* p = (uint8_t*)&g_Settings + v.offset;
    for (size_t i = 0; i < v.size; ++i) p[i] = (uint8_t)(value >> (8 * i));
}

void WriteDword(HKEY key, const char* name, DWORD value) {
    BYTE data[4] = {(BYTE)value, (BYTE)(value >> 8), (BYTE)(value >> 16), (BYTE)(value >> 24)};
    RegSetValueExA(key, name, 0, REG_DWORD, data, sizeof data);
}

bool QueryDword(HKEY key, const char* name, DWORD* value) {
    BYTE data[4] = {0, 0, 0, 0};
    DWORD type = 0, size = sizeof data;
    if (RegQueryValueExA(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
    *value = (DWORD)data[0] | ((DWORD)data[1] << 8) | ((DWORD)data[2] << 16) | ((DWORD)data[3] << 24);
    return true;
}

// Loading only reads: a key or value that is not there leaves the setting
// at its initial value and nothing is created, so that merely loading the
// library (a plugin scan, a player's cache refresh) leaves no trace.
bool OpenSettingsKeyForReading(HKEY* key) {
    return RegOpenKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, KEY_READ, key) == ERROR_SUCCESS;
}

bool OpenSettingsKey(HKEY* key) {
    DWORD disposition = 0;
    return RegCreateKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, nullptr, 0, KEY_ALL_ACCESS,
                           nullptr, key, &disposition) == ERROR_SUCCESS;
}

// Selects the resolution that a stored code names within the stored
// standard. A code whose choice sits in the other scan type's list (left by
// a dialog that changed the scan type and was cancelled) keeps its
// resolution and takes the scan type of its list, so the row stays inside
// the table and is the stored resolution.
void SelectStoredResolution(int code) {
    g_Settings.choice = FindChoice(code, g_Settings.ntsc != 0 ? "NTSC" : "PAL");
    if (g_Settings.choice != -1) {
        bool progressiveChoice = g_Settings.choice >= ChoiceListBase(1, 0);
        bool progressiveFlag = g_Settings.nonProgressive == 0;
        if (progressiveChoice != progressiveFlag)
            g_Settings.nonProgressive = progressiveChoice ? 0 : 1;
    }
    g_Settings.choicePosition =
        (int16_t)(g_Settings.choice - ChoiceListBase(g_Settings.ntsc, g_Settings.nonProgressive));
    g_Settings.compressIndex = ResolutionIndexFromPosition(
        g_Settings.ntsc, g_Settings.nonProgressive, g_Settings.choicePosition);
}

SRWLOCK g_SettingsLock = SRWLOCK_INIT;

}  // namespace

CODEC_SETTINGS g_Settings = kInitialSettings;

void LockSettings() { AcquireSRWLockExclusive(&g_SettingsLock); }
void UnlockSettings() { ReleaseSRWLockExclusive(&g_SettingsLock); }

CODEC_SETTINGS CopySettings() {
    LockSettings();
    CODEC_SETTINGS copy = g_Settings;
    UnlockSettings();
    return copy;
}

int32_t LoadDecompressIndex() {
    LockSettings();
    const int32_t index = g_Settings.decompressIndex;
    UnlockSettings();
    return index;
}

void StoreDecompressIndex(int32_t index) {
    LockSettings();
    g_Settings.decompressIndex = index;
    UnlockSettings();
}

void ResetSettings() {
    LockSettings();
    g_Settings = kInitialSettings;
    UnlockSettings();
}

void LoadSettings() {
    HKEY key;
    if (!OpenSettingsKeyForReading(&key)) return;
    LockSettings();
    for (const SETTING_VALUE& v : kSettingValues) {
        DWORD value;
        if (QueryDword(key, v.name, &value)) StoreField(v, value);
    }
    DWORD code;
    if (QueryDword(key, kResolutionValue, &code)) SelectStoredResolution((int)(code & 0xFF));
    UnlockSettings();
    RegCloseKey(key);
}

void SaveSettings() {
    // The store is written under the lock too, so that a save never puts
    // back settings older than another thread's save left.
    LockSettings();
    HKEY key;
    if (OpenSettingsKey(&key)) {
        for (int index : kSaveOrder)
            WriteDword(key, kSettingValues[index].name, ReadField(g_Settings, kSettingValues[index]));
        WriteDword(key, kResolutionValue, g_ResolutionTable[g_Settings.compressIndex].code);
        RegCloseKey(key);
    }
    UnlockSettings();
}
