#pragma once
// Realigning the hardpoint markers: each marker mesh (name beginning with '*'
// or '!') other than the mount marker is rebuilt as the standard triangle at
// its centroid, turned to an axis-aligned frame taken from its own facing and
// combined with the mount frame.

#include <string>
#include <vector>

#include "document/status.h"
#include "host/ms_model.h"
#include "tools/tool.h"

namespace keelmark {

struct SkippedMarker {
    std::string name;
    std::string reason;  // "it has 2 vertices", ...
};

struct RealignResult {
    // A refusal of the mount frame (see MountFrameOf): then nothing changed.
    Status status;
    // Markers left as they were because they have fewer than three vertices or
    // their first three span no triangle; every other marker was realigned.
    std::vector<SkippedMarker> skipped;
    std::size_t realigned = 0;  // the markers rebuilt
};

// Rewrites vertices 0 to 2 of every marker whose name does not contain
// "HpMount": with G the centroid of its first three vertices (components
// within 0.000001 of 0 made 0), n their unit normal, a = (0, -1, 0) when the
// marker faces mainly along z and (0, 0, 1) otherwise, F the frame with the
// columns n x a, a x (n x a), a and M the mount frame, vertex j becomes
// F M q_j + G for the standard triangle q. Changes only the host model; the
// export document sees the new markers at its next rebuild.
RealignResult RealignHardpoints(msModel* host);

// One line per skipped marker, naming it and why, for the report the caller shows.
std::string SkippedMarkersReport(const std::vector<SkippedMarker>& skipped);

// The tool: realigns the markers; its notice lists the skipped ones.
ToolResult RealignHardpointsTool(const ToolInput& input);

}  // namespace keelmark
