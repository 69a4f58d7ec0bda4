#pragma once
// Model files exported before, for the tests that start from one: a small
// compound model built and written to a scratch folder, and the build of the
// current host model that then meets it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host_model_builder.h"
#include "model_test_support.h"
#include "tests/scratch_folder.h"
#include "utf/utf_writer.h"

namespace keelmark::testing {

// A hull and a turret (texture coordinates given, so the vertex format is
// 0x112 with normals), `size` setting the hull's length; markers as given.
inline HostModelBuilder HullAndTurret(float size = 10.0f, const std::string& secondPart = "Turret") {
    HostModelBuilder model;
    SetTexCoords(model.box("Hull", {-size, -1, -2}, {size, 1, 2}), {{0.5f, 0.25f}});
    SetTexCoords(model.box(secondPart, {-1, 1, -1}, {1, 2, 1}), {{0.25f, 0.5f}});
    return model;
}

// The build of `host` for the export path `path`; fails the test when a step fails.
inline std::unique_ptr<ModelBuild> Built(msModel* host, const std::string& path, BuildOptions options = {}) {
    auto build = std::make_unique<ModelBuild>();
    build->host = host;
    build->exportPath = path;
    const Status status = RunBuildSteps(*build, options);
    EXPECT_TRUE(status.ok()) << status.message();
    return build;
}

// Builds `host` for `path` and writes the document there.
inline void Export(msModel* host, const std::string& path, BuildOptions options = {}) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const auto build = Built(host, path, options);
    NameDictionary names;
    const Status status = WriteUtfFile(build->tree, names, path);
    ASSERT_TRUE(status.ok()) << status.message();
}

inline void Export(const NodeTree& tree, const std::string& path) {
    NameDictionary names;
    const Status status = WriteUtfFile(tree, names, path);
    ASSERT_TRUE(status.ok()) << status.message();
}

// The root node's child whose name contains `part`, or null.
inline const UtfNode* PartNode(const NodeTree& tree, const std::string& part) {
    return tree.root() && tree.root()->firstChild() ? tree.findNode(part, tree.root()->firstChild(), false, false)
                                                    : nullptr;
}

}  // namespace keelmark::testing
