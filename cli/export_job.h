#pragma once
// One export as the command line runs it: the model, where it goes, the
// options and the answers, run to the end through the export dialog without a
// window. `keelmark export` runs one job; a batch runs one a model.

#include <atomic>
#include <cstddef>
#include <ctime>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/level_options.h"
#include "cli/model_reading.h"
#include "cli/terminal_site.h"
#include "document/status.h"
#include "host/model_file.h"
#include "model/model.h"

namespace keelmark {
class SharedTextures;
}

namespace keelmark::cli {

// The export options of the command line.
struct ExportSettings {
    ModelReading reading;
    bool wire = false;
    bool noNormals = false;
    bool noVMeshData = false;
    bool noMaterials = false;
    bool noMat = false;
    bool promptMaterials = false;
    bool noOverwritePrompts = false;
    bool lod = false;
    bool hardpointsOnly = false;
    // The tool commands, in the order the options stand on the command line.
    std::vector<int> tools;
    // Levels made by simplification, switch distances, vertex order.
    LevelArguments levels;
};

struct ExportJob {
    std::string model;
    std::string output;     // the export path, as given; made absolute by the job
    std::string saveModel;  // where the host model is saved afterwards; empty: it is not
    // The output lacks its extension, which follows the model's parts once it
    // is grouped: ".cmp" for a compound model, ".3db" for a single one.
    bool extensionByParts = false;
    ExportSettings settings;
    Answer answer = Answer::ask;
};

// What a job takes from the run around it.
struct ExportContext {
    std::ostream* messages = &std::cerr;  // questions, notices, errors and summaries
    bool quiet = false;                   // no summaries (cli/console.h)
    std::optional<std::time_t> stampTime;
    // When set, nothing is written: where the Export command would come, the
    // built document (with the host model it came from) is handed over here,
    // and what it gives back is the job's status. The job's output is then the
    // export path the build names things by.
    std::function<Status(const ModelBuild& build)> takeDocument;
    SharedTextures* textures = nullptr;  // shared with the other jobs of a run
    // When set, reads the job's model in place of LoadModelFile: a run reads
    // its models ahead of their jobs.
    std::function<Status(const std::string& model, const ModelFileOptions& options, LoadedModel& loaded)> loadModel;
    // Turns true when the run is interrupted: the job stops before its next
    // step, and the import helper (then run in a process group of its own, out
    // of reach of the terminal's signals) is ended.
    const std::atomic<bool>* interrupted = nullptr;
};

// What a job wrote, and the figures of the model as it was exported.
struct ExportRecord {
    std::vector<std::string> outputs;  // the files written whole, in the order they were
    std::vector<std::string> kept;     // existing files that a No answer kept
    std::size_t parts = 0, triangles = 0, hardpoints = 0, materials = 0, textures = 0;
};

// Runs the job: loads the model, opens the dialog on it with the export path,
// runs the build, --no-vmeshdata, the tools in order, --hardpoints-only, the
// level steps (cli/level_options.h) and the Export command, then saves the
// host model and the levels' host models when asked. Every failure is
// printed to the context's messages as it happens, led by "keelmark: ", and
// each file written gets its summary line; the first failure is given back,
// else Ok (also when a No answer kept a file). An interrupted job gives a
// failure that it does not print. With `record`, it is filled in as far as
// the job went.
Status RunExportJob(const ExportJob& job, const ExportContext& context = {}, ExportRecord* record = nullptr);

}  // namespace keelmark::cli
