#pragma once
// The tool options of the commands that build a model (export, render), made
// from the tool table: one option a tool, or one option with a value a group
// of tools, run in the order they stand on the command line.

#include <CLI/CLI.hpp>

#include <vector>

#include "resources/tool_table.h"

namespace keelmark::cli {

// A tool option as CLI11 knows it, with the tools it stands for: one for a
// flag, one per value for an option that takes a value.
struct ToolOption {
    CLI::Option* option = nullptr;
    std::vector<const Tool*> tools;
};

// Adds an option for every tool of the table; several mentions of an option
// with a value run its tool each time.
std::vector<ToolOption> AddToolOptions(CLI::App& command);

// The tool commands of the options given, in their order on the command line.
std::vector<int> ToolsInOrder(const CLI::App& command, const std::vector<ToolOption>& options);

}  // namespace keelmark::cli
