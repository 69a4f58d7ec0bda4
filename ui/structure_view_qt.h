#pragma once
// The structure view: an item model that mirrors the export document change by
// change, the tree view over it with its info tips, and the information dialog
// a double-click on a node opens.

#include <QAbstractItemModel>
#include <QDialog>
#include <QFrame>
#include <QTreeView>

#include <string>
#include <utility>
#include <vector>

#include "document/node_tree.h"
#include "ui/profile.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace keelmark {

// One item per node, labelled with the node's name; a single column. It is
// made before the document it shows, so that the document can be told of it
// as its observer when it is made; it shows no items until then.
class NodeTreeModel : public QAbstractItemModel, public TreeObserver {
public:
    explicit NodeTreeModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}

    // Shows the document's nodes from now on.
    void show(const NodeTree& tree);

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const UtfNode* nodeAt(const QModelIndex& index) const;
    QModelIndex indexOf(const UtfNode* node) const;
    const NodeTree* tree() const { return tree_; }

    // TreeObserver
    void aboutToInsert(const UtfNode* parent, std::size_t row) override;
    void inserted(const UtfNode* node) override;
    void aboutToRemove(const UtfNode* node) override;
    void removed(const UtfNode* parent, std::size_t row) override;
    void renamed(const UtfNode* node) override;
    void dataChanged(const UtfNode* node) override;

private:
    const NodeTree* tree_ = nullptr;
};

// The info tip's own window: the information icon, the node's name as its
// title and the rendered text below.
class TipPopup : public QFrame {
public:
    TipPopup();
    void showTip(const QString& title, const QString& text, const QPoint& at);
    QString title() const;
    QString text() const;
    bool hasIcon() const;

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* text_;
};

// A node by the names on the way to it from the top level, each with the
// count of same-named siblings before it, so that it is found again in a
// document built anew.
using NodePath = std::vector<std::pair<std::string, int>>;

NodePath PathOf(const UtfNode* node);
// The node at the path in `tree`; null when the document has none there.
const UtfNode* NodeAtPath(const NodeTree& tree, const NodePath& path);

// What the user sees of the tree, held by paths of names.
struct TreeViewState {
    std::vector<NodePath> expanded;
    NodePath selected, top;  // empty: none
};

class CCMPTreeCtrl : public QTreeView {
public:
    explicit CCMPTreeCtrl(QWidget* parent = nullptr);

    NodeTreeModel* nodeModel() const { return model_; }
    void setNodeModel(NodeTreeModel* model);
    const TipPopup& tipPopup() const { return tip_; }
    // The tip of the node at `position` in the viewport, as the pointer resting there asks for it.
    void showTipAt(const QPoint& position);
    // The expanded nodes, the selection and the node at the top of the view,
    // kept across a command that builds the document anew: restoring expands
    // each node that is there again, and selects and scrolls to the others
    // where they are; a node that is gone simply is not shown.
    TreeViewState viewState() const;
    void restoreViewState(const TreeViewState& state);
    // The profile the information dialog keeps its size in; none: not kept.
    void setProfile(Profile* profile) { profile_ = profile; }

protected:
    bool viewportEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    NodeTreeModel* model_ = nullptr;
    Profile* profile_ = nullptr;
    TipPopup tip_;
    QPersistentModelIndex tipIndex_;
};

// The node's name, its data length, its tip and its block in hex. It opens
// at its template size, then at the size kept in `profile` (none: not kept);
// widened, it gives the hex pane the room of a whole 16-byte row first.
class CInfoDlg : public QDialog {
public:
    CInfoDlg(const UtfNode& node, QWidget* parent = nullptr, Profile* profile = nullptr);

    const QTreeWidget* summary() const { return summary_; }
    const QPlainTextEdit* hex() const { return hex_; }
    QString hexView() const;
    // The width the hex pane needs to show a whole row of 16 bytes.
    int fullRowWidth() const;

    void done(int result) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    Profile* profile_;
    QTreeWidget* summary_;
    QPlainTextEdit* hex_;
    std::vector<QPushButton*> buttons_;
    QSize opening_;            // the template size
    QRect summaryAt_, hexAt_;  // where the template puts them
    std::vector<QRect> buttonsAt_;
};

// A block as lines of 16 bytes: the offset, the bytes in hex, and the bytes as
// printable ASCII; at most `limit` bytes, then a line telling how many follow.
QString HexDump(const DataBlock& block, std::size_t limit = 64 * 1024);

}  // namespace keelmark
