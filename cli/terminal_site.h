#pragma once
// The export dialog's site on the command line: questions answered by an
// option or on the terminal, notices and errors on standard error, a profile
// held in memory only.

#include <optional>
#include <string>

#include "ui/dialog_site.h"

namespace keelmark::cli {

enum class Answer { ask, yes, no };

class TerminalSite : public WindowlessSite {
public:
    // `modelPath` names the model in messages that name no file of their own.
    TerminalSite(Answer answer, std::string modelPath, const std::string& exportPath);

    bool ask(const Question& question) override;
    void notify(const Notice& notice) override;
    std::optional<std::string> chooseSaveFile(const SaveFileRequest& request) override;
    void reportError(const Status& status) override;

    int errorCount() const { return errors_; }

private:
    bool answerOnTerminal();

    Answer answer_;
    std::string modelPath_;
    int errors_ = 0;
};

}  // namespace keelmark::cli
