#pragma once
// The dialog site of the command line: questions answered by the --yes/--no
// option or on the terminal, notices and errors on standard error, a profile
// held in memory only.

#include <iostream>
#include <optional>
#include <string>

#include "ui/dialog_site.h"

namespace keelmark::cli {

enum class Answer { ask, yes, no };

class TerminalSite : public WindowlessSite {
public:
    // `modelPath` names the model in messages that name no file of their own;
    // the questions, notices and errors go to `messages`.
    TerminalSite(Answer answer, std::string modelPath, std::ostream& messages = std::cerr);

    bool ask(const Question& question) override;
    void notify(const Notice& notice) override;
    std::optional<std::string> chooseSaveFile(const SaveFileRequest& request) override;
    void reportError(const Status& status) override;

    int errorCount() const { return errors_; }
    // The first error reported; Ok while none was.
    const Status& firstError() const { return firstError_; }

private:
    bool answerOnTerminal();

    Answer answer_;
    std::string modelPath_;
    std::ostream& messages_;
    int errors_ = 0;
    Status firstError_;
};

}  // namespace keelmark::cli
