#include "ui/export_dialog_qt.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QToolButton>
#include <algorithm>
#include <array>
#include <utility>

#include "resources/commands.h"
#include "ui/dialog_units_qt.h"
#include "ui/preview_pane_qt.h"
#include "ui/qt_dialog_site_qt.h"
#include "ui/settings_profile_qt.h"
#include "ui/structure_view_qt.h"
#include "ui/window_size_qt.h"

// The compiled-in resources must be registered by name outside any namespace.
static void registerKeelmarkResources() { Q_INIT_RESOURCE(keelmark); }

namespace keelmark {

namespace {

// The commands whose menu item carries a check mark (and whose toolbar button
// shows it as its pressed state).
constexpr std::array<int, 9> kCheckedCommands{
    kCommandTexturesInclude,      kCommandTexturesExport,     kCommandNormals,        kCommandWire, kCommandVMeshData,
    kCommandPromptOverwriteModel, kCommandPromptOverwriteMat, kCommandPromptTextures, kCommandLod,
};

bool hasCheckMark(int id) {
    return std::find(kCheckedCommands.begin(), kCheckedCommands.end(), id) != kCheckedCommands.end();
}

constexpr const char* kCommandProperty = "keelmarkCommand";
// A popup's item: the command of the popup's first item decides whether it is enabled.
constexpr const char* kFirstCommandProperty = "keelmarkFirstCommand";

constexpr int kViewGap = 5;                  // between the toolbar and the structure view
constexpr int kFilenameSlotShortfall = 256;  // the Filename slot: client width less this
constexpr int kButtonSlotWidth = 75;         // the Export and Cancel slots
constexpr int kPaneMargin = 8;               // a status pane's frame and padding

int firstCommand(std::span<const resources::MenuItem> items) {
    if (items.empty()) return 0;
    return items.front().items.empty() ? items.front().id : firstCommand(items.front().items);
}

int commandOf(const QObject* object) {
    const QVariant id = object->property(kCommandProperty);
    return id.isValid() ? id.toInt() : 0;
}

}  // namespace

// --- The toolbar ---

void CDlgToolBar::idleUpdate(CommandUiTarget& target) {
    if (!isVisible() || !parentWidget()) return;
    for (QAction* action : actions()) {
        if (commandOf(action)) target.updateCommandUi(action);
    }
}

// --- Construction ---

CCMPExportDlg::CCMPExportDlg(msModel* host, QWidget* parent) : QDialog(parent) {
    registerKeelmarkResources();
    const resources::DialogTemplate& layout = resources::ExportDialogTemplate();
    setFont(TemplateFont(layout));
    setWindowTitle(Latin1(layout.caption));
    setSizeGripEnabled(true);

    profile_ = std::make_unique<SettingsProfile>();
    site_ = std::make_unique<QtDialogSite>(*this, *profile_);
    // The document takes the view's model as its observer when the core makes it.
    model_ = new NodeTreeModel(this);
    core_ = std::make_unique<ExportDialogCore>(host, *site_);
    model_->show(core_->document());

    // The controls stand where the template puts them until the bars take them over.
    const DialogUnits units(font());
    for (const resources::ControlTemplate& control : layout.controls) {
        if (control.id == resources::kTreeControlId) {
            splitter_ = new QSplitter(Qt::Horizontal, this);
            view_ = new CCMPTreeCtrl(splitter_);
            view_->setNodeModel(model_);
            view_->setProfile(profile_.get());
            preview_ = new PreviewPane(host, splitter_);
            splitter_->addWidget(view_);
            splitter_->addWidget(preview_);
            splitter_->setChildrenCollapsible(false);
            splitter_->setGeometry(units.rect(control.rect));
            connectPreview();
            continue;
        }
        auto* button = new QPushButton(Latin1(control.text), this);
        button->setObjectName(Latin1(control.text));
        button->setProperty(kCommandProperty, control.id);
        button->setGeometry(units.rect(control.rect));
        button->setDefault(control.id == kCommandExport);
        button->setAutoDefault(false);
        button->installEventFilter(this);
        connect(button, &QPushButton::clicked, this, [this, id = control.id] { runCommand(id); });
        buttons_.push_back(button);
    }
    createMenu();
    resize(units.size(layout.width, layout.height) + QSize(0, menuBar_->sizeHint().height()));
}

CCMPExportDlg::~CCMPExportDlg() {
    // The document goes before the view that mirrors it.
    core_.reset();
}

void CCMPExportDlg::initDialog() {
    if (initialised_) return;
    initialised_ = true;
    // Without its bars the dialog opens empty, the buttons where the template puts them.
    if (!createToolBar()) return;
    createStatusBar();
    toolBar_->show();
    statusBar_->show();
    layOut();
    core_->open();
    idleUpdate();
    RestoreWindowSize(*this, profile_.get(), "");
}

int CCMPExportDlg::exec() {
    initDialog();
    const int result = QDialog::exec();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    return result;
}

QString CCMPExportDlg::profileFile() const { return profile_->fileName(); }

// --- The preview ---

// A node chosen in the structure view is highlighted in the preview; a
// hardpoint clicked in the preview becomes the structure view's node.
void CCMPExportDlg::connectPreview() {
    connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { preview_->selectNode(model_->nodeAt(current)); });
    preview_->onHardpointPicked([this](const UtfNode* node) {
        const QModelIndex index = model_->indexOf(node);
        if (index.isValid()) view_->setCurrentIndex(index);
    });
}

