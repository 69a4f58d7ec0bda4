#include "ui/dialog_core.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "dialog_fixtures.h"
#include "document/name_hash.h"
#include "host/model_file.h"
#include "model/mesh_library.h"
#include "model/mesh_library_name.h"
#include "model/mesh_lists.h"
#include "resources/commands.h"
#include "tests/texture_test_support.h"
#include "ui/dialog_texts.h"
#include "utf/utf_reader.h"
#include "utf/utf_writer.h"

namespace keelmark {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace keelmark::testing;

constexpr std::time_t kStamp = 1299488703;  // 7 March 2011, 09:05:03 UTC

// A dialog over a host model, with its export path in a scratch folder.
class DialogTest : public ::testing::Test {
protected:
    // Has to run before open(): the dialog takes its export path from this profile key when it
    // opens. A test that skips the call works with an empty path.
    void setExportPath(const std::string& path) { site.memoryProfile.writeString("Options", "Lastfile", path); }

    // Builds a fresh dialog over the fixture's host and site, replacing one left from an earlier
    // call, so nodes and references taken from the old dialog must not be used afterwards. The
    // stamp time is set before opening because the start writes it into the document; a fixed time
    // keeps two dumps comparable. The defaults count only for keys the profile lacks.
    ExportDialogCore& open(const ExportOptions& defaults = {}) {
        dialog = std::make_unique<ExportDialogCore>(host.get(), site, defaults);
        dialog->setStampTime(kStamp);
        dialog->open();
        return *dialog;
    }

    // Needs a dialog, so it may be called only after open() or after a test has set the member
    // itself.
    const NodeTree& document() const { return dialog->document(); }
    // Gives null when no node has the name; tests use that to show that a branch is gone.
    const UtfNode* find(const std::string& name) const { return document().findNode(name, nullptr, true, true); }

    // The mesh library id stamped into every "VMeshRef" and "VWireData" block.
    std::vector<std::uint32_t> stampedIds() const {
        std::vector<std::uint32_t> ids;
        for (const UtfNode* n = document().root(); n; n = NodeTree::nextInDocumentOrder(n)) {
            // Both kinds of block hold the id as a 32-bit value at byte offset 4, so one read
            // serves both. A node of that name without data is passed over instead of being
            // dereferenced.
            if ((n->name() == "VMeshRef" || n->name() == "VWireData") && n->data())
                ids.push_back(ReadU32(*n->data(), 4));
        }
        return ids;
    }

    // Every "VMeshRef" of the current level, and every block a part link reaches.
    std::vector<const UtfNode*> currentReferences() const {
        const std::string level = "Level" + std::to_string(dialog->build().levelNumber);
        std::vector<const UtfNode*> refs;
        for (const UtfNode* n = document().root(); n; n = NodeTree::nextInDocumentOrder(n)) {
            // The level is the grandparent of the block, with one node between them. Matching its
            // name keeps out the references of other levels, which carry ids of their own.
            const UtfNode* levelNode = n->parent() ? n->parent()->parent() : nullptr;
            if (n->name() == "VMeshRef" && levelNode && levelNode->name() == level) refs.push_back(n);
        }
        for (const PartRecord& part : dialog->build().lists.parts) {
            for (NodeHandle link : {part.vmeshRefNode, part.wireDataNode}) {
                // A link whose node is gone, or that was never set, resolves to null and adds
                // nothing. A block found by the walk and by its link is listed twice, so two parts
                // with wire data give 2 + 2 + 2 = 6 entries.
                if (const UtfNode* node = document().resolve(link)) refs.push_back(node);
            }
        }
        return refs;
    }

    HostBuilder host;
    // The window's side of the dialog: tests queue answers and a chosen file here, and read back
    // the errors, questions, captions and panes the dialog sent.
    RecordingSite site;
    ScratchFolder folder;
    // Declared last so that it is destroyed first, while the host, the site and the folder still
    // exist.
    std::unique_ptr<ExportDialogCore> dialog;
};

// --- The document of a build ---

TEST_F(DialogTest, HullAndTurretGiveACompoundDocument) {
    AddHullAndTurret(host);
    // The folder names are part of the expected results: "Data/Ships/Hull.cmp" comes back as the
    // caption and, in lower case and joined by dots, as the start of the library name
    // "data.ships.hull.lod0-112.vms".
    std::filesystem::create_directories(folder.path() / "Data" / "Ships");
    const std::string path = (folder.path() / "Data" / "Ships" / "Hull.cmp").string();
    setExportPath(path);
    open();

    // The streamed part is evaluated only when the assertion fails, that is when the list has an
    // element, so front() is not reached on an empty list.
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    const UtfNode* root = document().root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->name(), "\\");
    EXPECT_EQ(root->nextSibling(), nullptr);

    const UtfNode* cmpnd = find("Cmpnd");
    ASSERT_NE(cmpnd, nullptr);
    // ElementsAre fixes the order as well as the names, so a child inserted at another place fails
    // here too.
    EXPECT_THAT(ChildNames(cmpnd), ElementsAre("Cons", "Part_Turret_lod1", "Root"));
    const UtfNode* fix = find("Fix");
    ASSERT_NE(fix, nullptr);
    EXPECT_EQ(fix->parent()->name(), "Cons");
    EXPECT_EQ(fix->data()->size(), 176u);

    // Both part file nodes carry the id of one and the same name.
    std::vector<std::string> partFiles;
    for (const std::string& name : ChildNames(root)) {
        if (name.ends_with(".3db")) partFiles.push_back(name);
    }
    ASSERT_EQ(partFiles.size(), 2u);
    ASSERT_TRUE(partFiles[0].starts_with("Hull_lod1")) << partFiles[0];
    ASSERT_TRUE(partFiles[1].starts_with("Turret_lod1")) << partFiles[1];
    // The offsets are the lengths of "Hull_lod1" (9) and "Turret_lod1" (11). What remains is the
    // id with the ".3db" ending, and it must be the same text for both parts.
    EXPECT_EQ(partFiles[0].substr(9), partFiles[1].substr(11));

    const UtfNode* library = find("data.ships.hull.lod0-112.vms");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(library->parent()->name(), "VMeshLibrary");
    EXPECT_THAT(ChildNames(library), ElementsAre("VMeshData"));
    // A reference finds its mesh data by the hash of the library entry's name, so the stamped id
    // and the entry name have to change together. The later rename tests rest on the same
    // relation.
    for (std::uint32_t id : stampedIds()) EXPECT_EQ(id, NameHash("data.ships.hull.lod0-112.vms"));

    // Each hardpoint below its own part's file node.
    const UtfNode* turret = find("HpTurret01");
    ASSERT_NE(turret, nullptr);
    EXPECT_EQ(turret->parent()->name(), "Revolute");
    // Three steps up from a hardpoint: the node of its kind ("Revolute" or "Fixed"), the node that
    // groups the kinds, then the part's file node.
    EXPECT_EQ(turret->parent()->parent()->parent()->name(), partFiles[1]);
    for (const char* name : {"HpEngine01", "HpMount"}) {
        const UtfNode* hardpoint = find(name);
        ASSERT_NE(hardpoint, nullptr) << name;
        EXPECT_EQ(hardpoint->parent()->name(), "Fixed");
        EXPECT_EQ(hardpoint->parent()->parent()->parent()->name(), partFiles[0]) << name;
    }
    EXPECT_NE(find("material library"), nullptr);
    const UtfNode* stamp = find("Exporter Version");
    ASSERT_NE(stamp, nullptr);
    // The text has 22 characters; the length of 23 takes in the terminating zero, which belongs to
    // the stored data.
    EXPECT_EQ(std::string(stamp->data()->begin(), stamp->data()->end()), std::string("March 7 2011  09:05:03", 23));

    // What the window shows.
    EXPECT_EQ(site.caption, "Data/Ships/Hull.cmp");
    EXPECT_EQ(site.buttonText, "Hull.cmp");
    EXPECT_EQ(site.panes[1], "Hull");
    EXPECT_EQ(site.panes[2], "2");
    EXPECT_EQ(site.panes[3], "24");
    EXPECT_EQ(site.panes[4], "16");
    // A start that runs to its end expands the first node once more as its last step, which gives
    // the third entry. A start that stops at the materials leaves only two, as the test with the
    // unreadable texture shows.
    ASSERT_EQ(site.expanded.size(), 3u);
    EXPECT_EQ(site.expanded.back(), "\\");
    // The mirror keeps its own node count from what the dialog reports to the view, so an
    // insertion or removal that went unreported would make the two numbers differ.
    EXPECT_EQ(site.mirror.nodes, static_cast<long>(document().nodeCount())) << "the view misses changes";
}

