#pragma once
// The export dialog without its window: the option flags, the export document
// and the flows that build and write it. Everything it shows, asks or keeps
// goes through a DialogSite, so the Qt dialog and the command line drive the
// same code.

#include <ctime>
#include <optional>
#include <string>

#include "document/node_tree.h"
#include "document/status.h"
#include "host/ms_model.h"
#include "materials/texture_cache.h"
#include "model/model.h"
#include "ui/dialog_site.h"
#include "ui/export_options.h"
#include "utf/utf_writer.h"

namespace keelmark {

// The profile section and keys the dialog keeps its options under.
inline constexpr const char* kProfileSection = "Options";
inline constexpr const char* kProfileLastFile = "Lastfile";

class ExportDialog : private BuildListener {
public:
    enum class Result { open, exported, cancelled };

    // `defaults` are the flag values used where the profile holds no key.
    ExportDialog(msModel* host, DialogSite& site, const ExportOptions& defaults = {});
    ExportDialog(const ExportDialog&) = delete;
    ExportDialog& operator=(const ExportDialog&) = delete;

    // When set before opening, the build stamp is this time in UTC.
    void setStampTime(std::optional<std::time_t> time) { build_.stampTime = time; }

    // Reads the options and the export path from the profile, then runs the build pipeline.
    void open();

    // Runs the command with that identifier (ui/commands.h).
    void command(int id);
    // The check mark of a menu item or the pressed state of a toolbar button.
    bool isChecked(int id) const;
    bool isEnabled(int id) const;

    Result result() const { return result_; }
    const ExportOptions& options() const { return options_; }
    const ModelBuild& build() const { return build_; }
    const NodeTree& document() const { return build_.tree; }
    // The failure that keeps Export from writing, if one holds.
    const Status* buildFault() const { return fault_ ? &fault_->status : nullptr; }

private:
    // Forwards the document's changes to the site and clears every part link
    // that points into a subtree about to go, so that no link dangles.
    class DocumentWatch : public TreeObserver {
    public:
        DocumentWatch(ModelLists& lists, DialogSite& site) : lists_(lists), site_(site) {}
        void aboutToInsert(const UtfNode* parent, std::size_t row) override;
        void inserted(const UtfNode* node) override;
        void aboutToRemove(const UtfNode* node) override;
        void removed(const UtfNode* parent, std::size_t row) override;
        void renamed(const UtfNode* node) override;
        void dataChanged(const UtfNode* node) override;

    private:
        ModelLists& lists_;
        DialogSite& site_;
    };

    struct BuildFault {
        Status status;
        bool fromWire = false;  // only the wire data failed; the lists are sound
    };

    // BuildListener
    void meshLibraryNamed(const std::string& caption, const std::string& buttonText) override;
    void modelFigures(const std::string& rootPartName, int meshes, int triangles, int vertices) override;

    // The profile (export_dialog.cpp).
    void readProfile();
    void writeProfile();

    // The flows of the export run (plugin/export_run.cpp).
    void runBuildPipeline();
    bool runBuildSteps();
    bool fullRebuild();
    bool levelOfDetailStep();
    bool includeMaterialsAtStart();
    void chooseFilename();
    void joinExistingFile();
    void exportFiles();
    bool writeModelFile();
    bool writeMaterialFile();
    bool mayReplace(const std::string& path, const std::string& question, bool prompt);
    void close(Result result);

    // The commands that switch branches (export_dialog.cpp).
    void switchTextureInclude();
    void switchNormals();
    void switchWire();
    void switchVMeshData();
    void removeWireData();
    void reportNotAvailable(const std::string& what);

    bool reportFault(const Status& status, bool fromWire);
    bool listsUsable() const { return !fault_ || fault_->fromWire; }

    DialogSite& site_;
    ExportOptions options_;
    ModelBuild build_;
    DocumentWatch watch_;
    NameDictionary names_;
    TextureCache textures_;  // the model file's textures, reused for the material file
    std::optional<BuildFault> fault_;
    Result result_ = Result::open;
};

// The material file beside a model file: the name up to its last '.', then ".mat".
std::string MaterialFilePath(const std::string& exportPath);

}  // namespace keelmark
