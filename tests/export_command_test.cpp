// Runs the built keelmark binary: `keelmark export` on the example model and
// on small models, and `keelmark inspect` on what it wrote.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog_fixtures.h"
#include "document/text.h"
#include "host/model_file.h"
#include "materials/image_convert.h"
#include "tests/command_runner.h"
#include "tools/model_measures.h"
#include "utf/utf_reader.h"

namespace keelmark {
namespace {

using ::testing::HasSubstr;
using namespace keelmark::testing;

// Runs the built command as a separate process and judges it by its exit status, its error output
// and the files it leaves. Each test has a scratch folder of its own, in which relative paths of
// the command line lie. Keelmark takes the arguments as shell text, hence the single quotes around
// paths, and optionally a prefix for the command, such as an environment assignment or "timeout
// 10". Results are read back directly or through `inspect`. Nothing passes between tests, but
// within one test the files of an earlier run are often the input of the next.
const std::string kExample = std::string(KEELMARK_EXAMPLES) + "/hull.json";

// Exports the same model twice into folders "a" and "b" and compares the files byte by byte. Both
// outputs end in Data/Ships/Hull.cmp, because the last folders go into the mesh library name and
// different ones would make the files differ.
TEST(ExportCommand, ExampleExportIsReproducibleAndReadsBack) {
    ScratchFolder folder;
    for (const char* copy : {"a", "b"}) {
        // The export does not create the folder it writes to; the FolderMissing case below exits
        // with 1 for that reason.
        std::filesystem::create_directories(folder.path() / copy / "Data" / "Ships");
        // The build stamp is part of the model file, so both runs need the same fixed time. With
        // the clock, two runs in different seconds would give different files.
        const RunResult result = Keelmark(folder, "export '" + kExample + "' -o " + copy + "/Data/Ships/Hull.cmp --yes",
                                          "SOURCE_DATE_EPOCH=1299488703");
        ASSERT_EQ(result.status, 0) << result.err;
    }
    for (const char* file : {"Data/Ships/Hull.cmp", "Data/Ships/Hull.mat"}) {
        const std::string first = ReadFile(folder.file(std::string("a/") + file));
        // Two empty strings would compare equal, so the first file must hold something before the
        // comparison means anything.
        ASSERT_FALSE(first.empty()) << file;
        EXPECT_EQ(first, ReadFile(folder.file(std::string("b/") + file))) << file;
    }

    const RunResult model = Keelmark(folder, "inspect a/Data/Ships/Hull.cmp");
    ASSERT_EQ(model.status, 0) << model.err;
    // Leading spaces are part of the check: two for each level below the root, so a node at the
    // wrong depth fails. "VMeshData [" and "Exporter Version [" stop at the bracket and leave the
    // number open, while "Fix [176]" fixes it.
    for (const char* line : {"\\\n", "  VMeshLibrary\n", "    data.ships.hull.lod0-112.vms\n", "      VMeshData [",
                             "  Cmpnd\n", "    Cons\n", "      Fix [176]\n", "    Part_Turret_lod1\n", "    Root\n",
                             "  Exporter Version [", "  material library\n", "  texture library\n"}) {
        EXPECT_THAT(model.out, HasSubstr(line));
    }
    // The part's node must come before the "Root" node. A text that is not found gives npos, the
    // largest value, so a lost "Root" would pass here; the loop above has already caught that.
    EXPECT_LT(model.out.find("Part_Turret_lod1"), model.out.find("    Root\n"));

    const RunResult materials = Keelmark(folder, "inspect a/Data/Ships/Hull.mat");
    ASSERT_EQ(materials.status, 0) << materials.err;
    EXPECT_THAT(materials.out, HasSubstr("  material library\n"));
    EXPECT_THAT(materials.out, HasSubstr("  texture library\n"));
    // The material file holds the two libraries but no compound branch; that belongs to the model
    // file alone.
    EXPECT_THAT(materials.out, ::testing::Not(HasSubstr("Cmpnd")));
}

// Runs the same export with a stamp and with the variable set but empty. The second must succeed
// and must not carry the first one's date.
TEST(ExportCommand, SourceDateEpochSetsTheBuildStampAndIsIgnoredWhenEmpty) {
    ScratchFolder folder;
    // 1299488703 seconds is 15040 days and 32703 seconds after the epoch, which is March 7 2011,
    // 09:05:03 UTC. The length 23 counts the 22 visible characters and the closing NUL; without it
    // the string would end before the NUL and the search would not cover it.
    const std::string march7("March 7 2011  09:05:03\0", 23);
    for (const std::string& value : {std::string("1299488703"), std::string("")}) {
        SCOPED_TRACE(value);
        const RunResult result =
            Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --no-mat --no-overwrite-prompts",
                     "SOURCE_DATE_EPOCH='" + value + "'");
        ASSERT_EQ(result.status, 0) << result.err;
        // Compares two truths: the date is found exactly when a value was given, so a stamp that
        // shows up in the empty case fails as well.
        EXPECT_EQ(ReadFile(folder.file("Hull.cmp")).find(march7) != std::string::npos, !value.empty());
    }
}

// Switches the optional branches against their defaults in a single run, then looks for what must
// have come and gone in the tree and beside the file.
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
        EXPECT_THAT(result.err, HasSubstr("Replacing Hull.cmp (--yes)\n"));
    }
}

