#include "resources/dialog_resources.h"

#include <algorithm>
#include <array>
#include <vector>

#include "resources/commands.h"
#include "resources/tool_table.h"

namespace keelmark::resources {

namespace {

// The right edges line up 7 units inside the dialog: the tree ends at 7 + 303 = 310 and Cancel at
// 260 + 50 = 310, of 317. A change to the dialog's width means moving these rectangles too.
constexpr std::array<ControlTemplate, 4> kExportControls{{
    {kCommandExport, "Export", {205, 162, 50, 14}},
    {kCommandCancel, "Cancel", {260, 162, 50, 14}},
    {kTreeControlId, "", {7, 7, 303, 151}},
    {kCommandFilename, "Filename", {27, 162, 50, 14}},
}};

constexpr DialogTemplate kExportDialog{1000, "Keelmark", 317, 195, "MS Shell Dlg", 8, kExportControls};

// OK reuses kCommandExport, so the id alone does not tell which dialog was confirmed.
constexpr std::array<ControlTemplate, 3> kInfoControls{{
    {kInfoTreeControlId, "", {7, 7, 153, 169}},
    {kCommandExport, "OK", {205, 162, 50, 14}},
    {kCommandCancel, "Cancel", {259, 162, 50, 14}},
}};

constexpr DialogTemplate kInfoDialog{1006, "Dialog", 316, 183, "MS Shell Dlg", 8, kInfoControls};

// The menu bar without the tools' items, which go into the popups their entries name.
std::vector<MenuItem> menuBarWithoutTools() {
    return {
        {"Options",
         0,
         {
             {"Include",
              0,
              {
                  {"Normals", kCommandNormals, {}},
                  {"Wire", kCommandWire, {}},
                  {"VMeshData", kCommandVMeshData, {}},
              }},
             {"Positioning", 0, {}},
             {"Prompts",
              0,
              {
                  {"Overwrite",
                   0,
                   {
                       {"CMP file", kCommandPromptOverwriteModel, {}},
                       {"Mat file", kCommandPromptOverwriteMat, {}},
                   }},
                  {"Textures", kCommandPromptTextures, {}},
              }},
         }},
        {"Textures",
         0,
         {
             {"Include", kCommandTexturesInclude, {}},
             {"Export", kCommandTexturesExport, {}},
         }},
        {"Export", 0, {{"LOD", kCommandLod, {}}}},
    };
}

// The items of the popup at `path`, a path of item texts below `items`; a
// popup missing on the way is added at the end of its parent.
std::vector<MenuItem>& popupAt(std::vector<MenuItem>& items, std::string_view path) {
    const std::size_t slash = path.find('/');
    const std::string_view text = path.substr(0, slash);
    auto popup = std::find_if(items.begin(), items.end(),
                              [text](const MenuItem& item) { return item.id == 0 && item.text == text; });
    if (popup == items.end()) popup = items.insert(items.end(), MenuItem{text, 0, {}});
    return slash == std::string_view::npos ? popup->items : popupAt(popup->items, path.substr(slash + 1));
}

std::vector<MenuItem> buildMenuBar() {
    std::vector<MenuItem> bar = menuBarWithoutTools();
    for (const Tool& tool : Tools()) {
        if (!tool.menu.empty()) popupAt(bar, tool.menu).push_back({tool.menuText, tool.command, {}});
    }
    return bar;
}

// The position in this list is also the index of the button's image in the strip, so a reordered,
// added or removed button needs the same change in the image.
constexpr std::array<int, 7> kToolbarButtons{
    kCommandWire,     kCommandTexturesInclude, kCommandTexturesExport, kCommandLod,
    kCommandFilename, kCommandExport,          kCommandCancel,
};

struct HelpEntry {
    int id;
    std::string_view text;
};

// The help texts of the commands other than the tools, which stand in the tool
// table. The texts stand as the dialog has always shown them, spelling included.
constexpr std::array<HelpEntry, 12> kHelpTexts{{
    {kCommandFilename, "Select filename to export to."},
    {kCommandExport, "Export the model"},
    {kCommandTexturesInclude, "Include textures in model."},
    {kCommandTexturesExport, "Export textures into a Mat file."},
    {kCommandNormals, "Add vertex normals"},
    {kCommandWire, "Add Wire Data to model"},
    {kCommandVMeshData, "Include VMeshLibData"},
    {kCommandPromptOverwriteModel, "Display a messagebox asking permission to overwrite Model file"},
    {kCommandPromptOverwriteMat, "Display a messagebox asking permission to overwrite Materials file"},
    {kCommandPromptTextures, "Prompt the user to inlcude textures in the model."},
    {kCommandLod, "Export this model as a Level Of Detail"},
    {kCommandHardpointsOnly, "Export Hardpoints Only"},
}};

// Pane 1 is sized by the help text of LOD, panes 2 to 4 by the lock indicators.
constexpr std::array<std::string_view, 4> kPaneSizingTexts{
    "Export this model as a Level Of Detail",
    "NUM",
    "SCRL",
    "SCRL",
};

}  // namespace

const DialogTemplate& ExportDialogTemplate() { return kExportDialog; }
const DialogTemplate& InfoDialogTemplate() { return kInfoDialog; }
std::span<const MenuItem> MenuBar() {
    static const std::vector<MenuItem> bar = buildMenuBar();
    return bar;
}
std::span<const int> ToolbarButtons() { return kToolbarButtons; }
std::span<const std::string_view> StatusPaneSizingTexts() { return kPaneSizingTexts; }

std::string_view HelpText(int id) {
    for (const HelpEntry& entry : kHelpTexts) {
        if (entry.id == id) return entry.text;
    }
    const Tool* tool = ToolOf(id);
    return tool ? tool->helpText : std::string_view();
}

}  // namespace keelmark::resources
