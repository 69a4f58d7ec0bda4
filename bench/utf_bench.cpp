// The UTF container against plain file I/O of the same bytes, measured in the
// same run: writing a document of about 100 MB in 100,000 nodes (against
// write() to a temporary file renamed over an existing target); reading it
// back into a document, each leaf's block filled straight from the file, and
// reading it whole into one buffer (both against one read() of the file); and
// the name dictionary at 5,000 and at 50,000 distinct names, on its own (the
// file written with those names is measured beside it, but its creation and
// rename swing too much for a ratio). Prints the ratios at the end.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/ratio_report.h"
#include "document/mesh_name_registry.h"
#include "utf/utf_reader.h"
#include "utf/utf_writer.h"

namespace {

using namespace keelmark;

const std::filesystem::path& benchFolder() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "keelmark-bench-XXXXXX").string();
        return std::filesystem::path(mkdtemp(pattern.data()));
    }();
    return folder;
}

std::string benchFile(const std::string& name) { return (benchFolder() / name).string(); }

// A compound-like document: the root, 1,000 part folders, 99 blocks of
// 1,010 bytes in each: 100,001 nodes, 100 MB of data.
const NodeTree& largeDocument() {
    static const auto tree = [] {
        auto document = std::make_unique<NodeTree>();
        UtfNode* root = document->insertNode(nullptr, "\\", Position::last);
        char name[32];
        for (int part = 0; part < 1000; ++part) {
            std::snprintf(name, sizeof name, "Part_Hull%03d_lod0", part);
            UtfNode* folder = document->insertNode(root, name, Position::last);
            for (int block = 0; block < 99; ++block) {
                std::snprintf(name, sizeof name, "Block%02d", block);
                UtfNode* leaf = document->insertNode(folder, name, Position::last);
                document->setNodeData(leaf, DataBlock(1010, static_cast<std::uint8_t>(part + block)));
            }
        }
        return document;
    }();
    return *tree;
}

void writeAll(int fd, const ImageBytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) std::abort();
        done += static_cast<std::size_t>(written);
    }
}

void BM_WriteDocument(benchmark::State& state) {
    const NodeTree& tree = largeDocument();
    const std::string target = benchFile("written.cmp");
    for (auto _ : state) {
        NameDictionary names;
        if (!WriteUtfFile(tree, names, target).ok()) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(target)));
}

// The same bytes written to a temporary file with write(), then renamed
// over the existing target.
void BM_WriteBaseline(benchmark::State& state) {
    NameDictionary names;
    const std::string source = benchFile("source.cmp");
    WriteUtfFile(largeDocument(), names, source);
    UtfImage image;
    ReadUtfFile(source, image);
    const std::string target = benchFile("baseline.cmp");
    const std::string temporary = target + ".tmp";
    WriteUtfFile(largeDocument(), names, target);
    for (auto _ : state) {
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        writeAll(fd, image.bytes);
        close(fd);
        rename(temporary.c_str(), target.c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.bytes.size()));
}

const std::string& largeFile() {
    static const std::string path = [] {
        NameDictionary names;
        const std::string file = benchFile("large.cmp");
        WriteUtfFile(largeDocument(), names, file);
        return file;
    }();
    return path;
}

// Read, parse and copy into a document; the document's release is not timed.
void BM_ReadDocument(benchmark::State& state) {
    const std::string& path = largeFile();
    for (auto _ : state) {
        auto tree = std::make_unique<NodeTree>();
        if (!LoadUtfFile(path, *tree).ok()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(tree->nodeCount());
        state.PauseTiming();
        tree.reset();
        MeshNameRegistry::instance().reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}

// The whole file through the file reader into one buffer that an earlier
// iteration left, as the level merge reads a model file: the reader's own
// cost over a plain read().
void BM_ReadWholeFile(benchmark::State& state) {
    const std::string& path = largeFile();
    UtfImage image;
    for (auto _ : state) {
        if (!ReadUtfFile(path, image).ok()) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(image.bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.bytes.size()));
}

// read() of the whole file into memory that is already mapped, so it pays no
// first-touch page faults. The reader does: the document released after each
// iteration goes back to the heap, which gives its free top back to the
// system, and the next iteration's blocks fault their pages in afresh. The
// ratio counts those faults as part of the reader's cost.
void BM_ReadBaseline(benchmark::State& state) {
    const std::string& path = largeFile();
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    std::vector<std::uint8_t> bytes(size);
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got = read(fd, bytes.data() + done, size - done);
            if (got <= 0) std::abort();
            done += static_cast<std::size_t>(got);
        }
        close(fd);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// `count` distinct names in the order a document holds them: part names such
// as Part_Wing17_lod1.3db, each followed by a name found inside it (Wing17,
// which goes into the middle of the dictionary).
std::vector<std::string> distinctNames(int count) {
    std::vector<std::string> names;
    for (int i = 0; 2 * i + 1 < count; ++i) {
        const std::string wing = "Wing" + std::to_string(i * 7919 % 1000003);
        names.push_back("Part_" + wing + "_lod1.3db");
        names.push_back(wing);
    }
    return names;
}

// The dictionary alone, as the writer fills and lays it out.
void BM_NameDictionary(benchmark::State& state) {
    const std::vector<std::string> names = distinctNames(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        NameDictionary dictionary;
        for (const std::string& name : names) dictionary.add(name);
        std::vector<std::uint8_t> block(dictionary.stringBlockSize());
        benchmark::DoNotOptimize(dictionary.layOut(block.data()).data());
        if (dictionary.size() != names.size()) state.SkipWithError("names not distinct");
    }
}

// The whole write of a document of those names under the root, each with an
// 8-byte block: the dictionary, the file's creation and its rename.
void BM_DistinctNamesFile(benchmark::State& state) {
    NodeTree tree;
    UtfNode* root = tree.insertNode(nullptr, "\\", Position::last);
    for (const std::string& name : distinctNames(static_cast<int>(state.range(0)))) {
        tree.setNodeData(tree.insertNode(root, name, Position::last), DataBlock(8, 0));
    }
    const std::string target = benchFile("names.cmp");
    for (auto _ : state) {
        NameDictionary names;
        if (!WriteUtfFile(tree, names, target).ok()) state.SkipWithError("write failed");
    }
}

// Each runs three times; the ratios take the fastest run of each, the one
// least disturbed by whatever else the machine is doing. The names go first,
// before the large document takes its 100 MB of the heap.
BENCHMARK(BM_NameDictionary)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.4)
    ->Repetitions(3);
BENCHMARK(BM_DistinctNamesFile)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.4)
    ->Repetitions(3);
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.4)->Repetitions(3);
BENCHMARK(BM_WriteBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.4)->Repetitions(3);
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.4)->Repetitions(3);
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.4)->Repetitions(3);
BENCHMARK(BM_ReadBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.4)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    const int status = keelmark::bench::RunBenchmarksWithRatios(
        argc, argv,
        {{"writer/baseline", "BM_WriteDocument", {{"BM_WriteBaseline"}}, 1.5},
         {"reader/baseline", "BM_ReadDocument", {{"BM_ReadBaseline"}}, 2.0},
         {"whole file/baseline", "BM_ReadWholeFile", {{"BM_ReadBaseline"}}, 1.2},
         {"name dictionary 50000/5000", "BM_NameDictionary/50000", {{"BM_NameDictionary/5000"}}, 15.0}});
    std::filesystem::remove_all(benchFolder());
    return status;
}
