#pragma once
// Host models made up for benchmarks, as the text of a host model file.

#include <string>

#include "host/model_file.h"

namespace keelmark::bench {

// What the generated model holds. The geometry is deterministic: the same
// shape always gives the same text.
struct GeneratedModelShape {
    // Distinct mesh names among the ordinary meshes; each name is one part of
    // the exported model ("Part00", "Part01", ...). Each part is a tube of its
    // own, the tubes standing side by side along x.
    int parts = 1;
    // With more than zero, the tubes stand in rows of this many along x, the
    // rows 30 units apart along z (or their length and 10 more): a model of
    // many parts then stays as compact as a game's models are.
    int partsPerRow = 0;
    // Ordinary (non-marker) meshes, dealt out to the parts in turn; the meshes
    // of one part are consecutive bands of its tube.
    int meshes = 20;
    // Totals over all ordinary meshes, dealt out as evenly as possible (the
    // vertices in proportion to the triangles). A mesh with at least three
    // vertices per triangle gets a triangle soup (corners not shared, as hosts
    // hand them out); otherwise its triangles share vertices in a strip, which
    // needs at least two vertices more than it has triangles. Vertices that no
    // triangle uses still lie on the surface. No mesh may get more than 65535.
    int vertices = 65535;
    int triangles = 21845;
    // Extra marker meshes "!*HpWeapon000", "!*HpWeapon001", ...: three
    // vertices forming one small triangle just outside a tube, facing away
    // from it; every other marker carries the comment "Min -30\nMax 60".
    int markers = 0;
    // Materials "Material0", "Material1", ... (no textures); ordinary mesh i
    // uses material i modulo their number, or none when there are none.
    int materials = 3;
    // The distance along z between the rings of a tube; the rings of a part
    // follow on from one mesh to the next, so this sets the parts' length.
    float ringSpacing = 0.5f;
    // Whether the meshes carry "texcoords" and "normals" (outward normals of
    // the tube).
    bool texcoords = true;
    bool normals = false;
};

// The host model file of `shape`, compact (no indentation).
std::string GenerateModelJson(const GeneratedModelShape& shape);

// The host model of `shape`; a benchmark that cannot have it stops the program.
HostModelPtr GenerateModel(const GeneratedModelShape& shape);

}  // namespace keelmark::bench
