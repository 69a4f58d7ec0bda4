#pragma once
// Mesh grouping: which host meshes form the parts of the exported model.

#include <string>
#include <string_view>
#include <vector>

#include "host/ms_model.h"

namespace keelmark {

struct MeshGroup {
    std::string name;         // the common mesh name
    std::vector<int> meshes;  // host mesh indices, in host order
};

// Groups the non-marker meshes by name, in order of first appearance. Long marker
// names ("Hp|Fixed|HpThruster") are rewritten in the host model to their short form.
std::vector<MeshGroup> GroupMeshes(msModel* host);

// A name holding "Hp|" anywhere is the long form of a marker name.
bool IsLongMarkerName(std::string_view name);
// The short form of a long marker name: '!', '*' (Revolute) or another character
// (Fixed), then the hardpoint name.
std::string ShortMarkerName(const std::string& longName);

}  // namespace keelmark
