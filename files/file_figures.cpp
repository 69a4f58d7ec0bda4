#include "files/file_figures.h"

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "document/host_text.h"
#include "document/node_search.h"
#include "document/text.h"
#include "materials/material_reader.h"
#include "model/block_reader.h"
#include "model/mesh_grouping.h"

namespace keelmark {

namespace {

std::size_t childrenBesides(const UtfNode* library, std::string_view besides) {
    std::size_t count = 0;
    for (const UtfNode* child = library ? library->firstChild() : nullptr; child; child = child->nextSibling()) {
        if (child->name() != besides) ++count;
    }
    return count;
}

std::size_t countParts(const NodeTree& tree) {
    const UtfNode* compound = ChildNamed(tree.root(), "Cmpnd");
    if (!compound) return tree.root() ? 1 : 0;
    return childrenBesides(compound, "Cons");
}

// Compared as views, the lengths first: a long name, kept outside its node,
// is never read for a short one.
bool named(const UtfNode* node, std::string_view name) { return std::string_view(node->name()) == name; }

// Walks every node below `top` in document order, without recursion: a
// document thousands of levels deep is counted like any other.
template <typename Visit>
void forEachBelow(const UtfNode* top, const Visit& visit) {
    for (const UtfNode* node = top ? NodeTree::nextInDocumentOrder(top, top) : nullptr; node;
         node = NodeTree::nextInDocumentOrder(node, top)) {
        visit(node);
    }
}

}  // namespace

FileFigures ModelFileFigures(const NodeTree& tree) {
    FileFigures figures;
    figures.kind = FileFigures::Kind::model;
    figures.parts = countParts(tree);
    forEachBelow(tree.root(), [&](const UtfNode* node) {
        MeshDataView view;
        if (named(node, "VMeshData") && node->data() && !ViewMeshData(*node->data(), view)) {
            figures.triangles += view.indexCount / 3;
        }
        const UtfNode* parent = node->parent();
        if ((parent && (named(parent, "Fixed") || named(parent, "Revolute"))) && parent->parent() &&
            named(parent->parent(), "Hardpoints")) {
            ++figures.hardpoints;
        }
    });
    return figures;
}

FileFigures MaterialFileFigures(const NodeTree& tree) {
    FileFigures figures;
    figures.kind = FileFigures::Kind::materials;
    figures.materials = childrenBesides(FindMaterialLibrary(tree), "material count");
    figures.textures = childrenBesides(FindTextureLibrary(tree), "");
    return figures;
}

FileFigures HostModelFigures(msModel* host) {
    FileFigures figures;
    figures.kind = FileFigures::Kind::model;
    std::set<std::string> parts;
    for (int i = 0; i < msModel_GetMeshCount(host); ++i) {
        msMesh* mesh = msModel_GetMeshAt(host, i);
        const std::string name = MeshName(mesh);
        if (IsMarkerName(name) || IsLongMarkerName(name)) {
            ++figures.hardpoints;
        } else {
            parts.insert(name);
            figures.triangles += static_cast<std::size_t>(msMesh_GetTriangleCount(mesh));
        }
    }
    figures.parts = parts.size();
    return figures;
}

FileFigures WithFileSize(const std::string& path, FileFigures figures) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    figures.bytes = error ? 0 : size;
    return figures;
}

}  // namespace keelmark
