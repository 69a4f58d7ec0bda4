// Runs the built keelmark binary on many models and files at once: `keelmark
// export MODEL... -o DIR` and `keelmark check DIR`, with their progress lines,
// summaries, reports and exit statuses.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <simdjson.h>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/command_runner.h"

namespace keelmark {
namespace {

using ::testing::HasSubstr;
using namespace keelmark::testing;
namespace fs = std::filesystem;

const std::string kExamples = KEELMARK_EXAMPLES;
const std::string kModels = std::string(KEELMARK_TEST_DATA) + "/models";
constexpr const char* kEpoch = "SOURCE_DATE_EPOCH=1299488703";

// A host model file of `parts` boxes side by side, part i with the material
// of textures[i % size] (a path relative to the model file), and a marker.
std::string BoxModel(int parts, const std::vector<std::string>& textures, float scale = 1) {
    std::string materials, meshes;
    for (std::size_t t = 0; t < textures.size(); ++t) {
        materials += std::string(t ? "," : "") + R"({"name": "Paint)" + std::to_string(t) +
                     R"(", "ambient": [0.2, 0.2, 0.2, 1], "diffuse": [0.7, 0.7, 0.7, 1], "specular": [0, 0, 0, 1],)"
                     R"( "emissive": [0, 0, 0, 1], "transparency": 1.0, "diffuse_texture": ")" +
                     textures[t] + R"(", "alpha_texture": ""})";
    }
    for (int p = 0; p < parts; ++p) {
        const float x = scale * static_cast<float>(3 * p);
        std::string vertices, uvs;
        for (int i = 0; i < 8; ++i) {
            vertices += std::string(i ? "," : "") + "[" + std::to_string(x + ((i & 1) ? scale : 0)) + "," +
                        std::to_string((i & 2) ? scale : 0) + "," + std::to_string((i & 4) ? scale : 0) + "]";
            uvs += std::string(i ? "," : "") + "[" + std::to_string(i & 1) + "," + std::to_string((i >> 1) & 1) + "]";
        }
        const int material = textures.empty() ? -1 : p % static_cast<int>(textures.size());
        meshes += R"({"name": "Part)" + std::to_string(p) + R"(", "comment": "", "material": )" +
                  std::to_string(material) + R"(, "vertices": [)" + vertices + R"(], "texcoords": [)" + uvs +
                  R"(], "triangles": [[0,2,1],[1,2,3],[4,5,6],[5,7,6],[0,1,4],[1,5,4],[2,6,3],[3,6,7],)"
                  R"([0,4,2],[2,4,6],[1,3,5],[3,7,5]]},)";
    }
    meshes += R"({"name": "Hp|Fixed|HpEngine01", "comment": "", "material": -1,)"
              R"( "vertices": [[-0.1,0,0],[0,0,0.1],[0.1,0,0]], "texcoords": [[0,0],[0,0],[0,0]],)"
              R"( "triangles": [[0,1,2]]})";
    return R"({"materials": [)" + materials + R"(], "meshes": [)" + meshes + "]}";
}

void WriteText(const ScratchFolder& folder, const std::string& name, const std::string& text) {
    folder.write(name, Bytes(text.begin(), text.end()));
}

void CopyInto(const ScratchFolder& folder, const std::string& from, const std::string& to) {
    fs::create_directories(folder.path() / to);
    fs::copy(from, folder.path() / to, fs::copy_options::recursive);
}

