// keelmark export MODEL -o OUT: opens the export dialog on the model without a
// window and runs it to the end: the build pipeline, the VMeshData switch, the
// tools in the order given, the hardpoints-only command, the Export command,
// then saving the host model when asked.

#include <algorithm>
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
#include <vector>

#include "cli/commands.h"
#include "cli/level_options.h"
#include "cli/terminal_site.h"
#include "host/model_file.h"
#include "tools/orient.h"
#include "ui/commands.h"
#include "ui/dialog_core.h"

namespace keelmark::cli {

namespace {

struct ExportArguments {
    std::string model;
    std::string output;
    std::string saveModel;
    std::string format;
    std::string up = "y";
    bool wire = false;
    bool noNormals = false;
    bool noVMeshData = false;
    bool noMaterials = false;
    bool noMat = false;
    bool promptMaterials = false;
    bool noOverwritePrompts = false;
    bool yes = false;
    bool no = false;
    bool lod = false;
    bool hardpointsOnly = false;
    // The tool commands, in the order the options stand on the command line.
    std::vector<int> tools;
    LevelArguments levels;
};

// The tool options, as CLI11 knows them, turned into the commands they run.
struct ToolOptions {
    CLI::Option* center = nullptr;
    CLI::Option* resize = nullptr;
    CLI::Option* realign = nullptr;
    CLI::Option* surface = nullptr;
};

ExportOptions optionsFrom(const ExportArguments& args) {
    ExportOptions options;
    options.wire = args.wire;
    options.normals = !args.noNormals;
    options.textureInclude = !args.noMaterials;
    options.textureExport = !args.noMat;
    options.promptTextureInclude = args.promptMaterials;
    options.overwriteModel = options.overwriteMat = !args.noOverwritePrompts;
    options.exportLOD = args.lod;
    return options;
}

int resizeCommand(const std::string& shipClass) {
    switch (*ShipClassNamed(shipClass)) {  // the option's check lets only the three names through
    case ShipClass::fighter: return kCommandResizeFighter;
    case ShipClass::cruiser: return kCommandResizeCruiser;
    case ShipClass::dreadnaught: return kCommandResizeDreadnaught;
    }
    return kCommandResizeFighter;
}

std::vector<int> toolsInOrder(const CLI::App& command, const ToolOptions& options) {
    std::vector<int> tools;
    std::size_t resizes = 0;
    for (const CLI::Option* option : command.parse_order()) {
        if (option == options.center) tools.push_back(kCommandCenter);
        if (option == options.resize) tools.push_back(resizeCommand(options.resize->results().at(resizes++)));
        if (option == options.realign) tools.push_back(kCommandRealignHardpoints);
        if (option == options.surface) tools.push_back(kCommandSurfaceMesh);
    }
    return tools;
}

bool isPositioning(int tool) {
    return tool == kCommandCenter || tool == kCommandResizeFighter || tool == kCommandResizeCruiser ||
           tool == kCommandResizeDreadnaught;
}

// Realigning and the surface mesh change only the host model; the model file
// shows them only when a later step builds from the host model again.
void noteToolsTheFileDoesNotShow(const ExportArguments& args) {
    if (!args.saveModel.empty()) return;
    for (auto tool = args.tools.begin(); tool != args.tools.end(); ++tool) {
        const bool rebuiltLater = std::any_of(tool + 1, args.tools.end(), isPositioning);
        const char* option = nullptr;
        // The replacement's hardpoints come from the markers as they stand then.
        if (*tool == kCommandRealignHardpoints && !rebuiltLater && !args.hardpointsOnly) option = "--realign";
        if (*tool == kCommandSurfaceMesh && !rebuiltLater) option = "--surface";
        if (option) {
            std::cerr << "keelmark: " << option
                      << " changes only the host model, which the model file does not show; --save-model keeps it\n";
        }
    }
}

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

// Embedded textures go beside the saved model, so that it is complete, or
// else into a temporary folder for the run.
ModelFileOptions loadOptionsFrom(const ExportArguments& args) {
    ModelFileOptions options;
    options.format = args.format;
    options.zUp = args.up == "z";
    if (!args.saveModel.empty()) {
        std::error_code ignored;
        options.textureFolder = std::filesystem::absolute(args.saveModel, ignored).parent_path().string();
    }
    return options;
}

Answer answerFrom(const ExportArguments& args) {
    if (args.yes) return Answer::yes;
    if (args.no) return Answer::no;
    return Answer::ask;
}

int runExport(const ExportArguments& args) {
    std::optional<std::time_t> stampTime;
    if (!stampTimeFromEnvironment(stampTime)) {
        std::cerr << "keelmark: " << kStampVariable << " is \"" << std::getenv(kStampVariable)
                  << "\", not a whole number of seconds that gives a date\n";
        return kExitUsage;
    }
    LoadedModel loaded;
    if (Status status = LoadModelFile(args.model, loadOptionsFrom(args), loaded); !status.ok()) {
        return ReportFailure(status);
    }
    for (const std::string& notice : loaded.notices) std::cerr << "keelmark: " << args.model << ": " << notice << '\n';
    HostModelPtr& host = loaded.model;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(args.output, error);
    if (error) {
        std::cerr << "keelmark: " << args.output << ": " << error.message() << '\n';
        return kExitFailure;
    }
    // Without "." and "..", as the file-save dialog gives a path: the mesh library name comes from its last folders.
    const std::string exportPath = absolute.lexically_normal().string();
    TerminalSite site(answerFrom(args), args.model, exportPath);
    ExportDialogCore dialog(host.get(), site, optionsFrom(args));
    dialog.setStampTime(stampTime);

    dialog.open();
    if (site.errorCount() > 0) return kExitFailure;
    if (args.noVMeshData) dialog.command(kCommandVMeshData);
    // A refused tool or mode changes nothing, and the run stops there.
    for (int tool : args.tools) {
        dialog.command(tool);
        if (site.errorCount() > 0) return kExitFailure;
    }
    if (args.hardpointsOnly) dialog.command(kCommandHardpointsOnly);
    if (site.errorCount() > 0) return kExitFailure;
    const MadeLevels levels =
        RunLevelSteps(dialog, args.levels, [](const std::string& line) { std::cerr << "keelmark: " << line << '\n'; });
    if (levels.status != kExitDone) return levels.status;
    noteToolsTheFileDoesNotShow(args);
    dialog.command(kCommandExport);
    if (site.errorCount() > 0) return kExitFailure;

    if (!args.saveModel.empty()) {
        if (Status status = SaveHostModel(*host, args.saveModel); !status.ok()) return ReportFailure(status);
    }
    return SaveLevels(args.levels, host.get(), levels, args.model);
}

}  // namespace

void AddExportCommand(CLI::App& app, int& exitStatus) {
    auto args = std::make_shared<ExportArguments>();
    CLI::App* command = app.add_subcommand("export", "Export a host model to a model file and its material file");
    command->add_option("MODEL", args->model, "the host model: JSON, OBJ, glTF, GLB, FBX, DAE, 3DS, PLY or STL")
        ->required();
    command->add_option("--format", args->format, "read MODEL in this format instead of the one its extension names")
        ->check(CLI::IsMember(std::vector<std::string>(std::begin(kModelFormats), std::end(kModelFormats))));
    command->add_option("--up", args->up, "the model's up axis: y (the default) or z, which is turned to y")
        ->check(CLI::IsMember({"y", "z"}));
    command->add_option("-o,--output", args->output, "the model file to write (.cmp or .3db)")
        ->required()
        ->check(
            [](const std::string& path) { return path.empty() ? std::string("the path is empty") : std::string(); });
    command->add_flag("--wire", args->wire, "add wire data");
    command->add_flag("--no-normals", args->noNormals, "leave out vertex normals");
    command->add_flag("--no-vmeshdata", args->noVMeshData, "leave out the mesh library branch");
    command->add_flag("--no-materials", args->noMaterials, "leave the materials out of the model file");
    command->add_flag("--no-mat", args->noMat, "write no material file");
    command->add_flag("--prompt-materials", args->promptMaterials, "ask whether a single model includes its materials");
    command->add_flag("--no-overwrite-prompts", args->noOverwritePrompts, "replace existing files without asking");
    CLI::Option* yes = command->add_flag("--yes", args->yes, "answer every question Yes");
    CLI::Option* no = command->add_flag("--no", args->no, "answer every question No");
    yes->excludes(no);
    command->add_option("--save-model", args->saveModel, "save the host model here after the export");
    CLI::Option* noVMeshData = command->get_option("--no-vmeshdata");
    CLI::Option* lod =
        command->add_flag("--lod", args->lod, "add the model to the existing OUT as its next level of detail");
    CLI::Option* hardpointsOnly =
        command->add_flag("--hardpoints-only", args->hardpointsOnly,
                          "keep the existing OUT and replace only its hardpoints by the model's");
    AddLevelOptions(*command, args->levels, {lod, hardpointsOnly, noVMeshData});
    ToolOptions tools;
    tools.center = command->add_flag("--center")->description("orient the model on its mount point HpMount");
    tools.resize = command->add_option("--resize")
                       ->description("resize to a ship class, then orient as --center does")
                       ->type_name("fighter|cruiser|dreadnaught")
                       ->check(CLI::IsMember({"fighter", "cruiser", "dreadnaught"}))
                       ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    tools.realign = command->add_flag("--realign")->description("realign the hardpoint markers with HpMount");
    tools.surface = command->add_flag("--surface")->description("add a surface mesh around the root part");
    command->callback([args, command, tools, &exitStatus] {
        args->tools = toolsInOrder(*command, tools);
        if (const std::string wrong = CheckLevelArguments(args->levels); !wrong.empty()) {
            throw CLI::ValidationError(wrong);
        }
        exitStatus = runExport(*args);
    });
}

}  // namespace keelmark::cli
