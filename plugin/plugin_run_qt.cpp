/*
 * Runs a callback behind a catch-all that turns an exception into a message and the result -1.
 */
#include "plugin/plugin_run_qt.h"

#include <QApplication>
#include <QMessageBox>
#include <exception>
#include <string>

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

}  // namespace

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
