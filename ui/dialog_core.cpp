#include "ui/dialog_core.h"

#include <array>
#include <cassert>
#include <utility>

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
bool ExportOptions::*switchedFlag(int id) {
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

// The ship class a resize command scales to; none for another command.
std::optional<ShipClass> resizedClass(int id) {
    switch (id) {
    case kCommandResizeFighter: return ShipClass::fighter;
    case kCommandResizeCruiser: return ShipClass::cruiser;
    case kCommandResizeDreadnaught: return ShipClass::dreadnaught;
    default: return std::nullopt;
    }
}

// The commands after which the document, or the host model whose figures the
// dialog shows, may stand otherwise.
bool changesDocument(int id) {
    switch (id) {
    case kCommandFilename:
    case kCommandTexturesInclude:
    case kCommandNormals:
    case kCommandWire:
    case kCommandVMeshData:
    case kCommandLod:
    case kCommandHardpointsOnly:
    case kCommandCenter:
    case kCommandResizeFighter:
    case kCommandResizeCruiser:
    case kCommandResizeDreadnaught:
    case kCommandRealignHardpoints:
    case kCommandSurfaceMesh: return true;
    default: return false;
    }
}

}  // namespace

// --- Construction and the profile ---

ExportDialogCore::ExportDialogCore(msModel* host, DialogSite& site, const ExportOptions& defaults)
    : site_(site), options_(defaults), run_(host, site, options_) {}

void ExportDialogCore::readProfile() {
    Profile& profile = site_.profile();
    run_.build().exportPath = profile.readString(kProfileSection, kProfileLastFile).value_or("");
    for (const ProfileFlag& entry : kProfileFlags) {
        if (auto value = profile.readInt(kProfileSection, entry.key)) options_.*entry.flag = *value != 0;
    }
}

void ExportDialogCore::writeProfile() {
    Profile& profile = site_.profile();
    profile.writeString(kProfileSection, kProfileLastFile, run_.build().exportPath);
    for (const ProfileFlag& entry : kProfileFlags)
        profile.writeInt(kProfileSection, entry.key, options_.*entry.flag ? 1 : 0);
}

void ExportDialogCore::open() {
    assert(result_ == Result::open);
    readProfile();
    runBuildPipeline();
}

void ExportDialogCore::open(const std::string& exportPath) {
    assert(result_ == Result::open);
    readProfile();
    run_.build().exportPath = exportPath;
    runBuildPipeline();
}

void ExportDialogCore::runBuildPipeline() {
    run_.runBuildPipeline();
    site_.documentChanged(document(), build().lists);
}

void ExportDialogCore::close(Result result) {
    writeProfile();
    run_.close();
    result_ = result;
}

// --- Commands ---

void ExportDialogCore::command(int id) {
    assert(result_ == Result::open);
    runCommand(id);
    if (result_ == Result::open && changesDocument(id)) site_.documentChanged(document(), build().lists);
}

void ExportDialogCore::runCommand(int id) {
    if (const std::optional<ShipClass> shipClass = resizedClass(id)) return run_.resizeToClass(*shipClass);
    switch (id) {
    case kCommandFilename: return run_.chooseFilename();
    case kCommandExport:
        if (run_.exportFiles()) close(Result::exported);
        return;
    case kCommandCancel: return close(Result::cancelled);
    case kCommandTexturesInclude: return switchTextureInclude();
    case kCommandNormals: return switchNormals();
    case kCommandWire: return switchWire();
    case kCommandVMeshData: return switchVMeshData();
    case kCommandLod:
        options_.exportLOD = !options_.exportLOD;
        run_.levelOfDetailStep();
        return;
    case kCommandHardpointsOnly: options_.hardpointsOnly = !options_.hardpointsOnly; return run_.hardpointsOnlyStep();
    case kCommandCenter: return run_.centreOnMountPoint();
    case kCommandRealignHardpoints: return run_.realignHardpoints();
    case kCommandSurfaceMesh: return run_.addSurfaceMesh();
    }
    // A host or a later menu may send an id this dialog does not know: nothing to do.
    if (bool ExportOptions::*flag = switchedFlag(id)) options_.*flag = !(options_.*flag);
}

bool ExportDialogCore::isChecked(int id) const {
    bool ExportOptions::*flag = switchedFlag(id);
    return flag && options_.*flag;
}

bool ExportDialogCore::isEnabled(int id) const {
    if (id == kCommandCenter) return options_.orient;
    return true;
}

void ExportDialogCore::switchTextureInclude() {
    options_.textureInclude = !options_.textureInclude;
    ModelBuild& build = run_.build();
    // Switched on, the branches are built anew: a Yes at dialog start may have added them already.
    UtfNode* root = build.tree.root();
    build.tree.removeChildren(root, "material library");
    build.tree.removeChildren(root, "texture library");
    if (!options_.textureInclude || !root) return;  // a build that failed early left no root node to hang them on
    run_.includeMaterials();
}

void ExportDialogCore::switchNormals() {
    options_.normals = !options_.normals;
    if (!run_.listsUsable()) return;
    // The level a merge added is a level of the format it was counted for: in the
    // other format it is counted and named again, so that its entry cannot take
    // the name of one of the file's own (the file's Level0 in that format).
    if (options_.vmeshData && run_.source() == ExportRun::Source::mergedFile) {
        run_.rebuildDocument();
        return;
    }
    // With VMeshData off the branch stays away, but the name and the references follow the format.
    // A file read for its hardpoints keeps its own mesh library.
    if (options_.vmeshData && run_.source() != ExportRun::Source::hardpointsFile) {
        run_.buildMeshLibrary();
    } else {
        run_.applyNormals();
        run_.restampReferences();
    }
}

void ExportDialogCore::switchVMeshData() {
    options_.vmeshData = !options_.vmeshData;
    if (!options_.vmeshData) {
        run_.removeMeshLibrary();
    } else if (!run_.readExportFileAgain() && run_.listsUsable()) {  // the file's own library comes back with it
        run_.buildMeshLibrary();
    }
}

void ExportDialogCore::switchWire() {
    options_.wire = !options_.wire;
    if (!options_.wire) return removeWireData();
    // A file read for its hardpoints keeps its own wire data; the next build from the host model makes new.
    if (run_.source() == ExportRun::Source::hardpointsFile) return;
    if (run_.listsUsable() && run_.build().tree.root()) run_.keepWireFault(BuildWireData(run_.build()));
}

void ExportDialogCore::removeWireData() {
    RemoveWireData(run_.build());
    run_.clearWireFault();
}

}  // namespace keelmark
