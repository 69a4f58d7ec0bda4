#include "ui/qt_dialog_site_qt.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <cstdio>

#include "resources/commands.h"
#include "ui/dialog_texts.h"
#include "ui/dialog_units_qt.h"
#include "ui/export_dialog_qt.h"
#include "ui/structure_view_qt.h"

namespace keelmark {

namespace {

// The message-box icon the core names for a question or notice.
QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::information: return QMessageBox::Information;
    case MessageIcon::warning: return QMessageBox::Warning;
    case MessageIcon::none: break;
    }
    return QMessageBox::NoIcon;
}

QString qtText(const std::string& text) { return QString::fromStdString(text); }

// A Qt name filter for one file type: the label without the pattern it names
// in brackets, then the pattern, "*.*" standing for every file.
QString nameFilter(const std::string& label, const std::string& pattern) {
    QString name = qtText(label);
    const qsizetype bracket = name.indexOf('(');
    if (bracket >= 0) name.truncate(bracket);
    const QString files = pattern == "*.*" ? QString("*") : qtText(pattern);
    return name.trimmed() + " (" + files + ")";
}

}  // namespace

bool QtDialogSite::ask(const Question& question) {
    QMessageBox box(boxIcon(question.icon), qtText(question.caption), qtText(question.text),
                    QMessageBox::Yes | QMessageBox::No, &dialog_);
    return box.exec() == QMessageBox::Yes;
}

void QtDialogSite::notify(const Notice& notice) {
    QMessageBox box(boxIcon(notice.icon), qtText(notice.caption), qtText(notice.text), QMessageBox::Ok, &dialog_);
    box.exec();
}

// A new file may be named: the first export has no file to choose yet. The
// dialog asks before replacing a file when it exports, so the chooser does not.
std::optional<std::string> QtDialogSite::chooseSaveFile(const SaveFileRequest& request) {
    QFileDialog chooser(&dialog_, "Save As", qtText(request.initialFolder));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setOption(QFileDialog::DontConfirmOverwrite);
    chooser.setDefaultSuffix(qtText(request.defaultExtension));
    QStringList filters;
    QString preferred;
    for (const auto& [label, pattern] : request.fileTypes) {
        filters << nameFilter(label, pattern);
        if (pattern == "*." + request.defaultExtension) preferred = filters.back();
    }
    chooser.setNameFilters(filters);
    if (!preferred.isEmpty()) chooser.selectNameFilter(preferred);
    if (request.initialFileName.find('*') == std::string::npos) chooser.selectFile(qtText(request.initialFileName));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return std::nullopt;
    return chooser.selectedFiles().front().toStdString();
}

void QtDialogSite::reportError(const Status& status) {
    QMessageBox box(QMessageBox::Warning, "Keelmark", qtText(status.message()), QMessageBox::Ok, &dialog_);
    box.exec();
}

void QtDialogSite::fileWritten(const WrittenFile& file) {
    const std::string line = WrittenFileText(file.path, file.figures);
    std::fprintf(stderr, "%s\n", line.c_str());
    dialog_.setPaneText(static_cast<int>(StatusPane::help), qtText(line));
}

void QtDialogSite::showOutcome(const std::string& text) {
    dialog_.setPaneText(static_cast<int>(StatusPane::help), qtText(text));
}

void QtDialogSite::setStatusText(StatusPane pane, const std::string& text) {
    dialog_.setPaneText(static_cast<int>(pane), qtText(text));
}

void QtDialogSite::setCaption(const std::string& caption) { dialog_.setWindowTitle(qtText(caption)); }

void QtDialogSite::setFilenameButtonText(const std::string& text) {
    if (QPushButton* button = dialog_.button(kCommandFilename)) button->setText(qtText(text));
}

void QtDialogSite::expandNode(const UtfNode* node) {
    if (node) dialog_.structureView()->expand(dialog_.treeModel()->indexOf(node));
}

TreeObserver* QtDialogSite::treeObserver() { return dialog_.treeModel(); }

void QtDialogSite::documentChanged(const NodeTree& document, const ModelLists& lists) {
    ShowModelFigures(*this, lists);
    dialog_.showDocument(document);
}

}  // namespace keelmark
