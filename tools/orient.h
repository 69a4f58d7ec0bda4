#pragma once
// Putting the host model where the game expects it: centred on the origin and
// turned so that its mount marker's frame lines up with the axes, optionally
// scaled to the size of a ship class first.
//
// Each function either changes the host model completely or, when it returns
// a refusal, not at all. None of them touches the export document: after a
// success the caller replaces the document by a full rebuild from the host
// model (without orienting again); after a refusal it reports the status and
// leaves the document as it is.

#include <optional>
#include <string_view>

#include "document/status.h"
#include "host/ms_model.h"
#include "model/vec3.h"
#include "tools/host_positions.h"
#include "tools/tool.h"

namespace keelmark {

// Moves every vertex of every mesh (markers included) by the inverse of
// T = (M | c), M the mount frame and c `centre`: v becomes M^-1 (v - c). The
// inverse is formed by cofactors in double precision and kept as floats. The
// last mesh whose name contains "HpMount" then gets, as its vertices 0 to 2,
// the standard triangle (0.125, y, 0.125), (0, y, -0.25), (-0.125, y, 0.125)
// at the lowest y of the moved model. Refuses what MountFrameOf refuses, an
// inverse that holds non-numbers, and a mesh to reset with fewer than three
// vertices.
Status OrientPositions(ModelPositions& model, Vec3 centre);
Status OrientOnMountPoint(msModel* host, Vec3 centre);

// The "Center" command's change to the host model: orients it on its mount
// point about its bounding-box centre.
Status CentreOnMountPoint(msModel* host);

enum class ShipClass { fighter, cruiser, dreadnaught };

// 20, 350 and 800 host units.
float ShipClassSize(ShipClass shipClass);
// "fighter", "cruiser" or "dreadnaught"; none for any other text.
std::optional<ShipClass> ShipClassNamed(std::string_view name);

// The resize commands' change to the host model: scales every vertex about the
// origin by target size / model size (in single precision), so that the
// largest extent becomes the class's size, then centres and orients it as
// CentreOnMountPoint does. Refuses a model whose size is not positive (no
// geometry outside markers, or all of it in one point) or whose factor is not
// finite, and whatever orienting refuses.
Status ResizeToClass(msModel* host, ShipClass shipClass);

// The tools: Center, and Resize to each ship class. Their outcomes say
// whether the model had a mount marker to turn onto.
ToolResult CentreOnMountPointTool(const ToolInput& input);
ToolResult ResizeTool(const ToolInput& input, ShipClass shipClass);
template <ShipClass shipClass>
ToolResult ResizeToClassTool(const ToolInput& input) {
    return ResizeTool(input, shipClass);
}

}  // namespace keelmark
