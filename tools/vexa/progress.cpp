/*
 * Draws a one-line bar on standard error and hands the run's counts to an optional ProgressReport.
 * The two are independent: enabled_ gates the drawing alone, so a quiet run still reports once
 * ReportTo has been given a target. Update sets shown_ when it draws, and Finish clears the line
 * only then, so the destructor can call Finish again at no cost.
 */
#include "tools/vexa/progress.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

double MonotonicSeconds() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

Progress::Progress(const char* action, long total, bool quiet)
    : action_(action), total_(total), enabled_(!quiet && isatty(STDERR_FILENO)), start_(MonotonicSeconds()) {}

Progress::~Progress() { Finish(); }

void Progress::ReportTo(const std::string& target, double framesPerSecond) {
    if (!target.empty()) report_.reset(new ProgressReport(target, framesPerSecond));
}

void Progress::Report(long written, long duplicated, long dropped) {
    if (report_) report_->Update(written, duplicated, dropped);
}

void Progress::ReportSize(long long bytes) {
    if (report_) report_->Size(bytes);
}

double Progress::Elapsed() const { return MonotonicSeconds() - start_; }

void Progress::Update(long done) {
    if (!enabled_) return;
    double now = MonotonicSeconds();
    // A few redraws a second are enough, and cost nothing.
    if (shown_ && now - lastDraw_ < 0.1 && done != total_) return;
    lastDraw_ = now;
    double elapsed = now - start_;
    double rate = elapsed > 0 ? done / elapsed : 0;
    char line[160];
    if (total_ > 0) {
        const int width = 30;
        // Held to the total because a larger count would make filled exceed width, and the length
        // of the second memset would wrap.
        long shownDone = done < total_ ? done : total_;
        int filled = (int)(width * shownDone / total_);
        char bar[width + 1];
        memset(bar, '#', (size_t)filled);
        memset(bar + filled, '.', (size_t)(width - filled));
        bar[width] = 0;
        // Rounded to the nearest second: 100 of 300 frames at 25 fps leaves 200 / 25 = 8, shown as
        // 0:08.
        long left = rate > 0 ? (long)((total_ - shownDone) / rate + 0.5) : 0;
        snprintf(line, sizeof line, "%s [%s] %ld/%ld frames  %.1f fps  %ld:%02ld left", action_, bar, done, total_,
                 rate, left / 60, left % 60);
    } else {
        snprintf(line, sizeof line, "%s %ld frames  %.1f fps", action_, done, rate);
    }
    // The escape erases what a longer line before this one left behind.
    fprintf(stderr, "\r%s\033[K", line);
    fflush(stderr);
    shown_ = true;
}

void Progress::Finish() {
    if (!shown_) return;
    fprintf(stderr, "\r\033[K");
    fflush(stderr);
    shown_ = false;
}
