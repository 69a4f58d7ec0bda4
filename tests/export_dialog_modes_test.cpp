// The export dialog's commands that meet the export file (LOD, hardpoints-only)
// and the tools that change the host model, driven through the dialog core.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "dialog_fixtures.h"
#include "document/name_hash.h"
#include "resources/commands.h"
#include "tools/host_positions.h"
#include "tools/model_measures.h"
#include "ui/dialog_core.h"
#include "utf/utf_reader.h"
#include "utf/utf_writer.h"

namespace keelmark {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using namespace keelmark::testing;
using Source = ExportRun::Source;

// Drives the export dialog's core without a window and checks the document, the host model and the
// export file after each command. The fixture's RecordingSite supplies the profile, the chosen
// file and the answers, and records notices, errors and questions. The dialog takes its path and
// LOD switch from the profile while it opens, so files and profile values must be in place before
// open(). The document comes from the host model, from the file with a level merged in, or from
// the file with its hardpoints replaced, and documentSource() tells which. This fixed stamp lets
// documents built at different moments be compared as dumps.
constexpr std::time_t kStamp = 1299488703;

// Every vertex position of the host model, as text, to see whether a command changed it.
std::string HostPositions(msModel* host) {
    // std::to_string writes six decimals, so a smaller move would not show. Mesh names and their
    // order are part of the text too, so an added or renamed mesh counts as a change.
    std::string text;
    for (const MeshPositions& mesh : ReadPositions(host)) {
        text += mesh.name + ":";
        for (const Vec3& p : mesh.positions) {
            text += " " + std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.z);
        }
        text += "\n";
    }
    return text;
}

// The part file node whose name begins with the part's name and "_lod", or null.
const UtfNode* PartFile(const NodeTree& tree, const std::string& part) {
    // Looks at the root node's direct children and gives null for a tree without a root.
    for (const UtfNode* n = tree.root() ? tree.root()->firstChild() : nullptr; n; n = n->nextSibling()) {
        // The "_lod" belongs to the comparison: "Hull" matches "Hull_lod1" but not a part called
        // "HullTop".
        if (n->name().starts_with(part + "_lod")) return n;
    }
    return nullptr;
}

// Gives the level names in document order and keeps duplicates, which the tests with two "Level0"
// nodes rely on.
std::vector<std::string> LevelsOf(const NodeTree& tree, const std::string& part) {
    const UtfNode* file = PartFile(tree, part);
    const UtfNode* multiLevel = file ? tree.findNode("MultiLevel", file, true, true) : nullptr;
    return ChildNames(multiLevel);
}

// The document has one mesh library branch, and every "VMeshRef" and
// "VWireData" block names one of its entries by its id.
void ExpectOneLibraryNamingEveryReference(const NodeTree& tree) {
    // A failed ASSERT leaves this helper, not the test that called it.
    ASSERT_EQ(CountNodes(tree, "VMeshLibrary"), 1);
    std::set<std::uint32_t> entries;
    for (const std::string& name : ChildNames(tree.findNode("VMeshLibrary", nullptr, true, true))) {
        // References carry the hash of an entry's name, not the name, so the set holds hashes.
        entries.insert(NameHash(name));
    }
    for (const UtfNode* n = tree.root(); n; n = NodeTree::nextInDocumentOrder(n)) {
        if ((n->name() == "VMeshRef" || n->name() == "VWireData") && n->data()) {
            // The id is read at offset 4 in both kinds of block. The climb through the parents is
            // evaluated only when the check fails, as the text streamed into a gtest assertion is.
            EXPECT_TRUE(entries.count(ReadU32(*n->data(), 4))) << n->parent()->parent()->parent()->name();
        }
    }
}

// A test writes the file it needs, fills `host`, opens the dialog and then sends commands.
// document(), find() and `dialog` can be used only after one of the open methods has run.
class DialogModesTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.path() / "Data" / "Ships");
        setExportPath(path);
    }
    void setExportPath(const std::string& exportPath) {
        // Read by the dialog as it opens, so a call must come before open().
        site.memoryProfile.writeString("Options", "Lastfile", exportPath);
    }

    // Makes a new dialog on the current host model and drops any earlier one. The stamp has to be
    // set before open(), because opening already builds the document.
    ExportDialogCore& open(ExportOptions defaults = {}) {
        dialog = std::make_unique<ExportDialogCore>(host.get(), site, defaults);
        dialog->setStampTime(kStamp);
        dialog->open();
        return *dialog;
    }
    // Switches LOD on through the profile, so the merge happens while the dialog opens and not
    // through a command.
    ExportDialogCore& openWithLod(ExportOptions defaults = {}) {
        site.memoryProfile.writeInt("Options", "ExportLOD", 1);
        return open(defaults);
    }

    // A level-0 file of the hull and its turret at the export path.
    void exportHullAndTurret() {
        // Uses a host model of its own, so the fixture's `host` stays empty for the model that is
        // to meet the file.
        HostBuilder fine;
        AddHullAndTurret(fine);
        ExportWithDialog(fine.get(), path);
    }

    const NodeTree& document() const { return dialog->document(); }
    const UtfNode* find(const std::string& name) const { return document().findNode(name, nullptr, true, true); }

    ScratchFolder folder;
    // Initialized from `folder`, so it must be declared after it. The last two folders and the
    // stem give the library name "data.ships.hull".
    const std::string path = (folder.path() / "Data" / "Ships" / "Hull.cmp").string();
    HostBuilder host;
    RecordingSite site;
    // Declared last and so destroyed first, while the host model and the site it was given still
    // exist.
    std::unique_ptr<ExportDialogCore> dialog;
};