TEST_F(DialogTest, OnePartGivesASingleModel) {
    host.box("Hull", {-4, 0, -8}, {4, 2, 8});
    // The marker becomes a hardpoint and does not count as a second part, so the model stays a
    // single one although the host holds two objects.
    host.marker("!pHpEngine01", {0, 1, -8.5f});
    setExportPath(folder.file("Hull.3db"));
    open();

    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    const UtfNode* root = document().root();
    EXPECT_EQ(find("Cmpnd"), nullptr);
    EXPECT_EQ(find("Cons"), nullptr);
    // Without part file nodes, the branches that a compound model keeps below each part hang
    // directly from the root.
    EXPECT_THAT(ChildNames(root), ::testing::Contains("MultiLevel"));
    for (const std::string& name : ChildNames(root)) EXPECT_FALSE(name.ends_with(".3db")) << name;
    const UtfNode* hardpoints = find("Hardpoints");
    ASSERT_NE(hardpoints, nullptr);
    EXPECT_EQ(hardpoints->parent(), root);
}

// The window's figures and a preview follow the document from the moment it
// changed: the dialog's opening and every command that may change it.
TEST_F(DialogTest, EveryCommandThatMayChangeTheDocumentTellsTheSiteOnce) {
    struct Case {
        int command;
        int changes;
    };
    for (const Case& c :
         {Case{kCommandFilename, 1}, Case{kCommandTexturesInclude, 1}, Case{kCommandNormals, 1}, Case{kCommandWire, 1},
          Case{kCommandVMeshData, 1}, Case{kCommandLod, 1}, Case{kCommandHardpointsOnly, 1}, Case{kCommandCenter, 1},
          Case{kCommandResizeCruiser, 1}, Case{kCommandRealignHardpoints, 1}, Case{kCommandSurfaceMesh, 1},
          Case{kCommandTexturesExport, 0}, Case{kCommandPromptOverwriteModel, 0}, Case{kCommandMoveRoot, 0},
          Case{kCommandCancel, 0}, Case{kCommandExport, 0}, Case{4711, 0}}) {
        HostBuilder model;
        AddHullAndTurret(model);
        RecordingSite recorder;
        recorder.memoryProfile.writeString("Options", "Lastfile", folder.file("ship.cmp"));
        recorder.chosenFile = folder.file("other.cmp");
        ExportDialogCore core(model.get(), recorder);
        core.setStampTime(kStamp);
        if (c.command % 2) {
            core.open(folder.file("ship.cmp"));
        } else {
            core.open();
        }
        EXPECT_EQ(recorder.documentChanges, 1) << "at the opening";
        core.command(c.command);
        EXPECT_EQ(recorder.documentChanges - 1, c.changes) << c.command;
    }
}

// Surface adds a mesh to the host model; the figures show it once a build takes it.
TEST_F(DialogTest, FiguresFollowTheBuildAfterATool) {
    AddHullAndTurret(host);
    setExportPath(folder.file("ship.cmp"));
    open();
    const std::string meshes = site.panes[2];
    dialog->command(kCommandSurfaceMesh);
    dialog->command(kCommandCenter);
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    EXPECT_EQ(site.panes[2], std::to_string(std::stoi(meshes) + 1));
    EXPECT_EQ(site.panes[2], std::to_string(dialog->build().lists.meshHeaders.size()));
}

// --- The profile ---

struct FlagCase {
    const char* key;
    int command;
    bool builtIn;
};

// The seven switches kept in the profile, each with its key, its command and its value when the
// key is missing. Normals, Wire and VMeshData are not among them: they can be switched, but
// closing writes no key for them. A new stored switch needs a row here and a higher count in the
// test of the empty profile.
constexpr FlagCase kFlags[] = {
    {"TextureInclude", kCommandTexturesInclude, true},
    {"TextureExport", kCommandTexturesExport, true},
    {"ExportLOD", kCommandLod, false},
    {"Overwrite_Model", kCommandPromptOverwriteModel, true},
    {"Overwrite_Mat", kCommandPromptOverwriteMat, true},
    {"PromptTextureInclude", kCommandPromptTextures, false},
    {"MoveRoot", kCommandMoveRoot, false},
};

TEST_F(DialogTest, EmptyProfileGivesTheBuiltInDefaultsAndClosingWritesThemBack) {
    host.box("Hull", {0, 0, 0}, {1, 1, 1});
    open();
    for (const FlagCase& flag : kFlags) EXPECT_EQ(dialog->isChecked(flag.command), flag.builtIn) << flag.key;
    EXPECT_TRUE(dialog->isChecked(kCommandNormals));
    EXPECT_FALSE(dialog->isChecked(kCommandWire));
    EXPECT_TRUE(dialog->isChecked(kCommandVMeshData));

    // Cancelling drops the export but still writes the options, so the profile has to be read
    // after this command.
    dialog->command(kCommandCancel);
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::cancelled);
    const auto& values = site.memoryProfile.values();
    // One key for the export path and seven for the switches in kFlags. The exact count also shows
    // that the other three switches are not stored.
    EXPECT_EQ(values.size(), 8u);
    EXPECT_EQ(values.at("Options/Lastfile"), "");
    for (const FlagCase& flag : kFlags)
        EXPECT_EQ(values.at(std::string("Options/") + flag.key), flag.builtIn ? "1" : "0");
}

TEST_F(DialogTest, AnyNonZeroProfileValueIsOnAndIsWrittenBackAsOne) {
    host.box("Hull", {0, 0, 0}, {1, 1, 1});
    // Stores the opposite of each built-in value, so a key that was ignored would show. The 5
    // stands for a non-zero number other than 1: it must read as on and come back as "1".
    for (const FlagCase& flag : kFlags) site.memoryProfile.writeInt("Options", flag.key, flag.builtIn ? 0 : 5);
    open();
    for (const FlagCase& flag : kFlags) EXPECT_EQ(dialog->isChecked(flag.command), !flag.builtIn) << flag.key;
    dialog->command(kCommandCancel);
    for (const FlagCase& flag : kFlags) {
        EXPECT_EQ(site.memoryProfile.values().at(std::string("Options/") + flag.key), flag.builtIn ? "0" : "1")
            << flag.key;
    }
}

TEST_F(DialogTest, MissingKeysTakeTheDefaultsTheDialogIsGiven) {
    host.box("Hull", {0, 0, 0}, {1, 1, 1});
    // This key disagrees with the default set below, and the stored value must win. The other two
    // changed defaults have no key, so they must show through.
    site.memoryProfile.writeInt("Options", "Overwrite_Model", 1);
    ExportOptions defaults;
    defaults.overwriteModel = false;
    defaults.overwriteMat = false;
    defaults.moveRoot = true;
    open(defaults);
    EXPECT_TRUE(dialog->isChecked(kCommandPromptOverwriteModel));
    EXPECT_FALSE(dialog->isChecked(kCommandPromptOverwriteMat));
    EXPECT_TRUE(dialog->isChecked(kCommandMoveRoot));
}

TEST_F(DialogTest, SwitchCommandsFlipTheirFlag) {
    host.box("Hull", {0, 0, 0}, {1, 1, 1});
    open();
    // TextureInclude and ExportLOD, the remaining two of kFlags, are left out because switching
    // them can also change the document; other tests cover them.
    for (int id : {kCommandTexturesExport, kCommandPromptOverwriteModel, kCommandPromptOverwriteMat,
                   kCommandPromptTextures, kCommandMoveRoot}) {
        const bool before = dialog->isChecked(id);
        dialog->command(id);
        EXPECT_NE(dialog->isChecked(id), before) << id;
    }
    EXPECT_TRUE(site.errors.empty());
}

TEST_F(DialogTest, UnknownCommandIdsDoNothing) {
    AddHullAndTurret(host);
    setExportPath(folder.file("Hull.cmp"));
    open();
    // Snapshots of the document and of the profile, taken before the loop, so that the comparison
    // after it covers the effects of the whole row of ids.
    const std::string before = Dump(document());
    const MemoryProfile profile = site.memoryProfile;
    for (int id : {0, -1, 3, 32769, 32778, 32797, 40000}) {
        dialog->command(id);
        EXPECT_FALSE(dialog->isChecked(id)) << id;
    }
    EXPECT_EQ(Dump(document()), before);
    EXPECT_TRUE(site.errors.empty());
    EXPECT_TRUE(site.notices.empty());
    EXPECT_EQ(site.memoryProfile.values(), profile.values());
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::open);
    dialog->command(kCommandCancel);  // the dialog is whole: closing writes the profile as ever
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::cancelled);
    EXPECT_EQ(site.memoryProfile.values().at("Options/Lastfile"), folder.file("Hull.cmp"));
}

// --- Export ---

struct ExportCase {
    const char* name;
    // The overwrite flags mean "ask before replacing", not "replace": with the flag off an
    // existing file is replaced without a question.
    bool modelExists, overwriteModel;
    bool matExists, overwriteMat;
    bool textureExport;
    // Answers are used up in the order the questions come, so with both files present the first
    // one belongs to the model.
    std::vector<bool> answers;
    int questionsAsked;  // model question first, then the material one
    bool modelWritten, matWritten;
};

