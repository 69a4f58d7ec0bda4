// keelmark-view FILE [MAT]: the window of `keelmark view`, which starts it.
// Reads the model file and its materials, then shows them until the window is
// closed (or the process is asked to end: SIGTERM closes it as the window's
// close button does). Exit status: 0 closed, 1 the file cannot be read or
// there is no display.

#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <iostream>
#include <string>

#include "cli/material_source.h"
#include "plugin/plugin_run_qt.h"
#include "ui/model_viewer_qt.h"
#include "utf/utf_reader.h"

namespace {

int endSignal[2] = {-1, -1};  // written by the handler, read in the event loop

void onEndSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(endSignal[1], &byte, 1);
}

// SIGTERM and SIGHUP quit the event loop, so that the window closes as usual.
void quitOnEndSignals(QApplication& application) {
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, endSignal) != 0) return;
    auto* notifier = new QSocketNotifier(endSignal[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [&application] { application.quit(); });
    struct sigaction action {};
    action.sa_handler = onEndSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace keelmark;
    if (argc < 2 || argc > 3) {
        std::cerr << "keelmark-view: started by keelmark view FILE [--mat FILE.mat]\n";
        return 2;
    }
    const std::string path = argv[1], mat = argc == 3 ? argv[2] : "";
    NodeTree model;
    cli::MaterialSource materials;
    Status status = LoadUtfFile(path, model);
    if (status.ok()) status = cli::FindMaterials(path, mat, model, materials);
    if (!status.ok()) {
        std::cerr << "keelmark: " << status.message() << '\n';
        return 1;
    }
    // Qt would abort the process making its application.
    if (LacksDisplay()) {
        std::cerr << "keelmark: no display (DISPLAY and WAYLAND_DISPLAY are unset): the viewer needs a desktop "
                     "session or Xvfb\n";
        return 1;
    }
    QApplication application(argc, argv);
    quitOnEndSignals(application);
    ModelViewer window(model, path, materials.tree);
    window.show();
    return application.exec();
}
