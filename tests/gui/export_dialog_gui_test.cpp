#include <gtest/gtest.h>

#include <QFileDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QToolTip>
#include <filesystem>
#include <memory>

#include "resources/commands.h"
#include "tests/dialog_fixtures.h"
#include "tests/gui/gui_support.h"
#include "ui/export_dialog_qt.h"
#include "ui/preview_pane_qt.h"
#include "ui/structure_view_qt.h"

namespace keelmark {
namespace {

using testing::ModalScript;

// Gives each test an empty profile, a script for modal windows and a scratch folder. The dialogs
// are locals of the tests, so they are gone before the script and the folder are.
class ExportDialogWindow : public ::testing::Test {
protected:
    // The options outlive a dialog, so what an earlier test stored would otherwise decide the
    // defaults seen by the next one.
    void SetUp() override { testing::ClearProfile(); }

    // Opens the dialog on the host as a host would see it, the script answering.
    std::unique_ptr<CCMPExportDlg> open(msModel* host) {
        auto dialog = std::make_unique<CCMPExportDlg>(host);
        // Set before the dialog is shown: the script answers or closes other modal windows it
        // finds, and must not take the dialog under test for one of them.
        script.setOwner(dialog.get());
        dialog->show();
        // This can block on a question, as in the test of the materials prompt, so the answer has
        // to be queued before open() is called.
        dialog->initDialog();
        return dialog;
    }

    std::string documentItems(const CCMPExportDlg& dialog) const { return testing::ItemNames(*dialog.treeModel()); }