TEST(ExportCommand, QuestionsAreAnsweredNoWithoutATerminal) {
    ScratchFolder folder;
    WriteFile(folder.file("Hull.cmp"), "old");
    const RunResult result = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(folder.file("Hull.cmp")), "old");
    EXPECT_THAT(result.err, HasSubstr("keelmark: Keeping Hull.cmp as it is (standard input is not a terminal"));
    EXPECT_TRUE(std::filesystem::exists(folder.file("Hull.mat")));

    const RunResult replaced = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --no-overwrite-prompts");
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(ReadFile(folder.file("Hull.cmp")), "old");
    EXPECT_THAT(replaced.err, ::testing::Not(HasSubstr("Hull.cmp as it is")));
    EXPECT_THAT(replaced.err, ::testing::Not(HasSubstr("Replacing")));
}

// On a terminal a question is one line, answered there; `script` gives the run one.
TEST(ExportCommand, AQuestionIsAskedOnTheTerminalInOneLine) {
    if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to make a terminal";
    ScratchFolder folder;
    for (const auto& [answer, replaced] : {std::pair{"y", true}, std::pair{"n", false}}) {
        SCOPED_TRACE(answer);
        WriteFile(folder.file("Hull.cmp"), "old");
        const std::string line = "cd '" + folder.path().string() + "' && printf '" + answer +
                                 "\\n' | script -qec \"'" KEELMARK_BINARY "' export '" + kExample +
                                 "' -o Hull.cmp --no-mat\" /dev/null > '" + folder.file("terminal.txt") + "'";
        ASSERT_EQ(std::system(line.c_str()), 0);
        EXPECT_THAT(ReadFile(folder.file("terminal.txt")), HasSubstr("Replace Hull.cmp? [y/N] "));
        EXPECT_EQ(ReadFile(folder.file("Hull.cmp")) != "old", replaced);
    }
}

