// The preview's drawing against a bare draw of the same triangles and
// textures in the same context, and `keelmark render` as a whole command with
// where its time goes. The model stands at the format's limits: 65,535
// vertices and 21,845 triangles (65,535 indices) in 20 meshes of 4 parts, 16 hardpoints, and 4
// materials each with a 1024 x 1024 texture. Mesa's software renderer draws
// with a fixed number of threads (LP_NUM_THREADS, 4 unless set), each frame
// timed to glFinish. Target:
//   a frame of the preview within 1.2 x the bare draw (the floor)
// The other figures show the phases of `keelmark render` against the command,
// each measured warm in this process; what the command spends beyond their sum
// is mostly the driver's first compilation of the shaders, which a fresh
// process does once (Mesa's shader cache is not written).

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_fixtures.h"
#include "bench/support/generated_model.h"
#include "bench/support/ratio_report.h"
#include "document/replacing_file.h"
#include "host/host_model.h"
#include "materials/image_convert.h"
#include "materials/material_reader.h"
#include "preview/offscreen.h"
#include "preview/picture.h"
#include "preview/renderer.h"
#include "preview/scene.h"
#include "ui/dialog_core.h"
#include "utf/utf_reader.h"
#include "utf/utf_writer.h"

extern char** environ;

namespace keelmark {
namespace {

constexpr int kWidth = 1024, kHeight = 768, kTextureSide = 1024;

// A 24-bit TGA of a checker in the material's own colour.
std::string writeTexture(int index) {
    const std::string path = bench::RunFolder().file("texture" + std::to_string(index) + ".tga");
    std::string file(18, '\0');
    file[2] = 2;
    file[12] = static_cast<char>(kTextureSide & 0xFF), file[13] = static_cast<char>(kTextureSide >> 8);
    file[14] = file[12], file[15] = file[13];
    file[16] = 24;
    for (int y = 0; y < kTextureSide; ++y) {
        for (int x = 0; x < kTextureSide; ++x) {
            const bool light = ((x / 64) + (y / 64)) % 2 == 0;
            for (int c = 0; c < 3; ++c) file.push_back(static_cast<char>(c == index % 3 ? 230 : light ? 160 : 60));
        }
    }
    ReplaceFile(path, file);
    return path;
}

// The model's export document, written once as a model file for the command.
struct Model {
    HostModelPtr host;
    std::unique_ptr<bench::QuietSite> site;
    std::unique_ptr<ExportDialogCore> dialog;
    std::string file;
    preview::Scene scene;

    Model() {
        bench::GeneratedModelShape shape;
        shape.parts = 4;
        shape.markers = 16;
        shape.materials = 4;
        shape.normals = true;
        host = bench::GenerateModel(shape);
        for (int i = 0; i < 4; ++i) host->materials[i]->diffuseTexture = writeTexture(i);
        std::filesystem::create_directories(bench::RunFolder().path() / "Data" / "Ships");
        file = bench::RunFolder().file("Data/Ships/Limits.cmp");
        site = std::make_unique<bench::QuietSite>(true);
        dialog = std::make_unique<ExportDialogCore>(host.get(), *site);
        dialog->open(file);
        NameDictionary names;
        if (!WriteUtfFile(dialog->document(), names, file).ok()) std::abort();
        const NodeTree& tree = dialog->document();
        const preview::MaterialSource source{FindMaterialLibrary(tree), FindTextureLibrary(tree), file};
        if (!preview::ReadScene(tree, file, source, 0, scene).ok()) std::abort();
        if (scene.textures.size() != 4) {
            std::fprintf(stderr, "the model's scene has %zu textures, not 4\n", scene.textures.size());
            std::abort();
        }
    }
};

Model& TheModel() {
    static Model model;
    return model;
}

// One context for the drawing benchmarks, the scene uploaded.
struct Drawing {
    preview::OffscreenContext context;
    preview::Renderer renderer;
    preview::Camera camera;

