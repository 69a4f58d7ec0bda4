#include "model/hardpoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string_view>

#include "document/node_search.h"
#include "host_model_builder.h"
#include "model/marker_comment.h"
#include "model/marker_frame.h"
#include "model_test_support.h"

namespace keelmark {
namespace {

using testing::ChildNames;
using testing::Floats;
using testing::HostModelBuilder;
using testing::Path;

// A hull box from (-2, -1, -2) to (2, 1, 2) and a turret box from (-1, 2, -1) to (1, 4, 1) on top of it.
HostModelBuilder HullAndTurret() {
    // Hull becomes part 0, the root, and Turret part 1. The turret's centre, (0, 3, 0), is what
    // the positions of its hardpoints are measured from.
    HostModelBuilder model;
    model.box("Hull", {-2, -1, -2}, {2, 1, 2});
    model.box("Turret", {-1, 2, -1}, {1, 4, 1});
    return model;
}

Status Build(ModelBuild& build, msModel* host) {
    build.host = host;
    return testing::RunBuildSteps(build);
}

const HardpointRecord& Only(const ModelBuild& build) {
    EXPECT_EQ(build.lists.hardpoints.size(), 1u);
    return build.lists.hardpoints.front();
}

TEST(Hardpoints, LongRevoluteNameGivesARevoluteHardpointWithDefaultLimits) {
    HostModelBuilder model = HullAndTurret();
    model.markerAt("Hp|Revolute|HpTurret01", {0, 5, 0});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    // The build rewrites the long form in the host model itself: "Hp|Revolute|" becomes the prefix
    // "!*" of the mesh's name.
    EXPECT_EQ(model.get()->meshes[2]->name, "!*HpTurret01");
    const HardpointRecord& record = Only(build);
    EXPECT_EQ(record.name, "HpTurret01");
    EXPECT_EQ(record.kind, HardpointKind::revolute);
    EXPECT_EQ(record.part, 1);  // the line from it down meets the turret's top first

    const UtfNode* node = build.tree.findNode("HpTurret01", nullptr, true, true);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parent()->name(), "Revolute");
    EXPECT_EQ(ChildNames(build.tree, node),
              (std::vector<std::string>{"Orientation", "Position", "Axis", "Max", "Min"}));
    EXPECT_EQ(Floats(*Path(build.tree, node, {"Axis"})->data()), (std::vector<float>{0, 1, 0}));
    // The default limits are 45 degrees either way. The factor takes pi as 22/7: 45 * 22 / 7 / 180
    // = 0.785714, where a closer pi would give 0.785398.
    EXPECT_EQ(Floats(*Path(build.tree, node, {"Max"})->data()), std::vector<float>{0.7857142686843872f});
    EXPECT_EQ(Floats(*Path(build.tree, node, {"Min"})->data()), std::vector<float>{-0.7857142686843872f});
}

TEST(Hardpoints, FixedHardpointHasOrientationAndPositionOnly) {
    HostModelBuilder model = HullAndTurret();
    model.markerAt("! HpThruster", {0, 0, 3});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const UtfNode* node = build.tree.findNode("HpThruster", nullptr, true, true);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->parent()->name(), "Fixed");
    EXPECT_EQ(ChildNames(build.tree, node), (std::vector<std::string>{"Orientation", "Position"}));
    // Up +y, facing +z: the local axes are the model's.
    EXPECT_EQ(Floats(*Path(build.tree, node, {"Orientation"})->data()),
              (std::vector<float>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    // The owner is the root part, whose hardpoints keep model coordinates, so the position is the
    // marker's centre unchanged.
    EXPECT_EQ(Floats(*Path(build.tree, node, {"Position"})->data()), (std::vector<float>{0, 0, 3}));
}

// upper comes from the comment's Max line and lower from its Min line, in radians; a limit the
// comment lacks takes the default of 45 degrees.
struct CommentCase {
    const char* comment;
    float upper;
    float lower;
    const char* part;  // null: no "Part"
};

class MarkerComments : public ::testing::TestWithParam<CommentCase> {};

TEST_P(MarkerComments, GiveLimitsInRadiansAndThePart) {
    const CommentCase& c = GetParam();
    const MarkerComment parsed = ParseMarkerComment(c.comment);
    EXPECT_EQ(parsed.upper, c.upper);
    EXPECT_EQ(parsed.lower, c.lower);
    EXPECT_EQ(parsed.part.has_value(), c.part != nullptr);
    if (c.part) {
        EXPECT_EQ(*parsed.part, c.part);
    }
}

// Degrees are multiplied by 22 / 7 / 180, so 60 gives 1.047619 and 180 gives 3.142857. A limit of
// 0, one that is missing and one with no digits all give the default. 60.9 counts as 60, and a
// number too large is held at 2147483647. Keywords are matched with their case, hence "max 60" is
// passed over. The first Part line wins, its name is trimmed at both ends, and a bare Part gives
// an empty name rather than none.
INSTANTIATE_TEST_SUITE_P(
    Table, MarkerComments,
    ::testing::Values(CommentCase{"Min -30\nMax 60", 1.0476189851760864f, -0.5238094925880432f, nullptr},
                      CommentCase{"", 0.7857142686843872f, -0.7857142686843872f, nullptr},
                      CommentCase{"Max 0\nMin 0", 0.7857142686843872f, -0.7857142686843872f, nullptr},
                      CommentCase{"Max 180", 3.142857074737549f, -0.7857142686843872f, nullptr},
                      CommentCase{"Max \t 60.9 degrees\r\nMin abc", 1.0476189851760864f, -0.7857142686843872f, nullptr},
                      CommentCase{"Max 135\nMin -150", 2.3571429252624512f, -2.6190476417541504f, nullptr},
                      CommentCase{"Max 99999999999999999999", static_cast<float>(2147483647 * kDegreesToRadians),
                                  -0.7857142686843872f, nullptr},
                      CommentCase{"Part  Turret \r\nMax 60", 1.0476189851760864f, -0.7857142686843872f, "Turret"},
                      CommentCase{"Part", 0.7857142686843872f, -0.7857142686843872f, ""},
                      CommentCase{"max 60\nPart Wing\nPart Hull", 0.7857142686843872f, -0.7857142686843872f, "Wing"}));

TEST(Hardpoints, CommentLimitsReachTheDocument) {
    HostModelBuilder model = HullAndTurret();
    model.markerAt("!*HpGun", {0, 5, 0}, "Min -30\nMax 60");
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const UtfNode* node = build.tree.findNode("HpGun", nullptr, true, true);
    EXPECT_EQ(Floats(*Path(build.tree, node, {"Max"})->data()), std::vector<float>{1.0476189851760864f});
    EXPECT_EQ(Floats(*Path(build.tree, node, {"Min"})->data()), std::vector<float>{-0.5238094925880432f});
}

struct OwnerCase {
    const char* name;
    const char* comment;
    int part;
};

class OwningPart : public ::testing::TestWithParam<OwnerCase> {};

// The marker at (0, 5, 0) sees the turret's top below it; (0, -3, 0) sees the hull's bottom.
TEST_P(OwningPart, IsTheMountTheNamedPartOrThePartOfTheFaceFound) {
    const OwnerCase& c = GetParam();
    HostModelBuilder model = HullAndTurret();
    model.markerAt(c.name, {0, 5, 0}, c.comment);
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    EXPECT_EQ(Only(build).part, c.part);
}

// A mount goes to the root part even when its comment names the turret. Otherwise a named part
// comes before the face found, which is the turret's top here. "Wing", which is no part, and
// "turret", whose case differs, name nothing and leave the face to decide.
INSTANTIATE_TEST_SUITE_P(Table, OwningPart,
                         ::testing::Values(OwnerCase{"!pHpMount", "", 0}, OwnerCase{"!pHpMount", "Part Turret", 0},
                                           OwnerCase{"! HpGun", "", 1}, OwnerCase{"! HpGun", "Part Hull", 0},
                                           OwnerCase{"! HpGun", "Part Wing", 1},
                                           OwnerCase{"! HpGun", "Part turret", 1}));

TEST(Hardpoints, PositionOfANonRootPartIsRelativeToItsCentre) {
    HostModelBuilder model = HullAndTurret();
    // Both markers stand at the same point, so the positions differ only through the owner: the
    // gun meets the turret and gets the height 5 - 3 = 2, while the mount belongs to the root.
    model.markerAt("! HpGun", {0.5f, 5, 0.25f});
    model.markerAt("!pHpMount", {0.5f, 5, 0.25f});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    ASSERT_EQ(build.lists.hardpoints.size(), 2u);
    EXPECT_EQ(build.lists.hardpoints[0].position, (Vec3{0.5f, 2, 0.25f}));  // turret centre (0, 3, 0)
    EXPECT_EQ(build.lists.hardpoints[1].position, (Vec3{0.5f, 5, 0.25f}));  // the mount keeps model coordinates
}

TEST(Hardpoints, SnappedMarkerMovesOntoTheFaceAndTakesItsNormal) {
    HostModelBuilder model;
    model.box("Hull", {-2, -1, -2}, {2, 1, 2});
    // Tilted marker above the origin: its up vector leans towards +x.
    model.marker("*xHpSnap", {0.1f, 3.1f, 0.1f}, {0, 3, -0.2f}, {-0.1f, 2.9f, 0.1f});
    model.marker("!xHpStay", {0.1f, 3.1f, 0.1f}, {0, 3, -0.2f}, {-0.1f, 2.9f, 0.1f});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const HardpointRecord& snapped = build.lists.hardpoints[0];
    const HardpointRecord& stayed = build.lists.hardpoints[1];
    // The marker's centre is the mean of its vertices, (0, 3, 0), since (3.1 + 3 + 2.9) / 3 = 3.
    // The "*" brings it down to the hull's top at y = 1; the "!" leaves it where it is.
    EXPECT_EQ(snapped.position.y, 1.0f);  // on the top face
    EXPECT_EQ(stayed.position, (Vec3{0, 3, 0}));
    // The snapped marker's up vector is the face normal (0, 1, 0): Y column = up.
    EXPECT_EQ(snapped.orientation[1], 0.0f);
    // Index 4 is the y entry of the Y column. It is 1 only for an up vector straight along y; the
    // tilted marker that stayed has about 0.71.
    EXPECT_EQ(snapped.orientation[4], 1.0f);
    EXPECT_EQ(snapped.orientation[7], 0.0f);
    EXPECT_NE(stayed.orientation[4], 1.0f);
}

TEST(Hardpoints, MarkerThatMeetsNoFaceTakesThePartOfTheNearestCentroid) {
    HostModelBuilder model;
    model.box("Hull", {-2, -1, -2}, {2, 1, 2});
    model.box("Wing", {20, -1, -1}, {22, 1, 1});
    // Up +y, far out along +x: the line towards (0, -10, 0) misses both boxes.
    model.markerAt("! HpTip", {30, 0, 30});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    // The wing's centre, (21, 0, 0), is about 31.3 from the marker and the hull's, the origin,
    // about 42.4. The wing therefore owns it, and its x is counted from 21.
    EXPECT_EQ(Only(build).part, 1);
    EXPECT_EQ(Only(build).position, (Vec3{30 - 21, 0, 30}));
}

TEST(Hardpoints, MarkerOfAModelWithoutFacesBelongsToTheRootPart) {
    HostModelBuilder model;
    // One vertex and no triangle for each mesh: there is neither a face to meet nor a face
    // centroid to compare. The comment names no existing part either, so index 0 is what is left.
    model.mesh("Hull", {{0, 0, 0}});
    model.mesh("Wing", {{5, 0, 0}});
    model.markerAt("! HpGun", {1, 1, 1}, "Part Nowhere");
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    EXPECT_EQ(Only(build).part, 0);
}

TEST(Hardpoints, SingleModelKeepsThemBelowTheRootNode) {
    HostModelBuilder model;
    model.box("Hull", {-2, -1, -2}, {2, 1, 2});
    model.markerAt("! HpB", {0, 3, 0});
    // Added after HpB and expected before it: the hardpoint nodes are kept sorted by name.
    model.markerAt("! HpA", {0, 3, 0});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const UtfNode* root = build.tree.root();
    EXPECT_EQ(ChildNames(build.tree, root),
              (std::vector<std::string>{"VMeshLibrary", "Exporter Version", "MultiLevel", "Hardpoints"}));
    EXPECT_EQ(ChildNames(build.tree, Path(build.tree, root, {"Hardpoints", "Fixed"})),
              (std::vector<std::string>{"HpA", "HpB"}));
}

TEST(Hardpoints, CompoundModelKeepsThemBelowThePartFileNode) {
    HostModelBuilder model = HullAndTurret();
    model.markerAt("!*HpTurret", {0, 5, 0});
    model.markerAt("! HpHull", {0, -3, 0});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    for (const PartRecord& part : build.lists.parts) {
        const UtfNode* file = build.tree.resolve(part.fileNode);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(ChildNames(build.tree, file), (std::vector<std::string>{"MultiLevel", "Hardpoints"}));
    }
    EXPECT_NE(Path(build.tree, build.tree.resolve(build.lists.parts[0].fileNode), {"Hardpoints", "Fixed", "HpHull"}),
              nullptr);
    EXPECT_NE(
        Path(build.tree, build.tree.resolve(build.lists.parts[1].fileNode), {"Hardpoints", "Revolute", "HpTurret"}),
        nullptr);
}

TEST(Hardpoints, LaterHardpointOfTheSameNameReplacesTheEarlier) {
    HostModelBuilder model;
    model.box("Hull", {-2, -1, -2}, {2, 1, 2});
    model.markerAt("! HpGun", {0, 3, 0});
    // Both markers give the same name. One node is left, and its position tells that it is the
    // later marker's.
    model.markerAt("! HpGun", {1, 3, 0});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    const UtfNode* fixed = build.tree.findNode("Fixed", nullptr, true, true);
    EXPECT_EQ(ChildNames(build.tree, fixed), std::vector<std::string>{"HpGun"});
    EXPECT_EQ(Floats(*Path(build.tree, fixed, {"HpGun", "Position"})->data()), (std::vector<float>{1, 3, 0}));
}

TEST(Hardpoints, CompoundDocumentWithoutThePartsNodeGetsATopLevelHardpointsNode) {
    // The earlier steps are skipped and the tree is made by hand: compound, through Cmpnd, but
    // with no child of the root that has "Turret" in its name. With no holder for part 1, the
    // hardpoints go to a node beside the root.
    ModelBuild build;
    UtfNode* root = build.tree.insertNode(nullptr, "\\", Position::last);
    build.tree.insertNode(root, "Cmpnd", Position::last);
    build.tree.insertNode(root, "Hull_lod1.3db", Position::last);
    build.lists.parts.resize(2);
    build.lists.parts[0].name = "Hull";
    build.lists.parts[1].name = "Turret";
    for (const char* name : {"HpB", "HpA"}) {
        HardpointRecord record;
        record.part = 1;
        record.name = name;
        build.lists.hardpoints.push_back(record);
    }
    InsertHardpoints(build);
    EXPECT_EQ(ChildNames(build.tree, nullptr), (std::vector<std::string>{"\\", "Hardpoints"}));
    EXPECT_EQ(ChildNames(build.tree, Path(build.tree, nullptr, {"Hardpoints", "Fixed"})),
              (std::vector<std::string>{"HpA", "HpB"}));
}

// The document as nested names: "name(child,child)".
std::string Outline(const NodeTree& tree, const UtfNode* parent) {
    // A null parent starts from the top-level nodes. Leaf data is not shown, so trees with equal
    // outlines agree in names, nesting and order only.
    std::string text;
    for (const UtfNode* n = tree.firstChild(parent); n; n = NodeTree::nextSibling(n)) {
        if (!text.empty()) text += ',';
        text += n->name();
        if (n->hasChildren()) text += '(' + Outline(tree, n) + ')';
    }
    return text;
}

struct PlannedHardpoint {
    const char* name;
    HardpointKind kind;
};

struct InsertionCase {
    const char* label;
    const char* partName;
    std::vector<PlannedHardpoint> hardpoints;
    const char* outline;  // of the document below the root node
};

class HardpointInsertion : public ::testing::TestWithParam<InsertionCase> {};

// Each insertion looks up its holder, "Hardpoints" and kind node, and the
// namesake it replaces, as the document stands after the insertions before it:
// a name that is also the name of a node of the structure finds that node
// where it comes first.
TEST_P(HardpointInsertion, LooksUpEachNodeInTheDocumentAsItStands) {
    const InsertionCase& c = GetParam();
    ModelBuild build;
    UtfNode* root = build.tree.insertNode(nullptr, "\\", Position::last);
    // With this one child and no Cmpnd the document counts as a single model, and hardpoints go
    // below the root. The name also contains "Level", the part name of the last two cases, so it
    // is the holder found once a Cmpnd node exists.
    build.tree.insertNode(root, "MultiLevel", Position::last);
    build.lists.parts.resize(1);
    build.lists.parts[0].name = c.partName;
    for (const PlannedHardpoint& planned : c.hardpoints) {
        HardpointRecord record;
        record.name = planned.name;
        record.kind = planned.kind;
        build.lists.hardpoints.push_back(record);
    }
    InsertHardpoints(build);
    EXPECT_EQ(Outline(build.tree, root), c.outline);
}

constexpr HardpointKind kFixed = HardpointKind::fixed;
constexpr HardpointKind kRevolute = HardpointKind::revolute;

INSTANTIATE_TEST_SUITE_P(
    Cases, HardpointInsertion,
    ::testing::Values(
        InsertionCase{"NamesakeIsTheFirstChildHoldingTheNameBelowIt",
                      "Hull",
                      {{"HpA", kFixed}, {"HpA", kFixed}, {"HpB", kFixed}, {"Position", kFixed}},
                      "MultiLevel,Hardpoints(Fixed(HpA(Orientation),HpB(Orientation,Position),"
                      "Position(Orientation,Position)))"},
        InsertionCase{"NamesOfAnotherCaseFollowInArrivalOrderAndOnlyTheExactNameIsReplaced",
                      "Hull",
                      {{"hpA", kFixed}, {"HpA", kFixed}, {"HPA", kFixed}, {"hpA", kFixed}, {"hpa", kFixed}},
                      "MultiLevel,Hardpoints(Fixed(HpA(Orientation,Position),HPA(Orientation,Position),"
                      "hpA(Orientation,Position),hpa(Orientation,Position)))"},
        InsertionCase{"KindNameFoundBelowAnotherKind",
                      "Hull",
                      {{"Revolute", kFixed}, {"HpR", kRevolute}, {"HpF", kFixed}},
                      "MultiLevel,Hardpoints(Fixed(HpF(Orientation,Position),Revolute(HpR(Orientation,Position,"
                      "Axis,Max,Min),Orientation,Position)))"},
        InsertionCase{"CmpndHardpointMakesLaterOnesLookForThePartAmongTheRootsChildren",
                      "Level",
                      {{"Cmpnd", kFixed}, {"HpGun", kFixed}, {"HpAft", kFixed}},
                      "MultiLevel(Hardpoints(Fixed(HpAft(Orientation,Position),HpGun(Orientation,Position)))),"
                      "Hardpoints(Fixed(Cmpnd(Orientation,Position)))"},
        InsertionCase{"CmpndHardpointReplacedKeepsTheLookupForThePart",
                      "Level",
                      {{"Cmpnd", kFixed}, {"HpGun", kFixed}, {"Cmpnd", kFixed}, {"HpAft", kFixed}},
                      "MultiLevel(Hardpoints(Fixed(Cmpnd(Orientation,Position),HpAft(Orientation,Position),"
                      "HpGun(Orientation,Position)))),Hardpoints(Fixed(Cmpnd(Orientation,Position)))"}),
    [](const ::testing::TestParamInfo<InsertionCase>& testCase) { return std::string(testCase.param.label); });

// One hardpoint's insertion with every lookup searching the document as it
// stands: what the insertions of a whole list must come to, one after another.
void InsertSearchingEachTime(NodeTree& tree, const HardpointRecord& record, const std::string& partName) {
    UtfNode* root = tree.root();
    // Without a root, or without a Cmpnd node anywhere, the holder is whatever root is. Otherwise
    // it is a child of the root whose name contains the part's name, and there may be none.
    UtfNode* holder =
        !root || !tree.findNode("Cmpnd", nullptr, true, true) ? root : ChildContaining(tree, root, partName);
    // With no holder, a Hardpoints node found anywhere in the tree is used before a new one is
    // made at the top level.
    UtfNode* hardpoints = holder ? FindOrInsert(tree, holder, "Hardpoints", Position::last)
                                 : tree.findNode("Hardpoints", nullptr, true, true);
    if (!hardpoints) hardpoints = tree.insertNode(nullptr, "Hardpoints", Position::last);
    const bool revolute = record.kind == HardpointKind::revolute;
    UtfNode* kind = FindOrInsert(tree, hardpoints, revolute ? "Revolute" : "Fixed", Position::last);
    // The search covers what lies below the kind node, so it can take a leaf of another hardpoint.
    // It has to come before the insertion, or it could find the new node.
    tree.removeNode(FindBelow(tree, kind, record.name));
    UtfNode* hardpoint = tree.insertNode(kind, record.name, Position::sorted);
    for (const char* leaf : {"Orientation", "Position", "Axis", "Max", "Min"}) {
        // A fixed hardpoint stops after Orientation and Position; Axis, Max and Min are for
        // revolute ones. The leaves stay empty because only names are compared.
        if (!revolute && std::string_view(leaf) == "Axis") break;
        tree.appendLeaf(hardpoint, leaf, {});
    }
}

// Single and compound documents, hardpoint names that are also names of the
// structure or of the leaves, of another case, and repeated.
TEST(Hardpoints, ListOfHardpointsGivesTheDocumentOfOneInsertionAfterAnother) {
    const std::vector<std::string> names = {"HpA",        "hpa",   "HPA",        "HpB",         "",         "Cmpnd",
                                            "Hardpoints", "Fixed", "Revolute",   "Orientation", "Position", "Axis",
                                            "Max",        "Min",   "MultiLevel", "ull",         "Hull"};
    // Part names inside others' file names, and one inside every one.
    const std::vector<std::string> partNames = {"Hull", "ull", "Level", "lod1", ""};
    std::mt19937 random(11);
    for (int round = 0; round < 400; ++round) {
        const bool compound = round % 2 == 1;
        ModelBuild build;
        NodeTree expected;
        for (NodeTree* tree : {&build.tree, &expected}) {
            UtfNode* root = tree->insertNode(nullptr, "\\", Position::last);
            if (compound) tree->insertNode(root, "Cmpnd", Position::last);
            for (const std::string& part : partNames) {
                tree->insertNode(root, compound ? part + "_lod1.3db" : "MultiLevel", Position::last);
                if (!compound) break;
            }
        }
        build.lists.parts.resize(compound ? partNames.size() : 1);
        for (std::size_t i = 0; i < build.lists.parts.size(); ++i) build.lists.parts[i].name = partNames[i];
        for (int i = 0; i < 60; ++i) {
            HardpointRecord record;
            record.name = names[random() % names.size()];
            record.kind = random() % 2 ? HardpointKind::revolute : HardpointKind::fixed;
            record.part = static_cast<std::int32_t>(random() % build.lists.parts.size());
            build.lists.hardpoints.push_back(record);
            InsertSearchingEachTime(expected, record, build.lists.parts[static_cast<std::size_t>(record.part)].name);
        }
        InsertHardpoints(build);
        ASSERT_EQ(Outline(build.tree, nullptr), Outline(expected, nullptr)) << "round " << round;
    }
}

TEST(MarkerFrame, VertexOneStraightAboveTheCentreFacesAlongTheMarker) {
    // As a realign tool leaves a marker that faces along z: vertex 1 straight above the centroid.
    for (float offset : {0.0f, 0.00001f}) {
        const auto frame = MarkerFrameOf({-0.1f, -0.1f, 0}, {offset, 0.2f, 0}, {0.1f, -0.1f, 0});
        ASSERT_TRUE(frame.has_value()) << offset;
        EXPECT_EQ(frame->up, (Vec3{0, 0, -1}));
        EXPECT_NEAR(frame->forward.x, 0.0f, 1e-3f);
        EXPECT_NEAR(frame->forward.y, -1.0f, 1e-6f);
        EXPECT_EQ(frame->forward.z, 0.0f);
        const auto rows = OrientationOf(frame->up, frame->forward).rows;
        for (float value : rows) EXPECT_TRUE(std::isfinite(value));
    }
}

TEST(MarkerFrame, ForwardIsHorizontalWhenVertexOneIsOffToTheSide) {
    // The centroid is (0, 0.1, 0), so the way from vertex 1 to it is (0, -0.2, 0.2). Without the
    // height (0, 0, 0.2) is left, which normalises to (0, 0, 1).
    const auto frame = MarkerFrameOf({0.1f, 0, 0.1f}, {0, 0.3f, -0.2f}, {-0.1f, 0, 0.1f});
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->forward, (Vec3{0, 0, 1}));
}

// Columns of unit length at right angles, not mirrored: what the game mounts unscaled.
void ExpectRotation(const std::array<float, 9>& m, const char* what) {
    const Vec3 x{m[0], m[3], m[6]}, y{m[1], m[4], m[7]}, z{m[2], m[5], m[8]};
    for (const Vec3& axis : {x, y, z}) EXPECT_NEAR(length(axis), 1.0f, 1e-6f) << what;
    EXPECT_NEAR(dot(x, y), 0.0f, 1e-6f) << what;
    EXPECT_NEAR(dot(y, z), 0.0f, 1e-6f) << what;
    EXPECT_NEAR(dot(x, z), 0.0f, 1e-6f) << what;
    EXPECT_GT(dot(cross(x, y), z), 0.0f) << what;
}

TEST(MarkerFrame, OrientationIsARotationForEveryUpAndForward) {
    struct Case {
        const char* what;
        Vec3 up, forward;
        bool replaced;
        Vec3 expectedX;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"at right angles", {0, 1, 0}, {0, 0, 1}, false, {1, 0, 0}},
        {"up leaning forward", {0, s, s}, {0, 0, 1}, false, {1, 0, 0}},
        {"up leaning sideways and forward", unit({0.3f, 1, -0.5f}), {1, 0, 0}, false, unit({0, -0.5f, -1})},
        {"up along forward", {0, 0, 1}, {0, 0, 1}, true, {1, 0, 0}},
        {"up against forward", {1, 0, 0}, {-1, 0, 0}, true, {0, 0, 1}},
        {"facing straight up", {0, 1, 0}, {0, 1, 0}, true, {-1, 0, 0}},
    };
    for (const Case& c : cases) {
        const MarkerOrientation made = OrientationOf(c.up, c.forward);
        ExpectRotation(made.rows, c.what);
        EXPECT_EQ(made.upReplaced, c.replaced) << c.what;
        EXPECT_NEAR(made.rows[0], c.expectedX.x, 1e-6f) << c.what;
        EXPECT_NEAR(made.rows[3], c.expectedX.y, 1e-6f) << c.what;
        EXPECT_NEAR(made.rows[6], c.expectedX.z, 1e-6f) << c.what;
        EXPECT_EQ((Vec3{made.rows[2], made.rows[5], made.rows[8]}), c.forward) << c.what;
    }
}