// --- Levels of detail ---

TEST_F(DialogModesTest, LodAddsTheModelAsTheFilesNextLevelAndTheExportSaysSo) {
    exportHullAndTurret();
    NodeTree file;
    // Read before the merge, so that the file's own level can be compared at the end.
    ASSERT_TRUE(LoadUtfFile(path, file).ok());
    host.box("Hull", {-5, 0, -9}, {5, 2, 9});  // a coarser hull and turret of the same names
    host.box("Turret", {-1, 2, -1}, {1, 3, 1});
    open();
    dialog->command(kCommandLod);

    // The message is evaluated only on failure, when the list has a front element.
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    EXPECT_TRUE(dialog->isChecked(kCommandLod));
    EXPECT_EQ(dialog->documentSource(), Source::mergedFile);
    EXPECT_EQ(dialog->build().levelNumber, 1);
    // The file holds one entry that ends in "-112.vms", its level 0, so the new level in the same
    // format is number 1.
    EXPECT_EQ(dialog->build().meshLibraryName, "data.ships.hull.lod1-112.vms");
    EXPECT_THAT(ChildNames(find("VMeshLibrary")),
                ElementsAre("data.ships.hull.lod0-112.vms", "data.ships.hull.lod1-112.vms"));
    for (const char* part : {"Hull", "Turret"}) {
        EXPECT_THAT(LevelsOf(document(), part), ElementsAre("Level0", "Level1", "Switch2"));
    }
    EXPECT_EQ(site.caption, "Data/Ships/Hull.cmp");
    EXPECT_EQ(site.buttonText, "Hull.cmp");
    // Each part's link names its new level's reference, which carries the new id.
    for (const PartRecord& part : dialog->build().lists.parts) {
        // The link in the part record has to lead into the merged document, not to the tree that
        // was built for the host model alone.
        const UtfNode* ref = document().resolve(part.vmeshRefNode);
        ASSERT_NE(ref, nullptr) << part.name;
        // Two steps up from the reference: first "VMeshPart", then the level node.
        EXPECT_EQ(ref->parent()->parent()->name(), "Level1");
        EXPECT_EQ(ReadU32(*ref->data(), 4), NameHash("data.ships.hull.lod1-112.vms"));
    }
    EXPECT_NE(find("Cmpnd"), nullptr);
    EXPECT_EQ(CountNodes(document(), "material library"), 1) << "the file's own";
    // The site keeps a mirror of the tree; equal node counts show that it followed the merge.
    EXPECT_EQ(site.mirror.nodes, static_cast<long>(document().nodeCount()));

    const std::string merged = Dump(document());
    site.answers = {true};
    dialog->command(kCommandExport);
    ASSERT_EQ(site.asked.size(), 1u);
    EXPECT_EQ(site.asked[0].kind, QuestionKind::addLevel);
    EXPECT_EQ(site.asked[0].text, "This will add LOD1 to \n" + path + "\n\nContinue?");
    NodeTree written;
    ASSERT_TRUE(LoadUtfFile(path, written).ok());
    // The file on disk must be the document that was shown before the export, node for node.
    EXPECT_EQ(Dump(written), merged);
    // The file's own level is as it was.
    EXPECT_EQ(*written.findNode("data.ships.hull.lod0-112.vms", nullptr, true, true)->firstChild()->data(),
              *file.findNode("VMeshData", nullptr, true, true)->data());
}

// The dialog includes materials by default, but a merge must not add the model's own beside those
// already in the file.
TEST_F(DialogModesTest, LodFromTheProfileMergesWhenTheDialogOpensWithoutAddingMaterials) {
    exportHullAndTurret();
    AddHullAndTurret(host);
    openWithLod();
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    EXPECT_EQ(dialog->documentSource(), Source::mergedFile);
    EXPECT_EQ(dialog->build().levelNumber, 1);
    EXPECT_EQ(CountNodes(document(), "material library"), 1) << "the file's materials, and no second branch";
}

// The file was written with normals, the model has none: no entry of the file
// ends in its format, so the new level is number 0 and stands beside the old one.
TEST_F(DialogModesTest, LodIntoAFileOfAnotherVertexFormatGivesLevel0BesideLevel0) {
    exportHullAndTurret();
    AddHullAndTurret(host);
    ExportOptions withoutNormals;
    // Changes the format in the entry's name from 112 to 102.
    withoutNormals.normals = false;
    openWithLod(withoutNormals);
    ASSERT_EQ(dialog->documentSource(), Source::mergedFile);
    EXPECT_EQ(dialog->build().levelNumber, 0);
    EXPECT_EQ(dialog->build().meshLibraryName, "data.ships.hull.lod0-102.vms");
    // Two children of the same name are expected: the number counts levels within one format, not
    // within the part.
    EXPECT_THAT(LevelsOf(document(), "Turret"), ElementsAre("Level0", "Level0", "Switch2"));
}

// A merge adds levels to parts that the file has. A part known to the host model alone gets no
// node, yet it is not a mismatch as long as others fit.
TEST_F(DialogModesTest, LodGivesNoLevelToAPartTheFileLacks) {
    exportHullAndTurret();
    AddHullAndTurret(host);
    host.box("Radar", {2, 2, 2}, {3, 3, 3});
    openWithLod();
    ASSERT_EQ(dialog->documentSource(), Source::mergedFile);
    EXPECT_EQ(PartFile(document(), "Radar"), nullptr);
    EXPECT_THAT(LevelsOf(document(), "Turret"), ElementsAre("Level0", "Level1", "Switch2"));
    const auto& parts = dialog->build().lists.parts;
    // The build still lists all three parts, with "Radar" last as in the host model. Code that
    // walks this list must cope with a link that resolves to null.
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[2].name, "Radar");
    EXPECT_EQ(document().resolve(parts[2].vmeshRefNode), nullptr);
    EXPECT_NE(document().resolve(parts[0].vmeshRefNode), nullptr);
}

