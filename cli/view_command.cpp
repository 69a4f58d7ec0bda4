// keelmark view FILE: opens a window with the structure view and the preview
// on a model file from disk, through the viewer program keelmark-view found
// beside the command (the build folder) or in the install's library folder.

#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/usage.h"
#include "document/text.h"

namespace keelmark::cli {

namespace {

constexpr const char* kViewerName = "keelmark-view";

struct ViewArguments {
    std::string file;
    std::string mat;
};

std::string findViewer() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    for (const std::filesystem::path& candidate :
         {self.parent_path() / kViewerName, self.parent_path() / KEELMARK_INSTALLED_LIBRARIES / kViewerName}) {
        if (access(candidate.c_str(), X_OK) == 0) return candidate.lexically_normal().string();
    }
    return {};
}

int runView(const ViewArguments& args) {
    const std::string extension = LowerExtensionOf(args.file);
    if (extension != "cmp" && extension != "3db")
        return ReportUsage("view", args.file + ": view opens a model file (.cmp or .3db)");
    const std::string viewer = findViewer();
    if (viewer.empty()) {
        std::cerr << "keelmark: " << kViewerName << ": not found beside keelmark nor in "
                  << KEELMARK_INSTALLED_LIBRARIES << " from there\n";
        return kExitFailure;
    }
    std::vector<char*> argv{const_cast<char*>(viewer.c_str()), const_cast<char*>(args.file.c_str())};
    if (!args.mat.empty()) argv.push_back(const_cast<char*>(args.mat.c_str()));
    argv.push_back(nullptr);
    std::cout.flush();
    execv(viewer.c_str(), argv.data());
    std::cerr << "keelmark: " << viewer << ": it cannot be started\n";
    return kExitFailure;
}

}  // namespace

void AddViewCommand(CLI::App& app, int& exitStatus) {
    auto args = std::make_shared<ViewArguments>();
    CLI::App* command =
        app.add_subcommand("view", "Open a window with the structure view and the 3D preview of a model file");
    command->add_option("FILE", args->file, "the model file (.cmp or .3db)")->required();
    command->add_option("--mat", args->mat, "its material file (default: its own materials, else FILE.mat)");
    command->callback([args, &exitStatus] { exitStatus = runView(*args); });
}

}  // namespace keelmark::cli
