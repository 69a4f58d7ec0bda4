#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeWidget>
#include <memory>

#include "resources/commands.h"
#include "tests/dialog_fixtures.h"
#include "tests/gui/gui_support.h"
#include "ui/export_dialog_qt.h"
#include "ui/node_tips.h"
#include "ui/structure_view_qt.h"

namespace keelmark {
namespace {

using testing::ModalScript;

class StructureView : public ::testing::Test {
protected:
    void SetUp() override {
        // A switch kept from an earlier test would change which nodes the document starts with.
        testing::ClearProfile();
        testing::AddHullAndTurret(host);
        dialog = std::make_unique<CCMPExportDlg>(host.get());
        // Watches every change from the first insertion on.
        tester = std::make_unique<QAbstractItemModelTester>(dialog->treeModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        script.setOwner(dialog.get());
        // Tall enough that the expanded items end above the viewport's lower edge, which a later
        // test double-clicks as empty space.
        dialog->resize(640, 900);
        dialog->show();
        dialog->initDialog();
        // pointOf depends on this: an item below a collapsed parent has no rectangle in the view.
        dialog->structureView()->expandAll();
    }

    std::string viewNames() const { return testing::ItemNames(*dialog->treeModel()); }
    std::string documentNames() const { return testing::DocumentNames(dialog->core().document()); }

    // The centre of the first item of that name, in the view's viewport.
    QPoint pointOf(const std::string& name) const {
        const UtfNode* node = dialog->core().document().findNode(name, nullptr, true, true);
        EXPECT_TRUE(node) << name;
        return dialog->structureView()->visualRect(dialog->treeModel()->indexOf(node)).center();
    }

    // The members are destroyed in reverse order: the tester before the dialog whose model it
    // watches, and the dialog before the host model it was built on.
    testing::HostBuilder host;
    ModalScript script;
    std::unique_ptr<CCMPExportDlg> dialog;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(StructureView, MirrorsTheDocumentThroughEveryChange) {
    EXPECT_EQ(viewNames(), documentNames());
    // Each of the four commands comes twice, so its nodes are both put in and taken out, with the
    // others in differing states.
    for (int id : {kCommandWire, kCommandNormals, kCommandVMeshData, kCommandTexturesInclude, kCommandWire,
                   kCommandVMeshData, kCommandTexturesInclude, kCommandNormals}) {
        dialog->runCommand(id);
        EXPECT_EQ(viewNames(), documentNames()) << "after command " << id;
    }
    EXPECT_TRUE(script.unexpected.empty());
}

// The view is told of each removal, so it lets go of the nodes that went:
// an index it kept on one does not outlive it.
TEST_F(StructureView, AnIndexOnARemovedNodeIsLetGo) {
    dialog->runCommand(kCommandWire);
    const UtfNode* wire = dialog->core().document().findNode("VMeshWire", nullptr, true, true);
    ASSERT_TRUE(wire);
    // Qt clears a persistent index only when the model announces the row's removal; without that
    // it would still point at the deleted node.
    const QPersistentModelIndex kept(dialog->treeModel()->indexOf(wire));
    dialog->structureView()->setCurrentIndex(kept);
    dialog->runCommand(kCommandWire);
    EXPECT_FALSE(dialog->core().document().findNode("VMeshWire", nullptr, true, true));
    EXPECT_FALSE(kept.isValid());
    EXPECT_EQ(viewNames(), documentNames());
}

TEST_F(StructureView, TipsShowTheRenderedTextUnderTheNodesNameWithTheInformationIcon) {
    const TipPopup& tip = dialog->structureView()->tipPopup();
    for (const char* name : {"Cmpnd", "Exporter Version", "Index"}) {
        dialog->structureView()->showTipAt(pointOf(name));
        const UtfNode* node = dialog->core().document().findNode(name, nullptr, true, true);
        ASSERT_TRUE(tip.isVisible()) << name;
        EXPECT_EQ(tip.title().toStdString(), name);
        EXPECT_EQ(tip.text(), QString::fromStdString(*RenderNodeTip(*node)).replace('\t', "    "));
        EXPECT_TRUE(tip.hasIcon());
    }
}

TEST(StructureViewTip, ALeafWithoutABlockShowsNoTipAndTheTitleStays) {
    NodeTree tree;
    NodeTreeModel model;
    model.show(tree);
    // From here on the tree reports each insertion to the model, so the nodes below reach the view
    // without another show().
    tree.setObserver(&model);
    UtfNode* top = tree.insertNode(nullptr, "\\", Position::last);
    const UtfNode* index = tree.appendLeaf(top, "Index", DataBlock{3, 0, 0, 0, 0, 0, 0, 0});
    const UtfNode* empty = tree.insertNode(top, "Empty", Position::last);
    CCMPTreeCtrl view;
    view.setNodeModel(&model);
    view.resize(300, 200);
    view.show();
    view.expandAll();
    const TipPopup& tip = view.tipPopup();
    view.showTipAt(view.visualRect(model.indexOf(index)).center());
    EXPECT_TRUE(tip.isVisible());
    EXPECT_EQ(tip.text(), "3");
    view.showTipAt(view.visualRect(model.indexOf(empty)).center());
    EXPECT_FALSE(tip.isVisible());
    EXPECT_EQ(tip.title(), "Index");
    // The model is declared after the tree and so destroyed first; the tree must let go of it
    // before that.
    tree.setObserver(nullptr);
}

TEST_F(StructureView, DoubleClickOnANodeOpensItsInformationAndOnEmptySpaceNothing) {
    QString summary, hex;
    // Queued before the double-click, because that call returns only once the modal window has
    // been closed by accept().
    script.then([&](QWidget* window) {
        auto* info = dynamic_cast<CInfoDlg*>(window);
        ASSERT_TRUE(info);
        for (int i = 0; i < info->summary()->topLevelItemCount(); ++i)
            summary += info->summary()->topLevelItem(i)->text(0) + "\n";
        hex = info->hexView();
        info->accept();
    });
    QWidget* viewport = dialog->structureView()->viewport();
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, pointOf("Index"));
    EXPECT_TRUE(script.done());
    EXPECT_TRUE(summary.startsWith("Name: Index\nData length: 8 bytes\n")) << summary.toStdString();
    EXPECT_TRUE(hex.startsWith("00000000  ")) << hex.toStdString();

    QTest::mouseDClick(viewport, Qt::LeftButton, {}, QPoint(viewport->width() / 2, viewport->height() - 4));
    QTest::qWait(50);
    EXPECT_TRUE(script.unexpected.empty());
}

// Widened, the information dialog gives its hex pane a whole row first, and
// the size it was given comes back at the next opening.
TEST(InformationDialog, WidenedItShowsWholeRowsAndKeepsItsSize) {
    NodeTree tree;
    const UtfNode* leaf = tree.appendLeaf(tree.insertNode(nullptr, "\\", Position::last), "Data", DataBlock(64, 7));
    MemoryProfile profile;
    QSize opening, widened;
    {
        CInfoDlg info(*leaf, nullptr, &profile);
        info.show();
        opening = info.size();
        EXPECT_LT(info.hex()->width(), info.fullRowWidth()) << "the template size shows part of a row";
        widened = opening + QSize(info.fullRowWidth() - info.hex()->width() + 40, 30);
        info.resize(widened);
        QCoreApplication::processEvents();
        EXPECT_GE(info.hex()->width(), info.fullRowWidth());
        EXPECT_LE(info.summary()->geometry().right(), info.hex()->geometry().left());
        EXPECT_LE(info.hex()->geometry().right(), info.width());
        info.accept();
    }
    EXPECT_EQ(profile.readInt("Window", "InfoWidth"), widened.width());
    CInfoDlg again(*leaf, nullptr, &profile);
    EXPECT_EQ(again.size(), widened);
}

TEST(HexDump, ShowsOffsetsBytesAndTextAndTellsWhatItLeftOut) {
    // 17 bytes make one full row of 16 and a second row at offset 0x10 with the last byte. 00, 01,
    // FF and 7F are not printable and show as dots. A limit of 16 leaves 1 byte to be counted.
    const DataBlock block{'D', 'D', 'S', ' ', 0, 1, 0xFF, 0x7F, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'};
    EXPECT_EQ(HexDump(block).toStdString(),
              "00000000  44 44 53 20 00 01 FF 7F 61 62 63 64 65 66 67 68  DDS ....abcdefgh\n"
              "00000010  69                                               i\n");
    EXPECT_EQ(HexDump(block, 16).toStdString(),
              "00000000  44 44 53 20 00 01 FF 7F 61 62 63 64 65 66 67 68  DDS ....abcdefgh\n"
              "... 1 more bytes\n");
}

}  // namespace
}  // namespace keelmark
