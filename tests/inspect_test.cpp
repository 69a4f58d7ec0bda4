#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/utf_test_support.h"
#include "utf/utf_writer.h"

namespace keelmark {
namespace {

using testing::ScratchFolder;

// exitStatus stays -1 when the command did not exit normally, for instance when a signal ended it,
// so it equals none of the expected values 0, 1 and 2.
struct CommandRun {
    int exitStatus = -1;
    std::string out, err;
};

// Runs keelmark inspect with the arguments; its standard output goes to
// `output`, a scratch file unless given.
CommandRun Inspect(const ScratchFolder& folder, const std::string& arguments, std::string output = "") {
    if (output.empty()) output = folder.file("out");
    // The shell splits this line at spaces, and nothing is quoted. That lets a test append options
    // to a path, as in path + " --json", but it also means the scratch folder's path must hold no
    // space or shell character.
    const std::string command =
        std::string(KEELMARK_BINARY) + " inspect " + arguments + " > " + output + " 2> " + folder.file("err");
    // std::system returns a wait status, not the exit code, so the code is taken out with
    // WEXITSTATUS, which has a meaning only if WIFEXITED holds.
    const int status = std::system(command.c_str());
    CommandRun run;
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    // This reads the scratch file whatever `output` was. After a run sent to /dev/full, run.out
    // therefore says nothing about what that run printed.
    const testing::Bytes out = testing::ReadBytes(folder.file("out"));
    const testing::Bytes err = testing::ReadBytes(folder.file("err"));
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

// \ ─ Cmpnd ─ Root         and a second top-level node with an odd name
//   └ VMeshData [697]
//   └ Exporter Version [8]
std::string WriteSample(const ScratchFolder& folder) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    tree.insertNode(tree.insertNode(root, "Cmpnd", Position::last), "Root", Position::last);
    // The parentheses choose a count and a fill value, giving 697 bytes of 1. Braces would give a
    // block of two bytes.
    tree.setNodeData(tree.insertNode(root, "VMeshData", Position::last), DataBlock(697, 1));
    tree.setNodeData(tree.insertNode(root, "Exporter Version", Position::last), DataBlock(8, 0));
    // An empty block still counts as data: this node is listed with [0], while Cmpnd and Root,
    // which are given no block, are listed without brackets. The name mixes a quote, a byte above
    // ASCII, a control byte and a backslash to exercise the escaping of both output forms.
    tree.setNodeData(tree.insertNode(nullptr, "odd \"\xE9\x01\\", Position::last), DataBlock{});
    NameDictionary names;
    const std::string path = folder.file("Hull.cmp");
    // ASSERT_TRUE returns from the function without a value, so it does not compile in one that
    // returns a string; EXPECT_TRUE records the failure and goes on.
    EXPECT_TRUE(WriteUtfFile(tree, names, path).ok());
    return path;
}

TEST(Inspect, PrintsOneNodeALine) {
    ScratchFolder folder;
    const CommandRun run = Inspect(folder, WriteSample(folder));
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // Each depth adds two spaces, so Root at depth 2 gets four. In the odd name the bytes E9 and
    // 01 come out as \xE9 and \x01, while the quote and the backslash stay as they are.
    EXPECT_EQ(run.out,
              "\\\n"
              "  Cmpnd\n"
              "    Root\n"
              "  VMeshData [697]\n"
              "  Exporter Version [8]\n"
              "odd \"\\xE9\\x01\\ [0]\n");
}

TEST(Inspect, PrintsValidJson) {
    ScratchFolder folder;
    const CommandRun run = Inspect(folder, WriteSample(folder) + " --json");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    // The parser throws on invalid JSON, which fails the test. Comparing parsed values leaves
    // white space and the order of keys free.
    const nlohmann::json printed = nlohmann::json::parse(run.out);
    // The byte E9 must come out as the character U+00E9, since a lone E9 would not be valid UTF-8.
    // A node without data has no "size" key, and one without children has no "children" key.
    const nlohmann::json expected = nlohmann::json::parse(R"([
        {"name": "\\", "children": [
            {"name": "Cmpnd", "children": [{"name": "Root"}]},
            {"name": "VMeshData", "size": 697},
            {"name": "Exporter Version", "size": 8}]},
        {"name": "odd \"\u00e9\u0001\\", "size": 0}])");
    EXPECT_EQ(printed, expected);
}

TEST(Inspect, PrintsEachNodesTipUnderIt) {
    ScratchFolder folder;
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    // Three floats take 12 bytes, and the tip shows them as X, Y and Z with six decimals.
    const float position[3] = {1, 2.5f, -3};
    DataBlock block(sizeof position);
    std::memcpy(block.data(), position, sizeof position);
    tree.appendLeaf(root, "Position", block);
    // Braces list the bytes themselves, so the size is 5. The tip is K, tab, m: the trailing space
    // and the zero byte are left out of it.
    tree.appendLeaf(root, "Exporter Version", DataBlock{'K', '\t', 'm', ' ', 0});
    // With neither data nor a tip, this node gets no line starting with a bar in the text and no
    // "tip" key in the JSON.
    tree.insertNode(root, "Empty", Position::last);
    NameDictionary names;
    const std::string path = folder.file("tips.3db");
    ASSERT_TRUE(WriteUtfFile(tree, names, path).ok());

    const CommandRun text = Inspect(folder, path + " --tips");
    EXPECT_EQ(text.exitStatus, 0) << text.err;
    // A tip line stands two spaces deeper than its node, so Position at two spaces has its tip at
    // four. The tip's final newline, kept in the JSON string, adds no empty line here.
    EXPECT_EQ(text.out,
              "\\\n"
              "  | \\\n"
              "  Position [12]\n"
              "    | X = 1.000000\n"
              "    | Y = 2.500000\n"
              "    | Z = -3.000000\n"
              "  Exporter Version [5]\n"
              "    | K\tm\n"
              "  Empty\n");
    const CommandRun json = Inspect(folder, path + " --tips --json");
    EXPECT_EQ(json.exitStatus, 0) << json.err;
    EXPECT_EQ(nlohmann::json::parse(json.out), nlohmann::json::parse(R"([
        {"name": "\\", "tip": "\\", "children": [
            {"name": "Position", "size": 12, "tip": "X = 1.000000\nY = 2.500000\nZ = -3.000000\n"},
            {"name": "Exporter Version", "size": 5, "tip": "K\tm"},
            {"name": "Empty"}]}])"));
}

TEST(Inspect, RefusesFilesItCannotRead) {
    ScratchFolder folder;
    testing::Bytes damaged = testing::ReadBytes(WriteSample(folder));
    // The position and the value fit the layout that WriteSample's tree is written in. Changing
    // the nodes there, or their order, can make this patch hit something else.
    testing::SetWord(damaged, 56, 44 * 2);  // the root's next sibling is its own child
    testing::WriteBytes(folder.file("damaged.cmp"), damaged);
    testing::WriteBytes(folder.file("text.cmp"), {'h', 'e', 'l', 'l', 'o'});
    for (const char* name : {"damaged.cmp", "text.cmp", "missing.cmp"}) {
        SCOPED_TRACE(name);
        // Both output forms must refuse the file in the same way.
        for (const char* option : {"", " --json"}) {
            const CommandRun run = Inspect(folder, folder.file(name) + option);
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.err.find(folder.file(name)), std::string::npos) << run.err;
            // Nothing may be printed before the fault is found. The shell empties the scratch file
            // at the start of each run, so output of an earlier run cannot show up here.
            EXPECT_EQ(run.out, "");
        }
    }
    EXPECT_EQ(Inspect(folder, "").exitStatus, 2) << "no file is a usage error";
}

