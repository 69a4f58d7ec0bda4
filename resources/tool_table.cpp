#include "resources/tool_table.h"

#include <algorithm>
#include <array>

#include "resources/commands.h"
#include "tools/orient.h"
#include "tools/realign.h"
#include "tools/surface_mesh.h"

namespace keelmark {

namespace {

constexpr const char* kResizeHelp = "resize to a ship class, then orient as --center does";

// The help texts stand as the dialog has always shown them, spelling included.
constexpr std::array<Tool, 6> kTools{{
    {kCommandCenter, "Options/Positioning", "Center", "Orient Model on HpMount", "--center", "",
     "orient the model on its mount point HpMount", CentreOnMountPointTool, true, false},
    {kCommandResizeFighter, "Options/Positioning/Resize", "Fighter", "Resize to Fighter class", "--resize", "fighter",
     kResizeHelp, ResizeToClassTool<ShipClass::fighter>, true, false},
    {kCommandResizeCruiser, "Options/Positioning/Resize", "Cruiser", "Resize to Cruiser class", "--resize", "cruiser",
     kResizeHelp, ResizeToClassTool<ShipClass::cruiser>, true, false},
    {kCommandResizeDreadnaught, "Options/Positioning/Resize", "Dreadnaught", "Resize to Battelship class", "--resize",
     "dreadnaught", kResizeHelp, ResizeToClassTool<ShipClass::dreadnaught>, true, false},
    {kCommandRealignHardpoints, "Options", "Realign HP", "Realign Hardpoints with HpMount.", "--realign", "",
     "realign the hardpoint markers with HpMount", RealignHardpointsTool, false, true},
    {kCommandSurfaceMesh, "", "", "", "--surface", "", "add a surface mesh around the root part", SurfaceMeshTool,
     false, false},
}};

}  // namespace

std::span<const Tool> Tools() { return kTools; }

const Tool* ToolOf(int command) {
    const auto found =
        std::find_if(kTools.begin(), kTools.end(), [command](const Tool& tool) { return tool.command == command; });
    return found == kTools.end() ? nullptr : &*found;
}

}  // namespace keelmark
