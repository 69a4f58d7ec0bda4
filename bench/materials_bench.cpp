// The material build against a plain decode of the same texture files with the
// same libraries, in the same run. Eight 2048 x 2048 textures (PNG with and
// without alpha, JPEG) are made at start-up in a temporary folder; the figures
// printed at the end are the ratios the build is held to:
//   one texture's conversion    within 1.15 x its plain decode
//   eight textures in one build within 0.5 x the sum of their plain decodes
//                               (with 4 or more CPUs this process may use)
//   the command line's export run (model file with its textures, then the
//   material file), in CPU time of every thread, within 0.5 x the same run
//   on one CPU with every texture decoded for both files
//   `keelmark export --no-mat` of that model, as a command of its own, in
//   peak resident memory within 1.1 x the bytes of its input and output files
//   `keelmark extract` of a model at the format's limits with these textures
//   (the model file holding them) into a host model and PNG files, as a
//   whole command, within 1.5 x the `keelmark export` that wrote it

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <png.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/generated_model.h"
#include "bench/support/png_file.h"
#include "bench/support/ratio_report.h"
#include "bench/support/run_command.h"
#include "document/file_reader.h"
#include "document/worker_threads.h"
#include "host/host_model.h"
#include "host/model_file.h"
#include "materials/material_library.h"
#include "materials/texture_library.h"
#include "resources/commands.h"
#include "ui/dialog_core.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kSize = 2048;

enum class Kind { png24, png32, jpeg };

struct Texture {
    Kind kind;
    std::string path;
};

// Smooth gradients under per-pixel noise: neither flat nor pure noise.
Bytes makePixels(int channels, unsigned seed) {
    std::mt19937 random(seed);
    Bytes pixels(std::size_t{kSize} * kSize * channels);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            for (int c = 0; c < channels; ++c) {
                const int base = (x * (c + 1) + y * (3 - c) + static_cast<int>(seed) * 17) / 16;
                pixels[(static_cast<std::size_t>(y) * kSize + x) * channels + c] =
                    static_cast<std::uint8_t>(base + random() % 24);
            }
        }
    }
    return pixels;
}

void writeJpeg(const std::string& path, const Bytes& pixels) {
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(handle, pixels.data(), kSize, 0, kSize, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) != 0) {
        throw std::runtime_error("cannot compress " + path);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), static_cast<long>(size));
    tjFree(jpeg);
    tjDestroy(handle);
}

class TextureSet {
public:
    TextureSet() {
        std::string pattern = (std::filesystem::temp_directory_path() / "keelmark-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        folder_ = pattern;
        const Kind kinds[] = {Kind::png24, Kind::png32, Kind::jpeg,  Kind::png24,
                              Kind::png32, Kind::jpeg,  Kind::png24, Kind::png32};
        for (unsigned i = 0; i < std::size(kinds); ++i) {
            const Kind kind = kinds[i];
            const std::string path =
                (folder_ / ("texture" + std::to_string(i) + (kind == Kind::jpeg ? ".jpg" : ".png"))).string();
            if (kind == Kind::jpeg)
                writeJpeg(path, makePixels(3, i));
            else
                keelmark::bench::WritePngFile(path, makePixels(kind == Kind::png32 ? 4 : 3, i).data(), kSize, kSize,
                                              kind == Kind::png32 ? 4 : 3);
            textures_.push_back({kind, path});
        }
    }
    // A box of one triangle per material, one material per texture, as the command line reads it.
    std::string modelFile() const {
        const std::string path = (folder_ / "model.json").string();
        if (std::filesystem::exists(path)) return path;
        std::string materials;
        for (const Texture& texture : textures_) {
            if (!materials.empty()) materials += ",";
            materials += R"({"name": ")" + std::filesystem::path(texture.path).stem().string() +
                         R"(", "diffuse_texture": ")" + texture.path + R"("})";
        }
        std::ofstream(path) << R"({"materials": [)" << materials << R"(], "meshes": [{"name": "Hull", "material": 0,)"
                            << R"("vertices": [[0, 0, 0], [1, 0, 0], [0, 1, 0]], "triangles": [[0, 1, 2]]}]})";
        return path;
    }
    // The model at the format's limits (65535 vertices, 21845 triangles in 20
    // meshes over 4 parts), its eight materials each with one of the textures.
    std::string limitsModelFile() const {
        const std::string path = (folder_ / "limits.json").string();
        if (std::filesystem::exists(path)) return path;
        keelmark::bench::GeneratedModelShape shape;
        shape.parts = 4;
        shape.materials = static_cast<int>(textures_.size());
        std::string json = keelmark::bench::GenerateModelJson(shape);
        const std::string none = R"("diffuse_texture":"")";
        std::size_t at = 0;
        for (const Texture& texture : textures_) {
            at = json.find(none, at);
            if (at == std::string::npos) throw std::runtime_error("the generated model has too few materials");
            const std::string named = R"("diffuse_texture":")" + texture.path + "\"";
            json.replace(at, none.size(), named);
            at += named.size();
        }
        std::ofstream(path) << json;
        return path;
    }
    std::string exportPath() const { return (folder_ / "Hull.3db").string(); }
    std::string limitsExportPath() const { return (folder_ / "Limits.cmp").string(); }
    std::string materialPath() const { return (folder_ / "Hull.mat").string(); }

    ~TextureSet() {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::vector<Texture>& textures() const { return textures_; }

private:
    std::filesystem::path folder_;
    std::vector<Texture> textures_;
};

