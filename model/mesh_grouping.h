#pragma once
// Mesh grouping: which host meshes form the parts of the exported model.

#include <string>
#include <vector>

#include "host/ms_model.h"

namespace keelmark {

struct MeshGroup {
    std::string name;          // the common mesh name
    std::vector<int> meshes;   // host mesh indices, in host order
};

// Groups the non-marker meshes by name, in order of first appearance. Long marker
// names ("Hp|Fixed|HpThruster") are rewritten in the host model to their short form.
std::vector<MeshGroup> GroupMeshes(msModel* host);

}  // namespace keelmark