TEST(ExportCommand, SingleModelAsksAboutMaterialsWhenTold) {
    ScratchFolder folder;
    WriteFile(folder.file("single.json"), R"({"materials": [{"name": "Steel"}], "meshes": [
      {"name": "Hull", "material": 0, "vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [[0,1,2]]}]})");
    for (const char* answer : {"", "--yes"}) {
        SCOPED_TRACE(answer);
        const RunResult result =
            Keelmark(folder, std::string("export single.json -o Hull.3db --no-materials --prompt-materials --no-mat "
                                         "--no-overwrite-prompts ") +
                                 answer);
        ASSERT_EQ(result.status, 0) << result.err;
        const bool yes = *answer != 0;
        EXPECT_THAT(result.err, HasSubstr(yes ? "Including the materials in the model file (--yes)\n"
                                              : "Leaving the materials out of the model file (standard input"));
        const RunResult tree = Keelmark(folder, "inspect Hull.3db");
        EXPECT_EQ(tree.out.find("material library") != std::string::npos, yes) << tree.out;
    }
}

// The saved file is the host model after the dialog has opened on it, so it shows the shortened
// marker names instead of those of the example.
TEST(ExportCommand, SaveModelWritesTheHostModel) {
    ScratchFolder folder;
    const RunResult result = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --save-model saved.json");
    ASSERT_EQ(result.status, 0) << result.err;
    // The long marker names come back in their short form.
    const std::string saved = ReadFile(folder.file("saved.json"));
    EXPECT_THAT(saved, HasSubstr("HpEngine01"));
    EXPECT_THAT(saved, ::testing::Not(HasSubstr("Hp|")));
}

// The three steps of the README: a fine model, then a coarser one of the same
// parts added to the same file as its next level, then the file's tree.
TEST(ExportCommand, CoarserModelBecomesTheNextLevelOfTheFile) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "Data" / "Ships");
    const RunResult fine = Keelmark(folder, "export '" + kExample + "' -o Data/Ships/Hull.cmp --yes");
    ASSERT_EQ(fine.status, 0) << fine.err;
    const std::string materials = ReadFile(folder.file("Data/Ships/Hull.mat"));
    const RunResult coarse =
        Keelmark(folder, "export '" KEELMARK_EXAMPLES "/hull_coarse.json' -o Data/Ships/Hull.cmp --lod --no-mat --yes");
    ASSERT_EQ(coarse.status, 0) << coarse.err;
    EXPECT_THAT(coarse.err, HasSubstr("Adding LOD1 to Data/Ships/Hull.cmp (--yes)\n"));
    EXPECT_EQ(ReadFile(folder.file("Data/Ships/Hull.mat")), materials);

    const RunResult tree = Keelmark(folder, "inspect Data/Ships/Hull.cmp");
    ASSERT_EQ(tree.status, 0) << tree.err;
    for (const char* line : {"    data.ships.hull.lod0-112.vms\n", "    data.ships.hull.lod1-112.vms\n", "  Cmpnd\n",
                             "  material library\n"}) {
        EXPECT_THAT(tree.out, HasSubstr(line));
    }
    const std::string levels =
        "    MultiLevel\n      Level0\n        VMeshPart\n          VMeshRef [60]\n"
        "      Level1\n        VMeshPart\n          VMeshRef [60]\n      Switch2 [12]\n";
    const std::size_t first = tree.out.find(levels);
    ASSERT_NE(first, std::string::npos) << tree.out;
    EXPECT_NE(tree.out.find(levels, first + 1), std::string::npos) << "both parts have both levels";
}

TEST(ExportCommand, LevelForAnotherModelIsMismatchedAndTheFileKept) {
    ScratchFolder folder;
    WriteFile(folder.file("other.json"), R"({"meshes": [
      {"name": "Skiff", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [[0,1,2]]}]})");
    ASSERT_EQ(Keelmark(folder, "export other.json -o Hull.cmp --no-mat").status, 0);
    const std::string before = ReadFile(folder.file("Hull.cmp"));
    const RunResult result = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --lod --no-mat");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.err, HasSubstr("Mismatched: ...//"));
    EXPECT_THAT(result.err, HasSubstr("Hull.cmp\n does not match the current model."));
    EXPECT_THAT(result.err, HasSubstr("Keeping Hull.cmp as it is")) << "LOD is off after the mismatch";
    EXPECT_EQ(ReadFile(folder.file("Hull.cmp")), before) << "answered No";
}

// Tools are applied one after another as given. For two resizes the last one decides: dreadnaught
// then fighter ends at 20, the reverse at 800. Centring moves the model without scaling it, so
// cruiser stays at 350.
TEST(ExportCommand, ToolsRunInTheOrderOfTheCommandLine) {
    ScratchFolder folder;
    for (const auto& [order, size] :
         {std::pair{"--resize dreadnaught --resize fighter", 20.0f},
          std::pair{"--resize fighter --resize dreadnaught", 800.0f}, std::pair{"--resize cruiser --center", 350.0f}}) {
        SCOPED_TRACE(order);
        // The size is measured on the saved host model, since that is what the tools change.
        const RunResult result =
            Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --no-mat --yes --save-model saved.json " + order);
        ASSERT_EQ(result.status, 0) << result.err;
        HostModelPtr saved;
        ASSERT_TRUE(LoadHostModel(folder.file("saved.json"), saved).ok());
        EXPECT_FLOAT_EQ(ModelSize(saved.get()), size);
    }
}

