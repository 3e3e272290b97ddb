// Frame timing shared by compression and decompression, and the list of
// report lines that the configuration dialog shows.
#pragma once

#include <stdint.h>

struct PERF_STATS {
    int64_t frequency;
    int64_t minimumTicks;
    int64_t totalTicks;
    int64_t maximumTicks;
    uint32_t frameCount;
};

struct MESSAGE_NODE {
    MESSAGE_NODE* next;   // the next older line
    char* text;           // own copy of the line; null when no memory was left
    MESSAGE_NODE* newer;  // the next newer line, so the oldest can be dropped
};

// The list keeps the newest lines up to this count and drops the oldest
// beyond it, so a host that runs for days does not grow it without end.
#define MESSAGE_LIMIT 4096

extern PERF_STATS g_PerfStats;
// The newest line; the list runs from the newest to the oldest.
extern MESSAGE_NODE* g_MessageList;

#define REPORT_TITLE_COMPRESSION "Compression performance seconds/cycle"
#define REPORT_TITLE_DECOMPRESSION "Decompression performance seconds/cycle"

void ResetPerfStats();
int64_t ReadPerfCounter();
void AddFrameTime(int64_t start, int64_t end);
void ReportPerfStats(const char* title);
void AddMessage(const char* text);
void FreeMessages();

// Calls visit with the text of every line that has one, newest first, while
// no other thread can change the list.
void VisitMessages(void (*visit)(const char* text, void* context), void* context);
