// Runs the built keelmark binary: `keelmark export` with levels made by
// simplification, switch distances and the vertex order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "host/model_file.h"
#include "model_test_support.h"
#include "tests/command_runner.h"
#include "tube_fixtures.h"
#include "utf/utf_reader.h"
#include "utf_test_support.h"

namespace keelmark::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::string kDuck = std::string(KEELMARK_TEST_DATA) + "/models/gltf/Duck/Duck.gltf";

class AutoLodCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        HostModelBuilder ship = TubeShip();
        ASSERT_TRUE(SaveHostModel(*ship.get(), folder_.file("tube.json")).ok());
        std::filesystem::create_directories(folder_.path() / "Data" / "Ships");
    }

    RunResult Export(const std::string& options, const std::string& model = "tube.json",
                     const std::string& out = "Data/Ships/Tube.cmp") {
        return Keelmark(folder_, "export '" + model + "' -o " + out + " " + options, "SOURCE_DATE_EPOCH=1299488703");
    }

    std::unique_ptr<NodeTree> Load(const std::string& file) {
        auto tree = std::make_unique<NodeTree>();
        const Status status = LoadUtfFile(folder_.file(file), *tree);
        EXPECT_TRUE(status.ok()) << status.message();
        return tree;
    }

    ScratchFolder folder_;
};

// The "Switch2" values of every "MultiLevel" in the file.
std::vector<std::vector<float>> Switches(const NodeTree& tree) {
    std::vector<std::vector<float>> switches;
    for (const UtfNode* node = tree.root(); node; node = NodeTree::nextInDocumentOrder(node)) {
        if (node->name() == "Switch2") switches.push_back(Floats(*node->data()));
    }
    return switches;
}

// The children of every "Hardpoints" node, with their data.
std::vector<std::string> Hardpoints(const NodeTree& tree) {
    std::vector<std::string> lines;
    for (const UtfNode* node = tree.root(); node; node = NodeTree::nextInDocumentOrder(node)) {
        if (node->name() != "Hardpoints") continue;
        for (const UtfNode* below = node->firstChild(); below && below != node->nextSibling();
             below = NodeTree::nextInDocumentOrder(below, node)) {
            lines.push_back(below->name() + (below->data() ? "=" + Text(*below->data()) : ""));
        }
    }
    return lines;
}

TEST_F(AutoLodCommandTest, WritesEveryLevelOnceReproduciblyAndOffATerminal) {
    ASSERT_EQ(Export("--yes", "tube.json", "plain.cmp").status, 0);
    for (const char* copy : {"a", "b"}) {
        std::filesystem::create_directories(folder_.path() / copy / "Data" / "Ships");
        const RunResult run = Export("--auto-lod 3 --yes", "tube.json", std::string(copy) + "/Data/Ships/Tube.cmp");
        ASSERT_EQ(run.status, 0) << run.err;
        for (const char* line :
             {"level 1: Hull ", "level 2: Hull ", "level 3: Hull ", "Turret ", " of the model's size"}) {
            EXPECT_THAT(run.err, HasSubstr(line));
        }
    }
    for (const char* file : {"Data/Ships/Tube.cmp", "Data/Ships/Tube.mat"}) {
        EXPECT_EQ(ReadFile(folder_.file(std::string("a/") + file)), ReadFile(folder_.file(std::string("b/") + file)))
            << file;
    }
    EXPECT_EQ(Outline(*Load("a/Data/Ships/Tube.mat")), Outline(*Load("plain.mat")))
        << "the material file comes from level 0";

    const RunResult tree = Keelmark(folder_, "inspect a/Data/Ships/Tube.cmp");
    ASSERT_EQ(tree.status, 0) << tree.err;
    for (int k = 0; k <= 3; ++k) {
        EXPECT_THAT(tree.out, HasSubstr("    data.ships.tube.lod" + std::to_string(k) + "-112.vms\n"));
    }
    const std::string levels =
        "      Level0\n        VMeshPart\n          VMeshRef [60]\n"
        "      Level1\n        VMeshPart\n          VMeshRef [60]\n"
        "      Level2\n        VMeshPart\n          VMeshRef [60]\n"
        "      Level3\n        VMeshPart\n          VMeshRef [60]\n      Switch2 [20]\n";
    std::size_t parts = 0;
    for (std::size_t at = tree.out.find(levels); at != std::string::npos; at = tree.out.find(levels, at + 1)) ++parts;
    EXPECT_EQ(parts, 4u) << tree.out;

    const auto written = Load("a/Data/Ships/Tube.cmp");
    const auto plain = Load("plain.cmp");
    EXPECT_EQ(Hardpoints(*written), Hardpoints(*plain));
    EXPECT_FALSE(Hardpoints(*plain).empty());
    std::size_t libraries = 0;
    for (const UtfNode* node = written->root(); node; node = NodeTree::nextInDocumentOrder(node)) {
        libraries += node->name() == "material library";
    }
    EXPECT_EQ(libraries, 1u);
    EXPECT_EQ(Switches(*written), std::vector<std::vector<float>>(4, {0, 100, 1000, 10000, 10000000}));
}

