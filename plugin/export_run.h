#pragma once
// The flows of an export: the build pipeline that fills the document when the
// dialog opens, the full rebuild, the level-of-detail step, the Filename and
// Export commands, and closing. The dialog core owns one run and dispatches
// its commands to it; the run owns the build state and the export document.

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

class ExportRun {
public:
    // `options` are the dialog core's; the run reads them as they stand at each step.
    ExportRun(msModel* host, DialogSite& site, const ExportOptions& options);
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    void setStampTime(std::optional<std::time_t> time) { build_.stampTime = time; }

    // Builds the document from the host model, as the dialog does when it opens.
    void runBuildPipeline();
    // The Filename command: asks for the export path and renames what carries it.
    void chooseFilename();
    // The Export command; true when the files are written and the dialog may close.
    bool exportFiles();
    // Empties the document and releases the kept buffers and textures.
    void close();

    // The mesh library step: applyNormals, then "VMeshLibrary" is built or refreshed
    // with the name and stamped into the references.
    void buildMeshLibrary();
    // The vertex format takes the Normals option and the mesh library name is derived again.
    void applyNormals();
    // Writes the id of the mesh library name into the "VMeshRef" blocks of the
    // current level and into every block a part link reaches.
    void restampReferences();
    // Adds the material and texture library branches to the model document,
    // keeping its converted textures for the material file; reports a failure.
    bool includeMaterials();

    ModelBuild& build() { return build_; }
    const ModelBuild& build() const { return build_; }

    // Keeps a failed build step as the fault that holds Export, and reports it.
    bool reportFault(const Status& status, bool fromWire);
    // Drops a fault of the wire data alone, once the wire data is gone.
    void clearWireFault();
    // The failure that keeps Export from writing, if one holds.
    const Status* buildFault() const { return fault_ ? &fault_->status : nullptr; }
    // False after a failed build step that leaves the lists unfit for the branch switches.
    bool listsUsable() const { return !fault_ || fault_->fromWire; }

    void reportNotAvailable(const std::string& what);

private:
    struct BuildFault {
        Status status;
        bool fromWire = false;  // only the wire data failed; the lists are sound
    };

    // Derives the mesh library name and shows the export path in the caption and on the Filename button.
    void nameMeshLibrary();
    bool runBuildSteps();
    bool fullRebuild();
    bool levelOfDetailStep();
    bool includeMaterialsAtStart();
    void joinExistingFile();
    bool writeModelFile();
    bool writeMaterialFile();
    bool mayReplace(const Question& question, bool prompt);

    DialogSite& site_;
    const ExportOptions& options_;
    ModelBuild build_;
    NameDictionary names_;
    TextureCache textures_;  // the model file's textures, reused for the material file
    std::optional<BuildFault> fault_;
};

// The material file beside a model file: the name up to its last '.', then ".mat".
std::string MaterialFilePath(const std::string& exportPath);

}  // namespace keelmark
