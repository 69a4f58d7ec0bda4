#include "materials/texture_library.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <new>
#include <system_error>
#include <thread>

#include "document/file_reader.h"
#include "document/text.h"
#include "materials/image_convert.h"
#include "materials/tga.h"

namespace keelmark {
namespace {

constexpr std::string_view kDdsNode = "MIPS";
constexpr std::string_view kTgaNode = "MIP0";
// "DDS " and the header size 124, compared without regard to case.
constexpr std::string_view kDdsSignature = "dds |";
constexpr std::string_view kConvertedSuffix = "TGA";

// The whole file, with room for the zero byte that follows it when stored. A
// texture path may separate its folders with '\\'.
Status readTextureFile(const std::string& path, DataBlock& data) {
    std::string osPath = path;
    std::replace(osPath.begin(), osPath.end(), '\\', '/');
    return ReadWholeFile(osPath, data, 1);
}

bool isDdsData(const DataBlock& data) {
    if (data.size() < kDdsSignature.size()) return false;
    for (std::size_t i = 0; i < kDdsSignature.size(); ++i) {
        if (AsciiLower(static_cast<char>(data[i])) != kDdsSignature[i]) return false;
    }
    return true;
}

void keepAsDds(PreparedTexture& texture, DataBlock& data) {
    texture.blockName = kDdsNode;
    data.push_back(0);
    texture.block = std::move(data);
}

void keepAsTga(PreparedTexture& texture, DataBlock& data, const std::string& path) {
    texture.blockName = kTgaNode;
    texture.storeStatus = MakeTgaBlock(data, path);
    texture.block = std::move(data);
}

void convert(PreparedTexture& texture, const DataBlock& data, const std::string& path) {
    texture.blockName = kTgaNode;
    texture.status = IsPngData(data) ? ConvertPng(data, path, texture.block) : ConvertJpeg(data, path, texture.block);
}

void prepare(PreparedTexture& texture, const std::string& path) {
    DataBlock data;
    texture.status = readTextureFile(path, data);
    if (!texture.status.ok()) return;
    texture.converted = IsPngData(data) || IsJpegData(data);
    texture.storedName = StoredTextureName(FileNameOf(path), texture.converted);
    if (texture.converted) {
        convert(texture, data, path);
    } else if (isDdsData(data)) {
        keepAsDds(texture, data);
    } else {
        keepAsTga(texture, data, path);
    }
}

}  // namespace

std::string StoredTextureName(std::string_view fileName, bool converted) {
    if (!converted) return std::string(fileName);
    const std::size_t kept = fileName.size() - std::min(fileName.size(), kConvertedSuffix.size());
    return std::string(fileName.substr(0, kept)).append(kConvertedSuffix);
}

PreparedTexture PrepareTexture(const std::string& path) {
    PreparedTexture texture;
    try {
        prepare(texture, path);
    } catch (const std::bad_alloc&) {
        // Called on helper threads too, where an exception must not escape.
        texture = PreparedTexture{};
        texture.status = Status::FileError(path, "there is not enough memory to load it");
    }
    return texture;
}

std::vector<PreparedTexture> PrepareTextures(const std::vector<std::string>& paths) {
    std::vector<PreparedTexture> results(paths.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> firstFailure{paths.size()};
    auto work = [&] {
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            if (i > firstFailure.load()) {
                results[i].status = Status::FileError(paths[i], "not read: an earlier texture failed");
                continue;
            }
            results[i] = PrepareTexture(paths[i]);
            if (results[i].status.ok()) continue;
            std::size_t seen = firstFailure.load();
            while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
            }
        }
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t helpers = std::min(cores, paths.size()) - std::min<std::size_t>(1, paths.size());
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    try {
        while (threads.size() < helpers) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers then; this thread works through the rest.
    }
    work();
    for (std::thread& thread : threads) thread.join();
    return results;
}

Status TextureLibrary::add(PreparedTexture& texture) {
    if (!texture.status.ok()) return texture.status;
    if (library_ && findTexture(texture.storedName)) return Status::Ok();
    if (!texture.storeStatus.ok()) return texture.storeStatus;
    if (!library_) library_ = tree_.insertNode(root_, "texture library", Position::last);
    UtfNode* node = tree_.insertNode(library_, texture.storedName, Position::last);
    UtfNode* block = tree_.insertNode(node, texture.blockName, Position::last);
    tree_.setNodeData(block, std::move(texture.block));
    return Status::Ok();
}

UtfNode* TextureLibrary::findTexture(std::string_view storedName) const {
    for (UtfNode* node = library_->firstChild(); node; node = node->nextSibling()) {
        if (node->name() == storedName) return node;
    }
    return nullptr;
}

}  // namespace keelmark
