#pragma once
// The report of a batch (--report FILE.json): one record per model or file,
// written when the run ends, also after failures and interruptions. Its form
// stands in the README.

#include <cstddef>
#include <string>
#include <vector>

#include "cli/batch_run.h"
#include "document/status.h"

namespace keelmark::cli {

struct BatchReport {
    std::string command;  // "export" or "check"
    double seconds = 0;
    std::size_t texturesPrepared = 0;  // export: the texture files read for the whole run
    const std::vector<BatchItem>* items = nullptr;
};

// The report as JSON text.
std::string BatchReportText(const BatchReport& report, const BatchSettings& settings);

// Writes the report through a replacing file at `path`.
Status WriteBatchReport(const std::string& path, const BatchReport& report, const BatchSettings& settings);

}  // namespace keelmark::cli
