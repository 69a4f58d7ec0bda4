#pragma once
// The temporary files that replacing files have given a name, so that a
// program that ends on a signal can remove them. The libraries only keep the
// list: a host has signal handlers of its own. A command-line program that
// handles SIGINT or SIGTERM calls RemoveTemporaryFiles from its handler.

#include <string>

namespace keelmark {

// Notes the path of a temporary file about to be made; gives the slot to
// forget it by, or -1 when the list is full or the path too long, when it is
// not noted.
int NoteTemporaryFile(const std::string& path);

// The file of the slot was removed or renamed into place. -1 does nothing.
void ForgetTemporaryFile(int slot);

// Removes every noted file. Safe in a signal handler: it takes no lock,
// allocates nothing and calls only unlink.
void RemoveTemporaryFiles();

}  // namespace keelmark
