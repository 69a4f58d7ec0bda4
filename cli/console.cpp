#include "cli/console.h"

#include "ui/dialog_texts.h"

namespace keelmark::cli {

void Console::summary(const std::string& line) const {
    if (!quiet_) *out_ << line << '\n';
}

void Console::notice(const std::string& text) const { *out_ << "keelmark: " << text << '\n'; }

Status Console::reported(const Status& status) const {
    notice(status.message());
    return status;
}

void Console::written(const std::string& path, const FileFigures& figures) const {
    summary(WrittenFileText(ShownPath(path), WithFileSize(path, figures)));
}

CLI::Option* AddQuietFlag(CLI::App& command, bool& quiet) {
    return command.add_flag("-q,--quiet", quiet,
                            "print no summaries (files written, questions answered by --yes or --no); "
                            "notices, warnings and errors stay");
}

}  // namespace keelmark::cli
