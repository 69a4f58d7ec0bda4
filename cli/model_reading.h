#pragma once
// How the commands that read a model take it: the options they share, and the
// model file loader's options made of them.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <string>

#include "host/model_file.h"
#include "host/model_formats.h"

namespace keelmark::cli {

struct ModelReading {
    std::string format;  // empty: by the file's extension
    std::string up = "y";
    bool allowOutsideFiles = false;
    bool fit = false;  // simplify an imported model beyond the format's limits
};

// The help text of the MODEL argument, which names the formats read.
std::string ModelArgumentHelp();
// Adds --format, --up and --allow-outside-files to `command`.
void AddModelReadingOptions(CLI::App& command, ModelReading& reading);

// Adds --fit; refused, as a usage error, for a model read as the host model file.
void AddFitOption(CLI::App& command, ModelReading& reading);
// The usage error of --fit with the host model file `model`, or empty.
std::string CheckFit(const ModelReading& reading, const std::string& model);

// The format `model` is read in: the one --format names, else the one its
// extension gives; none for an unknown one.
const ModelFormat* FormatRead(const ModelReading& reading, const std::string& model);

// The loader's options.
ModelFileOptions LoadOptionsFor(const ModelReading& reading);

// The folder the images an imported model embeds are saved in beside the
// saved model, which names them there: ship.json keeps them in ship.textures/.
std::filesystem::path ImageFolderOf(const std::string& saveModel);

}  // namespace keelmark::cli
