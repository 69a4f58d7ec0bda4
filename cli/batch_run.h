#pragma once
// Running many models or files of one command side by side: worker threads
// take the items in order, each item's messages are held back until it ends
// and then printed whole, progress is shown as the items finish, and Ctrl-C
// stops the run without leaving half-written files.

#include <atomic>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "document/status.h"

namespace keelmark::cli {

// How one item of a batch ended.
enum class ItemEnd {
    done,         // exported, or checked without a problem
    failed,       // refused, or checked with a problem
    skipped,      // an existing file kept by a No
    interrupted,  // cancelled by Ctrl-C while it ran
    notStarted,   // the run stopped before it began
};

// The figures of an exported model.
struct ModelFigures {
    std::size_t parts = 0, triangles = 0, hardpoints = 0, materials = 0, textures = 0;
};

struct BatchItem {
    std::string input;
    std::vector<std::string> outputs;
    ItemEnd end = ItemEnd::notStarted;
    std::string message;  // the failure, or what was kept
    double seconds = 0;
    std::optional<ModelFigures> figures;
};

struct BatchSettings {
    std::size_t workers = 1;
    bool failFast = false;               // start nothing more after the first failure
    bool quiet = false;                  // no summaries: the lines of items done and the closing line
    bool terminal = false;               // progress as one line rewritten in place
    const char* doneWord = "exported";   // how a done item is named: "exported", "passed"
    const char* failedWord = "refused";  // and a failed one: "refused", "failed"
};

// An item that failed with `status`, its message also told on `err`.
BatchItem FailedItem(const Status& status, std::ostream& err);

// The settings of a command's batch run, its progress rewritten in place
// when standard error is a terminal.
BatchSettings CommandBatchSettings(std::size_t workers, bool failFast, bool quiet);

// The work of one item: what it prints goes to `out` (what the command
// produces) and `err` (everything said about the run), held back and printed
// whole when it ends. `input` of the item it gives is filled in by the run.
using BatchWork = std::function<BatchItem(std::size_t index, std::ostream& out, std::ostream& err)>;

// Runs work(i) for each of `inputs` on the workers, started in the settings'
// order; the items in the order of `inputs`. Starts nothing more
// once `stop` turns true (Ctrl-C) or, with failFast, an item failed.
std::vector<BatchItem> RunBatch(const std::vector<std::string>& inputs, const BatchSettings& settings,
                                const BatchWork& work, const std::atomic<bool>& stop);

// How many of the items ended as `end`.
std::size_t CountEnded(const std::vector<BatchItem>& items, ItemEnd end);

// The closing line: "exported 3, refused 1, skipped 0 in 2.1 s" and the like.
std::string BatchSummary(const std::vector<BatchItem>& items, const BatchSettings& settings, double seconds);

// Catches SIGINT and SIGTERM while it lives, turning `interrupted()` true; a
// second signal meets the handling from before the guard (the program's own,
// which removes its temporary files and ends it at once).
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    static const std::atomic<bool>& interrupted();
    // 130 once a signal was caught, as for an interrupted single export; else 0.
    static int exitStatus();
};

// The path as the user would name it: relative when it lies below the
// current folder, else as it is.
std::string RelativeToWorkingFolder(const std::string& path);

}  // namespace keelmark::cli
