// Helpers shared by the tests: a private settings store, the codec library
// loaded as a host loads it, and picture generators.
#pragma once

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_codec.h"
#include "platform/platform.h"

// VEXA_ADDRESS_SANITIZER: this build runs under the address sanitizer, which
// ends the process on an allocation no memory can hold instead of failing
// it. GCC says so with a macro, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VEXA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXA_ADDRESS_SANITIZER 1
#endif
#endif

// Points XDG_CONFIG_HOME at a fresh temporary folder for the life of the
// object, so no test ever sees the user's own settings.
class TempConfigHome {
public:
    TempConfigHome() {
        char pattern[] = "/tmp/vexa-test-XXXXXX";
        const char* made = mkdtemp(pattern);
        path_ = made ? made : "";
        const char* old = getenv("XDG_CONFIG_HOME");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
    }
    ~TempConfigHome() {
        if (hadOld_)
            setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        std::string command = "rm -rf '" + path_ + "'";
        if (system(command.c_str()) != 0) {
        }
    }
    const std::string& path() const { return path_; }
    std::string StoreFile() const { return path_ + "/vexa/codec-settings.reg"; }

private:
    std::string path_;
    std::string old_;
    bool hadOld_ = false;
};

typedef LRESULT (*DRIVER_PROC)(DWORD_PTR, HDRVR, UINT, LPARAM, LPARAM);

// The shared library, loaded with dlopen as a host loads it; loading runs
// its attach hook (settings load), unloading its detach hook.
class LoadedCodec {
public:
    LoadedCodec() {
        handle_ = dlopen(VEXA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle_) proc_ = (DRIVER_PROC)dlsym(handle_, "DriverProc");
    }
    ~LoadedCodec() {
        if (handle_) dlclose(handle_);
    }
    bool ok() const { return proc_ != nullptr; }
    void* handle() const { return handle_; }
    LRESULT Send(DWORD_PTR id, UINT message, LPARAM p1 = 0, LPARAM p2 = 0) const {
        return proc_(id, nullptr, message, p1, p2);
    }
    // Opens an instance for video compression (of another stream type when
    // given); 0 when refused.
    DWORD_PTR Open(DWORD type = ICTYPE_VIDEO) const {
        ICOPEN open = CodecOpenRecord(ICMODE_COMPRESS);
        open.fccType = type;
        return (DWORD_PTR)Send(0, DRV_OPEN, 0, (LPARAM)&open);
    }
    void Close(DWORD_PTR id) const { Send(id, DRV_CLOSE); }

private:
    void* handle_ = nullptr;
    DRIVER_PROC proc_ = nullptr;
};

// Reads one 32-bit value of the settings key from the store file, through
// the same store functions the codec uses. False when missing.
bool ReadStoredSetting(const char* name, DWORD* value);
// Writes one value of the settings key (type REG_DWORD unless given).
void WriteStoredSetting(const char* name, DWORD value);
void WriteStoredRaw(const char* name, DWORD type, const std::vector<BYTE>& data);

// A host buffer of exactly `size` bytes, every byte `fill`, whose last byte
// is followed by a page that may be neither read nor written: the codec
// touching one byte beyond what the host gave ends the test with a fault at
// once, with or without the sanitizers.
class GuardPageBuffer {
public:
    explicit GuardPageBuffer(size_t size, uint8_t fill = 0x5A);
    ~GuardPageBuffer();
    GuardPageBuffer(const GuardPageBuffer&) = delete;
    GuardPageBuffer& operator=(const GuardPageBuffer&) = delete;
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Every byte still the fill.
    bool Untouched() const;

private:
    uint8_t* mapping_ = nullptr;
    size_t mappingSize_ = 0;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    uint8_t fill_ = 0;
};