class ExportQuestionTest : public DialogTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportQuestionTest, AsksOnlyBeforeReplacingAndHonoursTheAnswer) {
    const ExportCase& c = GetParam();
    AddHullAndTurret(host);
    const std::string model = folder.file("ship.cmp"), mat = folder.file("ship.mat");
    if (c.modelExists) WriteFile(model, "old");
    if (c.matExists) WriteFile(mat, "old");
    setExportPath(model);
    ExportOptions defaults;
    defaults.overwriteModel = c.overwriteModel;
    defaults.overwriteMat = c.overwriteMat;
    defaults.textureExport = c.textureExport;
    open(defaults);
    // Queued after the start, so they are there for the questions of the Export command.
    site.answers.assign(c.answers.begin(), c.answers.end());

    dialog->command(kCommandExport);

    EXPECT_TRUE(site.errors.empty()) << site.errors.front().message();
    // The export counts as done even where an answer was No: declining a file skips that file and
    // does not cancel the command.
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::exported);
    ASSERT_EQ(static_cast<int>(site.questions.size()), c.questionsAsked);
    // Rebuilds the expected questions from the rule itself: a file is asked about only if it
    // exists, its prompt is on and it is going to be written. The model comes first, as in the
    // dialog. at(i) below throws if the dialog asks more than this list holds.
    std::vector<std::string> asked;
    if (c.modelExists && c.overwriteModel) asked.push_back(model);
    if (c.textureExport && c.matExists && c.overwriteMat) asked.push_back(mat);
    for (std::size_t i = 0; i < site.questions.size(); ++i) {
        EXPECT_EQ(site.questions[i].caption, "File Overwrite");
        EXPECT_EQ(site.questions[i].text, "This will overwrite \n" + asked.at(i) + "\n\nContinue?");
        EXPECT_EQ(site.asked[i].kind, QuestionKind::replaceFile);
        EXPECT_EQ(site.asked[i].path, asked.at(i));
    }
    // "Written" needs both conditions: the content is no longer "old", and the file exists.
    // Without the second, a file that was never made could pass for a written one.
    EXPECT_EQ(ReadFile(model) != "old" && std::filesystem::exists(model), c.modelWritten);
    EXPECT_EQ(ReadFile(mat) != "old" && std::filesystem::exists(mat), c.matWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExportQuestionTest,
    ::testing::Values(
        ExportCase{"NoFilesNoQuestion", false, true, false, true, true, {}, 0, true, true},
        ExportCase{"PromptOffReplacesSilently", true, false, true, false, true, {}, 0, true, true},
        ExportCase{"YesReplacesTheModel", true, true, false, true, true, {true}, 1, true, true},
        ExportCase{
            "NoKeepsTheModelButTheMaterialFileIsStillWritten", true, true, false, true, true, {false}, 1, false, true},
        ExportCase{"MaterialFileAskedAboutWhenItExists", false, true, true, true, true, {false}, 1, true, false},
        ExportCase{"BothAsked", true, true, true, true, true, {true, true}, 2, true, true},
        ExportCase{"TextureExportOffWritesNoMaterialFile", true, true, false, true, false, {true}, 1, true, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The text of one subtree, as Dump gives it for the whole document.
std::string DumpBranch(const NodeTree& tree, const std::string& name) {
    // A missing branch gives an empty string, so callers that compare two branches first check
    // that theirs is there.
    const UtfNode* top = tree.findNode(name, nullptr, true, true);
    std::string text;
    // Passing the top node bounds the walk to its subtree; without it the walk would run on into
    // the nodes that follow the branch.
    for (const UtfNode* n = top; n; n = NodeTree::nextInDocumentOrder(n, top)) {
        // The size before the colon separates a node with an empty data block ("name 0:") from one
        // with no block at all ("name").
        text += n->name() +
                (n->data()
                     ? " " + std::to_string(n->data()->size()) + ":" + std::string(n->data()->begin(), n->data()->end())
                     : std::string()) +
                "\n";
    }
    return text;
}

TEST_F(DialogTest, ExportedFilesReadBackAsTheDocumentAndItsMaterials) {
    HostModelPtr example;
    ASSERT_TRUE(LoadHostModel(KEELMARK_EXAMPLES "/hull.json", example).ok());
    std::filesystem::create_directories(folder.path() / "Data" / "Ships");
    const std::string model = (folder.path() / "Data" / "Ships" / "Hull.cmp").string();
    setExportPath(model);
    // Set up by hand because the model comes from a JSON file and not from the fixture's host. The
    // stamp time must again be set before opening.
    dialog = std::make_unique<ExportDialogCore>(example.get(), site);
    dialog->setStampTime(kStamp);
    dialog->open();
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    // Makes sure that there are textures to compare; two missing branches would otherwise count as
    // equal.
    ASSERT_NE(find("texture library"), nullptr);
    // Taken before the Export, so the files are compared with the document as it stood when the
    // command was given.
    const std::string before = Dump(document());
    const std::string materials = DumpBranch(document(), "material library");
    const std::string textures = DumpBranch(document(), "texture library");

    dialog->command(kCommandExport);
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();

    NodeTree modelFile, materialFile;
    ASSERT_TRUE(LoadUtfFile(model, modelFile).ok());
    // The model file must give back the whole document, materials included, while the material
    // file holds only the two libraries below a single root.
    EXPECT_EQ(Dump(modelFile), before);
    ASSERT_TRUE(LoadUtfFile(MaterialFilePath(model), materialFile).ok());
    ASSERT_NE(materialFile.root(), nullptr);
    EXPECT_EQ(materialFile.root()->name(), "\\");
    EXPECT_EQ(materialFile.root()->nextSibling(), nullptr);
    EXPECT_THAT(ChildNames(materialFile.root()), ElementsAre("material library", "texture library"));
    EXPECT_EQ(DumpBranch(materialFile, "material library"), materials);
    EXPECT_EQ(DumpBranch(materialFile, "texture library"), textures);
}

TEST_F(DialogTest, ExportTellsTheSiteOfEachFileWrittenWithItsSize) {
    host.box("Hull", {-1, -1, -1}, {1, 1, 1}, host.material("Steel"));
    host.box("Turret", {-0.5f, 1, -0.5f}, {0.5f, 2, 0.5f});
    host.marker("!*HpTurret01", {0, 2, 0});
    const std::string model = folder.file("Hull.cmp");
    setExportPath(model);
    open().command(kCommandExport);
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    ASSERT_EQ(site.written.size(), 2u);
    EXPECT_EQ(WrittenFileText(site.written[0].path, site.written[0].figures),
              "wrote " + model + ": 2 parts, 24 triangles, 1 hardpoint, " +
                  std::to_string(std::filesystem::file_size(model)) + " bytes");
    EXPECT_EQ(site.written[1].path, MaterialFilePath(model));
    EXPECT_EQ(site.written[1].figures.materials, 1u);
    EXPECT_EQ(site.written[1].figures.bytes, std::filesystem::file_size(MaterialFilePath(model)));
}

// Tools whose change the document does not show say what they did.
TEST_F(DialogTest, ToolsTellWhatTheyDid) {
    host.box("Hull", {0, 0, 0}, {2, 1, 1});
    host.marker("!*HpTurret01", {1, 1, 0.5f});
    struct Case {
        int command;
        std::string outcome;
    };
    open();
    for (const Case& c :
         {Case{kCommandCenter, "Center: no mount marker HpMount, the box centre was moved to the origin"},
          Case{kCommandResizeFighter,
               "Resize fighter: the largest extent is now 20, no mount marker HpMount, the box "
               "centre was moved to the origin"},
          Case{kCommandRealignHardpoints,
               "Realign HP: 1 marker realigned in the host model; the document shows the "
               "change when it is built again (Center, Resize)"},
          Case{kCommandSurfaceMesh,
               "Surface: SUR_Hull added to the host model; the document shows the change when it "
               "is built again (Center, Resize)"}}) {
        site.outcomes.clear();
        dialog->command(c.command);
        ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
        EXPECT_THAT(site.outcomes, ElementsAre(c.outcome));
    }
}

// The model file's build keeps the textures it converts; the material file's
// build takes them while their files are unchanged.
class TextureReuseTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // The image is copied into the scratch folder because the tests damage it; the file in the
        // test data stays as it is.
        WriteBytes(texture, ReadBytes(std::string(KEELMARK_TEST_DATA) + "/textures/png/basn2c08.png"));
        host.box("Hull", {-1, 0, -1}, {1, 1, 1}, host.material("Steel", texture));
        setExportPath(model);
    }

    // Damages the texture, keeping the identity it had when it was converted,
    // and exports: the material file holds what the model document holds, as
    // the damaged file is not read again.
    void expectTheMaterialFileTakesTheModelFilesTextures() {
        ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
        // Read from the document before the image is damaged: this is the text that the material
        // file must match later.
        const std::string textures = DumpBranch(document(), "texture library");
        ASSERT_FALSE(textures.empty());
        // The changed bytes make a second conversion come out differently or fail, while the kept
        // identity makes the file look unchanged. The comparison below therefore passes only if
        // the kept textures were used.
        overwriteKeepingIdentity(texture, 60, Bytes(16, 0xEE));

        dialog->command(kCommandExport);
        ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
        NodeTree materialFile;
        ASSERT_TRUE(LoadUtfFile(MaterialFilePath(model), materialFile).ok());
        EXPECT_EQ(DumpBranch(materialFile, "texture library"), textures);
    }

    // These initializers use the scratch folder of the base class, which is constructed before
    // them; SetUp() runs after both.
    const std::string texture = folder.file("a.png");
    const std::string model = folder.file("ship.3db");
};

TEST_F(TextureReuseTest, TheMaterialFileTakesTheTexturesConvertedAtOpening) {
    open();
    expectTheMaterialFileTakesTheModelFilesTextures();
}

TEST_F(TextureReuseTest, TheMaterialFileTakesTheTexturesConvertedByTheIncludeSwitch) {
    ExportOptions defaults;
    defaults.textureInclude = false;
    // With the prompt on, a single model with materials off would ask about them at the start.
    // Here nothing may be converted before the command.
    defaults.promptTextureInclude = false;
    open(defaults);
    // Shows that the start converted nothing into the document, so the textures used later must
    // come from the switch command.
    ASSERT_EQ(CountNodes(document(), "texture library"), 0);
    dialog->command(kCommandTexturesInclude);
    expectTheMaterialFileTakesTheModelFilesTextures();
}

// The material document shares the kept textures; an Export that fails on
// the material file leaves them kept for the next Export.
TEST_F(TextureReuseTest, AnExportThatFailsOnTheMaterialFileLeavesTheTexturesKept) {
    open();
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    const std::string textures = DumpBranch(document(), "texture library");
    ASSERT_FALSE(textures.empty());
    overwriteKeepingIdentity(texture, 60, Bytes(16, 0xEE));
    const std::string materialPath = MaterialFilePath(model);

    // A folder at the place of the material file makes that step fail after the model file has
    // been written.
    std::filesystem::create_directory(materialPath);
    site.answers = {true};  // replace the material file, which cannot be done
    dialog->command(kCommandExport);
    // A single error that names the material path shows that the model step went through and only
    // the second one failed.
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_THAT(site.errors.front().message(), HasSubstr(materialPath));
    site.errors.clear();

    // With the folder gone there is no question about the material file any more; the one answer
    // queued next goes to the model file, which now exists.
    std::filesystem::remove(materialPath);
    site.answers = {true};  // replace the model file written before
    dialog->command(kCommandExport);
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    NodeTree materialFile;
    ASSERT_TRUE(LoadUtfFile(materialPath, materialFile).ok());
    EXPECT_EQ(DumpBranch(materialFile, "texture library"), textures);
}

TEST(MaterialFilePath, ReplacesTheExtensionOfTheFileName) {
    EXPECT_EQ(MaterialFilePath("C:\\m\\ship.cmp"), "C:\\m\\ship.mat");
    EXPECT_EQ(MaterialFilePath("/m/ship.cmp"), "/m/ship.mat");
    // Only the last extension is replaced, so "ship.v2.3db" keeps its ".v2". A dot in a folder
    // name does not count: "/m.d/ship" has no extension and gets ".mat" added.
    EXPECT_EQ(MaterialFilePath("/m/ship.v2.3db"), "/m/ship.v2.mat");
    EXPECT_EQ(MaterialFilePath("/m.d/ship"), "/m.d/ship.mat");
    EXPECT_EQ(MaterialFilePath("ship"), "ship.mat");
}

TEST(DialogTexts, CaptionAndButtonNameTheEndOfTheExportPath) {
    struct Case {
        const char* path;
        const char* caption;
        const char* button;
    };
    // The caption keeps at most the last three components with their separators as written:
    // "a/b\c/Hull.3db" loses "a/" and gives "b\c/Hull.3db". A drive is not counted as a component,
    // so "D:\Hull.cmp" gives just the file name. The button shows the last component alone.
    for (const Case& c : {Case{"C:\\Games\\Data\\Ships\\Hull.cmp", "Data\\Ships\\Hull.cmp", "Hull.cmp"},
                          Case{"/home/pilot/Games/Data/Ships/Hull.cmp", "Data/Ships/Hull.cmp", "Hull.cmp"},
                          Case{"D:\\Hull.cmp", "Hull.cmp", "Hull.cmp"},
                          Case{"C:\\Games\\Data\\Ships\\Hull", "Data\\Ships\\Hull", "Hull"},
                          Case{"a/b\\c/Hull.3db", "b\\c/Hull.3db", "Hull.3db"}}) {
        EXPECT_EQ(CaptionText(c.path), c.caption) << c.path;
        EXPECT_EQ(FilenameButtonText(c.path), c.button) << c.path;
    }
}

TEST(DialogTexts, FiguresOfAModelWithoutParts) {
    RecordingSite site;
    // Needs no dialog: an empty list of parts must give zeros in the three count panes and an
    // empty name, without a first part being looked up.
    ShowModelFigures(site, ModelLists());
    EXPECT_THAT(site.panes, ElementsAre("", "", "0", "0", "0"));
}

TEST_F(DialogTest, WriteFailureIsReportedAndTheDialogStaysOpen) {
    AddHullAndTurret(host);
    setExportPath(folder.file("missing-folder/ship.cmp"));
    open();
    dialog->command(kCommandExport);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].kind(), Status::Kind::fileError);
    EXPECT_EQ(site.errors[0].message(), folder.file("missing-folder") + ": no such folder");
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::open);
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing-folder/ship.mat")));
    dialog->command(kCommandCancel);
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::cancelled);
}