TEST_F(AutoLodCommandTest, FailureLeavesTheFilesAsTheyWere) {
    ASSERT_EQ(Export("--yes").status, 0);
    const std::string model = ReadFile(folder_.file("Data/Ships/Tube.cmp"));
    const std::string materials = ReadFile(folder_.file("Data/Ships/Tube.mat"));
    WriteFile(folder_.file("empty.json"), R"({"meshes": [{"name": "Tube", "vertices": [[0,0,0],[1,0,0],[0,1,0]]}]})");
    const RunResult empty = Export("--auto-lod 2 --yes", "empty.json");
    EXPECT_EQ(empty.status, 1);
    EXPECT_THAT(empty.err, HasSubstr("no triangles"));
    // With --lod the number of levels is known once the file is read.
    const RunResult switches = Export("--lod --switch 10,20,30 --yes");
    EXPECT_EQ(switches.status, 1);
    EXPECT_THAT(switches.err, HasSubstr("3 switch distances are given for 2 levels of detail"));
    EXPECT_EQ(ReadFile(folder_.file("Data/Ships/Tube.cmp")), model);
    EXPECT_EQ(ReadFile(folder_.file("Data/Ships/Tube.mat")), materials);
}

TEST_F(AutoLodCommandTest, SwitchDistancesAreThePartsGivenOrDerived) {
    struct Case {
        const char* options;
        std::vector<float> expected;  // empty: derived
    };
    // Each run writes over the file of the one before; --lod adds a level to it.
    for (const Case& c :
         {Case{"", {0, 10000000}}, Case{"--switch 50", {0, 50}}, Case{"--lod --switch 40,400", {0, 40, 400}},
          Case{"--auto-lod 2 --switch 10,20.5,300", {0, 10, 20.5f, 300}}, Case{"--auto-lod 2 --switch auto", {}}}) {
        SCOPED_TRACE(c.options);
        const RunResult run = Export(std::string(c.options) + " --yes");
        ASSERT_EQ(run.status, 0) << run.err;
        const std::vector<std::vector<float>> switches = Switches(*Load("Data/Ships/Tube.cmp"));
        ASSERT_FALSE(switches.empty());
        for (const std::vector<float>& values : switches) {
            if (!c.expected.empty()) {
                EXPECT_EQ(values, c.expected);
                continue;
            }
            ASSERT_EQ(values.size(), 4u);
            EXPECT_EQ(values.back(), 10000000.0f);
            for (std::size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]) << i;
        }
    }
}

TEST_F(AutoLodCommandTest, StopsWhereALevelWouldNotBeCoarser) {
    WriteFile(folder_.file("box.json"), R"({"meshes": [{"name": "Box",
      "vertices": [[0,0,0],[1,0,0],[0,1,0],[1,1,0],[0,0,1],[1,0,1],[0,1,1],[1,1,1]],
      "triangles": [[0,2,1],[1,2,3],[4,5,6],[5,7,6],[0,1,4],[1,5,4],[2,6,3],[3,6,7],[0,4,2],[2,4,6],[1,3,5],[3,7,5]]}]})");
    const RunResult run = Export("--auto-lod 3 --lod-error 0.0001 --switch 10,20,30,40 --yes", "box.json", "Box.3db");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("level 1 would not be coarser: 1 levels written"));
    const auto tree = Load("Box.3db");
    EXPECT_EQ(Switches(*tree), (std::vector<std::vector<float>>{{0, 40}})) << "the far end stays";
    EXPECT_FALSE(tree->findNode("Level1", nullptr, true, true));

    // --quiet leaves the levels' summaries out and keeps the notice.
    const RunResult quiet = Export("--auto-lod 2 --quiet --yes", "tube.json", "Quiet.cmp");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_THAT(quiet.err, Not(HasSubstr("level 1:")));
    const RunResult quietStop = Export("--auto-lod 3 --lod-error 0.0001 --quiet --yes", "box.json", "Box.3db");
    EXPECT_THAT(quietStop.err, HasSubstr("level 1 would not be coarser"));
}

