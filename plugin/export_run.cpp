#include "plugin/export_run.h"

#include <algorithm>
#include <cassert>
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
#include "model/wire_data.h"
#include "ui/dialog_texts.h"

namespace keelmark {

namespace {

bool FileExists(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::exists(path, error);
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

ExportRun::ExportRun(msModel* host, DialogSite& site, const ExportOptions& options)
    : site_(site), options_(options) {
    assert(host);
    build_.host = host;
    build_.tree.setObserver(site.treeObserver());
}

bool ExportRun::reportFault(const Status& status, bool fromWire) {
    if (status.ok()) return true;
    fault_ = BuildFault{status, fromWire};
    site_.reportError(status);
    return false;
}

void ExportRun::clearWireFault() {
    if (fault_ && fault_->fromWire) fault_.reset();
}

void ExportRun::reportNotAvailable(const std::string& what) {
    site_.notify(NotAvailableNotice(what));
}

// --- Building ---

void ExportRun::runBuildPipeline() {
    if (!runBuildSteps() || !levelOfDetailStep() || !includeMaterialsAtStart()) return;
    site_.expandNode(build_.tree.root());
}

// Grouping, mesh lists, compound structure, mesh library and hardpoints. The
// grouping hands its groups over in a list, so no scratch content needs clearing.
bool ExportRun::runBuildSteps() {
    const std::vector<MeshGroup> groups = GroupMeshes(build_.host);
    if (!reportFault(BuildMeshLists(build_, groups), false)) return false;
    if (!reportFault(CheckObjectNames(build_.lists), false)) return false;
    nameMeshLibrary();
    // The part file names keep this id: the one formed before the Normals option sets the normal bit.
    BuildCompoundStructure(build_, build_.meshLibraryId());
    if (options_.wire && !reportFault(BuildWireData(build_), false)) return false;
    buildMeshLibrary();
    if (!reportFault(BuildHardpointList(build_), false)) return false;
    InsertHardpoints(build_);
    return true;
}

// Replaces the document and the lists by a fresh build from the host model.
// Orienting the model on its mount point joins here with the positioning tools.
bool ExportRun::fullRebuild() {
    build_.tree.deleteChildren(nullptr);
    build_.keptMeshBuffer = DataBlock();
    build_.levelNumber = 0;
    build_.lists.clear();
    fault_.reset();
    return runBuildSteps();
}

bool ExportRun::levelOfDetailStep() {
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
bool ExportRun::includeMaterialsAtStart() {
    const bool include = options_.textureInclude ||
                         (build_.lists.parts.size() == 1 && options_.promptTextureInclude &&
                          site_.ask(IncludeMaterialsQuestion()));
    return !include || includeMaterials();
}

bool ExportRun::includeMaterials() {
    const Status status = BuildMaterialLibrary(build_.tree, build_.host, &textures_);
    if (!status.ok()) site_.reportError(status);
    return status.ok();
}

void ExportRun::nameMeshLibrary() {
    if (!build_.nameMeshLibrary()) return;
    site_.setCaption(CaptionText(build_.exportPath));
    site_.setFilenameButtonText(FilenameButtonText(build_.exportPath));
}

void ExportRun::buildMeshLibrary() {
    const std::string entryName = build_.meshLibraryName;  // the entry as it stands; it takes the new name
    applyNormals();
    BuildMeshLibrary(build_, entryName);
    ShowModelFigures(site_, build_.lists);
}

void ExportRun::applyNormals() {
    build_.lists.vertexFormat = WithNormals(build_.lists.vertexFormat, options_.normals);
    nameMeshLibrary();
}

void ExportRun::restampReferences() {
    RestampLevel(build_.tree, build_.meshLibraryName, build_.levelNumber);
    StampPartReferences(build_);  // the wire data names the mesh library too
}

// --- Filename ---

void ExportRun::chooseFilename() {
    SaveFileRequest request;
    request.defaultExtension = build_.tree.findNode("Cmpnd", nullptr, true, true) ? "cmp" : "3db";
    request.initialFileName = "*.cmp";
    request.fileTypes = ModelFileTypes();
    const std::string lastFile = site_.profile().readString(kProfileSection, kProfileLastFile).value_or("");
    request.initialFolder = FolderOf(lastFile);
    const std::optional<std::string> chosen = site_.chooseSaveFile(request);
    if (!chosen) return;

    build_.exportPath = *chosen;
    UtfNode* library = build_.tree.findNode(build_.meshLibraryName, nullptr, true, true);
    nameMeshLibrary();
    if (library) build_.tree.renameNode(library, build_.meshLibraryName);
    restampReferences();
    if (FileExists(build_.exportPath)) joinExistingFile();
    site_.profile().writeString(kProfileSection, kProfileLastFile, build_.exportPath);
}

// A file already at the chosen path: the level-of-detail merge (with ExportLOD on)
// and then the hardpoints-only replacement (with HardpointsOnly on) join here.
void ExportRun::joinExistingFile() {
    if (options_.exportLOD) reportNotAvailable("Merging a level of detail");
}

// --- Export ---

bool ExportRun::exportFiles() {
    if (fault_) {
        site_.reportError(fault_->status);
        return false;
    }
    if (options_.textureExport && IsOwnMaterialFile(build_.exportPath)) {
        site_.reportError(Status::FileError(
            build_.exportPath, "the material file would replace the model file; choose a name not ending in .mat"));
        return false;
    }
    if (!writeModelFile()) return false;
    return !options_.textureExport || writeMaterialFile();
}

// Asks before replacing an existing file when `prompt` is on; true to go ahead.
bool ExportRun::mayReplace(const Question& question, bool prompt) {
    return !prompt || !FileExists(question.path) || site_.ask(question);
}

// False when the file could not be written; a No answer only skips it.
bool ExportRun::writeModelFile() {
    const std::string& path = build_.exportPath;
    const Question question =
        options_.exportLOD ? AddLevelQuestion(build_.levelNumber, path) : ReplaceFileQuestion(path);
    if (!mayReplace(question, options_.overwriteModel)) return true;
    const Status status = WriteUtfFile(build_.tree, names_, path);
    if (!status.ok()) site_.reportError(status);
    return status.ok();
}

// The material file is built in a document of its own, so the model document
// stays whole whatever happens here. The name dictionary is shared.
bool ExportRun::writeMaterialFile() {
    NodeTree materials;
    materials.insertNode(nullptr, "\\", Position::last);
    Status status = BuildMaterialLibrary(materials, build_.host, &textures_);
    if (status.ok()) {
        const std::string path = MaterialFilePath(build_.exportPath);
        if (!mayReplace(ReplaceFileQuestion(path), options_.overwriteMat)) return true;
        status = WriteUtfFile(materials, names_, path);
    }
    if (!status.ok()) site_.reportError(status);
    return status.ok();
}

// --- Closing ---

void ExportRun::close() {
    build_.tree.deleteChildren(nullptr);
    build_.keptMeshBuffer = DataBlock();
    textures_ = TextureCache();
}

}  // namespace keelmark
