// keelmark check FILE...: reports, one line each, what does not hold together in
// a model file and its material library, or in a material file given alone.
// Several files, or folders searched for model files, are checked side by side.

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/batch_inputs.h"
#include "cli/batch_report.h"
#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/material_source.h"
#include "cli/usage.h"
#include "document/text.h"
#include "document/worker_threads.h"
#include "files/file_check.h"
#include "materials/material_check.h"
#include "utf/utf_reader.h"

namespace keelmark::cli {

namespace {

struct CheckArguments {
    std::vector<std::string> files;
    std::string mat;
    std::size_t workers = UsableCpuCount();
    bool failFast = false;
    bool quiet = false;
    std::string report;
};

// Prints the findings of the file to `out`, each led by the file, and counts
// its faults; a failed status when the file or its materials cannot be read.
Status checkFile(const std::string& file, const std::string& mat, std::ostream& out, int& faults) {
    faults = 0;
    NodeTree model;
    if (Status status = LoadUtfFile(file, model); !status.ok()) return status;
    std::vector<CheckFinding> findings;
    if (LowerExtensionOf(file) == "mat" && mat.empty()) {
        findings = CheckMaterialFile(model);
    } else {
        MaterialSource materials;
        if (Status status = FindMaterials(file, mat, model, materials); !status.ok()) return status;
        findings = CheckModelFile(model, materials.tree);
    }
    for (const CheckFinding& finding : findings) {
        out << file << ": " << (finding.fault ? "" : "notice: ") << finding.text << '\n';
        faults += finding.fault ? 1 : 0;
    }
    return Status::Ok();
}

int runCheck(const CheckArguments& args) {
    int faults = 0;
    if (Status status = checkFile(args.files.front(), args.mat, std::cout, faults); !status.ok())
        return ReportFailure(status);
    std::cout.flush();
    return faults > 0 || !std::cout ? kExitFailure : kExitDone;
}

BatchItem checkItem(const std::string& file, std::ostream& out, std::ostream& err) {
    int faults = 0;
    if (Status status = checkFile(file, "", out, faults); !status.ok()) return FailedItem(status, err);
    BatchItem item;
    item.end = faults > 0 ? ItemEnd::failed : ItemEnd::done;
    if (faults > 0) item.message = std::to_string(faults) + (faults > 1 ? " problems" : " problem");
    return item;
}

int runCheckBatch(const CheckArguments& args) {
    const auto start = std::chrono::steady_clock::now();
    if (!args.mat.empty()) {
        return ReportUsage("check", "--mat names the material file of one model file, not of several");
    }
    std::vector<BatchInput> inputs;
    if (Status status = FindBatchInputs(args.files, {"cmp", "3db"}, inputs); !status.ok()) return ReportFailure(status);
    InterruptGuard guard;
    BatchSettings settings = CommandBatchSettings(args.workers, args.failFast, args.quiet);
    settings.doneWord = "passed";
    settings.failedWord = "failed";
    const std::vector<std::string> names = InputPaths(inputs);
    const std::vector<BatchItem> items = RunBatch(
        names, settings,
        [&](std::size_t i, std::ostream& out, std::ostream& err) { return checkItem(names[i], out, err); },
        InterruptGuard::interrupted());
    const int exitStatus = EndBatchCommand({"check", 0, 0, &items}, args.report, settings, start);
    // The findings go to standard output: a failure to write them fails the run.
    std::cout.flush();
    return !std::cout && exitStatus == kExitDone ? kExitFailure : exitStatus;
}

}  // namespace

void AddCheckCommand(CLI::App& app, int& exitStatus) {
    auto args = std::make_shared<CheckArguments>();
    CLI::App* command = app.add_subcommand("check", "Report what is inconsistent in a model file and its materials");
    command
        ->add_option("FILE", args->files,
                     "the model file (.cmp or .3db), or a material file (.mat); several, or folders, for a batch")
        ->required();
    command->add_option("--mat", args->mat, "the material file (default: the model file's own, else FILE.mat)");
    command->add_option("-j,--jobs", args->workers, "a batch's files checked side by side (default: the CPUs usable)")
        ->check(CLI::PositiveNumber);
    command->add_flag("--fail-fast", args->failFast, "a batch starts no more files after the first failure");
    command->add_option("--report", args->report, "write a batch's report to this JSON file");
    AddQuietFlag(*command, args->quiet);
    command->callback(
        [args, &exitStatus] { exitStatus = IsBatch(args->files) ? runCheckBatch(*args) : runCheck(*args); });
}

}  // namespace keelmark::cli
