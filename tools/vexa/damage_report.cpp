/*
 * Turns the damage entries and file findings gathered during a run into counts, a one-line summary
 * and a JSON text, and writes that JSON to a file. The counts are not stored: Count() walks the
 * damaged list on each call, and Lost(), Json() and Summary() are built on it, so they agree with
 * whatever the list holds at that moment. A caller therefore completes the entries, the findings
 * and the frame total before asking for a report.
 */
#include "tools/vexa/damage_report.h"

#include <stdio.h>

extern "C" {
#include <libavformat/avio.h>
}

#include "tools/vexa/arguments.h"
#include "tools/vexa/av_common.h"
#include "tools/vexa/file_safety.h"
#include "tools/vexa/json.h"

// Adds up the frames each entry stands for, not the entries: two entries of 1 and 12 frames with
// the same damage give 13.
long DAMAGE_REPORT::Count(FRAME_DAMAGE damage) const {
    long n = 0;
    for (const FRAME_DAMAGE_ENTRY& e : damaged) n += e.damage == damage ? e.frames : 0;
    return n;
}

// Counts entries, unlike Count(): one that stands for 12 frames adds 1 here.
long DAMAGE_REPORT::CountDone(FRAME_ACTION action) const {
    long n = 0;
    for (const FRAME_DAMAGE_ENTRY& e : damaged) n += e.action == action;
    return n;
}

long DAMAGE_REPORT::Lost() const {
    return Count(FRAME_UNREADABLE) + Count(FRAME_BAD_LAYOUT) + Count(FRAME_CORRUPT_DATA);
}

std::string DAMAGE_REPORT::Json() const {
    std::string j = "{\"file\": " + JsonText(file) + ", \"frames\": " + std::to_string(frames);
    // Missing frames are reported but not subtracted. With 100 frames, 4 dropped, 1 unreadable and
    // 10 missing, notWhole is 5 and whole is 95.
    long notWhole = Count(FRAME_DROPPED) + Count(FRAME_SAME_CHUNK) + Lost();
    j += ", \"whole\": " + std::to_string(frames - notWhole);
    j += ", \"drop_frames\": " + std::to_string(Count(FRAME_DROPPED));
    j += ", \"same_chunk\": " + std::to_string(Count(FRAME_SAME_CHUNK));
    j += ", \"unreadable\": " + std::to_string(Count(FRAME_UNREADABLE));
    j += ", \"bad_layout\": " + std::to_string(Count(FRAME_BAD_LAYOUT));
    j += ", \"corrupt_data\": " + std::to_string(Count(FRAME_CORRUPT_DATA));
    j += ", \"missing\": " + std::to_string(Count(FRAME_MISSING));
    j += ", \"findings\": [";
    for (size_t i = 0; i < findings.size(); ++i) {
        const FILE_FINDING_ENTRY& f = findings[i];
        j += std::string(i ? ", " : "") + "{\"kind\": " + JsonText(FileFindingName(f.finding)) +
             ", \"text\": " + JsonText(FileFindingText(f.finding)) + ", \"detail\": " + JsonText(f.detail) + "}";
    }
    j += "], \"damaged\": [";
    for (size_t i = 0; i < damaged.size(); ++i) {
        const FRAME_DAMAGE_ENTRY& e = damaged[i];
        j += std::string(i ? ", " : "") + "{\"frame\": " + std::to_string(e.frame) +
             ", \"damage\": " + JsonText(FrameDamageName(e.damage)) +
             ", \"text\": " + JsonText(FrameDamageText(e.damage)) + ", \"reason\": " + JsonText(e.reason) +
             ", \"action\": " + JsonText(FrameActionName(e.action)) + "}";
    }
    return j + "]}";
}

std::string DAMAGE_REPORT::Summary() const {
    std::string s;
    // A count of zero adds nothing, and the comma is written only after earlier text, so the first
    // part that appears never starts with a separator.
    auto add = [&](long n, const char* one, const char* many) {
        if (!n) return;
        s += (s.empty() ? "" : ", ") + std::to_string(n) + " " + (n == 1 ? one : many);
    };
    add(Count(FRAME_DROPPED), "drop frame", "drop frames");
    add(Count(FRAME_SAME_CHUNK), "the chunk before again", "the chunk before again");
    add(Count(FRAME_UNREADABLE), "unreadable", "unreadable");
    add(Count(FRAME_BAD_LAYOUT), "damaged", "damaged");
    add(Count(FRAME_CORRUPT_DATA), "with corrupt coded data", "with corrupt coded data");
    // A semicolon sets the file's findings apart from the frame counts and from each other.
    for (const FILE_FINDING_ENTRY& f : findings) s += (s.empty() ? "" : "; ") + FileFindingLine(f);
    return s;
}

void WriteDamageReport(const DAMAGE_REPORT& report, const std::string& path) {
    OutputFile file(path, true);
    AVIOContext* io = nullptr;
    int error = avio_open(&io, file.url().c_str(), AVIO_FLAG_WRITE);
    if (error < 0) Fail("%s: cannot write (%s)", path.c_str(), AvErrorText(error).c_str());
    std::string text = report.Json() + "\n";
    avio_write(io, (const unsigned char*)text.data(), (int)text.size());
    avio_flush(io);
    // avio_write returns no status and may only fill a buffer, so the result is known after the
    // flush. It is read before avio_closep, which frees the context and clears the pointer.
    error = io->error;
    avio_closep(&io);
    if (error < 0) Fail("%s: cannot write (%s)", path.c_str(), AvErrorText(error).c_str());
    // Reached only when the write succeeded, as Fail throws before it.
    file.Commit();
}