    Drawing() {
        if (!context.start(kWidth, kHeight).ok()) std::abort();
        std::string fault;
        if (!renderer.start(fault)) std::abort();
        std::vector<std::string> notices;
        renderer.upload(TheModel().scene, notices);
        for (const std::string& notice : notices) std::fprintf(stderr, "%s\n", notice.c_str());
        if (!notices.empty()) std::abort();
        camera = preview::PictureCamera(TheModel().scene, {kWidth, kHeight, preview::View::iso, {}});
    }
};

Drawing& TheDrawing() {
    static Drawing drawing;
    drawing.context.makeCurrent();  // BM_Context made and ended contexts of its own
    return drawing;
}

void BM_PreviewFrame(benchmark::State& state) {
    Drawing& drawing = TheDrawing();
    for (auto _ : state) {
        drawing.renderer.draw(drawing.camera, kWidth, kHeight, {});
        glFinish();
    }
}
BENCHMARK(BM_PreviewFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// The floor: the same vertices, triangles and textures drawn by the plainest
// program (the texture's colour, no light, no overlay), mesh by mesh.
struct BareDraw {
    GLuint program = 0, array = 0, vertices = 0, indices = 0;
    std::vector<GLuint> textures;
    GLint viewProjection = 0;

    BareDraw() {
        const char* vertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 2) in vec2 uv;
uniform mat4 viewProjection;
out vec2 texel;
void main() { texel = uv; gl_Position = viewProjection * vec4(position, 1.0); })";
        const char* fragment = R"(#version 330 core
in vec2 texel;
uniform sampler2D diffuse;
out vec4 colour;
void main() { colour = texture(diffuse, texel); })";
        program = glCreateProgram();
        for (auto [kind, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = glCreateShader(kind);
            glShaderSource(shader, 1, &source, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
        }
        glLinkProgram(program);
        viewProjection = glGetUniformLocation(program, "viewProjection");
        const preview::Scene& scene = TheModel().scene;
        glGenVertexArrays(1, &array);
        glBindVertexArray(array);
        glGenBuffers(1, &vertices);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scene.vertices.size() * sizeof(preview::SceneVertex)),
                     scene.vertices.data(), GL_STATIC_DRAW);
        glGenBuffers(1, &indices);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(scene.indices.size() * 4), scene.indices.data(),
                     GL_STATIC_DRAW);
        const auto stride = static_cast<GLsizei>(sizeof(preview::SceneVertex));
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(preview::SceneVertex, u)));
        for (const preview::SceneTexture& texture : scene.textures) {
            GLuint name = 0;
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            const auto& level = texture.levels.front();
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(level.width),
                         static_cast<GLsizei>(level.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, level.bytes.data());
            glGenerateMipmap(GL_TEXTURE_2D);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
            textures.push_back(name);
        }
    }

    void draw(const preview::Camera& camera) {
        const preview::Scene& scene = TheModel().scene;
        glViewport(0, 0, kWidth, kHeight);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glUseProgram(program);
        glUniformMatrix4fv(viewProjection, 1, GL_FALSE, camera.viewProjection().data());
        glBindVertexArray(array);
        for (const preview::SceneMesh& mesh : scene.meshes) {
            const int texture = mesh.material >= 0 ? scene.materials[mesh.material].texture : -1;
            glBindTexture(GL_TEXTURE_2D, texture >= 0 ? textures[texture] : 0);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(std::size_t{mesh.firstIndex} * 4));
        }
    }
};

void BM_BareDraw(benchmark::State& state) {
    Drawing& drawing = TheDrawing();
    static BareDraw bare;
    for (auto _ : state) {
        bare.draw(drawing.camera);
        glFinish();
    }
}
BENCHMARK(BM_BareDraw)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);

// --- keelmark render, whole and in phases ---

