/*
 * Parses a command's words once, in the Arguments constructor, against the option rows of its
 * manual plus the help options. Recognised options are kept in order as pairs of long name and
 * value, everything else as positional words, and the query methods only read that result. Values
 * stay text until a query converts and checks them, so a bad number is reported when it is asked
 * for, not while parsing. Errors leave as a thrown VexaError.
 */
#include "tools/vexa/arguments.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

std::string FormatMessage(const char* format, va_list args) {
    // A longer message is cut to 1023 bytes; vsnprintf still terminates it.
    char buffer[1024];
    vsnprintf(buffer, sizeof buffer, format, args);
    return buffer;
}

}  // namespace

void Fail(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = FormatMessage(format, args);
    va_end(args);
    throw VexaError(message, 1);
}

void FailUsage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = FormatMessage(format, args);
    va_end(args);
    throw VexaError(message, 2);
}

Arguments::Arguments(const char* command, int argc, char** argv)
    : command_(command), manual_(FindCommandManual(command)) {
    if (!manual_) throw VexaError(std::string("no manual for the command ") + command);
    specs_ = manual_->options;
    specs_.insert(specs_.end(), HelpOptions().begin(), HelpOptions().end());
    const std::vector<OPTION_ROW>& specs = specs_;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        // A lone "-" is too short to be an option, so it stays positional and can name a standard
        // stream.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            positional_.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        const OPTION_ROW* spec = nullptr;
        std::string value;
        bool hasInlineValue = false;
        if (word[1] == '-') {
            std::string name = word.substr(2);
            size_t equals = name.find('=');
            // Split at the first "=", so "--name=a=b" gives the value "a=b".
            if (equals != std::string::npos) {
                value = name.substr(equals + 1);
                name = name.substr(0, equals);
                hasInlineValue = true;
            }
            for (const OPTION_ROW& s : specs)
                if (name == s.name) spec = &s;
        } else if (word.size() >= 2) {
            for (const OPTION_ROW& s : specs)
                if (s.shortName && word[1] == s.shortName) spec = &s;
            // The rest of a short option's word is its value: "-x5" gives "5". Short flags
            // therefore cannot be bundled; the extra letters are refused below as an unwanted
            // value.
            if (spec && word.size() > 2) {
                value = word.substr(2);
                hasInlineValue = true;
            }
        }
        if (!spec) FailUsage("%s: unknown option %s (see vexa %s --help)", command, word.c_str(), command);
        // "--name=" counts as an inline value, though empty, and leaves the next word alone.
        // Without one, the next word is taken whatever it looks like, even with a leading dash.
        if (spec->argument && !hasInlineValue) {
            if (i + 1 >= argc) FailUsage("%s: option --%s needs a value", command, spec->name);
            value = argv[++i];
        } else if (!spec->argument && hasInlineValue) {
            FailUsage("%s: option --%s takes no value", command, spec->name);
        }
        // Stored under the long name, so queries need not know which spelling was typed.
        given_.emplace_back(spec->name, value);
    }
}

std::vector<std::string> Arguments::OptionWords(const std::vector<std::string>& leaveOut) const {
    std::vector<std::string> words;
    for (const auto& g : given_) {
        bool left = false;
        for (const std::string& l : leaveOut) left = left || l == g.first;
        if (left) continue;
        bool takesValue = false;
        for (const OPTION_ROW& s : specs_)
            if (g.first == s.name) takesValue = s.argument != nullptr;
        // Joined by "=" into one word, so that a value starting with a dash cannot be separated
        // from its option. An empty value still yields "--name=", unlike a flag.
        words.push_back("--" + g.first + (takesValue ? "=" + g.second : std::string()));
    }
    return words;
}

bool Arguments::PrintedHelp() const {
    bool full = Has("help-all");
    if (!full && !Has("help")) return false;
    fputs(CommandHelp(*manual_, full).c_str(), stdout);
    return true;
}

bool Arguments::Has(const char* name) const {
    for (const auto& g : given_)
        if (g.first == name) return true;
    return false;
}

std::string Arguments::Value(const char* name, const std::string& fallback) const {
    // The last occurrence wins, as in most tools.
    const std::string* found = nullptr;
    for (const auto& g : given_)
        if (g.first == name) found = &g.second;
    // An option given with an empty value returns that empty text, not the fallback.
    return found ? *found : fallback;
}

// The fallback is returned without a range check, so it may lie outside the limits to mark an
// absent option.
long Arguments::Number(const char* name, long fallback, long minimum, long maximum) const {
    if (!Has(name)) return fallback;
    std::string text = Value(name);
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number. Trailing text is caught by *end: "12k" stops at "k".
    errno = 0;
    long value = strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || errno || value < minimum || value > maximum)
        FailUsage("%s: --%s wants a whole number from %ld to %ld, not \"%s\"", command_, name, minimum,
                  maximum, text.c_str());
    return value;
}

std::string Arguments::Choice(const char* name, const std::vector<std::string>& words,
                              const std::string& fallback) const {
    if (!Has(name)) return fallback;
    std::string text = Value(name);
    // Case is ignored, but the spelling from words is returned, so callers can compare exactly.
    for (const std::string& w : words)
        if (strcasecmp(w.c_str(), text.c_str()) == 0) return w;
    std::string list;
    for (const std::string& w : words) list += (list.empty() ? "" : "|") + w;
    FailUsage("%s: --%s wants %s, not \"%s\"", command_, name, list.c_str(), text.c_str());
}
