#include "ui/structure_view_qt.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "resources/dialog_resources.h"
#include "ui/dialog_units_qt.h"
#include "ui/node_tips.h"
#include "ui/window_size_qt.h"

namespace keelmark {

namespace {

QString nodeName(const UtfNode& node) { return Latin1(node.name()); }

}  // namespace

// --- The model ---

void NodeTreeModel::show(const NodeTree& tree) {
    // The reset makes views drop their old indexes, which point at nodes of the tree shown before.
    // Only the new tree's address is kept, so it must outlive its use here.
    beginResetModel();
    tree_ = &tree;
    endResetModel();
}

// Null stands for the invisible root above the top-level nodes; index() passes it on to
// firstChild() to reach them.
const UtfNode* NodeTreeModel::nodeAt(const QModelIndex& index) const {
    return index.isValid() ? static_cast<const UtfNode*>(index.internalPointer()) : nullptr;
}

QModelIndex NodeTreeModel::indexOf(const UtfNode* node) const {
    // An invalid index is what Qt expects as the parent of a top-level row.
    if (!node) return {};
    return createIndex(static_cast<int>(tree_->rowOf(node)), 0, const_cast<UtfNode*>(node));
}

QModelIndex NodeTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!tree_ || row < 0 || column != 0 || (parent.isValid() && parent.column() != 0)) return {};
    const UtfNode* child = tree_->firstChild(nodeAt(parent));
    // Running out of siblings leaves child null, so row 2 under a parent with two children gives
    // an invalid index.
    for (int i = 0; child && i < row; ++i) child = child->nextSibling();
    return child ? createIndex(row, 0, const_cast<UtfNode*>(child)) : QModelIndex();
}

QModelIndex NodeTreeModel::parent(const QModelIndex& child) const {
    const UtfNode* node = nodeAt(child);
    return node ? indexOf(node->parent()) : QModelIndex();
}

int NodeTreeModel::rowCount(const QModelIndex& parent) const {
    if (!tree_ || (parent.isValid() && parent.column() != 0)) return 0;
    if (const UtfNode* node = nodeAt(parent)) return static_cast<int>(node->childCount());
    int count = 0;
    // Top-level nodes have no parent to ask for a count, so the sibling chain from root() is
    // walked.
    for (const UtfNode* top = tree_->root(); top; top = top->nextSibling()) ++count;
    return count;
}

int NodeTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant NodeTreeModel::data(const QModelIndex& index, int role) const {
    const UtfNode* node = nodeAt(index);
    if (!node || role != Qt::DisplayRole) return {};
    return nodeName(*node);
}

void NodeTreeModel::aboutToInsert(const UtfNode* parent, std::size_t row) {
    // Has to run before the tree changes, with inserted() closing it afterwards. First and last
    // row are the same because one node is announced at a time.
    beginInsertRows(indexOf(parent), static_cast<int>(row), static_cast<int>(row));
}

void NodeTreeModel::inserted(const UtfNode*) { endInsertRows(); }

void NodeTreeModel::aboutToRemove(const UtfNode* node) {
    // The row and the parent are taken while the node is still in the tree; removed() then only
    // closes the removal.
    const int row = static_cast<int>(tree_->rowOf(node));
    beginRemoveRows(indexOf(node->parent()), row, row);
}

void NodeTreeModel::removed(const UtfNode*, std::size_t) { endRemoveRows(); }

void NodeTreeModel::renamed(const UtfNode* node) {
    const QModelIndex at = indexOf(node);
    // The signal is named with its class because this class's own dataChanged(const UtfNode*)
    // hides it.
    emit QAbstractItemModel::dataChanged(at, at, {Qt::DisplayRole});
}

// The label stays; a tip is rendered anew from the block each time it is asked for.
void NodeTreeModel::dataChanged(const UtfNode*) {}

// --- Paths of names ---

namespace {

// The top-level nodes, or the children of `parent`.
const UtfNode* firstBelow(const NodeTree& tree, const UtfNode* parent) {
    return parent ? parent->firstChild() : tree.root();
}

}  // namespace

NodePath PathOf(const UtfNode* node) {
    NodePath path;
    for (; node; node = node->parent()) {
        int before = 0;
        for (const UtfNode* s = node->previousSibling(); s; s = s->previousSibling()) {
            before += s->name() == node->name() ? 1 : 0;
        }
        path.emplace_back(std::string(node->name()), before);
    }
    return {path.rbegin(), path.rend()};
}

const UtfNode* NodeAtPath(const NodeTree& tree, const NodePath& path) {
    const UtfNode* node = nullptr;
    for (const auto& [name, before] : path) {
        int seen = 0;
        const UtfNode* found = nullptr;
        for (const UtfNode* n = firstBelow(tree, node); n && !found; n = n->nextSibling()) {
            if (n->name() == name && seen++ == before) found = n;
        }
        if (!found) return nullptr;
        node = found;
    }
    return node;
}

// --- The tip ---

