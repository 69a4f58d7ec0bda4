#pragma once
// The report of a batch (--report FILE.json): one record per model or file,
// written when the run ends, also after failures and interruptions. Its form
// stands in the README.

#include <chrono>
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

// Ends a batch command whose items ran since `start`: prints the closing line
// on standard error unless the settings are quiet, writes `report` (its time
// filled in) to `reportPath` unless that is empty, and gives the exit status:
// that of an interruption, else a failure when an item failed or the report
// cannot be written.
int EndBatchCommand(BatchReport report, const std::string& reportPath, const BatchSettings& settings,
                    std::chrono::steady_clock::time_point start);

}  // namespace keelmark::cli
