#pragma once
// Loading and saving the host model as its JSON file, and loading it from the
// model files of common modelling tools.

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "document/status.h"
#include "host/hand_over.h"
#include "host/host_api.h"
#include "host/host_model.h"
#include "host/model_formats.h"

namespace keelmark::inline host_api {

// Loads the model file at `path`. On failure `model` is left untouched and the
// status names the file and the JSON location of the fault.
KEELMARK_HOST_API Status LoadHostModel(const std::string& path, HostModelPtr& model);
// The same for JSON text already in memory; `sourceName` names it in messages and
// relative texture paths are resolved against `folder`.
KEELMARK_HOST_API Status ParseHostModel(std::string_view json, const std::string& sourceName, const std::string& folder,
                                        HostModelPtr& model);
// Writes every key, floats in their shortest round-trip form, texture paths
// relative to the folder of `path`. The file is replaced only when complete.
KEELMARK_HOST_API Status SaveHostModel(const msModel& model, const std::string& path);
// Removes the temporary files that the library's writers (SaveHostModel,
// SaveGltf) have named and not yet renamed into place: for a program's SIGINT
// or SIGTERM handler, in which it is safe. The library installs no handler.
KEELMARK_HOST_API void RemoveHostTemporaryFiles();
// The text SaveHostModel writes, texture paths relative to `folder`; `name`
// names the model in the message when it holds a number the file cannot hold.
KEELMARK_HOST_API Status FormatHostModel(const msModel& model, const std::string& name, const std::string& folder,
                                         std::string& text);

struct ModelFileOptions {
    std::string format;  // the name of one of kModelFormats; empty: by the file's extension
    bool zUp = false;    // the model has z up and is turned y up (imported formats only)
    // Where the images embedded in the file are written (a file there of the
    // same name is accepted only with the same bytes); empty: the model holds
    // them instead (msModel_FindEmbeddedFile).
    std::string textureFolder;
    // The files a glTF file names (buffers, images) may lie outside its
    // folder; without this they are refused.
    bool allowOutsideFiles = false;
    // An imported model beyond the limits of a host mesh or of the model
    // file's mesh buffer is simplified to fit instead of refused.
    bool fit = false;
    std::chrono::milliseconds timeLimit{std::chrono::seconds(120)};  // for the import helper
    std::string importer;  // the import helper; empty: keelmark-import beside this program or library
    // When given, the import helper runs in a process group of its own, so that
    // a signal from the terminal does not reach it, and is ended as soon as
    // this turns true (looked at ten times a second); the load then fails.
    const std::atomic<bool>* interrupted = nullptr;
};

struct LoadedModel {
    HostModelPtr model;
    // What the import left out or changed. The images the file embeds are
    // held by the model, under the paths its materials name them by: below
    // the model file, as if it were a folder, where no file lies on the disk.
    std::vector<std::string> notices;
};

// Loads `path` as the host model file or, by its extension or `options.format`,
// through the import helper, which runs as a child process so that a file that
// crashes or hangs the importer is only refused. On failure `loaded` is left
// untouched and the status names the file and the cause.
KEELMARK_HOST_API Status LoadModelFile(const std::string& path, const ModelFileOptions& options, LoadedModel& loaded);

}  // namespace keelmark::inline host_api
