// Runs the built keelmark binary: `keelmark export` on the example model and
// on small models, and `keelmark inspect` on what it wrote.

#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "dialog_fixtures.h"
#include "keelmark_run.h"

namespace keelmark {
namespace {

using ::testing::HasSubstr;
using namespace keelmark::testing;

const std::string kExample = std::string(KEELMARK_EXAMPLES) + "/hull.json";

TEST(ExportCommand, ExampleExportIsReproducibleAndReadsBack) {
    ScratchFolder folder;
    for (const char* copy : {"a", "b"}) {
        std::filesystem::create_directories(folder.path() / copy / "Data" / "Ships");
        const RunResult result = Keelmark(folder, "export '" + kExample + "' -o " + copy + "/Data/Ships/Hull.cmp --yes",
                                    "SOURCE_DATE_EPOCH=1299488703");
        ASSERT_EQ(result.status, 0) << result.err;
    }
    for (const char* file : {"Data/Ships/Hull.cmp", "Data/Ships/Hull.mat"}) {
        const std::string first = ReadFile(folder.file(std::string("a/") + file));
        ASSERT_FALSE(first.empty()) << file;
        EXPECT_EQ(first, ReadFile(folder.file(std::string("b/") + file))) << file;
    }

    const RunResult model = Keelmark(folder, "inspect a/Data/Ships/Hull.cmp");
    ASSERT_EQ(model.status, 0) << model.err;
    for (const char* line : {"\\\n", "  VMeshLibrary\n", "    data.ships.hull.lod0-112.vms\n", "      VMeshData [",
                             "  Cmpnd\n", "    Cons\n", "      Fix [176]\n", "    Part_Turret_lod1\n", "    Root\n",
                             "  Exporter Version [", "  material library\n", "  texture library\n"}) {
        EXPECT_THAT(model.out, HasSubstr(line));
    }
    EXPECT_LT(model.out.find("Part_Turret_lod1"), model.out.find("    Root\n"));

    const RunResult materials = Keelmark(folder, "inspect a/Data/Ships/Hull.mat");
    ASSERT_EQ(materials.status, 0) << materials.err;
    EXPECT_THAT(materials.out, HasSubstr("  material library\n"));
    EXPECT_THAT(materials.out, HasSubstr("  texture library\n"));
    EXPECT_THAT(materials.out, ::testing::Not(HasSubstr("Cmpnd")));
}

TEST(ExportCommand, OptionsChangeTheDocument) {
    ScratchFolder folder;
    const RunResult result = Keelmark(
        folder, "export '" + kExample + "' -o Hull.cmp --wire --no-normals --no-vmeshdata --no-materials --no-mat");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder.file("Hull.mat")));
    const RunResult model = Keelmark(folder, "inspect Hull.cmp");
    ASSERT_EQ(model.status, 0) << model.err;
    EXPECT_THAT(model.out, HasSubstr("VMeshWire"));
    EXPECT_THAT(model.out, ::testing::Not(HasSubstr("VMeshLibrary")));
    EXPECT_THAT(model.out, ::testing::Not(HasSubstr("material library")));
}

// The mesh library name comes from the last folders of the path, so "." and
// ".." must be resolved as the file-save dialog resolves them.
TEST(ExportCommand, RelativeOutputGivesTheFilesOfItsFullPath) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "sub");
    const std::string model = folder.file("Hull.cmp");
    std::string first;
    for (const std::string& output : {model, std::string("Hull.cmp"), std::string("./Hull.cmp"),
                                      std::string("sub/../Hull.cmp"), std::string("sub/.././/Hull.cmp")}) {
        SCOPED_TRACE(output);
        const RunResult result =
            Keelmark(folder, "export '" + kExample + "' -o '" + output + "' --yes", "SOURCE_DATE_EPOCH=1299488703");
        ASSERT_EQ(result.status, 0) << result.err;
        if (first.empty()) {
            first = ReadFile(model);
            continue;
        }
        EXPECT_TRUE(ReadFile(model) == first) << "the files differ";
        EXPECT_THAT(result.err, HasSubstr("This will overwrite \n" + model + "\n"));
    }
}

