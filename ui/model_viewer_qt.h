#pragma once
// The viewer's window: a model file from disk in the structure view and the
// preview beside it, read only, with no export commands.

#include <QWidget>
#include <string>

#include "document/node_tree.h"

class QSplitter;

namespace keelmark {

class CCMPTreeCtrl;
class NodeTreeModel;
class PreviewPane;

class ModelViewer : public QWidget {
public:
    // The documents must outlive the window; `materials` may be null.
    ModelViewer(const NodeTree& model, const std::string& path, const NodeTree* materials, QWidget* parent = nullptr);

    CCMPTreeCtrl* structureView() const { return view_; }
    NodeTreeModel* treeModel() const { return model_; }
    PreviewPane* previewPane() const { return preview_; }

private:
    NodeTreeModel* model_;
    CCMPTreeCtrl* view_;
    PreviewPane* preview_;
};

}  // namespace keelmark