// The tools build the document again; the textures the file holds stay with it.
TEST(ExportCommand, AModelChangedByAToolKeepsItsIncludedTextures) {
    ScratchFolder folder;
    for (const char* tool : {"--center", "--resize fighter"}) {
        SCOPED_TRACE(tool);
        const RunResult result = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --no-mat --yes " + tool);
        ASSERT_EQ(result.status, 0) << result.err;
        const RunResult tree = Keelmark(folder, "inspect Hull.cmp");
        ASSERT_EQ(tree.status, 0) << tree.err;
        EXPECT_THAT(tree.out, HasSubstr("  material library\n"));
        EXPECT_THAT(tree.out, HasSubstr("  texture library\n"));
    }
}

// Realigning and the surface mesh change the host model but do not rebuild the document, so the
// written file would lack them. The note is due unless a later --center or --resize rebuilds, or
// --save-model writes the host model. Order counts: "--realign --center" is quiet, "--center
// --realign" is noted.
TEST(ExportCommand, ToolsTheFileDoesNotShowAreNoted) {
    struct Case {
        const char* options;
        bool noted;
    };
    ScratchFolder folder;
    for (const Case& c : {Case{"--realign", true}, Case{"--surface", true}, Case{"--realign --center", false},
                          Case{"--surface --resize fighter", false}, Case{"--realign --save-model saved.json", false},
                          Case{"--center --realign", true}}) {
        SCOPED_TRACE(c.options);
        const RunResult result = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --no-mat --yes " + c.options);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("the model file does not show") != std::string::npos, c.noted) << result.err;
    }
}

// Standard output stays for what a command produces; standard error says what
// was written, with the counts of the file as written, and --quiet keeps only
// notices.
TEST(ExportCommand, SummariesNameEachWrittenFileAndQuietLeavesOnlyNotices) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "Data" / "Ships");
    auto size = [&](const char* file) { return std::to_string(std::filesystem::file_size(folder.file(file))); };
    const RunResult first =
        Keelmark(folder, "export '" + kExample + "' -o Data/Ships/Hull.cmp --save-model Data/saved.json");
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, "");
    EXPECT_EQ(first.err,
              "wrote Data/Ships/Hull.cmp: 2 parts, 28 triangles, 5 hardpoints, " + size("Data/Ships/Hull.cmp") +
                  " bytes\nwrote Data/Ships/Hull.mat: 3 materials, 3 textures, " + size("Data/Ships/Hull.mat") +
                  " bytes\nwrote Data/saved.json: 2 parts, 28 triangles, 5 hardpoints, " + size("Data/saved.json") +
                  " bytes\n");

    const RunResult again =
        Keelmark(folder, "export '" + kExample + "' -o Data/Ships/Hull.cmp --yes --no-vmeshdata --no-mat");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err,
              "Replacing Data/Ships/Hull.cmp (--yes)\nwrote Data/Ships/Hull.cmp: 2 parts, 0 triangles, 5 hardpoints, " +
                  size("Data/Ships/Hull.cmp") + " bytes\n")
        << "a file without its mesh library holds no triangles";

    const RunResult quiet =
        Keelmark(folder, "export '" + kExample + "' -o Data/Ships/Hull.cmp --yes --quiet --realign");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err,
              "keelmark: --realign changes only the host model, which the model file does not show; --save-model "
              "keeps it\n");
    const RunResult refused = Keelmark(folder, "export '" + kExample + "' -o Data/Ships/Hull.cmp -q");
    EXPECT_THAT(refused.err, HasSubstr("keelmark: Keeping Data/Ships/Hull.cmp as it is"))
        << "a question nobody answered stays";
}

