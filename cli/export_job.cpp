#include "cli/export_job.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <set>
#include <system_error>

#include "host/model_file.h"
#include "model/mesh_grouping.h"
#include "ui/commands.h"
#include "ui/dialog_core.h"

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

bool isPositioning(int tool) {
    return tool == kCommandCenter || tool == kCommandResizeFighter || tool == kCommandResizeCruiser ||
           tool == kCommandResizeDreadnaught;
}

// Realigning and the surface mesh change only the host model; the model file
// shows them only when a later step builds from the host model again.
void noteToolsTheFileDoesNotShow(const ExportJob& job, const Console& console) {
    if (!job.saveModel.empty()) return;
    const std::vector<int>& tools = job.settings.tools;
    for (auto tool = tools.begin(); tool != tools.end(); ++tool) {
        const bool rebuiltLater = std::any_of(tool + 1, tools.end(), isPositioning);
        const char* option = nullptr;
        // The replacement's hardpoints come from the markers as they stand then.
        if (*tool == kCommandRealignHardpoints && !rebuiltLater && !job.settings.hardpointsOnly) option = "--realign";
        if (*tool == kCommandSurfaceMesh && !rebuiltLater) option = "--surface";
        if (option) {
            console.notice(std::string(option) +
                           " changes only the host model, which the model file does not show; --save-model keeps it");
        }
    }
}

// Embedded textures go beside the saved model, so that it is complete, or
// else into a temporary folder for the run.
ModelFileOptions loadOptionsFrom(const ExportJob& job, const ExportContext& context) {
    ModelFileOptions options;
    options.format = job.settings.format;
    options.zUp = job.settings.up == "z";
    options.interrupted = context.interrupted;
    if (!job.saveModel.empty()) {
        std::error_code ignored;
        options.textureFolder = std::filesystem::absolute(job.saveModel, ignored).parent_path().string();
    }
    return options;
}

Status reported(const Status& status, const Console& console) {
    console.notice(status.message());
    return status;
}

// The export path: absolute and without "." and "..", as the file-save dialog
// gives a path, since the mesh library name comes from its last folders.
Status exportPathOf(const ExportJob& job, msModel* host, std::string& exportPath) {
    std::string output = job.output;
    if (job.extensionByParts) output += GroupMeshes(host).size() > 1 ? ".cmp" : ".3db";
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(output, error);
    if (error) return Status::FileError(output, error.message());
    exportPath = absolute.lexically_normal().string();
    return Status::Ok();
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
Status runDialog(const ExportJob& job, msModel* host, const std::string& exportPath, const ExportContext& context,
                 const Console& console, ExportRecord& record) {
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
    noteToolsTheFileDoesNotShow(job, console);
    if (isInterrupted(context)) return interruption(job);
    dialog.command(kCommandExport);
    recordExport(site, host, record);
    return site.firstError();
}

}  // namespace

Status RunExportJob(const ExportJob& job, const ExportContext& context, ExportRecord* record) {
    const Console console(context.quiet, *context.messages);
    ExportRecord ignored;
    ExportRecord& filled = record ? *record : ignored;
    LoadedModel loaded;
    if (Status status = LoadModelFile(job.model, loadOptionsFrom(job, context), loaded); !status.ok()) {
        return isInterrupted(context) ? interruption(job) : reported(status, console);
    }
    for (const std::string& notice : loaded.notices) console.notice(job.model + ": " + notice);
    HostModelPtr& host = loaded.model;
    std::string exportPath;
    if (Status status = exportPathOf(job, host.get(), exportPath); !status.ok()) return reported(status, console);
    if (isInterrupted(context)) return interruption(job);
    if (Status status = runDialog(job, host.get(), exportPath, context, console, filled); !status.ok()) return status;
    if (!job.saveModel.empty()) {
        if (isInterrupted(context)) return interruption(job);
        if (Status status = SaveHostModel(*host, job.saveModel); !status.ok()) return reported(status, console);
        console.written(job.saveModel, HostModelFigures(host.get()));
        filled.outputs.push_back(job.saveModel);
    }
    return Status::Ok();
}

}  // namespace keelmark::cli
