#pragma once
// The export dialog core's site in the Qt dialog: questions and notices as
// message boxes, the file-save dialog, the bars, the caption, the structure
// view and the QSettings profile.

#include "ui/dialog_site.h"

namespace keelmark {

class CCMPExportDlg;

class QtDialogSite : public DialogSite {
public:
    QtDialogSite(CCMPExportDlg& dialog, Profile& profile) : dialog_(dialog), profile_(profile) {}

    bool ask(const Question& question) override;
    void notify(const Notice& notice) override;
    std::optional<std::string> chooseSaveFile(const SaveFileRequest& request) override;
    void reportError(const Status& status) override;
    // Shown in the help pane, and printed on standard error for whoever ran the host.
    void fileWritten(const WrittenFile& file) override;
    void showOutcome(const std::string& text) override;
    void setStatusText(StatusPane pane, const std::string& text) override;
    void setCaption(const std::string& caption) override;
    void setFilenameButtonText(const std::string& text) override;
    Profile& profile() override { return profile_; }
    void expandNode(const UtfNode* node) override;
    TreeObserver* treeObserver() override;
    void documentChanged(const NodeTree& document, const ModelLists& lists) override;

private:
    CCMPExportDlg& dialog_;
    Profile& profile_;
};

}  // namespace keelmark
