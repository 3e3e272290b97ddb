// JSON as vexa's commands print it with --json: one object of a fixed shape
// on one line, built field by field.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

// A string as a JSON value, quoted and escaped.
inline std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char e[8];
            snprintf(e, sizeof e, "\\u%04x", c);
            out += e;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

// A number as a JSON value; null where it is not finite (JSON has no
// infinity: the PSNR of identical pictures is null).
inline std::string JsonNumber(double value) {
    if (value != value || value > 1e300 || value < -1e300) return "null";
    char t[40];
    snprintf(t, sizeof t, "%.6g", value);
    return t;
}

// Values already in JSON, as one array.
inline std::string JsonArray(const std::vector<std::string>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : "") + values[i];
    return out + "]";
}

// One record of fields: appended as "name": value pairs.
class JsonObject {
public:
    JsonObject& Add(const char* name, const std::string& raw) {
        text_ += (text_.empty() ? "" : ", ") + JsonText(name) + ": " + raw;
        return *this;
    }
    JsonObject& Text(const char* name, const std::string& value) { return Add(name, JsonText(value)); }
    JsonObject& Number(const char* name, double value) { return Add(name, JsonNumber(value)); }
    JsonObject& Whole(const char* name, long long value) { return Add(name, std::to_string(value)); }
    JsonObject& Flag(const char* name, bool value) { return Add(name, value ? "true" : "false"); }
    std::string str() const { return "{" + text_ + "}"; }

private:
    std::string text_;
};
