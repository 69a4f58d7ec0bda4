#include "cli/material_source.h"

#include <filesystem>

#include "materials/material_reader.h"
#include "utf/utf_reader.h"

namespace keelmark::cli {

Status FindMaterials(const std::string& modelPath, const std::string& matPath, const NodeTree& model,
                     MaterialSource& source) {
    if (!matPath.empty()) {
        source.path = matPath;
    } else if (FindMaterialLibrary(model)) {
        source.tree = &model;
        source.path = modelPath;
        return Status::Ok();
    } else {
        source.path = std::filesystem::path(modelPath).replace_extension(".mat").string();
        std::error_code error;
        const bool exists = std::filesystem::exists(source.path, error);
        if (error) return Status::FileError(source.path, error.message());
        if (!exists) return Status::Ok();
    }
    if (Status status = LoadUtfFile(source.path, source.own); !status.ok()) return status;
    source.tree = &source.own;
    return Status::Ok();
}

}  // namespace keelmark::cli
