#pragma once
// Runs the built keelmark binary in a folder, standard input not a terminal.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "tests/scratch_folder.h"

namespace keelmark::testing {

struct RunResult {
    int status = -1;
    std::string out, err;
};

// The word after -o or --output of a command line, its quotes taken off; empty without one.
inline std::string OutputPath(const std::string& arguments) {
    std::istringstream words(arguments);
    for (std::string word; words >> word;) {
        if (word != "-o" && word != "--output") continue;
        words >> word;
        if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') word = word.substr(1, word.size() - 2);
        return word;
    }
    return "";
}

inline RunResult Keelmark(const ScratchFolder& folder, const std::string& arguments, const std::string& prefix = "");

// Whatever the model and options, a file the export writes holds together as
// check sees it; a file the run kept as it was (an answer No) is left alone.
inline void ExpectCheckClean(const ScratchFolder& folder, const std::string& arguments, const std::string& before) {
    const std::string output = OutputPath(arguments);
    if (output.empty() || !std::filesystem::is_regular_file(folder.path() / output)) return;
    if (ReadFile((folder.path() / output).string()) == before) return;
    const RunResult check = Keelmark(folder, "check '" + output + "'");
    EXPECT_EQ(check.status, 0) << "keelmark " << arguments << "\nwrote a file that check finds faulty:\n"
                               << check.out << check.err;
}

// Where scripts/bootstrap installs the Khronos glTF validator's npm package.
inline std::filesystem::path GltfValidatorModules() {
    if (const char* given = std::getenv("KEELMARK_NODE_MODULES"); given && *given) return given;
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const char* home = std::getenv("HOME");
    const std::filesystem::path base =
        cache && *cache ? std::filesystem::path(cache) : std::filesystem::path(home ? home : "") / ".cache";
    return base / "keelmark/gltf-validator/node_modules";
}

// A glTF file that extract writes passes the Khronos validator without an
// error or a warning.
inline void ExpectValidGltf(const ScratchFolder& folder, const std::string& arguments) {
    const std::string output = OutputPath(arguments);
    const std::string extension = std::filesystem::path(output).extension().string();
    if (extension != ".gltf" && extension != ".glb") return;
    const std::filesystem::path modules = GltfValidatorModules();
    if (!std::filesystem::exists(modules / "gltf-validator/package.json")) {
        ADD_FAILURE() << "the glTF validator is not in " << modules << ": run scripts/bootstrap";
        return;
    }
    const std::string report = folder.file("validator.txt");
    const std::string line = "cd '" + folder.path().string() + "' && NODE_PATH='" + modules.string() +
                             "' node '" KEELMARK_GLTF_VALIDATOR "' '" + output + "' >'" + report + "' 2>&1";
    const int raw = std::system(line.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "keelmark " << arguments << "\nwrote glTF that "
                                                         << "the validator refuses:\n"
                                                         << ReadFile(report);
    std::filesystem::remove(report);
}

// `prefix` comes first on the command line: variables to set, or a command such
// as timeout to run keelmark under.
// A run of export that succeeds is followed by check on the file it wrote, a
// run of extract to glTF by the glTF validator.
inline RunResult Keelmark(const ScratchFolder& folder, const std::string& arguments, const std::string& prefix) {
    const std::string out = folder.file("stdout.txt"), err = folder.file("stderr.txt");
    const std::string line = "cd '" + folder.path().string() + "' && " + prefix + " '" KEELMARK_BINARY "' " +
                             arguments + " </dev/null >'" + out + "' 2>'" + err + "'";
    const bool exporting = arguments.rfind("export ", 0) == 0;
    const std::string before = exporting ? ReadFile((folder.path() / OutputPath(arguments)).string()) : "";
    const int raw = std::system(line.c_str());
    RunResult run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    if (run.status == 0 && exporting) ExpectCheckClean(folder, arguments, before);
    if (run.status == 0 && arguments.rfind("extract ", 0) == 0) ExpectValidGltf(folder, arguments);
    return run;
}

}  // namespace keelmark::testing
