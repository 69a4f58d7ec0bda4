// keelmark render FILE -o PICTURE.png: draws a model file, or a model the
// export builds in memory, into a picture without a window or a display.

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/export_job.h"
#include "cli/material_source.h"
#include "cli/model_reading.h"
#include "cli/tool_options.h"
#include "cli/usage.h"
#include "document/replacing_file.h"
#include "document/text.h"
#include "host/model_file.h"
#include "materials/image_convert.h"
#include "materials/material_library.h"
#include "materials/material_reader.h"
#include "preview/picture.h"
#include "preview/scene.h"
#include "ui/dialog_texts.h"
#include "utf/utf_reader.h"

namespace keelmark::cli {

namespace {

namespace fs = std::filesystem;

struct RenderArguments {
    std::string file;
    std::string output;
    std::string size = "1024x768";
    std::string view = "iso";
    int level = 0;
    std::string mat;
    bool noHardpoints = false;
    bool quiet = false;
    bool showWire = false;
    bool labels = false;
    std::string as;
    ExportSettings build;  // for a model the export builds
    // Export options that write files, which a picture does not.
    bool lod = false, hardpointsOnly = false;
    std::string saveModel;
};

bool isModelFile(const std::string& path) {
    const std::string extension = LowerExtensionOf(path);
    return extension == "cmp" || extension == "3db";
}

// "WxH" with both sides in the allowed range.
bool parseSize(const std::string& text, preview::PictureRequest& request) {
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    try {
        std::size_t end = 0;
        request.width = std::stoi(text.substr(0, x), &end);
        if (end != x) return false;
        request.height = std::stoi(text.substr(x + 1), &end);
        if (end != text.size() - x - 1) return false;
    } catch (const std::exception&) {
        return false;
    }
    for (int side : {request.width, request.height}) {
        if (side < preview::kMinPictureSide || side > preview::kMaxPictureSide) return false;
    }
    return true;
}

int usage(const std::string& message) { return ReportUsage("render", message); }

// The refusals that need the whole command line: what a model file and a built model each take.
std::optional<std::string> refusal(const RenderArguments& args) {
    if (args.lod) return "--lod adds a level to a file on disk; render writes nothing but the picture";
    if (args.hardpointsOnly) return "--hardpoints-only keeps a file on disk; render writes nothing but the picture";
    if (!args.saveModel.empty()) return "--save-model writes the host model; render writes nothing but the picture";
    if (LowerExtensionOf(args.output) != "png") return args.output + ": the picture must end in .png";
    if (!isModelFile(args.file)) return std::nullopt;
    const ExportSettings& b = args.build;
    if (b.wire || b.noNormals || b.noVMeshData || b.noMaterials || !b.reading.format.empty() || b.reading.up != "y" ||
        !b.tools.empty() || !args.as.empty())
        return args.file + " is a model file: the export's build options are for a model the export builds";
    return std::nullopt;
}

// The drawing and the picture file, once the scene is read.
Status drawAndWrite(const preview::Scene& scene, const preview::PictureRequest& request, const std::string& file,
                    const RenderArguments& args) {
    const Console console(args.quiet);
    const std::string& output = args.output;
    for (const std::string& notice : scene.notices) console.notice(file + ": " + notice);
    if (scene.missingMaterials > 0) {
        console.notice(file + ": " + std::to_string(scene.missingMaterials) +
                       " meshes name a material the materials do not hold; they are drawn magenta");
    }
    std::vector<std::uint8_t> pixels;
    std::vector<std::string> notices;
    if (Status status = preview::DrawPicture(scene, request, pixels, notices); !status.ok()) return status;
    for (const std::string& notice : notices) console.notice(file + ": " + notice);
    DataBlock png;
    if (Status status = EncodePng(pixels, static_cast<std::uint32_t>(request.width),
                                  static_cast<std::uint32_t>(request.height), 4, output, png);
        !status.ok())
        return status;
    if (Status status = ReplaceFile(output, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        !status.ok())
        return status;
    console.summary("wrote " + ShownPath(output) + ": " + std::to_string(request.width) + "x" +
                    std::to_string(request.height) + " pixels, " +
                    CountedText(scene.indices.size() / 3, "triangle", "triangles") + ", " +
                    CountedText(scene.hardpoints.size(), "hardpoint", "hardpoints"));
    return Status::Ok();
}

Status renderModelFile(const RenderArguments& args, const preview::PictureRequest& request) {
    NodeTree model;
    if (Status status = LoadUtfFile(args.file, model); !status.ok()) return status;
    MaterialSource materials;
    if (Status status = FindMaterials(args.file, args.mat, model, materials); !status.ok()) return status;
    preview::MaterialSource source;
    if (materials.tree) {
        source = {FindMaterialLibrary(*materials.tree), FindTextureLibrary(*materials.tree), materials.path};
    }
    preview::Scene scene;
    if (Status status = preview::ReadScene(model, args.file, source, args.level, scene); !status.ok()) return status;
    return drawAndWrite(scene, request, args.file, args);
}

// The export path the build names things by: --as, else FILE's folder and stem as a compound model.
std::string exportPathOf(const RenderArguments& args) {
    if (!args.as.empty()) return args.as;
    return fs::path(args.file).replace_extension(".cmp").string();
}

// The build runs as an export's would, and the document is drawn where Export
// would write it. Its materials are the model file's own, or else those Export
// would write into the material file, built in memory.
Status renderBuiltModel(const RenderArguments& args, const preview::PictureRequest& request) {
    ExportJob job;
    job.model = args.file;
    job.output = exportPathOf(args);
    job.settings = args.build;
    job.settings.noMat = true;
    job.answer = Answer::no;
    ExportContext context;
    context.quiet = args.quiet;
    context.takeDocument = [&](const ModelBuild& build) {
        NodeTree built;  // the material file's document, when the model file holds no materials
        preview::MaterialSource source{FindMaterialLibrary(build.tree), FindTextureLibrary(build.tree), args.file};
        if (!source.materials) {
            built.insertNode(nullptr, "\\", Position::last);
            if (Status status = BuildMaterialLibrary(built, build.host); !status.ok()) return status;
            source = {FindMaterialLibrary(built), FindTextureLibrary(built), args.file};
        }
        preview::Scene scene;
        if (Status status = preview::ReadScene(build.tree, job.output, source, args.level, scene); !status.ok())
            return status;
        return drawAndWrite(scene, request, args.file, args);
    };
    return RunExportJob(job, context);
}

int runRender(const RenderArguments& args) {
    if (std::optional<std::string> message = refusal(args)) return usage(*message);
    preview::PictureRequest request;
    if (!parseSize(args.size, request)) {
        return usage("--size " + args.size + ": give WIDTHxHEIGHT, each from " +
                     std::to_string(preview::kMinPictureSide) + " to " + std::to_string(preview::kMaxPictureSide));
    }
    request.view = *preview::ViewNamed(args.view);  // the option's check lets only the view names through
    if (args.level < 0) return usage("--level must not be negative");
    request.options.hardpoints = !args.noHardpoints;
    request.options.wire = args.showWire;
    request.options.labels = args.labels;
    if (isModelFile(args.file)) {
        const Status status = renderModelFile(args, request);
        return status.ok() ? kExitDone : ReportFailure(status);
    }
    // The job reports its own failures.
    return renderBuiltModel(args, request).ok() ? kExitDone : kExitFailure;
}

}  // namespace

void AddRenderCommand(CLI::App& app, int& exitStatus) {
    auto args = std::make_shared<RenderArguments>();
    CLI::App* command = app.add_subcommand("render", "Draw a model into a picture, without a window or a display");
    command->add_option("FILE", args->file, "a model file (.cmp, .3db), or a host model the export builds in memory")
        ->required();
    command->add_option("-o,--output", args->output, "the picture to write (.png)")->required();
    command->add_option("--size", args->size, "the picture's size, WIDTHxHEIGHT (default 1024x768)");
    command->add_option("--view", args->view, "the side the camera looks from (default iso)")
        ->check(CLI::IsMember({"iso", "front", "back", "left", "right", "top", "bottom"}));
    command->add_option("--level", args->level, "the level of detail to draw (default 0)");
    command->add_option("--mat", args->mat, "the material file of a model file (default: its own, else FILE.mat)");
    command->add_flag("--no-hardpoints", args->noHardpoints, "leave out the hardpoints' axes");
    AddQuietFlag(*command, args->quiet);
    command->add_flag("--show-wire", args->showWire, "draw the wire data the document holds");
    command->add_flag("--labels", args->labels, "write each hardpoint's name beside it");
    command->add_option("--as", args->as,
                        "a built model's export path, which names its mesh library (default FILE.cmp)");
    AddModelReadingOptions(*command, args->build.reading);
    command->add_flag("--wire", args->build.wire, "build wire data");
    command->add_flag("--no-normals", args->build.noNormals, "build without vertex normals");
    command->add_flag("--no-vmeshdata", args->build.noVMeshData, "build without the mesh library branch");
    command->add_flag("--no-materials", args->build.noMaterials,
                      "build without the materials in the model file (drawn from those the material file would hold)");
    const std::vector<ToolOption> tools = AddToolOptions(*command);
    command->add_flag("--lod", args->lod, "refused: render writes nothing but the picture");
    command->add_flag("--hardpoints-only", args->hardpointsOnly, "refused: render writes nothing but the picture");
    command->add_option("--save-model", args->saveModel, "refused: render writes nothing but the picture");
    command->callback([args, command, tools, &exitStatus] {
        args->build.tools = ToolsInOrder(*command, tools);
        exitStatus = runRender(*args);
    });
}

}  // namespace keelmark::cli
