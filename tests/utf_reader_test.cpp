#include "utf/utf_reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "document/mesh_name_registry.h"
#include "document/name_hash.h"
#include "tests/utf_test_support.h"
#include "utf/utf_writer.h"

namespace keelmark {
namespace {

using testing::Bytes;
using testing::Outline;
using testing::ScratchFolder;
using testing::SetWord;
using testing::WordAt;

// Offset of the first node record in a written file; the word offsets used with SetWord are
// counted from here.
constexpr std::size_t kTable = 56;
// Bytes per node record. The tests use the words at 0 (next sibling), 4 (name offset), 16 (first
// child, or data offset for a leaf) and 20 (data length). Sibling and child links are byte offsets
// into the node table, so a link to record 7 is 7 * 44 = 308, and 0 means no link.
constexpr std::size_t kRecord = 44;

// \ ─ Cmpnd ─ Cons ─ Fix [12]      records: 0 \, 1 Cmpnd, 2 Cons, 3 Fix,
//           ├ Root                          4 Root, 5 Part_Root_lod1,
//           └ Part_Root_lod1 ─ (empty)      6 an empty node, 7 VMeshData
//   └ VMeshData [5]
void FillSample(NodeTree& tree) {
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    UtfNode* cmpnd = tree.insertNode(root, "Cmpnd", Position::last);
    UtfNode* cons = tree.insertNode(cmpnd, "Cons", Position::last);
    tree.setNodeData(tree.insertNode(cons, "Fix", Position::last), DataBlock(12, 'f'));
    tree.insertNode(cmpnd, "Root", Position::last);
    // The blanks and the tab are there on purpose: reading must give the name back without them.
    UtfNode* part = tree.insertNode(cmpnd, "  Part_Root_lod1\t", Position::last);
    tree.insertNode(part, "empty", Position::last);
    // The zero and 0xFF bytes would show a reader that treats data as text. Together with the 12
    // bytes of Fix, the data area holds 17 bytes, a number the damage cases rely on.
    tree.setNodeData(tree.insertNode(root, "VMeshData", Position::last), DataBlock{'v', 0, 0xFF, '\n', 'm'});
}

Bytes Written(const NodeTree& tree) {
    ScratchFolder folder;
    NameDictionary names;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns the bytes.
    EXPECT_TRUE(WriteUtfFile(tree, names, folder.file("sample.cmp")).ok());
    return testing::ReadBytes(folder.file("sample.cmp"));
}

Bytes SampleFile() {
    NodeTree tree;
    FillSample(tree);
    return Written(tree);
}

// The image is the caller's because the entries' names and data lie inside its bytes; a local
// image would leave them dangling. Calling this again with the same image invalidates earlier
// entries. The path given here is the start of every refusal message.
Status Parse(const Bytes& bytes, std::vector<ImageEntry>& entries, UtfImage& image) {
    image = UtfImage{"damaged.cmp", ImageBytes(bytes.begin(), bytes.end())};
    return ParseUtfImage(image, entries);
}

// What reading the bytes whole, parsing and copying them gives: the outline,
// or nothing when they are refused.
std::optional<std::vector<std::string>> OutlineOfImage(const Bytes& bytes) {
    UtfImage image;
    std::vector<ImageEntry> entries;
    if (!Parse(bytes, entries, image).ok()) return std::nullopt;
    NodeTree tree;
    // The tree gets its own copies, so the outline may outlive the local image.
    InsertImage(entries, tree, nullptr, 0);
    return Outline(tree);
}

// Loading the bytes as a file refuses what parsing them whole refuses, and
// otherwise gives the same document.
void ExpectLoadAgreesWithImage(const Bytes& bytes) {
    const std::optional<std::vector<std::string>> expected = OutlineOfImage(bytes);
    ScratchFolder folder;
    testing::WriteBytes(folder.file("loaded.cmp"), bytes);
    NodeTree tree;
    const Status status = LoadUtfFile(folder.file("loaded.cmp"), tree);
    if (!expected) {
        // Bytes too few for the signature are no container at all.
        const std::string cause = bytes.size() < 4 ? ": not a UTF container" : ": not a readable file";
        EXPECT_EQ(status.message().rfind(folder.file("loaded.cmp") + cause, 0), 0u) << status.message();
        EXPECT_EQ(tree.nodeCount(), 0u);
        return;
    }
    ASSERT_TRUE(status.ok()) << status.message();
    EXPECT_EQ(Outline(tree), *expected);
}

bool Inside(const UtfImage& image, const void* begin, std::size_t size) {
    const auto* b = static_cast<const std::uint8_t*>(begin);
    const std::uint8_t* start = image.bytes.data();
    return b >= start && size <= static_cast<std::size_t>(start + image.bytes.size() - b);
}

TEST(UtfReader, AWrittenDocumentReadsBackEqualWithTrimmedNames) {
    NodeTree written;
    FillSample(written);
    ScratchFolder folder;
    NameDictionary names;
    ASSERT_TRUE(WriteUtfFile(written, names, folder.file("Hull.cmp")).ok());

    NodeTree read;
    const Status status = LoadUtfFile(folder.file("Hull.cmp"), read);
    ASSERT_TRUE(status.ok()) << status.message();
    std::vector<std::string> expected = Outline(written);
    // Only this line of the outline differs between the written and the read tree. The leading 2
    // is the node's depth.
    expected[5] = "2 Part_Root_lod1";
    EXPECT_EQ(Outline(read), expected);
    const UtfNode* empty = read.findNode("empty", nullptr, true, true);
    ASSERT_NE(empty, nullptr);
    EXPECT_FALSE(empty->hasData()) << "a node with neither children nor data comes back so";

    NodeTree underParent;
    UtfNode* parent = underParent.insertNode(nullptr, "existing", Position::last);
    UtfImage image;
    std::vector<ImageEntry> entries;
    ASSERT_TRUE(ReadUtfFile(folder.file("Hull.cmp"), image).ok());
    ASSERT_TRUE(ParseUtfImage(image, entries).ok());
    // Starting at record 2 inserts Cons with its child and then its later siblings, all under the
    // given parent. Cmpnd, the folder they came from, and VMeshData, which is next to that folder,
    // are left out.
    InsertImage(entries, underParent, parent, 2);
    EXPECT_EQ(Outline(underParent), (std::vector<std::string>{"0 existing", "1 Cons", "2 Fix = [ffffffffffff]",
                                                              "1 Root", "1 Part_Root_lod1", "2 empty"}));
    InsertImage(entries, underParent, nullptr, entries.size());
    EXPECT_EQ(underParent.nodeCount(), 6u) << "an index outside the list inserts nothing";
}

TEST(UtfReader, EntriesCarryTheRecordFields) {
    UtfImage image;
    std::vector<ImageEntry> entries;
    ASSERT_TRUE(Parse(SampleFile(), entries, image).ok());
    ASSERT_EQ(entries.size(), 8u);
    EXPECT_EQ(entries[5].name, "Part_Root_lod1");
    // Entries lie in depth-first order, so a first child directly follows its folder, while the
    // next sibling comes after the whole subtree: Cmpnd is 1, its child 2 and its sibling 7.
    EXPECT_EQ(entries[1].firstChild, 2u);
    EXPECT_EQ(entries[1].nextSibling, 7u);
    EXPECT_EQ(entries[5].parent, 1u);
    EXPECT_EQ(entries[6].parent, 5u);
    EXPECT_EQ(entries[7].parent, 0u);
    // The root names itself as parent, so a parent of 0 alone does not tell the root from its
    // children.
    EXPECT_EQ(entries[0].parent, 0u);
    EXPECT_TRUE(entries[7].leaf);
    // VMeshData's block starts right after the 12 bytes of Fix.
    EXPECT_EQ(entries[7].dataOffset, 12u);
    // The length is given because the text contains a zero byte, at which the plain constructor
    // would stop.
    EXPECT_EQ(std::string(entries[7].data.begin(), entries[7].data.end()), std::string("v\0\xFF\nm", 5));
    // A node with neither children nor data is no leaf, and its first child is 0, which can only
    // mean none, since record 0 is the root.
    EXPECT_FALSE(entries[6].leaf);
    EXPECT_EQ(entries[6].firstChild, 0u);
}

TEST(UtfReader, FindInImageScansDepthFirstThroughTheRestOfTheList) {
    UtfImage image;
    std::vector<ImageEntry> entries;
    ASSERT_TRUE(Parse(SampleFile(), entries, image).ok());
    struct Case {
        const char* text;
        std::size_t start;
        int found;
    };
    // The found numbers are record numbers of the sample, and -1 means no match. Both record 4 and
    // record 5 contain "Root", so the start decides which one is met first. A scan covers the
    // start node, its later siblings and everything below them, but never climbs back to the
    // parent's list.
    const Case cases[] = {
        {"Root", 1, 4},                        // Cmpnd, Cons, Fix, then Root
        {"Root", 5, 5},                        // Part_Root_lod1 itself
        {"Fix", 0, 3},                         // down through two folders
        {"VMesh", 2, -1},                      // only the rest of the list of Cons is scanned
        {"VMesh", 1, 7},                       // from Cmpnd on to its sibling
        {"empty", 5, 6},                       // into the children
        {"mpn", 0, 1},                         // a part of the name
        {"cmpnd", 0, -1},                      // case-sensitive
        {"nowhere", 0, -1}, {"Root", 99, -1},  // a start outside the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.start));
        EXPECT_EQ(FindInImage(entries, c.text, c.start), c.found);
    }
    // In an empty list even index 0 lies outside.
    EXPECT_EQ(FindInImage({}, "Root", 0), -1);
}

TEST(UtfReader, FindInImageEndsAListAtANodeWithNeitherChildrenNorData) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    UtfNode* folder = tree.insertNode(root, "Hardpoints", Position::last);
    tree.insertNode(folder, "Fixed", Position::last);  // neither children nor data
    tree.insertNode(folder, "HpMount", Position::last);
    tree.setNodeData(tree.insertNode(root, "HpWeapon", Position::last), DataBlock{1});
    UtfImage image;
    std::vector<ImageEntry> entries;
    ASSERT_TRUE(Parse(Written(tree), entries, image).ok());
    // The records are 0 \, 1 Hardpoints, 2 Fixed, 3 HpMount, 4 HpWeapon. The scan ends the inner
    // list at Fixed and so never reaches HpMount, though the node exists.
    EXPECT_EQ(FindInImage(entries, "HpMount", 0), -1);
    EXPECT_EQ(FindInImage(entries, "HpWeapon", 0), 4) << "the outer list goes on";
    // Starting on the node itself skips Fixed, so the same name is found.
    EXPECT_EQ(FindInImage(entries, "HpMount", 3), 3);
}

TEST(UtfReader, ReadingRefusesMissingFilesAndWrongSignatures) {
    ScratchFolder folder;
    UtfImage image;
    Status status = ReadUtfFile(folder.file("missing.cmp"), image);
    EXPECT_EQ(status.kind(), Status::Kind::fileError);
    EXPECT_NE(status.message().find("missing.cmp: cannot be read: No such file or directory"), std::string::npos);
    EXPECT_EQ(ReadUtfFile(folder.path().string(), image).kind(), Status::Kind::fileError) << "a folder";
    NodeTree tree;
    EXPECT_EQ(LoadUtfFile(folder.file("missing.cmp"), tree).kind(), Status::Kind::fileError);
    EXPECT_EQ(LoadUtfFile(folder.path().string(), tree).kind(), Status::Kind::fileError) << "a folder";

    const Bytes good = SampleFile();
    for (const char* signature : {"UTFX", "UTF\0", "utf ", " UTF"}) {
        SCOPED_TRACE(signature);
        Bytes bad = good;
        std::copy(signature, signature + 4, bad.begin());
        testing::WriteBytes(folder.file("bad.cmp"), bad);
        status = ReadUtfFile(folder.file("bad.cmp"), image);
        EXPECT_EQ(status.kind(), Status::Kind::badFile);
        EXPECT_EQ(status.message().rfind(folder.file("bad.cmp") + ": not a UTF container (it begins with \"", 0), 0u)
            << status.message();
        std::vector<ImageEntry> entries;
        EXPECT_EQ(ParseUtfImage(UtfImage{"bad.cmp", ImageBytes(bad.begin(), bad.end())}, entries).kind(),
                  Status::Kind::badFile);
    }
    testing::WriteBytes(folder.file("short.cmp"), Bytes{'U', 'T', 'F'});
    EXPECT_EQ(ReadUtfFile(folder.file("short.cmp"), image).kind(), Status::Kind::badFile);
}

TEST(UtfReader, EveryTruncatedPrefixIsRefusedOrStaysInsideItsBytes) {
    Bytes good = SampleFile();
    good.insert(good.end(), 8, 'j');  // bytes after the data area are not looked at
    std::size_t accepted = 0;
    for (std::size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE("prefix of " + std::to_string(size) + " bytes");
        // The loader has to refuse or accept each prefix exactly as the parser does.
        ExpectLoadAgreesWithImage(Bytes(good.begin(), good.begin() + size));
        UtfImage image;
        std::vector<ImageEntry> entries;
        const Status status = Parse(Bytes(good.begin(), good.begin() + size), entries, image);
        if (!status.ok()) {
            EXPECT_EQ(status.kind(), Status::Kind::badFile);
            // A refusal leaves no entries, so a caller cannot go on with a partial list.
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ++accepted;
        for (const ImageEntry& entry : entries) {
            // The + 1 takes in the zero byte that ends the name in the image.
            EXPECT_TRUE(Inside(image, entry.name.data(), entry.name.size() + 1));
            if (entry.leaf) {
                EXPECT_TRUE(Inside(image, entry.data.data(), entry.data.size()));
            }
        }
        NodeTree tree;
        InsertImage(entries, tree, nullptr, 0);
        EXPECT_EQ(tree.nodeCount(), entries.size());
    }
    // With n bytes in the sample and 8 added, the loop tries sizes 0 to n + 7. Only n to n + 7
    // hold the whole data area, which makes 8.
    EXPECT_EQ(accepted, 8u) << "only cuts into the bytes after the data area leave a readable file";
}

// Each case damages one word of the sample file (records are counted from 0).
TEST(UtfReader, DamagedFilesAreRefused) {
    const Bytes good = SampleFile();
    const std::size_t size = good.size();
    // The header words at 24 and 36 are the offsets of the string block and the data area. Name
    // and data offsets in the records are relative to these two.
    const std::uint32_t strings = WordAt(good, 24);
    const std::uint32_t data = WordAt(good, 36);
    // Offset in the file of a word in a record: at(1, 16) is 56 + 44 + 16 = 116, the child link of
    // Cmpnd.
    auto at = [](std::size_t record, std::size_t word) { return kTable + kRecord * record + word; };
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint32_t value;
    };
    // Many values sit just past a limit. With records 0 to 7, a link of 44 * 8 is the first one
    // outside, and 45 falls between two records. The data area holds 17 bytes: a length of 6 for
    // VMeshData ends at 12 + 6 = 18, while 17 for Fix fits by itself but makes 17 + 5 = 22 claimed
    // in total. The values near 0xFFFFFFFF would wrap to small numbers if offsets were added in 32
    // bits.
    const Case cases[] = {
        {"node table beyond the end", 8, static_cast<std::uint32_t>(size + 1)},
        {"node table longer than the file", 12, static_cast<std::uint32_t>(kRecord * 100)},
        {"node table size overflowing", 12, 0xFFFFFFFF},
        {"string block beyond the end", 24, static_cast<std::uint32_t>(size + 1)},
        {"data area beyond the end", 36, 0xFFFFFFF0},
        {"sibling past the last record", at(1, 0), static_cast<std::uint32_t>(kRecord * 8)},
        {"sibling between records", at(1, 0), 45},
        {"sibling link to itself", at(7, 0), static_cast<std::uint32_t>(kRecord * 7)},
        {"sibling link back to an earlier sibling", at(5, 0), static_cast<std::uint32_t>(kRecord * 2)},
        {"child past the last record", at(1, 16), 0xFFFFFFFC},
        {"child link to its own folder", at(5, 16), static_cast<std::uint32_t>(kRecord * 5)},
        {"two folders sharing a child", at(2, 16), static_cast<std::uint32_t>(kRecord * 4)},
        {"a child that is also a sibling", at(0, 16), static_cast<std::uint32_t>(kRecord * 7)},
        {"name past the string block", at(3, 4), static_cast<std::uint32_t>(size - strings)},
        {"name offset overflowing", at(3, 4), 0xFFFFFFFF},
        {"data offset past the end", at(3, 16), static_cast<std::uint32_t>(size - data + 1)},
        {"data offset overflowing", at(3, 16), 0xFFFFFFFF},
        {"huge length", at(3, 20), 0xFFFFFFFF},
        {"length past the end", at(7, 20), 6},
        {"leaves claiming more bytes than the data area holds", at(3, 20), 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy, so a refusal is owed to that one word.
        Bytes bad = good;
        SetWord(bad, c.offset, c.value);
        UtfImage image;
        std::vector<ImageEntry> entries;
        const Status status = Parse(bad, entries, image);
        EXPECT_EQ(status.kind(), Status::Kind::badFile);
        EXPECT_EQ(status.message().rfind("damaged.cmp: not a readable file", 0), 0u) << status.message();
        EXPECT_TRUE(entries.empty());
        ExpectLoadAgreesWithImage(bad);
    }
}

TEST(UtfReader, CyclesThatNoLinkLeadsIntoAreRefused) {
    Bytes bad = SampleFile();
    // Cut Part_Root_lod1 (5) loose from Root (4) and link it with its child (6) in a ring.
    SetWord(bad, kTable + kRecord * 4, 0);
    // Record 5 has 6 as its child and 6 now has 5 as its next sibling. A walk from the root ends
    // normally at record 4 without meeting the ring, so following links alone would not show the
    // damage; the records left unreached have to be noticed.
    SetWord(bad, kTable + kRecord * 6, kRecord * 5);
    UtfImage image;
    std::vector<ImageEntry> entries;
    EXPECT_EQ(Parse(bad, entries, image).kind(), Status::Kind::badFile);
    ExpectLoadAgreesWithImage(bad);
}

TEST(UtfReader, NamesMustEndInsideTheImage) {
    NodeTree tree;
    tree.setNodeData(tree.insertNode(nullptr, "leaf", Position::last), DataBlock{'a', 'b', 'c'});
    Bytes bad = Written(tree);
    const std::uint32_t strings = WordAt(bad, 24);
    // Points the name of record 0 at the three data bytes that end the file, so no zero byte
    // follows before the image ends.
    SetWord(bad, kTable + 4, static_cast<std::uint32_t>(bad.size() - 3 - strings));  // at "abc", the last bytes
    UtfImage image;
    std::vector<ImageEntry> entries;
    EXPECT_EQ(Parse(bad, entries, image).kind(), Status::Kind::badFile);
    ExpectLoadAgreesWithImage(bad);
    // One zero byte after the data area is enough to end the name, and the same record becomes
    // readable.
    bad.push_back(0);
    ASSERT_TRUE(Parse(bad, entries, image).ok());
    EXPECT_EQ(entries[0].name, "abc") << "the bytes after the data area are not looked at";
    ExpectLoadAgreesWithImage(bad);
}

// Loading reads the data blocks straight from the file, many at a time; each
// case lays the blocks of the leaves out differently.
TEST(UtfReader, LoadingFillsEveryBlockWhereverItLies) {
    constexpr int kLeaves = 2500;  // more blocks than one read takes
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    for (int i = 0; i < kLeaves; ++i) {
        const std::string text = std::to_string(i);
        // Each block holds its leaf's number as text, so a block put into the wrong leaf shows in
        // the outline. Lengths run from 1 to 4 bytes.
        tree.setNodeData(tree.insertNode(root, "leaf" + text, Position::last), DataBlock(text.begin(), text.end()));
    }
    // A block of no bytes gives the loader a leaf for which there is nothing to read.
    tree.setNodeData(tree.insertNode(root, "empty", Position::last), DataBlock{});
    const Bytes good = Written(tree);
    // Leaf 0 is record 1, because the root takes record 0.
    auto leafWord = [](int leaf, std::size_t word) { return kTable + kRecord * (1 + leaf) + word; };
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> swaps;   // leaves whose data offsets and lengths trade places
        std::vector<std::pair<int, int>> shares;  // the first leaf takes the second's offset and length
    };
    // Swapping first and last makes leaf 0 hold "2499" and leaf 2499 hold "0", so file order and
    // record order part. In the last case leaves 7 and 8 both read "8" and the byte "7" belongs to
    // no leaf. Both blocks are one byte long, so the total claimed stays within the data area.
    const Case cases[] = {
        {"in file order", {}, {}},
        {"first and last swapped", {{0, kLeaves - 1}}, {}},
        {"neighbours swapped", {{10, 11}, {1500, 1501}}, {}},
        {"two leaves on one block, leaving a gap", {}, {{7, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bytes = good;
        for (const auto& [a, b] : c.swaps) {
            for (std::size_t word : {std::size_t{16}, std::size_t{20}}) {
                // Both values are taken from the undamaged bytes; reading from the changed copy
                // would give the second leaf its own value back.
                SetWord(bytes, leafWord(a, word), WordAt(good, leafWord(b, word)));
                SetWord(bytes, leafWord(b, word), WordAt(good, leafWord(a, word)));
            }
        }
        for (const auto& [to, from] : c.shares) {
            for (std::size_t word : {std::size_t{16}, std::size_t{20}})
                SetWord(bytes, leafWord(to, word), WordAt(good, leafWord(from, word)));
        }
        // Without this, a case that both ways of reading refuse would pass the comparison without
        // filling a block.
        ASSERT_TRUE(OutlineOfImage(bytes).has_value());
        ExpectLoadAgreesWithImage(bytes);
    }
}

// A walk that calls itself once per level would need 20000 nested calls here, so writing, parsing,
// searching and inserting are all tried at a depth where recursion may exhaust the stack.
TEST(UtfReader, AValidFileTwentyThousandLevelsDeepIsReadWhole) {
    constexpr int kDepth = 20000;
    NodeTree tree;
    UtfNode* node = nullptr;
    for (int i = 0; i < kDepth; ++i) node = tree.insertNode(node, "level" + std::to_string(i % 7), Position::last);
    tree.setNodeData(node, DataBlock{'!'});
    ScratchFolder folder;
    NameDictionary names;
    ASSERT_TRUE(WriteUtfFile(tree, names, folder.file("deep.cmp")).ok());

    UtfImage image;
    std::vector<ImageEntry> entries;
    ASSERT_TRUE(ReadUtfFile(folder.file("deep.cmp"), image).ok());
    ASSERT_TRUE(ParseUtfImage(image, entries).ok());
    // The deepest node is entry 19999 and its parent 19998, which is kDepth - 2.
    EXPECT_EQ(entries.back().parent, static_cast<std::uint32_t>(kDepth - 2));
    // Names repeat every seven levels, so entries 6, 13, 20 and so on match; the topmost one has
    // to be returned.
    EXPECT_EQ(FindInImage(entries, "level6", 0), 6);
    NodeTree read;
    InsertImage(entries, read, nullptr, 0);
    EXPECT_EQ(read.nodeCount(), static_cast<std::size_t>(kDepth));
    const UtfNode* bottom = read.root();
    while (bottom->firstChild()) bottom = bottom->firstChild();
    EXPECT_EQ(*bottom->data(), DataBlock{'!'});
}

TEST(UtfReader, EveryParseEntersEveryNameInTheRegistry) {
    MeshNameRegistry& registry = MeshNameRegistry::instance();
    const std::string longName(300, 'n');
    NodeTree tree;
    tree.insertNode(tree.insertNode(nullptr, "\\", Position::last), longName, Position::last);
    Bytes file = Written(tree);
    UtfImage image{"names.cmp", ImageBytes(file.begin(), file.end())};
    std::vector<ImageEntry> entries;
    // The registry is one instance shared by the whole process, so other tests may have filled it,
    // and only the growth can be checked.
    const std::size_t before = registry.size();
    ASSERT_TRUE(ParseUtfImage(image, entries).ok());
    ASSERT_TRUE(ParseUtfImage(image, entries).ok());
    // Two names in two parses make four: a name that is already there is counted again.
    EXPECT_EQ(registry.size(), before + 4);
    // The 300-character name is looked up by the hash of the whole name, but the text kept is only
    // its first 255 characters.
    EXPECT_EQ(registry.lookUp(NameHash(longName)), std::string(255, 'n'));
    EXPECT_EQ(registry.lookUp(NameHash("\\")), "\\");

    // Word 12 is the size of the node table; 65535 bytes is far more than this small file holds,
    // so the parse fails.
    SetWord(file, 12, 0xFFFF);
    image.bytes.assign(file.begin(), file.end());
    const std::size_t refused = registry.size();
    EXPECT_FALSE(ParseUtfImage(image, entries).ok());
    // Names may go into the registry only after the image has passed its checks; entering them on
    // the way would change the size here.
    EXPECT_EQ(registry.size(), refused) << "a refused file enters nothing";
}

}  // namespace
}  // namespace keelmark
