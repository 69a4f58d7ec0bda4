// keelmark-import FORMAT UP MODEL [--allow-outside-files] [--fit]: reads MODEL
// (FORMAT one of the imported formats, UP "y" or "z") with assimp and prints
// the host model, with the images the file embeds, in the hand-over form
// (host/hand_over.h) on standard output; it writes no file. Notices go to
// standard error one a line. Exit status 0, or 1 with the cause on standard
// error. The host model library runs it as a child process, so that a file
// that crashes or hangs assimp takes only this process down.

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <fcntl.h>
#include <unistd.h>
#include <assimp/DefaultLogger.hpp>
#include <assimp/Importer.hpp>
#include <assimp/LogStream.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "document/file_reader.h"
#include "document/process_memory.h"
#include "document/text.h"
#include "host/hand_over.h"
#include "host/import/gltf_extras.h"
#include "host/import/regular_file_system.h"
#include "host/import/scene_import.h"
#include "host/import/stated_counts.h"
#include "host/import/vertex_join.h"
#include "host/model_formats.h"

namespace {

namespace fs = std::filesystem;
using keelmark::Status;

// Triangles only and meshes of one primitive type each; nothing else that
// changes the geometry. The formats whose files index their vertices already
// have their vertices taken as the file has them, so that a model comes back
// as it was written; the others (OBJ's corners, STL's and PLY's separate
// triangles) get their identical corners joined after the read, as assimp's
// joining step would (host/import/vertex_join.h).
constexpr unsigned kPostProcessing = aiProcess_Triangulate | aiProcess_SortByPType;

constexpr std::size_t kMostLogLines = 20;

// The warnings and errors assimp logs while it reads, each once, in order,
// without its "Warn,  T0: " lead: assimp says only there what it dropped.
class ImporterLog : public Assimp::LogStream {
public:
    void write(const char* message) override {
        std::string line = message;
        if (const std::size_t lead = line.find(": "); lead != std::string::npos) line.erase(0, lead + 2);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
        for (char& c : line)
            if (c == '\n' || c == '\r') c = ' ';
        if (!line.empty() && std::find(lines_.begin(), lines_.end(), line) == lines_.end()) lines_.push_back(line);
    }
    // At most kMostLogLines, then how many more there were.
    std::vector<std::string> notices() const {
        std::vector<std::string> notices;
        for (std::size_t k = 0; k < lines_.size() && k < kMostLogLines; ++k) notices.push_back("assimp: " + lines_[k]);
        if (lines_.size() > kMostLogLines)
            notices.push_back(std::to_string(lines_.size() - kMostLogLines) + " more warnings of assimp");
        return notices;
    }

private:
    std::vector<std::string> lines_;
};

class Refused {
public:
    explicit Refused(std::string cause) : cause_(std::move(cause)) {}
    const std::string& cause() const { return cause_; }

private:
    std::string cause_;
};

void check(const Status& status) {
    if (!status.ok()) throw Refused(status.cause());  // the parent puts the file name in front again
}

// The images the model file embeds, handed over with the model under paths
// below the model file (as if it were a folder), where no file can lie on the
// disk. Each has its own file name when it has a plain one, else the model
// file's stem and image<index> (ship_image0.png), with the extension its
// format hint gives; a name that another image of the file took already gets
// the numbered one.
class EmbeddedImages {
public:
    EmbeddedImages(const std::string& modelPath, bool gltf) : modelPath_(modelPath), gltf_(gltf) {
        stem_ = fs::path(modelPath).stem().string();
    }

