// The progress bar on standard error: frames done, frames per second and
// the time left. Silent when standard error is not a terminal, or when asked.
#pragma once

#include <time.h>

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

private:
    const char* action_;
    long total_;
    bool enabled_;
    bool shown_ = false;
    double start_;
    double lastDraw_ = 0;
};

double MonotonicSeconds();