TipPopup::TipPopup() : QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setAutoFillBackground(true);
    setPalette(QToolTip::palette());
    icon_ = new QLabel(this);
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(side, side));
    title_ = new QLabel(this);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    text_ = new QLabel(this);
    // Block contents may look like markup; plain text keeps the label from interpreting them.
    text_->setTextFormat(Qt::PlainText);
    auto* head = new QHBoxLayout;
    head->addWidget(icon_);
    head->addWidget(title_, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->addLayout(head);
    layout->addWidget(text_);
}

void TipPopup::showTip(const QString& title, const QString& text, const QPoint& at) {
    title_->setText(title);
    QString shown = text;
    // replace() changes the string in place, hence the copy of the const argument.
    text_->setText(shown.replace('\t', "    "));
    // The one popup is reused, so it is fitted to the new text before it is placed.
    adjustSize();
    move(at);
    show();
    raise();
}

QString TipPopup::title() const { return title_->text(); }
QString TipPopup::text() const { return text_->text(); }
bool TipPopup::hasIcon() const { return !icon_->pixmap().isNull(); }

// --- The view ---

CCMPTreeCtrl::CCMPTreeCtrl(QWidget* parent) : QTreeView(parent) {
    setHeaderHidden(true);
    setRootIsDecorated(true);
    // Lets the view measure one row instead of each, which holds as long as the labels are all
    // equally high.
    setUniformRowHeights(true);
    setFrameShape(QFrame::StyledPanel);
    setEditTriggers(NoEditTriggers);
    setExpandsOnDoubleClick(true);
}

void CCMPTreeCtrl::setNodeModel(NodeTreeModel* model) {
    // Kept beside the base class's pointer so that nodeAt() can be called without a cast.
    // setModel() does not take ownership.
    model_ = model;
    setModel(model);
}

void CCMPTreeCtrl::showTipAt(const QPoint& position) {
    const QModelIndex index = indexAt(position);
    const UtfNode* node = model_ ? model_->nodeAt(index) : nullptr;
    if (!node) return tip_.hide();
    const std::optional<std::string> text = RenderNodeTip(*node);
    // A leaf without a block has nothing to show; the popup keeps its last title.
    if (!text) return tip_.hide();
    tipIndex_ = index;
    tip_.showTip(nodeName(*node), Latin1(*text), viewport()->mapToGlobal(position) + QPoint(12, 16));
}

TreeViewState CCMPTreeCtrl::viewState() const {
    TreeViewState state;
    const NodeTree* tree = model_ ? model_->tree() : nullptr;
    if (!tree) return state;
    for (const UtfNode* n = tree->root(); n; n = NodeTree::nextInDocumentOrder(n)) {
        if (n->firstChild() && isExpanded(model_->indexOf(n))) state.expanded.push_back(PathOf(n));
    }
    if (const UtfNode* selected = model_->nodeAt(currentIndex())) state.selected = PathOf(selected);
    if (const UtfNode* top = model_->nodeAt(indexAt(QPoint(1, 1)))) state.top = PathOf(top);
    return state;
}

void CCMPTreeCtrl::restoreViewState(const TreeViewState& state) {
    const NodeTree* tree = model_ ? model_->tree() : nullptr;
    if (!tree) return;
    for (const NodePath& path : state.expanded) {
        if (const UtfNode* node = NodeAtPath(*tree, path)) expand(model_->indexOf(node));
    }
    if (const UtfNode* selected = state.selected.empty() ? nullptr : NodeAtPath(*tree, state.selected)) {
        setCurrentIndex(model_->indexOf(selected));
    }
    if (const UtfNode* top = state.top.empty() ? nullptr : NodeAtPath(*tree, state.top)) {
        scrollTo(model_->indexOf(top), PositionAtTop);
    }
}

bool CCMPTreeCtrl::viewportEvent(QEvent* event) {
    switch (event->type()) {
    // Returning true ends the handling here, so the base class shows no tooltip of its own. The
    // other events go on to it after the tip is hidden.
    case QEvent::ToolTip: showTipAt(static_cast<QHelpEvent*>(event)->pos()); return true;
    case QEvent::MouseMove:
        if (tip_.isVisible() && indexAt(static_cast<QMouseEvent*>(event)->position().toPoint()) != tipIndex_) {
            tip_.hide();
        }
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel: tip_.hide(); break;
    default: break;
    }
    return QTreeView::viewportEvent(event);
}

void CCMPTreeCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    tip_.hide();
    if (const UtfNode* node = model_ ? model_->nodeAt(indexAt(event->position().toPoint())) : nullptr) {
        CInfoDlg info(*node, this, profile_);
        info.exec();
    }
    QTreeView::mouseDoubleClickEvent(event);
}

// --- The information dialog ---

