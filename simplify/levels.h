#pragma once
// Levels of detail made for the user: simplified copies of the host model
// added in memory, as next levels, to the document of its build; their switch
// distances; and the vertex order of a built model's mesh buffer.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "host/host_model.h"
#include "model/model.h"
#include "simplify/simplify.h"

namespace keelmark {

struct AutoLodOptions {
    int levels = 1;           // the levels to add: 1 to N
    double ratio = 0.5;       // level k aims at ratio^k of each mesh's triangles at level 0
    float maxError = 0.05f;   // relative to the model's largest extent
    bool cacheOrder = false;  // each level's triangles in the post-transform vertex cache's order
};

// A level is not made when it would keep this share of the triangles of the level before, or more.
inline constexpr double kNotCoarser = 0.95;

struct PartTriangles {
    std::string name;
    std::size_t before = 0;  // at level 0
    std::size_t after = 0;   // at the level
};

struct LevelReport {
    int level = 0;
    std::vector<PartTriangles> parts;
    float error = 0.0f;  // reached, relative to the model's largest extent
    CacheMisses cache;   // with cacheOrder
    HostModelPtr model;  // the level's host model
};

struct AutoLod {
    Status status;                    // a level that did not build: nothing more is added
    std::vector<LevelReport> levels;  // the levels added, 1 on
    bool stopped = false;             // the next level would not have been coarser
    float modelExtent = 0.0f;         // the model's largest extent
};

// Called once a level is added, and before the next is made.
using LevelProgress = std::function<void(const LevelReport&)>;

// Adds levels 1 to options.levels to `levelZero`'s document: for each, a
// simplified copy of levelZero.host (made from the copy of the level before,
// each mesh towards ratio^k of its triangles at level 0) is built
// (BuildLevel) and added (AddBuiltLevel), as a merge of that copy into the
// written file would add it. A level's error is the sum of the errors of the
// steps that made it, within options.maxError. Stops before a level that would keep kNotCoarser of the triangles of the
// level before. Refuses a model without triangles, changing nothing.
AutoLod AddSimplifiedLevels(ModelBuild& levelZero, const AutoLodOptions& options, const LevelProgress& progress = {});

// The switch distances (see SetSwitchDistances) of levels 0 to L, given the
// errors of levels 1 to L relative to the model's largest extent `extent`:
// level k is drawn from the distance at which its error covers one pixel of a
// 1080-line screen at a 60 degree vertical field of view; the coarsest level
// stops being drawn at 10000000. Each distance is above the one before.
std::vector<float> PixelSwitchDistances(const std::vector<float>& errors, float extent);

// Reorders every mesh of a built model's mesh buffer: its triangles for the
// post-transform vertex cache, its vertices in the order the triangles first
// use them (vertices no triangle uses follow in their old order). The face
// records move with their triangles; the set of triangles, as triples of
// positions, stays the same.
CacheMisses OrderMeshBuffer(ModelLists& lists);

}  // namespace keelmark
