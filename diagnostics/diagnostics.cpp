/*
 * Keeps running totals of frame times and a bounded list of text lines, both shared by the whole
 * process. ResetPerfStats comes first, since it fetches the counter frequency that turns ticks
 * into seconds. A frame is then bracketed by two ReadPerfCounter calls, whose values go to
 * AddFrameTime. ReportPerfStats turns the totals into lines on the same list that AddMessage
 * feeds, and VisitMessages walks that list.
 */
#include "diagnostics/diagnostics.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"

PERF_STATS g_PerfStats = {0, INT64_MAX, 0, 0, 0};
MESSAGE_NODE* g_MessageList = nullptr;

namespace {

// Instances may run on different threads at once; the statistics and the
// list are shared by all of them, so every change happens under this lock.
SRWLOCK g_DiagnosticsLock = SRWLOCK_INIT;

// Tail of the list, null exactly when the list is empty; it lets a full list drop a line without
// walking it.
MESSAGE_NODE* g_OldestMessage = nullptr;
uint32_t g_MessageCount = 0;

// Frees the lock on early returns too. An SRW lock cannot be taken again by the thread that holds
// it, so code under a guard calls AddMessageLocked, not AddMessage.
struct LOCK_GUARD {
    LOCK_GUARD() { AcquireSRWLockExclusive(&g_DiagnosticsLock); }
    ~LOCK_GUARD() { ReleaseSRWLockExclusive(&g_DiagnosticsLock); }
};

void FreeNode(MESSAGE_NODE* node) {
    free(node->text);
    free(node);
}

void AddMessageLocked(const char* text) {
    MESSAGE_NODE* node = (MESSAGE_NODE*)malloc(sizeof(MESSAGE_NODE));
    if (!node) return;
    size_t length = strlen(text) + 1;
    node->text = (char*)malloc(length);
    if (node->text) memcpy(node->text, text, length);
    node->next = g_MessageList;
    node->newer = nullptr;
    if (g_MessageList) g_MessageList->newer = node;
    g_MessageList = node;
    if (!g_OldestMessage) g_OldestMessage = node;
    // The 4097th line pushes out the first. The list then holds more than one node, so the oldest
    // has a newer neighbour to become the tail.
    if (++g_MessageCount > MESSAGE_LIMIT) {
        MESSAGE_NODE* oldest = g_OldestMessage;
        g_OldestMessage = oldest->newer;
        g_OldestMessage->next = nullptr;
        FreeNode(oldest);
        --g_MessageCount;
    }
}

}  // namespace

void ResetPerfStats() {
    LOCK_GUARD guard;
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    QueryPerformanceFrequency(&frequency);
    g_PerfStats.frequency = frequency.QuadPart;
    // Starts at the largest value so that the first frame's time replaces it.
    g_PerfStats.minimumTicks = INT64_MAX;
    g_PerfStats.totalTicks = 0;
    g_PerfStats.maximumTicks = 0;
    g_PerfStats.frameCount = 0;
}

int64_t ReadPerfCounter() {
    LARGE_INTEGER now;
    now.QuadPart = 0;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void AddFrameTime(int64_t start, int64_t end) {
    LOCK_GUARD guard;
    int64_t elapsed = end - start;
    if (elapsed > g_PerfStats.maximumTicks) g_PerfStats.maximumTicks = elapsed;
    if (elapsed < g_PerfStats.minimumTicks) g_PerfStats.minimumTicks = elapsed;
    g_PerfStats.totalTicks += elapsed;
    g_PerfStats.frameCount += 1;
}

void ReportPerfStats(const char* title) {
    LOCK_GUARD guard;
    // With no frames the average would divide by zero and the minimum would still be INT64_MAX.
    if (g_PerfStats.frameCount == 0) return;
    // Without a counter frequency the figures would be no numbers at all;
    // they then read as zero.
    double frequency = g_PerfStats.frequency > 0 ? (double)g_PerfStats.frequency : INFINITY;
    // 3,000,000 ticks over 3 frames at 10,000,000 ticks per second give 0.1 seconds.
    double average = (double)g_PerfStats.totalTicks / (double)g_PerfStats.frameCount / frequency;
    char line[128];
    snprintf(line, sizeof line, "   %f average", average);
    AddMessageLocked(line);
    snprintf(line, sizeof line, "   %f maximum", (double)g_PerfStats.maximumTicks / frequency);
    AddMessageLocked(line);
    snprintf(line, sizeof line, "   %f minimum", (double)g_PerfStats.minimumTicks / frequency);
    AddMessageLocked(line);
    snprintf(line, sizeof line, "   %i cycles", (int)g_PerfStats.frameCount);
    AddMessageLocked(line);
    // The title goes in last because the list runs newest first: a reader sees title, cycles,
    // minimum, maximum, average.
    AddMessageLocked(title);
}

void AddMessage(const char* text) {
    LOCK_GUARD guard;
    AddMessageLocked(text);
}

void FreeMessages() {
    LOCK_GUARD guard;
    MESSAGE_NODE* node = g_MessageList;
    while (node) {
        // Read before the node is freed.
        MESSAGE_NODE* next = node->next;
        FreeNode(node);
        node = next;
    }
    g_MessageList = nullptr;
    g_OldestMessage = nullptr;
    g_MessageCount = 0;
}

void VisitMessages(void (*visit)(const char* text, void* context), void* context) {
    // The lock is held during the callbacks, so visit must not call back into functions here that
    // take it.
    LOCK_GUARD guard;
    for (MESSAGE_NODE* node = g_MessageList; node; node = node->next)
        if (node->text) visit(node->text, context);
}
