// Two processes saving the settings at the same time, while a third loads
// them: every load sees one complete set.
#include <sys/wait.h>
#include <unistd.h>

#include "format/resolution_table.h"
#include "settings/settings.h"
#include "tests/test_support.h"

namespace {

// The five settings that tell the sets apart. The two sets below differ in every field, so a load
// that mixes them matches neither.
struct SETTINGS_SET {
    uint8_t colorSpace, forceCompatible;
    int16_t ntsc, nonProgressive;
    int32_t compressIndex;
};

const SETTINGS_SET kSetA = {0, 0, 1, 1, 68};  // "20:1(NTSC)", computer levels
const SETTINGS_SET kSetB = {1, 1, 0, 0, 79};  // "35:1p(PAL)", video levels

void SaveLoop(const SETTINGS_SET& set, int rounds) {
    for (int i = 0; i < rounds; ++i) {
        g_Settings.colorSpace = set.colorSpace;
        g_Settings.forceCompatible = set.forceCompatible;
        g_Settings.ntsc = set.ntsc;
        g_Settings.nonProgressive = set.nonProgressive;
        g_Settings.compressIndex = set.compressIndex;
        SaveSettings();
    }
}

bool Matches(const SETTINGS_SET& set) {
    return g_Settings.colorSpace == set.colorSpace && g_Settings.forceCompatible == set.forceCompatible &&
           g_Settings.ntsc == set.ntsc && g_Settings.nonProgressive == set.nonProgressive &&
           g_Settings.compressIndex == set.compressIndex;
}

TEST(SettingsStore, ConcurrentSavesLeaveOneCompleteSet) {
    TempConfigHome home;
    ResetSettings();
    // A save before any fork gives the earliest load a stored set to find. Without it that load
    // could keep the initial compressIndex 62 and count as mixed.
    SaveLoop(kSetA, 1);
    const int rounds = 300;
    pid_t writers[2];
    for (int w = 0; w < 2; ++w) {
        writers[w] = fork();
        ASSERT_GE(writers[w], 0);
        if (writers[w] == 0) {
            SaveLoop(w == 0 ? kSetA : kSetB, rounds);
            // Ends the child without running destructors, so its copy of home never deletes the
            // folder the other processes still use.
            _exit(0);
        }
    }
    int loads = 0, mixed = 0;
    for (;;) {
        // Clears the previous round's values, which could otherwise pass for loaded ones.
        ResetSettings();
        LoadSettings();
        ++loads;
        if (!Matches(kSetA) && !Matches(kSetB)) ++mixed;
        int status;
        bool running = false;
        for (pid_t& writer : writers) {
            // With WNOHANG, 0 means still running. A finished writer gives its pid once and -1
            // afterwards, and neither keeps the loop going.
            if (writer > 0 && waitpid(writer, &status, WNOHANG) == 0) running = true;
        }
        if (!running) break;
    }
    for (pid_t writer : writers) waitpid(writer, nullptr, 0);
    EXPECT_EQ(mixed, 0) << "of " << loads << " loads";
    EXPECT_GT(loads, 1);
    ResetSettings();
    LoadSettings();
    // Either writer may save last, so both sets are right here.
    EXPECT_TRUE(Matches(kSetA) || Matches(kSetB));
    ResetSettings();
}

}  // namespace
