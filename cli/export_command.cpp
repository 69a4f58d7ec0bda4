#include <iostream>

#include "cli/commands.h"

namespace keelmark::cli {

void AddExportCommand(CLI::App& app, int& exitStatus) {
    app.add_subcommand("export", "not yet available")->callback([&exitStatus] {
        std::cerr << "keelmark: export is not available yet\n";
        exitStatus = 1;
    });
}

}  // namespace keelmark::cli
