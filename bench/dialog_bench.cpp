// The export dialog on a model at the format's limits (65535 vertices, 21845
// triangles in 20 meshes over 4 parts, texture coordinates, 200 markers):
// opening, the Normals, Wire and VMeshData commands and the export write,
// each against floors measured in the same run.
//   F1: one pass reading every vertex and triangle through the host model library.
//   F2: one bare line-triangle test of every marker against every face.
//   Write floor: the same bytes written through a temporary file, then renamed.
// Targets: opening (two builds while LOD is off) within 3x of 2 x (F1 + F2);
// each command within 3x of F1; the export write within 1.5x of its floor.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/bench_fixtures.h"
#include "bench/support/generated_model.h"
#include "bench/support/ratio_report.h"
#include "document/file_reader.h"
#include "host/model_file.h"
#include "model/line_triangle.h"
#include "resources/commands.h"
#include "ui/dialog_core.h"
#include "utf/utf_writer.h"

namespace keelmark {
namespace {

using bench::QuietSite;  // answers No

struct Fixture {
    HostModelPtr host;
    bench::ScratchFolder folder;

    Fixture() {
        bench::GeneratedModelShape shape;
        shape.parts = 4;
        shape.markers = 200;
        shape.texcoords = true;
        host = bench::GenerateModel(shape);
    }
    std::string file(const char* name) const { return folder.file(name); }
};

// The fixture is built on the first call. The benchmarks here make that call before their timed
// loop, so generating the model is not measured.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// A mesh counts as a marker by the first character of its name alone; an empty name gives a plain
// mesh.
bool IsMarker(msMesh* mesh) {
    char name[256];
    msMesh_GetName(mesh, name, sizeof name);
    return name[0] == '*' || name[0] == '!';
}

// Everything the line test needs of a triangle, worked out beforehand so that F2 times the test
// and not the set-up. The normal is the bare cross product of the two edges, not scaled to unit
// length.
struct Face {
    Vec3 normal, corner0, edge1, edge2;
};

struct MarkerLine {
    Vec3 centroid, end;
};

// Returns a copy of the position; the index counts within this mesh and has to be below its vertex
// count.
Vec3 Position(msMesh* mesh, int index) {
    float p[3];
    msVertex_GetVertex(msMesh_GetVertexAt(mesh, index), p);
    return {p[0], p[1], p[2]};
}

// The faces and marker lines of the host model, made outside the timing.
void Geometry(msModel* host, std::vector<Face>& faces, std::vector<MarkerLine>& markers) {
    for (int m = 0; m < msModel_GetMeshCount(host); ++m) {
        msMesh* mesh = msModel_GetMeshAt(host, m);
        if (IsMarker(mesh)) {
            // Only the first three vertices of a marker are read, so a marker mesh needs at least
            // three. Corners (0,0,0), (3,0,0) and (0,3,0) give up = (0,0,9), the centroid (1,1,0)
            // and the second vector (0,0,-10).
            const Vec3 a = Position(mesh, 0), b = Position(mesh, 1), c = Position(mesh, 2);
            const Vec3 up = cross(b - a, c - a);
            markers.push_back({(a + b + c) * (1.0f / 3.0f), unit(up) * -10.0f});
            // A marker's own triangles stay out of the face list.
            continue;
        }
        for (int t = 0; t < msMesh_GetTriangleCount(mesh); ++t) {
            unsigned short corner[3];
            msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), corner);
            const Vec3 p0 = Position(mesh, corner[0]), p1 = Position(mesh, corner[1]), p2 = Position(mesh, corner[2]);
            // The values follow the field order of Face: normal, first corner, then the two edges
            // leaving that corner.
            faces.push_back({cross(p1 - p0, p2 - p0), p0, p1 - p0, p2 - p0});
        }
    }
}

