// keelmark export MODEL -o OUT: runs the export job of the model (cli/export_job.h)
// with the options given.

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/batch_inputs.h"
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/export_batch.h"
#include "cli/export_job.h"
#include "cli/level_options.h"
#include "cli/model_reading.h"
#include "cli/tool_options.h"
#include "cli/usage.h"
#include "document/worker_threads.h"
#include "host/model_file.h"

namespace keelmark::cli {

namespace {

// The command's arguments: the job, and the answer options that make its answer.
struct ExportArguments {
    ExportJob job;
    std::vector<std::string> models;
    bool yes = false;
    bool no = false;
    bool quiet = false;
    // For a batch (several models, or a folder).
    std::size_t workers = UsableCpuCount();
    bool failFast = false;
    std::string report;
};

constexpr const char* kStampVariable = "SOURCE_DATE_EPOCH";

// The stamp time that SOURCE_DATE_EPOCH sets: none when it is unset or empty.
// False when it holds anything but a whole number of seconds that the system
// can turn into a UTC date.
bool stampTimeFromEnvironment(std::optional<std::time_t>& time) {
    time.reset();
    const char* text = std::getenv(kStampVariable);
    if (!text || *text == '\0') return true;
    std::time_t seconds = 0;
    const char* end = text + std::strlen(text);
    const auto [last, error] = std::from_chars(text, end, seconds);
    std::tm date{};
    if (error != std::errc() || last != end || !gmtime_r(&seconds, &date)) return false;
    time = seconds;
    return true;
}

ExportBatch batchOf(const ExportArguments& args) {
    ExportBatch batch;
    batch.models = args.models;
    batch.outputFolder = args.job.output;
    batch.saveModelFolder = args.job.saveModel;
    batch.settings = args.job.settings;
    batch.yes = args.yes;
    batch.no = args.no;
    batch.workers = args.workers;
    batch.failFast = args.failFast;
    batch.report = args.report;
    return batch;
}

int runExport(const ExportArguments& args) {
    ExportContext context;
    context.quiet = args.quiet;
    if (!stampTimeFromEnvironment(context.stampTime)) {
        return ReportUsage("export", std::string(kStampVariable) + " is \"" + std::getenv(kStampVariable) +
                                         "\", not a whole number of seconds that gives a date");
    }
    if (IsBatch(args.models)) return RunExportBatch(batchOf(args), context);
    if (!args.report.empty() || args.failFast) {
        return ReportUsage("export", std::string(args.failFast ? "--fail-fast" : "--report") +
                                         " applies to a batch (several models, or a folder)");
    }
    ExportJob job = args.job;
    job.model = args.models.front();
    job.answer = AnswerFrom(args.yes, args.no);
    return RunExportJob(job, context).ok() ? kExitDone : kExitFailure;
}

}  // namespace

void AddExportCommand(CLI::App& app, int& exitStatus) {
    auto args = std::make_shared<ExportArguments>();
    CLI::App* command = app.add_subcommand("export", "Export a host model to a model file and its material file");
    command->add_option("MODEL", args->models, ModelArgumentHelp() + "; several, or folders, for a batch")->required();
    AddModelReadingOptions(*command, args->job.settings.reading);
    command
        ->add_option("-o,--output", args->job.output,
                     "the model file to write (.cmp or .3db); the output folder of a batch")
        ->required()
        ->check(
            [](const std::string& path) { return path.empty() ? std::string("the path is empty") : std::string(); });
    command->add_flag("--wire", args->job.settings.wire, "add wire data");
    command->add_flag("--no-normals", args->job.settings.noNormals, "leave out vertex normals");
    command->add_flag("--no-vmeshdata", args->job.settings.noVMeshData, "leave out the mesh library branch");
    command->add_flag("--no-materials", args->job.settings.noMaterials, "leave the materials out of the model file");
    command->add_flag("--no-mat", args->job.settings.noMat, "write no material file");
    command->add_flag("--prompt-materials", args->job.settings.promptMaterials,
                      "ask whether a single model includes its materials");
    command->add_flag("--no-overwrite-prompts", args->job.settings.noOverwritePrompts,
                      "replace existing files without asking");
    CLI::Option* yes = command->add_flag("--yes", args->yes, "answer every question Yes");
    CLI::Option* no = command->add_flag("--no", args->no, "answer every question No");
    yes->excludes(no);
    AddQuietFlag(*command, args->quiet);
    command->add_option("--save-model", args->job.saveModel, "save the host model here after the export");
    CLI::Option* lod = command->add_flag("--lod", args->job.settings.lod,
                                         "add the model to the existing OUT as its next level of detail");
    CLI::Option* hardpointsOnly =
        command->add_flag("--hardpoints-only", args->job.settings.hardpointsOnly,
                          "keep the existing OUT and replace only its hardpoints by the model's");
    AddFitOption(*command, args->job.settings.reading);
    AddLevelOptions(*command, args->job.settings.levels, {lod, hardpointsOnly, command->get_option("--no-vmeshdata")});
    std::vector<ToolOption> tools = AddToolOptions(*command);
    command->add_option("-j,--jobs", args->workers, "a batch's models exported side by side (default: the CPUs usable)")
        ->check(CLI::PositiveNumber);
    command->add_flag("--fail-fast", args->failFast, "a batch starts no more models after the first failure");
    command->add_option("--report", args->report, "write a batch's report to this JSON file");
    command->callback([args, command, tools, &exitStatus] {
        args->job.settings.tools = ToolsInOrder(*command, tools);
        for (const std::string& model : args->models) {
            if (const std::string wrong = CheckFit(args->job.settings.reading, model); !wrong.empty()) {
                exitStatus = ReportUsage("export", wrong);
                return;
            }
        }
        if (const std::string wrong = CheckLevelArguments(args->job.settings.levels); !wrong.empty()) {
            exitStatus = ReportUsage("export", wrong);
            return;
        }
        exitStatus = runExport(*args);
    });
}

}  // namespace keelmark::cli
