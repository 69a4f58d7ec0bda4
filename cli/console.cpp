#include "cli/console.h"

#include <filesystem>

#include "ui/dialog_texts.h"

namespace keelmark::cli {

namespace fs = std::filesystem;

void Console::summary(const std::string& line) const {
    if (!quiet_) *out_ << line << '\n';
}

void Console::notice(const std::string& text) const { *out_ << "keelmark: " << text << '\n'; }

void Console::written(const std::string& path, const FileFigures& figures) const {
    summary(WrittenFileText(ShownPath(path), WithFileSize(path, figures)));
}

CLI::Option* AddQuietFlag(CLI::App& command, bool& quiet) {
    return command.add_flag("-q,--quiet", quiet,
                            "print no summaries (files written, questions answered by --yes or --no); "
                            "notices, warnings and errors stay");
}

std::string ShownPath(const std::string& path) {
    const fs::path given(path);
    std::error_code error;
    const fs::path here = fs::current_path(error);
    if (!given.is_absolute() || error) return path;
    const fs::path below = given.lexically_normal().lexically_relative(here);
    if (below.empty() || *below.begin() == "..") return path;
    return below.string();
}

}  // namespace keelmark::cli
