// --progress: what a script reads while vexa works, in the form FFmpeg's
// tools use for theirs, so that the same readers serve both.
#include <errno.h>
#include <string.h>

#include "tools/vexa/arguments.h"
#include "tools/vexa/progress.h"

namespace {

// How often a block is written.
const double kReportInterval = 0.5;

}  // namespace

std::string ProgressBlock(long frames, double framesPerSecond, double elapsed, long duplicated, long dropped,
                          long long totalSize) {
    long long outTime = framesPerSecond > 0 ? (long long)(frames / framesPerSecond * 1e6 + 0.5) : 0;
    return ProgressBlockAt(frames, outTime, elapsed, duplicated, dropped, totalSize);
}

std::string ProgressBlockAt(long frames, long long outTime, double elapsed, long duplicated, long dropped,
                            long long totalSize) {
    double fps = elapsed > 0 ? frames / elapsed : 0;
    double speed = elapsed > 0 ? outTime / 1e6 / elapsed : 0;
    long long seconds = outTime / 1000000;
    // As FFmpeg's tools give them: the bytes written, and their rate over
    // the time written (kilobits of 1000 bits), N/A where either is not known.
    char size[32] = "N/A", bitrate[48] = "N/A";
    if (totalSize >= 0) snprintf(size, sizeof size, "%lld", totalSize);
    if (totalSize >= 0 && outTime > 0) snprintf(bitrate, sizeof bitrate, "%.1fkbits/s", totalSize * 8.0 / (outTime / 1000.0));
    char text[512];
    // FFmpeg's out_time_ms is in microseconds too; it is kept as it is for
    // the scripts that read it.
    snprintf(text, sizeof text,
             "frame=%ld\nfps=%.2f\nbitrate=%s\ntotal_size=%s\nout_time_us=%lld\nout_time_ms=%lld\n"
             "out_time=%02lld:%02lld:%02lld.%06lld\ndup_frames=%ld\ndrop_frames=%ld\nspeed=%.3gx\n",
             frames, fps, bitrate, size, outTime, outTime, seconds / 3600, seconds / 60 % 60, seconds % 60,
             outTime % 1000000, duplicated, dropped, speed);
    return text;
}

ProgressReport::ProgressReport(const std::string& target, double framesPerSecond)
    : framesPerSecond_(framesPerSecond), start_(MonotonicSeconds()) {
    if (target == "-") {
        file_ = stdout;
    } else {
        file_ = fopen(target.c_str(), "w");
        if (!file_) Fail("--progress %s: cannot write it (%s)", target.c_str(), strerror(errno));
        ownsFile_ = true;
    }
    WriteBlock(false);
    thread_ = std::thread([this] { Run(); });
}

ProgressReport::~ProgressReport() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
    WriteBlock(true);
    if (ownsFile_) fclose(file_);
}

void ProgressReport::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!ending_) {
        if (wake_.wait_for(lock, std::chrono::duration<double>(kReportInterval), [this] { return ending_; })) break;
        WriteBlock(false);
    }
}

void ProgressReport::WriteBlock(bool end) {
    std::string block = ProgressBlock(frames_.load(std::memory_order_relaxed), framesPerSecond_,
                                      MonotonicSeconds() - start_, duplicated_.load(std::memory_order_relaxed),
                                      dropped_.load(std::memory_order_relaxed), bytes_.load(std::memory_order_relaxed));
    block += end ? "progress=end\n" : "progress=continue\n";
    // A reader that went away costs the run nothing.
    fwrite(block.data(), 1, block.size(), file_);
    fflush(file_);
}

void CheckProgressTarget(const std::string& progress, const std::string& output) {
    if (progress == "-" && output == "-")
        FailUsage("--progress - writes to standard output, where the output goes; name a file for it");
}
