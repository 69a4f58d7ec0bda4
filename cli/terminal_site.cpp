/*
 * Answers the export dialog from the command line. Questions, notices and errors all go to
 * standard error, and a question is settled by the preset answer or by a line from standard input.
 * Reported errors are counted for the caller to read afterwards.
 */
#include "cli/terminal_site.h"

#include <unistd.h>

#include <iostream>
#include <utility>

#include "ui/dialog_core.h"

namespace keelmark::cli {

TerminalSite::TerminalSite(Answer answer, std::string modelPath, const std::string& exportPath)
    : answer_(answer), modelPath_(std::move(modelPath)) {
    profile().writeString(kProfileSection, kProfileLastFile, exportPath);
}

bool TerminalSite::ask(const Question& question) {
    std::cerr << question.caption << ": " << question.text;
    bool yes = false;
    switch (answer_) {
    case Answer::yes: yes = true; break;
    case Answer::no: yes = false; break;
    // With standard input from a pipe or a file nothing is read and the answer is no, so an
    // unattended run does not wait.
    case Answer::ask: yes = isatty(STDIN_FILENO) && answerOnTerminal(); break;
    }
    std::cerr << (yes ? " Yes\n" : " No\n");
    return yes;
}

bool TerminalSite::answerOnTerminal() {
    std::cerr << " [y/N] " << std::flush;
    std::string line;
    // End of input counts as no, as does an empty line.
    if (!std::getline(std::cin, line)) return false;
    return line == "y" || line == "Y" || line == "yes" || line == "Yes";
}

void TerminalSite::notify(const Notice& notice) { std::cerr << notice.caption << ": " << notice.text << '\n'; }

// The command line names its file up front; the dialog never asks for one here.
std::optional<std::string> TerminalSite::chooseSaveFile(const SaveFileRequest&) { return std::nullopt; }

void TerminalSite::reportError(const Status& status) {
    ++errors_;
    std::cerr << "keelmark: ";
    if (status.path().empty()) std::cerr << modelPath_ << ": ";
    std::cerr << status.message() << '\n';
}

}  // namespace keelmark::cli
