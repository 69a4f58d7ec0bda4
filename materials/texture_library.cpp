#include "materials/texture_library.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <new>
#include <optional>
#include <string_view>

#include "document/file_reader.h"
#include "document/text.h"
#include "document/worker_threads.h"
#include "materials/image_convert.h"
#include "materials/shared_textures.h"
#include "materials/texture_cache.h"
#include "materials/tga.h"

namespace keelmark {
namespace {

constexpr std::string_view kDdsNode = "MIPS";
constexpr std::string_view kTgaNode = "MIP0";
// "DDS " and the header size 124, compared without regard to case.
constexpr std::string_view kDdsSignature = "dds |";
constexpr std::string_view kConvertedSuffix = "TGA";

// Image formats that are not read, by the bytes their files begin with (and,
// for a RIFF container, the form type at offset 8); no TGA header begins so,
// as its second byte, the colour-map type, is 0 or 1.
struct ForeignSignature {
    std::string_view start;
    std::string_view formType;
    std::string_view format;
};
constexpr std::size_t kRiffFormTypeOffset = 8;
constexpr ForeignSignature kForeignSignatures[] = {
    {"BM", {}, "BMP"},          {"GIF8", {}, "GIF"},      {{"II*\0", 4}, {}, "TIFF"},
    {{"MM\0*", 4}, {}, "TIFF"}, {"RIFF", "WEBP", "WebP"},
};
constexpr std::string_view kFormatsRead = "the formats read are PNG, JPEG, TGA and DDS";

// The bytes the host model embeds under `path`, or none.
std::optional<std::string_view> embeddedFile(msModel* host, const std::string& path) {
    std::size_t size = 0;
    const void* bytes = host ? msModel_FindEmbeddedFile(host, path.c_str(), &size) : nullptr;
    if (!bytes) return std::nullopt;
    return std::string_view(static_cast<const char*>(bytes), size);
}

// The whole file, with room for the zero byte that follows it when stored. A
// texture path may separate its folders with '\\'. The host hands texture
// paths out resolved; a failure names the file as the user would.
Status readTextureFile(const std::string& path, msModel* host, DataBlock& data) {
    if (const std::optional<std::string_view> embedded = embeddedFile(host, path)) {
        data.reserve(embedded->size() + 1);
        data.assign(embedded->begin(), embedded->end());
        return Status::Ok();
    }
    std::string osPath = path;
    std::replace(osPath.begin(), osPath.end(), '\\', '/');
    const Status status = ReadWholeFile(osPath, data, 1);
    return status.ok() ? status : Status::FileError(ShownPath(status.path()), status.cause());
}

bool isDdsData(const DataBlock& data) {
    if (data.size() < kDdsSignature.size()) return false;
    for (std::size_t i = 0; i < kDdsSignature.size(); ++i) {
        if (AsciiLower(static_cast<char>(data[i])) != kDdsSignature[i]) return false;
    }
    return true;
}

bool holdsAt(const DataBlock& data, std::size_t offset, std::string_view bytes) {
    return data.size() >= offset + bytes.size() &&
           std::equal(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The format named by the file's first bytes, when it is one that is not read.
std::string_view foreignFormat(const DataBlock& data) {
    for (const ForeignSignature& signature : kForeignSignatures) {
        if (holdsAt(data, 0, signature.start) && holdsAt(data, kRiffFormTypeOffset, signature.formType)) {
            return signature.format;
        }
    }
    return {};
}

void keepAsDds(PreparedTexture& texture, DataBlock& data) {
    texture.blockName = kDdsNode;
    data.push_back(0);
    texture.block = ShareBlock(std::move(data));
}

// The decoders give the reason a file cannot be a texture; the file is named here.
Status statusOf(const std::optional<std::string>& fault, const std::string& path) {
    return fault ? Status::BadFile(path, *fault) : Status::Ok();
}

void keepAsTga(PreparedTexture& texture, DataBlock& data, const std::string& path) {
    texture.blockName = kTgaNode;
    texture.storeStatus = statusOf(MakeTgaBlock(data), path);
    texture.block = ShareBlock(std::move(data));
}

void convert(PreparedTexture& texture, const DataBlock& data, const std::string& path) {
    texture.blockName = kTgaNode;
    DataBlock block;
    texture.status = statusOf(IsPngData(data) ? ConvertPng(data, block) : ConvertJpeg(data, block), path);
    if (texture.status.ok()) texture.block = ShareBlock(std::move(block));
}

void prepare(PreparedTexture& texture, const std::string& path, msModel* host) {
    DataBlock data;
    texture.status = readTextureFile(path, host, data);
    if (!texture.status.ok()) return;
    const std::string shown = ShownPath(path);
    if (const std::string_view format = foreignFormat(data); !format.empty()) {
        texture.status = Status::BadFile(
            shown, std::string("a ").append(format).append(" image cannot be a texture: ").append(kFormatsRead));
        return;
    }
    texture.converted = IsPngData(data) || IsJpegData(data);
    texture.storedName = StoredTextureName(FileNameOf(path), texture.converted);
    if (texture.converted) {
        convert(texture, data, shown);
    } else if (isDdsData(data)) {
        keepAsDds(texture, data);
    } else {
        keepAsTga(texture, data, shown);
    }
}

PreparedTexture outOfMemory(const std::string& path) {
    PreparedTexture texture;
    texture.status = Status::FileError(path, "there is not enough memory to load it");
    return texture;
}

// The texture kept for the file while it is unchanged, or none. Called on
// helper threads, where an exception must not escape.
std::optional<PreparedTexture> keptTexture(const std::string& path, const std::optional<FileIdentity>& identity,
                                           const TextureCache* cache) {
    if (!cache || !identity) return std::nullopt;
    try {
        return cache->find(path, *identity);
    } catch (const std::bad_alloc&) {
        return outOfMemory(path);
    }
}

// A texture the cache does not keep: one the host embeds prepared here, a
// file through the textures the cache shares with other exports, when it has
// them, else here.
PreparedTexture prepareUnkept(const std::string& path, const std::optional<FileIdentity>& identity,
                              const TextureCache* cache, msModel* host) {
    if (embeddedFile(host, path)) return PrepareTexture(path, host);
    if (SharedTextures* shared = cache ? cache->shared() : nullptr) return shared->prepare(path, identity);
    return PrepareTexture(path);
}

}  // namespace

std::string StoredTextureName(std::string_view fileName, bool converted) {
    if (!converted) return std::string(fileName);
    const std::size_t kept = fileName.size() - std::min(fileName.size(), kConvertedSuffix.size());
    return std::string(fileName.substr(0, kept)).append(kConvertedSuffix);
}

PreparedTexture PrepareTexture(const std::string& path, msModel* host) {
    PreparedTexture texture;
    try {
        prepare(texture, path, host);
    } catch (const std::bad_alloc&) {
        // Called on helper threads too, where an exception must not escape.
        texture = outOfMemory(path);
    }
    return texture;
}

std::vector<PreparedTexture> PrepareTextures(const std::vector<std::string>& paths, msModel* host,
                                             TextureCache* cache) {
    // Taken before the file is read: a file that changes after this is converted again next time.
    // A file the host embeds has none, so the cache neither gives nor keeps it.
    std::vector<std::optional<FileIdentity>> identities(paths.size());
    for (std::size_t i = 0; cache && i < paths.size(); ++i)
        if (!embeddedFile(host, paths[i])) identities[i] = IdentifyFile(paths[i]);
    std::vector<PreparedTexture> results(paths.size());
    // Whether result i was taken from the cache, which keeps it as it is.
    std::vector<char> taken(paths.size(), false);
    // Taking a kept texture shares its block: done here, before the helpers start.
    for (std::size_t i = 0; cache && i < paths.size(); ++i) {
        if (std::optional<PreparedTexture> kept = keptTexture(paths[i], identities[i], cache)) {
            results[i] = std::move(*kept);
            taken[i] = true;
        }
    }
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{paths.size()};
    auto work = [&] {
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            if (i > firstFailure.load()) {
                results[i].status = Status::FileError(paths[i], "not read: an earlier texture failed");
                continue;
            }
            if (!taken[i]) results[i] = prepareUnkept(paths[i], identities[i], cache, host);
            if (results[i].status.ok()) continue;
            std::size_t seen = firstFailure.load();
            while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
            }
        }
    };
    // One thread each for the paths left to prepare, this one among them.
    RunOnUsableCpus(static_cast<std::size_t>(std::count(taken.begin(), taken.end(), false)), work);
    for (std::size_t i = 0; cache && i < paths.size(); ++i) {
        if (identities[i] && !taken[i]) cache->keep(paths[i], *identities[i], results[i]);
    }
    return results;
}

void PrepareTexturesAhead(const std::vector<std::string>& paths, msModel* host, SharedTextures& shared) {
    for (const std::string& path : paths) {
        if (!embeddedFile(host, path)) shared.prepareAhead(path, IdentifyFile(path));
    }
}

Status TextureLibrary::add(PreparedTexture& texture) {
    if (!texture.status.ok()) return texture.status;
    if (library_ && findTexture(texture.storedName)) return Status::Ok();
    if (!texture.storeStatus.ok()) return texture.storeStatus;
    if (!library_) library_ = tree_.insertNode(root_, "texture library", Position::last);
    UtfNode* node = tree_.insertNode(library_, texture.storedName, Position::last);
    UtfNode* block = tree_.insertNode(node, texture.blockName, Position::last);
    tree_.setNodeData(block, texture.block);
    return Status::Ok();
}

UtfNode* TextureLibrary::findTexture(std::string_view storedName) const {
    for (UtfNode* node = library_->firstChild(); node; node = node->nextSibling()) {
        if (node->name() == storedName) return node;
    }
    return nullptr;
}

}  // namespace keelmark
