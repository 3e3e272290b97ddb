#include "diagnostics/diagnostics.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"

PERF_STATS g_PerfStats = {0, INT64_MAX, 0, 0, 0};
MESSAGE_NODE* g_MessageList = nullptr;

void ResetPerfStats() {
    LARGE_INTEGER frequency;
    frequency.QuadPart = 0;
    QueryPerformanceFrequency(&frequency);
    g_PerfStats.frequency = frequency.QuadPart;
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
    int64_t elapsed = end - start;
    if (elapsed > g_PerfStats.maximumTicks) g_PerfStats.maximumTicks = elapsed;
    if (elapsed < g_PerfStats.minimumTicks) g_PerfStats.minimumTicks = elapsed;
    g_PerfStats.totalTicks += elapsed;
    g_PerfStats.frameCount += 1;
}

void ReportPerfStats(const char* title) {
    if (g_PerfStats.frameCount == 0) return;
    // Without a counter frequency the figures would be no numbers at all;
    // they then read as zero.
    double frequency = g_PerfStats.frequency > 0 ? (double)g_PerfStats.frequency : INFINITY;
    double average = (double)g_PerfStats.totalTicks / (double)g_PerfStats.frameCount / frequency;
    char line[128];
    snprintf(line, sizeof line, "   %f average", average);
    AddMessage(line);
    snprintf(line, sizeof line, "   %f maximum", (double)g_PerfStats.maximumTicks / frequency);
    AddMessage(line);
    snprintf(line, sizeof line, "   %f minimum", (double)g_PerfStats.minimumTicks / frequency);
    AddMessage(line);
    snprintf(line, sizeof line, "   %i cycles", (int)g_PerfStats.frameCount);
    AddMessage(line);
    AddMessage(title);
}

void AddMessage(const char* text) {
    MESSAGE_NODE* node = (MESSAGE_NODE*)malloc(sizeof(MESSAGE_NODE));
    if (!node) return;
    node->next = g_MessageList;
    node->text = nullptr;
    size_t length = strlen(text) + 1;
    node->text = (char*)malloc(length);
    if (node->text) memcpy(node->text, text, length);
    g_MessageList = node;
}

void FreeMessages() {
    MESSAGE_NODE* node = g_MessageList;
    while (node) {
        MESSAGE_NODE* next = node->next;
        free(node->text);
        free(node);
        node = next;
    }
    g_MessageList = nullptr;
}
