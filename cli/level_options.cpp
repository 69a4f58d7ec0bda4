#include "cli/level_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>

#include "host/model_file.h"
#include "model/level_of_detail.h"
#include "simplify/levels.h"

namespace keelmark::cli {

namespace {

constexpr int kMostLevels = 5;

// Whether the whole of `text` is a finite number, read into `value`.
template <typename Number>
bool readNumber(std::string_view text, Number& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// "D1,D2,…": positive numbers, each above the one before; why not, or empty.
std::string readDistances(const std::string& text, std::vector<float>& distances) {
    distances.clear();
    if (text.empty()) return "the list of distances is empty";
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        const std::string item = text.substr(at, comma - at);
        float value = 0.0f;
        if (!readNumber(item, value)) return "\"" + item + "\" is not a distance";
        if (!(value > 0.0f)) return "the distance " + item + " is not above 0";
        if (!distances.empty() && !(value > distances.back())) return "the distances do not increase at " + item;
        distances.push_back(value);
        at = comma + 1;
    }
    return {};
}

std::string checkSwitch(const std::string& text) {
    std::vector<float> distances;
    return text == "auto" ? std::string() : readDistances(text, distances);
}

std::string checkRatio(const std::string& text) {
    double ratio = 0.0;
    return readNumber(text, ratio) && ratio > 0.0 && ratio < 1.0 ? std::string()
                                                                 : "the ratio must lie between 0 and 1, not " + text;
}

std::string checkError(const std::string& text) {
    float bound = 0.0f;
    return readNumber(text, bound) && bound > 0.0f ? std::string() : "the error bound must be above 0, not " + text;
}

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string levelLine(const LevelReport& report) {
    std::string line = "level " + std::to_string(report.level) + ":";
    for (std::size_t i = 0; i < report.parts.size(); ++i) {
        const PartTriangles& part = report.parts[i];
        line +=
            (i == 0 ? " " : ", ") + part.name + " " + std::to_string(part.before) + " → " + std::to_string(part.after);
    }
    return line + " triangles; error " + fixed(report.error, 5) + " of the model's size";
}

void addCache(CacheMisses& total, const CacheMisses& part) {
    const auto all = static_cast<double>(total.triangles + part.triangles);
    if (all == 0.0) return;
    const auto weight = [](double value, std::size_t count) { return value * static_cast<double>(count); };
    total.before = (weight(total.before, total.triangles) + weight(part.before, part.triangles)) / all;
    total.after = (weight(total.after, total.triangles) + weight(part.after, part.triangles)) / all;
    total.triangles += part.triangles;
}

// The distances for the levels written: after an early stop, those of the
// levels not written are dropped and the last stays the far end.
std::vector<float> distancesFor(const LevelArguments& args, const std::vector<float>& errors, float extent) {
    if (args.switchAuto()) return PixelSwitchDistances(errors, extent);
    std::vector<float> distances = args.distances;
    if (args.autoLod > 0 && errors.size() < static_cast<std::size_t>(args.autoLod)) {
        const float farEnd = distances.back();
        distances.resize(errors.size());
        distances.push_back(farEnd);
    }
    return distances;
}

}  // namespace

void AddLevelOptions(CLI::App& command, LevelArguments& args, const ExcludedByAutoLod& excluded) {
    CLI::Option* autoLod =
        command.add_option("--auto-lod", args.autoLod, "add N levels of detail made by simplifying the model")
            ->type_name("N")
            ->check(CLI::Range(1, kMostLevels));
    for (CLI::Option* option : {excluded.lod, excluded.hardpointsOnly, excluded.noVMeshData}) autoLod->excludes(option);
    command.add_option("--lod-ratio", args.ratio, "with --auto-lod: each level keeps this share of the triangles")
        ->type_name("R")
        ->check(CLI::Validator(checkRatio, "in (0, 1)"))
        ->needs(autoLod);
    command
        .add_option("--lod-error", args.maxError,
                    "with --auto-lod: the largest error a level may have, relative to the model's size")
        ->type_name("E")
        ->check(CLI::Validator(checkError, "above 0"))
        ->needs(autoLod);
    command
        .add_option("--switch", args.switchText,
                    "the switch distances D1,...,Dm of the levels (m = levels + 1), or auto with --auto-lod")
        ->type_name("LIST|auto")
        ->check(CLI::Validator(checkSwitch, "D1,D2,... or auto"));
    // The file that --hardpoints-only keeps has no mesh buffer of this model to order.
    command.add_flag("--optimize", args.optimize, "order triangles and vertices for the game's renderer")
        ->excludes(excluded.hardpointsOnly);
    command.add_option("--save-lods", args.saveLods, "with --auto-lod: save each level's host model in this folder")
        ->type_name("DIR")
        ->needs(autoLod);
}

std::string CheckLevelArguments(LevelArguments& args) {
    if (args.switchAuto() && args.autoLod == 0) return "--switch auto needs --auto-lod";
    if (args.switchText.empty() || args.switchAuto()) return {};
    readDistances(args.switchText, args.distances);
    const std::size_t wanted = static_cast<std::size_t>(args.autoLod) + 1;
    if (args.autoLod > 0 && args.distances.size() != wanted) {
        return "--switch gives " + std::to_string(args.distances.size()) + " distances; --auto-lod " +
               std::to_string(args.autoLod) + " takes " + std::to_string(wanted);
    }
    return {};
}

Status RunLevelSteps(ExportDialogCore& dialog, const LevelArguments& args, const Console& console, MadeLevels& made) {
    ExportRun& run = dialog.run();
    CacheMisses cache;
    if (args.optimize) run.reorderMeshBuffer([&cache](ModelLists& lists) { cache = OrderMeshBuffer(lists); });
    std::vector<float> errors;
    float extent = 0.0f;
    if (args.autoLod > 0) {
        const AutoLodOptions options{args.autoLod, args.ratio, args.maxError, args.optimize};
        AutoLod levels = AddSimplifiedLevels(
            run.build(), options, [&console](const LevelReport& report) { console.summary(levelLine(report)); });
        if (!levels.status.ok()) return console.reported(levels.status);
        extent = levels.modelExtent;
        for (LevelReport& level : levels.levels) {
            errors.push_back(level.error);
            addCache(cache, level.cache);
            made.models.push_back(std::move(level.model));
        }
        if (levels.stopped) {
            const std::string written = std::to_string(levels.levels.size() + 1);
            console.notice("level " + written + " would not be coarser: " + written + " levels written");
        }
    }
    if (args.optimize) {
        console.summary("--optimize: average cache miss ratio " + fixed(cache.before, 3) + " before, " +
                        fixed(cache.after, 3) + " after (16-entry cache)");
    }
    if (args.switchAuto() || !args.distances.empty()) {
        const Status status = SetSwitchDistances(run.build().tree, distancesFor(args, errors, extent));
        if (!status.ok()) return console.reported(Status::BadModel("--switch: " + status.message()));
    }
    return Status::Ok();
}

Status SaveLevels(const LevelArguments& args, msModel* host, const MadeLevels& made, const std::string& model,
                  const Console& console) {
    if (args.saveLods.empty()) return Status::Ok();
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(args.saveLods, error);
    if (error) return console.reported(Status::FileError(args.saveLods, error.message()));
    const std::string stem = fs::path(model).stem().string();
    for (std::size_t k = 0; k <= made.models.size(); ++k) {
        msModel* level = k == 0 ? host : made.models[k - 1].get();
        const std::string path = (fs::path(args.saveLods) / (stem + ".lod" + std::to_string(k) + ".json")).string();
        if (Status status = SaveHostModel(*level, path); !status.ok()) return console.reported(status);
        console.written(path, HostModelFigures(level));
    }
    return Status::Ok();
}

}  // namespace keelmark::cli
