#pragma once
// The import helper's answer to the host model library: the host model in a
// compact binary form that one build writes and reads back, so that a model
// at the host's limits crosses the pipe in a few milliseconds.

#include <string>
#include <string_view>
#include <vector>

#include "document/status.h"
#include "host/host_api.h"
#include "host/host_model.h"

namespace keelmark::inline host_api {

// An image the model file embeds, under the path its materials name it by.
struct HandedImage {
    std::string path;
    std::string bytes;
};

// The bytes of `model` and its embedded images. Its texts are handed over as the model file would
// hold them: bytes that are not UTF-8 are taken as Latin-1.
KEELMARK_HOST_API std::string FormatHandOver(const msModel& model, const std::vector<HandedImage>& images = {});
// Reads what FormatHandOver wrote. The bytes come from a process that read an
// outside file, so every count, index and number is checked as the model
// file's loader checks them; on failure `model` is left untouched and the
// status, naming `sourceName`, says where the bytes went wrong.
// The images go to `images` when it is given.
KEELMARK_HOST_API Status ParseHandOver(std::string_view bytes, const std::string& sourceName, HostModelPtr& model,
                                       std::vector<HandedImage>* images = nullptr);

}  // namespace keelmark::inline host_api