// Neither file is written, and nothing asked, while one of them cannot be.
TEST_F(DialogTest, AMaterialFileThatCannotBeWrittenIsRefusedBeforeAnyQuestion) {
    AddHullAndTurret(host);
    const std::string model = folder.file("ship.cmp");
    WriteFile(model, "kept");
    std::filesystem::create_directory(folder.file("ship.mat"));  // a folder where the file should go
    setExportPath(model);
    open();
    const std::string before = Dump(document());

    site.answers = {true, true};
    dialog->command(kCommandExport);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].message(), folder.file("ship.mat") + ": is a folder");
    EXPECT_TRUE(site.asked.empty());
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::open);
    EXPECT_EQ(ReadFile(model), "kept");
    EXPECT_EQ(Dump(document()), before);

    std::filesystem::remove(folder.file("ship.mat"));
    dialog->command(kCommandExport);
    EXPECT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::exported);
    NodeTree readBack;
    ASSERT_TRUE(LoadUtfFile(model, readBack).ok());
    EXPECT_EQ(Dump(readBack), before);
}

TEST_F(DialogTest, EmptyExportPathIsAFileError) {
    host.box("Hull", {0, 0, 0}, {1, 1, 1});
    // No path was put into the profile, so the export path is empty. Opening works with that; only
    // Export needs a path.
    open();
    dialog->command(kCommandExport);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].kind(), Status::Kind::fileError);
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::open);
}

// --- Filename ---

TEST_F(DialogTest, FilenameOffersTheKindOfModelTheDocumentHolds) {
    for (bool compound : {true, false}) {
        SCOPED_TRACE(compound ? "compound" : "single");
        HostBuilder model;
        model.box("Hull", {0, 0, 0}, {1, 1, 1});
        if (compound) model.box("Turret", {0, 1, 0}, {1, 2, 1});
        RecordingSite local;
        local.memoryProfile.writeString("Options", "Lastfile", "C:\\Games\\Data\\Ships\\Hull.cmp");
        ExportDialogCore d(model.get(), local);
        d.open();
        d.command(kCommandFilename);
        ASSERT_EQ(local.saveRequests.size(), 1u);
        const SaveFileRequest& request = local.saveRequests[0];
        // The default extension follows the number of parts and not the path: the stored path ends
        // in ".cmp" in both rounds, yet the single model offers "3db".
        EXPECT_EQ(request.defaultExtension, compound ? "cmp" : "3db");
        EXPECT_EQ(request.initialFileName, "*.cmp");
        // Description and pattern alternate between bars, and a double bar ends the list. The
        // blank inside "(*.cmp )" belongs to the expected text.
        EXPECT_EQ(FilterText(request.fileTypes),
                  "Vantaro Compound Model (*.cmp )|*.cmp|Vantaro Single Model (*.3db)|*.3db|All Files (*.*)|*.*||");
        EXPECT_EQ(request.initialFolder, "C:\\Games\\Data\\Ships");
    }
}

TEST_F(DialogTest, CancelledFilenameLeavesEverything) {
    AddHullAndTurret(host);
    // Nothing is exported in this test, so the path only supplies names and its folders need not
    // exist.
    setExportPath("/games/Data/Ships/Hull.cmp");
    open();
    const std::string before = Dump(document());
    const std::string caption = site.caption;
    // No chosen file has been set on the site, and that is how it plays a cancelled file dialog.
    dialog->command(kCommandFilename);
    ASSERT_EQ(site.saveRequests.size(), 1u);
    EXPECT_EQ(site.saveRequests[0].initialFolder, "/games/Data/Ships");
    EXPECT_EQ(dialog->build().exportPath, "/games/Data/Ships/Hull.cmp");
    EXPECT_EQ(dialog->build().meshLibraryName, "data.ships.hull.lod0-112.vms");
    EXPECT_EQ(Dump(document()), before);
    EXPECT_EQ(site.caption, caption);
}