void CCMPExportDlg::showDocument(const NodeTree& document) {
    preview_->showDocument(document, core_ ? core_->build().exportPath : std::string());
}

// --- The menu ---

void CCMPExportDlg::createMenu() {
    menuBar_ = new QMenuBar(this);
    menuBar_->setNativeMenuBar(false);
    for (const resources::MenuItem& top : resources::MenuBar()) {
        QMenu* menu = menuBar_->addMenu(Latin1(top.text));
        addMenuItems(menu, top.items);
    }
}

void CCMPExportDlg::addMenuItems(QMenu* menu, std::span<const resources::MenuItem> items) {
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { updatePopup(menu); });
    connect(menu, &QMenu::hovered, this, [this](QAction* action) {
        if (int id = commandOf(action)) setPaneText(0, Latin1(resources::HelpText(id)));
    });
    for (const resources::MenuItem& item : items) {
        if (!item.items.empty()) {
            QMenu* popup = menu->addMenu(Latin1(item.text));
            popup->menuAction()->setProperty(kFirstCommandProperty, firstCommand(item.items));
            addMenuItems(popup, item.items);
            continue;
        }
        QAction* action = menu->addAction(Latin1(item.text));
        action->setProperty(kCommandProperty, item.id);
        action->setCheckable(hasCheckMark(item.id));
        connect(action, &QAction::triggered, this, [this, id = item.id] { runCommand(id); });
        menuActions_.push_back(action);
    }
}

QAction* CCMPExportDlg::menuAction(int id) const {
    for (QAction* action : menuActions_) {
        if (commandOf(action) == id) return action;
    }
    return nullptr;
}

// --- The toolbar ---

bool CCMPExportDlg::createToolBar() {
    QPixmap strip(resources::kToolbarStrip);
    if (strip.isNull()) return false;
    toolBar_ = new CDlgToolBar(this);
    toolBar_->setMovable(false);
    // Slots side by side, as the dialog's width at opening was measured for them.
    toolBar_->layout()->setSpacing(0);
    toolBar_->setContentsMargins(0, 0, 0, 0);
    const int side = resources::kToolbarImageSize;
    toolBar_->setIconSize(QSize(side, side));
    strip.setMask(strip.createMaskFromColor(QColor(255, 0, 255)));
    const int clientWidth = width();
    const std::span<const int> buttons = resources::ToolbarButtons();
    for (std::size_t slot = 0; slot < buttons.size(); ++slot) {
        const int id = buttons[slot];
        if (id == kCommandFilename || id == kCommandExport || id == kCommandCancel) {
            holdButtonInToolBar(id, id == kCommandFilename ? clientWidth - kFilenameSlotShortfall : kButtonSlotWidth);
            continue;
        }
        const QAction* item = menuAction(id);
        QAction* action = toolBar_->addAction(QIcon(strip.copy(static_cast<int>(slot) * side, 0, side, side)),
                                              item ? item->text() : QString());
        action->setProperty(kCommandProperty, id);
        action->setCheckable(hasCheckMark(id));
        connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
        QWidget* tool = toolBar_->widgetForAction(action);
        tool->setProperty(kCommandProperty, id);
        tool->installEventFilter(this);
    }
    return true;
}

