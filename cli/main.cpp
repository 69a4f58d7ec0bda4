// keelmark: runs the export dialog without a window or through the plug-in
// library, and inspects container files.
// Exit status: 0 done, 1 failure, 2 usage error, 130 ended by SIGINT or SIGTERM.

#include <signal.h>
#include <unistd.h>

#include <iostream>

#include "cli/commands.h"
#include "cli/usage.h"
#include "document/process_memory.h"
#include "document/temporary_files.h"
#include "host/model_file.h"

namespace {

// A run stopped by the user or the system leaves none of its temporary files:
// the program's own and the host model library's.
extern "C" void endOnSignal(int) {
    keelmark::RemoveTemporaryFiles();
    keelmark::RemoveHostTemporaryFiles();
    _exit(keelmark::cli::kExitInterrupted);
}

// A signal that the program was started to ignore (a job in the background) stays ignored.
void endOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
}

}  // namespace

int main(int argc, char** argv) {
    keelmark::KeepFreedMemoryForReuse();
    endOnInterrupt();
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
