#pragma once
// keelmark export MODEL... -o DIR: the export job of every model named or
// found in the folders named, side by side, each written below DIR under its
// relative path.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "cli/export_job.h"

namespace keelmark::cli {

struct ExportBatch {
    std::vector<std::string> models;  // files and folders
    std::string outputFolder;
    std::string saveModelFolder;  // empty: no host model is saved
    ExportSettings settings;
    bool yes = false, no = false;
    std::size_t workers = 1;
    bool failFast = false;
    std::string report;  // the report file; empty: none
};

// Runs the batch; the exit status.
int RunExportBatch(const ExportBatch& batch, const ExportContext& context);

}  // namespace keelmark::cli