// The slot is a holder as wide as given; the button sits 1 pixel inside it on every side.
void CCMPExportDlg::holdButtonInToolBar(int id, int width) {
    QPushButton* held = button(id);
    const QList<QAction*> tools = toolBar_->actions();
    const int height =
        tools.isEmpty() ? held->height() + 2 : toolBar_->widgetForAction(tools.front())->sizeHint().height();
    auto* slot = new QWidget(toolBar_);
    slot->setFixedSize(std::max(width, 2), height);
    held->setParent(slot);
    held->setGeometry(1, 1, std::max(width, 2) - 2, height - 2);
    held->show();
    toolBar_->addWidget(slot);
}

QPushButton* CCMPExportDlg::button(int id) const {
    for (QPushButton* held : buttons_) {
        if (commandOf(held) == id) return held;
    }
    return nullptr;
}

QAction* CCMPExportDlg::toolAction(int id) const {
    if (!toolBar_) return nullptr;
    for (QAction* action : toolBar_->actions()) {
        if (commandOf(action) == id) return action;
    }
    return nullptr;
}

// --- The status bar ---

// What the count panes show, in their tool tips.
constexpr const char* kPaneTips[] = {
    "The meshes of the mesh library entry: one for each part and material",
    "The triangles of the mesh library entry",
    "The vertices of the mesh library entry",
};
constexpr const char* kWidestCount = "99999";  // a count pane shows five digits whole

void CCMPExportDlg::createStatusBar() {
    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(false);
    statusBar_->setFont(font());
    auto* help = new QLabel(statusBar_);
    help->setFrameStyle(QFrame::Panel | QFrame::Raised);
    statusBar_->addWidget(help, 1);
    panes_.push_back(help);
    for (std::string_view sizing : resources::StatusPaneSizingTexts()) {
        auto* pane = new QLabel(statusBar_);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        const bool counts = panes_.size() > static_cast<std::size_t>(StatusPane::rootPart);
        const QString widest = counts ? kWidestCount : QString();
        const QFontMetrics metrics = pane->fontMetrics();
        pane->setMinimumWidth(std::max(metrics.horizontalAdvance(Latin1(sizing)), metrics.horizontalAdvance(widest)) +
                              kPaneMargin);
        if (counts) pane->setToolTip(kPaneTips[panes_.size() - static_cast<std::size_t>(StatusPane::meshes)]);
        statusBar_->addPermanentWidget(pane);
        panes_.push_back(pane);
    }
    paneTexts_.resize(panes_.size());
}

QString CCMPExportDlg::paneText(int pane) const {
    return pane >= 0 && static_cast<std::size_t>(pane) < paneTexts_.size() ? paneTexts_[pane] : QString();
}

void CCMPExportDlg::setPaneText(int pane, const QString& text) {
    if (pane < 0 || static_cast<std::size_t>(pane) >= panes_.size()) return;
    paneTexts_[pane] = text;
    if (pane == static_cast<int>(StatusPane::rootPart)) return showRootPart();
    panes_[pane]->setText(text);
}

