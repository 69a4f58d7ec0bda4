#pragma once
// What the commands print, and where. Standard output carries what a command
// produces (inspect's tree, check's findings); standard error carries
// everything said about the run: questions, notices, warnings, errors and
// summaries. A summary is a line of what went as asked: a file written
// ("wrote PATH: 3 parts, 120 triangles, 4 hardpoints, 5120 bytes"), a
// question answered by an option ("Replacing PATH (--yes)"), what a tool
// did. --quiet leaves the summaries out and keeps the rest.

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>

#include "document/file_reader.h"  // ShownPath
#include "document/status.h"
#include "files/file_figures.h"

namespace keelmark::cli {

class Console {
public:
    // Everything goes to `out`, standard error unless a caller gathers it.
    explicit Console(bool quiet = false, std::ostream& out = std::cerr) : quiet_(quiet), out_(&out) {}

    bool quiet() const { return quiet_; }
    std::ostream& out() const { return *out_; }
    // A summary line, unless quiet.
    void summary(const std::string& line) const;
    // A notice, warning or error: always printed, led by "keelmark: ".
    void notice(const std::string& text) const;
    // The status, its message printed as a notice.
    Status reported(const Status& status) const;
    // The summary of a file written whole, with the counts it holds.
    void written(const std::string& path, const FileFigures& figures) const;

private:
    bool quiet_;
    std::ostream* out_;
};

// Adds -q,--quiet to a command that writes files.
CLI::Option* AddQuietFlag(CLI::App& command, bool& quiet);

}  // namespace keelmark::cli