// F1 also fetches each mesh's name. Every value read goes into one sum handed to DoNotOptimize, as
// the compiler could otherwise drop reads whose results nobody uses.
void FloorReadHostModel(benchmark::State& state) {
    msModel* host = Shared().host.get();
    for (auto _ : state) {
        float sum = 0.0f;
        for (int m = 0; m < msModel_GetMeshCount(host); ++m) {
            msMesh* mesh = msModel_GetMeshAt(host, m);
            char name[256];
            msMesh_GetName(mesh, name, sizeof name);
            for (int v = 0; v < msMesh_GetVertexCount(mesh); ++v) {
                float p[3], uv[2];
                msVertex* vertex = msMesh_GetVertexAt(mesh, v);
                msVertex_GetVertex(vertex, p);
                msVertex_GetTexCoords(vertex, uv);
                sum += p[0] + p[1] + p[2] + uv[0] + uv[1];
            }
            for (int t = 0; t < msMesh_GetTriangleCount(mesh); ++t) {
                unsigned short corner[3];
                msTriangle_GetVertexIndices(msMesh_GetTriangleAt(mesh, t), corner);
                // The corners are added as int, where even 3 x 65535 = 196605 cannot overflow,
                // before the conversion to float.
                sum += static_cast<float>(corner[0] + corner[1] + corner[2]);
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

// F2 gathers its faces and lines before the loop, so the timed part is the nested loop alone: with
// 200 markers, each face is tested 200 times per iteration.
void FloorMarkerFaceTests(benchmark::State& state) {
    std::vector<Face> faces;
    std::vector<MarkerLine> markers;
    Geometry(Shared().host.get(), faces, markers);
    for (auto _ : state) {
        int hits = 0;
        for (const MarkerLine& marker : markers) {
            for (const Face& face : faces) {
                hits += IntersectLineTriangle(marker.centroid, marker.end, face.normal, face.corner0, face.edge1,
                                              face.edge2)
                            .has_value();
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["tests"] = static_cast<double>(faces.size() * markers.size());
}

void Opening(benchmark::State& state) {
    QuietSite site;
    site.profile().writeString(kProfileSection, kProfileLastFile, Shared().file("Data/Ships/Gen.cmp"));
    for (auto _ : state) {
        // A new dialog is made in each iteration, so its construction is timed together with
        // open().
        ExportDialogCore dialog(Shared().host.get(), site);
        dialog.open();
        benchmark::DoNotOptimize(dialog.document().nodeCount());
        state.PauseTiming();  // the dialog's destruction is not part of opening
        dialog.command(kCommandCancel);
        state.ResumeTiming();
    }
}

// One command on an opened dialog; `reset`, untimed, undoes it when it is set.
void Command(benchmark::State& state, int id, int reset) {
    QuietSite site;
    site.profile().writeString(kProfileSection, kProfileLastFile, Shared().file("Data/Ships/Gen.cmp"));
    ExportDialogCore dialog(Shared().host.get(), site);
    // Opened once, before the loop: the iterations time the command and not the opening, and each
    // one starts from the state the last left behind.
    dialog.open();
    for (auto _ : state) {
        dialog.command(id);
        // A reset of 0 stands for none, so 0 cannot be used here as a command to undo with.
        if (reset) {
            state.PauseTiming();
            dialog.command(reset);
            state.ResumeTiming();
        }
    }
}

void NormalsCommand(benchmark::State& state) { Command(state, kCommandNormals, 0); }
// The command serves as its own reset: the timed call switches one way and the untimed call back,
// so every timed call starts from the same state.
void WireOnCommand(benchmark::State& state) { Command(state, kCommandWire, kCommandWire); }
// Command() cannot be used here, as it times first and resets afterwards. This order needs the
// option to be on once the dialog is open: the untimed call turns it off, the timed one on again.
void VMeshDataOnCommand(benchmark::State& state) {
    // Each timed step switches it on; the untimed reset switches it off again.
    QuietSite site;
    site.profile().writeString(kProfileSection, kProfileLastFile, Shared().file("Data/Ships/Gen.cmp"));
    ExportDialogCore dialog(Shared().host.get(), site);
    dialog.open();
    for (auto _ : state) {
        state.PauseTiming();
        dialog.command(kCommandVMeshData);
        state.ResumeTiming();
        dialog.command(kCommandVMeshData);
    }
}

// Calls the writer directly on the opened dialog's document, leaving the Export command and its
// questions out of the timing. Each iteration writes to the same path.
void ExportWrite(benchmark::State& state) {
    QuietSite site;
    site.profile().writeString(kProfileSection, kProfileLastFile, Shared().file("Gen.cmp"));
    ExportDialogCore dialog(Shared().host.get(), site);
    dialog.open();
    NameDictionary names;
    const std::string path = Shared().file("Gen.cmp");
    for (auto _ : state) {
        const Status status = WriteUtfFile(dialog.document(), names, path);
        if (!status.ok()) state.SkipWithError(status.message().c_str());
    }
    // Taken after the loop, outside the timing; file_size throws if no file is there.
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}

// The document is written once and read back into memory before the loop, so only plain output of
// those bytes is timed.
void FloorWriteSameBytes(benchmark::State& state) {
    QuietSite site;
    ExportDialogCore dialog(Shared().host.get(), site);
    dialog.open();
    NameDictionary names;
    const std::string source = Shared().file("Source.cmp");
    WriteUtfFile(dialog.document(), names, source);
    std::string bytes;
    if (!ReadWholeFile(source, bytes).ok()) state.SkipWithError("the written file cannot be read");
    const std::string path = Shared().file("Plain.cmp"), temporary = path + ".tmp";
    for (auto _ : state) {
        {
            // The inner block closes the stream before the rename; otherwise bytes still in its
            // buffer would be missing from the file when it takes its final name.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        std::filesystem::rename(temporary, path);
    }
}

// The function names given here become the benchmark names that main() looks up as strings, so a
// renamed function needs its string changed too.
BENCHMARK(FloorReadHostModel)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorMarkerFaceTests)->Unit(benchmark::kMillisecond);
BENCHMARK(Opening)->Unit(benchmark::kMillisecond);
BENCHMARK(NormalsCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(WireOnCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(VMeshDataOnCommand)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorWriteSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace keelmark

int main(int argc, char** argv) {
    const std::vector<keelmark::bench::WeightedBenchmark> f1 = {{"FloorReadHostModel"}};
    // Each entry gives a label, the measured benchmark, its weighted baselines and the limit. If
    // F1 took 2 ms and F2 5 ms, the opening's baseline would be 2 x 2 + 2 x 5 = 14 ms and its
    // limit 42 ms.
    return keelmark::bench::RunBenchmarksWithRatios(
        argc, argv,
        {{"Opening vs 2 x (F1 + F2)", "Opening", {{"FloorReadHostModel", 2}, {"FloorMarkerFaceTests", 2}}, 3.0},
         {"Normals vs F1", "NormalsCommand", f1, 3.0},
         {"Wire on vs F1", "WireOnCommand", f1, 3.0},
         {"VMeshData on vs F1", "VMeshDataOnCommand", f1, 3.0},
         {"Export write vs plain write", "ExportWrite", {{"FloorWriteSameBytes"}}, 1.5}});
}
