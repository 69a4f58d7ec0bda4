#pragma once
// What a tool is to the dialog: a change to the host model, made from the host
// model and the lists of the last build, that either goes through, with a
// report for the user, or refuses and leaves the host model as it was. Each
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

struct ToolOutcome {
    Status status;       // a refusal: nothing changed
    std::string report;  // shown after a success; empty for none
};

using ToolFunction = ToolOutcome (*)(const ToolInput& input);

}  // namespace keelmark
