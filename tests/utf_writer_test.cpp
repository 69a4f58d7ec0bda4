#include "utf/utf_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/utf_test_support.h"

namespace keelmark {
namespace {

using testing::Bytes;
using testing::ReadBytes;
using testing::ScratchFolder;
using testing::WordAt;

// The node table follows the header: 4 signature bytes and 13 words of 4 bytes, 4 + 52 = 56.
constexpr std::size_t kTable = 56;
// A record is 11 words of 4 bytes.
constexpr std::size_t kRecord = 44;

// `word` is a byte offset inside the record, not an index: record 2, word 16 is read at 56 + 88 +
// 16 = 160.
std::uint32_t RecordWord(const Bytes& file, std::size_t record, std::size_t word) {
    return WordAt(file, kTable + kRecord * record + word);
}

// The header gives the start of the names at byte 24 and their length at byte 28. The result keeps
// the zero bytes between the names, so it has to be compared with strings of explicit length.
std::string StringBlock(const Bytes& file) {
    const std::uint32_t at = WordAt(file, 24);
    return std::string(file.begin() + at, file.begin() + at + WordAt(file, 28));
}

// Adds the tree's names to `names` as a side effect. A failed write is reported but does not stop
// the test, so the caller still gets whatever ReadBytes returns.
Bytes Write(const NodeTree& tree, NameDictionary& names, const ScratchFolder& folder, const std::string& name) {
    const std::string path = folder.file(name);
    const Status status = WriteUtfFile(tree, names, path);
    EXPECT_TRUE(status.ok()) << status.message();
    return ReadBytes(path);
}

// Least significant byte first, the order WordAt reads: 0x101 becomes 01 01 00 00.
void AppendWord(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Spells out the smallest file with data by hand, without the offset helpers, so that a mistake
// shared by writer and helpers cannot hide.
TEST(UtfWriter, RootWithOneLeafComesOutByteForByte) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    tree.setNodeData(tree.insertNode(root, "Exporter Version", Position::last), DataBlock{1, 2, 3, 4, 5, 6, 7, 8});

    Bytes expected = {'U', 'T', 'F', ' '};
    // The parts follow each other without gaps: the table starts at 56 and takes 2 * 44 = 88
    // bytes, the names start at 56 + 88 = 144 and take 20, the data starts at 144 + 20 = 164.
    for (std::uint32_t word : {0x101u, 56u, 88u, 0u, 44u, 144u, 20u, 20u, 164u, 0u, 0u, 0u, 0u})
        AppendWord(expected, word);
    // The root has kind 0x10 and its child link is 44, the byte offset of record 1 within the
    // table.
    for (std::uint32_t word : {0u, 0u, 0x10u, 0u, 44u, 0u, 0u, 0u, 0u, 0u, 0u}) AppendWord(expected, word);
    // The leaf's name starts at offset 2, after the backslash and its zero byte. Its data starts
    // at 0 within the data part, and the length 8 is stored six times.
    for (std::uint32_t word : {0u, 2u, 0x80u, 0u, 0u, 8u, 8u, 8u, 8u, 8u, 8u}) AppendWord(expected, word);
    const char strings[] = "\\\0Exporter Version\0";  // and the array's own final zero
    expected.insert(expected.end(), strings, strings + sizeof strings);
    for (std::uint8_t b = 1; b <= 8; ++b) expected.push_back(b);
    // Guards the hand-made bytes themselves: 56 + 88 + 20 + 8 = 172.
    ASSERT_EQ(expected.size(), 172u);

    ScratchFolder folder;
    NameDictionary names;
    EXPECT_EQ(Write(tree, names, folder, "Hull.cmp"), expected);
}

// \ ─ A ─ a1          records: 0 \, 1 A, 2 a1, 3 a2 (a folder holding a3), 4 a3, 5 B
//       └ a2 ─ a3
//   └ B
TEST(UtfWriter, LinksCountSiblingsAfterTheWholeSubtreeBeforeThem) {
    // Records are numbered depth first, so A's sibling B is record 5: a1, a2 and a3 take 2 to 4
    // before it. A writer that numbered level by level would fail here.
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    UtfNode* a = tree.insertNode(root, "A", Position::last);
    tree.setNodeData(tree.insertNode(a, "a1", Position::last), DataBlock{'x', 'y'});
    UtfNode* a2 = tree.insertNode(a, "a2", Position::last);
    tree.setNodeData(tree.insertNode(a2, "a3", Position::last), DataBlock{'z'});
    tree.setNodeData(tree.insertNode(root, "B", Position::last), DataBlock{'w', 'v', 'u'});

    ScratchFolder folder;
    NameDictionary names;
    const Bytes file = Write(tree, names, folder, "links.cmp");
    struct Expected {
        std::uint32_t next, kind, childOrData, length;
    };
    // Links are byte offsets into the table, with 0 for no sibling. For a leaf the third value is
    // an offset into the data instead: "xy" at 0, "z" at 2, "wvu" at 3.
    const Expected records[] = {
        {0, 0x10, 44 * 1, 0}, {44 * 5, 0x10, 44 * 2, 0}, {44 * 3, 0x80, 0, 2},
        {0, 0x10, 44 * 4, 0}, {0, 0x80, 2, 1},           {0, 0x80, 3, 3},
    };
    for (std::size_t i = 0; i < std::size(records); ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(RecordWord(file, i, 0), records[i].next);
        EXPECT_EQ(RecordWord(file, i, 8), records[i].kind);
        EXPECT_EQ(RecordWord(file, i, 16), records[i].childOrData);
        for (std::size_t copy = 0; copy < 6; ++copy) EXPECT_EQ(RecordWord(file, i, 20 + 4 * copy), records[i].length);
    }
    // The data part begins right after six records and the names, and holds the leaves' bytes in
    // record order with no padding between them.
    const std::uint32_t dataAt = WordAt(file, 36);
    EXPECT_EQ(dataAt, 56 + 44 * 6 + WordAt(file, 28));
    EXPECT_EQ(std::string(file.begin() + dataAt, file.end()), "xyzwvu");
}

// Children decide the kind before data does. A node with children is 0x10 even if it has a block,
// a childless node with a block is 0x80 even if the block is empty, and a childless node without
// one is 0.
TEST(UtfWriter, KindsOfChildlessNodesAndFolderData) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    tree.insertNode(root, "nothing", Position::last);
    tree.setNodeData(tree.insertNode(root, "empty", Position::last), DataBlock{});
    UtfNode* folder = tree.insertNode(root, "folder", Position::last);
    tree.setNodeData(folder, DataBlock{9, 9, 9});  // against the rule: not stored
    tree.insertNode(folder, "inside", Position::last);