TEST(ExportCommand, QuestionsAreAnsweredNoWithoutATerminal) {
    ScratchFolder folder;
    WriteFile(folder.file("Hull.cmp"), "old");
    const RunResult result = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(folder.file("Hull.cmp")), "old");
    EXPECT_THAT(result.err, HasSubstr("File Overwrite: This will overwrite \n" + folder.file("Hull.cmp")));
    EXPECT_THAT(result.err, HasSubstr("Continue? No\n"));
    EXPECT_TRUE(std::filesystem::exists(folder.file("Hull.mat")));

    const RunResult replaced = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --no-overwrite-prompts");
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(ReadFile(folder.file("Hull.cmp")), "old");
    EXPECT_THAT(replaced.err, ::testing::Not(HasSubstr("File Overwrite")));
}

TEST(ExportCommand, SingleModelAsksAboutMaterialsWhenTold) {
    ScratchFolder folder;
    WriteFile(folder.file("single.json"), R"({"materials": [{"name": "Steel"}], "meshes": [
      {"name": "Hull", "material": 0, "vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [[0,1,2]]}]})");
    for (const char* answer : {"", "--yes"}) {
        SCOPED_TRACE(answer);
        const RunResult result =
            Keelmark(folder, std::string("export single.json -o Hull.3db --no-materials --prompt-materials --no-mat "
                                         "--no-overwrite-prompts ") + answer);
        ASSERT_EQ(result.status, 0) << result.err;
        const bool yes = *answer != 0;
        EXPECT_THAT(result.err, HasSubstr(std::string("Include Materials: Would you like to include materials? ") +
                                          (yes ? "Yes" : "No")));
        const RunResult tree = Keelmark(folder, "inspect Hull.3db");
        EXPECT_EQ(tree.out.find("material library") != std::string::npos, yes) << tree.out;
    }
}

TEST(ExportCommand, SaveModelWritesTheHostModel) {
    ScratchFolder folder;
    const RunResult result = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --save-model saved.json");
    ASSERT_EQ(result.status, 0) << result.err;
    // The long marker names come back in their short form.
    const std::string saved = ReadFile(folder.file("saved.json"));
    EXPECT_THAT(saved, HasSubstr("HpEngine01"));
    EXPECT_THAT(saved, ::testing::Not(HasSubstr("Hp|")));
}

struct ExitCase {
    const char* name;
    std::string arguments;
    int status;
    const char* message;
};

class ExportExitTest : public ::testing::TestWithParam<ExitCase> {};

// A model whose only marker has two vertices: the dialog reports it while it opens.
constexpr const char* kUnfitModel = R"({"meshes": [
  {"name": "Hull", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [[0,1,2]]},
  {"name": "!pHpStub", "vertices": [[0,2,0],[1,2,0]]}]})";

TEST_P(ExportExitTest, ExitsWithItsStatusAndWritesNothing) {
    ScratchFolder folder;
    WriteFile(folder.file("unfit.json"), kUnfitModel);
    WriteFile(folder.file("broken.json"), "{\"meshes\": [");
    const RunResult result = Keelmark(folder, GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "unfit.json" || name == "broken.json") << "written: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportExitTest,
    ::testing::Values(
        ExitCase{"ModelMissing", "export nowhere.json -o Hull.cmp", 1, "nowhere.json"},
        ExitCase{"ModelBroken", "export broken.json -o Hull.cmp", 1, "broken.json"},
        ExitCase{"ModelDoesNotFit", "export unfit.json -o Hull.cmp --yes", 1, "HpStub"},
        ExitCase{"FolderMissing", "export '" + kExample + "' -o missing/Hull.cmp", 1, "Hull.cmp"},
        ExitCase{"NoOutput", "export '" + kExample + "'", 2, "--output"},
        ExitCase{"EmptyOutput", "export '" + kExample + "' -o ''", 2, "--output"},
        ExitCase{"UnknownOption", "export '" + kExample + "' -o Hull.cmp --shiny", 2, "--shiny"},
        ExitCase{"YesAndNo", "export '" + kExample + "' -o Hull.cmp --yes --no", 2, "excludes"},
        ExitCase{"BadShipClass", "export '" + kExample + "' -o Hull.cmp --resize frigate", 2, "frigate"},
        ExitCase{"LevelOfDetail", "export '" + kExample + "' -o Hull.cmp --lod", 2, "--lod is not supported yet"},
        ExitCase{"HardpointsOnly", "export '" + kExample + "' -o Hull.cmp --hardpoints-only", 2, "not supported yet"},
        ExitCase{"Tool", "export '" + kExample + "' -o Hull.cmp --resize fighter", 2, "--resize is not supported yet"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keelmark