TEST_F(AutoLodCommandTest, SingleModelsTakeLevelsBelowTheRoot) {
    const RunResult automatic = Export("--auto-lod 2 --yes", kDuck, "duck.3db");
    ASSERT_EQ(automatic.status, 0) << automatic.err;
    const RunResult single = Keelmark(folder_, "inspect duck.3db");
    EXPECT_THAT(single.out, HasSubstr("  MultiLevel\n    Level0\n      VMeshPart\n        VMeshRef [60]\n"
                                      "    Level1\n      VMeshPart\n        VMeshRef [60]\n"
                                      "    Level2\n      VMeshPart\n        VMeshRef [60]\n    Switch2 [16]\n"));

    ASSERT_EQ(Export("--yes", kDuck, "byhand.3db").status, 0);
    const RunResult byHand = Export("--lod --no-mat --yes", kDuck, "byhand.3db");
    ASSERT_EQ(byHand.status, 0) << byHand.err;
    EXPECT_THAT(Keelmark(folder_, "inspect byhand.3db").out,
                HasSubstr("  MultiLevel\n    Level0\n      VMeshPart\n        VMeshRef [60]\n"
                          "    Level1\n      VMeshPart\n        VMeshRef [60]\n    Switch2 [12]\n"));

    // A compound model does not match a single model's file.
    const std::string before = ReadFile(folder_.file("byhand.3db"));
    const RunResult compound = Export("--lod --no-mat --no", "tube.json", "byhand.3db");
    EXPECT_EQ(compound.status, 0) << compound.err;
    EXPECT_THAT(compound.err, HasSubstr("does not match the current model."));
    EXPECT_EQ(ReadFile(folder_.file("byhand.3db")), before);
}

TEST_F(AutoLodCommandTest, OptimizeKeepsTheHardpointsAndLowersTheMissRatio) {
    ASSERT_EQ(Export("--yes").status, 0);
    const auto plain = Load("Data/Ships/Tube.cmp");
    const RunResult ordered = Export("--optimize --auto-lod 1 --wire --yes");
    ASSERT_EQ(ordered.status, 0) << ordered.err;
    EXPECT_EQ(Hardpoints(*Load("Data/Ships/Tube.cmp")), Hardpoints(*plain));

    const RunResult duck = Export("--optimize --yes", kDuck, "duck.3db");
    ASSERT_EQ(duck.status, 0) << duck.err;
    const std::size_t at = duck.err.find("average cache miss ratio ");
    ASSERT_NE(at, std::string::npos) << duck.err;
    float before = 0, after = 0;
    ASSERT_EQ(std::sscanf(duck.err.c_str() + at, "average cache miss ratio %f before, %f after", &before, &after), 2);
    EXPECT_LT(after, before);
    EXPECT_THAT(Export("--yes", kDuck, "duck.3db").err, Not(HasSubstr("cache miss")));
}

TEST_F(AutoLodCommandTest, SaveLodsWritesEachLevelsHostModelToAddByHand) {
    const RunResult run = Export("--auto-lod 2 --save-lods lods/of/tube --yes");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* name : {"tube.lod0.json", "tube.lod1.json", "tube.lod2.json"}) {
        HostModelPtr level;
        EXPECT_TRUE(LoadHostModel(folder_.file(std::string("lods/of/tube/") + name), level).ok()) << name;
    }
    ASSERT_EQ(Export("--yes", "lods/of/tube/tube.lod0.json", "byhand.cmp").status, 0);
    const RunResult added = Export("--lod --no-mat --yes", "lods/of/tube/tube.lod1.json", "byhand.cmp");
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_THAT(Keelmark(folder_, "inspect byhand.cmp").out, HasSubstr("      Level1\n"));
}

// A sphere without its poles, `segments` around and `bands` high, a texture
// seam along one meridian; its OBJ vertices are numbered from `first`.
std::string SphereObj(const std::string& name, int segments, int bands, int first = 1) {
    std::string text = "o " + name + "\n";
    char line[96];
    for (int band = 0; band <= bands; ++band) {
        const double latitude = (-80.0 + 160.0 * band / bands) * std::numbers::pi / 180.0;
        for (int segment = 0; segment <= segments; ++segment) {
            const double longitude = 2.0 * std::numbers::pi * (segment % segments) / segments;
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\nvt %.6f %.6f\n",
                          10 * std::cos(latitude) * std::cos(longitude), 10 * std::sin(latitude),
                          10 * std::cos(latitude) * std::sin(longitude), double(segment) / segments,
                          double(band) / bands);
            text += line;
        }
    }
    const auto at = [&](int band, int segment) { return std::to_string(first + band * (segments + 1) + segment); };
    const auto corner = [](const std::string& index) { return index + "/" + index; };
    for (int band = 0; band < bands; ++band) {
        for (int segment = 0; segment < segments; ++segment) {
            const std::string a = at(band, segment), b = at(band, segment + 1), c = at(band + 1, segment),
                              d = at(band + 1, segment + 1);
            text += "f " + corner(a) + " " + corner(c) + " " + corner(b) + "\nf " + corner(b) + " " + corner(c) + " " +
                    corner(d) + "\n";
        }
    }
    return text;
}

