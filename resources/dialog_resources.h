#pragma once
// The export dialog's resources: the dialog layouts (in dialog units), the
// menu tree, the toolbar's buttons and image strip, the status-bar panes and
// the string table of help texts. The widgets are made from these tables; the
// tools' menu items and help texts come from the tool table.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace keelmark::resources {

struct Rect {
    int x, y, width, height;
};

struct ControlTemplate {
    int id;
    std::string_view text;
    Rect rect;
};

struct DialogTemplate {
    int id;
    std::string_view caption;
    int width, height;  // dialog units
    std::string_view font;
    int pointSize;
    std::span<const ControlTemplate> controls;
};

// The export dialog (1000) and the information dialog (1006).
const DialogTemplate& ExportDialogTemplate();
const DialogTemplate& InfoDialogTemplate();
inline constexpr int kTreeControlId = 1001;
inline constexpr int kInfoTreeControlId = 1002;

// A menu item: a command (id non-zero, no children) or a popup of items.
struct MenuItem {
    std::string_view text;
    int id;
    std::vector<MenuItem> items;
};
// The menu bar (1002): its three popups, the tools' items included.
std::span<const MenuItem> MenuBar();

// The toolbar (1003): the command of each 16 x 16 button, in order, and the
// image strip that holds one image per button, magenta being transparent.
std::span<const int> ToolbarButtons();
inline constexpr int kToolbarImageSize = 16;
inline constexpr const char* kToolbarStrip = ":/keelmark/toolbar.png";

// The status-bar panes after pane 0: the texts that size them.
std::span<const std::string_view> StatusPaneSizingTexts();

// The string table: the help text of a command, empty when it has none.
std::string_view HelpText(int id);

}  // namespace keelmark::resources
