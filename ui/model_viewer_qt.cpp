#include "ui/model_viewer_qt.h"

#include <QSplitter>
#include <QVBoxLayout>

#include "ui/preview_pane_qt.h"
#include "ui/structure_view_qt.h"

namespace keelmark {

namespace {

constexpr int kWidth = 1000, kHeight = 640;

}  // namespace

ModelViewer::ModelViewer(const NodeTree& model, const std::string& path, const NodeTree* materials, QWidget* parent)
    : QWidget(parent) {
    setWindowTitle(QString::fromStdString(path) + " - Keelmark viewer");
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    model_ = new NodeTreeModel(this);
    model_->show(model);
    view_ = new CCMPTreeCtrl(splitter);
    view_->setNodeModel(model_);
    preview_ = new PreviewPane(nullptr, splitter);
    splitter->addWidget(view_);
    splitter->addWidget(preview_);
    splitter->setStretchFactor(1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    resize(kWidth, kHeight);

    if (model.root()) view_->expand(model_->indexOf(model.root()));
    preview_->showDocument(model, path, materials);
    // The same links as in the export dialog: the node chosen is highlighted, a hardpoint clicked is chosen.
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { preview_->selectNode(model_->nodeAt(current)); });
    preview_->onHardpointPicked([this](const UtfNode* node) {
        const QModelIndex index = model_->indexOf(node);
        if (index.isValid()) view_->setCurrentIndex(index);
    });
}

}  // namespace keelmark