    ModalScript script;
    testing::ScratchFolder folder;
};

// The check mark of a menu item as its popup shows it on opening.
bool ShownChecked(QAction* item) {
    // Sends the signal a popup gives before opening, so that handlers which update the mark run
    // without a menu on screen. The item's parent has to be a QMenu.
    emit qobject_cast<QMenu*>(item->parent())->aboutToShow();
    return item->isChecked();
}

// Whether an item of that name is listed, at any depth.
bool Has(const std::string& items, const std::string& name) {
    std::size_t at = 0;
    // Takes the text line by line, skips the indent and compares the rest as a whole: in "Root\n
    // VMeshWire\n" the name VMeshWire is found, VMesh is not. Each line has to end with a newline,
    // as ItemNames writes them, for the search to move on.
    while (at < items.size()) {
        const std::size_t end = items.find('\n', at);
        const std::size_t start = items.find_first_not_of(' ', at);
        if (items.compare(start, end - start, name) == 0) return true;
        at = end + 1;
    }
    return false;
}

TEST_F(ExportDialogWindow, OpensWithTheDefaultsOfAnEmptyProfileAndWritesEveryKeyAtClose) {
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    auto dialog = open(host.get());
    struct Check {
        int id;
        bool on;
    };
    for (const Check& check : {Check{kCommandTexturesInclude, true},
                               {kCommandTexturesExport, true},
                               {kCommandPromptOverwriteModel, true},
                               {kCommandPromptOverwriteMat, true},
                               {kCommandLod, false},
                               {kCommandPromptTextures, false},
                               {kCommandNormals, true},
                               {kCommandWire, false},
                               {kCommandVMeshData, true}}) {
        EXPECT_EQ(ShownChecked(dialog->menuAction(check.id)), check.on) << check.id;
    }
    // Cancel stores the options as well; leaving without an export does not discard them.
    dialog->button(kCommandCancel)->click();
    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog->isVisible());
    for (const char* key : {"TextureInclude", "TextureExport", "Overwrite_Model", "Overwrite_Mat"}) {
        // Comparing as strings works whether the setting comes back as a number or as text.
        EXPECT_EQ(testing::StoredOption(key).toString(), "1") << key;
    }
    for (const char* key : {"ExportLOD", "PromptTextureInclude", "MoveRoot"}) {
        EXPECT_EQ(testing::StoredOption(key).toString(), "0") << key;
    }
    EXPECT_TRUE(testing::StoredOption("Lastfile").isValid());
    EXPECT_TRUE(script.unexpected.empty());
}

TEST_F(ExportDialogWindow, StoredNonZeroValuesCountAsOnAndAreWrittenBackAsOne) {
    testing::StoreOption("TextureInclude", 0);
    testing::StoreOption("PromptTextureInclude", 5);
    testing::StoreOption("MoveRoot", -3);
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    auto dialog = open(host.get());
    EXPECT_FALSE(dialog->menuAction(kCommandTexturesInclude)->isChecked());
    EXPECT_TRUE(ShownChecked(dialog->menuAction(kCommandPromptTextures)));
    EXPECT_FALSE(Has(documentItems(*dialog), "material library"));
    dialog->reject();  // the window's close button
    EXPECT_EQ(testing::StoredOption("TextureInclude").toString(), "0");
    EXPECT_EQ(testing::StoredOption("PromptTextureInclude").toString(), "1");
    EXPECT_EQ(testing::StoredOption("MoveRoot").toString(), "1");
}

TEST_F(ExportDialogWindow, TogglingOptionsChangesTheTreeAndTheCheckMarksOfMenuAndToolbar) {
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    auto dialog = open(host.get());
    QAction* wireTool = dialog->toolAction(kCommandWire);
    QAction* wireItem = dialog->menuAction(kCommandWire);
    ASSERT_TRUE(wireTool && wireItem);

    // Wire data is off by default, so this first trigger turns it on. The tool and the menu item
    // are separate actions for one option; each is triggered once to show that the other follows.
    wireTool->trigger();
    EXPECT_TRUE(wireTool->isChecked());
    EXPECT_TRUE(ShownChecked(wireItem));
    EXPECT_EQ(testing::CountNodes(dialog->core().document(), "VMeshWire"), 2);
    EXPECT_TRUE(Has(documentItems(*dialog), "VMeshWire"));

    wireItem->trigger();
    EXPECT_FALSE(wireTool->isChecked());
    EXPECT_FALSE(ShownChecked(wireItem));
    EXPECT_FALSE(Has(documentItems(*dialog), "VMeshWire"));

    dialog->toolAction(kCommandTexturesInclude)->trigger();
    EXPECT_FALSE(dialog->menuAction(kCommandTexturesInclude)->isChecked());
    EXPECT_FALSE(Has(documentItems(*dialog), "material library"));
    EXPECT_FALSE(Has(documentItems(*dialog), "texture library"));
    dialog->menuAction(kCommandTexturesInclude)->trigger();
    EXPECT_TRUE(dialog->toolAction(kCommandTexturesInclude)->isChecked());
    EXPECT_TRUE(Has(documentItems(*dialog), "material library"));
    EXPECT_TRUE(script.unexpected.empty());
}

TEST_F(ExportDialogWindow, HelpTextsShowInTheFirstPaneAndNoTipWindowOpens) {
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    auto dialog = open(host.get());
    QAction* wireItem = dialog->menuAction(kCommandWire);
    auto* include = qobject_cast<QMenu*>(wireItem->parent());
    ASSERT_TRUE(include);
    emit include->hovered(wireItem);
    EXPECT_EQ(dialog->paneText(0), "Add Wire Data to model");

    dialog->setPaneText(0, "");
    struct Tool {
        QWidget* widget;
        const char* help;
    };
    for (const Tool& tool :
         {Tool{dialog->toolBar()->widgetForAction(dialog->toolAction(kCommandWire)), "Add Wire Data to model"},
          {dialog->button(kCommandFilename), "Select filename to export to."},
          {dialog->button(kCommandExport), "Export the model"},
          {dialog->button(kCommandCancel), ""}}) {
        // A text that none of these controls has as help, so that Cancel, whose help is empty,
        // must be seen to clear the pane and not merely leave it alone.
        dialog->setPaneText(0, "before");
        QHelpEvent tip(QEvent::ToolTip, QPoint(4, 4), tool.widget->mapToGlobal(QPoint(4, 4)));
        QApplication::sendEvent(tool.widget, &tip);
        EXPECT_EQ(dialog->paneText(0), tool.help);
        EXPECT_FALSE(QToolTip::isVisible());
    }
}

// Every command item of the menu as "Popup/Popup/Item=command, help text", in menu order.
void ListMenuItems(CCMPExportDlg& dialog, QMenu& menu, const std::string& path, std::vector<std::string>& items) {
    for (QAction* action : menu.actions()) {
        const std::string name = path + action->text().toStdString();
        if (action->menu()) {
            ListMenuItems(dialog, *action->menu(), name + "/", items);
            continue;
        }
        emit menu.hovered(action);
        items.push_back(name + "=" + action->property("keelmarkCommand").toString().toStdString() + ", " +
                        dialog.paneText(0).toStdString());
    }
}

TEST_F(ExportDialogWindow, TheMenuHoldsEveryItemInItsPlaceWithItsHelpText) {
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    auto dialog = open(host.get());
    std::vector<std::string> items;
    for (QAction* top : dialog->menu()->actions())
        ListMenuItems(*dialog, *top->menu(), top->text().toStdString() + "/", items);
    EXPECT_EQ(items, (std::vector<std::string>{
                         "Options/Include/Normals=32773, Add vertex normals",
                         "Options/Include/Wire=32774, Add Wire Data to model",
                         "Options/Include/VMeshData=32789, Include VMeshLibData",
                         "Options/Positioning/Center=32775, Orient Model on HpMount",
                         "Options/Positioning/Resize/Fighter=32783, Resize to Fighter class",
                         "Options/Positioning/Resize/Cruiser=32784, Resize to Cruiser class",
                         "Options/Positioning/Resize/Dreadnaught=32785, Resize to Battelship class",
                         "Options/Prompts/Overwrite/CMP file=32790, Display a messagebox asking permission to "
                         "overwrite Model file",
                         "Options/Prompts/Overwrite/Mat file=32791, Display a messagebox asking permission to "
                         "overwrite Materials file",
                         "Options/Prompts/Textures=32792, Prompt the user to inlcude textures in the model.",
                         "Options/Realign HP=32793, Realign Hardpoints with HpMount.",
                         "Textures/Include=32771, Include textures in model.",
                         "Textures/Export=32772, Export textures into a Mat file.",
                         "Export/LOD=32776, Export this model as a Level Of Detail",
                     }));
}

TEST_F(ExportDialogWindow, TheToolbarHoldsItsButtonsInOrderAndTheStatusBarHasFivePanes) {
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    auto dialog = open(host.get());
    std::vector<int> order;
    for (QAction* action : dialog->toolBar()->actions()) {
        // A plain action also has a widget, the tool button made for it, so a widget alone does
        // not tell the two kinds apart. Where the action carries no command number, its widget is
        // a holder and the number is on the push button inside.
        if (QWidget* held = dialog->toolBar()->widgetForAction(action);
            held && !action->property("keelmarkCommand").isValid()) {
            order.push_back(held->findChild<QPushButton*>()->property("keelmarkCommand").toInt());
        } else {
            order.push_back(action->property("keelmarkCommand").toInt());
        }
    }
    EXPECT_EQ(order, (std::vector<int>{kCommandWire, kCommandTexturesInclude, kCommandTexturesExport, kCommandLod,
                                       kCommandFilename, kCommandExport, kCommandCancel}));
    EXPECT_EQ(dialog->statusBar()->findChildren<QLabel*>().size(), 5);
    EXPECT_EQ(dialog->paneText(1).toStdString(), "Hull");
    // toInt() gives 0 for text that is not a number, so an empty pane fails here too.
    for (int pane : {2, 3, 4}) EXPECT_GT(dialog->paneText(pane).toInt(), 0) << pane;
}

// The structure view and the preview beside it share the area.
TEST_F(ExportDialogWindow, TheStructureViewStaysBetweenToolbarAndStatusBarAndAnEmptySizeChangesNothing) {
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    auto dialog = open(host.get());
    dialog->resize(720, 480);
    const QRect view = dialog->viewSplitter()->geometry();
    EXPECT_EQ(view.top(), dialog->toolBar()->geometry().bottom() + 1 + 5);
    EXPECT_EQ(view.bottom() + 1, dialog->statusBar()->geometry().top());
    EXPECT_EQ(view.width(), 720);
    EXPECT_EQ(dialog->structureView()->geometry().left(), 0);
    EXPECT_EQ(dialog->structureView()->height(), view.height());
    EXPECT_EQ(dialog->previewPane()->geometry().right(), 719);
    for (const QSize empty : {QSize(0, 300), QSize(300, 0)}) {
        QResizeEvent resize(empty, dialog->size());
        QApplication::sendEvent(dialog.get(), &resize);
        EXPECT_EQ(dialog->viewSplitter()->geometry(), view);
    }
}

// The offscreen platform without an X server gives no OpenGL context: the
// pane says so in one line and the dialog works as before.
TEST_F(ExportDialogWindow, WithoutOpenGlThePreviewSaysSoInOneLine) {
    if (qEnvironmentVariableIsSet("DISPLAY")) GTEST_SKIP() << "an X server may give a context";
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    auto dialog = open(host.get());
    EXPECT_FALSE(dialog->previewPane()->drawing());
    EXPECT_EQ(dialog->previewPane()->statusLine().toStdString(),
              "No 3D preview: this display gives no OpenGL context.");
    dialog->runCommand(kCommandCenter);
    EXPECT_EQ(dialog->paneText(1).toStdString(), "Hull");
}

TEST_F(ExportDialogWindow, IncludeMaterialsQuestionCarriesTheInformationIcon) {
    testing::StoreOption("TextureInclude", 0);
    testing::StoreOption("PromptTextureInclude", 1);
    testing::HostBuilder host;
    host.box("Hull", {-1, -1, -1}, {1, 1, 1}, host.material("HullSteel"));
    script.answer(QMessageBox::Yes);
    auto dialog = open(host.get());
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].caption, "Include Materials");
    EXPECT_EQ(script.shown[0].text, "Would you like to include materials?");
    EXPECT_EQ(script.shown[0].icon, QMessageBox::Information);
    EXPECT_TRUE(Has(documentItems(*dialog), "material library"));
    // Answering Yes includes the materials in this document but leaves the option itself off.
    EXPECT_FALSE(dialog->menuAction(kCommandTexturesInclude)->isChecked());
}

