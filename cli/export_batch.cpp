#include "cli/export_batch.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <system_error>

#include "cli/batch_inputs.h"
#include "cli/batch_report.h"
#include "cli/batch_run.h"
#include "cli/commands.h"
#include "cli/model_read_ahead.h"
#include "cli/usage.h"
#include "host/model_file.h"
#include "host/model_formats.h"
#include "materials/shared_textures.h"

namespace keelmark::cli {

namespace fs = std::filesystem;

namespace {

// The extensions searched for in folders: those of every format read, or of the one --format names.
std::vector<std::string> modelExtensions(const ExportSettings& settings) {
    std::vector<std::string> extensions;
    for (const ModelFormat& format : kModelFormats) {
        if (!settings.reading.format.empty() && format.name != settings.reading.format) continue;
        for (std::string_view extension : format.extensions) {
            if (!extension.empty()) extensions.emplace_back(extension);
        }
    }
    return extensions;
}

// The path as the system resolves it, for telling two names of one file apart.
std::string resolved(const std::string& path) {
    std::error_code error;
    const fs::path canonical = fs::weakly_canonical(path, error);
    return error ? fs::absolute(path, error).lexically_normal().string() : canonical.string();
}

std::string savedModelPath(const ExportBatch& batch, const BatchInput& input) {
    return (fs::path(batch.saveModelFolder) / WithoutExtension(input.relative)).string() + ".json";
}

// What keeps the batch from starting: a usage error's message, else empty.
std::string batchFault(const ExportBatch& batch, const std::vector<BatchInput>& inputs) {
    if ((batch.settings.lod || batch.settings.hardpointsOnly) && !batch.yes) {
        return std::string(batch.settings.lod ? "--lod" : "--hardpoints-only") +
               " in a batch needs --yes (without it every existing file would be kept)";
    }
    if (std::string collision = FindStemCollision(inputs); !collision.empty()) return collision;
    std::error_code error;
    if (fs::exists(batch.outputFolder, error) && !fs::is_directory(batch.outputFolder, error))
        return batch.outputFolder + ": not a folder (with several models, -o names the output folder)";
    if (batch.saveModelFolder.empty()) return {};
    std::map<std::string, const BatchInput*> byPath;
    for (const BatchInput& input : inputs) byPath.emplace(resolved(input.path), &input);
    for (const BatchInput& saved : inputs) {
        const auto input = byPath.find(resolved(savedModelPath(batch, saved)));
        if (input != byPath.end()) return "--save-model would replace the input " + input->second->path;
    }
    return {};
}

ExportJob jobFor(const ExportBatch& batch, const BatchInput& input) {
    ExportJob job;
    job.model = input.path;
    job.output = (fs::path(batch.outputFolder) / WithoutExtension(input.relative)).string();
    job.extensionByParts = true;
    if (!batch.saveModelFolder.empty()) job.saveModel = savedModelPath(batch, input);
    job.settings = batch.settings;
    // The batch never stops to ask: without --yes, an existing file is kept.
    job.answer = batch.yes ? Answer::yes : batch.no ? Answer::no : Answer::keep;
    return job;
}

Status makeFolderOf(const std::string& path) {
    const fs::path folder = fs::path(path).parent_path();
    std::error_code error;
    if (folder.empty() || fs::create_directories(folder, error) || !error) return Status::Ok();
    return Status::FileError(folder.string(), error.message());
}

BatchItem exportOne(const ExportJob& job, const ExportContext& context, std::ostream& err) {
    for (const std::string& path : {job.output, job.saveModel}) {
        if (Status status = path.empty() ? Status::Ok() : makeFolderOf(path); !status.ok())
            return FailedItem(status, err);
    }
    // The line of the finished model stands for the summaries of its files.
    ExportContext own = context;
    own.messages = &err;
    own.quiet = true;
    ExportRecord record;
    const Status status = RunExportJob(job, own, &record);
    BatchItem item;
    item.outputs = record.outputs;
    if (!status.ok()) {
        const bool interrupted = context.interrupted && context.interrupted->load();
        item.end = interrupted ? ItemEnd::interrupted : ItemEnd::failed;
        item.message = interrupted ? "interrupted" : status.message();
        return item;
    }
    item.figures = ModelFigures{record.parts, record.triangles, record.hardpoints, record.materials, record.textures};
    item.end = record.kept.empty() ? ItemEnd::done : ItemEnd::skipped;
    if (!record.kept.empty()) item.message = "kept the existing " + RelativeToWorkingFolder(record.kept.front());
    return item;
}

}  // namespace

// How many places beyond the last export begun the models are read ahead:
// two for each worker, so that the first models of the next two folders are
// read, and their textures prepared, while the workers write this folder's;
// and how many are held read at most: one for each worker, so that no more
// than twice as many models are held as without reading ahead.
constexpr std::size_t kReadAheadPerWorker = 2;
constexpr std::size_t kHeldPerWorker = 1;

int RunExportBatch(const ExportBatch& batch, const ExportContext& context) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<BatchInput> inputs;
    if (Status status = FindBatchInputs(batch.models, modelExtensions(batch.settings), inputs); !status.ok())
        return ReportFailure(status);
    if (std::string fault = batchFault(batch, inputs); !fault.empty()) return ReportUsage("export", fault);
    if (Status status = makeFolderOf((fs::path(batch.outputFolder) / "").string()); !status.ok())
        return ReportFailure(status);

    InterruptGuard guard;
    SharedTextures textures;
    ExportContext shared = context;
    shared.textures = &textures;
    shared.interrupted = &InterruptGuard::interrupted();
    BatchSettings settings = CommandBatchSettings(batch.workers, batch.failFast, context.quiet);
    settings.doneWord = "exported";
    // The textures of a model read ahead are wanted only when its files store them.
    const bool storesTextures = !batch.settings.noMaterials || !batch.settings.noMat;
    ModelFileOptions readOptions = LoadOptionsFor(batch.settings.reading);
    readOptions.interrupted = shared.interrupted;
    ModelReadAhead readAhead(InputPaths(inputs), readOptions, storesTextures ? &textures : nullptr,
                             kReadAheadPerWorker * batch.workers, kHeldPerWorker * batch.workers,
                             InterruptGuard::interrupted());
    const std::vector<BatchItem> items = RunBatch(
        InputPaths(inputs), settings,
        [&](std::size_t i, std::ostream&, std::ostream& err) {
            ExportContext own = shared;
            own.loadModel = [&readAhead, i](const std::string&, const ModelFileOptions& options, LoadedModel& loaded) {
                return readAhead.take(i, options, loaded);
            };
            return exportOne(jobFor(batch, inputs[i]), own, err);
        },
        InterruptGuard::interrupted());
    return EndBatchCommand({"export", 0, textures.preparedCount(), &items}, batch.report, settings, start);
}

}  // namespace keelmark::cli
