#pragma once
// Helpers of the dialog tests: the scratch profile, a script that answers the
// modal windows the dialog opens (message boxes, the file chooser, the
// information dialog) from a timer, and the structure view's items as names.

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "document/node_tree.h"
#include "ui/settings_profile_qt.h"

namespace keelmark::testing {

inline QSettings TestProfile() {
    return QSettings(QSettings::IniFormat, QSettings::UserScope, kProfileOrganisation, kProfileApplication);
}

inline void ClearProfile() {
    QSettings profile = TestProfile();
    profile.clear();
    profile.sync();
}

inline void StoreOption(const QString& key, const QVariant& value) {
    QSettings profile = TestProfile();
    profile.setValue("Options/" + key, value);
    profile.sync();
}

inline QVariant StoredOption(const QString& key) { return TestProfile().value("Options/" + key); }

// What a message box of the Qt dialog showed.
struct ShownBox {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the modal windows that open while it lives, in order, one handler
// each. A handler gets the window and closes it.
class ModalScript {
public:
    using Handler = std::function<void(QWidget*)>;

    ModalScript() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(10);
    }
    // Every window other than `owner` counts; the owner is the dialog under test.
    void setOwner(QWidget* owner) { owner_ = owner; }
    void then(Handler handler) { handlers_.push_back(std::move(handler)); }
    // Answers the next message box with `button`, recording what it showed.
    void answer(QMessageBox::StandardButton button) {
        then([this, button](QWidget* window) {
            auto* box = qobject_cast<QMessageBox*>(window);
            if (!box) {
                unexpected.push_back(window->metaObject()->className());
                window->close();
                return;
            }
            shown.push_back({box->windowTitle(), box->text(), box->icon()});
            box->button(button)->click();
        });
    }
    bool done() const { return handlers_.empty(); }

    std::vector<ShownBox> shown;
    std::vector<std::string> unexpected;  // windows that came when none was expected

private:
    void poll() {
        QWidget* window = QApplication::activeModalWidget();
        if (!window || window == owner_ || !window->isVisible()) return;
        if (handlers_.empty()) {
            unexpected.push_back(window->metaObject()->className());
            window->close();
            return;
        }
        Handler next = std::move(handlers_.front());
        handlers_.pop_front();
        next(window);
    }

    QTimer timer_;
    QWidget* owner_ = nullptr;
    std::deque<Handler> handlers_;
};

// The names of the model's items in document order, each indented by depth.
inline std::string ItemNames(const QAbstractItemModel& model, const QModelIndex& parent = {}, int depth = 0) {
    std::string names;
    for (int row = 0; row < model.rowCount(parent); ++row) {
        const QModelIndex item = model.index(row, 0, parent);
        names += std::string(2 * depth, ' ') + item.data().toString().toStdString() + "\n";
        names += ItemNames(model, item, depth + 1);
    }
    return names;
}

}  // namespace keelmark::testing

namespace keelmark::testing {

// The document's names in the same form as ItemNames.
inline std::string DocumentNames(const NodeTree& tree) {
    std::string names;
    for (const UtfNode* n = tree.root(); n; n = NodeTree::nextInDocumentOrder(n)) {
        for (const UtfNode* p = n->parent(); p; p = p->parent()) names += "  ";
        names += n->name() + "\n";
    }
    return names;
}

}  // namespace keelmark::testing
