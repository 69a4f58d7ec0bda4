/*
 * Checks that ReplaceHardpoints turns a finished build into the document of the file already at
 * its path, with only the hardpoints taken from the new model. A test writes a file to path_, or
 * leaves it absent, builds a model for that same path and calls the replacement. Success changes
 * the build's tree and its hardpoint list together. Without a file, or on a refusal or mismatch,
 * the build has to stay as it was.
 */
#include "model/hardpoints_only.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "existing_file_fixtures.h"
#include "model/level_of_detail.h"
#include "utf/utf_reader.h"
#include "utf_test_support.h"

namespace keelmark::testing {
namespace {

std::vector<std::string> HardpointNames(const NodeTree& tree, const std::string& part) {
    // A part without a Fixed node gives an empty list, the same as one whose Fixed node is empty.
    const UtfNode* fixed = Path(tree, PartNode(tree, part), {"Hardpoints", "Fixed"});
    return fixed ? ChildNames(tree, fixed) : std::vector<std::string>{};
}

std::vector<std::string> HardpointNamesOf(const std::vector<HardpointRecord>& records) {
    std::vector<std::string> names;
    for (const HardpointRecord& record : records) names.push_back(record.name);
    return names;
}

class ReplaceHardpointsTest : public ::testing::Test {
protected:
    ScratchFolder folder_;
    // Initialised after folder_, from which it takes its path, so the order of the two members
    // matters.
    const std::string path_ = folder_.file("Hull.cmp");
};

TEST_F(ReplaceHardpointsTest, ReplacesEachPartsHardpointsAndKeepsTheRestOfTheFile) {
    HostModelBuilder old = HullAndTurret(10);
    old.markerAt("!!HpOldGun", {0, 1, 0});
    old.markerAt("!!HpOldAim", {0, 2, 0}, "Part Turret");
    Export(old.get(), path_);
    NodeTree file;
    // Read back before the replacement, as the measure of what the result must still contain.
    ASSERT_TRUE(LoadUtfFile(path_, file).ok());

    HostModelBuilder model = HullAndTurret(14);
    model.markerAt("!!HpGun", {3, 1, 0});
    model.markerAt("!!HpLight", {-3, 1, 0});
    model.markerAt("!!HpAim", {0, 2, 0}, "Part Turret");
    const auto build = Built(model.get(), path_);
    const HardpointsReplacement replaced = ReplaceHardpoints(*build);
    ASSERT_EQ(replaced.outcome, HardpointsReplacement::Outcome::replaced);

    const NodeTree& tree = build->tree;
    EXPECT_EQ(HardpointNames(tree, "Hull_lod1"), (std::vector<std::string>{"HpGun", "HpLight"}));
    EXPECT_EQ(HardpointNames(tree, "Turret_lod1"), (std::vector<std::string>{"HpAim"}));
    // The list runs over both parts in the order in which the markers were added.
    EXPECT_EQ(HardpointNamesOf(build->lists.hardpoints), (std::vector<std::string>{"HpGun", "HpLight", "HpAim"}));
    // Everything else is the file's: removing the hardpoints from both leaves equal documents.
    const auto withoutHardpoints = [](const NodeTree& t) {
        std::vector<std::string> lines;
        for (const std::string& line : Outline(t)) {
            // "Hardpoints" contains none of these texts, so those nodes stay in the comparison and
            // have to be in the same places on both sides.
            if (line.find("Hp") == std::string::npos && line.find("Fixed") == std::string::npos &&
                line.find("Orientation") == std::string::npos && line.find("Position") == std::string::npos) {
                lines.push_back(line);
            }
        }
        return lines;
    };
    EXPECT_EQ(withoutHardpoints(tree), withoutHardpoints(file));
    EXPECT_EQ(*tree.findNode("VMeshData", nullptr, true, true)->data(),
              *file.findNode("VMeshData", nullptr, true, true)->data());
}

TEST_F(ReplaceHardpointsTest, FileWithoutHardpointsGetsThemAsABuildWould) {
    HostModelBuilder old = HullAndTurret();
    Export(old.get(), path_);
    HostModelBuilder model = HullAndTurret();
    model.markerAt("!!HpGun", {3, 1, 0});
    const auto build = Built(model.get(), path_);
    ASSERT_EQ(ReplaceHardpoints(*build).outcome, HardpointsReplacement::Outcome::replaced);
    EXPECT_EQ(HardpointNames(build->tree, "Hull_lod1"), (std::vector<std::string>{"HpGun"}));
}

TEST_F(ReplaceHardpointsTest, NoFileChangesNothing) {
    HostModelBuilder model = HullAndTurret();
    const auto build = Built(model.get(), path_);
    const std::vector<std::string> before = Outline(build->tree);
    EXPECT_EQ(ReplaceHardpoints(*build).outcome, HardpointsReplacement::Outcome::noFile);
    EXPECT_EQ(Outline(build->tree), before);
}

TEST_F(ReplaceHardpointsTest, RefusalsAndMismatchesChangeNothing) {
    // addMarkers runs after the build, so its meshes are in the host model but in neither the
    // document nor the list.
    struct Case {
        const char* label;
        std::function<void(const std::string&)> writeFile;
        std::function<void(HostModelBuilder&)> addMarkers;
        HardpointsReplacement::Outcome outcome;
    };
    const auto exportHullAndTurret = [](const std::string& path) {
        HostModelBuilder old = HullAndTurret();
        old.markerAt("!!HpOld", {0, 1, 0});
        Export(old.get(), path);
    };
    const auto oneMarker = [](HostModelBuilder& m) { m.markerAt("!!HpGun", {3, 1, 0}); };
    const Case cases[] = {
        {"file that is not a container", [](const std::string& p) { WriteFile(p, "UTF but nothing more"); }, oneMarker,
         HardpointsReplacement::Outcome::refused},
        {"a FIFO, which is not waited on", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         oneMarker, HardpointsReplacement::Outcome::refused},
        {"marker of two vertices", exportHullAndTurret,
         [](HostModelBuilder& m) {
             m.mesh("!!HpShort", {{0, 0, 0}, {1, 0, 0}});
         },
         HardpointsReplacement::Outcome::refused},
        {"compound file without the model's parts",
         [](const std::string& p) {
             HostModelBuilder ship = HullAndTurret(10, "Gun");
             // Renames the hull as well, so that this readable file offers neither of the model's
             // parts a place for its hardpoints.
             ship.get()->meshes[0]->name = "Ship";
             Export(ship.get(), p);
         },
         oneMarker, HardpointsReplacement::Outcome::mismatched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The earlier case's file has to go: mkfifo fails on an existing path, and writing to a
        // left-over FIFO would wait for a reader.
        std::filesystem::remove(path_);
        c.writeFile(path_);
        HostModelBuilder model = HullAndTurret();
        model.markerAt("!!HpKept", {-3, 1, 0});
        const auto build = Built(model.get(), path_);
        // ReplaceHardpoints reads the markers from the host model again, which is how it comes to
        // refuse the two-vertex marker that the build did not have. Whatever it collected must be
        // dropped on failure, leaving HpKept alone.
        c.addMarkers(model);
        const std::vector<std::string> before = Outline(build->tree);
        const HardpointsReplacement result = ReplaceHardpoints(*build);
        EXPECT_EQ(result.outcome, c.outcome);
        // A refusal carries its reason in the status; a mismatch has an ok status and gives a
        // notice instead.
        EXPECT_EQ(result.status.ok(), c.outcome != HardpointsReplacement::Outcome::refused);
        EXPECT_EQ(result.notice.empty(), c.outcome != HardpointsReplacement::Outcome::mismatched);
        EXPECT_EQ(Outline(build->tree), before);
        EXPECT_EQ(HardpointNamesOf(build->lists.hardpoints), (std::vector<std::string>{"HpKept"}));
    }
}

TEST_F(ReplaceHardpointsTest, UnreadableFileIsRefusedNamingIt) {
    WriteFile(path_, "UTF but nothing more");
    HostModelBuilder model = HullAndTurret();
    const auto build = Built(model.get(), path_);
    const HardpointsReplacement result = ReplaceHardpoints(*build);
    ASSERT_EQ(result.outcome, HardpointsReplacement::Outcome::refused);
    EXPECT_EQ(result.status.path(), path_);

    // The same build is used again, which works because a refusal leaves it unchanged. Opening a
    // FIFO for reading normally waits for a writer, so the kind of file has to be found out first.
    std::filesystem::remove(path_);
    ASSERT_EQ(mkfifo(path_.c_str(), 0600), 0);
    EXPECT_EQ(ReplaceHardpoints(*build).status.message(), path_ + ": cannot be read: it is not a regular file");
}

}  // namespace
}  // namespace keelmark::testing
