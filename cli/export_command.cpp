// keelmark export MODEL -o OUT: opens the export dialog on the model without a
// window and runs it to the end: the build pipeline, the VMeshData switch, the
// Export command, then saving the host model when asked.

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "cli/commands.h"
#include "cli/terminal_site.h"
#include "host/model_file.h"
#include "ui/commands.h"
#include "ui/dialog_core.h"

namespace keelmark::cli {

namespace {

struct ExportArguments {
    std::string model;
    std::string output;
    std::string saveModel;
    bool wire = false;
    bool noNormals = false;
    bool noVMeshData = false;
    bool noMaterials = false;
    bool noMat = false;
    bool promptMaterials = false;
    bool noOverwritePrompts = false;
    bool yes = false;
    bool no = false;
    // Options of work still to come: accepted, then refused.
    bool lod = false;
    bool hardpointsOnly = false;
    bool center = false;
    std::string resize;
    bool realign = false;
    bool surface = false;
};

ExportOptions OptionsFrom(const ExportArguments& args) {
    ExportOptions options;
    options.wire = args.wire;
    options.normals = !args.noNormals;
    options.textureInclude = !args.noMaterials;
    options.textureExport = !args.noMat;
    options.promptTextureInclude = args.promptMaterials;
    options.overwriteModel = options.overwriteMat = !args.noOverwritePrompts;
    return options;
}

// The first option given that this version cannot run yet, if any.
const char* UnsupportedOption(const ExportArguments& args) {
    if (args.lod) return "--lod";
    if (args.hardpointsOnly) return "--hardpoints-only";
    if (args.center) return "--center";
    if (!args.resize.empty()) return "--resize";
    if (args.realign) return "--realign";
    if (args.surface) return "--surface";
    return nullptr;
}

constexpr const char* kStampVariable = "SOURCE_DATE_EPOCH";

// The stamp time that SOURCE_DATE_EPOCH sets: none when it is unset or empty.
// False when it holds anything but a whole number of seconds that the system
// can turn into a UTC date.
bool StampTimeFromEnvironment(std::optional<std::time_t>& time) {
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

Answer AnswerFrom(const ExportArguments& args) {
    if (args.yes) return Answer::yes;
    if (args.no) return Answer::no;
    return Answer::ask;
}

int RunExport(const ExportArguments& args) {
    if (const char* option = UnsupportedOption(args)) {
        std::cerr << "keelmark: " << option << " is not supported yet\n";
        return kExitUsage;
    }
    std::optional<std::time_t> stampTime;
    if (!StampTimeFromEnvironment(stampTime)) {
        std::cerr << "keelmark: " << kStampVariable << " is \"" << std::getenv(kStampVariable)
                  << "\", not a whole number of seconds that gives a date\n";
        return kExitUsage;
    }
    HostModelPtr host;
    if (Status status = LoadHostModel(args.model, host); !status.ok()) return ReportFailure(status);
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(args.output, error);
    if (error) {
        std::cerr << "keelmark: " << args.output << ": " << error.message() << '\n';
        return kExitFailure;
    }
    // Without "." and "..", as the file-save dialog gives a path: the mesh library name comes from its last folders.
    const std::string exportPath = absolute.lexically_normal().string();
    TerminalSite site(AnswerFrom(args), args.model, exportPath);
    ExportDialogCore dialog(host.get(), site, OptionsFrom(args));
    dialog.setStampTime(stampTime);

    dialog.open();
    if (site.errorCount() > 0) return kExitFailure;
    if (args.noVMeshData) dialog.command(kCommandVMeshData);
    dialog.command(kCommandExport);
    if (site.errorCount() > 0) return kExitFailure;

    if (!args.saveModel.empty()) {
        if (Status status = SaveHostModel(*host, args.saveModel); !status.ok()) return ReportFailure(status);
    }
    return kExitDone;
}

}  // namespace

void AddExportCommand(CLI::App& app, int& exitStatus) {
    auto args = std::make_shared<ExportArguments>();
    CLI::App* command = app.add_subcommand("export", "Export a host model (JSON) to a model file and its material file");
    command->add_option("MODEL", args->model, "the host model file (JSON)")->required();
    command->add_option("-o,--output", args->output, "the model file to write (.cmp or .3db)")
        ->required()
        ->check([](const std::string& path) { return path.empty() ? std::string("the path is empty") : std::string(); });
    command->add_flag("--wire", args->wire, "add wire data");
    command->add_flag("--no-normals", args->noNormals, "leave out vertex normals");
    command->add_flag("--no-vmeshdata", args->noVMeshData, "leave out the mesh library branch");
    command->add_flag("--no-materials", args->noMaterials, "leave the materials out of the model file");
    command->add_flag("--no-mat", args->noMat, "write no material file");
    command->add_flag("--prompt-materials", args->promptMaterials,
                      "ask whether a single model includes its materials");
    command->add_flag("--no-overwrite-prompts", args->noOverwritePrompts, "replace existing files without asking");
    CLI::Option* yes = command->add_flag("--yes", args->yes, "answer every question Yes");
    CLI::Option* no = command->add_flag("--no", args->no, "answer every question No");
    yes->excludes(no);
    command->add_option("--save-model", args->saveModel, "save the host model here after the export");
    command->add_flag("--lod", args->lod, "export as a further level of detail (not supported yet)");
    command->add_flag("--hardpoints-only", args->hardpointsOnly, "replace only the hardpoints (not supported yet)");
    command->add_flag("--center", args->center, "orient the model on its mount point (not supported yet)");
    command->add_option("--resize", args->resize, "resize to a ship class (not supported yet)")
        ->check(CLI::IsMember({"fighter", "cruiser", "dreadnaught"}));
    command->add_flag("--realign", args->realign, "realign the hardpoints with HpMount (not supported yet)");
    command->add_flag("--surface", args->surface, "add a surface mesh (not supported yet)");
    command->callback([args, &exitStatus] { exitStatus = RunExport(*args); });
}

}  // namespace keelmark::cli
