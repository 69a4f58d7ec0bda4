#include "ui/dialog_core.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "resources/commands.h"
#include "resources/tool_table.h"

namespace keelmark {

namespace {

// A command that switches an option: the flag it flips and its check mark
// shows, and the step of the run that follows, if the document changes with it.
struct SwitchCommand {
    int id;
    bool ExportOptions::*flag;
    void (*step)(ExportRun&);
};

constexpr std::array<SwitchCommand, 11> kSwitchCommands{{
    {kCommandTexturesInclude, &ExportOptions::textureInclude, [](ExportRun& run) { run.textureIncludeStep(); }},
    {kCommandTexturesExport, &ExportOptions::textureExport, nullptr},
    {kCommandNormals, &ExportOptions::normals, [](ExportRun& run) { run.normalsStep(); }},
    {kCommandWire, &ExportOptions::wire, [](ExportRun& run) { run.wireStep(); }},
    {kCommandVMeshData, &ExportOptions::vmeshData, [](ExportRun& run) { run.vmeshDataStep(); }},
    {kCommandPromptOverwriteModel, &ExportOptions::overwriteModel, nullptr},
    {kCommandPromptOverwriteMat, &ExportOptions::overwriteMat, nullptr},
    {kCommandPromptTextures, &ExportOptions::promptTextureInclude, nullptr},
    {kCommandLod, &ExportOptions::exportLOD, [](ExportRun& run) { run.levelOfDetailStep(); }},
    {kCommandHardpointsOnly, &ExportOptions::hardpointsOnly, [](ExportRun& run) { run.hardpointsOnlyStep(); }},
    {kCommandMoveRoot, &ExportOptions::moveRoot, nullptr},
}};

const SwitchCommand* switchCommand(int id) {
    const auto found = std::find_if(kSwitchCommands.begin(), kSwitchCommands.end(),
                                    [id](const SwitchCommand& entry) { return entry.id == id; });
    return found == kSwitchCommands.end() ? nullptr : &*found;
}

// The commands after which the document, or the host model whose figures the
// dialog shows, may stand otherwise: Filename, the switches with a step, the tools.
bool changesDocument(int id) {
    const SwitchCommand* switched = switchCommand(id);
    return id == kCommandFilename || (switched && switched->step) || ToolOf(id);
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
    if (const Tool* tool = ToolOf(id)) return run_.runTool(*tool);
    switch (id) {
    case kCommandFilename: return run_.chooseFilename();
    case kCommandExport:
        if (run_.exportFiles()) close(Result::exported);
        return;
    case kCommandCancel: return close(Result::cancelled);
    }
    // A host or a later menu may send an id this dialog does not know: nothing to do.
    const SwitchCommand* switched = switchCommand(id);
    if (!switched) return;
    options_.*switched->flag = !(options_.*switched->flag);
    if (switched->step) switched->step(run_);
}

bool ExportDialogCore::isChecked(int id) const {
    const SwitchCommand* switched = switchCommand(id);
    return switched && options_.*switched->flag;
}

bool ExportDialogCore::isEnabled(int id) const {
    if (id == kCommandCenter) return options_.orient;
    return true;
}

}  // namespace keelmark
