#pragma once
// Runs the built keelmark binary in a folder, standard input not a terminal.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/scratch_folder.h"

namespace keelmark::testing {

struct RunResult {
    int status = -1;
    std::string out, err;
};

// `prefix` comes first on the command line: variables to set, or a command such
// as timeout to run keelmark under.
inline RunResult Keelmark(const ScratchFolder& folder, const std::string& arguments, const std::string& prefix = "") {
    const std::string out = folder.file("stdout.txt"), err = folder.file("stderr.txt");
    const std::string line = "cd '" + folder.path().string() + "' && " + prefix + " '" KEELMARK_BINARY "' " +
                             arguments + " </dev/null >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(line.c_str());
    RunResult run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

}  // namespace keelmark::testing
