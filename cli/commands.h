#pragma once
// The subcommands of the keelmark command line. Each adds itself to the parser;
// its callback stores the exit status in `exitStatus`.

#include <CLI/CLI.hpp>

#include <iostream>

#include "document/status.h"

namespace keelmark::cli {

// The exit statuses of every subcommand.
constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;  // ended by SIGINT or SIGTERM

// Prints the failure on standard error as "keelmark: MESSAGE"; gives kExitFailure.
inline int ReportFailure(const Status& status) {
    std::cerr << "keelmark: " << status.message() << '\n';
    return kExitFailure;
}

void AddInspectCommand(CLI::App& app, int& exitStatus);
void AddExportCommand(CLI::App& app, int& exitStatus);
void AddExtractCommand(CLI::App& app, int& exitStatus);
void AddCheckCommand(CLI::App& app, int& exitStatus);
void AddDialogCommand(CLI::App& app, int& exitStatus);
void AddRenderCommand(CLI::App& app, int& exitStatus);
void AddViewCommand(CLI::App& app, int& exitStatus);

}  // namespace keelmark::cli
