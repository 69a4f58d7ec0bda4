#include "cli/export_job.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "document/file_reader.h"
#include "document/held_files.h"
#include "document/replacing_file.h"
#include "document/text.h"
#include "host/model_file.h"
#include "plugin/export_run.h"
#include "resources/commands.h"
#include "resources/tool_table.h"
#include "ui/dialog_core.h"
#include "ui/dialog_texts.h"

namespace keelmark::cli {

namespace {

ExportOptions optionsFrom(const ExportSettings& settings) {
    ExportOptions options;
    options.wire = settings.wire;
    options.normals = !settings.noNormals;
    options.textureInclude = !settings.noMaterials;
    options.textureExport = !settings.noMat;
    options.promptTextureInclude = settings.promptMaterials;
    options.overwriteModel = options.overwriteMat = !settings.noOverwritePrompts;
    options.exportLOD = settings.lod;
    return options;
}

bool rebuilds(int command) {
    const Tool* tool = ToolOf(command);
    return tool && tool->rebuilds;
}

// A tool that changes only the host model shows in the model file only when a
// later step builds from the host model again.
void noteToolsTheFileDoesNotShow(const ExportJob& job, const Console& console) {
    if (!job.saveModel.empty()) return;
    const std::vector<int>& tools = job.settings.tools;
    for (auto command = tools.begin(); command != tools.end(); ++command) {
        const Tool* tool = ToolOf(*command);
        if (!tool || tool->rebuilds || std::any_of(command + 1, tools.end(), rebuilds)) continue;
        // The replacement's hardpoints come from the markers as they stand then.
        if (tool->onlyMarkers && job.settings.hardpointsOnly) continue;
        console.notice(std::string(tool->flag) +
                       " changes only the host model, which the model file does not show; --save-model keeps it");
    }
}

Status reported(const Status& status, const Console& console) {
    console.notice(status.message());
    return status;
}

// The export path: absolute and without "." and "..", as the file-save dialog
// gives a path, since the mesh library name comes from its last folders.
Status exportPathOf(const std::string& output, std::string& exportPath) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(output, error);
    if (error) return Status::FileError(output, error.message());
    exportPath = absolute.lexically_normal().string();
    return Status::Ok();
}

// Every file the job may write can be: checked before the model is loaded and
// before any question.
Status checkTargets(const ExportJob& job) {
    std::vector<std::string> targets{job.output};
    if (!job.settings.noMat) targets.push_back(MaterialFilePath(job.output));
    if (!job.saveModel.empty()) targets.push_back(job.saveModel);
    for (const std::string& target : targets) {
        if (Status status = CheckReplaceable(target); !status.ok()) return status;
    }
    return Status::Ok();
}

// The folders a path names above its file, as given.
std::size_t foldersNamed(const std::string& path) {
    const std::filesystem::path given = std::filesystem::path(path).lexically_normal();
    std::size_t folders = 0;
    for (const auto& part : given.parent_path()) folders += part != "/" && part != "." && part != ".." ? 1 : 0;
    return folders;
}

// Names the game may not expect: a compound model under .3db or a single one
// under .cmp, and a mesh library name that the path's own folders do not give
// (the name is made of the file's name and the two folders above it).
void noteUnexpectedNames(const std::string& output, const ModelBuild& build, const Console& console) {
    const std::string extension = LowerExtensionOf(output);
    const bool compound = build.tree.findNode("Cmpnd", nullptr, true, true) != nullptr;
    if (compound && extension == "3db")
        console.notice("a compound model is written to " + output + "; the game expects .cmp");
    if (!compound && extension == "cmp")
        console.notice("a single model is written to " + output + "; the game expects .3db");
    const char* cause = extension.empty()          ? " has no extension"
                        : foldersNamed(output) < 2 ? " names fewer than two folders above the file"
                                                   : nullptr;
    if (cause && !build.meshLibraryName.empty()) {
        console.notice(output + cause + ": its mesh library is named " + build.meshLibraryName +
                       ", the name the game's files refer to it by");
    }
}

// Runs the dialog on the loaded model to the end; the first error reported, else Ok.
Status runDialog(const ExportJob& job, msModel* host, const std::string& exportPath, const ExportContext& context,
                 const Console& console, MadeLevels& levels) {
    TerminalSite site(job.answer, job.model, console);
    ExportDialogCore dialog(host, site, optionsFrom(job.settings));
    dialog.setStampTime(context.stampTime);

    dialog.open(exportPath);
    if (site.errorCount() > 0) return site.firstError();
    if (job.settings.noVMeshData) dialog.command(kCommandVMeshData);
    // A refused tool or mode changes nothing, and the run stops there.
    for (int tool : job.settings.tools) {
        dialog.command(tool);
        if (site.errorCount() > 0) return site.firstError();
    }
    if (job.settings.hardpointsOnly) dialog.command(kCommandHardpointsOnly);
    if (site.errorCount() > 0) return site.firstError();
    if (Status status = RunLevelSteps(dialog, job.settings.levels, console, levels); !status.ok()) return status;
    noteToolsTheFileDoesNotShow(job, console);
    if (context.takeDocument) return context.takeDocument(dialog.build());
    noteUnexpectedNames(job.output, dialog.build(), console);
    dialog.command(kCommandExport);
    return site.firstError();
}

// Writes the embedded images into the saved model's image folder and has the
// materials name the files there. A file there with the same bytes is taken
// as it is; one with other bytes is replaced only after a Yes, and a No keeps
// it (the saved model names it then).
Status saveImages(const ExportJob& job, const std::vector<HandedImage>& images, msModel& host, const Console& console) {
    if (images.empty()) return Status::Ok();
    const std::filesystem::path folder = ImageFolderOf(job.saveModel);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return Status::FileError(folder.string(), error.message());
    TerminalSite site(job.answer, job.model, console);
    for (const HandedImage& image : images) {
        const std::string path = (folder / std::filesystem::path(image.path).filename()).string();
        std::string there;
        const bool exists = FileExists(path);
        const bool same = exists && ReadWholeFile(path, there).ok() && there == image.bytes;
        const bool write =
            !exists || (!same && (job.settings.noOverwritePrompts || site.ask(ReplaceFileQuestion(path))));
        if (write) {
            if (Status status = ReplaceFile(path, image.bytes); !status.ok()) return status;
        }
        for (const auto& material : host.materials) {
            for (std::string* texture : {&material->diffuseTexture, &material->alphaTexture})
                if (*texture == image.path) *texture = path;
        }
    }
    return Status::Ok();
}

Status saveModel(const ExportJob& job, const std::vector<HandedImage>& images, msModel& host, const Console& console) {
    if (Status status = saveImages(job, images, host, console); !status.ok()) return status;
    if (Status status = SaveHostModel(host, job.saveModel); !status.ok()) return status;
    console.written(job.saveModel, HostModelFigures(&host));
    return Status::Ok();
}

}  // namespace