// A folder "models" of real models (the examples, a glTF scene, an OBJ) and
// generated ones in two groups, each group sharing its textures, with the
// texture folder "textures" beside it.
void MakeModelSet(const ScratchFolder& folder) {
    CopyInto(folder, kExamples, "models/examples");
    CopyInto(folder, kModels + "/gltf/BoxTextured", "models/gltf");
    CopyInto(folder, kModels + "/obj/spider", "models/obj");
    fs::create_directories(folder.path() / "textures");
    for (const char* texture : {"hull.png", "glass.tga", "turret.dds"})
        fs::copy(kExamples + "/textures/" + texture, folder.path() / "textures" / texture);
    fs::copy(kModels + "/obj/spider/SpiderTex.jpg", folder.path() / "textures/spider.jpg");
    for (int i = 0; i < 6; ++i) {
        const std::vector<std::string> group =
            i % 2 ? std::vector<std::string>{"../../../textures/hull.png", "../../../textures/glass.tga"}
                  : std::vector<std::string>{"../../../textures/spider.jpg", "../../../textures/turret.dds",
                                             "../../../textures/hull.png"};
        WriteText(folder, "models/made/group" + std::to_string(i % 2) + "/ship" + std::to_string(i) + ".json",
                  BoxModel(2 + i, group, 1 + 0.5f * static_cast<float>(i)));
    }
}

// Every file below `root`, by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& root) {
    std::map<std::string, std::string> files;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files[entry.path().lexically_relative(root).string()] = ReadFile(entry.path());
    }
    return files;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::size_t CountLinesStartingWith(const std::string& text, const std::string& start) {
    std::size_t count = 0;
    for (const std::string& line : Lines(text)) count += line.rfind(start, 0) == 0 ? 1 : 0;
    return count;
}

struct ReportRecord {
    std::string input, status, message;
    std::vector<std::string> outputs;
    std::int64_t triangles = -1;
};

struct Report {
    std::map<std::string, std::int64_t> counts;  // the top-level figures
    std::vector<ReportRecord> items;
};

Report ReadReport(const std::string& path) {
    simdjson::dom::parser parser;
    simdjson::dom::element root;
    Report report;
    EXPECT_EQ(parser.load(path).get(root), simdjson::SUCCESS) << path;
    if (!root.is_object()) return report;
    for (auto [key, value] : root.get_object()) {
        if (value.is_int64()) report.counts[std::string(key)] = value.get_int64();
    }
    for (simdjson::dom::element item : root["items"].get_array()) {
        ReportRecord record;
        record.input = std::string(item["input"].get_string().value());
        record.status = std::string(item["status"].get_string().value());
        record.message = std::string(item["message"].get_string().value());
        for (simdjson::dom::element output : item["outputs"].get_array())
            record.outputs.emplace_back(output.get_string().value());
        if (int64_t triangles; item["triangles"].get(triangles) == simdjson::SUCCESS) record.triangles = triangles;
        report.items.push_back(record);
    }
    return report;
}

// The output path below the batch's folder that a single export of the model
// at `relative` (below "models") writes to: ".cmp" for a compound model.
std::string SingleOutput(const std::string& relative, bool compound) {
    return fs::path(relative).replace_extension(compound ? ".cmp" : ".3db").string();
}

TEST(BatchExport, EachModelsFilesAreThoseOfItsSingleExportWhateverTheNumberOfWorkers) {
    ScratchFolder folder;
    MakeModelSet(folder);
    // Into the same folder each time: the mesh library name comes from the output's folders.
    std::map<std::string, std::map<std::string, std::string>> runs;
    for (const char* workers : {"8", "1"}) {
        fs::remove_all(folder.path() / "out");
        const RunResult run = Keelmark(folder, std::string("export models -o out -j ") + workers, kEpoch);
        ASSERT_EQ(run.status, 0) << run.err;
        runs[workers] = FilesBelow(folder.path() / "out");
    }
    const std::map<std::string, std::string>& batch = runs["1"];
    ASSERT_EQ(runs["8"].size(), batch.size());
    for (const auto& [file, bytes] : batch) EXPECT_TRUE(runs["8"][file] == bytes) << file;

    // The same model exported alone, to the same path, writes the same bytes.
    std::size_t models = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder.path() / "models")) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".json" && extension != ".obj" && extension != ".gltf") continue;
        ++models;
        const std::string relative = entry.path().lexically_relative(folder.path() / "models").string();
        const bool compound = batch.count(SingleOutput(relative, true)) > 0;
        const std::string output = SingleOutput(relative, compound);
        ASSERT_TRUE(compound || batch.count(output)) << relative << " has no output";
        fs::remove_all(folder.path() / "out");
        fs::create_directories((folder.path() / "out" / output).parent_path());
        const RunResult single = Keelmark(folder, "export 'models/" + relative + "' -o 'out/" + output + "'", kEpoch);
        ASSERT_EQ(single.status, 0) << single.err;
        for (const std::string& file : {output, fs::path(output).replace_extension(".mat").string()}) {
            EXPECT_TRUE(ReadFile(folder.file("out/" + file)) == batch.at(file)) << file;
        }
    }
    EXPECT_EQ(models, 11u);
    EXPECT_EQ(batch.size(), 2 * models);
}

