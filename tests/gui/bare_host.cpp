// A host that links nothing of the project: it loads the plug-in library named
// on its command line with RTLD_NOW, as a modelling host does, makes the
// plug-in and asks it for its kind and title and a run without a model.
//   keelmark_bare_host LIBRARY    prints "KIND TITLE RUN", exit status 0

#include <dlfcn.h>

#include <cstdio>

#include "plugin/ms_plugin.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto create = reinterpret_cast<CreatePlugInFunction>(dlsym(library, kPlugInEntryName));
    cMsPlugIn* plugIn = create ? create() : nullptr;
    if (!plugIn) return 1;
    std::printf("%d %s %d\n", plugIn->QueryKind(), plugIn->QueryTitle(), plugIn->RunOnModel(nullptr));
    delete plugIn;
    // The library stays loaded until the process ends, as a host keeps its
    // plug-ins: unloading it would unload the Qt libraries it brought along,
    // whose own allocations at load then count as leaks.
    return 0;
}