    // The path of the image; `index` is the one the model file calls it by.
    std::string add(std::string own, int index, const std::string& formatHint, std::string bytes) {
        if (gltf_ && !isPngOrJpeg(bytes))
            throw Refused("image " + std::to_string(index) + " (embedded): not a PNG or JPEG image");
        std::string hint;
        for (char c : formatHint) {
            if (std::isalnum(static_cast<unsigned char>(c))) hint += keelmark::AsciiLower(c);
        }
        if (hint.empty()) hint = "png";
        const std::string numbered = stem_ + "_image" + std::to_string(index) + "." + hint;
        std::string name = plainName(std::move(own), hint);
        if (name.empty()) name = numbered;
        for (const std::string& candidate : {name, numbered}) {
            const std::string path = modelPath_ + "/" + candidate;
            const auto taken = std::find_if(images_.begin(), images_.end(),
                                            [&](const keelmark::HandedImage& image) { return image.path == path; });
            if (taken != images_.end() && taken->bytes != bytes) continue;
            if (taken == images_.end()) images_.push_back({path, std::move(bytes)});
            return path;
        }
        throw Refused("image " + std::to_string(index) + " (embedded) has the name of another image of the file");
    }
    const std::vector<keelmark::HandedImage>& images() const { return images_; }

private:
    static bool isPngOrJpeg(std::string_view bytes) {
        return bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.starts_with("\xff\xd8\xff");
    }
    // The image's own file name, with an extension; empty when it has no plain one.
    static std::string plainName(std::string own, const std::string& hint) {
        for (char& c : own)
            if (c == '\\') c = '/';
        own = own.substr(own.rfind('/') + 1);
        if (own.empty() || own == "." || own == ".." || own.starts_with('*')) return {};
        return fs::path(own).has_extension() ? own : own + "." + hint;
    }

    std::string modelPath_, stem_;
    bool gltf_;
    std::vector<keelmark::HandedImage> images_;
};

// The index a glTF file gives its `k`th image held in the file (in a buffer or
// a data URI), which is the importer's `k`th embedded texture.
int gltfImageIndex(const keelmark::GltfNodes* gltf, int k) {
    if (!gltf) return k;
    int held = 0;
    for (std::size_t i = 0; i < gltf->images.size(); ++i) {
        if (!gltf->images[i].uri.empty()) continue;
        if (held++ == k) return static_cast<int>(i);
    }
    return k;
}

// Each embedded texture that a material uses, once, by the material's reference.
std::map<std::string, std::string> embeddedTextures(const aiScene& scene, const keelmark::GltfNodes* gltf,
                                                    EmbeddedImages& images) {
    std::map<std::string, std::string> paths;
    for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
        for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR, aiTextureType_OPACITY}) {
            aiString reference;
            if (scene.mMaterials[m]->GetTexture(type, 0, &reference) != aiReturn_SUCCESS) continue;
            if (paths.count(reference.C_Str())) continue;
            const auto [texture, index] = scene.GetEmbeddedTextureAndIndex(reference.C_Str());
            if (!texture) continue;
            const int own = gltfImageIndex(gltf, index);
            if (texture->mHeight != 0)
                throw Refused("image " + std::to_string(own) + " (embedded) is raw pixels, not an image file");
            paths[reference.C_Str()] =
                images.add(texture->mFilename.C_Str(), own, texture->achFormatHint,
                           std::string(reinterpret_cast<const char*>(texture->pcData), texture->mWidth));
        }
    }
    return paths;
}

// Each image held in a glTF file that the importer does not hand over, once,
// by the image's index: a material's alpha texture, which only its extras
// name, and the base colour texture of a material no node uses.
std::map<int, std::string> heldImages(const keelmark::GltfNodes& gltf, EmbeddedImages& images) {
    std::map<int, std::string> paths;
    auto add = [&](int index) {
        if (index < 0 || paths.count(index)) return;
        const keelmark::GltfImage& image = gltf.images[static_cast<std::size_t>(index)];
        if (!image.held.empty()) paths[index] = images.add(image.name, index, image.extension, image.held);
    };
    for (std::size_t g = 0; g < gltf.materials.size(); ++g) {
        const keelmark::GltfMaterial& material = gltf.materials[g];
        if (material.alphaImage != material.baseColourImage) add(material.alphaImage);
        const auto& order = gltf.materialOrder;
        if (std::find(order.begin(), order.end(), static_cast<int>(g)) == order.end()) add(material.baseColourImage);
    }
    return paths;
}

