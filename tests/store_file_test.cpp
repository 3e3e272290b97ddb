// What the settings file may turn out to be: something other than a
// regular file, larger than any store, or lines of any length. Loading
// always returns, and the store is read whole or not at all.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/posix/settings_file.h"
#include "settings/settings.h"
#include "tests/test_support.h"

namespace {

class StoreFileTest : public ::testing::Test {
protected:
    TempConfigHome home;
    void SetUp() override {
        ResetSettings();
        ASSERT_EQ(mkdir((home.path() + "/vexa").c_str(), 0700), 0);
    }
    void TearDown() override { ResetSettings(); }

    void WriteFile(const std::string& text) {
        FILE* f = fopen(home.StoreFile().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(fwrite(text.data(), 1, text.size(), f), text.size());
        fclose(f);
    }
};

const char kKeyLine[] = "[HKEY_CURRENT_USER\\Software\\Vexa Technology\\Software M-JPEG Codec]\n";

// Runs work in a child process that a hang cannot keep: an alarm ends a
// child that never returns. True when the child returned and work said so.
bool ReturnsInAChild(bool (*work)()) {
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        alarm(30);
        _exit(work() ? 0 : 1);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Loading the library as a host does runs the settings load.
bool HostLoadsTheLibrary() {
    LoadedCodec codec;
    return codec.ok();
}

bool LoadKeepsTheInitialSettings() {
    ResetSettings();
    LoadSettings();
    return g_Settings.compressIndex == 62 && g_Settings.choice == 1;
}

bool SaveReturns() {
    ResetSettings();
    SaveSettings();
    return true;
}

// A plugin scan or a player's cache refresh loads the library, as root too:
// it leaves nothing behind in the user's folder.
TEST_F(StoreFileTest, LoadingTheLibraryWritesNoFile) {
    ASSERT_EQ(rmdir((home.path() + "/vexa").c_str()), 0);
    EXPECT_TRUE(ReturnsInAChild(HostLoadsTheLibrary));
    EXPECT_EQ(system(("test -z \"$(ls -A '" + home.path() + "')\"").c_str()), 0);
}

TEST_F(StoreFileTest, AStoreThatIsNoRegularFileIsDamagedAndLoadingReturns) {
    const std::string file = home.StoreFile();
    struct CASE {
        const char* what;
        void (*make)(const std::string& file);
        bool replaced;  // written anew as a regular file by a save
    } cases[] = {
        {"link to /dev/zero", [](const std::string& f) { ASSERT_EQ(symlink("/dev/zero", f.c_str()), 0); }, true},
        {"link to /dev/full", [](const std::string& f) { ASSERT_EQ(symlink("/dev/full", f.c_str()), 0); }, true},
        {"FIFO without a writer", [](const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0600), 0); }, true},
        // A folder cannot be replaced by a file: nothing is stored.
        {"folder", [](const std::string& f) { ASSERT_EQ(mkdir(f.c_str(), 0700), 0); }, false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        // Reading the store here in this process would hang it too.
        // Loading leaves it as it is; a save replaces it.
        for (bool (*work)() : {HostLoadsTheLibrary, LoadKeepsTheInitialSettings}) {
            ASSERT_EQ(system(("rm -rf '" + file + "'").c_str()), 0);
            c.make(file);
            EXPECT_TRUE(ReturnsInAChild(work));
            struct stat st;
            ASSERT_EQ(lstat(file.c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode));
        }
        EXPECT_TRUE(ReturnsInAChild(SaveReturns));
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_EQ(S_ISREG(st.st_mode), c.replaced);
        if (!S_ISREG(st.st_mode)) continue;
        DWORD value = 0;
        EXPECT_TRUE(ReadStoredSetting("Resolution", &value));
        EXPECT_EQ(value, 0x4Eu);
    }
}

TEST_F(StoreFileTest, AFileLargerThanAnyStoreIsDamaged) {
    // A store whose values would select "35:1p(NTSC)", padded with comment
    // lines to a size: up to the limit it is read, beyond it not at all.
    const std::string values = std::string(kKeyLine) +
                               "\"NTSC\"=dword:00000001\n\"Tessaron-Non Progressive\"=dword:00000000\n"
                               "\"Resolution\"=dword:00000066\n";
    for (size_t size : {(size_t)SETTINGS_FILE_LIMIT, (size_t)SETTINGS_FILE_LIMIT + 1}) {
        SCOPED_TRACE(size);
        std::string text = values;
        while (text.size() < size) {
            std::string comment = ";" + std::string(std::min<size_t>(size - text.size(), 1000) - 1, '-');
            comment.back() = '\n';
            text += comment;
        }
        ASSERT_EQ(text.size(), size);
        WriteFile(text);
        ResetSettings();
        LoadSettings();
        const bool read = size <= SETTINGS_FILE_LIMIT;
        EXPECT_EQ(g_Settings.compressIndex, read ? 78 : 62);
        // A damaged store is left to the next save, which writes it anew
        // with the current values.
        struct stat st;
        ASSERT_EQ(stat(home.StoreFile().c_str(), &st), 0);
        EXPECT_EQ((size_t)st.st_size, size);
        SaveSettings();
        ASSERT_EQ(stat(home.StoreFile().c_str(), &st), 0);
        if (!read) {
            EXPECT_LT(st.st_size, 1000);
        }
    }
}

TEST_F(StoreFileTest, LinesOfAnyLengthAreOneLine) {
    // A "Resolution" that begins far into a comment line is part of the
    // comment, wherever it begins.
    for (size_t lead : {4094, 4095, 4096, 8190, 100000}) {
        SCOPED_TRACE(lead);
        WriteFile(std::string(kKeyLine) + ";" + std::string(lead - 1, 'x') + "\"Resolution\"=dword:00000066\n");
        ResetSettings();
        LoadSettings();
        EXPECT_EQ(g_Settings.choice, 1);
        EXPECT_EQ(g_Settings.compressIndex, 62);
    }
}

TEST_F(StoreFileTest, LongForeignValuesSurviveARewrite) {
    for (size_t bytes : {1359, 1360, 1365, 5000, 200000}) {
        SCOPED_TRACE(bytes);
        std::vector<BYTE> data(bytes);
        std::string line = "\"Foreign\"=hex(3):";
        char hex[4];
        for (size_t i = 0; i < bytes; ++i) {
            data[i] = (BYTE)(i * 7 + 3);
            snprintf(hex, sizeof hex, i ? ",%02x" : "%02x", data[i]);
            line += hex;
        }
        WriteFile(std::string(kKeyLine) + line + "\n");
        ResetSettings();
        LoadSettings();
        SaveSettings();  // the file is rewritten
        SaveSettings();  // and rewritten once more
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, SETTINGS_KEY_PATH, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, &disposition),
                  ERROR_SUCCESS);
        std::vector<BYTE> read(bytes + 16);
        DWORD type = 0, size = (DWORD)read.size();
        EXPECT_EQ(RegQueryValueExA(key, "Foreign", nullptr, &type, read.data(), &size), ERROR_SUCCESS);
        RegCloseKey(key);
        EXPECT_EQ(type, 3u);
        read.resize(size);
        EXPECT_TRUE(read == data);
    }
}

}  // namespace
