// The plug-in library's entry: CreatePlugIn, the plug-in object CCMPlugIn and
// the application object CKeelmarkApp that gives each run a Qt application.

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "plugin/ms_plugin.h"
#include "plugin/plugin_run_qt.h"
#include "ui/export_dialog_qt.h"

namespace keelmark {

// The library's application object. Widgets need a Qt application: a run uses
// the host's own when it has one, and otherwise one made for that run alone.
class CKeelmarkApp {
public:
    // The application made for a run, null when one exists already; the run
    // destroys it on every way out.
    std::unique_ptr<QApplication> applicationForRun() {
        if (QCoreApplication::instance()) return nullptr;
        return std::make_unique<QApplication>(argc_, argv_);
    }

private:
    char name_[13] = "keelmark_cmp";
    char* argv_[2] = {name_, nullptr};
    int argc_ = 1;
};

CKeelmarkApp theApp;

class CCMPlugIn : public cMsPlugIn {
public:
    CCMPlugIn() { std::strncpy(title_, kTitle, sizeof title_ - 1); }

    int QueryKind() override { return kKind; }
    const char* QueryTitle() override { return title_; }
    // Nothing the run throws reaches the host: a failure in the dialog is shown
    // while the run's application still stands, one in making it is logged.
    int RunOnModel(msModel* model) override {
        if (!model) return -1;
        if (!CanShowWidgets()) {
            qWarning("%s", kNeedsWidgetApplication);
            return -1;
        }
        // Qt aborts the whole host when it makes its application without a display.
        if (!QCoreApplication::instance() && LacksDisplay()) {
            std::fprintf(stderr, "%s\n", kNoDisplay);
            return -1;
        }
        return RunReportingFailures([model] {
            const std::unique_ptr<QApplication> application = theApp.applicationForRun();
            return RunReportingFailures([model] {
                CCMPExportDlg dialog(model);
                dialog.exec();
                return 0;
            });
        });
    }

private:
    static constexpr int kKind = 2;  // an export plug-in
    static constexpr const char* kTitle = "Vantaro CMP...";
    char title_[64] = {};
};

}  // namespace keelmark

extern "C" __attribute__((visibility("default"))) cMsPlugIn* CreatePlugIn() {
    return new (std::nothrow) keelmark::CCMPlugIn;
}
