// What the tests of the player plugins share: a scratch folder, programs
// run with their output kept, TQXn files written by vexa, the pictures vexa
// decode gives for them (the oracle every player must match), and the video
// chunks of an AVI file, to damage frames in place.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace player_test {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

inline bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A file name made of the letters and digits of a resolution's name.
inline std::string Safe(const std::string& name) {
    std::string s;
    for (char c : name) s += isalnum((unsigned char)c) ? c : '_';
    return s;
}

// Runs a program with standard output and error into log (standard input
// from /dev/null) and the environment changed by `environment` (NAME=value
// entries replace or add); its exit status, or -1 when it did not run or
// ended on a signal.
inline int RunProgram(const std::vector<std::string>& args, const std::string& log,
                      const std::vector<std::string>& environment = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& n : environment)
            replaced = replaced || strncmp(*e, n.c_str(), n.find('=') + 1) == 0;
        if (!replaced) entries.push_back(*e);
    }
    entries.insert(entries.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The offsets of the video chunks' data in an AVI file, in file order.
inline std::vector<size_t> VideoChunks(const std::string& bytes) {
    std::vector<size_t> chunks;
    size_t movi = bytes.find("movi");
    if (movi == std::string::npos) return chunks;
    for (size_t at = movi + 4; at + 8 <= bytes.size();) {
        uint32_t size;
        memcpy(&size, bytes.data() + at + 4, 4);
        std::string id = bytes.substr(at, 4);
        if (id == "idx1") break;
        if (id == "LIST") {
            at += 12;
            continue;
        }
        if (id == "00dc") chunks.push_back(at + 8);
        at += 8 + size + (size & 1);
    }
    return chunks;
}

// The mean difference of one channel (0 blue, 1 green, 2 red) of two
// pictures of BGR rows; with swap, red and blue of b exchanged.
inline double ChannelDifference(const std::string& a, const std::string& b, int channel, bool swap = false) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    const int other = swap && channel != 1 ? 2 - channel : channel;
    double sum = 0;
    for (size_t i = 0; i + 2 < a.size(); i += 3) sum += abs((int)(uint8_t)a[i + channel] - (int)(uint8_t)b[i + other]);
    return sum / (double)(a.size() / 3);
}

// Pictures of packed top-down 24-bit rows, one string a frame.
inline std::vector<std::string> SplitFrames(const std::string& bytes, int width, int height) {
    size_t frameBytes = (size_t)width * height * 3;
    std::vector<std::string> frames;
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) frames.push_back(bytes.substr(at, frameBytes));
    return frames;
}

}  // namespace player_test
