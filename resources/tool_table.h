#pragma once
// The tools: every command that changes the host model, in one table. The
// dialog core runs them from it, the menu and the help texts take their items
// from it, and the command line its options, the tools' order and its notice
// about changes the model file does not show. A new tool is one entry here and
// its function in a file of its own in tools/.

#include <span>
#include <string_view>

#include "tools/tool.h"

namespace keelmark {

struct Tool {
    int command;  // its command identifier (resources/commands.h)
    // The popup its menu item goes into, as a path of item texts ("Options/Positioning";
    // a popup the menu lacks is added at the end of its parent); empty for no item.
    std::string_view menu;
    std::string_view menuText;  // the item's text, which is also the caption of the tool's report
    std::string_view helpText;  // the status bar's text for it; empty for none
    // The command line's option. Tools that share one are told apart by its value.
    std::string_view flag;
    std::string_view flagValue;  // empty for an option without a value
    std::string_view flagHelp;
    ToolFunction run;
    // Whether the document is built again from the changed host model. A tool
    // that leaves it changes only the host model, which the next build shows.
    bool rebuilds;
    // Whether it changes only hardpoint markers, which HardpointsOnly reads from the host model afresh.
    bool onlyMarkers;
};

std::span<const Tool> Tools();
// The tool that a command runs; none for another command.
const Tool* ToolOf(int command);

}  // namespace keelmark