TEST(BatchExport, KeepsRelativePathsAndPrintsALinePerModelOffATerminal) {
    ScratchFolder folder;
    WriteText(folder, "fleet/a/deep/hull.json", BoxModel(2, {}));
    WriteText(folder, "fleet/b/single.json", BoxModel(1, {}));
    WriteText(folder, "fleet/notes.txt", "not a model");
    WriteText(folder, "loose.json", BoxModel(3, {}));
    const RunResult run = Keelmark(folder, "export fleet loose.json -o out -j 2 --report report.json");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* file : {"out/a/deep/hull.cmp", "out/a/deep/hull.mat", "out/b/single.3db", "out/b/single.mat",
                             "out/loose.cmp", "out/loose.mat"}) {
        EXPECT_TRUE(fs::is_regular_file(folder.file(file))) << file;
    }
    EXPECT_EQ(FilesBelow(folder.path() / "out").size(), 6u);
    EXPECT_EQ(CountLinesStartingWith(run.err, "["), 3u) << run.err;
    EXPECT_THAT(run.err, HasSubstr("exported fleet/b/single.json -> out/b/single.3db"));
    EXPECT_THAT(Lines(run.err).back(), ::testing::StartsWith("keelmark: exported 3, refused 0 in "));

    const Report report = ReadReport(folder.file("report.json"));
    EXPECT_EQ(report.counts.at("exported"), 3);
    ASSERT_EQ(report.items.size(), 3u);
    EXPECT_EQ(report.items[0].input, "fleet/a/deep/hull.json");
    EXPECT_THAT(report.items[0].outputs, ::testing::ElementsAre("out/a/deep/hull.cmp", "out/a/deep/hull.mat"));
    EXPECT_EQ(report.items[0].triangles, 2 * 12);

    const RunResult quiet = Keelmark(folder, "export fleet loose.json -o out --yes --quiet");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    // Notices stay: out/loose.cmp names one folder, too few for the mesh library name.
    EXPECT_THAT(Lines(quiet.err),
                ::testing::ElementsAre(::testing::StartsWith("keelmark: out/loose.cmp names fewer than two folders")));
}

TEST(BatchExport, ABrokenModelIsRefusedAndTheOthersAreWritten) {
    ScratchFolder folder;
    WriteText(folder, "fleet/good1.json", BoxModel(2, {}));
    WriteText(folder, "fleet/broken.json", "{\"materials\": [");
    WriteText(folder, "fleet/good2.json", BoxModel(1, {}));
    const RunResult run = Keelmark(folder, "export fleet -o out --report report.json");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::exists(folder.file("out/good1.cmp")));
    EXPECT_TRUE(fs::exists(folder.file("out/good2.3db")));
    EXPECT_FALSE(fs::exists(folder.file("out/broken.cmp")) || fs::exists(folder.file("out/broken.3db")));
    EXPECT_THAT(run.err, HasSubstr("refused fleet/broken.json: fleet/broken.json: "));
    EXPECT_THAT(Lines(run.err).back(), ::testing::StartsWith("keelmark: exported 2, refused 1 in "));
    EXPECT_THAT(Lines(run.err).back(), ::testing::EndsWith("; refused: fleet/broken.json"));
    const Report report = ReadReport(folder.file("report.json"));
    EXPECT_EQ(report.counts.at("refused"), 1);
    ASSERT_EQ(report.items.size(), 3u);
    EXPECT_EQ(report.items[0].input, "fleet/broken.json");
    EXPECT_EQ(report.items[0].status, "refused");
    EXPECT_THAT(report.items[0].message, HasSubstr("fleet/broken.json"));

    // --fail-fast on one worker starts nothing after the broken model, the first in order.
    const RunResult fast = Keelmark(folder, "export fleet -o fast -j 1 --fail-fast --report fast.json");
    EXPECT_EQ(fast.status, 1);
    const Report stopped = ReadReport(folder.file("fast.json"));
    EXPECT_EQ(stopped.counts.at("refused"), 1);
    EXPECT_EQ(stopped.counts.at("notStarted"), 2);
    EXPECT_FALSE(fs::exists(folder.file("fast/good1.cmp")));
}