// The host hands its texture paths out resolved; below the current folder a
// texture that fails is named as the user would name it.
TEST(ExportCommand, ATextureThatFailsIsNamedRelativeToTheCurrentFolder) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "models" / "textures");
    WriteFile(folder.file("models/textures/bitmap.png"), std::string("BM") + std::string(64, '\0'));
    struct Case {
        const char* texture;
        const char* message;
    } cases[] = {
        {"textures/missing.png", "keelmark: models/textures/missing.png: cannot be read: No such file or directory\n"},
        {"textures/bitmap.png", "keelmark: models/textures/bitmap.png: a BMP image cannot be a texture"},
    };
    for (const Case& c : cases) {
        WriteFile(folder.file("models/ship.json"),
                  std::string(R"({"materials": [{"name": "Paint", "diffuse_texture": ")") + c.texture +
                      R"("}], "meshes": [{"name": "Hull", "material": 0, "vertices": [[0, 0, 0], [1, 0, 0], )"
                      R"([0, 1, 0]], "triangles": [[0, 1, 2]]}]})");
        const RunResult result = Keelmark(folder, "export models/ship.json -o Ship.cmp --yes");
        EXPECT_EQ(result.status, 1) << c.texture;
        EXPECT_THAT(result.err, HasSubstr(c.message)) << c.texture;
    }
}

// Names the game may not expect get a notice; a path that gives the mesh
// library the name of the game's folders gets none.
TEST(ExportCommand, NamesAUserMayNotExpectGetANotice) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "Data" / "Ships");
    WriteFile(folder.file("single.json"), R"({"meshes": [
      {"name": "Skiff", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [[0,1,2]]}]})");
    const std::string here = folder.path().parent_path().filename().string() + "." + folder.path().filename().string();
    struct Case {
        std::string arguments, notices;
    };
    for (const Case& c : {
             Case{"'" + kExample + "' -o Data/Ships/Hull.cmp", ""},
             Case{"single.json -o Data/Ships/Skiff.3db", ""},
             Case{"'" + kExample + "' -o Data/Ships/Hull.3db",
                  "keelmark: a compound model is written to Data/Ships/Hull.3db; the game expects .cmp\n"},
             Case{"single.json -o Data/Ships/Skiff.cmp",
                  "keelmark: a single model is written to Data/Ships/Skiff.cmp; the game expects .3db\n"},
             Case{"'" + kExample + "' -o Data/Ships/hull",
                  "keelmark: Data/Ships/hull has no extension: its mesh library is named .lod0-112.vms, the name the "
                  "game's files refer to it by\n"},
             Case{"'" + kExample + "' -o Hull.cmp",
                  "keelmark: Hull.cmp names fewer than two folders above the file: its mesh library is named " +
                      AsciiLowerCase(here) + ".hull.lod0-112.vms, the name the game's files refer to it by\n"},
         }) {
        SCOPED_TRACE(c.arguments);
        const RunResult result = Keelmark(folder, "export " + c.arguments + " --no-mat --yes --quiet");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, c.notices);
    }
}

// The mode needs the file's own content to put hardpoints into, so it cannot fall back to writing
// a new one. Even --yes does not replace the file, and no material file appears either.
TEST(ExportCommand, HardpointsOnlyRefusesAnUnreadableFileAndKeepsIt) {
    ScratchFolder folder;
    WriteFile(folder.file("Hull.cmp"), "not a model file");
    const RunResult result = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --hardpoints-only --yes");
    EXPECT_EQ(result.status, 1);
    EXPECT_THAT(result.err, HasSubstr(folder.file("Hull.cmp")));
    EXPECT_EQ(ReadFile(folder.file("Hull.cmp")), "not a model file");
    EXPECT_FALSE(std::filesystem::exists(folder.file("Hull.mat")));
}

// One command line with the way it must end.
struct ExitCase {
    const char* name;
    std::string arguments;
    // 1 when the command line is fine but the work fails, 2 when the arguments or the environment
    // are rejected beforehand.
    int status;
    // A piece of the error output that names the culprit, so that a run failing for another reason
    // does not pass.
    const char* message;
    // Put in front of the command; most cases need none.
    std::string environment = "";
};

