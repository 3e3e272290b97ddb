// The high-resolution counter, from the monotonic clock in nanoseconds.
#include "platform/platform.h"

#include <time.h>

// Report time as nanoseconds, counter and frequency together: the frequency is fixed at 1000000000
// ticks a second, so a difference of 2500000 ticks is 2.5 ms.
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency) {
    if (!lpFrequency) return FALSE;
    lpFrequency->QuadPart = 1000000000LL;
    return TRUE;
}

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount) {
    if (!lpPerformanceCount) return FALSE;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    lpPerformanceCount->QuadPart = (LONGLONG)now.tv_sec * 1000000000LL + now.tv_nsec;
    return TRUE;
}