TEST(MarkerFrame, OrientationAtRightAnglesKeepsTheCrossProductsBytes) {
    const Vec3 up = unit({0.3f, 0.7f, 0.1f});
    const Vec3 forward = unit(cross(up, {0.2f, 0.1f, 0.9f}));
    const Vec3 x = cross(up, forward);
    ASSERT_LE(std::fabs(length(x) - 1.0f), 1e-5f);
    const Vec3 y = cross(forward, x);
    const std::array<float, 9> literal{x.x, y.x, forward.x, x.y, y.y, forward.y, x.z, y.z, forward.z};
    EXPECT_EQ(OrientationOf(up, forward).rows, literal);
}

TEST(Hardpoints, MarkerRaisedAtItsBackGetsARotation) {
    HostModelBuilder model;
    model.box("Hull", {-2, -1, -2}, {2, 1, 2});
    model.marker("!xHpTilted", {1.1f, 3, 0.1f}, {1, 3.3f, -0.2f}, {0.9f, 3, 0.1f});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    ExpectRotation(Only(build).orientation, "tilted");
    EXPECT_TRUE(build.hardpointNotices.empty());
}

struct RefusalCase {
    const char* what;
    std::vector<testing::Point> points;
    const char* name;
    const char* message;
};

class RefusedMarkers : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedMarkers, AreReportedNamingTheMesh) {
    const RefusalCase& c = GetParam();
    HostModelBuilder model = HullAndTurret();
    model.mesh(c.name, c.points);
    ModelBuild build;
    build.host = model.get();
    // The mesh lists have to be built first, as BuildHardpointList works from them. No later step
    // runs, so the status checked is that of the marker alone.
    ASSERT_TRUE(BuildMeshLists(build, GroupMeshes(build.host)).ok());
    const Status status = BuildHardpointList(build);
    EXPECT_EQ(status.kind(), Status::Kind::badModel);
    EXPECT_EQ(status.message(), c.message);
    EXPECT_TRUE(build.lists.hardpoints.empty());
}