TEST_F(DialogTest, ChosenFileRenamesTheMeshLibraryAndRestampsTheReferences) {
    AddHullAndTurret(host);
    setExportPath("/games/Data/Ships/Hull.cmp");
    open();
    // Keeps the name of a part file node from before the rename; the last line with it checks that
    // the node is still found under that name.
    std::string partFile;
    for (const std::string& name : ChildNames(document().root())) {
        if (name.ends_with(".3db")) partFile = name;
    }
    site.chosenFile = "/games/Data/Ships/Boat.cmp";
    dialog->command(kCommandFilename);

    EXPECT_EQ(dialog->build().exportPath, "/games/Data/Ships/Boat.cmp");
    // The old entry has to be gone, not just joined by a new one, or the document would hold the
    // same mesh under two names.
    EXPECT_EQ(find("data.ships.hull.lod0-112.vms"), nullptr);
    EXPECT_NE(find("data.ships.boat.lod0-112.vms"), nullptr);
    for (std::uint32_t id : stampedIds()) EXPECT_EQ(id, NameHash("data.ships.boat.lod0-112.vms"));
    EXPECT_EQ(site.caption, "Data/Ships/Boat.cmp");
    EXPECT_EQ(site.buttonText, "Boat.cmp");
    // The new path reaches the profile with the choice itself; the dialog has not been closed at
    // this point.
    EXPECT_EQ(site.memoryProfile.values().at("Options/Lastfile"), "/games/Data/Ships/Boat.cmp");
    EXPECT_NE(find(partFile), nullptr) << "part file names keep the id they were built with";
    EXPECT_EQ(site.mirror.nodes, static_cast<long>(document().nodeCount()));
}

TEST_F(DialogTest, ChosenFileRestampsTheWireDataToo) {
    AddHullAndTurret(host);
    setExportPath("/games/Data/Ships/Hull.cmp");
    open();
    dialog->command(kCommandWire);
    site.chosenFile = "/games/Data/Ships/Boat.cmp";
    dialog->command(kCommandFilename);

    // One block for each of the two parts. The count comes first so that the ids checked next are
    // known to include wire data.
    ASSERT_EQ(CountNodes(document(), "VWireData"), 2);
    for (std::uint32_t id : stampedIds()) EXPECT_EQ(id, NameHash("data.ships.boat.lod0-112.vms"));
}

// --- Branch switches ---

TEST_F(DialogTest, WireOffRemovesEveryWireBranchAndNothingElse) {
    AddHullAndTurret(host);
    host.box("Radar", {2, 2, 2}, {3, 3, 3});
    setExportPath(folder.file("Hull.cmp"));
    open();
    const std::string before = Dump(document());

    dialog->command(kCommandWire);
    EXPECT_TRUE(dialog->isChecked(kCommandWire));
    // Three parts, so three branches, each directly below the file node of its part.
    ASSERT_EQ(CountNodes(document(), "VMeshWire"), 3);
    for (const UtfNode* n = document().root(); n; n = NodeTree::nextInDocumentOrder(n)) {
        if (n->name() == "VMeshWire") {
            EXPECT_TRUE(n->parent()->name().ends_with(".3db")) << n->parent()->name();
        }
    }

    dialog->command(kCommandWire);
    EXPECT_EQ(CountNodes(document(), "VMeshWire"), 0);
    EXPECT_EQ(Dump(document()), before);

    // Nothing points at the removed wire data any more: restamping follows only live links.
    dialog->command(kCommandNormals);
    // The second switch restores the vertex format, and with it the library name and the ids, so
    // the dump must again equal the one from before.
    dialog->command(kCommandNormals);
    EXPECT_EQ(Dump(document()), before);
    EXPECT_EQ(site.mirror.nodes, static_cast<long>(document().nodeCount()));
}

TEST_F(DialogTest, NoPartLinkOutlivesItsNode) {
    AddHullAndTurret(host);
    setExportPath(folder.file("Hull.cmp"));
    ExportOptions defaults;
    defaults.wire = true;
    open(defaults);
    // A reference into the dialog's own build, read again after each command. The part records
    // outlive the nodes, so the handles in them can be tested once the nodes are gone.
    const auto& parts = dialog->build().lists.parts;
    ASSERT_EQ(parts.size(), 2u);
    for (const PartRecord& part : parts) {
        const UtfNode* wireData = document().resolve(part.wireDataNode);
        ASSERT_NE(wireData, nullptr);
        EXPECT_EQ(wireData->name(), "VWireData");
    }
    dialog->command(kCommandWire);
    for (const PartRecord& part : parts) {
        // Switching Wire off deletes only the wire branch: its handle must resolve to null while
        // the other two links of the same part still lead to nodes.
        EXPECT_EQ(document().resolve(part.wireDataNode), nullptr);
        EXPECT_NE(document().resolve(part.vmeshRefNode), nullptr);
        EXPECT_NE(document().resolve(part.fileNode), nullptr);
    }
    dialog->command(kCommandCancel);
    // Closing empties the document but keeps the part records. Their handles must then give null
    // and not the address of a deleted node.
    EXPECT_EQ(document().nodeCount(), 0u);
    for (const PartRecord& part : parts) {
        EXPECT_EQ(document().resolve(part.vmeshRefNode), nullptr) << "closing deleted the node";
        EXPECT_EQ(document().resolve(part.fileNode), nullptr) << "closing deleted the node";
    }
}

// What a file exported before contributes as its levels: each part file node's
// "Level<n>" references, and each mesh library entry with its mesh buffer.
struct FileLevels {
    // Multisets because equal items must keep their number, and because their sorted order is what
    // the inclusion test needs.
    std::multiset<std::string> levels, entries;
};

std::string Bytes(const UtfNode* node) {
    // A null node and a node without data both give an empty string, so callers can pass on the
    // result of a search unchecked.
    return node && node->data() ? std::string(node->data()->begin(), node->data()->end()) : std::string();
}

FileLevels LevelsIn(const NodeTree& tree) {
    FileLevels found;
    const UtfNode* root = tree.root();
    for (const UtfNode* child = root ? root->firstChild() : nullptr; child; child = child->nextSibling()) {
        if (child->name() == "VMeshLibrary") {
            for (const UtfNode* entry = child->firstChild(); entry; entry = entry->nextSibling()) {
                // The entry's name and the bytes of its first child form one string, so a renamed
                // entry and a changed buffer both make the item differ.
                found.entries.insert(entry->name() + "=" + Bytes(entry->firstChild()));
            }
        }
        const UtfNode* multiLevel = tree.findNode("MultiLevel", child, true, true);
        for (const UtfNode* level = multiLevel ? multiLevel->firstChild() : nullptr; level;
             level = level->nextSibling()) {
            // Skips children of the "MultiLevel" node that are not levels.
            if (!level->name().starts_with("Level")) continue;
            // The item joins part file node, level name and the bytes of the reference. Since
            // these bytes include the library id, a level of the file that is restamped by mistake
            // counts as lost.
            found.levels.insert(child->name() + "/" + level->name() + "=" +
                                Bytes(tree.findNode("VMeshRef", level, true, true)));
        }
    }
    return found;
}

bool Includes(const std::multiset<std::string>& all, const std::multiset<std::string>& part) {
    // On sorted ranges std::includes respects repeats: an item that occurs twice in the second set
    // must occur at least twice in the first.
    return std::includes(all.begin(), all.end(), part.begin(), part.end());
}

// The mesh library ids the "VMeshRef" and "VWireData" blocks of the document name.
std::set<std::uint32_t> ReferencedIds(const NodeTree& tree) {
    std::set<std::uint32_t> ids;
    for (const UtfNode* n = tree.root(); n; n = NodeTree::nextInDocumentOrder(n)) {
        if ((n->name() == "VMeshRef" || n->name() == "VWireData") && n->data()) ids.insert(ReadU32(*n->data(), 4));
    }
    return ids;
}

// Every node that holds a "VMeshData" is an entry; the ids of their names, one per entry.
std::multiset<std::uint32_t> EntryIds(const NodeTree& tree) {
    std::multiset<std::uint32_t> ids;
    for (const UtfNode* n = tree.root(); n; n = NodeTree::nextInDocumentOrder(n)) {
        // The hash of the entry's name is the value a reference carries, so these ids compare
        // directly with those of ReferencedIds().
        if (n->name() == "VMeshData" && n->parent()) ids.insert(NameHash(n->parent()->name()));
    }
    return ids;
}

void ExportHullAndTurret(const std::string& path, std::initializer_list<int> commands = {}) {
    HostBuilder fine;
    AddHullAndTurret(fine);
    ExportWithDialog(fine.get(), path, {}, commands);
}

