#pragma once
// What a tool is to the dialog: a change to the host model, made from the host
// model and the lists of the last build, that either goes through and says
// what it did, or refuses and leaves the host model as it was. Each
// tool's file gives its function; the tool table (resources/tool_table.h) says
// how the dialog and the command line reach it.

#include <string>

#include "document/status.h"
#include "host/ms_model.h"
#include "model/model.h"

namespace keelmark {

struct ToolInput {
    msModel* host;
    const ModelLists& lists;
    // The failure of the last build when it left the lists unfit; null when they are sound.
    const Status* buildFault;
};

struct ToolResult {
    Status status;        // a refusal: nothing changed
    std::string notice;   // shown after a success under the tool's menu text; empty for none
    std::string outcome;  // after a success: what it did, in one line for the status bar
};

using ToolFunction = ToolResult (*)(const ToolInput& input);

// Ends the outcome of a tool whose change the document does not show at once.
inline constexpr const char* kShownAfterRebuild =
    "; the document shows the change when it is built again (Center, Resize)";

}  // namespace keelmark