// Spans a triangle, so the length of the name is the only ground for the refusal that uses it.
const std::vector<testing::Point> kGoodTriangle = {{0.1f, 0, 0.1f}, {0, 0, -0.2f}, {-0.1f, 0, 0.1f}};

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedMarkers,
    ::testing::Values(
        RefusalCase{"TwoVertices",
                    {{0, 0, 0}, {1, 0, 0}},
                    "!xHpShort",
                    "the marker mesh \"!xHpShort\" has 2 vertices; a marker needs three that span a triangle"},
        RefusalCase{"Collinear",
                    {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
                    "!xHpFlat",
                    "the first three vertices of the marker mesh \"!xHpFlat\" do not span a triangle"},
        RefusalCase{"Coincident",
                    {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}},
                    "*xHpDot",
                    "the first three vertices of the marker mesh \"*xHpDot\" do not span a triangle"},
        RefusalCase{"LongName", kGoodTriangle, "! HpName_that_is_32_characters_xxx",
                    "the hardpoint name \"HpName_that_is_32_characters_xxx\" of the marker mesh "
                    "\"! HpName_that_is_32_characters_xxx\" has 32 characters; a model file holds at most 31"}),
    [](const auto& testCase) { return std::string(testCase.param.what); });

TEST(Hardpoints, NameOf31CharactersFits) {
    HostModelBuilder model = HullAndTurret();
    // The limit counts the hardpoint's name without the two-character prefix: the mesh name has 33
    // characters, of which 31 count.
    model.markerAt("! HpName_that_is_31_characters_xx", {0, 5, 0});
    ModelBuild build;
    ASSERT_TRUE(Build(build, model.get()).ok());
    EXPECT_EQ(Only(build).name.size(), 31u);
}

TEST(Hardpoints, MarkerOfAModelWithoutPartsIsRefused) {
    HostModelBuilder model;
    // A marker mesh does not become a part, so this model has none. Even a mount, which goes to
    // the root part whatever lies below it, needs that part to exist.
    model.markerAt("!pHpMount", {0, 0, 0});
    ModelBuild build;
    build.host = model.get();
    ASSERT_TRUE(BuildMeshLists(build, GroupMeshes(build.host)).ok());
    const Status status = BuildHardpointList(build);
    EXPECT_EQ(status.kind(), Status::Kind::badModel);
    EXPECT_EQ(status.message(), "the marker mesh \"!pHpMount\" has no part to belong to: the model has no parts");
}

}  // namespace
}  // namespace keelmark