// Walks many command sequences, the dialog opening with LOD off and on, over an
// export path that moves between files exported before (with levels, without a
// mesh library, with its level named as the next merge would name its own, of
// another model) and no file. After each command: every part link names a node
// of the document; the mesh library name is the one the path, the level and the
// format give; every reference the build made (in a document read from the
// file, the new level's) carries its id; a document read from a file is there
// only while the mode that read it is on; the document has at most one mesh
// library branch, holds no entry outside it and no two entries of one id, and
// with VMeshData on every reference names an entry (or one its file lacked
// already); a document read from a file still holds that file's levels (its
// mesh library entries too, unless VMeshData took the whole branch away), so
// the question that offers to add a level never hides a loss; and the view
// holds what the document holds.
TEST_F(DialogTest, DocumentStaysConsistentThroughAnyCommandSequence) {
    const std::filesystem::path data = folder.path() / "Data";
    const std::string fileWithLevels = (data / "Ships" / "Hull.cmp").string();
    const std::string fileWithoutLibrary = (data / "Bare" / "Hull.cmp").string();
    const std::string fileNumberedOtherwise = (folder.path() / "Renumbered" / "Data" / "Ships" / "Hull.cmp").string();
    const std::string fileOfAnotherModel = (data / "Barges" / "Barge.cmp").string();
    const std::string noFile = (data / "Boats" / "Skiff.cmp").string();
    ExportHullAndTurret(fileWithLevels);
    ExportHullAndTurret(fileWithoutLibrary, {kCommandVMeshData});
    {
        // Its one level's entry carries the name a merge of the hull would give its level 1.
        NodeTree renumbered;
        ASSERT_TRUE(LoadUtfFile(fileWithLevels, renumbered).ok());
        const std::string level1 = "data.ships.hull.lod1-112.vms";
        renumbered.renameNode(renumbered.findNode("data.ships.hull.lod0-112.vms", nullptr, true, true), level1);
        RestampLevel(renumbered, level1, 0);
        std::filesystem::create_directories(std::filesystem::path(fileNumberedOtherwise).parent_path());
        NameDictionary names;
        ASSERT_TRUE(WriteUtfFile(renumbered, names, fileNumberedOtherwise).ok());

        HostBuilder barge;
        barge.box("Barge", {-3, 0, -3}, {3, 1, 3});
        barge.box("Crane", {-1, 1, -1}, {1, 4, 1});
        ExportWithDialog(barge.get(), fileOfAnotherModel);
    }
    // What each file gives a document read from it, and the references it leaves without an entry.
    std::vector<FileLevels> fileLevels;
    std::set<std::uint32_t> lackingInFiles;
    for (const std::string& path : {fileWithLevels, fileWithoutLibrary, fileNumberedOtherwise, fileOfAnotherModel}) {
        NodeTree file;
        ASSERT_TRUE(LoadUtfFile(path, file).ok()) << path;
        fileLevels.push_back(LevelsIn(file));
        const std::multiset<std::uint32_t> entries = EntryIds(file);
        for (std::uint32_t id : ReferencedIds(file)) {
            if (!entries.count(id)) lackingInFiles.insert(id);
        }
    }
    ASSERT_EQ(fileLevels[0].levels.size(), 2u);
    ASSERT_EQ(fileLevels[1].entries.size(), 0u);
    const std::string files[] = {fileWithLevels, fileWithoutLibrary, fileNumberedOtherwise, fileOfAnotherModel, noFile};

    constexpr int kCommands[] = {
        kCommandWire,          kCommandNormals,       kCommandVMeshData,         kCommandTexturesInclude,
        kCommandFilename,      kCommandLod,           kCommandHardpointsOnly,    kCommandCenter,
        kCommandResizeFighter, kCommandResizeCruiser, kCommandResizeDreadnaught, kCommandRealignHardpoints,
        kCommandSurfaceMesh};
    std::uint32_t seed = 12345;
    // The digests of each walk's documents, one after every step, folded into one figure per walk:
    // a change of the code that changes no output leaves them as they are.
    constexpr std::uint64_t kWalkDigests[] = {0x11d18e12085bb9b2, 0x28644e871f209a58, 0x160a54a06afde275,
                                              0x3caff713fe200282, 0x7b2a4b2b1798b978, 0x23a848215d0cf32c,
                                              0x0a4cd3735fc4c29a, 0x7d44dae0dd129515};
    // Walks of a few hundred steps each, on a fresh host model: the surface mesh grows it with every use.
    for (int walkNumber = 0; walkNumber < 8; ++walkNumber) {
        std::uint64_t walkDigest = 0;
        const bool lodAtStart = walkNumber % 2 == 1;
        HostBuilder model;
        AddHullAndTurret(model);
        model.box("Radar", {2, 2, 2}, {3, 3, 3});
        RecordingSite walk;
        walk.memoryProfile.writeString("Options", "Lastfile", fileWithLevels);
        walk.memoryProfile.writeInt("Options", "ExportLOD", lodAtStart ? 1 : 0);
        dialog = std::make_unique<ExportDialogCore>(model.get(), walk);
        dialog->setStampTime(kStamp);
        dialog->open();
        ASSERT_EQ(dialog->documentSource() == ExportRun::Source::mergedFile, lodAtStart);
        for (int step = 0; step < 300; ++step) {
            seed = seed * 1664525u + 1013904223u;
            const int id = kCommands[(seed >> 16) % std::size(kCommands)];
            walk.chosenFile = files[(seed >> 8) % std::size(files)];
            dialog->command(id);
            walkDigest = (walkDigest ^ Digest(document())) * 1099511628211ull;
            SCOPED_TRACE(::testing::Message()
                         << "walk " << walkNumber << (lodAtStart ? ", LOD at start" : ", LOD off") << ", step " << step
                         << ", command " << id << ", path " << *walk.chosenFile);
            std::set<const UtfNode*> nodes;
            for (const UtfNode* n = document().root(); n; n = NodeTree::nextInDocumentOrder(n)) nodes.insert(n);
            for (const PartRecord& part : dialog->build().lists.parts) {
                for (NodeHandle link : {part.vmeshRefNode, part.fileNode, part.wireDataNode}) {
                    const UtfNode* node = document().resolve(link);
                    ASSERT_TRUE(!node || nodes.count(node)) << part.name;
                }
            }
            // The current name: from the export path, the level and the format the Normals option gives.
            const ModelBuild& build = dialog->build();
            const std::optional<std::string> current =
                MakeMeshLibraryName(build.exportPath, build.levelNumber,
                                    WithNormals(build.lists.vertexFormat, dialog->isChecked(kCommandNormals)));
            ASSERT_EQ(build.meshLibraryName, current.value());
            const std::uint32_t libraryId = NameHash(*current);

            // One mesh library branch at most, holding every entry, each id once; with
            // VMeshData on, every reference names one of them.
            ASSERT_LE(CountNodes(document(), "VMeshLibrary"), 1) << Dump(document());
            for (const UtfNode* n = document().root(); n; n = NodeTree::nextInDocumentOrder(n)) {
                if (n->name() != "VMeshData") continue;
                const UtfNode* library = n->parent() ? n->parent()->parent() : nullptr;
                ASSERT_TRUE(library && library->name() == "VMeshLibrary") << n->parent()->name();
            }
            const std::multiset<std::uint32_t> entries = EntryIds(document());
            ASSERT_EQ(std::set<std::uint32_t>(entries.begin(), entries.end()).size(), entries.size())
                << Dump(document());
            const ExportRun::Source source = dialog->documentSource();
            // Only the mode that read the file keeps a document read from it: off, it builds from the host model.
            ASSERT_TRUE(source != ExportRun::Source::mergedFile || dialog->isChecked(kCommandLod));
            ASSERT_TRUE(source != ExportRun::Source::hardpointsFile || dialog->isChecked(kCommandHardpointsOnly));
            if (dialog->isChecked(kCommandVMeshData)) {
                for (std::uint32_t referenced : ReferencedIds(document())) {
                    const bool fileLacksIt = source != ExportRun::Source::host && lackingInFiles.count(referenced);
                    ASSERT_TRUE(entries.count(referenced) || fileLacksIt) << std::hex << referenced << "\n"
                                                                          << Dump(document());
                }
            }
            ASSERT_EQ(walk.mirror.nodes, static_cast<long>(document().nodeCount()));

            if (source == ExportRun::Source::host) {
                for (const UtfNode* ref : currentReferences()) ASSERT_EQ(ReadU32(*ref->data(), 4), libraryId);
                continue;
            }
            for (const PartRecord& part : build.lists.parts) {
                for (NodeHandle link : {part.vmeshRefNode, part.wireDataNode}) {
                    if (const UtfNode* ref = document().resolve(link)) {
                        ASSERT_EQ(ReadU32(*ref->data(), 4), libraryId);
                    }
                }
            }
            // The levels of the file it was read from, and with LOD on the new level of Hull and Turret.
            const FileLevels now = LevelsIn(document());
            const bool added = source == ExportRun::Source::mergedFile && dialog->isChecked(kCommandLod);
            const bool holdsAFile = std::any_of(fileLevels.begin(), fileLevels.end(), [&](const FileLevels& file) {
                return Includes(now.levels, file.levels) &&
                       (CountNodes(document(), "VMeshLibrary") == 0 || Includes(now.entries, file.entries)) &&
                       (!added || now.levels.size() == file.levels.size() + 2);
            });
            ASSERT_TRUE(holdsAFile) << Dump(document());
        }
        EXPECT_TRUE(walk.errors.empty()) << walk.errors.front().message();
        EXPECT_EQ(walkDigest, kWalkDigests[walkNumber]) << "walk " << walkNumber << std::hex << ": 0x" << walkDigest;
    }
}

