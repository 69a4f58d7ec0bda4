#pragma once
// The export options that make levels of detail and order vertices:
// --auto-lod N with --lod-ratio and --lod-error, --switch, --optimize and
// --save-lods; and the steps they run between the tools and the Export command.

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "document/status.h"
#include "host/host_model.h"
#include "ui/dialog_core.h"

namespace keelmark::cli {

struct LevelArguments {
    int autoLod = 0;  // the levels to make; 0: none
    double ratio = 0.5;
    float maxError = 0.05f;
    std::string switchText;        // as given: empty, "auto" or a list of distances
    std::vector<float> distances;  // the list, once read
    bool optimize = false;
    std::string saveLods;  // a folder

    bool switchAuto() const { return switchText == "auto"; }
};

// The options refused beside --auto-lod.
struct ExcludedByAutoLod {
    CLI::Option* lod = nullptr;
    CLI::Option* hardpointsOnly = nullptr;
    CLI::Option* noVMeshData = nullptr;
};

// Adds the options to `command`; their checks make a wrong use a usage error.
void AddLevelOptions(CLI::App& command, LevelArguments& args, const ExcludedByAutoLod& excluded);

// Reads the distances, and checks what the options' own checks cannot see:
// a usage error's message, or empty.
std::string CheckLevelArguments(LevelArguments& args);

// The host models of the levels made, 1 on.
struct MadeLevels {
    std::vector<HostModelPtr> models;
};

// The steps of the options on the document of the dialog, after the tools:
// the vertex order, the levels, the switch distances; each level's summary
// and the notices go to `console`. Nothing is written. The failure is
// printed and given back.
Status RunLevelSteps(ExportDialogCore& dialog, const LevelArguments& args, const Console& console, MadeLevels& made);

// Writes each level's host model into the --save-lods folder (made when
// missing), level 0 `host` first, as <stem of `model`>.lod<k>.json, each with
// its summary. The failure is printed and given back.
Status SaveLevels(const LevelArguments& args, msModel* host, const MadeLevels& made, const std::string& model,
                  const Console& console);

}  // namespace keelmark::cli