TEST_F(ExportDialogWindow, FilenameTakesANewFileFromTheChooserAndKeepsItInTheProfileAtOnce) {
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    const std::string chosen = folder.file("Frigate.cmp");
    auto dialog = open(host.get());
    // Runs while click() below is still waiting for the chooser, so the checks after click() see
    // the finished choice.
    script.then([&](QWidget* window) {
        auto* chooser = qobject_cast<QFileDialog*>(window);
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(chooser->fileMode(), QFileDialog::AnyFile);  // a file that does not exist yet may be named
        EXPECT_EQ(chooser->defaultSuffix(), "cmp");
        EXPECT_EQ(chooser->nameFilters().size(), 3);
        chooser->selectFile(QString::fromStdString(chosen));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(chooser, "accept");
    });
    dialog->button(kCommandFilename)->click();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(dialog->button(kCommandFilename)->text(), "Frigate.cmp");
    EXPECT_TRUE(dialog->windowTitle().endsWith("Frigate.cmp"));
    // Read while the dialog is still open, which shows that the name is not held back until
    // closing.
    EXPECT_EQ(testing::StoredOption("Lastfile").toString().toStdString(), chosen);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ExportDialogWindow, ExportWritesBothFilesAndAsksBeforeReplacingThem) {
    const std::string model = folder.file("Hull.cmp");
    const std::string materials = folder.file("Hull.mat");
    testing::StoreOption("Lastfile", QString::fromStdString(model));
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    {
        // The first export finds nothing to replace, so no question appears. The block ends this
        // dialog before the second one is opened.
        auto dialog = open(host.get());
        dialog->button(kCommandExport)->click();
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(script.shown.empty());
    }
    ASSERT_TRUE(std::filesystem::exists(model));
    ASSERT_TRUE(std::filesystem::exists(materials));
    // Puts a marker in place of the exported model, so that a file written in spite of No would be
    // noticed.
    testing::WriteFile(model, "kept");

    // The model is asked about first, then the materials. Declining one file does not cancel the
    // export: the dialog still ends as accepted.
    script.answer(QMessageBox::No);
    script.answer(QMessageBox::Yes);
    auto dialog = open(host.get());
    dialog->button(kCommandExport)->click();
    ASSERT_EQ(script.shown.size(), 2u);
    for (const testing::ShownBox& question : script.shown) {
        EXPECT_EQ(question.caption, "File Overwrite");
        EXPECT_EQ(question.icon, QMessageBox::NoIcon);
    }
    EXPECT_EQ(script.shown[0].text.toStdString(), "This will overwrite \n" + model + "\n\nContinue?");
    EXPECT_EQ(testing::ReadFile(model), "kept");
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ExportDialogWindow, AFileThatCannotBeWrittenIsReportedAndTheDialogStaysOpen) {
    const std::string model = folder.file("missing/Hull.cmp");
    testing::StoreOption("Lastfile", QString::fromStdString(model));
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    script.answer(QMessageBox::Ok);
    auto dialog = open(host.get());
    dialog->button(kCommandExport)->click();
    ASSERT_EQ(script.shown.size(), 1u);
    EXPECT_EQ(script.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(script.shown[0].text.toStdString(), folder.file("missing") + ": no such folder");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(std::filesystem::exists(model));
}

}  // namespace
}  // namespace keelmark