// On one worker the models after the first are read ahead, with their
// textures, while it exports: a model or texture that fails there fails its
// export as it fails a single one.
TEST(BatchExport, AModelReadAheadFailsAsItWouldAlone) {
    ScratchFolder folder;
    WriteText(folder, "fleet/a_first.json", BoxModel(200, {}));
    WriteText(folder, "fleet/b_broken.json", "{\"materials\": [");
    WriteText(folder, "textures/broken.png", "\x89PNG not really");
    WriteText(folder, "fleet/c_broken_texture.json", BoxModel(2, {"../textures/broken.png"}));
    WriteText(folder, "fleet/d_good.json", BoxModel(2, {}));
    const RunResult run = Keelmark(folder, "export fleet -o out -j 1 --report report.json");
    EXPECT_EQ(run.status, 1) << run.err;
    const Report report = ReadReport(folder.file("report.json"));
    ASSERT_EQ(report.items.size(), 4u);
    EXPECT_EQ(report.counts.at("exported"), 2);
    fs::create_directories(folder.file("single/Data"));
    for (const ReportRecord& item : report.items) {
        SCOPED_TRACE(item.input);
        if (item.status == "exported") continue;
        EXPECT_EQ(item.status, "refused");
        const RunResult single = Keelmark(folder, "export '" + item.input + "' -o single/Data/x.cmp");
        EXPECT_EQ(single.status, 1);
        EXPECT_THAT(single.err, HasSubstr("keelmark: " + item.message + "\n"));
    }
}

TEST(BatchExport, AnExistingFileIsKeptAndCountedAsSkippedUnlessYes) {
    ScratchFolder folder;
    WriteText(folder, "fleet/a.json", BoxModel(2, {}));
    WriteText(folder, "fleet/b.json", BoxModel(2, {}));
    ASSERT_EQ(Keelmark(folder, "export fleet -o out", kEpoch).status, 0);
    WriteText(folder, "fleet/a.json", BoxModel(3, {}));
    const std::string before = ReadFile(folder.file("out/a.cmp"));
    const RunResult kept = Keelmark(folder, "export fleet -o out --report report.json", kEpoch);
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(ReadFile(folder.file("out/a.cmp")), before);
    EXPECT_THAT(kept.err, HasSubstr("skipped fleet/a.json: kept the existing out/a.cmp"));
    EXPECT_EQ(ReadReport(folder.file("report.json")).counts.at("skipped"), 2);
    const RunResult replaced = Keelmark(folder, "export fleet -o out --yes", kEpoch);
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_NE(ReadFile(folder.file("out/a.cmp")), before);
}

