#include "materials/material_check.h"

#include <string>

#include "document/block_values.h"
#include "document/name_hash.h"
#include "document/node_search.h"
#include "materials/material_reader.h"

namespace keelmark {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

MaterialCheck CheckMaterialLibraries(const NodeTree& materials) {
    MaterialCheck check;
    const auto fault = [&check](std::string text) { check.findings.push_back({true, std::move(text)}); };
    const UtfNode* library = FindMaterialLibrary(materials);
    const UtfNode* textures = FindTextureLibrary(materials);
    for (const UtfNode* material = library ? library->firstChild() : nullptr; material;
         material = material->nextSibling()) {
        if (material->name() == "material count") continue;
        check.materialIds.insert(NameHash(material->name()));
        for (const char* slot : {"Dt_name", "Et_name"}) {
            const UtfNode* name = ChildNamed(material, slot);
            if (!name || !name->data()) continue;
            const std::string texture = BlockText(*name->data());
            if (!ChildNamed(textures, texture)) {
                fault("the material " + quoted(material->name()) + " names the texture " + quoted(texture) +
                      ", which the texture library does not hold");
            }
        }
    }
    for (const UtfNode* texture = textures ? textures->firstChild() : nullptr; texture;
         texture = texture->nextSibling()) {
        if (std::string why = TextureFault(texture); !why.empty())
            fault("the texture " + quoted(texture->name()) + ": " + why);
    }
    return check;
}

std::vector<CheckFinding> CheckMaterialFile(const NodeTree& materials) {
    if (!FindMaterialLibrary(materials) && !FindTextureLibrary(materials))
        return {{true, "it holds neither a material library nor a texture library"}};
    return CheckMaterialLibraries(materials).findings;
}

}  // namespace keelmark
