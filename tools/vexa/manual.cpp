// The printers of vexa's manual: the help texts for the terminal and the man
// page in roff, both from the records of manual_pages.cpp.
#include "tools/vexa/manual.h"

#include <string.h>

#include "tools/vexa/manual_pages.h"

namespace {

const size_t kWidth = 79;        // the help's lines, as a terminal of 80 shows them
const size_t kHelpColumn = 28;   // where an option's text begins

// Splits at blank lines and takes off newlines at a paragraph's end: "one\n\ntwo\n" gives "one"
// and "two". A null text, as for a section a command does not have, gives no paragraphs.
std::vector<std::string> Paragraphs(const char* text) {
    std::vector<std::string> paragraphs;
    if (!text) return paragraphs;
    std::string all = text;
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find("\n\n", at);
        if (end == std::string::npos) end = all.size();
        std::string p = all.substr(at, end - at);
        while (!p.empty() && p.back() == '\n') p.pop_back();
        // A run of four newlines leaves an empty piece between two breaks, which is dropped.
        if (!p.empty()) paragraphs.push_back(p);
        at = end + 2;
    }
    return paragraphs;
}

// Two spaces at the start mark text that is already laid out and must not be filled. Only the
// start is looked at, so the first line decides for the whole paragraph.
bool IsTable(const std::string& paragraph) { return paragraph.compare(0, 2, "  ") == 0; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    // With <= an empty text still gives one empty line, so ProgramHelp can take element 0. A text
    // that ends in a newline gives an empty last line, which the callers that loop over lines
    // skip.
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// Words filled into lines of at most kWidth characters, the first line
// after firstIndent characters already written, the others indented by
// indent spaces.
std::string Fill(const std::string& text, size_t firstIndent, size_t indent) {
    std::string out, line;
    size_t lineStart = firstIndent;
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\n')) ++at;
        if (at >= text.size()) break;
        size_t end = text.find_first_of(" \n", at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end;
        // The 1 is the space before the word. After 28 columns and 45 characters a word of 5 ends
        // at 79 and stays; one of 6 moves to the next line. A word too long for any line is put on
        // one alone, never split.
        if (!line.empty() && lineStart + line.size() + 1 + word.size() > kWidth) {
            // Only lines after the first get their indent here; the caller has already written
            // what stands before the first.
            out += line + "\n" + std::string(indent, ' ');
            line.clear();
            lineStart = indent;
        }
        line += (line.empty() ? "" : " ") + word;
    }
    // The result ends in a newline even for an empty text, so callers add none.
    return out + line + "\n";
}

std::string OptionLabel(const OPTION_ROW& row) {
    std::string label = "  ";
    // A shortName of 0 means the option has only its long form.
    if (row.shortName) label += std::string("-") + row.shortName + ", ";
    label += std::string("--") + row.name;
    if (row.argument) label += std::string(" ") + row.argument;
    return label;
}

// Without full, only the short help is given. With it, more is joined by a space unless it begins
// with a comma, semicolon or colon: "a file" and ", or a pipe" become "a file, or a pipe".
std::string OptionText(const OPTION_ROW& row, bool full) {
    std::string text = row.help;
    // The rest goes on the first line's sentence, or after its comma.
    if (full && row.more) text += std::string(strchr(",;:", row.more[0]) ? "" : " ") + row.more;
    return text;
}

std::string HelpOption(const OPTION_ROW& row, bool full) {
    std::string label = OptionLabel(row);
    std::string text = Fill(OptionText(row, full), kHelpColumn, kHelpColumn);
    // At least one space must part label and text. A label of 27 characters still shares the line;
    // from 28 on it stands alone and the text begins on the next line, at the same column.
    if (label.size() + 1 > kHelpColumn) return label + "\n" + std::string(kHelpColumn, ' ') + text;
    return label + std::string(kHelpColumn - label.size(), ' ') + text;
}

// The groups in the order they first appear, which is the order they are printed in. Rows of one
// group need not stand together, since the printers go through all options for each group.
std::vector<std::string> Groups(const std::vector<OPTION_ROW>& options) {
    std::vector<std::string> groups;
    for (const OPTION_ROW& o : options) {
        bool known = false;
        for (const std::string& g : groups) known = known || g == o.group;
        if (!known) groups.push_back(o.group);
    }
    return groups;
}

// count paragraphs from the first, and the tables that follow the last.
std::string HelpParagraphs(const char* text, size_t first, size_t count) {
    std::string out;
    std::vector<std::string> paragraphs = Paragraphs(text);
    // Tables go on being printed after count is reached, up to the next ordinary paragraph. With
    // first 0 and count 1, a text, two tables and a text give the first three. A table within the
    // count uses up a place like any other paragraph.
    for (size_t i = first; i < paragraphs.size() && (i < first + count || IsTable(paragraphs[i])); ++i) {
        out += "\n";
        out += IsTable(paragraphs[i]) ? paragraphs[i] + "\n" : Fill(paragraphs[i], 0, 0);
    }
    return out;
}

// ---------------------------------------------------------------------------
// roff

// Text as roff reads it literally: backslashes and hyphens escaped, a line
// that begins with a dot or an apostrophe guarded.
std::string Roff(const std::string& text) {
    std::string out;
    bool lineStart = true;
    for (char c : text) {
        // A dot or an apostrophe at the start of a line would make roff take the line as a
        // request. The \& prints nothing but keeps the character from being first.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        // Each character is escaped once, so only plain text may be passed in: font changes such
        // as \fB would be printed literally.
        if (c == '\\') out += "\\e";
        else if (c == '-') out += "\\-";
        else out += c;
        lineStart = c == '\n';
    }
    return out;
}

std::string RoffParagraphs(const char* text) {
    std::string out;
    for (const std::string& p : Paragraphs(text)) {
        if (IsTable(p)) {
            // Between .nf and .fi roff keeps the line breaks, which hold a table's rows apart.
            out += ".PP\n.nf\n" + Roff(p) + "\n.fi\n";
        } else {
            // Joined into one line, so that a line of the source that begins with a space cannot
            // force a break in the middle of the paragraph.
            std::string filled = p;
            for (char& c : filled)
                if (c == '\n') c = ' ';
            out += ".PP\n" + Roff(filled) + "\n";
        }
    }
    return out;
}

std::string RoffOption(const OPTION_ROW& row) {
    std::string label;
    // The markup is written by hand and only the names go through Roff, which would otherwise
    // escape the backslashes of the font changes.
    if (row.shortName) label = "\\fB\\-" + std::string(1, row.shortName) + "\\fR, ";
    label += "\\fB\\-\\-" + Roff(row.name) + "\\fR";
    if (row.argument) label += " \\fI" + Roff(row.argument) + "\\fR";
    // .TP takes the next line as the tag and what follows as its indented text, so the label must
    // stay on one line.
    return ".TP\n" + label + "\n" + Roff(OptionText(row, true)) + "\n";
}

}  // namespace

