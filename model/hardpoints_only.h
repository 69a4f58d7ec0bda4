#pragma once
// Hardpoints-only mode: the model file at the export path comes back as the
// document with every "Hardpoints" branch replaced by the hardpoints of the
// current host model; its meshes, structure, levels and materials stay.

#include <string>

#include "document/status.h"
#include "model/model.h"

namespace keelmark {

struct HardpointsReplacement {
    enum class Outcome {
        noFile,      // nothing lies at the export path: nothing changed
        refused,     // see `status`: nothing changed
        mismatched,  // the file is no model the hardpoints fit: nothing changed
        replaced,
    };
    Outcome outcome = Outcome::noFile;
    // refused: the reader's refusal (naming the file and the cause), or the
    // hardpoint list's refusal of a marker mesh.
    Status status;
    // mismatched: the "Mismatched" notice's text (MismatchNotice).
    std::string notice;
};

// Reads the file at build.exportPath, removes all its "Hardpoints" nodes,
// builds build.lists.hardpoints again from build.host over the parts and faces
// of the last successful build (the caller checks that it succeeded) and
// inserts them. All of it is done aside and checked first: a file in which a
// hardpoint finds no part file node to go below (so that it would land in a
// top-level "Hardpoints" next to the root node) does not match. Only when it
// replaces are build.tree and build.lists.hardpoints changed; the lists'
// other contents are not touched.
//
// What the caller does around it:
//   replaced:   the parts' node links resolve to null by themselves: the nodes
//               they reached are gone, and the new document's parts and levels
//               are the file's.
//   refused:    report `status`; switch the mode off.
//   mismatched: show `notice` with kMismatchCaption (information icon, OK);
//               switch the mode off.
//   noFile:    only the mode's flag changes.
HardpointsReplacement ReplaceHardpoints(ModelBuild& build);

}  // namespace keelmark
