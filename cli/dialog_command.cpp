// keelmark dialog: opens the export dialog on a model file the way a host
// does, through the plug-in library.

#include <dlfcn.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/model_reading.h"
#include "files/file_figures.h"
#include "host/model_file.h"
#include "host/model_formats.h"
#include "plugin/ms_plugin.h"

namespace keelmark::cli {

namespace {

struct DialogArguments {
    std::string model;
    ModelReading reading;
    std::string plugin;
    std::string saveModel;
};

// On Linux /proc/self/exe links to the running program, so the result does not depend on the
// current folder. An unreadable link gives an empty path, from which plugInCandidates makes no
// candidates.
std::filesystem::path executableFolder() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

// The plug-in library beside the executable (the build folder), or where the
// install puts it, in the library folder reached from the executable's.
std::vector<std::string> plugInCandidates() {
    const std::filesystem::path folder = executableFolder();
    if (folder.empty()) return {};
    return {(folder / kPlugInLibraryName).string(),
            (folder / KEELMARK_INSTALLED_LIBRARIES / kPlugInLibraryName).lexically_normal().string()};
}

// A library named by the user is returned without a look at the disk, so a wrong path is reported
// by dlopen. Otherwise the first candidate that exists wins, the one beside the executable ahead
// of the installed one.
std::optional<std::string> findPlugIn(const std::string& named) {
    if (!named.empty()) return named;
    for (const std::string& candidate : plugInCandidates()) {
        std::error_code error;
        if (std::filesystem::exists(candidate, error)) return candidate;
    }
    return std::nullopt;
}

// unique_ptr calls this only for a handle that is not null, so a failed dlopen is never passed to
// dlclose.
struct LibraryCloser {
    void operator()(void* library) const { dlclose(library); }
};
using Library = std::unique_ptr<void, LibraryCloser>;

struct PlugInDeleter {
    void operator()(cMsPlugIn* plugIn) const { delete plugIn; }
};

// The images an imported model embeds: held by the model, where the plug-in
// reads them, or with --save-model written into the saved model's image
// folder, which the saved model names. That folder is left only when it holds
// an image.
class ImageFolder {
public:
    Status make(const std::string& saveModel) {
        if (saveModel.empty()) return Status::Ok();
        std::error_code error;
        path_ = ImageFolderOf(saveModel).string();
        std::filesystem::create_directories(path_, error);
        if (error) return Status::FileError(path_, error.message());
        before_ = files();
        return Status::Ok();
    }
    // Empty when the model holds its images.
    const std::string& path() const { return path_; }
    void dropWhenEmpty() const {
        std::error_code ignored;
        if (!path_.empty() && std::filesystem::is_empty(path_, ignored)) std::filesystem::remove(path_, ignored);
    }
    // The summary of each image the load wrote there.
    void reportWritten(const Console& console) const {
        if (path_.empty()) return;
        for (const std::string& file : files()) {
            if (!before_.contains(file)) console.written(file, FileFigures{});
        }
    }

private:
    std::set<std::string> files() const {
        std::set<std::string> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(path_, error)) found.insert(entry.path().string());
        return found;
    }

    std::string path_;
    std::set<std::string> before_;
};

int runDialog(const DialogArguments& arguments) {
    ModelFileOptions options = LoadOptionsFor(arguments.reading);
    ImageFolder images;
    const ModelFormat* format = FormatRead(arguments.reading, arguments.model);
    if (format && format->loader == ModelLoader::importHelper) {
        if (Status status = images.make(arguments.saveModel); !status.ok()) return ReportFailure(status);
        options.textureFolder = images.path();
    }
    LoadedModel loaded;
    const Status status = LoadModelFile(arguments.model, options, loaded);
    images.dropWhenEmpty();
    if (!status.ok()) return ReportFailure(status);
    const Console console;
    images.reportWritten(console);
    for (const std::string& notice : loaded.notices) console.notice(arguments.model + ": " + notice);
    HostModelPtr& model = loaded.model;
    const std::optional<std::string> path = findPlugIn(arguments.plugin);
    if (!path) {
        std::cerr << "keelmark: " << kPlugInLibraryName << ": not found beside " << executableFolder().string()
                  << " nor in " << KEELMARK_INSTALLED_LIBRARIES << " from there; name it with --plugin\n";
        return kExitFailure;
    }
    // The Qt libraries the plug-in brings in are not made to be unloaded: what
    // they set up as they load stays until the process ends, as in a host.
    const Library library(dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
    if (!library) {
        std::cerr << "keelmark: " << *path << ": " << dlerror() << '\n';
        return kExitFailure;
    }
    auto create = reinterpret_cast<CreatePlugInFunction>(dlsym(library.get(), kPlugInEntryName));
    if (!create) {
        std::cerr << "keelmark: " << *path << ": it has no " << kPlugInEntryName << '\n';
        return kExitFailure;
    }
    int runResult = 0;
    {
        const std::unique_ptr<cMsPlugIn, PlugInDeleter> plugIn(create());
        if (!plugIn) {
            std::cerr << "keelmark: " << *path << ": " << kPlugInEntryName << " made no plug-in\n";
            return kExitFailure;
        }
        std::cerr << "keelmark: " << plugIn->QueryTitle() << " (kind " << plugIn->QueryKind() << ")\n";
        runResult = plugIn->RunOnModel(model.get());
    }
    // A failed run may still have changed the model, so it is saved all the same.
    if (!arguments.saveModel.empty()) {
        if (Status saved = SaveHostModel(*model, arguments.saveModel); !saved.ok()) return ReportFailure(saved);
        console.written(arguments.saveModel, HostModelFigures(model.get()));
    }
    if (runResult != 0) {
        std::cerr << "keelmark: " << *path << ": the run on " << arguments.model << " failed (" << runResult << ")\n";
        return kExitFailure;
    }
    return kExitDone;
}

}  // namespace

void AddDialogCommand(CLI::App& app, int& exitStatus) {
    auto arguments = std::make_shared<DialogArguments>();
    CLI::App* dialog =
        app.add_subcommand("dialog", "Open the export dialog on a host model through the plug-in library");
    dialog->add_option("MODEL", arguments->model, ModelArgumentHelp())->required();
    AddModelReadingOptions(*dialog, arguments->reading);
    dialog->add_option("--plugin", arguments->plugin, "the plug-in library to load");
    dialog->add_option("--save-model", arguments->saveModel, "save the host model here once the dialog has closed");
    dialog->callback([arguments, &exitStatus] { exitStatus = runDialog(*arguments); });
}

}  // namespace keelmark::cli