    ScratchFolder scratch;
    NameDictionary names;
    const Bytes file = Write(tree, names, scratch, "kinds.cmp");
    EXPECT_EQ(RecordWord(file, 1, 8), 0u);
    EXPECT_EQ(RecordWord(file, 1, 16), 0u);
    EXPECT_EQ(RecordWord(file, 1, 20), 0u);
    EXPECT_EQ(RecordWord(file, 2, 8), 0x80u);
    EXPECT_EQ(RecordWord(file, 2, 20), 0u);
    EXPECT_EQ(RecordWord(file, 3, 8), 0x10u);
    EXPECT_EQ(RecordWord(file, 3, 16), 44u * 4);
    // The three bytes set on the folder must not reach the file, so it ends exactly where its data
    // part would begin.
    EXPECT_EQ(file.size(), WordAt(file, 36)) << "no data at all";
}

TEST(NameDictionary, PlacesEachNameByTheRules) {
    struct Case {
        const char* what;
        std::vector<std::string> added;
        std::vector<std::string> ordered;
    };
    // In the third case "b" lands after "abc" and "y" after "xyz". Then "bc" goes right after
    // "abc", ahead of "b", and "c" goes there too, ahead of "bc", although "bc" and "xyz" are also
    // in the list: the result is abc, c, bc, b, xyz, y.
    const Case cases[] = {
        {"a name found inside an entry goes right after it", {"\\", "VMeshPart", "Part"}, {"\\", "VMeshPart", "Part"}},
        {"others go at the end", {"Cmpnd", "Root", "Cons"}, {"Cmpnd", "Root", "Cons"}},
        {"after the first holder in dictionary order, before earlier insertions",
         {"abc", "xyz", "b", "y", "bc", "c"},
         {"abc", "c", "bc", "b", "xyz", "y"}},
        {"white space at both ends goes, names that trim to nothing add nothing",
         {" \tPart\r\n", "Part", " \v\f ", "", "Par t"},
         {"Part", "Par t"}},
        {"comparison is case-sensitive", {"VMeshPart", "part", "PART"}, {"VMeshPart", "part", "PART"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NameDictionary names;
        for (const std::string& name : c.added) names.add(name);
        const std::vector<std::string_view> ordered = names.ordered();
        EXPECT_EQ(std::vector<std::string>(ordered.begin(), ordered.end()), c.ordered);
    }
}

// The rules applied the slow way, by scanning every entry.
class PlainDictionary {
public:
    // The test for an equal entry has to come first: a name is found inside itself, so a repeated
    // name would otherwise be inserted again. Nothing is trimmed here, which is enough for names
    // made of letters.
    void add(const std::string& name) {
        if (name.empty() || std::find(entries_.begin(), entries_.end(), name) != entries_.end()) return;
        auto holder = std::find_if(entries_.begin(), entries_.end(),
                                   [&](const std::string& entry) { return entry.find(name) != std::string::npos; });
        entries_.insert(holder == entries_.end() ? holder : holder + 1, name);
    }
    const std::vector<std::string>& entries() const { return entries_; }

private:
    // In dictionary order, which is also the order the search for a holder runs in.
    std::vector<std::string> entries_;
};

// Two to four letters and lengths of 1 to 7 make repeats and names inside other names frequent.
// The fixed seed gives the same names on each run, so a failing round can be repeated.
TEST(NameDictionary, AgreesWithAPlainScanOnManyOverlappingNames) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        NameDictionary names;
        PlainDictionary plain;
        const int alphabet = 2 + round % 3;
        for (int i = 0; i < 400; ++i) {
            std::string name(1 + random() % 7, ' ');
            for (char& c : name) c = static_cast<char>('a' + random() % alphabet);
            names.add(name);
            plain.add(name);
        }
        const std::vector<std::string_view> ordered = names.ordered();
        ASSERT_EQ(std::vector<std::string>(ordered.begin(), ordered.end()), plain.entries()) << "round " << round;
    }
}

// The node named "  Part " must point at the entry "Part", not into the tail of "VMeshPart", and
// both nodes named VMeshPart share one entry.
TEST(UtfWriter, NodesPointAtTheirOwnTrimmedEntries) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    tree.insertNode(root, "VMeshPart", Position::last);
    tree.insertNode(root, "  Part ", Position::last);
    tree.insertNode(root, "   ", Position::last);
    tree.insertNode(root, "VMeshPart", Position::last);

