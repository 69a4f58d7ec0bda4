#include "cli/terminal_site.h"

#include <unistd.h>

#include <iostream>
#include <utility>

namespace keelmark::cli {

TerminalSite::TerminalSite(Answer answer, std::string modelPath, std::ostream& messages)
    : answer_(answer), modelPath_(std::move(modelPath)), messages_(messages) {}

bool TerminalSite::ask(const Question& question) {
    messages_ << question.caption << ": " << question.text;
    bool yes = false;
    switch (answer_) {
    case Answer::yes: yes = true; break;
    case Answer::no: yes = false; break;
    case Answer::ask: yes = isatty(STDIN_FILENO) && answerOnTerminal(); break;
    }
    messages_ << (yes ? " Yes\n" : " No\n");
    return yes;
}

bool TerminalSite::answerOnTerminal() {
    messages_ << " [y/N] " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) return false;
    return line == "y" || line == "Y" || line == "yes" || line == "Yes";
}

void TerminalSite::notify(const Notice& notice) { messages_ << notice.caption << ": " << notice.text << '\n'; }

// The command line names its file up front; the dialog never asks for one here.
std::optional<std::string> TerminalSite::chooseSaveFile(const SaveFileRequest&) { return std::nullopt; }

void TerminalSite::reportError(const Status& status) {
    if (errors_++ == 0) firstError_ = status;
    messages_ << "keelmark: ";
    if (status.path().empty()) messages_ << modelPath_ << ": ";
    messages_ << status.message() << '\n';
}

}  // namespace keelmark::cli