// Runs keelmark with the arguments to the end, each iteration.
void runKeelmark(benchmark::State& state, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), KEELMARK_BINARY);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        pid_t child = 0;
        if (posix_spawn(&child, KEELMARK_BINARY, nullptr, nullptr, argv.data(), environ) != 0) std::abort();
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("keelmark failed");
    }
}

void BM_RenderCommand(benchmark::State& state) {
    runKeelmark(state, {"render", TheModel().file, "-o", bench::RunFolder().file("limits.png"), "-q"});
}
BENCHMARK(BM_RenderCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// The program's start and end alone.
void BM_ProgramStart(benchmark::State& state) { runKeelmark(state, {"--version"}); }
BENCHMARK(BM_ProgramStart)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// A context with a framebuffer of the picture's size, and the renderer's programs.
void BM_Context(benchmark::State& state) {
    TheModel();
    for (auto _ : state) {
        preview::OffscreenContext context;
        if (!context.start(kWidth, kHeight).ok()) std::abort();
        preview::Renderer renderer;
        std::string fault;
        renderer.start(fault);
        renderer.stop();
    }
}
BENCHMARK(BM_Context)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// The model file and its scene: geometry, materials and textures decoded.
void BM_Reading(benchmark::State& state) {
    const std::string& file = TheModel().file;
    for (auto _ : state) {
        NodeTree tree;
        if (!LoadUtfFile(file, tree).ok()) std::abort();
        preview::Scene scene;
        const preview::MaterialSource source{FindMaterialLibrary(tree), FindTextureLibrary(tree), file};
        if (!preview::ReadScene(tree, file, source, 0, scene).ok()) std::abort();
        benchmark::DoNotOptimize(scene.indices.data());
    }
}
BENCHMARK(BM_Reading)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

void BM_Upload(benchmark::State& state) {
    Drawing& drawing = TheDrawing();
    for (auto _ : state) {
        std::vector<std::string> notices;
        drawing.renderer.upload(TheModel().scene, notices);
        glFinish();
    }
}
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// The frame and its pixels read back, as the command draws its one picture.
void BM_DrawAndRead(benchmark::State& state) {
    Drawing& drawing = TheDrawing();
    for (auto _ : state) {
        drawing.renderer.draw(drawing.camera, kWidth, kHeight, {});
        benchmark::DoNotOptimize(drawing.context.readPixels().data());
    }
}
BENCHMARK(BM_DrawAndRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

void BM_PngWriting(benchmark::State& state) {
    Drawing& drawing = TheDrawing();
    drawing.renderer.draw(drawing.camera, kWidth, kHeight, {});
    const std::vector<std::uint8_t> pixels = drawing.context.readPixels();
    const std::string path = bench::RunFolder().file("phase.png");
    for (auto _ : state) {
        DataBlock png;
        if (!EncodePng(pixels, kWidth, kHeight, 4, path, png).ok()) std::abort();
        ReplaceFile(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
    }
}
BENCHMARK(BM_PngWriting)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    setenv("LP_NUM_THREADS", "4", 0);
    return keelmark::bench::RunBenchmarksWithRatios(
        argc, argv,
        {{"preview frame / bare draw of the same triangles and textures", "BM_PreviewFrame", {{"BM_BareDraw"}}, 1.2},
         {"program start / keelmark render", "BM_ProgramStart", {{"BM_RenderCommand"}}, 1.0},
         {"context / keelmark render", "BM_Context", {{"BM_RenderCommand"}}, 1.0},
         {"reading / keelmark render", "BM_Reading", {{"BM_RenderCommand"}}, 1.0},
         {"upload / keelmark render", "BM_Upload", {{"BM_RenderCommand"}}, 1.0},
         {"draw and read back / keelmark render", "BM_DrawAndRead", {{"BM_RenderCommand"}}, 1.0},
         {"PNG writing / keelmark render", "BM_PngWriting", {{"BM_RenderCommand"}}, 1.0}});
}