    ScratchFolder folder;
    NameDictionary names;
    const Bytes file = Write(tree, names, folder, "names.cmp");
    // The length is given because the text holds zero bytes: 2 + 10 + 5 + 1 = 18. The entries
    // therefore start at 0, 2 and 12, and the final zero is at 17.
    EXPECT_EQ(StringBlock(file), std::string("\\\0VMeshPart\0Part\0\0", 18));
    EXPECT_EQ(RecordWord(file, 1, 4), 2u);
    EXPECT_EQ(RecordWord(file, 2, 4), 12u) << "Part has an entry of its own";
    EXPECT_EQ(RecordWord(file, 3, 4), 17u) << "an empty name points at the final zero byte";
    EXPECT_EQ(RecordWord(file, 4, 4), 2u);
}

// The second file carries Cmpnd although none of its nodes uses it, which moves "material library"
// to offset 2 + 6 = 8.
TEST(UtfWriter, TheDictionaryOutlivesEachFile) {
    NodeTree model;
    UtfNode* root = model.insertNode(nullptr, "\\", Position::last);
    model.insertNode(root, "Cmpnd", Position::last);
    NodeTree materials;
    materials.insertNode(materials.insertNode(nullptr, "\\", Position::last), "material library", Position::last);

    ScratchFolder folder;
    NameDictionary names;
    const Bytes first = Write(model, names, folder, "Hull.cmp");
    EXPECT_EQ(Write(model, names, folder, "Again.cmp"), first) << "repeated names add nothing";
    const Bytes mat = Write(materials, names, folder, "Hull.mat");
    EXPECT_EQ(StringBlock(mat), std::string("\\\0Cmpnd\0material library\0\0", 26));
    EXPECT_EQ(RecordWord(mat, 1, 4), 8u);

    const Bytes empty = Write(NodeTree{}, names, folder, "empty.cmp");
    EXPECT_EQ(empty.size(), 56u + 26u) << "no nodes, the names gathered so far";
    EXPECT_EQ(WordAt(empty, 12), 0u);
    NameDictionary fresh;
    // With no names either, the header is followed by the final zero byte alone: 56 + 1.
    EXPECT_EQ(Write(NodeTree{}, fresh, folder, "nothing.cmp").size(), 57u);
}

