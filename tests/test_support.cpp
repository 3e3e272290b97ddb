/*
 * Reads and writes single stored settings for the tests and builds buffers that fault when
 * overrun. Each store helper opens the settings key, makes one call on it and closes it again. A
 * buffer is mapped and filled on construction and unmapped on destruction.
 */
#include "tests/test_support.h"

#include <sys/mman.h>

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

// Use the value only after true: it is left alone when the key cannot be opened, yet written even
// when the query fails.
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
    // Low byte first, as ReadStoredSetting joins them: 0x4E becomes 4E 00 00 00.
    WriteStoredRaw(name, REG_DWORD,
                   {(BYTE)value, (BYTE)(value >> 8), (BYTE)(value >> 16), (BYTE)(value >> 24)});
}

GuardPageBuffer::GuardPageBuffer(size_t size, uint8_t fill) : size_(size), fill_(fill) {
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    // Rounds up to whole pages. With 4096-byte pages, 5000 bytes take 8192, the mapping 12288, and
    // data_ starts at offset 3192, ending right at the guard page.
    const size_t pages = (size + page - 1) / page * page;
    mappingSize_ = pages + page;
    void* mapping = mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        ADD_FAILURE() << "no memory for a guarded buffer of " << size << " bytes";
        mappingSize_ = 0;
        return;
    }
    mapping_ = (uint8_t*)mapping;
    if (mprotect(mapping_ + pages, page, PROT_NONE) != 0) ADD_FAILURE() << "the guard page cannot be set";
    data_ = mapping_ + pages - size;
    memset(data_, fill, size);
}

GuardPageBuffer::~GuardPageBuffer() {
    if (mapping_) munmap(mapping_, mappingSize_);
}

// A write that stores the fill value itself goes unnoticed.
bool GuardPageBuffer::Untouched() const {
    for (size_t i = 0; i < size_; ++i)
        if (data_[i] != fill_) return false;
    return true;
}
