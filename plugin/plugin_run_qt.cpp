#include "plugin/plugin_run_qt.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

namespace keelmark {

namespace {

// Rethrowing is what recovers the type, and so the text, of the stored exception.
std::string causeOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "an unknown failure";
    }
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// "xcb", "wayland-egl", "wayland;xcb" (a list tried in turn), "xcb:option=1".
bool needsDisplay(std::string_view platforms) {
    while (!platforms.empty()) {
        const std::size_t end = platforms.find(';');
        std::string_view platform = platforms.substr(0, end);
        platform = platform.substr(0, platform.find(':'));
        if (platform != "xcb" && platform.substr(0, 7) != "wayland") return false;
        platforms = end == std::string_view::npos ? std::string_view() : platforms.substr(end + 1);
    }
    return true;
}

}  // namespace

bool LacksDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && !needsDisplay(platform)) return false;
    return !isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY");
}

bool CanShowWidgets() {
    QCoreApplication* application = QCoreApplication::instance();
    // No application yet counts as true, since one can still be made; a non-widget one gives
    // false.
    return !application || qobject_cast<QApplication*>(application);
}

int RunReportingFailures(const std::function<int()>& run) {
    try {
        return run();
    } catch (...) {
        const QString text = QString::fromStdString("The export dialog stopped: " + causeOf(std::current_exception()));
        // CanShowWidgets is also true without an application, but a message box needs one to
        // exist.
        if (QCoreApplication::instance() && CanShowWidgets()) {
            QMessageBox box(QMessageBox::Warning, "Keelmark", text, QMessageBox::Ok);
            box.exec();
        } else {
            qWarning("Keelmark: %s", qPrintable(text));
        }
        return -1;
    }
}

}  // namespace keelmark
