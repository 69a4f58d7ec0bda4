// Usage errors of the command line: each names the command and what is wrong,
// and points to the command's help; exit status 2.

#include <gtest/gtest.h>

#include <string>

#include "tests/command_runner.h"

namespace keelmark {
namespace {

using namespace keelmark::testing;

TEST(UsageError, NamesTheCommandAndWhatIsWrongAndPointsToItsHelp) {
    struct Case {
        std::string arguments, message;
    };
    const std::string commands =
        "; the commands are inspect, export, extract, check, dialog, render, view. Try 'keelmark --help'.\n";
    ScratchFolder folder;
    for (const Case& c : {
             Case{"", "keelmark: no command given" + commands},
             Case{"exprot hull.json", "keelmark: 'exprot' is not a command" + commands},
             Case{"inspect a b c", "keelmark: inspect: unexpected arguments: b c. Try 'keelmark inspect --help'.\n"},
             Case{"export hull.json -o Hull.cmp --shiny",
                  "keelmark: export: unexpected argument: --shiny. Try 'keelmark export --help'.\n"},
             Case{"export hull.json -o Hull.cmp --format",
                  "keelmark: export: --format needs a value: one of json, obj, gltf, glb, fbx, dae, 3ds, ply, stl. "
                  "Try 'keelmark export --help'.\n"},
             Case{"export hull.json -o Hull.cmp --resize big",
                  "keelmark: export: --resize: 'big' is not one of fighter, cruiser, dreadnaught. Try 'keelmark "
                  "export --help'.\n"},
             Case{"export hull.json", "keelmark: export: --output is required. Try 'keelmark export --help'.\n"},
             Case{"extract Hull.cmp -o hull.json --level -1",
                  "keelmark: extract: --level must not be negative. Try 'keelmark extract --help'.\n"},
             Case{"extract Hull.cmp -o hull.txt",
                  "keelmark: extract: hull.txt: the output must end in .json, .gltf or .glb. Try 'keelmark extract "
                  "--help'.\n"},
         }) {
        SCOPED_TRACE(c.arguments);
        const RunResult run = Keelmark(folder, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(run.out, "");
    }
}

}  // namespace
}  // namespace keelmark
