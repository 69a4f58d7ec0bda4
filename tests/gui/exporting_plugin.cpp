// A plug-in library for testing what `keelmark dialog` hands the plug-in: it
// shows no window, names each texture the model's materials name on standard
// error ("texture PATH") and runs the dialog to Export at the path that
// KEELMARK_TEST_EXPORT names, the build stamp at time 0 and every question
// answered Yes. It reads the model only through the host model library, as the
// real plug-in does. A failure is reported on standard error and gives -1.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "plugin/ms_plugin.h"
#include "resources/commands.h"
#include "ui/dialog_core.h"
#include "ui/dialog_site.h"

namespace {

class AnsweringSite : public keelmark::WindowlessSite {
public:
    bool ask(const keelmark::Question&) override { return true; }
    void notify(const keelmark::Notice&) override {}
    std::optional<std::string> chooseSaveFile(const keelmark::SaveFileRequest&) override { return std::nullopt; }
    void reportError(const keelmark::Status& status) override {
        std::fprintf(stderr, "error %s\n", status.message().c_str());
        failed = true;
    }
    bool failed = false;
};

void nameTextures(msModel* model) {
    std::array<char, 4096> path{};
    for (int i = 0; i < msModel_GetMaterialCount(model); ++i) {
        msMaterial_GetDiffuseTexture(msModel_GetMaterialAt(model, i), path.data(), static_cast<int>(path.size()));
        if (path[0] != '\0') std::fprintf(stderr, "texture %s\n", path.data());
    }
}

class ExportingPlugIn : public cMsPlugIn {
public:
    int QueryKind() override { return 2; }
    const char* QueryTitle() override { return "Exporting"; }
    int RunOnModel(msModel* model) override {
        nameTextures(model);
        const char* exportPath = std::getenv("KEELMARK_TEST_EXPORT");
        if (!exportPath) return -1;
        AnsweringSite site;
        keelmark::ExportDialogCore dialog(model, site);
        dialog.setStampTime(0);
        dialog.open(exportPath);
        if (!site.failed) dialog.command(keelmark::kCommandExport);
        return site.failed ? -1 : 0;
    }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) cMsPlugIn* CreatePlugIn() { return new ExportingPlugIn; }
