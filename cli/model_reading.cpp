#include "cli/model_reading.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace keelmark::cli {

std::string ModelArgumentHelp() { return "the host model: " + ModelFormatLabels(); }

void AddModelReadingOptions(CLI::App& command, ModelReading& reading) {
    std::vector<std::string> names;
    for (const ModelFormat& format : kModelFormats) names.emplace_back(format.name);
    command.add_option("--format", reading.format, "read MODEL in this format instead of the one its extension names")
        ->check(CLI::IsMember(names));
    command.add_option("--up", reading.up, "the model's up axis: y (the default) or z, which is turned to y")
        ->check(CLI::IsMember({"y", "z"}));
    command.add_flag("--allow-outside-files", reading.allowOutsideFiles,
                     "read the buffers and images a glTF model names outside its folder");
}

ModelFileOptions LoadOptionsFor(const ModelReading& reading) {
    ModelFileOptions options;
    options.format = reading.format;
    options.zUp = reading.up == "z";
    options.allowOutsideFiles = reading.allowOutsideFiles;
    return options;
}

std::filesystem::path ImageFolderOf(const std::string& saveModel) {
    return std::filesystem::path(saveModel).replace_extension(".textures");
}

}  // namespace keelmark::cli
