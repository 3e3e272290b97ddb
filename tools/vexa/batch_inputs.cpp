#include "tools/vexa/batch_inputs.h"

#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>

extern "C" {
#include <libavformat/avformat.h>
}

#include "tools/vexa/commands.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/output.h"

namespace {

// The options of the command line that the batch itself answers; the rest
// go to every file's run.
const std::vector<std::string> kBatchOptions = {"output", "to", "skip-existing", "log",
                                                "jobs",   "progress", "threads", "no-partial", "shard"};

std::string Extension(const std::string& name) {
    size_t slash = name.rfind('/'), dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return name.substr(dot + 1);
}

std::string Stem(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// The files of a folder whose kind a batch takes, in the order of their
// names; hidden files and subfolders are left alone.
std::vector<std::string> FolderInputs(const std::string& folder, const BATCH_COMMAND& command) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) Fail("%s: cannot list the folder (%s)", folder.c_str(), strerror(errno));
    std::vector<std::string> names;
    while (struct dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
        struct stat s;
        if (stat(path.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) continue;
        std::string kind = Extension(name);
        for (const std::string& k : command.folderKinds)
            if (strcasecmp(k.c_str(), kind.c_str()) == 0) {
                names.push_back(path);
                break;
            }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

// --shard K/N: K counts from 0.
bool ParseShard(const std::string& text, long* k, long* n) {
    size_t slash = text.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 >= text.size()) return false;
    std::string a = text.substr(0, slash), b = text.substr(slash + 1);
    if (a.size() > 9 || b.size() > 9 || a.find_first_not_of("0123456789") != std::string::npos ||
        b.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *k = atol(a.c_str());
    *n = atol(b.c_str());
    return true;
}

}  // namespace

BATCH_INPUTS GatherBatchInputs(const Arguments& args, const BATCH_COMMAND& command) {
    BATCH_INPUTS result;
    std::vector<std::string> inputs;
    for (const std::string& p : args.positional()) {
        if (IsStandardStream(p)) FailUsage("%s: a batch reads files; standard input is for one file alone", command.name);
        if (IsFolder(p)) {
            std::vector<std::string> listed = FolderInputs(p, command);
            inputs.insert(inputs.end(), listed.begin(), listed.end());
        } else {
            inputs.push_back(p);
        }
    }
    if (inputs.empty()) FailUsage("%s: the batch has no inputs (a folder gives its .%s files)", command.name,
                                  command.folderKinds[0].c_str());
    if (args.Has("report"))
        FailUsage("%s: --report names one file; in a batch each file's damage is in its line of --log", command.name);
    if (args.Has("audio-out"))
        FailUsage("%s: --audio-out names one file; in a batch, --to mkv or avi keeps each file's sound with it",
                  command.name);
    std::string& folder = result.folder;
    folder = args.Value("output");
    if (folder.empty()) FailUsage("%s: say which folder the outputs go to with -o DIR/", command.name);
    result.makeFolder = !IsFolder(folder);
    if (result.makeFolder && folder.back() != '/')
        FailUsage("%s: a batch writes into a folder: -o %s/ makes it, or name one that exists", command.name,
                  folder.c_str());
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string kind = args.Value("to", command.defaultKind);
    while (!kind.empty() && kind[0] == '.') kind.erase(0, 1);
    if (!command.otherKinds && strcasecmp(kind.c_str(), command.defaultKind) != 0)
        FailUsage("%s: writes .%s files only, not .%s", command.name, command.defaultKind, kind.c_str());
    if (command.otherKinds && !av_guess_format(nullptr, ("x." + kind).c_str(), nullptr) &&
        FixityMuxer("x." + kind).empty())
        FailUsage("%s: --to %s: FFmpeg knows no kind of file of that name (mkv, y4m, avi, mp4, ...)", command.name,
                  kind.c_str());
    std::vector<BATCH_FILE>& files = result.files;
    for (const std::string& input : inputs) {
        BATCH_FILE f;
        f.input = input;
        f.output = folder + "/" + Stem(input) + "." + kind;
        for (const BATCH_FILE& other : files)
            if (other.output == f.output)
                FailUsage("%s: %s and %s would both be written to %s", command.name, other.input.c_str(),
                          input.c_str(), f.output.c_str());
        files.push_back(f);
    }
    result.named = inputs.size();
    return result;
}

// One share of the inputs in the order of their names: the same share for
// the same K whoever counts, so N tasks convert every input once.
bool TakeBatchShard(const Arguments& args, const BATCH_COMMAND& command, BATCH_INPUTS* inputs) {
    if (!args.Has("shard")) return true;
    std::vector<BATCH_FILE>& files = inputs->files;
    long k = 0, n = 0;
    if (!ParseShard(args.Value("shard"), &k, &n) || n < 1 || k >= n)
        FailUsage("%s: --shard %s: say K/N, the K-th of N shares, K from 0 to N-1 (a Slurm array's task is "
                  "$SLURM_ARRAY_TASK_ID minus $SLURM_ARRAY_TASK_MIN)",
                  command.name, args.Value("shard").c_str());
    std::sort(files.begin(), files.end(),
              [](const BATCH_FILE& a, const BATCH_FILE& b) { return a.input < b.input; });
    std::vector<BATCH_FILE> share;
    for (size_t i = 0; i < files.size(); ++i)
        if ((long)(i % (size_t)n) == k) share.push_back(files[i]);
    files.swap(share);
    if (files.empty()) {
        if (!args.Has("quiet"))
            fprintf(stderr, "vexa: %s: share %ld of %ld holds no input (%zu inputs)\n", command.name, k, n,
                    inputs->named);
        return false;
    }
    return true;
}

void MakeBatchFolder(const BATCH_INPUTS& inputs) {
    if (inputs.makeFolder && mkdir(inputs.folder.c_str(), 0777) != 0 && errno != EEXIST)
        Fail("%s: cannot make the folder (%s)", inputs.folder.c_str(), strerror(errno));
}

BATCH_OPTIONS ParseBatchOptions(const Arguments& args, const BATCH_COMMAND& command, size_t files) {
    BATCH_OPTIONS o;
    o.command = &command;
    // The processors: a few files side by side, each with its share.
    const int threads = ThreadsOption(args);
    // Runs side by side share the processors better than one run with all
    // of them: a run's reading, writing and setting up go on one thread
    // each. One file a thread, the default (bench/batch_parallel.sh: as
    // fast as GNU parallel's one-thread runs, where three files of five
    // threads took 1.2 to 1.25 times as long); fewer files share out the
    // threads.
    o.jobs = std::min((long)files, args.Number("jobs", threads, 1, 64));
    const long perFile = std::max(1L, threads / o.jobs);
    o.skipExisting = args.Has("skip-existing");
    o.overwrite = OverwriteOption(args);
    std::vector<std::string>& common = o.common;
    common = args.OptionWords(kBatchOptions);
    common.push_back("--threads=" + std::to_string(perFile));
    // A file cut short leaves nothing in its output's place; the batch
    // started again converts it anew.
    common.push_back("--no-partial");
    common.push_back("--progress=-");
    o.quiet = args.Has("quiet");
    o.keepLog = args.Has("log");
    o.log = args.Value("log");
    o.progress = args.Value("progress");
    return o;
}