TEST_F(DialogTest, NormalsOffRenamesTheLibraryAndRestampsEveryReference) {
    AddHullAndTurret(host);
    setExportPath("/games/Data/Ships/Hull.cmp");
    open({});
    dialog->command(kCommandWire);
    const std::string before = Dump(document());

    dialog->command(kCommandNormals);
    EXPECT_FALSE(dialog->isChecked(kCommandNormals));
    EXPECT_EQ(find("data.ships.hull.lod0-112.vms"), nullptr);
    // The last number in the name is the vertex format in hexadecimal: 0x112 with normals, 0x102
    // without. Changing the option therefore changes the name, and with it the id in each
    // reference.
    EXPECT_NE(find("data.ships.hull.lod0-102.vms"), nullptr);
    const std::vector<std::uint32_t> ids = stampedIds();
    EXPECT_EQ(ids.size(), 4u) << "two VMeshRef and two VWireData blocks";
    for (std::uint32_t id : ids) EXPECT_EQ(id, NameHash("data.ships.hull.lod0-102.vms"));

    dialog->command(kCommandNormals);
    // Switching back must restore names, ids, mesh data and node order exactly, since the dump
    // covers both names and positions.
    EXPECT_EQ(Dump(document()), before);
}

// Normals switched while the mesh library branch is off still renames and restamps,
// so that switching the branch on again gives the document of a start with Normals off.
TEST_F(DialogTest, NormalsWithVMeshDataOffRestampsEveryReference) {
    AddHullAndTurret(host);
    setExportPath("/games/Data/Ships/Hull.cmp");
    ExportOptions withoutNormals;
    withoutNormals.normals = false;
    withoutNormals.wire = true;
    open(withoutNormals);
    // The expected document comes from a dialog that started with Normals off. It is kept as text
    // because the next open() replaces that dialog.
    const std::string startedWithout = Dump(document());

    ExportOptions wire;
    wire.wire = true;
    open(wire);
    // The order is the point: with the library removed first, Normals finds no entry to rename and
    // must still change the name and the references.
    dialog->command(kCommandVMeshData);
    dialog->command(kCommandNormals);
    EXPECT_EQ(dialog->build().meshLibraryName, "data.ships.hull.lod0-102.vms");
    EXPECT_EQ(dialog->build().lists.vertexFormat, 0x102u);
    const std::vector<const UtfNode*> refs = currentReferences();
    EXPECT_EQ(refs.size(), 6u) << "two VMeshRef blocks found by level and by link, two VWireData blocks";
    for (const UtfNode* ref : refs) EXPECT_EQ(ReadU32(*ref->data(), 4), NameHash("data.ships.hull.lod0-102.vms"));

    // The branch is built anew under the current name, so it has to match references that were
    // restamped while it was absent.
    dialog->command(kCommandVMeshData);
    EXPECT_EQ(Dump(document()), startedWithout);
}

TEST_F(DialogTest, VMeshDataOffRemovesTheLibraryAndOnBringsItBack) {
    AddHullAndTurret(host);
    setExportPath("/games/Data/Ships/Hull.cmp");
    open();
    const std::string before = Dump(document());
    dialog->command(kCommandVMeshData);
    EXPECT_EQ(find("VMeshLibrary"), nullptr);
    dialog->command(kCommandVMeshData);
    // Comparing dumps also fixes the place of the branch: one put back at another position among
    // its siblings would differ.
    EXPECT_EQ(Dump(document()), before);
}

TEST_F(DialogTest, TexturesIncludeOnOffOnLeavesOneMaterialLibrary) {
    AddHullAndTurret(host);
    setExportPath(folder.file("Hull.cmp"));
    open();
    ASSERT_EQ(CountNodes(document(), "material library"), 1);
    dialog->command(kCommandTexturesInclude);
    EXPECT_EQ(CountNodes(document(), "material library"), 0);
    const std::string without = Dump(document());
    // On and then off again. The result must equal the document after the first switch off, so no
    // remains of the rebuilt branch may stay.
    dialog->command(kCommandTexturesInclude);
    dialog->command(kCommandTexturesInclude);
    EXPECT_EQ(Dump(document()), without) << "switching off again with nothing to remove";
    dialog->command(kCommandTexturesInclude);
    EXPECT_EQ(CountNodes(document(), "material library"), 1);
    EXPECT_TRUE(site.errors.empty());
}

// Hardpoints named like the branches the switches remove and rebuild: each switch
// looks for its branch only where it puts it, and the hardpoints stay.
TEST_F(DialogTest, BranchSwitchesLeaveHardpointsOfTheSameNameAlone) {
    // These names also belong to branches the switches handle. A search through the whole tree
    // could hit one of the hardpoints instead.
    const std::vector<std::string> names = {"material library", "texture library", "VMeshLibrary", "VMeshWire"};
    for (bool compound : {false, true}) {
        SCOPED_TRACE(compound ? "compound" : "single");
        HostBuilder model;
        model.material("Steel");
        model.box("Hull", {0, 0, 0}, {1, 1, 1}, 0);
        if (compound) model.box("Turret", {0, 3, 0}, {1, 4, 1}, 0);
        float x = 0.0f;
        // Each marker moves 0.2 further along x (0.2, 0.4, 0.6, 0.8), so no two of them share a
        // position.
        for (const std::string& name : names) model.marker("!!" + name, {x += 0.2f, 1.5f, 0.5f});
        RecordingSite local;
        local.memoryProfile.writeString("Options", "Lastfile", folder.file(compound ? "Hull.cmp" : "Hull.3db"));
        ExportDialogCore d(model.get(), local);
        d.setStampTime(kStamp);
        d.open();
        ASSERT_TRUE(local.errors.empty()) << local.errors.front().message();
        const std::string before = Dump(d.document());
        const auto hardpoints = [&] {
            std::vector<std::string> found;
            for (const UtfNode* n = d.document().root(); n; n = NodeTree::nextInDocumentOrder(n)) {
                if (n->parent() && n->parent()->name() == "Fixed") found.push_back(n->name());
            }
            return found;
        };
        ASSERT_EQ(hardpoints(), names);

        // Each switch is sent twice, so it ends where it began: materials and VMeshData go off and
        // on, Wire goes on and off. That is why the final dump can be compared with the first.
        for (int id : {kCommandTexturesInclude, kCommandTexturesInclude, kCommandWire, kCommandWire, kCommandVMeshData,
                       kCommandVMeshData}) {
            d.command(id);
            EXPECT_EQ(hardpoints(), names) << "after command " << id << (d.isChecked(id) ? " on" : " off");
        }
        EXPECT_EQ(Dump(d.document()), before);
        EXPECT_TRUE(local.errors.empty());
    }
}

TEST_F(DialogTest, SingleModelAsksAboutMaterialsOnlyWhenTheyAreOffAndThePromptIsOn) {
    struct Case {
        bool include, prompt, compound, answer;
        int questions;
        bool included;
    };
    // The fields run include, prompt, compound, answer, questions, included. The first two rows
    // show the answer deciding; in the third a compound model is not asked and gets no materials.
    // In the fourth the option is on, so there is nothing to ask, and in the fifth the prompt is
    // off, so the waiting Yes is not used.
    for (const Case& c : {Case{false, true, false, true, 1, true}, Case{false, true, false, false, 1, false},
                          Case{false, true, true, true, 0, false}, Case{true, true, false, false, 0, true},
                          Case{false, false, false, true, 0, false}}) {
        SCOPED_TRACE(::testing::Message() << c.include << c.prompt << c.compound << c.answer);
        HostBuilder model;
        model.material("Steel");
        model.box("Hull", {0, 0, 0}, {1, 1, 1}, 0);
        if (c.compound) model.box("Turret", {0, 1, 0}, {1, 2, 1}, 0);
        RecordingSite local;
        local.answers = {c.answer};
        ExportOptions defaults;
        defaults.textureInclude = c.include;
        defaults.promptTextureInclude = c.prompt;
        ExportDialogCore d(model.get(), local, defaults);
        d.open();
        ASSERT_EQ(static_cast<int>(local.questions.size()), c.questions);
        if (c.questions) {
            EXPECT_EQ(local.questions[0], (Shown{"Include Materials", "Would you like to include materials?"}));
            EXPECT_EQ(local.asked[0].icon, MessageIcon::information);
        }
        EXPECT_EQ(d.document().findNode("material library", nullptr, true, true) != nullptr, c.included);
        // The answer applies to this document only; the option keeps the value it was given.
        EXPECT_EQ(d.isChecked(kCommandTexturesInclude), c.include);
    }
}

