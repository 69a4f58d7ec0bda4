#include "model/mesh_grouping.h"

#include <string_view>
#include <unordered_map>

#include "document/host_text.h"

namespace keelmark {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

// The prefixes are looked for anywhere in the name, but the place where the
// hardpoint name starts assumes they stand at the front, "Hp|" first:
//   "Hp|" only                   -> '!', second character kept, rest from 3
//   "Hp|" and "Revolute|"        -> '!', '*',                   rest from 12
//   "Hp|" and "Fixed|"           -> '!', ' ',                   rest from 9
//   "Hp|", "Revolute|", "Fixed|" -> '!', ' ',                   rest from 18
std::string ShortMarkerName(const std::string& longName) {
    const bool revolute = contains(longName, "Revolute|");
    const bool fixed = contains(longName, "Fixed|");
    std::size_t rest = 3;
    char second = longName[1];
    if (revolute) {
        rest += 9;
        second = '*';
    }
    if (fixed) {
        rest += 6;
        second = ' ';
    }
    // Each prefix present adds its own length, so the rest never starts past the end.
    std::string name = {'!', second};
    name.append(longName, rest, std::string::npos);
    return name;
}

bool IsLongMarkerName(std::string_view name) { return contains(name, "Hp|"); }

std::vector<MeshGroup> GroupMeshes(msModel* host) {
    std::vector<MeshGroup> groups;
    std::unordered_map<std::string, std::size_t> groupOfName;
    const int meshCount = msModel_GetMeshCount(host);
    for (int i = 0; i < meshCount; ++i) {
        msMesh* mesh = msModel_GetMeshAt(host, i);
        std::string name = MeshName(mesh);
        if (IsLongMarkerName(name)) {
            name = ShortMarkerName(name);
            msMesh_SetName(mesh, name.c_str());
        }
        if (IsMarkerName(name)) continue;
        auto [entry, isNew] = groupOfName.try_emplace(name, groups.size());
        if (isNew) groups.push_back(MeshGroup{name, {}});
        groups[entry->second].meshes.push_back(i);
    }
    return groups;
}

}  // namespace keelmark