struct ImportFlags {
    bool allowOutsideFiles = false;
    bool fit = false;
};

std::string import(const std::string& formatName, bool zUp, const std::string& path, const ImportFlags& flags,
                   const ImporterLog& log) {
    const bool allowOutsideFiles = flags.allowOutsideFiles;
    const keelmark::ModelFormat* found = keelmark::ModelFormatNamed(formatName);
    if (!found || found->loader != keelmark::ModelLoader::importHelper) throw Refused("unknown format " + formatName);
    const keelmark::ModelFormat& format = *found;
    Assimp::Importer importer;
    // The importer goes by the extension: a file named otherwise is read under a name that has the format's.
    const std::string readAs = keelmark::HasExtension(format, keelmark::LowerExtensionOf(path))
                                   ? path
                                   : path + "." + std::string(format.extensions.front());
    std::error_code error;
    const std::string folder = fs::absolute(path, error).parent_path().string();
    if (error) throw Refused(error.message());
    auto* files = new keelmark::RegularFileSystem(readAs == path ? "" : readAs, path);
    if (format.gltf && !allowOutsideFiles) files->confineTo(folder);
    importer.SetIOHandler(files);  // the importer owns it from here on
    const aiScene* scene = importer.ReadFile(readAs, kPostProcessing);
    // A companion that is not a regular file stops the import, whether or not the importer went on without it.
    if (!files->refusal().empty()) throw Refused(files->refusal());
    if (scene && !format.indexesVertices) scene = keelmark::JoinIdenticalVertices(importer);
    if (!scene) throw Refused(std::string("cannot be imported (assimp: ") + importer.GetErrorString() + ")");

    keelmark::SceneSettings settings;
    settings.sourceName = path;
    settings.folder = folder;
    settings.zUp = zUp;
    settings.allowOutsideFiles = allowOutsideFiles;
    settings.fit = flags.fit;
    keelmark::GltfNodes gltf;
    if (format.gltf) {
        std::string bytes;
        check(keelmark::ReadWholeFile(path, bytes));
        check(keelmark::ReadGltfNodes(bytes, path, gltf));
        settings.gltf = &gltf;
    }
    EmbeddedImages images(path, format.gltf);
    settings.embeddedTextures = embeddedTextures(*scene, settings.gltf, images);
    settings.heldImages = heldImages(gltf, images);

    keelmark::HostModelPtr model;
    std::vector<std::string> notices = log.notices();
    if (const auto stated = keelmark::StatedCountOf(std::string(format.name), path, settings.gltf))
        if (auto leftOut = keelmark::LeftOutNotice(*scene, *stated)) notices.push_back(std::move(*leftOut));
    check(keelmark::SceneToHostModel(*scene, settings, model, notices));
    for (const std::string& notice : notices) std::cerr << notice << '\n';
    return keelmark::FormatHandOver(*model, images.images());
}

}  // namespace

int main(int argc, char** argv) {
    bool allowOutsideFiles = false, fit = false, known = argc >= 4;
    for (int i = 4; i < argc; ++i) {
        const std::string flag = argv[i];
        allowOutsideFiles |= flag == "--allow-outside-files";
        fit |= flag == "--fit";
        known &= flag == "--allow-outside-files" || flag == "--fit";
    }
    if (!known) {
        std::cerr << "usage: keelmark-import FORMAT y|z MODEL [--allow-outside-files] [--fit]\n";
        return 2;
    }
    keelmark::KeepFreedMemoryForReuse();
    Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
    auto* log = new ImporterLog;  // the logger owns it from here on
    Assimp::DefaultLogger::get()->attachStream(log, Assimp::Logger::Warn | Assimp::Logger::Err);
    try {
        const std::string bytes = import(argv[1], std::string(argv[2]) == "z", argv[3], {allowOutsideFiles, fit}, *log);
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        return std::cout ? 0 : 1;
    } catch (const Refused& refused) {
        std::cerr << refused.cause() << '\n';
        return 1;
    }
}
