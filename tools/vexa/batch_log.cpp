// Run logs read back, and vexa summary: the logs of several batches (the
// shards of one migration, a batch and its resumes) as one table, each output
// with its last settled line, and one exit status.
#include "tools/vexa/batch_log.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "tools/vexa/arguments.h"
#include "tools/vexa/batch.h"

namespace {

// A JSON object on one line, its members' values kept as their text.
class LineReader {
public:
    explicit LineReader(const std::string& text) : s_(text) {}
    // Values are stored as raw text, and a key given twice keeps its last value. Anything after
    // the closing brace makes the line fail, though members read by then stay in values.
    bool Read(std::map<std::string, std::string>* values) {
        if (!Take('{')) return false;
        if (Take('}')) return End();
        do {
            std::string key;
            Space();
            size_t start = i_;
            if (!String()) return false;
            key = Unquote(s_.substr(start, i_ - start));
            if (!Take(':')) return false;
            Space();
            start = i_;
            if (!Value(0)) return false;
            (*values)[key] = s_.substr(start, i_ - start);
        } while (Take(','));
        return Take('}') && End();
    }

private:
    // A newline is not among the spaces, as ReadRunLog splits the text at newlines first.
    void Space() {
        while (i_ < s_.size() && strchr(" \t\r", s_[i_]) && s_[i_]) ++i_;
    }
    bool Take(char c) {
        Space();
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    bool End() {
        Space();
        return i_ == s_.size();
    }
    // Skips no spaces itself, so the caller's start is the opening quote. The character after a
    // backslash is stepped over, so an escaped quote does not end the string.
    bool String() {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        for (++i_; i_ < s_.size() && s_[i_] != '"'; ++i_)
            if (s_[i_] == '\\' && ++i_ >= s_.size()) return false;
        return i_++ < s_.size();
    }
    bool Value(int depth) {
        Space();
        // The depth limit bounds the recursion on a line of nothing but opening brackets.
        if (i_ >= s_.size() || depth > 8) return false;
        char c = s_[i_];
        if (c == '"') return String();
        if (c == '{' || c == '[') {
            char close = c == '{' ? '}' : ']';
            ++i_;
            if (Take(close)) return true;
            do {
                // Objects and arrays share the loop; an object's items just have a key and a colon
                // in front.
                if (c == '{') {
                    Space();
                    if (!String() || !Take(':')) return false;
                }
                if (!Value(depth + 1)) return false;
            } while (Take(','));
            return Take(close);
        }
        size_t start = i_;
        while (i_ < s_.size() && (isalnum((unsigned char)s_[i_]) || strchr("+-.", s_[i_]))) ++i_;
        return i_ > start;
    }
    const std::string& s_;
    size_t i_ = 0;

public:
    static std::string Unquote(const std::string& raw) {
        // A bare null becomes empty, so for Text a null, an empty string and an absent key are the
        // same. Numbers, objects and arrays come back as they were written.
        if (raw.size() < 2 || raw[0] != '"') return raw == "null" ? std::string() : raw;
        std::string out;
        for (size_t i = 1; i + 1 < raw.size(); ++i) {
            if (raw[i] != '\\') {
                out.push_back(raw[i]);
                continue;
            }
            char e = raw[++i];
            if (e == 'u' && i + 4 < raw.size()) {
                out.push_back((char)strtol(raw.substr(i + 1, 4).c_str(), nullptr, 16));
                i += 4;
            } else {
                out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
            }
        }
        return out;
    }
};

bool Written(const std::string& result) {
    return result == "ok" || result == "repaired" || result == "damaged" || result == "adopted";
}

}  // namespace

std::string LOG_LINE::Text(const std::string& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::string() : LineReader::Unquote(it->second);
}

// Gives -1 for whatever is not plain digits: an absent or null value, "-3", "1.5".
long LOG_LINE::Whole(const std::string& key) const {
    std::string v = Text(key);
    return v.empty() || v.find_first_not_of("0123456789") != std::string::npos ? -1 : atol(v.c_str());
}

bool LOG_LINE::Has(const std::string& key) const { return !Text(key).empty(); }

bool ParseLogLine(const std::string& text, LOG_LINE* line) { return LineReader(text).Read(&line->values); }

// False only when the log cannot be opened. A line that does not parse, such as one broken off
// midway, is dropped and the rest are kept; lines are added to those already there.
bool ReadRunLog(const std::string& path, std::vector<LOG_LINE>* lines) {
    FILE* f = fopen(path.c_str(), "r");
    if (!f) return false;
    std::string line;
    // An int, as EOF must stay distinct from every byte value.
    int c;
    for (;;) {
        c = fgetc(f);
        // The end of the file closes a line too, so a last line without a newline still counts.
        if (c == '\n' || c == EOF) {
            LOG_LINE l;
            if (!line.empty() && LineReader(line).Read(&l.values)) lines->push_back(l);
            line.clear();
            if (c == EOF) break;
        } else {
            line.push_back((char)c);
        }
    }
    fclose(f);
    return true;
}

bool LineSettled(const LOG_LINE& line) {
    std::string result = line.Text("result");
    // Without a hash even an "ok" is not settled; "failed" and "interrupted" are not settled in
    // any case.
    return (Written(result) || result == "skipped") && line.Has("sha256");
}

// A skipped output is judged by the run that wrote it; empty when the line does not name that
// result.
std::string LineJudgement(const LOG_LINE& line) {
    std::string result = line.Text("result");
    return result == "skipped" ? line.Text("earlier_result") : result;
}

int RunBatchSummary(int argc, char** argv) {
    Arguments args("summary", argc, argv);
    if (args.PrintedHelp()) return 0;
    if (args.positional().empty()) FailUsage("summary: name the run logs (--log of each batch)");
    struct ENTRY {
        LOG_LINE line;
        int written = 0;
    };
    std::vector<std::string> order;
    std::map<std::string, ENTRY> entries;
    size_t count = 0;
    for (const std::string& path : args.positional()) {
        std::vector<LOG_LINE> lines;
        if (!ReadRunLog(path, &lines)) FailUsage("summary: %s: cannot read the log", path.c_str());
        for (const LOG_LINE& line : lines) {
            std::string output = line.Text("output");
            if (output.empty()) continue;
            ++count;
            auto it = entries.find(output);
            if (it == entries.end()) {
                order.push_back(output);
                it = entries.emplace(output, ENTRY{line, 0}).first;
            } else if (LineSettled(line) || !LineSettled(it->second.line)) {
                // The later line wins unless it would put an unsettled one over a settled one:
                // "failed" then "ok" gives "ok", and "ok" then "interrupted" stays "ok". Logs
                // count in the order they are named, not by time.
                it->second.line = line;
            }
            // Counted from each line, also those that did not replace the entry, so an output
            // converted twice shows as "written 2 times".
            it->second.written += Written(line.Text("result"));
        }
    }
    // Rows are numbered by place in this order, so with --quiet the numbers have gaps where
    // finished outputs are left out.
    std::sort(order.begin(), order.end());
    const bool quiet = args.Has("quiet");
    long done = 0, notDone = 0;
    std::string rows;
    for (size_t i = 0; i < order.size(); ++i) {
        const ENTRY& e = entries[order[i]];
        const std::string result = e.line.Text("result"), judgement = LineJudgement(e.line);
        const bool settled = LineSettled(e.line);
        // Settled is not enough: an output written from a damaged input, or skipped with "damaged"
        // as its earlier result, counts as not done. A skipped one whose earlier result is unknown
        // counts as done.
        const bool whole = settled && (judgement.empty() || judgement == "ok" || judgement == "repaired" ||
                                       judgement == "adopted");
        (whole ? done : notDone)++;
        if (quiet && whole) continue;
        std::string notes;
        if (result == "skipped" && settled)
            notes = judgement.empty() ? "complete, its earlier result unknown" : "complete, earlier " + judgement;
        std::string error = e.line.Text("error");
        if (!error.empty()) notes += (notes.empty() ? "" : "; ") + error;
        if (e.written > 1) notes += (notes.empty() ? "" : "; ") + std::string("written ") +
                                    std::to_string(e.written) + " times";
        long frames = e.line.Whole("frames"), repairs = e.line.Whole("repairs");
        // Holds only the fixed columns; the paths and notes, which can be of any length, are added
        // as strings after it.
        char row[256];
        snprintf(row, sizeof row, "  %4zu  %-11s %8s %8s  ", i + 1, result.c_str(),
                 frames >= 0 ? std::to_string(frames).c_str() : "-",
                 repairs >= 0 ? std::to_string(repairs).c_str() : "-");
        rows += row + e.line.Text("input") + " -> " + order[i] + (notes.empty() ? "" : ": " + notes) + "\n";
    }
    fprintf(stderr, "vexa: summary of %zu log%s (%zu lines): %zu outputs, %ld done, %ld not done\n",
            args.positional().size(), args.positional().size() == 1 ? "" : "s", count, order.size(), done, notDone);
    if (!rows.empty())
        fprintf(stderr, "  %4s  %-11s %8s %8s  %s\n%s", "#", "result", "frames", "repairs", "input -> output",
                rows.c_str());
    // Status 1 as soon as one output is not done, also when --quiet is given; logs without any
    // output give 0.
    return notDone ? 1 : 0;
}