TEST_F(AutoLodCommandTest, FitSimplifiesAModelBeyondTheLimitsIntoACleanFile) {
    struct Case {
        const char* name;
        std::string obj;
        const char* notice;
    };
    // 100,000 triangles in one mesh; two meshes of 15,000 triangles, each within a mesh's limits, not the file's.
    const Case cases[] = {
        {"one fine mesh", SphereObj("Sphere", 250, 200),
         "mesh \"Sphere\" simplified to fit (--fit): 50451 vertices and 100000 triangles became "},
        {"two meshes", SphereObj("Hull", 75, 100) + SphereObj("Dome", 75, 100, 76 * 101 + 1),
         "mesh \"Dome\" simplified to fit (--fit): 7676 vertices and 15000 triangles became "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder_.file("Sphere.cmp"));
        WriteFile(folder_.file("sphere.obj"), c.obj);
        const RunResult refused = Export("--yes", "sphere.obj", "Sphere.cmp");
        EXPECT_EQ(refused.status, 1);
        EXPECT_THAT(refused.err, HasSubstr("--fit"));
        EXPECT_FALSE(std::filesystem::exists(folder_.file("Sphere.cmp")));

        const RunResult fitted = Export("--fit --auto-lod 2 --yes", "sphere.obj", "Sphere.cmp");
        ASSERT_EQ(fitted.status, 0) << fitted.err;
        EXPECT_THAT(fitted.err, HasSubstr(c.notice));
        const RunResult check = Keelmark(folder_, "check Sphere.cmp");
        EXPECT_EQ(check.status, 0) << check.out << check.err;
        EXPECT_THAT(Keelmark(folder_, "inspect Sphere.cmp").out, HasSubstr("Level2\n"));
    }
}

struct Refusal {
    const char* name;
    const char* options;
    const char* message;
};

class AutoLodRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(AutoLodRefusalTest, IsAUsageErrorAndWritesNothing) {
    ScratchFolder folder;
    HostModelBuilder ship = TubeShip();
    ASSERT_TRUE(SaveHostModel(*ship.get(), folder.file("tube.json")).ok());
    const RunResult run = Keelmark(folder, std::string("export tube.json -o Tube.cmp --yes ") + GetParam().options);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        EXPECT_EQ(entry.path().filename(), "tube.json") << "written";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutoLodRefusalTest,
    ::testing::Values(
        Refusal{"NoLevels", "--auto-lod 0", "--auto-lod"}, Refusal{"TooManyLevels", "--auto-lod 6", "--auto-lod"},
        Refusal{"LevelsNotANumber", "--auto-lod two", "--auto-lod"},
        Refusal{"RatioZero", "--auto-lod 2 --lod-ratio 0", "between 0 and 1"},
        Refusal{"RatioOne", "--auto-lod 2 --lod-ratio 1", "between 0 and 1"},
        Refusal{"RatioAboveOne", "--auto-lod 2 --lod-ratio 1.5", "between 0 and 1"},
        Refusal{"ErrorZero", "--auto-lod 2 --lod-error 0", "above 0"},
        Refusal{"ErrorNegative", "--auto-lod 2 --lod-error -0.1", "above 0"},
        Refusal{"RatioWithoutLevels", "--lod-ratio 0.5", "--auto-lod"},
        Refusal{"WithLod", "--auto-lod 2 --lod", "cannot be given together"},
        Refusal{"WithHardpointsOnly", "--auto-lod 2 --hardpoints-only", "cannot be given together"},
        Refusal{"WithoutMeshLibrary", "--auto-lod 2 --no-vmeshdata", "cannot be given together"},
        Refusal{"SwitchEmpty", "--switch ''", "empty"}, Refusal{"SwitchEmptyItem", "--switch 10,,20", "not a distance"},
        Refusal{"SwitchUnordered", "--switch 10,5", "do not increase"},
        Refusal{"SwitchRepeated", "--switch 10,10", "do not increase"},
        Refusal{"SwitchZero", "--switch 0,10", "not above 0"},
        Refusal{"SwitchNotANumber", "--switch far", "not a distance"},
        Refusal{"SwitchAutoWithoutLevels", "--switch auto", "needs --auto-lod"},
        Refusal{"SwitchCountForLevels", "--auto-lod 2 --switch 10,20", "takes 3"},
        Refusal{"FitForAHostModelFile", "--fit", "--fit is for imported models"},
        Refusal{"OptimizeWithHardpointsOnly", "--optimize --hardpoints-only", "cannot be given together"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace keelmark::testing
