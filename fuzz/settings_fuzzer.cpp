// libFuzzer target: the settings store. The input is the store file as it
// is found; the settings are loaded from it and saved, three times over.
// Every load gives a resolution inside the catalogue; loading a store that
// a save wrote writes nothing and gives the settings that were saved, and
// saving them again writes the same file, so the values of other programs
// survive each rewrite. A store that names its resolution is at that point
// after the first load; one without "Resolution" gets the initial row's
// code written, which the stored standard may read as another choice, and
// is there after the second.
#include <fcntl.h>

#include "format/resolution_table.h"
#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

namespace {

void WriteStoreFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    if (size) FUZZ_CHECK(fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(fclose(f) == 0);
}

std::string ReadStoreFile(const std::string& path) {
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return text;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    fclose(f);
    return text;
}

// The settings the store holds: everything but the decompression
// resolution, which no store keeps.
bool SameStoredSettings(const CODEC_SETTINGS& a, const CODEC_SETTINGS& b) {
    return a.enabled == b.enabled && a.choice == b.choice && a.compressIndex == b.compressIndex &&
           a.colorSpace == b.colorSpace && a.forceCompatible == b.forceCompatible &&
           a.choicePosition == b.choicePosition && a.ntsc == b.ntsc && a.nonProgressive == b.nonProgressive;
}

// A choice, and the position and row that belong to it within the standard
// and scan type; or no choice.
bool ResolutionAgrees(const CODEC_SETTINGS& s) {
    if (s.choice == -1) return true;
    return s.choice == ChoiceListBase(s.ntsc, s.nonProgressive) + s.choicePosition &&
           s.compressIndex == ResolutionIndexFromPosition(s.ntsc, s.nonProgressive, s.choicePosition);
}

struct ROUND {
    CODEC_SETTINGS loaded;
    std::string afterLoad, afterSave;
};

ROUND LoadAndSave(const std::string& store) {
    ROUND r;
    ResetSettings();
    LoadSettings();
    r.loaded = g_Settings;
    FUZZ_CHECK(r.loaded.compressIndex >= 0 && r.loaded.compressIndex < RESOLUTION_COUNT);
    FUZZ_CHECK(r.loaded.choice == -1 || (r.loaded.choice >= 1 && r.loaded.choice <= CHOICE_COUNT));
    r.afterLoad = ReadStoreFile(store);
    SaveSettings();
    r.afterSave = ReadStoreFile(store);
    FUZZ_CHECK(!r.afterSave.empty());
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& store = UsePrivateStore();
    WriteStoreFile(store, data, size);
    const ROUND first = LoadAndSave(store);
    const ROUND second = LoadAndSave(store);
    const ROUND third = LoadAndSave(store);

    FUZZ_CHECK(second.afterLoad == first.afterSave);
    FUZZ_CHECK(third.afterLoad == second.afterSave);
    FUZZ_CHECK(ResolutionAgrees(second.loaded));
    FUZZ_CHECK(SameStoredSettings(third.loaded, second.loaded));
    FUZZ_CHECK(third.afterSave == second.afterSave);
    if (ResolutionAgrees(first.loaded)) {
        FUZZ_CHECK(SameStoredSettings(second.loaded, first.loaded));
        FUZZ_CHECK(second.afterSave == first.afterSave);
    } else {
        // Only a store without "Resolution" leaves the initial choice in
        // another standard or scan type.
        FUZZ_CHECK(first.loaded.choice == 1 && first.loaded.compressIndex == 62 && first.loaded.choicePosition == 0);
    }
    return 0;
}
