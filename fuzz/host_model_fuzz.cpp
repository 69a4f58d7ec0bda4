// Loads any bytes as a host model file. Whatever loads must save and load back
// to the same model, and the fault locator must agree with the parser on which
// texts are JSON.

#include <simdjson.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/json_fault.h"
#include "host/model_file.h"

namespace {

// Compares object bytes rather than values, so 0.0 and -0.0 count as different and a NaN equals an
// identical NaN. This holds the round trip to exact bits, and suits only types without padding.
template <class T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool sameMaterial(const msMaterial& a, const msMaterial& b) {
    return a.name == b.name && sameBits(a.ambient, b.ambient) && sameBits(a.diffuse, b.diffuse) &&
           sameBits(a.specular, b.specular) && sameBits(a.emissive, b.emissive) &&
           sameBits(a.transparency, b.transparency) && a.diffuseTexture == b.diffuseTexture &&
           a.alphaTexture == b.alphaTexture;
}

bool sameMesh(const msMesh& a, const msMesh& b) {
    // The counts are compared first because the loops below index b with a's sizes; without this a
    // shorter b would be read past its end.
    if (a.name != b.name || a.comment != b.comment || a.material != b.material ||
        a.vertices.size() != b.vertices.size() || a.triangles.size() != b.triangles.size() ||
        a.normals.size() != b.normals.size())
        return false;
    for (std::size_t i = 0; i < a.vertices.size(); ++i)
        if (!sameBits(a.vertices[i].position, b.vertices[i].position) || !sameBits(a.vertices[i].uv, b.vertices[i].uv))
            return false;
    for (std::size_t i = 0; i < a.normals.size(); ++i)
        if (!sameBits(a.normals[i], b.normals[i])) return false;
    for (std::size_t i = 0; i < a.triangles.size(); ++i)
        if (a.triangles[i].indices != b.triangles[i].indices) return false;
    return true;
}

bool sameModel(const msModel& a, const msModel& b) {
    if (a.meshes.size() != b.meshes.size() || a.materials.size() != b.materials.size()) return false;
    // Order counts here: a mesh names its material by index, so the same materials in another
    // order would be a different model.
    for (std::size_t i = 0; i < a.materials.size(); ++i)
        if (!sameMaterial(*a.materials[i], *b.materials[i])) return false;
    for (std::size_t i = 0; i < a.meshes.size(); ++i)
        if (!sameMesh(*a.meshes[i], *b.meshes[i])) return false;
    return true;
}

// Where the round trip saves, removed when the fuzzer exits.
struct SavedFile {
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    const std::string path = "/tmp/host_model_fuzz_" + std::to_string(::getpid()) + ".json";
    ~SavedFile() { std::remove(path.c_str()); }
};

void checkScanAgreesWithParser(std::string_view text) {
    simdjson::dom::parser parser;
    const bool parsed = parser.parse(text.data(), text.size()).error() == simdjson::SUCCESS;
    // The scan gets the parser's own default depth limit, so that text nested too deeply is
    // refused by both and does not show up as a disagreement.
    const bool scanned = !keelmark::LocateJsonFault(text, simdjson::DEFAULT_MAX_DEPTH);
    if (parsed != scanned) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkScanAgreesWithParser(text);

    keelmark::HostModelPtr model;
    if (!keelmark::ParseHostModel(text, "fuzz.json", "/models/ship", model).ok()) return 0;
    // Created at the first input that parses and kept until exit, so later runs save over the same
    // path.
    static const SavedFile saved;
    if (!keelmark::SaveHostModel(*model, saved.path).ok()) std::abort();
    keelmark::HostModelPtr again;
    // Loading must succeed before the comparison, since the short-circuit keeps a refused load
    // from reaching the dereference of again.
    if (!keelmark::LoadHostModel(saved.path, again).ok() || !sameModel(*model, *again)) std::abort();
    return 0;
}
