// The progress of a run: a bar on standard error for a person, and blocks of
// key=value lines for a program (--progress), as FFmpeg's tools write them.
#pragma once

#include <stdio.h>
#include <time.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class ProgressReport;

// The progress bar on standard error: frames done, frames per second and
// the time left. Silent when standard error is not a terminal, or when asked.
class Progress {
public:
    // total: frames expected, or -1 when unknown.
    Progress(const char* action, long total, bool quiet);
    ~Progress();
    void Update(long done);
    // Clears the bar, so that what follows starts on a clean line.
    void Finish();
    // Seconds since the bar started.
    double Elapsed() const;
    // Also writes the machine's report to target (--progress), frames timed
    // at framesPerSecond; nothing when target is empty.
    void ReportTo(const std::string& target, double framesPerSecond);
    // What the report says: frames written so far, of them repeated, and
    // frames left out.
    void Report(long written, long duplicated, long dropped);
    // The bytes written so far (total_size), -1 when not known.
    void ReportSize(long long bytes);

private:
    const char* action_;
    long total_;
    bool enabled_;
    bool shown_ = false;
    double start_;
    double lastDraw_ = 0;
    std::unique_ptr<ProgressReport> report_;
};

double MonotonicSeconds();

// --progress FILE|-: a block of key=value lines every half second and one at
// the end, whatever standard error is:
//   frame=N fps=F bitrate=B.Bkbits/s|N/A total_size=N|N/A
//   out_time_us=U out_time_ms=U out_time=HH:MM:SS.UUUUUU
//   dup_frames=N drop_frames=N speed=Sx progress=continue|end
// A block is written whole and flushed, so a reader never sees half of one.
// The blocks are written by a thread of their own, so that a run that waits
// on its input still reports.
class ProgressReport {
public:
    // target: a file, or "-" for standard output.
    ProgressReport(const std::string& target, double framesPerSecond);
    ~ProgressReport();  // writes the last block, progress=end
    ProgressReport(const ProgressReport&) = delete;
    ProgressReport& operator=(const ProgressReport&) = delete;

    void Update(long frames, long duplicated, long dropped) {
        frames_.store(frames, std::memory_order_relaxed);
        duplicated_.store(duplicated, std::memory_order_relaxed);
        dropped_.store(dropped, std::memory_order_relaxed);
    }
    void Size(long long bytes) { bytes_.store(bytes, std::memory_order_relaxed); }

private:
    void Run();
    void WriteBlock(bool end);
    FILE* file_ = nullptr;
    bool ownsFile_ = false;
    double framesPerSecond_;
    double start_;
    std::atomic<long> frames_{0}, duplicated_{0}, dropped_{0};
    std::atomic<long long> bytes_{-1};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool ending_ = false;
    std::thread thread_;
};

// The block's lines for the given counts, without the final progress= line;
// totalSize: the bytes written so far, -1 when not known (N/A, as FFmpeg
// says of outputs it cannot measure).
std::string ProgressBlock(long frames, double framesPerSecond, double elapsed, long duplicated, long dropped,
                          long long totalSize = -1);
// The same for frames whose time is known in microseconds (frames of files
// at different rates, added up).
std::string ProgressBlockAt(long frames, long long outTimeUs, double elapsed, long duplicated, long dropped,
                            long long totalSize = -1);

// Refuses --progress on standard output when the output goes there too.
void CheckProgressTarget(const std::string& progress, const std::string& output);
