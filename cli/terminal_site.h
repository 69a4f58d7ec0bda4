#pragma once
// The dialog site of the command line: questions answered by the --yes/--no
// option or on the terminal, everything said about the run through the
// console's policy, a profile held in memory only.

#include <optional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "ui/dialog_site.h"

namespace keelmark::cli {

// `keep`: No without asking, as a batch answers without --yes or --no.
enum class Answer { ask, yes, no, keep };

// The answer --yes or --no gives, else a question on the terminal.
Answer AnswerFrom(bool yes, bool no);

class TerminalSite : public WindowlessSite {
public:
    // `modelPath` names the model in messages that name no file of their own.
    TerminalSite(Answer answer, std::string modelPath, Console console = Console());

    bool ask(const Question& question) override;
    void notify(const Notice& notice) override;
    std::optional<std::string> chooseSaveFile(const SaveFileRequest& request) override;
    void reportError(const Status& status) override;
    void fileWritten(const WrittenFile& file) override;
    void showOutcome(const std::string& text) override;

    int errorCount() const { return errors_; }
    // The first error reported; Ok while none was.
    const Status& firstError() const { return firstError_; }
    const Console& console() const { return console_; }
    // The existing files that a No answer kept from being replaced, in the order asked.
    const std::vector<std::string>& keptFiles() const { return keptFiles_; }
    // The files written whole, in the order they were.
    const std::vector<WrittenFile>& writtenFiles() const { return writtenFiles_; }

private:
    bool answer(const Question& question);
    bool answerOnTerminal(const Question& question);

    Answer answer_;
    std::string modelPath_;
    Console console_;
    int errors_ = 0;
    Status firstError_;
    std::vector<std::string> keptFiles_;
    std::vector<WrittenFile> writtenFiles_;
};

// What a question asks, in one line: "Replace Data/Ships/Hull.cmp?".
std::string QuestionLine(const Question& question);
// What the answer does, in one line: "Replacing Data/Ships/Hull.cmp",
// "Keeping Data/Ships/Hull.cmp as it is".
std::string AnswerLine(const Question& question, bool yes);

}  // namespace keelmark::cli
