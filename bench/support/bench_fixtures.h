#pragma once
// What the benchmarks share: a dialog site that shows nothing, and the tests'
// scratch folder.

#include <cstdio>
#include <optional>
#include <string>

#include "plugin/export_run.h"
#include "tests/scratch_folder.h"
#include "ui/dialog_site.h"

namespace keelmark::bench {

using testing::ScratchFolder;

// One scratch folder for the whole run of a benchmark program, removed at its end.
inline const ScratchFolder& RunFolder() {
    static const ScratchFolder folder;
    return folder;
}

// A site that shows nothing, gives every question the same answer and prints
// errors on standard error.
class QuietSite : public WindowlessSite {
public:
    // With an export path, the profile holds it as the last file, where the dialog starts.
    explicit QuietSite(bool answer = false, const std::string& exportPath = {}) : answer_(answer) {
        if (!exportPath.empty()) profile().writeString(kProfileSection, kProfileLastFile, exportPath);
    }
    bool ask(const Question&) override { return answer_; }
    void notify(const Notice&) override {}
    std::optional<std::string> chooseSaveFile(const SaveFileRequest&) override { return std::nullopt; }
    void reportError(const Status& status) override { std::fprintf(stderr, "error: %s\n", status.message().c_str()); }

private:
    bool answer_;
};

}  // namespace keelmark::bench
