#pragma once
// How the plug-in library runs inside a host: whether the host's Qt
// application can show widgets, and a guard that keeps any exception of a run
// from crossing into the host, reporting it instead.

#include <functional>
#include <string>

namespace keelmark {

// Logged, and the run refused, when the host has a Qt application without widgets.
inline constexpr const char* kNeedsWidgetApplication =
    "Keelmark: the export dialog needs a QApplication, and this host has a Qt application "
    "without widgets; the dialog was not opened";

// Printed on standard error, and the run refused, when the Qt platform a run
// would make its application on needs a display and none is named.
inline constexpr const char* kNoDisplay =
    "keelmark: no display (DISPLAY and WAYLAND_DISPLAY are unset): the dialog needs a desktop session or Xvfb";

// True when QT_QPA_PLATFORM is unset or names only xcb and wayland platforms,
// and neither DISPLAY nor WAYLAND_DISPLAY names a display: Qt would abort
// making its application. Other platforms (offscreen, vnc, ...) need none.
bool LacksDisplay();

// True when the host has no Qt application (a run makes one) or has a QApplication.
bool CanShowWidgets();

// The result of `run`, or -1 when an exception escapes it. The failure is shown
// in a warning box when widgets can be shown, and logged through Qt otherwise.
int RunReportingFailures(const std::function<int()>& run);

}  // namespace keelmark