namespace keelmark {
namespace {

// The state a host sees: the dialog made and opened before it is shown, as exec() does.
TEST_F(ExportDialogWindow, TheToolbarShowsTheOptionsFromTheFirstFrame) {
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    CCMPExportDlg dialog(host.get());
    dialog.initDialog();
    dialog.show();
    for (const auto& [id, on] : {std::pair{kCommandTexturesInclude, true}, std::pair{kCommandTexturesExport, true},
                                 std::pair{kCommandWire, false}, std::pair{kCommandLod, false}}) {
        ASSERT_NE(dialog.toolAction(id), nullptr) << id;
        EXPECT_EQ(dialog.toolAction(id)->isChecked(), on) << id;
    }
    dialog.button(kCommandCancel)->click();
}

// The names of the items the view shows expanded, in document order.
std::vector<std::string> ExpandedItems(CCMPExportDlg& dialog) {
    std::vector<std::string> names;
    const NodeTree& tree = dialog.core().document();
    for (const UtfNode* n = tree.root(); n; n = NodeTree::nextInDocumentOrder(n)) {
        if (dialog.structureView()->isExpanded(dialog.treeModel()->indexOf(n))) names.push_back(n->name());
    }
    return names;
}

TEST_F(ExportDialogWindow, ARebuildKeepsTheExpandedNodesAndTheSelectionWhereTheyStillAre) {
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    auto dialog = open(host.get());
    CCMPTreeCtrl* view = dialog->structureView();
    const NodeTree& tree = dialog->core().document();
    for (const char* name : {"Cmpnd", "Hardpoints", "VMeshLibrary"}) {
        const UtfNode* node = tree.findNode(name, nullptr, true, true);
        ASSERT_NE(node, nullptr) << name;
        for (const UtfNode* n = node; n; n = n->parent()) view->expand(dialog->treeModel()->indexOf(n));
    }
    const UtfNode* hardpoints = tree.findNode("Hardpoints", nullptr, true, true);
    view->setCurrentIndex(dialog->treeModel()->indexOf(hardpoints));
    const std::vector<std::string> before = ExpandedItems(*dialog);

    dialog->runCommand(kCommandCenter);
    EXPECT_EQ(ExpandedItems(*dialog), before);
    const UtfNode* selected = dialog->treeModel()->nodeAt(view->currentIndex());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(PathOf(selected), PathOf(tree.findNode("Hardpoints", nullptr, true, true)));

    // Without the mesh library its branch is gone; the other nodes stay as they were.
    dialog->runCommand(kCommandVMeshData);
    std::vector<std::string> withoutLibrary = before;
    std::erase(withoutLibrary, "VMeshLibrary");
    EXPECT_EQ(ExpandedItems(*dialog), withoutLibrary);
    dialog->button(kCommandCancel)->click();
}

TEST_F(ExportDialogWindow, TheStatusBarSaysWhatAToolDidAndWhatTheExportWrote) {
    const std::string model = folder.file("Hull.cmp");
    testing::StoreOption("Lastfile", QString::fromStdString(model));
    testing::HostBuilder host;
    host.box("Hull", {0, 0, 0}, {2, 1, 1});
    auto dialog = open(host.get());
    dialog->runCommand(kCommandCenter);
    EXPECT_EQ(dialog->paneText(0).toStdString(),
              "Center: no mount marker HpMount, the box centre was moved to the origin");
    dialog->button(kCommandExport)->click();
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->paneText(0).toStdString().rfind("wrote " + MaterialFilePath(model) + ": ", 0), 0u)
        << dialog->paneText(0).toStdString();
}

TEST_F(ExportDialogWindow, PanesShowTheirWidestValuesAndTellWhatTheyCount) {
    testing::HostBuilder host;
    const std::string longName(255, 'N');
    host.box(longName, {0, 0, 0}, {1, 1, 1});
    auto dialog = open(host.get());
    const QList<QLabel*> panes = dialog->statusBar()->findChildren<QLabel*>();
    ASSERT_EQ(panes.size(), 5);
    for (int pane : {2, 3, 4}) {
        dialog->setPaneText(pane, "12345");
        dialog->statusBar()->layout()->activate();
        QLabel* label = panes[pane];
        EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance("12345")) << pane;
        EXPECT_FALSE(label->toolTip().isEmpty()) << pane;
    }
    // The name is cut short in the pane and whole in its tip and in what the pane holds.
    QLabel* root = panes[1];
    EXPECT_EQ(dialog->paneText(1).toStdString(), longName);
    EXPECT_LT(root->text().size(), 255);
    EXPECT_TRUE(root->text().endsWith(QChar(0x2026))) << root->text().toStdString();
    EXPECT_EQ(root->toolTip().toStdString(), longName);
    dialog->setPaneText(1, "Hull");
    EXPECT_EQ(root->text(), "Hull");
    EXPECT_TRUE(root->toolTip().isEmpty());
    dialog->button(kCommandCancel)->click();
}

TEST_F(ExportDialogWindow, TheSizeTheUserGaveIsKeptInItsOwnSectionAndComesBackAtTheNextOpening) {
    testing::HostBuilder host;
    testing::AddHullAndTurret(host);
    QSize opening;
    {
        auto dialog = open(host.get());
        opening = dialog->size();
        dialog->resize(opening + QSize(200, 120));
        dialog->button(kCommandCancel)->click();
    }
    EXPECT_EQ(testing::TestProfile().value("Window/Width").toInt(), opening.width() + 200);
    EXPECT_EQ(testing::TestProfile().value("Window/Height").toInt(), opening.height() + 120);
    EXPECT_FALSE(testing::StoredOption("Width").isValid()) << "the options' section stays as it is";
    auto again = open(host.get());
    EXPECT_EQ(again->size(), opening + QSize(200, 120));
    // The layout follows the kept size: the view reaches the status bar.
    const CCMPTreeCtrl* view = again->structureView();
    EXPECT_EQ(view->mapTo(again.get(), QPoint(0, view->height())).y(), again->statusBar()->geometry().top());
    again->button(kCommandCancel)->click();
}

}  // namespace
}  // namespace keelmark