Status RunExportJob(const ExportJob& job, const ExportContext& context) {
    const Console console(context.quiet, *context.messages);
    if (Status status = checkTargets(job); !status.ok()) return reported(status, console);
    LoadedModel loaded;
    if (Status status = LoadModelFile(job.model, LoadOptionsFor(job.settings.reading), loaded); !status.ok()) {
        return reported(status, console);
    }
    for (const std::string& notice : loaded.notices) console.notice(job.model + ": " + notice);
    // The build reads the embedded images where the materials name them, from memory.
    std::vector<HeldFile> held;
    for (const HandedImage& image : loaded.images)
        held.push_back({image.path, std::make_shared<const std::string>(image.bytes)});
    const HeldFiles holding(std::move(held));
    HostModelPtr& host = loaded.model;
    std::string exportPath;
    if (Status status = exportPathOf(job.output, exportPath); !status.ok()) return reported(status, console);
    MadeLevels levels;
    if (Status status = runDialog(job, host.get(), exportPath, context, console, levels); !status.ok()) return status;
    if (!job.saveModel.empty()) {
        if (Status status = saveModel(job, loaded.images, *host, console); !status.ok())
            return reported(status, console);
    }
    return SaveLevels(job.settings.levels, host.get(), levels, job.model, console);
}

}  // namespace keelmark::cli
