#pragma once
// The size the user last gave a window, kept in the profile under a section
// of its own, [Window], beside the dialog's options: `Width` and `Height`
// for the export dialog, `InfoWidth` and `InfoHeight` for the information
// dialog. A window opens at its template size and takes the kept one after.

#include <QWidget>

#include "ui/profile.h"

namespace keelmark {

inline constexpr const char* kWindowSection = "Window";

// Resizes `window` to the size kept under `prefix`, when one is kept; none is
// taken that is not positive or larger than any screen.
void RestoreWindowSize(QWidget& window, Profile* profile, const char* prefix);
// Keeps the window's size under `prefix`.
void KeepWindowSize(const QWidget& window, Profile* profile, const char* prefix);

}  // namespace keelmark