const TextureSet& textureSet() {
    static const TextureSet set;
    return set;
}

Bytes readFile(const std::string& path) {
    Bytes bytes;
    if (!keelmark::ReadWholeFile(path, bytes).ok()) bytes.clear();
    return bytes;
}

// ---- the plain decodes: the file's own pixels, nothing converted ----

struct PngReader {
    const Bytes* data;
    std::size_t position;
};

void readPng(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    if (length > reader->data->size() - reader->position) png_error(png, "short");
    std::copy_n(reader->data->data() + reader->position, length, out);
    reader->position += length;
}

// Holds only plain data, as libpng may longjmp out of it.
bool decodePngPlain(PngReader* reader, Bytes* pixels, std::vector<png_bytep>* rows) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, reader, readPng);
    png_read_info(png, info);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    pixels->resize(rowBytes * height);
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y) (*rows)[y] = pixels->data() + y * rowBytes;
    png_read_image(png, rows->data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

Bytes plainDecode(const Texture& texture) {
    const Bytes file = readFile(texture.path);
    Bytes pixels;
    if (texture.kind == Kind::jpeg) {
        tjhandle handle = tjInitDecompress();
        int width = 0, height = 0, subsampling = 0, colourSpace = 0;
        tjDecompressHeader3(handle, file.data(), file.size(), &width, &height, &subsampling, &colourSpace);
        pixels.resize(static_cast<std::size_t>(width) * height * 3);
        tjDecompress2(handle, file.data(), file.size(), pixels.data(), width, 0, height, TJPF_RGB, 0);
        tjDestroy(handle);
    } else {
        PngReader reader{&file, 0};
        std::vector<png_bytep> rows;
        if (!decodePngPlain(&reader, &pixels, &rows)) throw std::runtime_error("cannot decode " + texture.path);
    }
    return pixels;
}

// ---- the material build ----

keelmark::HostModelPtr modelNaming(const std::vector<Texture>& textures) {
    keelmark::HostModelPtr model(msModel_Create());
    for (const Texture& texture : textures) {
        model->materials.push_back(std::make_unique<msMaterial>());
        model->materials.back()->name = texture.path;
        model->materials.back()->diffuseTexture = texture.path;
    }
    return model;
}

void build(const keelmark::HostModelPtr& model) {
    keelmark::NodeTree tree;
    tree.insertNode(nullptr, "\\", keelmark::Position::last);
    if (!keelmark::BuildMaterialLibrary(tree, model.get()).ok()) throw std::runtime_error("the build failed");
    benchmark::DoNotOptimize(tree.nodeCount());
}

void BM_PlainDecode(benchmark::State& state) {
    const Texture& texture = textureSet().textures()[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(plainDecode(texture).data());
}

void BM_ConvertOne(benchmark::State& state) {
    const auto model = modelNaming({textureSet().textures()[state.range(0)]});
    for (auto _ : state) build(model);
}

void BM_PlainDecodeAllSerially(benchmark::State& state) {
    for (auto _ : state) {
        for (const Texture& texture : textureSet().textures()) benchmark::DoNotOptimize(plainDecode(texture).data());
    }
}

void BM_BuildEight(benchmark::State& state) {
    const auto model = modelNaming(textureSet().textures());
    for (auto _ : state) build(model);
}

// ---- the export run ----

class QuietSite : public keelmark::WindowlessSite {
public:
    explicit QuietSite(const std::string& exportPath) {
        profile().writeString(keelmark::kProfileSection, keelmark::kProfileLastFile, exportPath);
    }
    bool ask(const keelmark::Question&) override { return true; }
    void notify(const keelmark::Notice&) override {}
    std::optional<std::string> chooseSaveFile(const keelmark::SaveFileRequest&) override { return std::nullopt; }
    void reportError(const keelmark::Status& status) override { throw std::runtime_error(status.message()); }
};

double processCpuSeconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

// A new modification time for every texture file: the material file's build
// must then decode each texture again.
void touchTextures() {
    for (const Texture& texture : textureSet().textures()) {
        const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
        if (utimensat(AT_FDCWD, texture.path.c_str(), times, 0) != 0) throw std::runtime_error("cannot touch");
    }
}

// What `keelmark export model.json -o Hull.3db` does: load the model, open
// the dialog (which builds the model file's textures) and export.
void exportRun(bool decodeTwice) {
    keelmark::HostModelPtr host;
    if (!keelmark::LoadHostModel(textureSet().modelFile(), host).ok()) throw std::runtime_error("cannot load");
    QuietSite site(textureSet().exportPath());
    keelmark::ExportDialogCore dialog(host.get(), site);
    dialog.open();
    if (decodeTwice) touchTextures();
    dialog.command(keelmark::kCommandExport);
}

// Removes the files of the run before: each run then writes new files, as a
// first export does, instead of paying for dropping the files of another.
void removeExportedFiles() {
    std::filesystem::remove(textureSet().exportPath());
    std::filesystem::remove(textureSet().materialPath());
}

// The CPU time of every thread of the process, for each run.
void timeExportRuns(benchmark::State& state, bool decodeTwice) {
    for (auto _ : state) {
        removeExportedFiles();
        const double start = processCpuSeconds();
        exportRun(decodeTwice);
        state.SetIterationTime(processCpuSeconds() - start);
    }
}

void BM_ExportRun(benchmark::State& state) { timeExportRuns(state, false); }

// The baseline: on one CPU, every texture decoded for the model file and again for the material file.
void BM_ExportRunSerialDecodingTwice(benchmark::State& state) {
    cpu_set_t all, one;
    if (sched_getaffinity(0, sizeof all, &all) != 0) throw std::runtime_error("no affinity");
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    sched_setaffinity(0, sizeof one, &one);
    timeExportRuns(state, true);
    sched_setaffinity(0, sizeof all, &all);
}

// ---- the peak memory of an export without the material file ----

// The lowest peak resident memory of the command's runs, and the bytes of
// the files it read and wrote; zero until it ran.
struct PeakMemory {
    double peakBytes = 0;
    double fileBytes = 0;
};

PeakMemory& peakMemory() {
    static PeakMemory memory;
    return memory;
}

// Runs `argv` with no input, its output on `output` (none when it is -1), and
// waits for it; its rusage, or none when it failed.
std::optional<rusage> runCommand(const std::vector<std::string>& argv, int output) {
    rusage usage{};
    const bool ran = output >= 0 ? keelmark::bench::RunQuietly(argv, output, &usage)
                                 : keelmark::bench::RunQuietly(argv, "/dev/null", &usage);
    if (!ran) return std::nullopt;
    return usage;
}
constexpr const char* kPeakOf = "--peak-of";

// Runs `argv` with no input or output; its peak resident memory in bytes, or
// none when it failed. A process started from this one reports the peak of
// this one's memory as its own, carried over its exec, so the command runs
// below a fresh start of this program (see peakOfChild), whose own child it
// then is.
std::optional<double> peakOfCommand(const std::vector<std::string>& argv) {
    std::vector<std::string> wrapped{"/proc/self/exe", kPeakOf};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return std::nullopt;
    const std::optional<rusage> ran = runCommand(wrapped, pipeEnds[1]);
    ::close(pipeEnds[1]);
    char text[64] = {};
    const ssize_t got = ::read(pipeEnds[0], text, sizeof text - 1);
    ::close(pipeEnds[0]);
    if (!ran || got <= 0) return std::nullopt;
    return std::strtod(text, nullptr);
}

// `--peak-of COMMAND...`: runs the command and prints its peak resident memory in bytes.
int peakOfChild(int argc, char** argv) {
    const std::vector<std::string> command(argv + 2, argv + argc);
    const std::optional<rusage> usage = runCommand(command, -1);
    if (!usage) return 1;
    std::printf("%.0f\n", static_cast<double>(usage->ru_maxrss) * 1024);  // given in KiB
    return 0;
}

double fileBytes() {
    double bytes = static_cast<double>(std::filesystem::file_size(textureSet().modelFile()));
    for (const Texture& texture : textureSet().textures()) bytes += std::filesystem::file_size(texture.path);
    return bytes + static_cast<double>(std::filesystem::file_size(textureSet().exportPath()));
}

void BM_ExportNoMatPeakMemory(benchmark::State& state) {
    const std::vector<std::string> command{
        KEELMARK_BINARY, "export", textureSet().modelFile(), "-o", textureSet().exportPath(), "--no-mat", "--yes"};
    for (auto _ : state) {
        removeExportedFiles();
        const std::optional<double> peak = peakOfCommand(command);
        if (!peak) {
            state.SkipWithError("the export failed");
            return;
        }
        PeakMemory& memory = peakMemory();
        if (memory.peakBytes == 0 || *peak < memory.peakBytes) memory.peakBytes = *peak;
        memory.fileBytes = fileBytes();
        state.counters["peak_MB"] = *peak / 1e6;
    }
}

// The export and the extract of the textured model at the format's limits, as whole commands.
std::vector<std::string> exportCommand() {
    return {KEELMARK_BINARY, "export", textureSet().limitsModelFile(), "-o", textureSet().limitsExportPath(),
            "--yes",         "--quiet"};
}

void BM_ExportCommand(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(textureSet().limitsExportPath());
        std::filesystem::remove(std::filesystem::path(textureSet().limitsExportPath()).replace_extension(".mat"));
        state.ResumeTiming();
        if (!runCommand(exportCommand(), -1)) state.SkipWithError("the export failed");
    }
}

void BM_ExtractCommand(benchmark::State& state) {
    const std::filesystem::path folder = std::filesystem::path(textureSet().limitsExportPath()).parent_path() / "out";
    if (!std::filesystem::exists(textureSet().limitsExportPath()) && !runCommand(exportCommand(), -1)) {
        state.SkipWithError("the export failed");
        return;
    }
    const std::vector<std::string> command{
        KEELMARK_BINARY, "extract", textureSet().limitsExportPath(), "-o", (folder / "model.json").string(),
        "--yes",         "--quiet"};
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        state.ResumeTiming();
        if (!runCommand(command, -1)) state.SkipWithError("the extract failed");
    }
}

