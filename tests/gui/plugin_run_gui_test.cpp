// The guard around a plug-in run: what escapes the dialog is shown to the user
// and turned into -1, never passed on to the host.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <functional>
#include <stdexcept>
#include <string>

#include "plugin/plugin_run_qt.h"
#include "tests/gui/gui_support.h"

namespace keelmark {
namespace {

TEST(PlugInRun, AnExceptionOfTheRunIsShownInAWarningBoxAndGivesMinusOne) {
    struct Case {
        const char* what;
        std::function<int()> run;
        int result;
        const char* shown;  // the box's text; null for none
    };
    const Case cases[] = {
        {"a standard exception", []() -> int { throw std::runtime_error("the disk went away"); }, -1,
         "The export dialog stopped: the disk went away"},
        {"anything else thrown", []() -> int { throw 42; }, -1, "The export dialog stopped: an unknown failure"},
        {"a run that returns", [] { return 7; }, 7, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ModalScript script;
        if (c.shown) script.answer(QMessageBox::Ok);
        EXPECT_EQ(RunReportingFailures(c.run), c.result);
        EXPECT_TRUE(script.done());
        EXPECT_TRUE(script.unexpected.empty());
        if (!c.shown) continue;
        ASSERT_EQ(script.shown.size(), 1u);
        EXPECT_EQ(script.shown[0].caption, "Keelmark");
        EXPECT_EQ(script.shown[0].text.toStdString(), c.shown);
        EXPECT_EQ(script.shown[0].icon, QMessageBox::Warning);
    }
}

}  // namespace
}  // namespace keelmark
