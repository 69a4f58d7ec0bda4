// keelmark: runs the export dialog without a window or through the plug-in
// library, and inspects container files.
// Exit status: 0 done, 1 failure, 2 usage error.

#include <iostream>

#include "cli/commands.h"
#include "cli/usage.h"
#include "document/process_memory.h"

int main(int argc, char** argv) {
    keelmark::KeepFreedMemoryForReuse();
    CLI::App app{"Keelmark: exports models to Vantaro's ship model files", "keelmark"};
    app.set_version_flag("--version", "keelmark " KEELMARK_VERSION);
    app.require_subcommand(1);
    int exitStatus = 0;
    keelmark::cli::AddInspectCommand(app, exitStatus);
    keelmark::cli::AddExportCommand(app, exitStatus);
    keelmark::cli::AddExtractCommand(app, exitStatus);
    keelmark::cli::AddCheckCommand(app, exitStatus);
    keelmark::cli::AddDialogCommand(app, exitStatus);
    keelmark::cli::AddRenderCommand(app, exitStatus);
    keelmark::cli::AddViewCommand(app, exitStatus);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return keelmark::cli::ReportParseError(app, e);
    }
    return exitStatus;
}