TEST_F(DialogModesTest, LodOffRebuildsFromTheHostModel) {
    exportHullAndTurret();
    AddHullAndTurret(host);
    open();
    // Taken from the first build, which has materials, for the last check of the test.
    const std::string fresh = Dump(document());
    dialog->command(kCommandLod);
    ASSERT_EQ(dialog->documentSource(), Source::mergedFile);
    dialog->command(kCommandLod);
    EXPECT_EQ(dialog->documentSource(), Source::host);
    EXPECT_EQ(dialog->build().levelNumber, 0);
    // The fresh build of the pipeline less its materials: a full rebuild adds none.
    ExportOptions noMaterials;
    noMaterials.textureInclude = false;
    // The comparison dialog gets its own site, so its profile, mirror and notices do not mix with
    // those of the dialog under test.
    RecordingSite other;
    other.memoryProfile.writeString("Options", "Lastfile", path);
    ExportDialogCore plain(host.get(), other, noMaterials);
    plain.setStampTime(kStamp);
    plain.open();
    EXPECT_EQ(Dump(document()), Dump(plain.document()));
    // Shows that the comparison can tell a difference: the first document had materials, the
    // rebuilt one has none.
    EXPECT_NE(fresh, Dump(document()));
}

TEST_F(DialogModesTest, FilenameWithLodOnMergesIntoTheChosenFile) {
    exportHullAndTurret();
    AddHullAndTurret(host);
    // Nothing lies at this path, so the dialog opens with LOD checked but with nothing to merge
    // into.
    setExportPath(folder.file("elsewhere.cmp"));
    openWithLod();
    EXPECT_EQ(dialog->documentSource(), Source::host) << "no file there: nothing to merge";
    EXPECT_TRUE(dialog->isChecked(kCommandLod));
    site.chosenFile = path;
    // The check mark left on from the start makes the new path merge at once, without the LOD
    // command being sent again.
    dialog->command(kCommandFilename);
    EXPECT_EQ(dialog->documentSource(), Source::mergedFile);
    EXPECT_EQ(dialog->build().meshLibraryName, "data.ships.hull.lod1-112.vms");
    EXPECT_EQ(site.memoryProfile.values().at("Options/Lastfile"), path);
}

// A full rebuild while LOD is on merges again: the document stays the file plus
// the new level, so the question that offers to add a level tells the truth.
TEST_F(DialogModesTest, ToolRebuildsAndVMeshDataOnKeepTheFilesLevels) {
    exportHullAndTurret();
    AddHullAndTurret(host);
    openWithLod();
    ASSERT_EQ(dialog->documentSource(), Source::mergedFile);
    // The two tools rebuild everything; VMeshData comes twice, first to take the library away and
    // then to bring it back.
    for (int id : {kCommandCenter, kCommandResizeFighter, kCommandVMeshData, kCommandVMeshData}) {
        SCOPED_TRACE(id);
        dialog->command(id);
        ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
        EXPECT_EQ(dialog->documentSource(), Source::mergedFile);
        // With VMeshData off there is no library to list, yet the document still counts as merged.
        // The next pass must restore the file's entry as well as the new one.
        if (id == kCommandVMeshData && !dialog->isChecked(id)) {
            EXPECT_EQ(find("VMeshLibrary"), nullptr);
            continue;
        }
        EXPECT_THAT(ChildNames(find("VMeshLibrary")),
                    ElementsAre("data.ships.hull.lod0-112.vms", "data.ships.hull.lod1-112.vms"));
        EXPECT_THAT(LevelsOf(document(), "Hull"), ElementsAre("Level0", "Level1", "Switch2"));
    }
}

// A file whose levels name entries it does not hold: the merge makes the root
// node's "VMeshLibrary" for the new entry, and the Normals switch refreshes
// that branch instead of making a second one.
TEST_F(DialogModesTest, LodIntoAFileWithoutAMeshLibraryKeepsOneBranchThroughNormals) {
    exportHullAndTurret();
    {
        NodeTree file;
        ASSERT_TRUE(LoadUtfFile(path, file).ok());
        // Takes away the library but leaves the levels, whose references then name an entry the
        // file no longer has.
        file.removeChildren(file.root(), "VMeshLibrary");
        NameDictionary names;
        ASSERT_TRUE(WriteUtfFile(file, names, path).ok());
    }
    AddHullAndTurret(host);
    openWithLod();
    ASSERT_EQ(dialog->documentSource(), Source::mergedFile);
    // The switch is flipped at the end of each pass, so the list states what the pass finds: on at
    // the start, then off, then on again.
    for (bool normals : {true, false, true}) {
        SCOPED_TRACE(normals ? "with normals" : "without normals");
        EXPECT_EQ(dialog->isChecked(kCommandNormals), normals);
        EXPECT_EQ(document().root()->nextSibling(), nullptr) << "nothing beside the root node";
        EXPECT_EQ(document().root()->firstChild()->name(), "VMeshLibrary");
        // Exactly one entry, under the name of the current format. An entry left from the previous
        // format would show up here as a second one.
        EXPECT_THAT(ChildNames(find("VMeshLibrary")), ElementsAre(dialog->build().meshLibraryName));
        EXPECT_EQ(CountNodes(document(), "VMeshLibrary"), 1);
        dialog->command(kCommandNormals);
    }
    EXPECT_TRUE(site.errors.empty());
}

