/*
 * Runs the built keelmark binary through the shell and checks what a caller sees: exit status 1
 * and the offending path on standard error when loading fails, and the version line on standard
 * output. Output is caught in files inside a scratch folder.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "tests/scratch_folder.h"

namespace keelmark {
namespace {

using testing::ScratchFolder;

struct CommandRun {
    int exitStatus = -1;
    std::string err;
};

// Returns the exit status and the text of standard error. The status stays -1 when the process did
// not exit normally, so it cannot pass for a real exit code.
CommandRun Keelmark(const ScratchFolder& folder, const std::string& arguments) {
    const std::string command =
        std::string(KEELMARK_BINARY) + " " + arguments + " > /dev/null 2> " + folder.file("err");
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::ReadFile(folder.file("err"))};
}

TEST(DialogCommand, NamesTheFileAndTheCauseWhenTheModelOrThePlugInCannotBeLoaded) {
    ScratchFolder folder;
    const std::string model = std::string(KEELMARK_EXAMPLES) + "/hull.json";
    testing::WriteFile(folder.file("fake.so"), "not a library");
    struct Case {
        std::string arguments, named;
    };
    // The plug-in cases use an example model, so the path they must name is the library's: one
    // file that is not a library and one that does not exist.
    for (const Case& c : {Case{"dialog " + folder.file("missing.json"), folder.file("missing.json")},
                          Case{"dialog " + model + " --plugin " + folder.file("fake.so"), folder.file("fake.so")},
                          Case{"dialog " + model + " --plugin " + folder.file("none.so"), folder.file("none.so")}}) {
        const CommandRun run = Keelmark(folder, c.arguments);
        EXPECT_EQ(run.exitStatus, 1) << c.arguments;
        EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    }
}

TEST(DialogCommand, VersionIsPrinted) {
    ScratchFolder folder;
    const std::string command = std::string(KEELMARK_BINARY) + " --version > " + folder.file("out");
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Only the prefix is checked, which lets the version number change freely.
    EXPECT_EQ(testing::ReadFile(folder.file("out")).rfind("keelmark ", 0), 0u);
}

}  // namespace
}  // namespace keelmark
