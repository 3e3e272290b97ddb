// What the fuzz targets share: a private settings store, host buffers with a
// guard behind them, a reader over the fuzz input and a check that ends the
// run with a message.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "driver/driver_proc.h"
#include "format/codec_format.h"
#include "host/host_codec.h"

// A finding: says what went wrong and ends the run, which libFuzzer reports
// with the input that did it.
#define FUZZ_CHECK(condition)                                                               \
    do {                                                                                     \
        if (!(condition)) {                                                                  \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);   \
            abort();                                                                         \
        }                                                                                    \
    } while (0)

// Points the settings store at a folder of its own for the life of the
// process (in memory where the machine has /dev/shm), so a run never
// touches the user's settings and its saves stay cheap. Returns the store
// file's path.
inline const std::string& UsePrivateStore() {
    static std::string file;
    if (!file.empty()) return file;
    char shm[] = "/dev/shm/vexa-fuzz-XXXXXX";
    char tmp[] = "/tmp/vexa-fuzz-XXXXXX";
    const char* folder = mkdtemp(shm);
    if (!folder) folder = mkdtemp(tmp);
    FUZZ_CHECK(folder != nullptr);
    static std::string home = folder;
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    mkdir((home + "/vexa").c_str(), 0700);
    file = home + "/vexa/codec-settings.reg";
    // The folder goes when the run ends.
    atexit([] {
        std::string command = "rm -rf '" + home + "'";
        if (system(command.c_str()) != 0) {
        }
    });
    return file;
}

// A host buffer of exactly `size` bytes as the codec sees it, with a guard
// behind it in the same allocation: the address sanitizer sees accesses
// beyond the allocation, Intact() the ones into the guard.
class GuardedBuffer {
public:
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kFill = 0x5A;
    explicit GuardedBuffer(size_t size) : size_(size), bytes_(size + kGuard, kFill) {}
    uint8_t* data() { return bytes_.data(); }
    size_t size() const { return size_; }
    bool GuardIntact() const {
        for (size_t i = size_; i < bytes_.size(); ++i)
            if (bytes_[i] != kFill) return false;
        return true;
    }
    // Neither the buffer nor its guard was written.
    bool Untouched() const {
        for (uint8_t b : bytes_)
            if (b != kFill) return false;
        return true;
    }

private:
    size_t size_;
    std::vector<uint8_t> bytes_;
};

// A bitmap header as a host fills it: the size, depth and compression given,
// one plane, everything else 0 (biSizeImage too).
inline BITMAPINFOHEADER FuzzBitmap(int32_t width, int32_t height, int bitCount, DWORD compression) {
    BITMAPINFOHEADER b = RgbFormat(width, height, bitCount);
    b.biCompression = compression;
    b.biSizeImage = 0;
    return b;
}

// Reads the fuzz input front to back; past its end every read gives 0.
class FuzzReader {
public:
    FuzzReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() {
        uint16_t low = Byte();
        return (uint16_t)(low | (Byte() << 8));
    }
    // Up to `count` bytes, fewer at the input's end.
    std::vector<uint8_t> Bytes(size_t count) {
        size_t n = count < size_ - at_ ? count : size_ - at_;
        if (at_ >= size_) n = 0;
        std::vector<uint8_t> out(data_ + at_, data_ + at_ + n);
        at_ += n;
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

inline DWORD_PTR OpenFuzzInstance() { return OpenCodecInstance(DriverProc, ICMODE_COMPRESS | ICMODE_DECOMPRESS); }

inline LRESULT SendToCodec(DWORD_PTR id, UINT message, const void* p1, const void* p2) {
    return DriverProc(id, nullptr, message, (LPARAM)p1, (LPARAM)p2);
}