// The file was written without normals. The level a merge adds is counted for
// the format it has: switching Normals counts it again, so its entry never
// takes the name of the file's own entry of that format.
TEST_F(DialogModesTest, NormalsInAMergedDocumentCountsTheLevelInTheNewFormat) {
    HostBuilder fine;
    AddHullAndTurret(fine);
    // The file's entry thus ends in "-102.vms", while the host model is merged in format 112.
    ExportOptions withoutNormals;
    withoutNormals.normals = false;
    ExportWithDialog(fine.get(), path, withoutNormals);
    AddHullAndTurret(host);
    openWithLod();
    ASSERT_EQ(dialog->build().meshLibraryName, "data.ships.hull.lod0-112.vms");

    // Without normals the new level has format 102. The file already has one such entry, lod0, so
    // the count gives 1; keeping the old number 0 would give two entries named "lod0-102".
    dialog->command(kCommandNormals);
    EXPECT_EQ(dialog->documentSource(), Source::mergedFile);
    EXPECT_EQ(dialog->build().levelNumber, 1);
    EXPECT_THAT(ChildNames(find("VMeshLibrary")),
                ElementsAre("data.ships.hull.lod0-102.vms", "data.ships.hull.lod1-102.vms"));
    EXPECT_THAT(LevelsOf(document(), "Hull"), ElementsAre("Level0", "Level1", "Switch2"));
    ExpectOneLibraryNamingEveryReference(document());

    // Back in format 112 the file has no entry to count, so the level is number 0 again and its
    // node is renamed with it.
    dialog->command(kCommandNormals);
    EXPECT_EQ(dialog->build().levelNumber, 0);
    EXPECT_THAT(ChildNames(find("VMeshLibrary")),
                ElementsAre("data.ships.hull.lod0-102.vms", "data.ships.hull.lod0-112.vms"));
    EXPECT_THAT(LevelsOf(document(), "Hull"), ElementsAre("Level0", "Level0", "Switch2"));
    EXPECT_TRUE(site.errors.empty());
}

// A rebuild while VMeshData is off leaves the branch away, so that a Normals
// switch and VMeshData on give one entry under the name of the moment.
TEST_F(DialogModesTest, RebuildWithVMeshDataOffLeavesNoMeshLibrary) {
    AddHullAndTurret(host);
    open();
    // VMeshData goes off first, so that the rebuild through Center has a switched-off library to
    // respect.
    dialog->command(kCommandVMeshData);
    dialog->command(kCommandCenter);
    EXPECT_EQ(find("VMeshLibrary"), nullptr);
    dialog->command(kCommandNormals);
    dialog->command(kCommandVMeshData);
    // A library kept from before the Normals switch would appear as a "112" entry beside this one.
    EXPECT_THAT(ChildNames(find("VMeshLibrary")), ElementsAre("data.ships.hull.lod0-102.vms"));
    ExpectOneLibraryNamingEveryReference(document());
    EXPECT_TRUE(site.errors.empty());
}

TEST_F(DialogModesTest, ExportOffersToAddALevelOnlyForAMergedDocument) {
    AddHullAndTurret(host);
    openWithLod();  // no file yet: nothing merged
    ASSERT_EQ(dialog->documentSource(), Source::host);
    // The file appears after the dialog has opened, so the document knows nothing of it. Offering
    // to add a level would be untrue, since exporting would replace the file.
    WriteFile(path, "made meanwhile");
    dialog->command(kCommandExport);
    ASSERT_EQ(site.asked.size(), 1u);
    // LOD is still checked at this point; the kind of question follows from where the document
    // came from, not from the check mark.
    EXPECT_EQ(site.asked[0].kind, QuestionKind::replaceFile);
    EXPECT_EQ(ReadFile(path), "made meanwhile") << "answered No";
}

// --- Hardpoints-only mode ---

TEST_F(DialogModesTest, HardpointsOnlyPutsTheModelsHardpointsIntoTheFile) {
    exportHullAndTurret();
    NodeTree file;
    ASSERT_TRUE(LoadUtfFile(path, file).ok());
    host.box("Hull", {-5, 0, -9}, {5, 2, 9});  // other geometry, and a hardpoint the file does not have
    host.box("Turret", {-1, 2, -1}, {1, 3, 1});
    host.marker("!pHpLight01", {2, 2, 0});
    open();
    dialog->command(kCommandHardpointsOnly);
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    EXPECT_TRUE(dialog->isChecked(kCommandHardpointsOnly));
    EXPECT_EQ(dialog->documentSource(), Source::hardpointsFile);
    EXPECT_NE(find("HpLight01"), nullptr);
    // The file's own hardpoint goes, because this host model has no marker for it: the file's set
    // is replaced, not extended.
    EXPECT_EQ(find("HpTurret01"), nullptr);
    EXPECT_EQ(*find("VMeshData")->data(), *file.findNode("VMeshData", nullptr, true, true)->data())
        << "the file's meshes, not the build's";
    for (const PartRecord& part : dialog->build().lists.parts) {
        // The document is the file's tree, so links made for the host build must not lead to nodes
        // in it. A rewrite through such a link would put the build's data into the file's meshes.
        EXPECT_EQ(document().resolve(part.vmeshRefNode), nullptr);
    }

    // Normals and Wire leave the file's mesh library and wire data alone.
    const std::string replaced = Dump(document());
    // Each switch is flipped twice, in mirrored order, so both end as they began and the dump can
    // be compared directly.
    for (int id : {kCommandNormals, kCommandWire, kCommandWire, kCommandNormals}) dialog->command(id);
    EXPECT_EQ(Dump(document()), replaced);

    // Leaving the mode builds from the host model, where the light's marker gives the hardpoint
    // again.
    dialog->command(kCommandHardpointsOnly);
    EXPECT_EQ(dialog->documentSource(), Source::host);
    EXPECT_NE(find("HpLight01"), nullptr);
}

