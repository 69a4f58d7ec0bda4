#pragma once
// What a written file holds, counted for the line that reports it: the parts,
// triangles and hardpoints of a model, the materials and textures of a
// material library.

#include <cstdint>
#include <string>

#include "document/node_tree.h"
#include "host/ms_model.h"

namespace keelmark {

struct FileFigures {
    enum class Kind { model, materials, bytes };
    Kind kind = Kind::bytes;
    std::size_t parts = 0, triangles = 0, hardpoints = 0;  // a model
    std::size_t materials = 0, textures = 0;               // a material library
    std::uintmax_t bytes = 0;                              // the file's size
};

// A model file's document: the parts of its "Cmpnd" (one for a single model),
// the triangles of every mesh library entry, the hardpoints of every part.
FileFigures ModelFileFigures(const NodeTree& tree);
// A material file's document, or a model file's material branches.
FileFigures MaterialFileFigures(const NodeTree& tree);
// A host model: its parts (meshes of one name form one), the triangles of
// their meshes and the marker meshes (in either name form).
FileFigures HostModelFigures(msModel* host);

// The figures with the size of the file at `path` (0 when it cannot be told).
FileFigures WithFileSize(const std::string& path, FileFigures figures);

}  // namespace keelmark
