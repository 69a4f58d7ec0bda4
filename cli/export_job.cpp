#include "cli/export_job.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <system_error>

#include "document/file_reader.h"
#include "document/replacing_file.h"
#include "document/text.h"
#include "host/model_file.h"
#include "model/mesh_grouping.h"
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
Status checkTargets(const ExportJob& job, const std::string& output) {
    std::vector<std::string> targets{output};
    if (!job.settings.noMat) targets.push_back(MaterialFilePath(output));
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

// The output with its extension: a batch's follows the model's parts.
std::string outputOf(const ExportJob& job, msModel* host) {
    if (!job.extensionByParts) return job.output;
    return job.output + (GroupMeshes(host).size() > 1 ? ".cmp" : ".3db");
}

bool isInterrupted(const ExportContext& context) { return context.interrupted && context.interrupted->load(); }

Status interruption(const ExportJob& job) { return Status::BadModel(job.model + ": interrupted"); }

// The distinct texture files that the model's materials name.
std::size_t countTextures(msModel* host) {
    std::set<std::string> paths;
    std::array<char, 4096> name{};
    for (int i = 0; i < msModel_GetMaterialCount(host); ++i) {
        msMaterial* material = msModel_GetMaterialAt(host, i);
        for (auto texture : {msMaterial_GetDiffuseTexture, msMaterial_GetAlphaTexture}) {
            name.fill('\0');
            texture(material, name.data(), static_cast<int>(name.size()) - 1);
            if (name[0] != '\0') paths.insert(name.data());
        }
    }
    return paths.size();
}

// The files written and kept, with the figures of the model file as written
// and of the host model's materials.
void recordExport(const TerminalSite& site, msModel* host, ExportRecord& record) {
    record.kept = site.keptFiles();
    for (const WrittenFile& file : site.writtenFiles()) {
        record.outputs.push_back(file.path);
        if (file.figures.kind != FileFigures::Kind::model) continue;
        record.parts = file.figures.parts;
        record.triangles = file.figures.triangles;
        record.hardpoints = file.figures.hardpoints;
    }
    record.materials = static_cast<std::size_t>(std::max(0, msModel_GetMaterialCount(host)));
    record.textures = countTextures(host);
}

// Runs the dialog on the loaded model to the end; the first error reported, else Ok.
Status runDialog(const ExportJob& job, msModel* host, const std::string& output, const ExportContext& context,
                 const Console& console, MadeLevels& levels, ExportRecord& record) {
    std::string exportPath;
    if (Status status = exportPathOf(output, exportPath); !status.ok()) return console.reported(status);
    TerminalSite site(job.answer, job.model, console);
    ExportDialogCore dialog(host, site, optionsFrom(job.settings));
    dialog.setStampTime(context.stampTime);
    dialog.shareTextures(context.textures);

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
    noteUnexpectedNames(output, dialog.build(), console);
    if (isInterrupted(context)) return interruption(job);
    dialog.command(kCommandExport);
    recordExport(site, host, record);
    return site.firstError();
}

// Writes the images the host model embeds into the saved model's image folder
// and has the materials name the files there. A file there with the same
// bytes is taken as it is; one with other bytes is replaced only after a Yes,
// and a No keeps it (the saved model names it then).
Status saveImages(const ExportJob& job, msModel& host, const Console& console) {
    if (host.embeddedFiles.empty()) return Status::Ok();
    const std::filesystem::path folder = ImageFolderOf(job.saveModel);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return Status::FileError(folder.string(), error.message());
    TerminalSite site(job.answer, job.model, console);
    for (const auto& [name, bytes] : host.embeddedFiles) {
        const std::string path = (folder / std::filesystem::path(name).filename()).string();
        std::string there;
        const bool exists = FileExists(path);
        const bool same = exists && ReadWholeFile(path, there).ok() && there == bytes;
        const bool write =
            !exists || (!same && (job.settings.noOverwritePrompts || site.ask(ReplaceFileQuestion(path))));
        if (write) {
            if (Status status = ReplaceFile(path, bytes); !status.ok()) return status;
            FileFigures figures;
            figures.bytes = bytes.size();
            console.written(path, figures);
        }
        for (const auto& material : host.materials) {
            for (std::string* texture : {&material->diffuseTexture, &material->alphaTexture})
                if (*texture == name) *texture = path;
        }
    }
    return Status::Ok();
}

Status saveModel(const ExportJob& job, msModel& host, const Console& console) {
    if (Status status = saveImages(job, host, console); !status.ok()) return status;
    if (Status status = SaveHostModel(host, job.saveModel); !status.ok()) return status;
    console.written(job.saveModel, HostModelFigures(&host));
    return Status::Ok();
}

}  // namespace

Status RunExportJob(const ExportJob& job, const ExportContext& context, ExportRecord* record) {
    const Console console(context.quiet, *context.messages);
    ExportRecord ignored;
    ExportRecord& filled = record ? *record : ignored;
    // A batch's output is known only once the model is loaded.
    if (!job.extensionByParts) {
        if (Status status = checkTargets(job, job.output); !status.ok()) return console.reported(status);
    }
    ModelFileOptions loadOptions = LoadOptionsFor(job.settings.reading);
    loadOptions.interrupted = context.interrupted;
    LoadedModel loaded;
    const Status read = context.loadModel ? context.loadModel(job.model, loadOptions, loaded)
                                          : LoadModelFile(job.model, loadOptions, loaded);
    if (!read.ok()) return isInterrupted(context) ? interruption(job) : console.reported(read);
    for (const std::string& notice : loaded.notices) console.notice(job.model + ": " + notice);
    HostModelPtr& host = loaded.model;
    const std::string output = outputOf(job, host.get());
    if (job.extensionByParts) {
        if (Status status = checkTargets(job, output); !status.ok()) return console.reported(status);
    }
    if (isInterrupted(context)) return interruption(job);
    MadeLevels levels;
    if (Status status = runDialog(job, host.get(), output, context, console, levels, filled); !status.ok())
        return status;
    if (!job.saveModel.empty()) {
        if (isInterrupted(context)) return interruption(job);
        if (Status status = saveModel(job, *host, console); !status.ok()) return console.reported(status);
        filled.outputs.push_back(job.saveModel);
    }
    return SaveLevels(job.settings.levels, host.get(), levels, job.model, console);
}

}  // namespace keelmark::cli