const std::vector<OPTION_ROW>& HelpOptions() {
    // Built on the first call and kept. The callers take begin() and end() from two separate
    // calls, which works only because both give the same vector.
    static const std::vector<OPTION_ROW> rows = {
        {"help", 'h', nullptr, "help", "the options and what the command does, in short", nullptr},
        {"help-all", 0, nullptr, "help", "every option at length, the exit status and examples", nullptr},
    };
    return rows;
}

const COMMAND_MANUAL* FindCommandManual(const std::string& name) {
    // Names must match exactly; null tells the caller that there is no such command.
    for (const COMMAND_MANUAL* m : CommandManuals())
        if (name == m->name) return m;
    return nullptr;
}

std::string ProgramHelp() {
    std::string out = "usage: vexa COMMAND [options]\n" + HelpParagraphs(kProgramDescription, 0, 1) + "\ncommands:\n";
    // Each command with its arguments, without its options.
    const size_t column = 30;
    for (const COMMAND_MANUAL* m : CommandManuals()) {
        // The first synopsis line must begin with "vexa ", whose five characters are cut off
        // unchecked.
        std::string label = "  " + Lines(m->synopsis)[0].substr(strlen("vexa "));
        // The two literals join into one, a space, a bracket and a hyphen: the label ends where
        // the first optional switch begins. Where nothing is found, find gives npos and substr
        // keeps the whole label.
        label = label.substr(0, label.find(" ["  "-"));
        // "vexa copy IN OUT [options]" would come out as "  copy IN OUT", 13 characters, followed
        // by 17 spaces up to column 30.
        label = label.substr(0, label.find(" [options]"));
        if (label.size() + 1 > column) out += label + "\n" + std::string(column, ' ');
        else out += label + std::string(column - label.size(), ' ');
        out += Fill(m->summary, column, column);
    }
    // The description goes on from its second paragraph. A count larger than what is left does no
    // harm, as the loop stops at the last one.
    out += HelpParagraphs(kProgramDescription, 1, 100);
    return out;
}