CInfoDlg::CInfoDlg(const UtfNode& node, QWidget* parent, Profile* profile) : QDialog(parent), profile_(profile) {
    const resources::DialogTemplate& layout = resources::InfoDialogTemplate();
    setFont(TemplateFont(layout));
    const DialogUnits units(font());
    setWindowTitle(Latin1(layout.caption) + " - " + nodeName(node));
    opening_ = units.size(layout.width, layout.height);
    resize(opening_);
    setSizeGripEnabled(true);

    summary_ = new QTreeWidget(this);
    summary_->setHeaderHidden(true);
    summary_->setRootIsDecorated(false);
    summary_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    new QTreeWidgetItem(summary_, {"Name: " + nodeName(node)});
    const DataBlock* block = node.data();
    new QTreeWidgetItem(summary_, {block ? QString("Data length: %1 bytes").arg(block->size())
                                         : QString("No data block, %1 children").arg(node.childCount())});
    if (auto tip = RenderNodeTip(node)) {
        for (const QString& line : Latin1(*tip).split('\n', Qt::SkipEmptyParts)) {
            new QTreeWidgetItem(summary_, {QString(line).replace('\t', ' ')});
        }
    }
    hex_ = new QPlainTextEdit(this);
    hex_->setReadOnly(true);
    hex_->setLineWrapMode(QPlainTextEdit::NoWrap);
    hex_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    hex_->setPlainText(block ? HexDump(*block) : QString());

    for (const resources::ControlTemplate& control : layout.controls) {
        const QRect place = units.rect(control.rect);
        if (control.id == resources::kInfoTreeControlId) {
            summary_->setGeometry(place);
            continue;
        }
        auto* button = new QPushButton(Latin1(control.text), this);
        button->setGeometry(place);
        button->setDefault(control.id == 1);
        connect(button, &QPushButton::clicked, this, control.id == 1 ? &QDialog::accept : &QDialog::reject);
        buttons_.push_back(button);
        buttonsAt_.push_back(place);
    }
    // The hex view fills the room right of the summary and above the buttons.
    const QRect tree = summary_->geometry();
    hex_->setGeometry(tree.right() + units.x(5), tree.top(), width() - tree.right() - units.x(12),
                      units.y(155) - tree.top());
    summaryAt_ = summary_->geometry();
    hexAt_ = hex_->geometry();
    RestoreWindowSize(*this, profile_, "Info");
}

int CInfoDlg::fullRowWidth() const {
    const QString row = QString(8 + 2, '0') + QString(16 * 3, '0') + QString(1 + 16, '0');
    const int text = hex_->fontMetrics().horizontalAdvance(row);
    const int margins = 2 * (hex_->frameWidth() + static_cast<int>(hex_->document()->documentMargin())) + 4;
    return text + margins + hex_->verticalScrollBar()->sizeHint().width();
}

// The controls keep their distances to the edges the template gives. Width
// beyond the opening one goes to the hex pane until it shows a whole row,
// then half to each pane; height goes to both panes.
void CInfoDlg::layOut() {
    const int wider = std::max(0, width() - opening_.width());
    const int taller = std::max(0, height() - opening_.height());
    const int hexShort = std::max(0, fullRowWidth() - hexAt_.width());
    const int toHex = std::min(wider, hexShort) + std::max(0, wider - hexShort) / 2;
    const int toSummary = wider - toHex;
    summary_->setGeometry(summaryAt_.adjusted(0, 0, toSummary, taller));
    hex_->setGeometry(hexAt_.adjusted(toSummary, 0, wider, taller));
    for (std::size_t i = 0; i < buttons_.size(); ++i) buttons_[i]->setGeometry(buttonsAt_[i].translated(wider, taller));
}

void CInfoDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!hexAt_.isEmpty()) layOut();
}

void CInfoDlg::done(int result) {
    KeepWindowSize(*this, profile_, "Info");
    QDialog::done(result);
}

QString CInfoDlg::hexView() const { return hex_->toPlainText(); }

QString HexDump(const DataBlock& block, std::size_t limit) {
    QString out;
    // At most `limit` bytes are dumped; the last line of the text then says how many were left
    // out.
    const std::size_t shown = std::min(block.size(), limit);
    for (std::size_t line = 0; line < shown; line += 16) {
        out += QString("%1  ").arg(line, 8, 16, QChar('0')).toUpper();
        QString ascii;
        for (std::size_t i = line; i < line + 16; ++i) {
            if (i < shown) {
                out += QString("%1 ").arg(int{block[i]}, 2, 16, QChar('0')).toUpper();
                // Printable ASCII, 0x20 to 0x7E, is shown as it is, and other bytes as a dot.
                ascii += block[i] >= 0x20 && block[i] < 0x7F ? QChar(block[i]) : QChar('.');
            } else {
                // Blanks fill a short last row so that its characters line up with those above: 20
                // bytes give a second row of 4 bytes and 12 blanks.
                out += "   ";
            }
        }
        out += ' ' + ascii + '\n';
    }
    if (shown < block.size()) out += QString("... %1 more bytes\n").arg(block.size() - shown);
    return out;
}

}  // namespace keelmark
