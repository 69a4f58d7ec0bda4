#include <iostream>

#include "cli/commands.h"

namespace keelmark::cli {

void AddInspectCommand(CLI::App& app, int& exitStatus) {
    app.add_subcommand("inspect", "not yet available")->callback([&exitStatus] {
        std::cerr << "keelmark: inspect is not available yet\n";
        exitStatus = 1;
    });
}

}  // namespace keelmark::cli
