#include "cli/batch_report.h"

#include <cstdio>
#include <iostream>

#include "cli/commands.h"
#include "document/replacing_file.h"
#include "host/json_writer.h"

namespace keelmark::cli {

namespace {

const char* statusWord(ItemEnd end, const BatchSettings& settings) {
    switch (end) {
    case ItemEnd::done: return settings.doneWord;
    case ItemEnd::failed: return settings.failedWord;
    case ItemEnd::skipped: return "skipped";
    case ItemEnd::interrupted: return "interrupted";
    case ItemEnd::notStarted: return "notStarted";
    }
    return "";
}

void count(JsonWriter& json, bool& first, const char* name, std::size_t value) {
    json.member(first, 6, name);
    json.raw(std::to_string(value));
}

void seconds(JsonWriter& json, double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    json.raw(text);
}

void writeItem(JsonWriter& json, const BatchItem& item, const BatchSettings& settings) {
    bool first = true;
    json.raw("{");
    json.member(first, 6, "input");
    json.string(item.input);
    json.member(first, 6, "outputs");
    json.raw("[");
    for (std::size_t i = 0; i < item.outputs.size(); ++i) {
        if (i) json.raw(", ");
        json.string(RelativeToWorkingFolder(item.outputs[i]));
    }
    json.raw("]");
    json.member(first, 6, "status");
    json.string(statusWord(item.end, settings));
    json.member(first, 6, "message");
    json.string(item.message);
    json.member(first, 6, "seconds");
    seconds(json, item.seconds);
    if (const std::optional<ModelFigures>& figures = item.figures) {
        count(json, first, "parts", figures->parts);
        count(json, first, "triangles", figures->triangles);
        count(json, first, "hardpoints", figures->hardpoints);
        count(json, first, "materials", figures->materials);
        count(json, first, "textures", figures->textures);
    }
    json.raw("\n    }");
}

}  // namespace

std::string BatchReportText(const BatchReport& report, const BatchSettings& settings) {
    JsonWriter json;
    bool first = true;
    json.raw("{");
    json.member(first, 2, "command");
    json.string(report.command);
    json.member(first, 2, "seconds");
    seconds(json, report.seconds);
    for (ItemEnd end : {ItemEnd::done, ItemEnd::failed, ItemEnd::skipped, ItemEnd::interrupted, ItemEnd::notStarted}) {
        json.member(first, 2, statusWord(end, settings));
        json.raw(std::to_string(CountEnded(*report.items, end)));
    }
    if (report.command == "export") {
        json.member(first, 2, "texturesPrepared");
        json.raw(std::to_string(report.texturesPrepared));
    }
    json.member(first, 2, "items");
    json.raw("[");
    for (std::size_t i = 0; i < report.items->size(); ++i) {
        json.raw(i ? ",\n    " : "\n    ");
        writeItem(json, (*report.items)[i], settings);
    }
    json.raw(report.items->empty() ? "]\n}\n" : "\n  ]\n}\n");
    return json.text();
}

Status WriteBatchReport(const std::string& path, const BatchReport& report, const BatchSettings& settings) {
    const std::string text = BatchReportText(report, settings);
    ReplacingFile file(path);
    file.writeAt(0, text);
    return file.commit();
}

int EndBatchCommand(BatchReport report, const std::string& reportPath, const BatchSettings& settings,
                    std::chrono::steady_clock::time_point start) {
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::vector<BatchItem>& items = *report.items;
    if (!settings.quiet) std::cerr << "keelmark: " << BatchSummary(items, settings, report.seconds) << '\n';
    int exitStatus = CountEnded(items, ItemEnd::failed) > 0 ? kExitFailure : kExitDone;
    if (!reportPath.empty()) {
        if (Status status = WriteBatchReport(reportPath, report, settings); !status.ok())
            exitStatus = ReportFailure(status);
    }
    if (InterruptGuard::exitStatus() != 0) return InterruptGuard::exitStatus();
    return exitStatus;
}

}  // namespace keelmark::cli
