#pragma once
// The export dialog's window: a modal QDialog over the window-less dialog
// core, with the menu, the toolbar holding the Filename, Export and Cancel
// buttons, the structure view and the five-pane status bar.

#include <QDialog>
#include <QToolBar>
#include <exception>
#include <memory>
#include <vector>

#include "host/ms_model.h"
#include "resources/dialog_resources.h"
#include "ui/dialog_core.h"

class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QSplitter;
class QStatusBar;

namespace keelmark {

class CCMPTreeCtrl;
class NodeTreeModel;
class PreviewPane;
class QtDialogSite;
class SettingsProfile;

// Sets the check mark and the enabled state of one command's action.
class CommandUiTarget {
public:
    virtual ~CommandUiTarget() = default;
    virtual void updateCommandUi(QAction* action) = 0;
};

// Runs the command-UI update of its buttons with its parent as the target,
// but only while it is visible and has a parent.
class CDlgToolBar : public QToolBar {
public:
    explicit CDlgToolBar(QWidget* parent) : QToolBar(parent) {}
    void idleUpdate(CommandUiTarget& target);
};

class CCMPExportDlg : public QDialog, private CommandUiTarget {
public:
    CCMPExportDlg(msModel* host, QWidget* parent = nullptr);
    ~CCMPExportDlg() override;

    // Reads the profile, makes the bars, lays the dialog out and runs the build
    // pipeline. exec() does it first when nothing has yet.
    void initDialog();
    // Throws what a command threw, after the dialog has closed.
    int exec() override;

    // Runs a command as the menu, toolbar and buttons do.
    void runCommand(int id);

    ExportDialogCore& core() { return *core_; }
    CCMPTreeCtrl* structureView() const { return view_; }
    // The preview beside the structure view, and the splitter that holds both.
    PreviewPane* previewPane() const { return preview_; }
    QSplitter* viewSplitter() const { return splitter_; }
    NodeTreeModel* treeModel() const { return model_; }
    CDlgToolBar* toolBar() const { return toolBar_; }
    QMenuBar* menu() const { return menuBar_; }
    QStatusBar* statusBar() const { return statusBar_; }
    QString paneText(int pane) const;
    void setPaneText(int pane, const QString& text);
    QPushButton* button(int id) const;
    // The menu item or toolbar action of a command; null when it has none.
    QAction* menuAction(int id) const;
    QAction* toolAction(int id) const;
    // The profile file the dialog reads and writes.
    QString profileFile() const;

    void reject() override;
    void done(int result) override;

    // The document as a command left it, for the preview.
    void showDocument(const NodeTree& document);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void connectPreview();
    void createMenu();
    void addMenuItems(QMenu* menu, std::span<const resources::MenuItem> items);
    // False when the toolbar images cannot be loaded.
    bool createToolBar();
    void holdButtonInToolBar(int id, int width);
    void createStatusBar();
    void showRootPart();
    void layOut();
    void idleUpdate();
    void updateCommandUi(QAction* action) override;
    void updatePopup(QMenu* menu);
    void finishCommand();

    std::unique_ptr<SettingsProfile> profile_;
    std::unique_ptr<QtDialogSite> site_;
    std::unique_ptr<ExportDialogCore> core_;
    NodeTreeModel* model_ = nullptr;
    CCMPTreeCtrl* view_ = nullptr;
    PreviewPane* preview_ = nullptr;
    QSplitter* splitter_ = nullptr;
    QMenuBar* menuBar_ = nullptr;
    CDlgToolBar* toolBar_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    std::vector<QLabel*> panes_;
    std::vector<QString> paneTexts_;  // whole, as set; the root part's pane may show it cut short
    std::vector<QPushButton*> buttons_;
    std::vector<QAction*> menuActions_;
    bool initialised_ = false;
    std::exception_ptr failure_;  // what a command threw, until exec() throws it on
};

}  // namespace keelmark