// A file of another kind is named by how it begins, whichever command reads it.
TEST(ContainerCommands, NameAFileOfAnotherKindByHowItBegins) {
    ScratchFolder folder;
    testing::WriteFile(folder.file("hull.json"), "{\"meshes\": []}");
    testing::WriteFile(folder.file("empty.cmp"), "");
    testing::WriteBytes(folder.file("image.cmp"), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0});
    struct Case {
        const char* file;
        std::string cause;
    };
    for (const Case& c : {Case{"hull.json", R"(it begins with "{\"meshes")"}, Case{"empty.cmp", "it is empty"},
                          Case{"image.cmp", R"(it begins with "\x89PNG\r\n\x1a\n")"}}) {
        for (const std::string command : {"inspect ", "check ", "extract --yes -o out.json "}) {
            SCOPED_TRACE(command + c.file);
            const std::string line = std::string(KEELMARK_BINARY) + " " + command + folder.file(c.file) + " 2> " +
                                     folder.file("err") + " > /dev/null";
            const int status = std::system(line.c_str());
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_EQ(testing::ReadFile(folder.file("err")),
                      "keelmark: " + folder.file(c.file) + ": not a UTF container (" + c.cause + ")\n");
        }
    }
}

TEST(Inspect, SaysWhenItsOutputCannotBeWritten) {
    ScratchFolder folder;
    const std::string file = WriteSample(folder);
    for (const char* option : {"", " --json"}) {
        SCOPED_TRACE(option);
        // On Linux, writes to /dev/full fail with "no space left". Standard output is usually
        // buffered, so a short listing may fail only when it is flushed; the expected status 1
        // covers that case too.
        const CommandRun run = Inspect(folder, file + option, "/dev/full");
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find("standard output: No space left on device"), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace keelmark
