#include "cli/model_reading.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "document/text.h"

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

void AddFitOption(CLI::App& command, ModelReading& reading) {
    command.add_flag("--fit", reading.fit,
                     "simplify an imported model whose meshes or mesh buffer exceed the format's limits");
}

const ModelFormat* FormatRead(const ModelReading& reading, const std::string& model) {
    return reading.format.empty() ? ModelFormatOfExtension(LowerExtensionOf(model)) : ModelFormatNamed(reading.format);
}

std::string CheckFit(const ModelReading& reading, const std::string& model) {
    if (!reading.fit) return {};
    const ModelFormat* format = FormatRead(reading, model);
    const bool hostFile = format && format->loader != ModelLoader::importHelper;
    return hostFile ? "--fit is for imported models: a host model file's meshes are within the limits already" : "";
}

ModelFileOptions LoadOptionsFor(const ModelReading& reading) {
    ModelFileOptions options;
    options.format = reading.format;
    options.zUp = reading.up == "z";
    options.allowOutsideFiles = reading.allowOutsideFiles;
    options.fit = reading.fit;
    return options;
}

std::filesystem::path ImageFolderOf(const std::string& saveModel) {
    return std::filesystem::path(saveModel).replace_extension(".textures");
}

}  // namespace keelmark::cli
