#pragma once
// How the plug-in library runs inside a host: whether the host's Qt
// application can show widgets, and a guard that keeps any exception of a run
// from crossing into the host, reporting it instead.

#include <functional>

namespace keelmark {

// Logged, and the run refused, when the host has a Qt application without widgets.
inline constexpr const char* kNeedsWidgetApplication =
    "Keelmark: the export dialog needs a QApplication, and this host has a Qt application "
    "without widgets; the dialog was not opened";

// True when the host has no Qt application (a run makes one) or has a QApplication.
bool CanShowWidgets();

// The result of `run`, or -1 when an exception escapes it. The failure is shown
// in a warning box when widgets can be shown, and logged through Qt otherwise.
int RunReportingFailures(const std::function<int()>& run);

}  // namespace keelmark
