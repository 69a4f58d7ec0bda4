// Reads any bytes as the import helper's hand-over. What is read must keep the
// host's limits, and must hand over and read back to the same model.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/hand_over.h"

namespace {

bool keepsTheLimits(const msModel& model) {
    for (const auto& mesh : model.meshes) {
        if (mesh->vertices.size() > 65535 || mesh->triangles.size() > 65535) return false;
        if (mesh->material < -1 || mesh->material >= static_cast<int>(model.materials.size())) return false;
        if (!mesh->normals.empty() && mesh->normals.size() != mesh->vertices.size()) return false;
        for (const msTriangle& triangle : mesh->triangles)
            for (unsigned short index : triangle.indices)
                if (index >= mesh->vertices.size()) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    keelmark::HostModelPtr model;
    std::vector<keelmark::HandedImage> images;
    if (!keelmark::ParseHandOver(bytes, "fuzz", model, &images).ok()) return 0;
    if (!keepsTheLimits(*model)) std::abort();
    // Handing over again takes texts that are not UTF-8 as Latin-1; after that
    // the form is stable.
    const std::string once = keelmark::FormatHandOver(*model, images);
    keelmark::HostModelPtr again;
    std::vector<keelmark::HandedImage> imagesAgain;
    if (!keelmark::ParseHandOver(once, "fuzz", again, &imagesAgain).ok() ||
        keelmark::FormatHandOver(*again, imagesAgain) != once)
        std::abort();
    return 0;
}