TEST(BatchExport, UsageErrorsStopTheBatchBeforeAnythingIsWritten) {
    ScratchFolder folder;
    WriteText(folder, "fleet/hull.json", BoxModel(2, {}));
    WriteText(folder, "fleet/hull.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    WriteText(folder, "other/hull.json", BoxModel(2, {}));
    WriteText(folder, "fleet2/ship.json", BoxModel(2, {}));
    WriteText(folder, "file.cmp", "x");
    const struct {
        const char* arguments;
        const char* message;
    } cases[] = {
        {"export fleet -o out", "fleet/hull.json and fleet/hull.obj would write the same files"},
        {"export fleet/hull.json other/hull.json -o out", "fleet/hull.json and other/hull.json would write the same"},
        {"export fleet2 other -o out --lod", "--lod in a batch needs --yes"},
        {"export fleet2 other -o out --hardpoints-only --no", "--hardpoints-only in a batch needs --yes"},
        {"export fleet2 other -o file.cmp", "file.cmp: not a folder"},
        {"export fleet2 -o out --save-model fleet2", "--save-model would replace the input fleet2/ship.json"},
        {"export fleet2/ship.json -o out.cmp --report r.json", "--report applies to a batch"},
        {"check fleet2 other --mat x.mat", "--mat names the material file of one model file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const RunResult run = Keelmark(folder, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_THAT(run.err, HasSubstr(c.message));
        EXPECT_FALSE(fs::exists(folder.file("out")));
    }
    // Folders without a file to read are a failure, not a batch of nothing.
    const RunResult empty = Keelmark(folder, "export fleet2 other -o out --format stl");
    EXPECT_EQ(empty.status, 1);
    EXPECT_THAT(empty.err, HasSubstr("fleet2, other: holds no file of the kinds read (.stl)"));
    EXPECT_FALSE(fs::exists(folder.file("out")));
}

TEST(BatchExport, SavesEachHostModelBelowTheSaveFolder) {
    ScratchFolder folder;
    WriteText(folder, "fleet/a/one.json", BoxModel(2, {}));
    WriteText(folder, "fleet/two.json", BoxModel(1, {}));
    const RunResult run = Keelmark(folder, "export fleet -o out --save-model saved");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(folder.file("saved/a/one.json")));
    EXPECT_TRUE(fs::is_regular_file(folder.file("saved/two.json")));
}

TEST(BatchExport, ASharedTextureFileIsReadOnceForTheWholeRun) {
    ScratchFolder folder;
    MakeModelSet(folder);
    fs::remove_all(folder.path() / "models/examples");
    fs::remove_all(folder.path() / "models/gltf");
    fs::remove_all(folder.path() / "models/obj");
    // The same file under a second name is the same texture; a copy is another.
    fs::create_hard_link(folder.file("textures/hull.png"), folder.file("textures/hull_again.png"));
    fs::copy(folder.file("textures/hull.png"), folder.file("textures/hull_copy.png"));
    WriteText(folder, "models/made/linked.json", BoxModel(2, {"../../textures/hull_again.png"}));
    WriteText(folder, "models/made/copied.json", BoxModel(2, {"../../textures/hull_copy.png"}));
    for (const char* workers : {"1", "8"}) {
        SCOPED_TRACE(workers);
        const RunResult run =
            Keelmark(folder, std::string("export models -o out") + workers + " -j " + workers + " --report r.json");
        ASSERT_EQ(run.status, 0) << run.err;
        // hull.png, glass.tga, spider.jpg, turret.dds and hull_copy.png.
        EXPECT_EQ(ReadReport(folder.file("r.json")).counts.at("texturesPrepared"), 5);
    }
}

// Runs keelmark in the folder with its output in files, and gives its process id.
pid_t StartKeelmark(const ScratchFolder& folder, const std::string& arguments) {
    const std::string line = "cd '" + folder.path().string() + "' && exec '" KEELMARK_BINARY "' " + arguments +
                             " </dev/null >stdout.txt 2>stderr.txt";
    const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    return pid;
}

TEST(BatchExport, AnInterruptStopsTheRunAndLeavesOnlyCompleteFiles) {
    ScratchFolder folder;
    constexpr int kCount = 400;  // enough that the run is still going when the signal comes
    for (int i = 0; i < kCount; ++i)
        WriteText(folder, "fleet/ship" + std::to_string(1000 + i) + ".json", BoxModel(40, {}));
    const pid_t pid = StartKeelmark(folder, "export fleet -o out -j 2 --report report.json");
    // Interrupted once the first model is written.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(folder.file("out/ship1000.mat")) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int raw = 0;
    ASSERT_EQ(waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 130) << ReadFile(folder.file("stderr.txt"));

    const Report report = ReadReport(folder.file("report.json"));
    const std::int64_t exported = report.counts.at("exported");
    EXPECT_GE(exported, 1);
    EXPECT_LT(exported, kCount);
    EXPECT_EQ(exported + report.counts.at("interrupted") + report.counts.at("notStarted"), kCount);
    for (const ReportRecord& item : report.items) {
        if (item.status == "interrupted") {
            EXPECT_THAT(ReadFile(folder.file("stderr.txt")), HasSubstr("interrupted " + item.input));
        }
    }
    for (const auto& entry : fs::recursive_directory_iterator(folder.path() / "out")) {
        const std::string name = entry.path().filename().string();
        EXPECT_NE(name.rfind(".keelmark-", 0), 0u) << "a temporary file is left: " << name;
    }
    const RunResult check = Keelmark(folder, "check out");
    EXPECT_EQ(check.status, 0) << check.out << check.err;
}

TEST(BatchCheck, ChecksEveryModelFileOfAFolderAndNamesTheDamagedOnes) {
    ScratchFolder folder;
    WriteText(folder, "fleet/a.json", BoxModel(2, {}));
    WriteText(folder, "fleet/sub/b.json", BoxModel(1, {}));
    ASSERT_EQ(Keelmark(folder, "export fleet -o out").status, 0);
    const std::string good = ReadFile(folder.file("out/a.cmp"));
    WriteText(folder, "out/sub/truncated.cmp", good.substr(0, good.size() / 2));
    WriteText(folder, "out/sub/other.cmp", "not a container at all");
    const RunResult clean = Keelmark(folder, "check out/a.cmp out/sub/b.3db out/a.mat -j 2");
    EXPECT_EQ(clean.status, 0) << clean.out << clean.err;

    const RunResult run = Keelmark(folder, "check out --report report.json");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("failed out/sub/other.cmp: "));
    EXPECT_THAT(run.err, HasSubstr("failed out/sub/truncated.cmp: "));
    EXPECT_THAT(Lines(run.err).back(), ::testing::StartsWith("keelmark: passed 2, failed 2 in "));
    EXPECT_THAT(Lines(run.err).back(), ::testing::EndsWith("; failed: out/sub/other.cmp, out/sub/truncated.cmp"));
    const Report report = ReadReport(folder.file("report.json"));
    ASSERT_EQ(report.items.size(), 4u);
    std::vector<std::string> statuses;
    for (const ReportRecord& item : report.items) statuses.push_back(item.input + " " + item.status);
    EXPECT_THAT(statuses, ::testing::ElementsAre("out/a.cmp passed", "out/sub/b.3db passed", "out/sub/other.cmp failed",
                                                 "out/sub/truncated.cmp failed"));
}

TEST(BatchCheck, AMaterialFileGivenByNameIsCheckedAsAMaterialLibrary) {
    ScratchFolder folder;
    CopyInto(folder, kExamples, "examples");
    ASSERT_EQ(Keelmark(folder, "export examples/hull.json -o Hull.cmp --yes").status, 0);
    ASSERT_EQ(Keelmark(folder, "export examples/hull.json -o Bare.cmp --no-materials --no-mat --yes").status, 0);
    fs::copy(folder.file("Bare.cmp"), folder.file("Bare.mat"));
    const RunResult good = Keelmark(folder, "check Hull.mat");
    EXPECT_EQ(good.status, 0) << good.out << good.err;
    EXPECT_EQ(good.out, "");
    const RunResult bare = Keelmark(folder, "check Bare.mat");
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "Bare.mat: it holds neither a material library nor a texture library\n");
}

}  // namespace
}  // namespace keelmark
