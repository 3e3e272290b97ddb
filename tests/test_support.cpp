#include "tests/test_support.h"

#include "settings/settings.h"

namespace {

HKEY OpenKey() {
    HKEY key = nullptr;
    DWORD disposition;
    RegCreateKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &key, &disposition);
    return key;
}

}  // namespace

bool ReadStoredSetting(const char* name, DWORD* value) {
    HKEY key = OpenKey();
    if (!key) return false;
    BYTE data[4] = {0, 0, 0, 0};
    DWORD size = sizeof data, type = 0;
    bool ok = RegQueryValueExA(key, name, nullptr, &type, data, &size) == ERROR_SUCCESS;
    *value = data[0] | (data[1] << 8) | (data[2] << 16) | ((DWORD)data[3] << 24);
    RegCloseKey(key);
    return ok;
}

void WriteStoredRaw(const char* name, DWORD type, const std::vector<BYTE>& data) {
    HKEY key = OpenKey();
    ASSERT_NE(key, nullptr);
    RegSetValueExA(key, name, 0, type, data.data(), (DWORD)data.size());
    RegCloseKey(key);
}

void WriteStoredSetting(const char* name, DWORD value) {
    WriteStoredRaw(name, REG_DWORD,
                   {(BYTE)value, (BYTE)(value >> 8), (BYTE)(value >> 16), (BYTE)(value >> 24)});
}
