/*
 * Checks the text rendered as the tip of a document node. Block puts together the bytes of a leaf,
 * TipOfLeaf hangs them on a tree of one node and renders it, and NodeTipRule repeats this for the
 * entries of TipCases. That table first registers a mesh name in the shared registry, so that
 * blocks with its id show the name. Separate tests cover branches, leaves without a block and the
 * capacity.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "document/mesh_name_registry.h"
#include "ui/node_tips.h"

namespace keelmark {
namespace {

// Builds a little-endian block field by field.
class Block {
public:
    Block& u32(std::uint32_t v) { return put(v, 4); }
    Block& u16(std::uint16_t v) { return put(v, 2); }
    Block& f32(float v) {
        // Copies the bit pattern; a cast would convert the value, turning 1.5 into 1.
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    Block& floats(std::initializer_list<float> values) {
        for (float v : values) f32(v);
        return *this;
    }
    // Fills up with zeros to exactly `size` bytes and drops what is longer: "Root" in 64 bytes is
    // 4 letters and 60 zeros.
    Block& text(const std::string& s, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) bytes.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
        return *this;
    }
    DataBlock bytes;

private:
    Block& put(std::uint64_t v, int count) {
        // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
        for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
};

// The tree owns the node and ends with this call; the tip is returned as a string of its own.
std::optional<std::string> TipOfLeaf(const std::string& name, DataBlock block, std::size_t capacity = kTipCapacity) {
    NodeTree tree;
    UtfNode* node = tree.appendLeaf(nullptr, name, std::move(block));
    return RenderNodeTip(*node, capacity);
}

struct TipCase {
    const char* what;
    std::string name;
    DataBlock block;
    std::string tip;
};

// GoogleTest finds this by the parameter's type and prints the short label instead of the raw
// bytes of the struct.
void PrintTo(const TipCase& c, std::ostream* out) { *out << c.what; }

class NodeTipRule : public ::testing::TestWithParam<TipCase> {};

TEST_P(NodeTipRule, RendersTheBlock) {
    const TipCase& c = GetParam();
    EXPECT_EQ(TipOfLeaf(c.name, c.block), c.tip) << c.what;
}

std::vector<TipCase> TipCases() {
    MeshNameRegistry::instance().registerName(0x11223344, "data.ships.hull.lod0-112.vms");
    Block fix;
    // A record is 64 + 64 + 12 + 36 = 176 bytes, so the case with 175 renders nothing. The
    // position comes before the axes in the block but after them in the text.
    fix.text("Root", 64).text("Turret", 64).floats({1, 2, 3}).floats({1, 0, 0, 0, 1, 0, 0, 0, 1});
    Block twoFixes = fix;
    twoFixes.bytes.insert(twoFixes.bytes.end(), fix.bytes.begin(), fix.bytes.end());
    const std::string fixText =
        "RootName\t=\tRoot\nPartName\t=\tTurret\n"
        "xAxis = 1.000000\t0.000000\t0.000000\nyAxis = 0.000000\t1.000000\t0.000000\n"
        "zAxis = 0.000000\t0.000000\t1.000000\nX = 1.000000\nY = 2.000000\nZ = 3.000000\n";
    Block vmeshRef;
    // The 60 is the block's own length. The 36 indices show as 36 / 3 = 12 triangles, and the box
    // is stored as pairs of maximum and minimum but shown as a row of each.
    vmeshRef.u32(60)
        .u32(0x11223344)
        .u16(0)
        .u16(23)
        .u16(0)
        .u16(36)
        .u16(2)
        .u16(3)
        .floats({4, -4, 5, -5, 6, -6})
        .floats({0, 0, 0, 0});
    // The name picks the layout where it is known. Otherwise the first byte chooses between text
    // and floats: 64 is '@' and reads as text, while a blank or '{' leads to floats. Divisions
    // drop the remainder, so 7 wire indices give 3 lines.
    return {
        {"whole floats only", "Switch2", Block().floats({0, 1.5f}).u16(7).bytes, "0.000000\n1.500000\n"},
        {"shorter than a float", "Max", DataBlock{1, 2}, ""},
        {"wire data", "VWireData", Block().u32(16).u32(0x11223344).u16(0).u16(8).u16(7).u16(9).bytes,
         "Header Size \t16\nStartVertex \t0\nVertex Count \t8\nLine Count \t3\nNextVertex  \t9\n"
         "VMeshID  \tdata.ships.hull.lod0-112.vms\n"},
        {"unregistered id", "VWireData", Block().u32(16).u32(0xDEADBEEF).bytes,
         "Header Size \t16\nStartVertex \t0\nVertex Count \t0\nLine Count \t0\nNextVertex  \t0\n"
         "VMeshID  \tunregistered 0xDEADBEEF\n"},
        {"one fix record", "Fix", fix.bytes, fixText},
        {"two fix records", "Fix", twoFixes.bytes, fixText + fixText},
        {"fix shorter than a record", "Fix", DataBlock(175, 0), ""},
        {"part index", "Index", Block().u32(3).u32(0).bytes, "3"},
        {"material count", "material count", Block().u32(12).u32(0).bytes, "12"},
        {"orientation", "Orientation", Block().floats({1, 2, 3, 4, 5, 6, 7, 8, 9}).bytes,
         "xAxis = 1.000000\t2.000000\t3.000000\nyAxis = 4.000000\t5.000000\t6.000000\n"
         "zAxis = 7.000000\t8.000000\t9.000000\n"},
        {"position", "Position", Block().floats({0.5f, -1, 2}).bytes, "X = 0.500000\nY = -1.000000\nZ = 2.000000\n"},
        {"short axis reads zeros", "Axis", Block().f32(1).bytes, "X = 1.000000\nY = 0.000000\nZ = 0.000000\n"},
        {"mesh buffer header", "data.ships.hull.lod0-112.vms",
         Block().u32(1).u32(4).u16(2).u16(36).u16(0).u16(23).bytes,
         "Mesh Count \t=\t2\nVertex Count \t=\t23\nTriangle Count \t=\t12\n"},
        {"mesh reference", "VMeshRef", vmeshRef.bytes,
         "Starting Mesh \t=\t2\nMesh Count \t=\t3\nStart Vertex \t=\t0\nEnd Vertex \t=\t23\n"
         "Start Triangle \t=\t0\nEnd Triangle \t=\t12\n\nBounding Box\n"
         "4.000000   5.000000   6.000000\n-4.000000   -5.000000   -6.000000\n\n"
         "VMeshRefID\t=\tdata.ships.hull.lod0-112.vms\n"},
        {"text trimmed", "Object name", Block().text("Turret01 \t\n", 16).bytes, "Turret01"},
        {"leading blank decides for floats", "Object name", Block().text(" T", 4).bytes, "0.000000\n"},
        {"flags start in the text range", "Dt_flags", Block().u32(64).u32(0).bytes, "@"},
        {"dds header text", "MIPS", Block().text("DDS |", 5).u32(0).u32(7).bytes, "DDS |"},
        {"colour floats", "Dc", Block().floats({1, 1, 1, 1}).bytes, "1.000000\n1.000000\n1.000000\n1.000000\n"},
        {"opacity", "Oc", Block().f32(0.5f).u32(0).bytes, "0.500000\n0.000000\n"},
        {"first byte above the text range", "Other", DataBlock{'{', 0, 0, 0}, "0.000000\n"},
        {"empty block", "Other", DataBlock{}, ""},
    };
}

INSTANTIATE_TEST_SUITE_P(Tips, NodeTipRule, ::testing::ValuesIn(TipCases()));

TEST(NodeTip, BranchShowsItsNameAndLeafWithoutBlockShowsNothing) {
    NodeTree tree;
    UtfNode* branch = tree.insertNode(nullptr, "Cmpnd", Position::last);
    UtfNode* empty = tree.insertNode(branch, "Root", Position::last);
    EXPECT_EQ(RenderNodeTip(*branch), "Cmpnd");
    // No tip at all, unlike the empty block in the table, which gives an empty text.
    EXPECT_EQ(RenderNodeTip(*empty), std::nullopt);
}

// One place of the capacity stays unused: 4 cuts "abcdef" to "abc" but leaves "abc" whole, and
// branch names follow the same rule.
TEST(NodeTip, LongTextsAreCutToOneLessThanTheCapacity) {
    EXPECT_EQ(TipOfLeaf("Name", Block().text(std::string(2000, 'a'), 2000).bytes)->size(), kTipCapacity - 1);
    EXPECT_EQ(TipOfLeaf("Name", Block().text("abcdef", 6).bytes, 4), "abc");
    EXPECT_EQ(TipOfLeaf("Name", Block().text("abc", 3).bytes, 4), "abc");
    NodeTree tree;
    UtfNode* branch = tree.insertNode(nullptr, "LongBranchName", Position::last);
    tree.insertNode(branch, "child", Position::last);
    EXPECT_EQ(RenderNodeTip(*branch, 5), "Long");
}

}  // namespace
}  // namespace keelmark
