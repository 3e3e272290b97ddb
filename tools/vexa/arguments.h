// The command line of vexa: options of each command, and the errors that end
// a run with one line on standard error.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "tools/vexa/manual.h"

// An error that ends the run: the message is printed after "vexa: " as one
// line, and the program exits with exitCode.
class VexaError : public std::runtime_error {
public:
    VexaError(const std::string& message, int exitCode = 1)
        : std::runtime_error(message), exitCode_(exitCode) {}
    int exitCode() const { return exitCode_; }

private:
    int exitCode_;
};

// Formats like printf and throws a VexaError.
[[noreturn]] void Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for a misused command line (exit code 2).
[[noreturn]] void FailUsage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The parsed command line of one command: "--name value", "--name=value",
// "-x value" and flags, in any order with the positional arguments; "--"
// ends the options. The options are those of the command's manual, and
// --help and --help-all.
class Arguments {
public:
    Arguments(const char* command, int argc, char** argv);

    // --help or --help-all was given: prints the command's help to standard
    // output and answers true.
    bool PrintedHelp() const;

    bool Has(const char* name) const;
    // The value of an option, or fallback when it was not given.
    std::string Value(const char* name, const std::string& fallback = std::string()) const;
    // A whole number within [minimum, maximum]; fallback when not given.
    long Number(const char* name, long fallback, long minimum, long maximum) const;
    // One of the given words; fallback when not given.
    std::string Choice(const char* name, const std::vector<std::string>& words,
                       const std::string& fallback) const;

    const std::vector<std::string>& positional() const { return positional_; }
    const char* command() const { return command_; }
    // The options given, as words of a command line ("--name=value",
    // "--name"), in their order, but for those named in leaveOut.
    std::vector<std::string> OptionWords(const std::vector<std::string>& leaveOut) const;

private:
    const char* command_;
    const COMMAND_MANUAL* manual_;
    std::vector<OPTION_ROW> specs_;
    std::vector<std::pair<std::string, std::string>> given_;
    std::vector<std::string> positional_;
};
