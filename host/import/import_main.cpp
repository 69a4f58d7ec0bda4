// keelmark-import FORMAT UP TEXTURES MODEL [--allow-outside-files]: reads
// MODEL (FORMAT one of the imported formats, UP "y" or "z") with assimp, writes the textures embedded in
// it into the folder TEXTURES, and prints the host model in the hand-over form
// (host/hand_over.h) on standard output. Notices go to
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
#include "host/model_formats.h"

namespace {

namespace fs = std::filesystem;
using keelmark::Status;

// Triangles only and meshes of one primitive type each; nothing else that
// changes the geometry.
constexpr unsigned kPostProcessing = aiProcess_Triangulate | aiProcess_SortByPType;

// The formats whose files index their vertices already: their vertices are
// taken as the file has them, so that a model comes back as it was written.
// The others (OBJ's corners, STL's and PLY's separate triangles) get their
// identical corners joined.
unsigned postProcessingFor(const keelmark::ModelFormat& format) {
    return format.indexesVertices ? kPostProcessing : kPostProcessing | aiProcess_JoinIdenticalVertices;
}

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

// What a status says after the file name that the parent puts in front again.
std::string causeOf(const Status& status) {
    const std::string& message = status.message();
    return status.path().empty() ? message : message.substr(status.path().size() + 2);
}

void check(const Status& status) {
    if (!status.ok()) throw Refused(causeOf(status));
}

// The name an embedded image is written under: its own file name when it has a
// plain one, else image<index> with the extension its format hint gives.
std::string embeddedName(std::string own, int index, const std::string& formatHint) {
    std::string hint;
    for (char c : formatHint) {
        if (std::isalnum(static_cast<unsigned char>(c))) hint += keelmark::AsciiLower(c);
    }
    if (hint.empty()) hint = "png";
    for (char& c : own)
        if (c == '\\') c = '/';
    own = own.substr(own.rfind('/') + 1);
    if (own.empty() || own == "." || own == ".." || own.starts_with('*'))
        return "image" + std::to_string(index) + "." + hint;
    return fs::path(own).has_extension() ? own : own + "." + hint;
}

// Writes `bytes` to a new file at `path`; a file already there is kept, and is
// accepted only when it holds the same bytes.
void writeNewFile(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        std::string there;
        if (keelmark::ReadWholeFile(path.string(), there).ok() && there == bytes) return;
        throw Refused("the embedded texture " + path.filename().string() + " is not written: " + path.string() +
                      " exists already and is not replaced");
    }
    if (fd < 0) throw Refused(path.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            const int error = errno;
            ::close(fd);
            throw Refused(path.string() + ": " + std::strerror(error));
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::close(fd) != 0) throw Refused(path.string() + ": " + std::strerror(errno));
}

// Writes each embedded texture that a material uses into `folder`, once, and
// maps the material's reference to the file.
std::map<std::string, std::string> writeEmbeddedTextures(const aiScene& scene, const fs::path& folder) {
    std::map<std::string, std::string> written;
    for (unsigned m = 0; m < scene.mNumMaterials; ++m) {
        for (aiTextureType type : {aiTextureType_DIFFUSE, aiTextureType_BASE_COLOR, aiTextureType_OPACITY}) {
            aiString reference;
            if (scene.mMaterials[m]->GetTexture(type, 0, &reference) != aiReturn_SUCCESS) continue;
            if (written.count(reference.C_Str())) continue;
            const auto [texture, index] = scene.GetEmbeddedTextureAndIndex(reference.C_Str());
            if (!texture) continue;
            if (texture->mHeight != 0)
                throw Refused("the embedded texture " + std::to_string(index) + " is raw pixels, not an image file");
            const fs::path path = folder / embeddedName(texture->mFilename.C_Str(), index, texture->achFormatHint);
            writeNewFile(path, std::string(reinterpret_cast<const char*>(texture->pcData), texture->mWidth));
            written[reference.C_Str()] = path.string();
        }
    }
    return written;
}

// Writes each image held in a glTF file that only a material's extras name
// (as its alpha texture) into `folder`, once, under the same rule as the
// textures assimp hands over (numbered on from those), and maps the image's
// index to the file.
std::map<int, std::string> writeHeldImages(const aiScene& scene, const keelmark::GltfNodes& gltf,
                                           const fs::path& folder) {
    std::map<int, std::string> written;
    for (const keelmark::GltfMaterial& material : gltf.materials) {
        if (material.alphaImage < 0 || material.alphaImage == material.baseColourImage) continue;
        const keelmark::GltfImage& image = gltf.images[static_cast<std::size_t>(material.alphaImage)];
        if (image.held.empty() || written.count(material.alphaImage)) continue;
        const int index = static_cast<int>(scene.mNumTextures + written.size());
        const fs::path path = folder / embeddedName(image.name, index, image.extension);
        writeNewFile(path, image.held);
        written[material.alphaImage] = path.string();
    }
    return written;
}

struct ImportFlags {
    bool allowOutsideFiles = false;
    bool fit = false;
};

std::string import(const std::string& formatName, bool zUp, const std::string& textures, const std::string& path,
                   const ImportFlags& flags, const ImporterLog& log) {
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
    const aiScene* scene = importer.ReadFile(readAs, postProcessingFor(format));
    // A companion that is not a regular file stops the import, whether or not the importer went on without it.
    if (!files->refusal().empty()) throw Refused(files->refusal());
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
    settings.embeddedTextures = writeEmbeddedTextures(*scene, textures);
    settings.heldImages = writeHeldImages(*scene, gltf, textures);

    keelmark::HostModelPtr model;
    std::vector<std::string> notices = log.notices();
    if (const auto stated = keelmark::StatedCountOf(std::string(format.name), path, settings.gltf))
        if (auto leftOut = keelmark::LeftOutNotice(*scene, *stated)) notices.push_back(std::move(*leftOut));
    check(keelmark::SceneToHostModel(*scene, settings, model, notices));
    for (const std::string& notice : notices) std::cerr << notice << '\n';
    return keelmark::FormatHandOver(*model);
}

}  // namespace

int main(int argc, char** argv) {
    bool allowOutsideFiles = false, fit = false, known = argc >= 5;
    for (int i = 5; i < argc; ++i) {
        const std::string flag = argv[i];
        allowOutsideFiles |= flag == "--allow-outside-files";
        fit |= flag == "--fit";
        known &= flag == "--allow-outside-files" || flag == "--fit";
    }
    if (!known) {
        std::cerr << "usage: keelmark-import FORMAT y|z TEXTURE_FOLDER MODEL [--allow-outside-files] [--fit]\n";
        return 2;
    }
    keelmark::KeepFreedMemoryForReuse();
    Assimp::DefaultLogger::create("", Assimp::Logger::NORMAL, 0);
    auto* log = new ImporterLog;  // the logger owns it from here on
    Assimp::DefaultLogger::get()->attachStream(log, Assimp::Logger::Warn | Assimp::Logger::Err);
    try {
        const std::string bytes =
            import(argv[1], std::string(argv[2]) == "z", argv[3], argv[4], {allowOutsideFiles, fit}, *log);
        std::cout.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::cout.flush();
        return std::cout ? 0 : 1;
    } catch (const Refused& refused) {
        std::cerr << refused.cause() << '\n';
        return 1;
    }
}