class ExportExitTest : public ::testing::TestWithParam<ExitCase> {};

// A model whose only marker has two vertices: the dialog reports it while it opens.
constexpr const char* kUnfitModel = R"({"meshes": [
  {"name": "Hull", "vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [[0,1,2]]},
  {"name": "!pHpStub", "vertices": [[0,2,0],[1,2,0]]}]})";

// A model without width or size: the resize and the surface mesh refuse it.
constexpr const char* kPointModel = R"({"meshes": [
  {"name": "Hull", "vertices": [[0,0,0],[0,0,0],[0,0,0]], "triangles": [[0,1,2]]}]})";

// All three inputs are written for every case, whichever one it uses, so the list of permitted
// files below is the same throughout.
TEST_P(ExportExitTest, ExitsWithItsStatusAndWritesNothing) {
    ScratchFolder folder;
    WriteFile(folder.file("unfit.json"), kUnfitModel);
    WriteFile(folder.file("broken.json"), "{\"meshes\": [");
    WriteFile(folder.file("point.json"), kPointModel);
    const RunResult result = Keelmark(folder, GetParam().arguments, GetParam().environment);
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    EXPECT_THAT(result.err, HasSubstr(GetParam().message));
    // Anything else in the folder, including a half-written or temporary file, fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "unfit.json" || name == "broken.json" || name == "point.json") << "written: " << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportExitTest,
    ::testing::Values(
        ExitCase{"ModelMissing", "export nowhere.json -o Hull.cmp", 1, "nowhere.json"},
        ExitCase{"ModelBroken", "export broken.json -o Hull.cmp", 1, "broken.json"},
        ExitCase{"ModelDoesNotFit", "export unfit.json -o Hull.cmp --yes", 1, "HpStub"},
        ExitCase{"FolderMissing", "export '" + kExample + "' -o missing/Hull.cmp", 1,
                 "keelmark: missing: no such folder\n"},
        ExitCase{"NoOutput", "export '" + kExample + "'", 2, "--output"},
        ExitCase{"EmptyOutput", "export '" + kExample + "' -o ''", 2, "--output"},
        ExitCase{"UnknownOption", "export '" + kExample + "' -o Hull.cmp --shiny", 2, "--shiny"},
        ExitCase{"YesAndNo", "export '" + kExample + "' -o Hull.cmp --yes --no", 2, "cannot be given together"},
        ExitCase{"BadShipClass", "export '" + kExample + "' -o Hull.cmp --resize frigate", 2, "frigate"},
        ExitCase{"StampBeyondAnyDate", "export '" + kExample + "' -o Hull.cmp", 2,
                 "SOURCE_DATE_EPOCH is \"99999999999999999\", not a whole number of seconds that gives a date",
                 "SOURCE_DATE_EPOCH=99999999999999999"},
        ExitCase{"StampBeyondAnyTime", "export '" + kExample + "' -o Hull.cmp", 2, "SOURCE_DATE_EPOCH",
                 "SOURCE_DATE_EPOCH=-99999999999999999999999"},
        ExitCase{"StampNotWhole", "export '" + kExample + "' -o Hull.cmp", 2, "SOURCE_DATE_EPOCH",
                 "SOURCE_DATE_EPOCH=1299488703.5"},
        ExitCase{"StampNotANumber", "export '" + kExample + "' -o Hull.cmp", 2, "SOURCE_DATE_EPOCH",
                 "SOURCE_DATE_EPOCH=' 12'"},
        ExitCase{"ResizeWithoutClass", "export '" + kExample + "' -o Hull.cmp --resize", 2, "--resize"},
        ExitCase{"ResizeRefused", "export point.json -o Hull.cmp --center --resize fighter --yes", 1, "no size"},
        ExitCase{"SurfaceRefused", "export point.json -o Hull.cmp --surface --save-model saved.json", 1,
                 "extent in x"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Each input names something that is not a regular file; opening one to
// read waits for a writer when it is a FIFO, so each run has a time limit.
TEST(ExportCommand, RefusesInputsThatAreNotRegularFilesWithoutWaiting) {
    ScratchFolder folder;
    for (const char* fifo : {"fifo.json", "fifo.cmp", "fifo.tga"}) {
        ASSERT_EQ(mkfifo(folder.file(fifo).c_str(), 0600), 0);
    }
    WriteFile(folder.file("textured.json"), R"({"materials": [{"name": "Steel", "diffuse_texture": "fifo.tga"}],
      "meshes": [{"name": "Hull", "material": 0, "vertices": [[0,0,0],[1,0,0],[0,1,0]], "triangles": [[0,1,2]]}]})");
    struct Case {
        const char* what;
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"a FIFO as the model", "export fifo.json -o Hull.cmp", "fifo.json: cannot be read: it is not a regular file"},
        {"a device as the model", "export /dev/zero -o Hull.cmp",
         "/dev/zero: cannot be read: it is not a regular file"},
        {"a FIFO as a texture", "export textured.json -o Hull.cmp --yes",
         "keelmark: fifo.tga: cannot be read: it is not a regular file"},
        {"a FIFO to inspect", "inspect fifo.cmp", "fifo.cmp: cannot be read: it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result = Keelmark(folder, c.arguments, "timeout 10");
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_FALSE(std::filesystem::exists(folder.file("Hull.cmp")));
    }
}

// What is written, the model file, its material file or the saved model, is
// never something other than a regular file: a device, a FIFO or a folder in
// its place is refused and stays as it was.
TEST(ExportCommand, RefusesToReplaceWhatIsNotARegularFile) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder.file("adir"));
    ASSERT_EQ(mkfifo(folder.file("Hull.mat").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(folder.file("saved.json").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/full", folder.file("full.cmp"));
    const bool device = mknod(folder.file("nul").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    struct Case {
        const char* what;
        std::string arguments;
        std::string message;
    };
    std::vector<Case> cases = {
        {"a link to a device", "-o full.cmp --no-mat", "keelmark: full.cmp: is not a regular file\n"},
        {"a folder", "-o adir/ --no-mat", "keelmark: adir/: is a folder\n"},
        {"a folder named without its slash", "-o adir --no-mat", "keelmark: adir: is a folder\n"},
        {"a FIFO as the material file", "-o Hull.cmp", "keelmark: Hull.mat: is not a regular file\n"},
        {"a FIFO as the saved model", "-o Other.cmp --no-mat --save-model saved.json",
         "keelmark: saved.json: is not a regular file\n"},
    };
    if (device) cases.push_back({"a device", "-o nul --no-mat", "keelmark: nul: is not a regular file\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult result =
            Keelmark(folder, "export '" + kExample + "' --no-overwrite-prompts " + c.arguments, "timeout 10");
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.err, c.message) << "refused before any question";
    }
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("full.cmp")));
    EXPECT_TRUE(std::filesystem::is_empty(folder.file("adir")));
    EXPECT_TRUE(std::filesystem::is_fifo(folder.file("Hull.mat")));
    EXPECT_TRUE(std::filesystem::is_fifo(folder.file("saved.json")));
    EXPECT_TRUE(!device || std::filesystem::is_character_file(folder.file("nul")));
}

// A PNG of noise, which takes the export a while to convert and store.
void WriteNoisePng(const std::string& path, std::uint32_t side) {
    std::vector<std::uint8_t> pixels(std::size_t{side} * side * 3);
    std::uint32_t state = 12345;
    for (std::uint8_t& byte : pixels) byte = static_cast<std::uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
    Bytes png;
    ASSERT_TRUE(EncodePng(pixels, side, side, 3, path, png).ok());
    WriteBytes(path, png);
}

// Whether the process has a handler of its own for the signal, as /proc shows it.
bool Catches(pid_t pid, int signal) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/status");
    const std::string status((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    const unsigned long long caught = std::strtoull(status.c_str() + at + 7, nullptr, 16);
    return (caught >> (signal - 1)) & 1;
}

// Runs keelmark in the folder, sends it `signal` `delay` after it has set its
// handler for it (or not at all when it ends first), and gives its status as
// waitpid does.
int InterruptedRun(const ScratchFolder& folder, std::vector<std::string> arguments, int signal,
                   std::chrono::microseconds delay) {
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_RDWR);
        if (chdir(folder.path().c_str()) != 0 || null < 0) _exit(127);
        for (int fd : {0, 1, 2}) dup2(null, fd);
        std::vector<char*> argv{const_cast<char*>(KEELMARK_BINARY)};
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        execv(KEELMARK_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    while (!Catches(child, signal)) {
        if (waitpid(child, &status, WNOHANG) == child) return status;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    std::this_thread::sleep_for(delay);
    kill(child, signal);
    waitpid(child, &status, 0);
    return status;
}

TEST(ExportCommand, ARunEndedBySigintOrSigtermLeavesNoTemporaryFileAndExits130) {
    ScratchFolder folder;
    WriteNoisePng(folder.file("noise.png"), 2500);
    WriteFile(folder.file("model.json"), R"({"materials": [{"name": "Noise", "diffuse_texture": "noise.png"}],
      "meshes": [{"name": "Hull", "material": 0, "vertices": [[0,0,0],[1,0,0],[0,1,0]],
                  "texcoords": [[0,0],[1,0],[0,1]], "triangles": [[0,1,2]]}]})");
    std::filesystem::create_directories(folder.path() / "out");
    int interrupted = 0;
    // Signals from the start of the run to past its end (about 0.1 s on a desktop machine).
    for (int step = 0; step < 30; ++step) {
        const int signal = step % 2 ? SIGTERM : SIGINT;
        const auto delay = std::chrono::microseconds(3500 * step);
        SCOPED_TRACE(std::string(strsignal(signal)) + " after " + std::to_string(delay.count()) + " us");
        const int status =
            InterruptedRun(folder, {"export", "model.json", "-o", "out/Hull.cmp", "--yes", "--quiet"}, signal, delay);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
        EXPECT_TRUE(WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 130) << WEXITSTATUS(status);
        interrupted += WEXITSTATUS(status) == 130;
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "out")) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "Hull.cmp" || name == "Hull.mat") << "left behind: " << name;
        }
        // Each file is all old or all new: never cut short.
        for (const char* file : {"out/Hull.cmp", "out/Hull.mat"}) {
            NodeTree tree;
            if (std::filesystem::exists(folder.file(file))) {
                EXPECT_TRUE(LoadUtfFile(folder.file(file), tree).ok()) << file;
            }
        }
    }
    EXPECT_GT(interrupted, 0);
}

