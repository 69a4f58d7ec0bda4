#pragma once
// Reading a model file's document back into a host model: the meshes of one
// level of every part, placed back in the frame they were exported in, and a
// marker mesh for every hardpoint that the export turns back into it.

#include <string>
#include <vector>

#include "document/node_tree.h"
#include "document/status.h"
#include "host/ms_model.h"

namespace keelmark {

struct ExtractReport {
    // What cannot come back as it was, one line each, naming what it concerns.
    std::vector<std::string> notices;
};

// Appends the meshes of level `level` of the model document `tree`, read from
// `path`, and its hardpoint markers to `host`. A mesh's material is the host
// material whose name's id it carries; an id that none carries gets a
// placeholder material of its own (and a notice). A document that does not
// hold what a model file must, or whose references leave their blocks, gives
// a bad-file status naming `path`; `host` may then hold part of the model.
// A model without parts adds no mesh; a material library alone is refused.
Status ExtractModel(const NodeTree& tree, const std::string& path, int level, msModel* host, ExtractReport& report);

}  // namespace keelmark
