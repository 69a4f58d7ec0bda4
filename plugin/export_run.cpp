// The flows of an export: the build pipeline that fills the document when the
// dialog opens, the full rebuild, the level-of-detail step, the Filename and
// Export commands, and closing.

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "document/text.h"
#include "materials/material_library.h"
#include "model/compound.h"
#include "model/hardpoints.h"
#include "model/mesh_grouping.h"
#include "model/mesh_library.h"
#include "model/mesh_lists.h"
#include "ui/export_dialog.h"

namespace keelmark {

namespace {

constexpr const char* kOverwriteCaption = "File Overwrite";
constexpr const char* kSaveFilter =
    "Vantaro Compound Model (*.cmp )|*.cmp|Vantaro Single Model (*.3db)|*.3db|All Files (*.*)|*.*||";

bool FileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
}

std::string OverwriteQuestion(const std::string& path) { return "This will overwrite \n" + path + "\n\nContinue?"; }

std::string AddLevelQuestion(int level, const std::string& path) {
    return "This will add LOD" + std::to_string(level) + " to \n" + path + "\n\nContinue?";
}

// A model file whose name ends in ".mat" (in any case, as names are on the game's
// platform) is its own material file.
bool IsOwnMaterialFile(const std::string& exportPath) {
    const std::string materials = MaterialFilePath(exportPath);
    return std::equal(materials.begin(), materials.end(), exportPath.begin(), exportPath.end(), [](char a, char b) {
        return AsciiLower(a) == AsciiLower(b);
    });
}

}  // namespace

std::string MaterialFilePath(const std::string& exportPath) {
    // Only a '.' in the file name counts; one in a folder name would put the file elsewhere.
    const std::size_t nameStart = FolderOf(exportPath).size();
    const std::size_t dot = exportPath.rfind('.');
    const std::size_t end = dot == std::string::npos || dot < nameStart ? exportPath.size() : dot;
    return exportPath.substr(0, end) + ".mat";
}

// --- Building ---

void ExportDialog::runBuildPipeline() {
    if (!runBuildSteps() || !levelOfDetailStep() || !includeMaterialsAtStart()) return;
    site_.expandNode(build_.tree.root());
}

// Grouping, mesh lists, compound structure, mesh library and hardpoints. The
// grouping hands its groups over in a list, so no scratch content needs clearing.
bool ExportDialog::runBuildSteps() {
    const std::vector<MeshGroup> groups = GroupMeshes(build_.host);
    if (!reportFault(BuildMeshLists(build_, groups), false)) return false;
    if (!reportFault(BuildCompoundStructure(build_, options_.wire), false)) return false;
    BuildMeshLibrary(build_, options_.normals);
    if (!reportFault(BuildHardpointList(build_), false)) return false;
    InsertHardpoints(build_);
    return true;
}

// Replaces the document and the lists by a fresh build from the host model.
// Orienting the model on its mount point joins here with the positioning tools.
bool ExportDialog::fullRebuild() {
    build_.tree.deleteChildren(nullptr);
    build_.keptMeshBuffer = DataBlock();
    build_.levelNumber = 0;
    build_.lists.clearNodeLinks();
    build_.lists.clear();
    fault_.reset();
    return runBuildSteps();
}

bool ExportDialog::levelOfDetailStep() {
    // Merging into the existing file takes the rebuild's place with the level-of-detail work.
    if (options_.exportLOD) reportNotAvailable("Merging a level of detail");
    if (!fullRebuild()) return false;
    if (UtfNode* first = build_.tree.root()) {
        site_.expandNode(first);
        UtfNode* below = first->firstChild() ? first->firstChild() : first->nextSibling();
        if (below) site_.expandNode(below);
    }
    return true;
}

