/*
 * Reads the JSON of a decode's damage report into a RUN_DAMAGE and writes one out again, as a
 * short phrase for people and as a JSON object. ReportReader goes through the text once with a
 * single cursor: Object and Array handle the brackets and commas and hand each member or item to a
 * callback, which must consume its value. The count keys are the same in both directions, but a
 * report's findings are objects with a kind, while Json writes plain names, so its output with
 * findings in it cannot be read back here.
 */
#include "tools/vexa/batch_damage.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tools/vexa/json.h"

std::string RUN_DAMAGE::Names() const {
    std::string text;
    for (const std::string& f : findings) text += (text.empty() ? "" : ", ") + f;
    std::string frames;
    auto add = [&](long n, FRAME_DAMAGE kind) {
        if (n) frames += (frames.empty() ? "" : ", ") + std::to_string(n) + " " + FrameDamageName(kind);
    };
    add(unreadable, FRAME_UNREADABLE);
    add(badLayout, FRAME_BAD_LAYOUT);
    add(corruptData, FRAME_CORRUPT_DATA);
    add(dropFrames, FRAME_DROPPED);
    add(sameChunk, FRAME_SAME_CHUNK);
    // The semicolon stands only between findings and counts; counts alone start the text.
    if (!frames.empty()) text += (text.empty() ? "" : "; ") + frames;
    return text;
}

std::string RUN_DAMAGE::Json() const {
    // An unknown report becomes null, since zero counts would read as an input without damage.
    if (!known) return "null";
    std::vector<std::string> names;
    for (const std::string& f : findings) names.push_back(JsonText(f));
    return JsonObject()
        .Whole("frames", frames)
        .Whole("whole", whole)
        .Whole("drop_frames", dropFrames)
        .Whole("same_chunk", sameChunk)
        .Whole("unreadable", unreadable)
        .Whole("bad_layout", badLayout)
        .Whole("corrupt_data", corruptData)
        .Whole("missing", missing)
        .Add("findings", JsonArray(names))
        .str();
}

namespace {

// A reader of the damage report's JSON, which decode writes in one fixed
// shape: the counts at its top and the kind of each finding. False when the
// text is not such a report.
class ReportReader {
public:
    explicit ReportReader(const std::string& text) : s_(text) {}

    // Values are stored as they are met, so a report that fails halfway leaves some of them set:
    // known tells whether they count. Findings are appended and absent keys keep their old value,
    // so damage should come in fresh. Text after the closing brace is not looked at.
    bool Read(RUN_DAMAGE* damage) {
        const struct {
            const char* key;
            long* value;
        } counts[] = {{"frames", &damage->frames},         {"whole", &damage->whole},
                      {"drop_frames", &damage->dropFrames}, {"same_chunk", &damage->sameChunk},
                      {"unreadable", &damage->unreadable},  {"bad_layout", &damage->badLayout},
                      {"corrupt_data", &damage->corruptData},
                      {"missing", &damage->missing}};
        bool ok = Object([&](const std::string& key) {
            for (const auto& c : counts)
                if (key == c.key) return Count(c.value);
            // Other members are passed over, so a report may hold more than is kept here.
            if (key != "findings") return Skip();
            return Array([&] {
                return Object([&](const std::string& member) {
                    std::string kind;
                    if (member != "kind") return Skip();
                    if (!Text(&kind)) return false;
                    damage->findings.push_back(kind);
                    return true;
                });
            });
        });
        damage->known = ok;
        return ok;
    }

private:
    // The test for a zero byte is needed because strchr also finds the terminator of its list, so
    // a NUL in the text would pass as a space.
    void Space() {
        while (i_ < s_.size() && s_[i_] && strchr(" \t\r\n", s_[i_])) ++i_;
    }
    bool Take(char c) {
        Space();
        if (i_ >= s_.size() || s_[i_] != c) return false;
        ++i_;
        return true;
    }
    // With out null the string is only stepped over. An escaped character is kept without its
    // backslash, and an escaped quote does not end the string.
    bool Text(std::string* out) {
        if (!Take('"')) return false;
        for (; i_ < s_.size() && s_[i_] != '"'; ++i_) {
            if (s_[i_] == '\\' && ++i_ >= s_.size()) return false;
            if (out) out->push_back(s_[i_]);
        }
        // False when the text ended before the closing quote; otherwise the cursor moves past it.
        return i_++ < s_.size();
    }
    bool Count(long* value) {
        Space();
        size_t start = i_;
        while (i_ < s_.size() && isdigit((unsigned char)s_[i_])) ++i_;
        // No digits, as with a sign or a quoted number, fails the report. 18 digits fit a 64-bit
        // long, whose largest value has 19.
        if (i_ == start || i_ - start > 18) return false;
        *value = atol(s_.c_str() + start);
        return true;
    }
    template <class MEMBER>
    bool Object(MEMBER member) {
        if (!Take('{')) return false;
        if (Take('}')) return true;
        do {
            std::string key;
            if (!Text(&key) || !Take(':') || !member(key)) return false;
        } while (Take(','));
        return Take('}');
    }
    template <class ITEM>
    bool Array(ITEM item) {
        if (!Take('[')) return false;
        if (Take(']')) return true;
        do {
            if (!item()) return false;
        } while (Take(','));
        return Take(']');
    }
    // Any value, left as it is; nested no deeper than the report's shape.
    bool Skip(int depth = 0) {
        Space();
        // The skipped value is depth 0 and its innermost may be depth 4; a deeper one fails the
        // whole report, which bounds the recursion.
        if (i_ >= s_.size() || depth > 4) return false;
        char c = s_[i_];
        if (c == '"') return Text(nullptr);
        if (c == '{') return Object([&](const std::string&) { return Skip(depth + 1); });
        if (c == '[') return Array([&] { return Skip(depth + 1); });
        // Numbers, true, false and null pass as one run of characters, their spelling unchecked.
        size_t start = i_;
        while (i_ < s_.size() && (isalnum((unsigned char)s_[i_]) || (s_[i_] && strchr("+-.", s_[i_])))) ++i_;
        return i_ > start;
    }
    // Only a reference: the text must outlive the reader.
    const std::string& s_;
    size_t i_ = 0;
};

}  // namespace

bool ReadDamageReport(const std::string& text, RUN_DAMAGE* damage) { return ReportReader(text).Read(damage); }

RUN_DAMAGE TakeDamageReport(const std::string& path) {
    RUN_DAMAGE damage;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return damage;
    std::string text;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    fclose(file);
    // Removed before it is parsed, so a text that is no report goes too.
    remove(path.c_str());
    ReadDamageReport(text, &damage);
    return damage;
}