TEST_F(DialogModesTest, VMeshDataOnReadsTheFileAgainForItsOwnLibrary) {
    exportHullAndTurret();
    AddHullAndTurret(host);
    host.marker("!pHpLight01", {2, 2, 0});
    open();
    dialog->command(kCommandHardpointsOnly);
    ASSERT_EQ(dialog->documentSource(), Source::hardpointsFile);
    const std::string replaced = Dump(document());
    // Taking the library away drops the file's meshes from the document, and the host build cannot
    // supply the same ones. They have to come from disk, and the hardpoints have to be put in
    // again.
    dialog->command(kCommandVMeshData);
    EXPECT_EQ(find("VMeshLibrary"), nullptr);
    dialog->command(kCommandVMeshData);
    EXPECT_EQ(Dump(document()), replaced);
}

TEST_F(DialogModesTest, WireDataOfAMergedDocumentNamesTheNewLevel) {
    exportHullAndTurret();
    AddHullAndTurret(host);
    ExportOptions wire;
    wire.wire = true;
    openWithLod(wire);
    ASSERT_EQ(dialog->documentSource(), Source::mergedFile);
    // One block for each part, both from the new level, as the file was exported without wire
    // data.
    ASSERT_EQ(CountNodes(document(), "VWireData"), 2);
    for (const PartRecord& part : dialog->build().lists.parts) {
        const UtfNode* wireData = document().resolve(part.wireDataNode);
        ASSERT_NE(wireData, nullptr) << part.name;
        // Wire data points to its vertices by library id, so it must name the entry of the new
        // level and not the file's lod0.
        EXPECT_EQ(ReadU32(*wireData->data(), 4), NameHash("data.ships.hull.lod1-112.vms"));
    }
}

TEST_F(DialogModesTest, FilenameWithHardpointsOnlyReadsTheChosenFile) {
    exportHullAndTurret();
    AddHullAndTurret(host);
    setExportPath(folder.file("elsewhere.cmp"));
    open();
    dialog->command(kCommandHardpointsOnly);
    // Without a file the command is no error: it sets the mode, which takes effect when a path
    // with a file is chosen.
    EXPECT_TRUE(dialog->isChecked(kCommandHardpointsOnly));
    EXPECT_EQ(dialog->documentSource(), Source::host) << "no file there: only the check mark changes";
    site.chosenFile = path;
    dialog->command(kCommandFilename);
    EXPECT_EQ(dialog->documentSource(), Source::hardpointsFile);
}

// --- What each command does with the file or the host model: a table ---

struct OutcomeCase {
    const char* name;
    // Fills the host model before the dialog opens.
    std::function<void(HostBuilder&)> model;
    std::function<void(const std::string& path)> file;  // what lies at the export path
    int command;
    // A notice and an error are separate outcomes. A model that does not match gives the notice, a
    // refusal the error.
    const char* notice;    // the caption of the notice shown, or null
    const char* reported;  // a text the error names, or null
    // Both are compared for equality, so a case that expects a change fails when nothing happens.
    bool documentChanges, hostChanges;
    bool checkedAfter;  // the command's check mark afterwards (LOD and hardpoints-only)
};

void NoFile(const std::string&) {}
// Same part names as the model but more geometry, so the file fits for a merge while its meshes
// can be told from the host's.
void HullAndTurretFile(const std::string& path) {
    HostBuilder fine;
    AddHullAndTurret(fine);
    fine.box("Hull", {-2, 2, 4}, {2, 3, 6});  // a finer hull than the model's
    ExportWithDialog(fine.get(), path);
}
// A well-formed file that fails to match by its part names; the number of parts is the same as in
// the model.
void OtherModelFile(const std::string& path) {
    HostBuilder other;
    other.box("Skiff", {0, 0, 0}, {1, 1, 1});
    other.box("Mast", {0, 1, 0}, {1, 2, 1});
    ExportWithDialog(other.get(), path);
}
void Garbage(const std::string& path) { WriteFile(path, "this is no container file"); }
void HullAndTurretModel(HostBuilder& host) { AddHullAndTurret(host); }
// All vertices coincide, so the size is 0 and no factor can scale it to a class size.
void PointModel(HostBuilder& host) {
    host.mesh("Hull", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}});
    host.mesh("Turret", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{0, 1, 2}});
}
void FlatMountModel(HostBuilder& host) {  // the build refuses the mount marker too
    host.box("Hull", {0, 0, 0}, {1, 1, 1});
    // The three points lie on one line: the edges (1,0,0) and (2,0,0) have a zero cross product,
    // so the marker gives no direction.
    host.mesh("Hp|HpMount", {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}}, {{0, 1, 2}});
}
void WithoutWidthModel(HostBuilder& host) {  // a root part without extent in x
    host.mesh("Hull", {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 2}});
}
void StubMarkerModel(HostBuilder& host) {
    AddHullAndTurret(host);
    // With two vertices the marker has no triangle to take a position and direction from, so the
    // build fails as soon as the dialog opens.
    host.mesh("!pHpStub", {{0, 2, 0}, {1, 2, 0}}, {});
}

