// The dialog's preview pane with an OpenGL context: these run under an X
// server (xvfb-run) on Qt's offscreen platform, which then gives one.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QTest>
#include <memory>

#include "preview/overlay.h"
#include "resources/commands.h"
#include "tests/dialog_fixtures.h"
#include "tests/gui/gui_support.h"
#include "ui/export_dialog_qt.h"
#include "ui/model_viewer_qt.h"
#include "ui/preview_pane_qt.h"
#include "ui/preview_view_qt.h"
#include "ui/structure_view_qt.h"
#include "utf/utf_reader.h"

namespace keelmark {
namespace {

class PreviewPaneWindow : public ::testing::Test {
protected:
    void SetUp() override { testing::ClearProfile(); }

    std::unique_ptr<CCMPExportDlg> open(msModel* host) {
        auto dialog = std::make_unique<CCMPExportDlg>(host);
        script.setOwner(dialog.get());
        dialog->resize(900, 500);
        dialog->show();
        dialog->initDialog();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        return dialog;
    }

    // The dialog on a hull with a turret and its hardpoints.
    std::unique_ptr<CCMPExportDlg> openHullAndTurret() {
        testing::AddHullAndTurret(ship);
        return open(ship.get());
    }

    static QImage Picture(const CCMPExportDlg& dialog) {
        return dialog.previewPane()->view()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    testing::ModalScript script;
    testing::HostBuilder ship;
};

TEST_F(PreviewPaneWindow, DrawsTheDocumentAndFollowsCenter) {
    auto dialog = openHullAndTurret();
    PreviewPane& pane = *dialog->previewPane();
    ASSERT_TRUE(pane.drawing()) << pane.statusLine().toStdString();
    EXPECT_EQ(pane.statusLine().toStdString(), "24 triangles, 3 hardpoints");
    const QImage before = Picture(*dialog);
    EXPECT_NE(before.pixel(before.width() / 2, before.height() / 2), before.pixel(0, 0)) << "nothing drawn";
    dialog->runCommand(kCommandCenter);
    EXPECT_NE(Picture(*dialog), before);
}

// A model without geometry does not build: the pane stays empty and says so.
TEST_F(PreviewPaneWindow, AModelWithoutGeometryShowsAnEmptyPaneWithALineSayingSo) {
    testing::HostBuilder host;
    script.answer(QMessageBox::Ok);  // the build's error
    auto dialog = open(host.get());
    PreviewPane& pane = *dialog->previewPane();
    ASSERT_TRUE(pane.drawing());
    EXPECT_EQ(pane.statusLine().toStdString(), "The model has no geometry to show.");
    const QImage picture = Picture(*dialog);
    EXPECT_EQ(picture.pixel(picture.width() / 2, picture.height() / 2), picture.pixel(0, 0));
}

// A click on a hardpoint's place selects its node; its node selected highlights it.
TEST_F(PreviewPaneWindow, AClickedHardpointSelectsItsNodeAndASelectedOneIsHighlighted) {
    auto dialog = openHullAndTurret();
    PreviewPane& pane = *dialog->previewPane();
    ASSERT_TRUE(pane.drawing());
    PreviewView& view = *pane.view();
    const preview::Scene& scene = pane.scene();
    ASSERT_FALSE(scene.hardpoints.empty());
    const preview::SceneHardpoint& target = scene.hardpoints.front();
    const auto at =
        preview::ProjectToPixel(view.camera().viewProjection(), target.position, view.width(), view.height());
    ASSERT_TRUE(at);
    const QPoint point(static_cast<int>((*at)[0]), static_cast<int>((*at)[1]));
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, point);
    const UtfNode* selected = dialog->treeModel()->nodeAt(dialog->structureView()->currentIndex());
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->name(), target.name);
    EXPECT_EQ(view.options().highlightHardpoint, std::optional<std::size_t>(0));
}

TEST_F(PreviewPaneWindow, TheViewKeysAndTheLevelOfASelectedNode) {
    auto dialog = openHullAndTurret();
    PreviewPane& pane = *dialog->previewPane();
    ASSERT_TRUE(pane.drawing());
    PreviewView& view = *pane.view();
    QTest::keyClick(&view, Qt::Key_1);
    EXPECT_GT(view.camera().eye().z, 0.0f);
    QTest::keyClick(&view, Qt::Key_1, Qt::ControlModifier);
    EXPECT_LT(view.camera().eye().z, 0.0f);
    QTest::keyClick(&view, Qt::Key_7);
    EXPECT_GT(view.camera().eye().y, std::abs(view.camera().eye().x));
    EXPECT_FALSE(pane.levelSelector()->isVisible()) << "one level";
}

// A file of two levels: the selector offers both, and a "Level1" node chosen draws level 1.
TEST(ModelViewerWindow, OpensOnAFileAndChoosesTheLevelOfTheSelectedNode) {
    testing::ScratchFolder folder;
    const std::string path = folder.file("Data/Ships/Hull.cmp");
    testing::HostBuilder fine, coarse;
    testing::AddHullAndTurret(fine);
    coarse.box("Hull", {-4, 0, -8}, {4, 2, 8});
    coarse.box("Turret", {-1, 2, -1}, {1, 3, 1});
    testing::ExportWithDialog(fine.get(), path);
    ExportOptions lod;
    lod.exportLOD = true;
    testing::ExportWithDialog(coarse.get(), path, lod);
    NodeTree model;
    ASSERT_TRUE(LoadUtfFile(path, model).ok());

    ModelViewer viewer(model, path, nullptr);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    PreviewPane& pane = *viewer.previewPane();
    ASSERT_TRUE(pane.drawing()) << pane.statusLine().toStdString();
    EXPECT_TRUE(pane.levelSelector()->isVisible());
    EXPECT_EQ(pane.levelSelector()->count(), 2);
    EXPECT_EQ(pane.scene().level, 0);
    const UtfNode* level1 = model.findNode("Level1", nullptr, true, true);
    ASSERT_NE(level1, nullptr);
    viewer.structureView()->setCurrentIndex(viewer.treeModel()->indexOf(level1));
    EXPECT_EQ(pane.scene().level, 1);
    EXPECT_EQ(pane.levelSelector()->currentIndex(), 1);
}

}  // namespace
}  // namespace keelmark
