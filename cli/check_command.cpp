// keelmark check FILE: reports, one line each, what does not hold together in
// a model file and its material library.

#include <iostream>
#include <memory>
#include <string>

#include "cli/commands.h"
#include "cli/material_source.h"
#include "files/file_check.h"
#include "utf/utf_reader.h"

namespace keelmark::cli {

namespace {

struct CheckArguments {
    std::string file;
    std::string mat;
};

int runCheck(const CheckArguments& args) {
    NodeTree model;
    if (Status status = LoadUtfFile(args.file, model); !status.ok()) return ReportFailure(status);
    MaterialSource materials;
    if (Status status = FindMaterials(args.file, args.mat, model, materials); !status.ok())
        return ReportFailure(status);
    int faults = 0;
    for (const CheckFinding& finding : CheckModelFile(model, materials.tree)) {
        std::cout << args.file << ": " << (finding.fault ? "" : "notice: ") << finding.text << '\n';
        faults += finding.fault ? 1 : 0;
    }
    std::cout.flush();
    return faults > 0 || !std::cout ? kExitFailure : kExitDone;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exitStatus) {
    auto args = std::make_shared<CheckArguments>();
    CLI::App* command = app.add_subcommand("check", "Report what is inconsistent in a model file and its materials");
    command->add_option("FILE", args->file, "the model file (.cmp or .3db)")->required();
    command->add_option("--mat", args->mat, "the material file (default: the model file's own, else FILE.mat)");
    command->callback([args, &exitStatus] { exitStatus = runCheck(*args); });
}

}  // namespace keelmark::cli
