#include "ui/export_dialog.h"

#include <array>
#include <cassert>
#include <utility>

#include "materials/material_library.h"
#include "model/mesh_library.h"
#include "model/wire_data.h"
#include "ui/commands.h"

namespace keelmark {

namespace {

// The flags kept in the profile, with their keys.
struct ProfileFlag {
    const char* key;
    bool ExportOptions::*flag;
};

constexpr std::array<ProfileFlag, 7> kProfileFlags{{
    {"TextureInclude", &ExportOptions::textureInclude},
    {"TextureExport", &ExportOptions::textureExport},
    {"ExportLOD", &ExportOptions::exportLOD},
    {"Overwrite_Model", &ExportOptions::overwriteModel},
    {"Overwrite_Mat", &ExportOptions::overwriteMat},
    {"PromptTextureInclude", &ExportOptions::promptTextureInclude},
    {"MoveRoot", &ExportOptions::moveRoot},
}};

// The flag that a plain switch command flips and that its check mark shows.
bool ExportOptions::*SwitchedFlag(int id) {
    switch (id) {
    case kCommandTexturesInclude: return &ExportOptions::textureInclude;
    case kCommandTexturesExport: return &ExportOptions::textureExport;
    case kCommandNormals: return &ExportOptions::normals;
    case kCommandWire: return &ExportOptions::wire;
    case kCommandVMeshData: return &ExportOptions::vmeshData;
    case kCommandPromptOverwriteModel: return &ExportOptions::overwriteModel;
    case kCommandPromptOverwriteMat: return &ExportOptions::overwriteMat;
    case kCommandPromptTextures: return &ExportOptions::promptTextureInclude;
    case kCommandLod: return &ExportOptions::exportLOD;
    case kCommandHardpointsOnly: return &ExportOptions::hardpointsOnly;
    case kCommandMoveRoot: return &ExportOptions::moveRoot;
    default: return nullptr;
    }
}

// The commands of later work, with the names they are announced by.
const char* UnavailableCommandName(int id) {
    switch (id) {
    case kCommandCenter: return "Center";
    case kCommandLod: return "LOD";
    case kCommandHardpointsOnly: return "Export Hardpoints Only";
    case kCommandResizeFighter: return "Resize to Fighter class";
    case kCommandResizeCruiser: return "Resize to Cruiser class";
    case kCommandResizeDreadnaught: return "Resize to Battleship class";
    case kCommandRealignHardpoints: return "Realign HP";
    case kCommandSurfaceMesh: return "Surface mesh";
    default: return nullptr;
    }
}

bool IsWithin(const UtfNode* node, const UtfNode* top) {
    for (; node; node = node->parent()) {
        if (node == top) return true;
    }
    return false;
}

}  // namespace

// --- Document watch ---

void ExportDialog::DocumentWatch::aboutToInsert(const UtfNode* parent, std::size_t row) {
    if (TreeObserver* view = site_.treeObserver()) view->aboutToInsert(parent, row);
}

void ExportDialog::DocumentWatch::inserted(const UtfNode* node) {
    if (TreeObserver* view = site_.treeObserver()) view->inserted(node);
}

void ExportDialog::DocumentWatch::aboutToRemove(const UtfNode* node) {
    for (PartRecord& part : lists_.parts) {
        if (IsWithin(part.vmeshRefLink, node)) part.vmeshRefLink = nullptr;
        if (IsWithin(part.partNodeLink, node)) part.partNodeLink = nullptr;
    }
    if (TreeObserver* view = site_.treeObserver()) view->aboutToRemove(node);
}

void ExportDialog::DocumentWatch::removed(const UtfNode* parent, std::size_t row) {
    if (TreeObserver* view = site_.treeObserver()) view->removed(parent, row);
}

void ExportDialog::DocumentWatch::renamed(const UtfNode* node) {
    if (TreeObserver* view = site_.treeObserver()) view->renamed(node);
}

void ExportDialog::DocumentWatch::dataChanged(const UtfNode* node) {
    if (TreeObserver* view = site_.treeObserver()) view->dataChanged(node);
}

// --- Construction and the profile ---

ExportDialog::ExportDialog(msModel* host, DialogSite& site, const ExportOptions& defaults)
    : site_(site), options_(defaults), watch_(build_.lists, site) {
    assert(host);
    build_.host = host;
    build_.listener = this;
    build_.tree.setObserver(&watch_);
}

void ExportDialog::readProfile() {
    Profile& profile = site_.profile();
    build_.exportPath = profile.readString(kProfileSection, kProfileLastFile).value_or("");
    for (const ProfileFlag& entry : kProfileFlags) {
        if (auto value = profile.readInt(kProfileSection, entry.key)) options_.*entry.flag = *value != 0;
    }
}

void ExportDialog::writeProfile() {
    Profile& profile = site_.profile();
    profile.writeString(kProfileSection, kProfileLastFile, build_.exportPath);
    for (const ProfileFlag& entry : kProfileFlags) profile.writeInt(kProfileSection, entry.key, options_.*entry.flag ? 1 : 0);
}

void ExportDialog::open() {
    assert(result_ == Result::open);
    readProfile();
    runBuildPipeline();
}

// --- What the builders report ---

void ExportDialog::meshLibraryNamed(const std::string& caption, const std::string& buttonText) {
    site_.setCaption(caption);
    site_.setFilenameButtonText(buttonText);
}

void ExportDialog::modelFigures(const std::string& rootPartName, int meshes, int triangles, int vertices) {
    site_.setStatusText(StatusPane::rootPart, rootPartName);
    site_.setStatusText(StatusPane::meshes, std::to_string(meshes));
    site_.setStatusText(StatusPane::triangles, std::to_string(triangles));
    site_.setStatusText(StatusPane::vertices, std::to_string(vertices));
}

bool ExportDialog::reportFault(const Status& status, bool fromWire) {
    if (status.ok()) return true;
    fault_ = BuildFault{status, fromWire};
    site_.reportError(status);
    return false;
}

// --- Commands ---

void ExportDialog::command(int id) {
    assert(result_ == Result::open);
    if (const char* name = UnavailableCommandName(id)) return reportNotAvailable(name);
    switch (id) {
    case kCommandFilename: return chooseFilename();
    case kCommandExport: return exportFiles();
    case kCommandCancel: return close(Result::cancelled);
    case kCommandTexturesInclude: return switchTextureInclude();
    case kCommandNormals: return switchNormals();
    case kCommandWire: return switchWire();
    case kCommandVMeshData: return switchVMeshData();
    }
    bool ExportOptions::*flag = SwitchedFlag(id);
    assert(flag && "no such command");
    options_.*flag = !(options_.*flag);
}

bool ExportDialog::isChecked(int id) const {
    bool ExportOptions::*flag = SwitchedFlag(id);
    return flag && options_.*flag;
}

bool ExportDialog::isEnabled(int id) const {
    if (id == kCommandCenter) return options_.orient;
    return true;
}

void ExportDialog::reportNotAvailable(const std::string& what) {
    site_.notify("Keelmark", what + " is not available yet.");
}

void ExportDialog::switchTextureInclude() {
    options_.textureInclude = !options_.textureInclude;
    // Switched on, the branches are built anew: a Yes at dialog start may have added them already.
    build_.tree.removeBranch("material library");
    build_.tree.removeBranch("texture library");
    if (!options_.textureInclude || !build_.tree.root()) return;  // a build that failed early left no root node to hang them on
    Status status = BuildMaterialLibrary(build_.tree, build_.host, &textures_);
    if (!status.ok()) site_.reportError(status);
}

void ExportDialog::switchNormals() {
    options_.normals = !options_.normals;
    // With VMeshData off the branch stays away; switching VMeshData on builds it with the new setting.
    if (options_.vmeshData && listsUsable()) BuildMeshLibrary(build_, options_.normals);
}

void ExportDialog::switchVMeshData() {
    options_.vmeshData = !options_.vmeshData;
    if (!options_.vmeshData) {
        build_.tree.removeBranch("VMeshLibrary");
    } else if (listsUsable()) {
        BuildMeshLibrary(build_, options_.normals);
    }
}

void ExportDialog::switchWire() {
    options_.wire = !options_.wire;
    if (!options_.wire) return removeWireData();
    if (listsUsable() && build_.tree.root()) reportFault(BuildWireData(build_), true);
}

void ExportDialog::removeWireData() {
    while (UtfNode* wire = build_.tree.findNode("VMeshWire", nullptr, true, true)) build_.tree.removeNode(wire);
    for (PartRecord& part : build_.lists.parts) part.partNodeLink = nullptr;
    if (fault_ && fault_->fromWire) fault_.reset();
}

}  // namespace keelmark