// Keeps the file size limit low for as long as it lives, so that writes past
// it fail (with EFBIG) as they would on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // Exceeding the limit raises SIGXFSZ, which ends the process by default. Only when it is
        // ignored does the write return an error the writer can report.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limit = saved_;
        // Just the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

TEST(UtfWriter, AFailedWriteLeavesTheOldFileAsItWasAndNoTemporaryFile) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    for (int i = 0; i < 8; ++i) tree.setNodeData(tree.insertNode(root, "block", Position::last), DataBlock(4096, 'd'));

    // A file system in memory takes no room ahead of the writes: it must find the full disk as they go.
    const std::filesystem::path inMemory =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    struct Case {
        const char* what;
        std::string target;  // relative to the scratch folder
        const char* cause;
        rlim_t sizeLimit;
        std::filesystem::path parent = std::filesystem::temp_directory_path();  // of the scratch folder
    };
    const Case cases[] = {
        {"the folder is missing", "missing/Hull.cmp", "No such file or directory", RLIM_INFINITY},
        {"the target is a folder", "folder", "is a folder", RLIM_INFINITY},
        {"the disk fills up", "Hull.cmp", "File too large", 16 * 1024},
        {"the disk in memory fills up", "Hull.cmp", "File too large", 16 * 1024, inMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder(c.parent);
        std::filesystem::create_directory(folder.file("folder"));
        const testing::Bytes old = {'o', 'l', 'd'};
        testing::WriteBytes(folder.file("Hull.cmp"), old);
        const std::vector<std::string> before = folder.entries();

        NameDictionary names;
        Status status;
        {
            FileSizeLimit limit(c.sizeLimit);
            status = WriteUtfFile(tree, names, folder.file(c.target));
        }
        EXPECT_EQ(status.kind(), Status::Kind::fileError);
        EXPECT_NE(status.message().find(folder.file(c.target)), std::string::npos) << status.message();
        EXPECT_NE(status.message().find(c.cause), std::string::npos) << status.message();
        EXPECT_EQ(ReadBytes(folder.file("Hull.cmp")), old);
        EXPECT_TRUE(std::filesystem::is_directory(folder.file("folder")));
        EXPECT_EQ(folder.entries(), before);
        EXPECT_EQ(names.size(), 2u) << "names added stay";
    }
}

TEST(UtfWriter, ReplacesAnExistingFileWhole) {
    ScratchFolder folder;
    const std::string path = folder.file("Hull.cmp");
    // Longer than the new file, so old bytes left at the end would show in the size.
    testing::WriteBytes(path, Bytes(1000, 'x'));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    NodeTree tree;
    tree.insertNode(nullptr, "\\", Position::last);
    NameDictionary names;
    ASSERT_TRUE(WriteUtfFile(tree, names, path).ok());
    // Header, one record, and the names: a backslash, its zero byte and the final zero.
    EXPECT_EQ(ReadBytes(path).size(), 56u + 44u + 3u);
    EXPECT_EQ(std::filesystem::status(path).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(folder.entries().size(), 1u);
}

}  // namespace
}  // namespace keelmark
