#pragma once
// The subcommands of the keelmark command line. Each adds itself to the parser;
// its callback stores the exit status in `exitStatus`.

#include <CLI/CLI.hpp>

namespace keelmark::cli {

void AddInspectCommand(CLI::App& app, int& exitStatus);
void AddExportCommand(CLI::App& app, int& exitStatus);
void AddDialogCommand(CLI::App& app, int& exitStatus);

}  // namespace keelmark::cli