void printPeakMemory() {
    const PeakMemory& memory = peakMemory();
    if (memory.peakBytes == 0) return;
    std::printf("export --no-mat: peak resident memory %.0f MB over %.0f MB of input and output files\n",
                memory.peakBytes / 1e6, memory.fileBytes / 1e6);
    keelmark::bench::PrintFigure("export --no-mat, peak resident memory / input and output bytes",
                                 memory.peakBytes / memory.fileBytes, 1.1);
}

// The first three textures, measured one at a time.
constexpr const char* kSingleTextureKinds[] = {"PNG 24-bit", "PNG 32-bit", "JPEG"};
constexpr int kSingleTextures = static_cast<int>(std::size(kSingleTextureKinds));

// Each measurement right after its baseline, so that a change in the
// machine's load between them weighs little; the fastest of the repetitions.
void registerBenchmarks() {
    auto repeated = [](const char* name, void (*function)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, function)->Unit(benchmark::kMillisecond)->Repetitions(5);
    };
    auto timed = [&](const char* name, void (*function)(benchmark::State&)) {
        return repeated(name, function)->UseRealTime();
    };
    for (int i = 0; i < kSingleTextures; ++i) {
        timed("BM_PlainDecode", BM_PlainDecode)->Arg(i);
        timed("BM_ConvertOne", BM_ConvertOne)->Arg(i);
    }
    timed("BM_PlainDecodeAllSerially", BM_PlainDecodeAllSerially);
    timed("BM_BuildEight", BM_BuildEight);
    // These report CPU time as their manual time; their CPU time varies more
    // from run to run, with the state of the memory the runs before freed.
    auto cpuTimed = [&](const char* name, void (*function)(benchmark::State&)) {
        repeated(name, function)->UseManualTime()->Repetitions(7);
    };
    cpuTimed("BM_ExportRunSerialDecodingTwice", BM_ExportRunSerialDecodingTwice);
    cpuTimed("BM_ExportRun", BM_ExportRun);
    timed("BM_ExportCommand", BM_ExportCommand);
    timed("BM_ExtractCommand", BM_ExtractCommand);
    benchmark::RegisterBenchmark("BM_ExportNoMatPeakMemory", BM_ExportNoMatPeakMemory)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(3);
}

