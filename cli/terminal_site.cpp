#include "cli/terminal_site.h"

#include <unistd.h>

#include <iostream>
#include <utility>

#include "ui/dialog_texts.h"

namespace keelmark::cli {

Answer AnswerFrom(bool yes, bool no) {
    if (yes) return Answer::yes;
    if (no) return Answer::no;
    return Answer::ask;
}

std::string QuestionLine(const Question& question) {
    const std::string path = ShownPath(question.path);
    switch (question.kind) {
    case QuestionKind::includeMaterials: return "Include the materials in the model file?";
    case QuestionKind::replaceFile: return "Replace " + path + "?";
    case QuestionKind::addLevel: return "Add LOD" + std::to_string(question.level) + " to " + path + "?";
    }
    return question.text;
}

std::string AnswerLine(const Question& question, bool yes) {
    const std::string path = ShownPath(question.path);
    switch (question.kind) {
    case QuestionKind::includeMaterials:
        return yes ? "Including the materials in the model file" : "Leaving the materials out of the model file";
    case QuestionKind::replaceFile: return yes ? "Replacing " + path : "Keeping " + path + " as it is";
    case QuestionKind::addLevel:
        return (yes ? "Adding LOD" : "Not adding LOD") + std::to_string(question.level) + " to " + path;
    }
    return question.text;
}

TerminalSite::TerminalSite(Answer answer, std::string modelPath, Console console)
    : answer_(answer), modelPath_(std::move(modelPath)), console_(console) {}

// An option's answer is a summary; a question nobody can answer is answered
// No, and that is a notice, since a file the user may expect stays unwritten.
bool TerminalSite::ask(const Question& question) {
    const bool yes = answer(question);
    if (!yes && question.kind == QuestionKind::replaceFile) keptFiles_.push_back(question.path);
    return yes;
}

bool TerminalSite::answer(const Question& question) {
    switch (answer_) {
    case Answer::yes: console_.summary(AnswerLine(question, true) + " (--yes)"); return true;
    case Answer::no: console_.summary(AnswerLine(question, false) + " (--no)"); return false;
    case Answer::keep:
        console_.summary(AnswerLine(question, false) + " (a batch never asks: No without --yes)");
        return false;
    case Answer::ask: break;
    }
    if (!isatty(STDIN_FILENO)) {
        console_.notice(AnswerLine(question, false) +
                        " (standard input is not a terminal to ask on; --yes answers Yes)");
        return false;
    }
    return answerOnTerminal(question);
}

bool TerminalSite::answerOnTerminal(const Question& question) {
    console_.out() << QuestionLine(question) << " [y/N] " << std::flush;
    std::string line;
    if (!std::getline(std::cin, line)) {
        console_.out() << '\n';
        return false;
    }
    return line == "y" || line == "Y" || line == "yes" || line == "Yes";
}

void TerminalSite::notify(const Notice& notice) { console_.notice(notice.caption + ": " + notice.text); }

// The command line names its file up front; the dialog never asks for one here.
std::optional<std::string> TerminalSite::chooseSaveFile(const SaveFileRequest&) { return std::nullopt; }

void TerminalSite::reportError(const Status& status) {
    if (errors_++ == 0) firstError_ = status;
    console_.notice(status.path().empty() ? modelPath_ + ": " + status.message() : status.message());
}

void TerminalSite::fileWritten(const WrittenFile& file) {
    writtenFiles_.push_back(file);
    console_.summary(WrittenFileText(ShownPath(file.path), file.figures));
}

void TerminalSite::showOutcome(const std::string& text) { console_.summary(text); }

}  // namespace keelmark::cli
