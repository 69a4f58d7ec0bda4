#pragma once
// The export dialog without its window: the option flags, the commands and
// the profile. The flows that build, change and write the document are the export
// run's, which the core owns. Everything the dialog shows, asks or keeps goes
// through a DialogSite, so the Qt dialog and the command line drive the same code.

#include <ctime>
#include <optional>
#include <string>

#include "document/node_tree.h"
#include "document/status.h"
#include "host/ms_model.h"
#include "model/model.h"
#include "plugin/export_run.h"
#include "ui/dialog_site.h"
#include "ui/export_options.h"

namespace keelmark {

class ExportDialogCore {
public:
    enum class Result { open, exported, cancelled };

    // `defaults` are the flag values used where the profile holds no key.
    ExportDialogCore(msModel* host, DialogSite& site, const ExportOptions& defaults = {});
    ExportDialogCore(const ExportDialogCore&) = delete;
    ExportDialogCore& operator=(const ExportDialogCore&) = delete;

    // When set before opening, the build stamp is this time in UTC.
    void setStampTime(std::optional<std::time_t> time) { run_.setStampTime(time); }
    // When set before opening, texture files are prepared through these
    // textures, shared with other exports of the same run.
    void shareTextures(SharedTextures* shared) { run_.shareTextures(shared); }

    // Reads the options and the export path from the profile, then runs the build pipeline.
    void open();
    // As open(), with `exportPath` as the export path instead of the profile's.
    void open(const std::string& exportPath);

    // Runs the command with that identifier (resources/commands.h); an unknown one does nothing.
    void command(int id);
    // The check mark of a menu item or the pressed state of a toolbar button.
    bool isChecked(int id) const;
    bool isEnabled(int id) const;

    Result result() const { return result_; }
    const ExportOptions& options() const { return options_; }
    const ModelBuild& build() const { return run_.build(); }
    const NodeTree& document() const { return run_.build().tree; }
    // The run, for the steps of an export job that no command of the dialog takes.
    ExportRun& run() { return run_; }
    // The failure that keeps Export from writing, if one holds.
    const Status* buildFault() const { return run_.buildFault(); }
    // Whether the document is a build from the host model or the export file read by a mode.
    ExportRun::Source documentSource() const { return run_.source(); }

private:
    void runBuildPipeline();
    void runCommand(int id);
    void readProfile();
    void writeProfile();
    void close(Result result);

    DialogSite& site_;
    ExportOptions options_;
    ExportRun run_;
    Result result_ = Result::open;
};

}  // namespace keelmark