TEST(ExportCommand, WritesFilesWithNamesAsLongAsAllowed) {
    ScratchFolder folder;
    // ".cmp" takes 4 characters, so the whole name has exactly NAME_MAX. A helper file named after
    // it with anything appended would be too long to create, so the write must manage without one.
    const std::string stem(NAME_MAX - 4, 'h');
    const RunResult result = Keelmark(folder, "export '" + kExample + "' -o " + stem + ".cmp --yes");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(folder.file(stem + ".cmp")).substr(0, 4), "UTF ");
    EXPECT_EQ(ReadFile(folder.file(stem + ".mat")).substr(0, 4), "UTF ");
}

// The link must survive and its target must get the new content; writing a new file over the
// link's own name would do the reverse.
TEST(ExportCommand, WritesThroughALinkAndKeepsIt) {
    ScratchFolder folder;
    std::filesystem::create_directories(folder.path() / "store");
    WriteFile(folder.file("store/Hull.cmp"), "old");
    std::filesystem::create_symlink("store/Hull.cmp", folder.file("Hull.cmp"));
    const RunResult result = Keelmark(folder, "export '" + kExample + "' -o Hull.cmp --no-mat --no-overwrite-prompts");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("Hull.cmp")));
    EXPECT_EQ(ReadFile(folder.file("store/Hull.cmp")).substr(0, 4), "UTF ");
    // The empty braces are the end iterator, so this counts the entries of "store": the model file
    // and nothing more.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("store")), {}), 1)
        << "no file is left beside it";
}

}  // namespace
}  // namespace keelmark
