// A plug-in library for testing `keelmark dialog`: it shows no window, renames
// the model's first mesh and reports each call on standard error. On a model
// without meshes its run fails.

#include <cstdio>

#include "plugin/ms_plugin.h"

namespace {

class RecordingPlugIn : public cMsPlugIn {
public:
    ~RecordingPlugIn() override { std::fputs("destroyed\n", stderr); }
    int QueryKind() override { return 2; }
    const char* QueryTitle() override { return "Recording"; }
    int RunOnModel(msModel* model) override {
        std::fputs("run\n", stderr);
        if (msModel_GetMeshCount(model) == 0) return -1;
        msMesh_SetName(msModel_GetMeshAt(model, 0), "Renamed");
        return 0;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) cMsPlugIn* CreatePlugIn() { return new RecordingPlugIn; }