class CommandOutcomeTest : public DialogModesTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Runs one command from the table and checks everything it could touch, including what should stay
// the same.
TEST_P(CommandOutcomeTest, ShowsWhatItShouldAndChangesOnlyWhatItMay) {
    const OutcomeCase& c = GetParam();
    c.file(path);
    c.model(host);
    open();
    // Some models already make the build fail while the dialog opens. Those errors are set aside
    // here, so that only what the command reports is counted.
    const std::size_t errorsAtStart = site.errors.size();
    // The local name hides the fixture's method from here on, hence `this->`.
    const std::string document = Dump(this->document());
    const std::string positions = HostPositions(host.get());
    const std::string fileBefore = ReadFile(path);

    dialog->command(c.command);

    if (c.notice) {
        ASSERT_EQ(site.notices.size(), 1u);
        EXPECT_EQ(site.notices[0].caption, c.notice);
    } else {
        EXPECT_TRUE(site.notices.empty()) << site.notices.front().text;
    }
    if (c.reported) {
        ASSERT_EQ(site.errors.size(), errorsAtStart + 1);
        EXPECT_THAT(site.errors.back().message(), HasSubstr(c.reported));
    } else {
        EXPECT_EQ(site.errors.size(), errorsAtStart) << site.errors.back().message();
    }
    EXPECT_EQ(Dump(this->document()) != document, c.documentChanges);
    EXPECT_EQ(HostPositions(host.get()) != positions, c.hostChanges);
    // The other commands in the table are actions without a mode, and their last column is not
    // looked at.
    if (c.command == kCommandLod || c.command == kCommandHardpointsOnly) {
        EXPECT_EQ(dialog->isChecked(c.command), c.checkedAfter);
    }
    EXPECT_EQ(ReadFile(path), fileBefore) << "no command writes the export file";
    EXPECT_EQ(site.mirror.nodes, static_cast<long>(this->document().nodeCount()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandOutcomeTest,
    ::testing::Values(OutcomeCase{"LodWithoutFileOnlyChecks", HullAndTurretModel, NoFile, kCommandLod, nullptr, nullptr,
                                  false, false, true},
                      OutcomeCase{"LodMerges", HullAndTurretModel, HullAndTurretFile, kCommandLod, nullptr, nullptr,
                                  true, false, true},
                      OutcomeCase{"LodIntoAnotherModelIsMismatched", HullAndTurretModel, OtherModelFile, kCommandLod,
                                  "Mismatched", nullptr, false, false, false},
                      OutcomeCase{"LodIntoGarbageIsMismatched", HullAndTurretModel, Garbage, kCommandLod, "Mismatched",
                                  nullptr, false, false, false},
                      OutcomeCase{"HardpointsOnlyWithoutFileOnlyChecks", HullAndTurretModel, NoFile,
                                  kCommandHardpointsOnly, nullptr, nullptr, false, false, true},
                      OutcomeCase{"HardpointsOnlyReplaces", HullAndTurretModel, HullAndTurretFile,
                                  kCommandHardpointsOnly, nullptr, nullptr, true, false, true},
                      OutcomeCase{"HardpointsOnlyOnAnUnreadableFileIsRefused", HullAndTurretModel, Garbage,
                                  kCommandHardpointsOnly, nullptr, "Hull.cmp", false, false, false},
                      OutcomeCase{"HardpointsOnlyOnAnotherModelIsMismatched", HullAndTurretModel, OtherModelFile,
                                  kCommandHardpointsOnly, "Mismatched", nullptr, false, false, false},
                      OutcomeCase{"HardpointsOnlyAfterAFailedBuildIsRefused", StubMarkerModel, HullAndTurretFile,
                                  kCommandHardpointsOnly, nullptr, "HpStub", false, false, false},
                      OutcomeCase{"CenterMovesAndRebuilds", HullAndTurretModel, NoFile, kCommandCenter, nullptr,
                                  nullptr, true, true, false},
                      OutcomeCase{"CenterOnAFlatMountIsRefused", FlatMountModel, NoFile, kCommandCenter, nullptr,
                                  "HpMount", false, false, false},
                      OutcomeCase{"ResizeScalesAndRebuilds", HullAndTurretModel, NoFile, kCommandResizeCruiser, nullptr,
                                  nullptr, true, true, false},
                      OutcomeCase{"ResizeOfAPointIsRefused", PointModel, NoFile, kCommandResizeFighter, nullptr, "size",
                                  false, false, false},
                      OutcomeCase{"RealignChangesOnlyTheHost", HullAndTurretModel, NoFile, kCommandRealignHardpoints,
                                  nullptr, nullptr, false, true, false},
                      OutcomeCase{"RealignOnAFlatMountIsRefused", FlatMountModel, NoFile, kCommandRealignHardpoints,
                                  nullptr, "HpMount", false, false, false},
                      OutcomeCase{"SurfaceMeshChangesOnlyTheHost", HullAndTurretModel, NoFile, kCommandSurfaceMesh,
                                  nullptr, nullptr, false, true, false},
                      OutcomeCase{"SurfaceMeshWithoutWidthIsRefused", WithoutWidthModel, NoFile, kCommandSurfaceMesh,
                                  nullptr, "extent in x", false, false, false},
                      OutcomeCase{"SurfaceMeshAfterAFailedBuildIsRefused", StubMarkerModel, NoFile, kCommandSurfaceMesh,
                                  nullptr, "HpStub", false, false, false}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A document read from the file at the export path, its mesh library taken
// away with VMeshData off, and then Filename chooses a file the mode refuses,
// or a path without a file. The earlier file's document cannot have its
// library back from there: the document is built from the host model, and
// VMeshData on gives a library that every reference names.
struct ElsewhereCase {
    const char* name;
    int mode;                                           // kCommandLod (on from the profile) or kCommandHardpointsOnly
    std::function<void(const std::string& path)> file;  // what lies at the chosen path
    const char* notice;                                 // the caption of the notice shown, or null
    bool reported;                                      // whether an error is reported
    // A path without a file leaves the mode waiting; a file that it refuses switches it off.
    bool modeStaysOn;
};

// gtest finds this by its name and uses it to print a parameter. Without it the struct would be
// printed as raw bytes.
void PrintTo(const ElsewhereCase& c, std::ostream* out) { *out << c.name; }

class ElsewhereTest : public DialogModesTest, public ::testing::WithParamInterface<ElsewhereCase> {};

TEST_P(ElsewhereTest, FileDocumentWithoutItsLibraryIsRebuiltFromTheHostModel) {
    const ElsewhereCase& c = GetParam();
    exportHullAndTurret();
    // Another folder and another stem, so that the library name shows which path the last build
    // used.
    const std::string elsewhere = (folder.path() / "Data" / "Barges" / "Barge.cmp").string();
    std::filesystem::create_directories(folder.path() / "Data" / "Barges");
    c.file(elsewhere);
    AddHullAndTurret(host);
    if (c.mode == kCommandLod) {
        openWithLod();
    } else {
        open();
        dialog->command(c.mode);
    }
    // The rest of the test means something only if the document really came from the file at the
    // first path.
    ASSERT_NE(dialog->documentSource(), Source::host);
    // Takes the file's library out of the document before the path changes; this is the state from
    // which it cannot be restored.
    dialog->command(kCommandVMeshData);
    site.chosenFile = elsewhere;
    dialog->command(kCommandFilename);

    EXPECT_EQ(site.notices.size(), c.notice ? 1u : 0u);
    if (c.notice && !site.notices.empty()) {
        EXPECT_EQ(site.notices[0].caption, c.notice);
    }
    EXPECT_EQ(site.errors.size(), c.reported ? 1u : 0u);
    EXPECT_EQ(dialog->isChecked(c.mode), c.modeStaysOn);
    // For a path without a file the source is not checked until VMeshData is on again, as both
    // modes must have reached the host model by then.
    if (!c.modeStaysOn) {
        EXPECT_EQ(dialog->documentSource(), Source::host) << "refused: the earlier file's document goes";
    }
    dialog->command(kCommandVMeshData);
    EXPECT_EQ(dialog->documentSource(), Source::host);
    ExpectOneLibraryNamingEveryReference(document());
    // The name follows the newly chosen path even when the mode refused the file there. Nothing
    // was merged, so the level is 0.
    EXPECT_THAT(ChildNames(find("VMeshLibrary")), ElementsAre("data.barges.barge.lod0-112.vms"));
    EXPECT_EQ(site.mirror.nodes, static_cast<long>(document().nodeCount()));
}

INSTANTIATE_TEST_SUITE_P(Cases, ElsewhereTest,
                         ::testing::Values(ElsewhereCase{"LodThenAnotherModelsFile", kCommandLod, OtherModelFile,
                                                         "Mismatched", false, false},
                                           ElsewhereCase{"LodThenNoFile", kCommandLod, NoFile, nullptr, false, true},
                                           ElsewhereCase{"HardpointsOnlyThenAnUnreadableFile", kCommandHardpointsOnly,
                                                         Garbage, nullptr, true, false},
                                           ElsewhereCase{"HardpointsOnlyThenNoFile", kCommandHardpointsOnly, NoFile,
                                                         nullptr, false, true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// --- The tools through the dialog ---

TEST_F(DialogModesTest, ResizeRebuildsTheDocumentAtTheClassSize) {
    // The longest side is 40 and the fighter size is 20, so everything is scaled by 0.5: 40, 10
    // and 5 become 20, 5 and 2.5.
    host.box("Hull", {0, 0, 0}, {40, 10, 5});
    open();
    dialog->command(kCommandResizeFighter);
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    const VMeshRef& box = dialog->build().lists.parts.at(0).ref;
    EXPECT_FLOAT_EQ(box.maxX - box.minX, 20.0f);
    EXPECT_FLOAT_EQ(box.maxY - box.minY, 5.0f);
    EXPECT_FLOAT_EQ(box.maxZ - box.minZ, 2.5f);
    // The two ends cancel out only when the box lies evenly around zero in x. It started at 0 to
    // 40, so the resize must have moved it as well.
    EXPECT_FLOAT_EQ(box.maxX + box.minX, 0.0f) << "and centred";
    EXPECT_FLOAT_EQ(ModelSize(host.get()), 20.0f);
}

TEST_F(DialogModesTest, CenterLeavesTheStandardMountAtTheLowestPointAndKeepsTheMaterials) {
    AddHullAndTurret(host);
    open();
    ASSERT_NE(find("material library"), nullptr);
    dialog->command(kCommandCenter);
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    const ModelPositions model = ReadPositions(host.get());
    const MeshPositions& mount = model.back();
    ASSERT_THAT(mount.name, HasSubstr("HpMount"));
    float lowest = 2000000.0f;
    for (const MeshPositions& mesh : model) {
        for (const Vec3& p : mesh.positions) lowest = std::min(lowest, p.y);
    }
    EXPECT_EQ(mount.positions[0], (Vec3{0.125f, lowest, 0.125f}));
    EXPECT_EQ(mount.positions[1], (Vec3{0.0f, lowest, -0.25f}));
    EXPECT_EQ(mount.positions[2], (Vec3{-0.125f, lowest, 0.125f}));
    EXPECT_NE(find("material library"), nullptr) << "TextureInclude is still on";
    EXPECT_NE(find("HpMount"), nullptr);
}

TEST_F(DialogModesTest, AToolRebuildWithTexturesIncludeOffAddsNoMaterials) {
    AddHullAndTurret(host);
    open();
    dialog->command(kCommandTexturesInclude);
    ASSERT_EQ(find("material library"), nullptr);
    dialog->command(kCommandCenter);
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    EXPECT_EQ(find("material library"), nullptr);
    EXPECT_EQ(find("texture library"), nullptr);
}

TEST_F(DialogModesTest, RealignReportsTheMarkersItSkipsAndRealignsTheOthers) {
    host.box("Hull", {-4, 0, -8}, {4, 2, 8});
    // Three points that span a real triangle, turned away from the axes, so realigning has
    // something to change.
    host.mesh("!pHpTilted", {{0, 1, 0}, {0.1f, 1.1f, 0.2f}, {0.2f, 1, 0}}, {{0, 1, 2}});
    // The fourth point lies elsewhere, but the first three coincide and give no direction.
    host.mesh("!pHpPinned", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}}, {});  // its triangle spans nothing
    open();
    site.errors.clear();  // the build refuses the pinned marker; realigning does not need the build
    const std::string document = Dump(this->document());
    const ModelPositions before = ReadPositions(host.get());
    dialog->command(kCommandRealignHardpoints);
    // A marker that cannot be realigned is reported by a notice and does not stop the others.
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    ASSERT_EQ(site.notices.size(), 1u);
    EXPECT_EQ(site.notices[0].caption, "Realign HP");
    EXPECT_THAT(site.notices[0].text, HasSubstr("HpPinned"));
    EXPECT_THAT(site.notices[0].text, ::testing::Not(HasSubstr("HpTilted")));
    const ModelPositions after = ReadPositions(host.get());
    // Indexes follow the order in which the meshes were added: 0 is the hull, 1 the tilted marker,
    // 2 the pinned one.
    EXPECT_FALSE(after[1].positions == before[1].positions) << "the tilted marker is realigned";
    EXPECT_TRUE(after[2].positions == before[2].positions);
    EXPECT_EQ(Dump(this->document()), document);
}

TEST_F(DialogModesTest, SurfaceMeshWrapsTheRootPartOfTheLastBuild) {
    host.box("Hull", {-10, -5, -30}, {10, 5, 30});
    open();
    const std::string document = Dump(this->document());
    dialog->command(kCommandSurfaceMesh);
    ASSERT_TRUE(site.errors.empty()) << site.errors.front().message();
    const msModel* model = host.get();
    // The surface mesh is appended to the host model and the hull is kept.
    ASSERT_EQ(model->meshes.size(), 2u);
    const msMesh& surface = *model->meshes[1];
    EXPECT_EQ(surface.name, "SUR_Hull");
    // The command changes the host model without a rebuild, so the document does not show the new
    // mesh yet.
    EXPECT_EQ(Dump(this->document()), document);
    // Rebuilt, the surface mesh is a part of its own.
    dialog->command(kCommandCenter);
    EXPECT_EQ(dialog->build().lists.parts.size(), 2u);
}

// --- What the build tells at opening ---

// A snapped marker that faces the wall it lands on takes the world's up: the
// build says so, once, whichever mode the dialog opens in.
TEST_F(DialogModesTest, TheStartTellsEachHardpointNoticeOnce) {
    exportHullAndTurret();
    host.box("Hull", {-5, 0, 0.5f}, {5, 20, 1.5f});
    host.mesh("*pHpWall", {{-1, 0, 0}, {0, 3, -3}, {1, 0, 0}}, {{0, 1, 2}});
    for (const bool lod : {false, true}) {
        SCOPED_TRACE(lod ? "ExportLOD on" : "ExportLOD off");
        site.notices.clear();
        site.memoryProfile.writeInt("Options", "ExportLOD", lod ? 1 : 0);
        open();
        ASSERT_EQ(site.notices.size(), 1u);
        EXPECT_EQ(site.notices[0].caption, "Hardpoint");
        EXPECT_THAT(site.notices[0].text, HasSubstr("HpWall"));
    }
}

// --- Wire data that does not fit, met in a rebuild ---

TEST_F(DialogModesTest, WireFaultOfARebuildGoesWithWireOff) {
    std::vector<std::array<float, 3>> positions(65535);
    for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = {float(i % 256), float(i / 256), float(i % 3)};
    host.mesh("Hull", positions, {{0, 1, 256}});
    setExportPath(folder.file("ship.3db"));
    ExportOptions wire;
    wire.wire = true;
    wire.textureExport = false;
    open(wire);
    ASSERT_EQ(site.errors.size(), 1u) << "reported once";
    EXPECT_THAT(site.errors[0].message(), HasSubstr("65535"));
    ASSERT_NE(dialog->buildFault(), nullptr);
    dialog->command(kCommandCenter);  // a rebuild with Wire on meets it again
    EXPECT_EQ(site.errors.size(), 1u);
    ASSERT_NE(dialog->buildFault(), nullptr);

    dialog->command(kCommandWire);
    EXPECT_EQ(dialog->buildFault(), nullptr);
    dialog->command(kCommandExport);
    EXPECT_EQ(dialog->result(), ExportDialogCore::Result::exported);
    NodeTree written;
    ASSERT_TRUE(LoadUtfFile(folder.file("ship.3db"), written).ok());
    EXPECT_NE(written.findNode("VMeshLibrary", nullptr, true, true), nullptr) << "the rest of the build went on";
}

}  // namespace
}  // namespace keelmark
