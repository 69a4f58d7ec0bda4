/*
 * Holds the export dialog's tables as compile-time constants and hands them out through read-only
 * accessors. The tables point at one another with spans, so each list stands above the table that
 * refers to it and has static storage, which keeps the returned references and spans valid for the
 * whole run. Menus are built from the innermost popups up to the menu bar. Help texts are tied to
 * menu items and buttons only by command id.
 */
#include "resources/dialog_resources.h"

#include <array>

#include "ui/commands.h"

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

constexpr std::array<MenuItem, 3> kInclude{{
    {"Normals", kCommandNormals, {}},
    {"Wire", kCommandWire, {}},
    {"VMeshData", kCommandVMeshData, {}},
}};
constexpr std::array<MenuItem, 3> kResize{{
    {"Fighter", kCommandResizeFighter, {}},
    {"Cruiser", kCommandResizeCruiser, {}},
    {"Dreadnaught", kCommandResizeDreadnaught, {}},
}};
constexpr std::array<MenuItem, 2> kPositioning{{
    {"Center", kCommandCenter, {}},
    {"Resize", 0, kResize},
}};
constexpr std::array<MenuItem, 2> kOverwrite{{
    {"CMP file", kCommandPromptOverwriteModel, {}},
    {"Mat file", kCommandPromptOverwriteMat, {}},
}};
constexpr std::array<MenuItem, 2> kPrompts{{
    {"Overwrite", 0, kOverwrite},
    {"Textures", kCommandPromptTextures, {}},
}};
// Realign HP is a plain command beside three popups, so code that walks the menu must test each
// entry rather than assume one kind per level.
constexpr std::array<MenuItem, 4> kOptions{{
    {"Include", 0, kInclude},
    {"Positioning", 0, kPositioning},
    {"Prompts", 0, kPrompts},
    {"Realign HP", kCommandRealignHardpoints, {}},
}};
constexpr std::array<MenuItem, 2> kTextures{{
    {"Include", kCommandTexturesInclude, {}},
    {"Export", kCommandTexturesExport, {}},
}};
constexpr std::array<MenuItem, 1> kExport{{
    {"LOD", kCommandLod, {}},
}};
constexpr std::array<MenuItem, 3> kMenuBar{{
    {"Options", 0, kOptions},
    {"Textures", 0, kTextures},
    {"Export", 0, kExport},
}};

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

// The texts stand as the dialog has always shown them, spelling included.
constexpr std::array<HelpEntry, 17> kHelpTexts{{
    {kCommandFilename, "Select filename to export to."},
    {kCommandExport, "Export the model"},
    {kCommandTexturesInclude, "Include textures in model."},
    {kCommandTexturesExport, "Export textures into a Mat file."},
    {kCommandNormals, "Add vertex normals"},
    {kCommandWire, "Add Wire Data to model"},
    {kCommandVMeshData, "Include VMeshLibData"},
    {kCommandCenter, "Orient Model on HpMount"},
    {kCommandResizeFighter, "Resize to Fighter class"},
    {kCommandResizeCruiser, "Resize to Cruiser class"},
    {kCommandResizeDreadnaught, "Resize to Battelship class"},
    {kCommandPromptOverwriteModel, "Display a messagebox asking permission to overwrite Model file"},
    {kCommandPromptOverwriteMat, "Display a messagebox asking permission to overwrite Materials file"},
    {kCommandPromptTextures, "Prompt the user to inlcude textures in the model."},
    {kCommandRealignHardpoints, "Realign Hardpoints with HpMount."},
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
std::span<const MenuItem> MenuBar() { return kMenuBar; }
std::span<const int> ToolbarButtons() { return kToolbarButtons; }
std::span<const std::string_view> StatusPaneSizingTexts() { return kPaneSizingTexts; }

// Scans the table from the top and returns the first match. An id without an entry, such as
// kCommandCancel or the 0 of a popup, gives a default string_view whose data() is null, so callers
// must go by its length.
std::string_view HelpText(int id) {
    for (const HelpEntry& entry : kHelpTexts) {
        if (entry.id == id) return entry.text;
    }
    return {};
}

}  // namespace keelmark::resources
