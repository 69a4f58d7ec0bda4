#include "files/file_check.h"

#include <string>
#include <utility>

#include "materials/material_check.h"
#include "model/model_check.h"

namespace keelmark {

std::vector<CheckFinding> CheckModelFile(const NodeTree& model, const NodeTree* materials) {
    ModelCheck modelCheck = CheckModelDocument(model);
    std::vector<CheckFinding> findings = std::move(modelCheck.findings);
    if (!modelCheck.hasRoot) return findings;
    if (!materials) {
        findings.push_back({false, "no material library was found: material ids are not checked"});
        return findings;
    }
    MaterialCheck materialCheck = CheckMaterialLibraries(*materials);
    findings.insert(findings.end(), materialCheck.findings.begin(), materialCheck.findings.end());
    for (const MaterialUse& use : modelCheck.materialUses) {
        if (materialCheck.materialIds.count(use.id)) continue;
        findings.push_back({true, "mesh " + std::to_string(use.mesh) + " of \"" + use.entry +
                                      "\" has the material id " + std::to_string(use.id) + ", which no material has"});
    }
    return findings;
}

}  // namespace keelmark