// The materials at dialog start: always with TextureInclude on; a single model
// may ask instead. The answer leaves TextureInclude as it is.
bool ExportDialog::includeMaterialsAtStart() {
    const bool include = options_.textureInclude ||
                         (build_.lists.parts.size() == 1 && options_.promptTextureInclude &&
                          site_.askYesNo("Include Materials", "Would you like to include materials?"));
    if (!include) return true;
    const Status status = BuildMaterialLibrary(build_.tree, build_.host, &textures_);
    if (!status.ok()) site_.reportError(status);
    return status.ok();
}

// --- Filename ---

void ExportDialog::chooseFilename() {
    SaveFileRequest request;
    request.defaultExtension = build_.tree.findNode("Cmpnd", nullptr, true, true) ? "cmp" : "3db";
    request.initialFileName = "*.cmp";
    request.filter = kSaveFilter;
    const std::string lastFile = site_.profile().readString(kProfileSection, kProfileLastFile).value_or("");
    request.initialFolder = FolderOf(lastFile);
    const std::optional<std::string> chosen = site_.chooseSaveFile(request);
    if (!chosen) return;

    build_.exportPath = *chosen;
    UtfNode* library = build_.tree.findNode(build_.meshLibraryName, nullptr, true, true);
    build_.nameMeshLibrary();
    if (library) build_.tree.renameNode(library, build_.meshLibraryName);
    RestampLevel(build_.tree, build_.meshLibraryName, build_.levelNumber);
    StampPartReferences(build_);  // the wire data names the mesh library too
    if (FileExists(build_.exportPath)) joinExistingFile();
    site_.profile().writeString(kProfileSection, kProfileLastFile, build_.exportPath);
}

// A file already at the chosen path: the level-of-detail merge (with ExportLOD on)
// and then the hardpoints-only replacement (with HardpointsOnly on) join here.
void ExportDialog::joinExistingFile() {
    if (options_.exportLOD) reportNotAvailable("Merging a level of detail");
}

// --- Export ---

void ExportDialog::exportFiles() {
    if (fault_) {
        site_.reportError(fault_->status);
        return;
    }
    if (options_.textureExport && IsOwnMaterialFile(build_.exportPath)) {
        site_.reportError(Status::FileError(
            build_.exportPath, "the material file would replace the model file; choose a name not ending in .mat"));
        return;
    }
    if (!writeModelFile()) return;
    if (options_.textureExport && !writeMaterialFile()) return;
    close(Result::exported);
}

// Asks before replacing an existing file when `prompt` is on; true to go ahead.
bool ExportDialog::mayReplace(const std::string& path, const std::string& question, bool prompt) {
    return !prompt || !FileExists(path) || site_.askYesNo(kOverwriteCaption, question);
}

// False when the file could not be written; a No answer only skips it.
bool ExportDialog::writeModelFile() {
    const std::string& path = build_.exportPath;
    const std::string question =
        options_.exportLOD ? AddLevelQuestion(build_.levelNumber, path) : OverwriteQuestion(path);
    if (!mayReplace(path, question, options_.overwriteModel)) return true;
    const Status status = WriteUtfFile(build_.tree, names_, path);
    if (!status.ok()) site_.reportError(status);
    return status.ok();
}

// The material file is built in a document of its own, so the model document
// stays whole whatever happens here. The name dictionary is shared.
bool ExportDialog::writeMaterialFile() {
    NodeTree materials;
    materials.insertNode(nullptr, "\\", Position::last);
    Status status = BuildMaterialLibrary(materials, build_.host, &textures_);
    if (status.ok()) {
        const std::string path = MaterialFilePath(build_.exportPath);
        if (!mayReplace(path, OverwriteQuestion(path), options_.overwriteMat)) return true;
        status = WriteUtfFile(materials, names_, path);
    }
    if (!status.ok()) site_.reportError(status);
    return status.ok();
}

// --- Closing ---

void ExportDialog::close(Result result) {
    writeProfile();
    build_.tree.deleteChildren(nullptr);
    build_.keptMeshBuffer = DataBlock();
    result_ = result;
}

}  // namespace keelmark