// The root part's name grows its pane up to a third of the dialog's width and
// is cut short beyond, the whole name in the pane's tool tip.
void CCMPExportDlg::showRootPart() {
    QLabel* pane = panes_[static_cast<int>(StatusPane::rootPart)];
    const QString& name = paneTexts_[static_cast<int>(StatusPane::rootPart)];
    const int room = std::max(pane->minimumWidth(), width() / 3) - kPaneMargin;
    const QString shown = pane->fontMetrics().elidedText(name, Qt::ElideRight, room);
    pane->setText(shown);
    pane->setToolTip(shown == name ? QString() : name);
}

// --- Layout ---

// The structure view and the preview beside it fill the client area between
// the toolbar (and a gap of 5 pixels) and the status bar; the bars span the width.
void CCMPExportDlg::layOut() {
    if (!toolBar_ || !statusBar_) return;
    const int top = menuBar_->sizeHint().height();
    const int toolBarHeight = toolBar_->sizeHint().height();
    const int statusHeight = statusBar_->sizeHint().height();
    menuBar_->setGeometry(0, 0, width(), top);
    toolBar_->setGeometry(0, top, width(), toolBarHeight);
    splitter_->setGeometry(0, top + toolBarHeight + kViewGap, width(),
                           height() - top - toolBarHeight - statusHeight - kViewGap);
    statusBar_->setGeometry(0, height() - statusHeight, width(), statusHeight);
}

// The toolbar updates only while it is shown; the options set while the
// dialog opened show from its first frame.
void CCMPExportDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (toolBar_ && core_->result() == ExportDialogCore::Result::open) idleUpdate();
}

void CCMPExportDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (event->size().width() <= 0 || event->size().height() <= 0) return;
    layOut();
    if (statusBar_) showRootPart();
}

// The size the user gave the dialog is kept for the next opening.
void CCMPExportDlg::done(int result) {
    if (toolBar_) KeepWindowSize(*this, profile_.get(), "");
    QDialog::done(result);
}

// --- Help texts ---

// A tip asked for by a toolbar button shows the button's help text in pane 0
// instead of a tip window.
bool CCMPExportDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        if (int id = commandOf(watched)) {
            setPaneText(0, Latin1(resources::HelpText(id)));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- Commands ---

void CCMPExportDlg::runCommand(int id) {
    if (!toolBar_ || core_->result() != ExportDialogCore::Result::open) {
        // A dialog that opened without its bars has no document; its buttons only close it.
        if (!toolBar_ && (id == kCommandExport || id == kCommandCancel))
            done(id == kCommandExport ? Accepted : Rejected);
        return;
    }
    // An exception must not pass through Qt's event loop: the dialog closes
    // and exec() throws it on once the loop has ended.
    try {
        const TreeViewState state = view_->viewState();
        core_->command(id);
        view_->restoreViewState(state);
    } catch (...) {
        failure_ = std::current_exception();
        return done(Rejected);
    }
    finishCommand();
}

void CCMPExportDlg::finishCommand() {
    switch (core_->result()) {
    case ExportDialogCore::Result::exported: return done(Accepted);
    case ExportDialogCore::Result::cancelled: return done(Rejected);
    case ExportDialogCore::Result::open: return idleUpdate();
    }
}

// Escape and the window's close button cancel as the Cancel button does.
void CCMPExportDlg::reject() {
    if (toolBar_ && core_->result() == ExportDialogCore::Result::open) return runCommand(kCommandCancel);
    QDialog::reject();
}

void CCMPExportDlg::idleUpdate() {
    toolBar_->idleUpdate(*this);
    for (QAction* action : menuBar_->actions()) {
        if (QMenu* menu = action->menu()) updatePopup(menu);
    }
}

void CCMPExportDlg::updatePopup(QMenu* menu) {
    for (QAction* action : menu->actions()) updateCommandUi(action);
}

void CCMPExportDlg::updateCommandUi(QAction* action) {
    if (const QVariant first = action->property(kFirstCommandProperty); first.isValid()) {
        action->setEnabled(core_->isEnabled(first.toInt()));
        return;
    }
    const int id = commandOf(action);
    if (!id) return;
    action->setEnabled(core_->isEnabled(id));
    if (action->isCheckable()) action->setChecked(core_->isChecked(id));
}

}  // namespace keelmark