// One texture's conversion against its plain decode, for each texture measured alone.
std::vector<keelmark::bench::BenchmarkRatio> oneTextureRatios() {
    using keelmark::bench::WithArgument;
    std::vector<keelmark::bench::BenchmarkRatio> ratios;
    for (int i = 0; i < kSingleTextures; ++i) {
        const std::string kind = kSingleTextureKinds[i];
        ratios.push_back({std::string("one texture, ").append(kind).append(", conversion / plain decode"),
                          WithArgument("BM_ConvertOne", i),
                          {{WithArgument("BM_PlainDecode", i)}},
                          1.15});
    }
    return ratios;
}

// A ratio of a run on the texture threads, its label naming how many there are.
keelmark::bench::BenchmarkRatio threadedRatio(const char* label, const char* name, const char* baseline,
                                              double target) {
    const std::size_t threads = std::min<std::size_t>(keelmark::UsableCpuCount(), textureSet().textures().size());
    return {std::string(label).append(" (").append(std::to_string(threads)).append(" threads)"),
            name,
            {{baseline}},
            target};
}

keelmark::bench::BenchmarkRatio eightTexturesRatio() {
    return threadedRatio("eight textures, build / serial sum of plain decodes", "BM_BuildEight",
                         "BM_PlainDecodeAllSerially", 0.5);
}

keelmark::bench::BenchmarkRatio exportRunRatio() {
    return threadedRatio("export run, CPU time / serial run decoding twice", "BM_ExportRun",
                         "BM_ExportRunSerialDecodingTwice", 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::string_view(argv[1]) == kPeakOf) return peakOfChild(argc, argv);
    registerBenchmarks();
    std::vector<keelmark::bench::BenchmarkRatio> ratios = oneTextureRatios();
    ratios.push_back(eightTexturesRatio());
    ratios.push_back(exportRunRatio());
    ratios.push_back(threadedRatio("extract / export of the same model, as whole commands", "BM_ExtractCommand",
                                   "BM_ExportCommand", 1.5));
    const int status = keelmark::bench::RunBenchmarksWithRatios(argc, argv, ratios);
    printPeakMemory();
    return status;
}
