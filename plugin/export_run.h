#pragma once
// The flows of an export: the build pipeline that fills the document when the
// dialog opens, the steps that follow a switched option, the Filename and
// Export commands, the tools that change the host model, and closing. The
// dialog core owns one run and dispatches its commands to it; the run owns the
// build state and the export document, and alone changes the document.

#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "document/node_tree.h"
#include "document/status.h"
#include "files/file_figures.h"
#include "host/ms_model.h"
#include "materials/texture_cache.h"
#include "model/model.h"
#include "resources/tool_table.h"
#include "ui/dialog_site.h"
#include "ui/export_options.h"
#include "utf/utf_writer.h"

namespace keelmark {

class ExportRun {
public:
    // Where the document came from.
    enum class Source {
        host,            // a build from the host model
        mergedFile,      // the export file with the current model added as its next level
        hardpointsFile,  // the export file with the hardpoints of the current model
    };

    // `options` are the dialog core's; the run reads them as they stand at each
    // step, and switches ExportLOD and HardpointsOnly off when the file refuses them.
    ExportRun(msModel* host, DialogSite& site, ExportOptions& options);
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    void setStampTime(std::optional<std::time_t> time) { build_.stampTime = time; }
    // Textures that the exports of a whole run share; they outlive the run.
    void shareTextures(SharedTextures* shared) { textures_ = TextureCache(shared); }

    // Builds the document from the host model, as the dialog does when it opens.
    void runBuildPipeline();
    // The LOD command after the flag is switched: with ExportLOD on the current
    // model joins the export file as its next level; off, a fresh build. False
    // when the build failed. The pipeline's own build is the fresh one.
    bool levelOfDetailStep();
    // The hardpoints-only command, after the flag is switched: on, the export
    // file comes back with the current hardpoints; off, a fresh build (merged
    // into the file again while ExportLOD is on).
    void hardpointsOnlyStep();
    // The steps that follow a switch of Textures Include, Normals, Wire and
    // VMeshData: the branch of that option comes or goes, and what names or
    // references it follows the new state.
    void textureIncludeStep();
    void normalsStep();
    void wireStep();
    void vmeshDataStep();
    // The Filename command: asks for the export path and renames what carries it.
    void chooseFilename();
    // The Export command; true when the files are written and the dialog may close.
    bool exportFiles();
    // Empties the document and releases the kept buffers and textures.
    void close();

    // Runs a tool on the host model. A refusal is reported and leaves the host
    // model and the document as they were; after a success the tool's report is
    // shown and, for a tool that asks for it, the document is built again.
    void runTool(const Tool& tool);

    // Reorders the model's mesh buffer in place, the same triangles over the
    // same vertices, and writes it again with the wire data; the hardpoints
    // stay as the build made them.
    void reorderMeshBuffer(const std::function<void(ModelLists&)>& reorder);

    Source source() const { return source_; }

    ModelBuild& build() { return build_; }
    const ModelBuild& build() const { return build_; }

    // The failure that keeps Export from writing, if one holds.
    const Status* buildFault() const { return fault_ ? &fault_->status : nullptr; }

private:
    struct BuildFault {
        Status status;
        bool fromWire = false;  // only the wire data failed; the lists are sound
    };

    // A fresh build from the host model, then what the modes on make of the export
    // file; false when the build failed.
    bool rebuildDocument();
    void rebuildToolResult();
    // The mesh library step: applyNormals, then "VMeshLibrary" is built or refreshed
    // with the name and stamped into the references.
    void buildMeshLibrary();
    // VMeshData off: the root node's "VMeshLibrary" branches go, file entries included.
    void removeMeshLibrary();
    // The vertex format takes the Normals option and the mesh library name is derived again.
    void applyNormals();
    // Writes the id of the mesh library name into the "VMeshRef" blocks of the
    // current level and into every block a part link reaches. A document read
    // from the export file keeps its own references, except the new level's.
    void restampReferences();
    // Adds the material and texture library branches to the model document,
    // keeping its converted textures for the material file; reports a failure.
    bool includeMaterials();
    // Reads the export file again into a document that came from it, as the
    // mode that made it does, or builds afresh when no file lies at the export
    // path any more; false, doing nothing, for a build from the host model or
    // when that mode is off.
    bool readExportFileAgain();

    // Keeps wire data that does not fit as the fault that holds Export until
    // Wire goes off, and reports it (not again when it already holds); success
    // drops such a fault.
    void keepWireFault(const Status& status);
    // Drops a fault of the wire data alone, once the wire data is gone.
    void clearWireFault();
    // False after a failed build step that leaves the lists unfit for the branch switches.
    bool listsUsable() const { return !fault_ || fault_->fromWire; }

    void removeWireData();

    // Derives the mesh library name and shows the export path in the caption and on the Filename button.
    void nameMeshLibrary();
    void showExportPath();
    bool runBuildSteps();
    bool fullRebuild();
    // Keeps a failed build step as the fault that holds Export, and reports it.
    bool reportFault(const Status& status);
    void expandTopNodes();
    bool includeMaterialsAtStart();
    void joinExistingFile();
    void dropFileDocument(Source readByMode);
    void mergeLevel();
    void replaceHardpoints();
    bool targetsReplaceable();
    bool writeModelFile();
    bool writeMaterialFile();
    // Tells the site of a file written whole, with its size.
    void reportWritten(const std::string& path, const FileFigures& figures);
    bool mayReplace(const Question& question, bool prompt);

    DialogSite& site_;
    ExportOptions& options_;
    ModelBuild build_;
    NameDictionary names_;
    TextureCache textures_;  // the model file's textures, reused for the material file
    std::optional<BuildFault> fault_;
    Source source_ = Source::host;
};

// The material file beside a model file: the name up to its last '.', then ".mat".
std::string MaterialFilePath(const std::string& exportPath);

}  // namespace keelmark
