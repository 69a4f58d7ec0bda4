#pragma once
// Loading and saving the host model as its JSON file.

#include <string>
#include <string_view>

#include "document/status.h"
#include "host/host_api.h"
#include "host/host_model.h"

namespace keelmark::inline host_api {

// Loads the model file at `path`. On failure `model` is left untouched and the
// status names the file and the JSON location of the fault.
KEELMARK_HOST_API Status LoadHostModel(const std::string& path, HostModelPtr& model);
// The same for JSON text already in memory; `sourceName` names it in messages and
// relative texture paths are resolved against `folder`.
KEELMARK_HOST_API Status ParseHostModel(std::string_view json, const std::string& sourceName,
                                        const std::string& folder, HostModelPtr& model);
// Writes every key, floats in their shortest round-trip form, texture paths
// relative to the folder of `path`. The file is replaced only when complete.
KEELMARK_HOST_API Status SaveHostModel(const msModel& model, const std::string& path);

}  // namespace keelmark::inline host_api