// The short form has the description's first paragraph, with any tables right after it, and each
// option's first text. The full form has everything, with exit status and examples where the
// manual gives them.
std::string CommandHelp(const COMMAND_MANUAL& manual, bool full) {
    std::string out;
    std::vector<std::string> usage = Lines(manual.synopsis);
    for (size_t i = 0; i < usage.size(); ++i)
        if (!usage[i].empty()) out += (i ? "       " : "usage: ") + usage[i] + "\n";
    out += HelpParagraphs(manual.description, 0, full ? 1000 : 1);
    // A copy, because the manual is shared and must not gain the help rows. Added at the end, they
    // come last unless the command has options in the same group.
    std::vector<OPTION_ROW> options = manual.options;
    options.insert(options.end(), HelpOptions().begin(), HelpOptions().end());
    for (const std::string& group : Groups(options)) {
        out += "\n" + group + ":\n";
        for (const OPTION_ROW& o : options)
            if (group == o.group) out += HelpOption(o, full);
    }
    if (full) {
        if (manual.exitStatus) out += "\nexit status:" + HelpParagraphs(manual.exitStatus, 0, 1000);
        // Examples are printed as stored, with their own line breaks and indents; the exit status
        // is filled like a description.
        if (manual.examples) out += "\nexamples:\n\n" + std::string(manual.examples);
    } else {
        out += "\n" + Fill(std::string("vexa ") + manual.name +
                               " --help-all gives every option at length, what each exit status promises and "
                               "examples; man vexa has every command.",
                           0, 0);
    }
    return out;
}

// Assembles the man page section by section, going through the commands anew for each, so that
// they appear in the same order everywhere. Text from the records passes through Roff; the
// headings and font changes around it are roff already.
std::string ManualPage(const char* version) {
    std::string page = ".TH VEXA 1 \"\" \"Vexa AVI Codec " + Roff(version) + "\" \"User Commands\"\n";
    page += ".SH NAME\nvexa \\- " + Roff(kProgramName) + "\n";
    page += ".SH SYNOPSIS\n.nf\n";
    for (const COMMAND_MANUAL* m : CommandManuals())
        for (const std::string& line : Lines(m->synopsis))
            if (!line.empty()) page += Roff(line) + "\n";
    page += "\\fBvexa\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR | \\fB\\-\\-help\\-all\\fR\n";
    page += "\\fBvexa \\-\\-version\\fR\n.fi\n";
    page += ".SH DESCRIPTION\n" + RoffParagraphs(kProgramDescription);
    for (const COMMAND_MANUAL* m : CommandManuals())
        page += ".SS \"vexa " + Roff(m->name) + "\"\n" + RoffParagraphs(m->description);
    page += ".SH OPTIONS\n";
    for (const COMMAND_MANUAL* m : CommandManuals()) {
        page += ".SS \"vexa " + Roff(m->name) + "\"\n";
        std::vector<OPTION_ROW> options = m->options;
        options.insert(options.end(), HelpOptions().begin(), HelpOptions().end());
        // Grouped as in CommandHelp, so that the page and the terminal help list options in the
        // same order.
        for (const std::string& group : Groups(options)) {
            page += ".PP\n\\fI" + Roff(group) + "\\fR\n";
            for (const OPTION_ROW& o : options)
                if (group == o.group) page += RoffOption(o);
        }
    }
    page += ".SH \"EXIT STATUS\"\n" + RoffParagraphs(kProgramExitStatus);
    for (const COMMAND_MANUAL* m : CommandManuals())
        if (m->exitStatus) page += ".SS \"vexa " + Roff(m->name) + "\"\n" + RoffParagraphs(m->exitStatus);
    page += ".SH EXAMPLES\n";
    for (const COMMAND_MANUAL* m : CommandManuals()) {
        if (!m->examples) continue;
        // Each example: a line that says what it does, then the command line,
        // indented.
        for (const std::string& line : Lines(m->examples)) {
            if (line.empty()) continue;
            // The two spaces that mark a command line are cut off, since .RS does the indenting
            // here.
            if (IsTable(line)) page += ".PP\n.RS\n.nf\n" + Roff(line.substr(2)) + "\n.fi\n.RE\n";
            else page += ".PP\n" + Roff(line) + "\n";
        }
    }
    // Added without escaping, so kManualTrailer has to be written in roff.
    page += kManualTrailer;
    return page;
}
