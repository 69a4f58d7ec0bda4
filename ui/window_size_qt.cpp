#include "ui/window_size_qt.h"

#include <string>

namespace keelmark {

namespace {

constexpr int kLargestSide = 16384;  // Qt's own limit on a window's side

std::string key(const char* prefix, const char* side) { return std::string(prefix) + side; }

}  // namespace

void RestoreWindowSize(QWidget& window, Profile* profile, const char* prefix) {
    if (!profile) return;
    const std::optional<int> width = profile->readInt(kWindowSection, key(prefix, "Width"));
    const std::optional<int> height = profile->readInt(kWindowSection, key(prefix, "Height"));
    if (!width || !height || *width <= 0 || *height <= 0 || *width > kLargestSide || *height > kLargestSide) return;
    window.resize(*width, *height);
}

void KeepWindowSize(const QWidget& window, Profile* profile, const char* prefix) {
    if (!profile) return;
    profile->writeInt(kWindowSection, key(prefix, "Width"), window.width());
    profile->writeInt(kWindowSection, key(prefix, "Height"), window.height());
}

}  // namespace keelmark
