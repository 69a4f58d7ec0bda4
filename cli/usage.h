#pragma once
// Usage errors, in one voice: "keelmark: COMMAND: what is wrong. Try
// 'keelmark COMMAND --help'." on standard error, exit status 2.

#include <CLI/CLI.hpp>

#include <string>

namespace keelmark::cli {

// Prints the usage error of `command` (empty: none was named) and gives kExitUsage.
int ReportUsage(const std::string& command, const std::string& what);

// Prints the parser's error in the command line's words: the command it came
// from, or, when no command was named or the first word names none, the list
// of commands. Gives kExitUsage.
int ReportParseError(const CLI::App& app, const CLI::ParseError& error);

// The parser's message in the command line's words ("--format needs a value:
// json, obj, ..."); `unexpected` are the arguments it did not expect, in order.
std::string ParseErrorText(const std::string& message, const std::vector<std::string>& unexpected);

}  // namespace keelmark::cli