TEST_F(DialogTest, TexturesIncludeOnAfterAYesAtStartKeepsOneMaterialLibrary) {
    host.material("Steel");
    host.box("Hull", {0, 0, 0}, {1, 1, 1}, 0);
    site.answers = {true};
    ExportOptions defaults;
    defaults.textureInclude = false;
    defaults.promptTextureInclude = true;
    open(defaults);
    ASSERT_EQ(CountNodes(document(), "material library"), 1);
    ASSERT_FALSE(dialog->isChecked(kCommandTexturesInclude)) << "the answer leaves the option off";

    // The option goes on while the branch from the answer is already there, so the command must
    // not add a second one next to it.
    dialog->command(kCommandTexturesInclude);
    EXPECT_EQ(CountNodes(document(), "material library"), 1);
    dialog->command(kCommandTexturesInclude);
    EXPECT_EQ(CountNodes(document(), "material library"), 0) << "off leaves no materials behind";
    EXPECT_EQ(site.mirror.nodes, static_cast<long>(document().nodeCount()));
}

// A model file path ending in ".mat" is its own material file path.
TEST_F(DialogTest, ModelFileNamedLikeItsMaterialFileIsNotReplacedByTheMaterials) {
    AddHullAndTurret(host);
    // For "ship.MAT" the material path is "ship.mat", which differs only in case. It must be
    // refused as well, because on some file systems both names mean the same file.
    for (const char* name : {"ship.mat", "ship.MAT"}) {
        SCOPED_TRACE(name);
        const std::string path = folder.file(name);
        site.errors.clear();
        site.memoryProfile = MemoryProfile();  // the last round wrote TextureExport off
        setExportPath(path);
        open();
        dialog->command(kCommandExport);
        ASSERT_EQ(site.errors.size(), 1u);
        EXPECT_EQ(site.errors[0].kind(), Status::Kind::fileError);
        EXPECT_THAT(site.errors[0].message(), HasSubstr(path));
        EXPECT_EQ(dialog->result(), ExportDialogCore::Result::open);
        // The clash is found before anything is written, so not even the model file may be there.
        EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

        dialog->command(kCommandTexturesExport);  // no material file: the model file may take the name
        dialog->command(kCommandExport);
        EXPECT_EQ(site.errors.size(), 1u);
        EXPECT_EQ(dialog->result(), ExportDialogCore::Result::exported);
        NodeTree written;
        ASSERT_TRUE(LoadUtfFile(path, written).ok());
        EXPECT_NE(written.findNode("Cmpnd", nullptr, true, true), nullptr);
        // Leaves the folder empty again for the next round, which checks that its refused export
        // wrote nothing.
        std::filesystem::remove(path);
    }
}

// --- Models that do not fit, and textures that cannot be read ---

struct FaultCase {
    const char* name;
    // Fills the fixture's host before the dialog opens, so the fault is met during the start.
    void (*build)(HostBuilder&);
    const char* named;  // what the message must name
};

void TooManyVertices(HostBuilder& host) {
    for (const char* name : {"Hull", "Turret"}) {
        // 40000 vertices alone would fit, as a single part of 65535 opens without an error in the
        // wire test below. Two such parts make 80000, and that total is what the message must
        // name.
        std::vector<std::array<float, 3>> positions(40000);
        for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = {float(i), float(i % 7), 0};
        host.mesh(name, positions, {{0, 1, 2}});
    }
}
void LongHardpointName(HostBuilder& host) {
    host.box("Hull", {0, 0, 0}, {1, 1, 1});
    // The hardpoint name has 33 characters after the marker prefix. The test looks only for its
    // beginning in the message.
    host.marker("!pHpWeaponWithAVeryLongNameIndeed01", {0.5f, 1.5f, 0.5f});
}
void LongPartName(HostBuilder& host) {
    host.box("Hull", {0, 0, 0}, {1, 1, 1});
    host.box(std::string(60, 'T'), {0, 1, 0}, {1, 2, 1});
}
void MarkerOfTwoVertices(HostBuilder& host) {
    host.box("Hull", {0, 0, 0}, {1, 1, 1});
    // Two points cannot span a plane, so no orientation can be derived for the hardpoint.
    host.mesh("!pHpStub", {{0, 2, 0}, {1, 2, 0}}, {});
}
void FlatMarker(HostBuilder& host) {
    host.box("Hull", {0, 0, 0}, {1, 1, 1});
    // Three points, but all on the line y = 2, z = 0. They enclose no area, so the number of
    // vertices alone does not make a usable marker.
    host.mesh("!pHpFlat", {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}}, {});
}
// A hardpoint has to hang from a part, and this model has none.
void MarkerWithoutParts(HostBuilder& host) { host.marker("!pHpLonely", {0, 0, 0}); }

class BuildFaultTest : public DialogTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(BuildFaultTest, IsReportedAndExportWritesNothing) {
    GetParam().build(host);
    setExportPath(folder.file("ship.cmp"));
    open();
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].kind(), Status::Kind::badModel);
    EXPECT_THAT(site.errors[0].message(), HasSubstr(GetParam().named));
    // The fault is kept after it has been reported, and the Export below meets it again: the same
    // message comes a second time and no file is written.
    ASSERT_NE(dialog->buildFault(), nullptr);

    dialog->command(kCommandExport);
    ASSERT_EQ(site.errors.size(), 2u);
    EXPECT_EQ(site.errors[1].message(), site.errors[0].message());
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::open);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildFaultTest,
                         ::testing::Values(FaultCase{"TooManyVertices", TooManyVertices, "80000"},
                                           FaultCase{"LongHardpointName", LongHardpointName, "HpWeaponWith"},
                                           FaultCase{"LongPartName", LongPartName, "TTTTTTTTTT"},
                                           FaultCase{"MarkerOfTwoVertices", MarkerOfTwoVertices, "HpStub"},
                                           FaultCase{"FlatMarker", FlatMarker, "HpFlat"},
                                           FaultCase{"MarkerWithoutParts", MarkerWithoutParts, "HpLonely"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(DialogTest, WireDataThatDoesNotFitHoldsExportUntilWireIsOff) {
    // One part of 65535 vertices: the wire header's "vertices + 1" would wrap.
    std::vector<std::array<float, 3>> positions(65535);
    // The first two coordinates count like the digits of i in base 256, so no two vertices
    // coincide. The triangle's corners 0, 1 and 256 lie at (0,0,0), (1,0,1) and (0,1,1), which
    // gives it a real area.
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = {float(i % 256), float(i / 256), float(i % 3)};
    host.mesh("Hull", positions, {{0, 1, 256}});
    setExportPath(folder.file("ship.3db"));
    open();
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();

    // The model itself opened without an error; only the wire data brings the fault. It holds back
    // the Export that follows, although the rest of the document could be written.
    dialog->command(kCommandWire);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_EQ(site.errors[0].kind(), Status::Kind::badModel);
    EXPECT_THAT(site.errors[0].message(), HasSubstr("65535"));
    dialog->command(kCommandExport);
    EXPECT_EQ(site.errors.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));

    dialog->command(kCommandWire);
    dialog->command(kCommandExport);
    // Still the two errors from before: switching Wire off removed the cause, and the export went
    // through without a new one.
    EXPECT_EQ(site.errors.size(), 2u);
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::exported);
    EXPECT_TRUE(std::filesystem::exists(folder.file("ship.3db")));
}

TEST_F(DialogTest, UnreadableTextureStopsTheStartAndTheMaterialFile) {
    const std::string texture = folder.file("broken.png");
    // The file begins with a PNG signature and goes on with plain text, so it looks like an image
    // by its first bytes and fails only when it is decoded.
    WriteFile(texture, "\x89PNG\r\n\x1a\n this is no image");
    host.material("Steel", texture);
    host.box("Hull", {0, 0, 0}, {1, 1, 1}, 0);
    host.box("Turret", {0, 1, 0}, {1, 2, 1}, 0);
    const std::string model = folder.file("ship.cmp");
    setExportPath(model);

    open();  // TextureInclude on: the start stops at the materials
    ASSERT_EQ(site.errors.size(), 1u);
    // A texture that cannot be read is not a badModel error. That kind would hold back every
    // export, while here the model file can still be written.
    EXPECT_NE(site.errors[0].kind(), Status::Kind::badModel);
    EXPECT_THAT(site.errors[0].message(), HasSubstr("broken.png"));
    EXPECT_EQ(site.expanded.size(), 2u) << "the last step of the start, expanding the first node again, is skipped";
    EXPECT_EQ(dialog->buildFault(), nullptr) << "a texture is no fault of the model";

    site.errors.clear();
    dialog->command(kCommandTexturesInclude);  // off: the model file then carries no materials
    dialog->command(kCommandExport);
    ASSERT_EQ(site.errors.size(), 1u);
    EXPECT_THAT(site.errors[0].message(), HasSubstr("broken.png"));
    // The model file is written because it carries no materials now. The material file is built
    // from the textures whatever TextureInclude says, so it fails on the same image and is not
    // created.
    EXPECT_TRUE(std::filesystem::exists(model));
    EXPECT_FALSE(std::filesystem::exists(folder.file("ship.mat")));
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::open);
    // The dialog still holds the model's document after the failed material step.
    EXPECT_NE(find("Cmpnd"), nullptr);
}

}  // namespace
}  // namespace keelmark
