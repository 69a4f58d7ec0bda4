#include "plugin/export_run.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <vector>

#include "document/file_reader.h"
#include "document/replacing_file.h"
#include "document/text.h"
#include "files/file_figures.h"
#include "materials/material_library.h"
#include "model/compound.h"
#include "model/hardpoints.h"
#include "model/hardpoints_only.h"
#include "model/level_of_detail.h"
#include "model/mesh_grouping.h"
#include "model/mesh_library.h"
#include "model/mesh_lists.h"
#include "model/wire_data.h"
#include "ui/dialog_texts.h"

namespace keelmark {

namespace {

// A model file whose name ends in ".mat" (in any case, as names are on the game's
// platform) is its own material file.
bool isOwnMaterialFile(const std::string& exportPath) {
    const std::string materials = MaterialFilePath(exportPath);
    return std::equal(materials.begin(), materials.end(), exportPath.begin(), exportPath.end(),
                      [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

}  // namespace

std::string MaterialFilePath(const std::string& exportPath) {
    // Only a '.' in the file name counts; one in a folder name would put the file elsewhere.
    const std::size_t nameStart = FolderOf(exportPath).size();
    const std::size_t dot = exportPath.rfind('.');
    const std::size_t end = dot == std::string::npos || dot < nameStart ? exportPath.size() : dot;
    return exportPath.substr(0, end) + ".mat";
}

ExportRun::ExportRun(msModel* host, DialogSite& site, ExportOptions& options) : site_(site), options_(options) {
    assert(host);
    build_.host = host;
    build_.tree.setObserver(site.treeObserver());
}

bool ExportRun::reportFault(const Status& status) {
    if (status.ok()) return true;
    fault_ = BuildFault{status, false};
    site_.reportError(status);
    return false;
}

void ExportRun::clearWireFault() {
    if (fault_ && fault_->fromWire) fault_.reset();
}

// The rest of the build is sound when only the wire data fails. A rebuild that
// meets the same failure again does not repeat it.
void ExportRun::keepWireFault(const Status& status) {
    if (status.ok()) return clearWireFault();
    const bool repeated = fault_ && fault_->fromWire && fault_->status.message() == status.message();
    fault_ = BuildFault{status, true};
    if (!repeated) site_.reportError(status);
}

// --- Building ---

// Then the level-of-detail step, whose fresh build with ExportLOD off would
// only make again what the build steps have just made (and tell their notices twice).
void ExportRun::runBuildPipeline() {
    if (!runBuildSteps()) return;
    joinExistingFile();
    expandTopNodes();
    if (!includeMaterialsAtStart()) return;
    site_.expandNode(build_.tree.root());
}

// Grouping, mesh lists, compound structure, mesh library and hardpoints. The
// grouping hands its groups over in a list, so no scratch content needs clearing.
bool ExportRun::runBuildSteps() {
    const std::vector<MeshGroup> groups = GroupMeshes(build_.host);
    if (!reportFault(BuildMeshLists(build_, groups))) return false;
    if (!reportFault(CheckObjectNames(build_.lists))) return false;
    nameMeshLibrary();
    // The part file names keep this id: the one formed before the Normals option sets the normal bit.
    BuildCompoundStructure(build_, build_.meshLibraryId());
    if (options_.wire) keepWireFault(BuildWireData(build_));
    buildMeshLibrary();
    // The build keeps the mesh buffer (a merge adds it) and stamps the references.
    // A branch left in with VMeshData off would keep its name through a Normals
    // switch, and VMeshData on would then add a second entry beside it.
    if (!options_.vmeshData) removeMeshLibrary();
    if (!reportFault(BuildHardpointList(build_))) return false;
    for (const std::string& notice : build_.hardpointNotices) site_.notify({"Hardpoint", notice});
    InsertHardpoints(build_);
    return true;
}

// Replaces the document and the lists by a fresh build from the host model. A
// wire fault stays until the build's wire step meets it again or not.
bool ExportRun::fullRebuild() {
    build_.tree.deleteChildren(nullptr);
    build_.keptMeshBuffer = DataBlock();
    build_.levelNumber = 0;
    build_.lists.clear();
    source_ = Source::host;
    if (fault_ && !fault_->fromWire) fault_.reset();
    return runBuildSteps();
}

// A fresh build, then what the modes make of the export file: a rebuild while
// ExportLOD is on must not put a single-level document in place of the file.
bool ExportRun::rebuildDocument() {
    if (!fullRebuild()) return false;
    joinExistingFile();
    return true;
}

bool ExportRun::levelOfDetailStep() {
    if (options_.exportLOD) {
        joinExistingFile();
    } else if (!rebuildDocument()) {
        return false;
    }
    expandTopNodes();
    return true;
}

void ExportRun::hardpointsOnlyStep() {
    if (options_.hardpointsOnly) {
        replaceHardpoints();
    } else {
        rebuildDocument();
    }
}

void ExportRun::expandTopNodes() {
    UtfNode* first = build_.tree.root();
    if (!first) return;
    site_.expandNode(first);
    UtfNode* below = first->firstChild() ? first->firstChild() : first->nextSibling();
    if (below) site_.expandNode(below);
}

// The materials at dialog start: always with TextureInclude on; a single model
// may ask instead. The answer leaves TextureInclude as it is. A merged document
// holds the file's materials already.
bool ExportRun::includeMaterialsAtStart() {
    if (source_ == Source::mergedFile) return true;
    const bool include = options_.textureInclude || (build_.lists.parts.size() == 1 && options_.promptTextureInclude &&
                                                     site_.ask(IncludeMaterialsQuestion()));
    return !include || includeMaterials();
}

bool ExportRun::includeMaterials() {
    const Status status = BuildMaterialLibrary(build_.tree, build_.host, &textures_);
    if (!status.ok()) site_.reportError(status);
    return status.ok();
}

void ExportRun::nameMeshLibrary() {
    if (build_.nameMeshLibrary()) showExportPath();
}

void ExportRun::showExportPath() {
    site_.setCaption(CaptionText(build_.exportPath));
    site_.setFilenameButtonText(FilenameButtonText(build_.exportPath));
}

void ExportRun::buildMeshLibrary() {
    const std::string entryName = build_.meshLibraryName;  // the entry as it stands; it takes the new name
    applyNormals();
    BuildMeshLibrary(build_, entryName);
}

void ExportRun::removeMeshLibrary() { build_.tree.removeChildren(build_.tree.root(), "VMeshLibrary"); }

void ExportRun::applyNormals() {
    build_.lists.vertexFormat = WithNormals(build_.lists.vertexFormat, options_.normals);
    nameMeshLibrary();
}

void ExportRun::restampReferences() {
    // In a document read from the file, the level's other references are the file's own.
    if (source_ == Source::host) RestampLevel(build_.tree, build_.meshLibraryName, build_.levelNumber);
    StampPartReferences(build_);  // the wire data names the mesh library too
}

bool ExportRun::readExportFileAgain() {
    const bool rereads = (source_ == Source::mergedFile && options_.exportLOD) ||
                         (source_ == Source::hardpointsFile && options_.hardpointsOnly);
    if (!rereads) return false;
    // The file was read at another path (Filename chose one without a file since):
    // nothing there gives its levels' library back, and the new level's entry alone
    // would leave them naming entries that are gone. The document is built afresh.
    if (FileExists(build_.exportPath)) {
        joinExistingFile();
    } else {
        fullRebuild();
    }
    return true;
}

// --- Switches ---

void ExportRun::textureIncludeStep() {
    // Switched on, the branches are built anew: a Yes at dialog start may have added them already.
    UtfNode* root = build_.tree.root();
    build_.tree.removeChildren(root, "material library");
    build_.tree.removeChildren(root, "texture library");
    if (!options_.textureInclude || !root) return;  // a build that failed early left no root node to hang them on
    includeMaterials();
}

void ExportRun::normalsStep() {
    if (!listsUsable()) return;
    // The level a merge added is a level of the format it was counted for: in the
    // other format it is counted and named again, so that its entry cannot take
    // the name of one of the file's own (the file's Level0 in that format).
    if (options_.vmeshData && source_ == Source::mergedFile) {
        rebuildDocument();
        return;
    }
    // With VMeshData off the branch stays away, but the name and the references follow the format.
    // A file read for its hardpoints keeps its own mesh library.
    if (options_.vmeshData && source_ != Source::hardpointsFile) {
        buildMeshLibrary();
    } else {
        applyNormals();
        restampReferences();
    }
}

void ExportRun::vmeshDataStep() {
    if (!options_.vmeshData) {
        removeMeshLibrary();
    } else if (!readExportFileAgain() && listsUsable()) {  // the file's own library comes back with it
        buildMeshLibrary();
    }
}

void ExportRun::wireStep() {
    if (!options_.wire) return removeWireData();
    // A file read for its hardpoints keeps its own wire data; the next build from the host model makes new.
    if (source_ == Source::hardpointsFile) return;
    if (listsUsable() && build_.tree.root()) keepWireFault(BuildWireData(build_));
}

void ExportRun::removeWireData() {
    RemoveWireData(build_);
    clearWireFault();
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
    // The names in a document read for its hardpoints are the file's own.
    UtfNode* library =
        source_ == Source::hardpointsFile ? nullptr : build_.tree.findNode(build_.meshLibraryName, nullptr, true, true);
    nameMeshLibrary();
    if (library) build_.tree.renameNode(library, build_.meshLibraryName);
    restampReferences();
    if (FileExists(build_.exportPath)) joinExistingFile();
    site_.profile().writeString(kProfileSection, kProfileLastFile, build_.exportPath);
}

// The export file meets the current model: with ExportLOD on the model is
// added as the file's next level, then with HardpointsOnly on the file comes
// back with the model's hardpoints. Each does nothing without a file.
void ExportRun::joinExistingFile() {
    if (options_.exportLOD) mergeLevel();
    if (options_.hardpointsOnly) replaceHardpoints();
}

// The merge adds the model of the last build; after a failed one there is none
// to add. A merged document is the file's: the parts' links to the old one's
// nodes resolve to null by themselves and take the new level's references, the
// run takes the level's number and name, and the wire data is made again for
// the new level's entry. A file that does not match is told, and the mode
// goes off (a document an earlier merge read is built afresh).
void ExportRun::mergeLevel() {
    if (!listsUsable()) return;
    LevelMerge merge = MergeLevelOfDetail(build_.tree, build_.lists.parts, build_.lists.vertexFormat,
                                          build_.keptMeshBuffer, build_.exportPath);
    switch (merge.outcome) {
    case LevelMerge::Outcome::noFile: return;
    case LevelMerge::Outcome::mismatched:
        site_.notify(MismatchedNotice(merge.notice));
        options_.exportLOD = false;
        dropFileDocument(Source::mergedFile);
        return;
    case LevelMerge::Outcome::merged: break;
    }
    source_ = Source::mergedFile;
    // The old links went with the old document; a part the file lacks keeps none.
    for (std::size_t i = 0; i < build_.lists.parts.size(); ++i) {
        build_.lists.parts[i].vmeshRefNode = build_.tree.handleOf(merge.levelReferences[i]);
    }
    build_.levelNumber = merge.levelNumber;
    build_.meshLibraryName = std::move(merge.meshLibraryName);  // the merge registered it
    showExportPath();
    if (options_.wire) keepWireFault(BuildWireData(build_));
}

void ExportRun::replaceHardpoints() {
    if (!listsUsable()) {  // no hardpoints without a build that went through
        site_.reportError(fault_->status);
        options_.hardpointsOnly = false;
        return;
    }
    HardpointsReplacement replacement = ReplaceHardpoints(build_);
    switch (replacement.outcome) {
    case HardpointsReplacement::Outcome::noFile: return;
    case HardpointsReplacement::Outcome::refused:
        site_.reportError(replacement.status);
        options_.hardpointsOnly = false;
        dropFileDocument(Source::hardpointsFile);
        return;
    case HardpointsReplacement::Outcome::mismatched:
        site_.notify(MismatchedNotice(replacement.notice));
        options_.hardpointsOnly = false;
        dropFileDocument(Source::hardpointsFile);
        return;
    case HardpointsReplacement::Outcome::replaced: source_ = Source::hardpointsFile; return;
    }
}

// A mode the file at the export path refused has gone off. A document that the
// mode read from an earlier file (the Filename command chose this one) does not
// stay: with the mode off the document is a build from the host model, as
// switching the mode off gives. Kept, the earlier file would be written over
// this one under the new path's names, and a later VMeshData on would bring
// back only the new level's entry.
void ExportRun::dropFileDocument(Source readByMode) {
    if (source_ == readByMode) fullRebuild();
}

// --- Tools ---

void ExportRun::runTool(const Tool& tool) {
    const ToolResult result = tool.run({build_.host, build_.lists, listsUsable() ? nullptr : &fault_->status});
    if (!result.status.ok()) return site_.reportError(result.status);
    if (!result.notice.empty()) site_.notify({std::string(tool.menuText), result.notice, MessageIcon::information});
    if (tool.rebuilds) rebuildToolResult();
    site_.showOutcome(result.outcome);
}

// The rebuild leaves out the material branches; a model changed by a tool keeps
// them while TextureInclude is on, so that what Export writes still holds the
// textures the option shows.
void ExportRun::rebuildToolResult() {
    if (rebuildDocument() && source_ == Source::host) textureIncludeStep();
}

// --- Vertex order ---

void ExportRun::reorderMeshBuffer(const std::function<void(ModelLists&)>& reorder) {
    reorder(build_.lists);
    buildMeshLibrary();
    if (!options_.vmeshData) removeMeshLibrary();
    if (options_.wire) keepWireFault(BuildWireData(build_));
}

// --- Export ---

bool ExportRun::exportFiles() {
    if (fault_) {
        site_.reportError(fault_->status);
        return false;
    }
    if (options_.textureExport && isOwnMaterialFile(build_.exportPath)) {
        site_.reportError(Status::FileError(
            build_.exportPath, "the material file would replace the model file; choose a name not ending in .mat"));
        return false;
    }
    if (!targetsReplaceable() || !writeModelFile()) return false;
    return !options_.textureExport || writeMaterialFile();
}

// A file that cannot be written is refused before any question about replacing it.
bool ExportRun::targetsReplaceable() {
    Status status = CheckReplaceable(build_.exportPath);
    if (status.ok() && options_.textureExport) status = CheckReplaceable(MaterialFilePath(build_.exportPath));
    if (!status.ok()) site_.reportError(status);
    return status.ok();
}

// Asks before replacing an existing file when `prompt` is on; true to go ahead.
bool ExportRun::mayReplace(const Question& question, bool prompt) {
    return !prompt || !FileExists(question.path) || site_.ask(question);
}

// False when the file could not be written; a No answer only skips it.
bool ExportRun::writeModelFile() {
    const std::string& path = build_.exportPath;
    // The question says what the write does: only a merged document adds a level.
    const Question question = options_.exportLOD && source_ == Source::mergedFile
                                  ? AddLevelQuestion(build_.levelNumber, path)
                                  : ReplaceFileQuestion(path);
    if (!mayReplace(question, options_.overwriteModel)) return true;
    const Status status = WriteUtfFile(build_.tree, names_, path);
    if (!status.ok()) site_.reportError(status);
    if (status.ok()) reportWritten(path, ModelFileFigures(build_.tree));
    return status.ok();
}

void ExportRun::reportWritten(const std::string& path, const FileFigures& figures) {
    site_.fileWritten({path, WithFileSize(path, figures)});
}

// The material file is built in a document of its own, so the model document
// stays whole whatever happens here. The name dictionary is shared, and so
// are the textures kept from the model file's build.
bool ExportRun::writeMaterialFile() {
    NodeTree materials;
    materials.insertNode(nullptr, "\\", Position::last);
    Status status = BuildMaterialLibrary(materials, build_.host, &textures_);
    bool skipped = false;
    if (status.ok()) {
        const std::string path = MaterialFilePath(build_.exportPath);
        skipped = !mayReplace(ReplaceFileQuestion(path), options_.overwriteMat);
        if (!skipped) status = WriteUtfFile(materials, names_, path);
        if (!skipped && status.ok()) reportWritten(path, MaterialFileFigures(materials));
    }
    if (skipped) return true;
    if (!status.ok()) site_.reportError(status);
    return status.ok();
}

// --- Closing ---

void ExportRun::close() {
    build_.tree.deleteChildren(nullptr);
    build_.keptMeshBuffer = DataBlock();
    textures_ = TextureCache(textures_.shared());
}

}  // namespace keelmark
