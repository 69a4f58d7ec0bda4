#pragma once
// Helpers shared by the material and texture tests: a scratch folder for
// texture files, small TGA files built byte by byte, host materials, and
// looks at the document.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "document/node_tree.h"
#include "host/host_model.h"
#include "tests/scratch_folder.h"

namespace keelmark::testing {

inline std::string testData(const std::string& name) { return std::string(KEELMARK_TEST_DATA) + "/" + name; }

struct TgaHeader {
    std::uint8_t idLength = 0;
    std::uint8_t colourMapType = 0;
    std::uint8_t imageType = 2;
    std::uint16_t colourMapLength = 0;
    std::uint8_t colourMapEntryBits = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t depth = 24;
    std::uint8_t descriptor = 0;
};

// A TGA file: the header, then `rest` (image ID, colour map, pixels) as given.
inline Bytes tgaFile(const TgaHeader& h, const Bytes& rest) {
    Bytes file{h.idLength,
               h.colourMapType,
               h.imageType,
               0,
               0,
               static_cast<std::uint8_t>(h.colourMapLength),
               static_cast<std::uint8_t>(h.colourMapLength >> 8),
               h.colourMapEntryBits,
               0,
               0,
               0,
               0,
               static_cast<std::uint8_t>(h.width),
               static_cast<std::uint8_t>(h.width >> 8),
               static_cast<std::uint8_t>(h.height),
               static_cast<std::uint8_t>(h.height >> 8),
               h.depth,
               h.descriptor};
    file.insert(file.end(), rest.begin(), rest.end());
    return file;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline Bytes withZero(Bytes bytes) {
    bytes.push_back(0);
    return bytes;
}

// Overwrites bytes of the file in place and gives it back its modification
// time: the same device, inode, size and time, other contents.
inline void overwriteKeepingIdentity(const std::string& path, std::size_t offset, const Bytes& bytes) {
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

inline HostModelPtr emptyModel() { return HostModelPtr(msModel_Create()); }

inline msMaterial& addMaterial(msModel& model, const std::string& name) {
    model.materials.push_back(std::make_unique<msMaterial>());
    model.materials.back()->name = name;
    model.materials.back()->ambient = {0, 0, 0, 1};
    return *model.materials.back();
}

inline UtfNode* makeRoot(NodeTree& tree) { return tree.insertNode(nullptr, "\\", Position::last); }

inline std::vector<std::string> childNames(const UtfNode* node) {
    std::vector<std::string> names;
    for (const UtfNode* n = node->firstChild(); n; n = n->nextSibling()) names.push_back(n->name());
    return names;
}

// The first child of that name; null when there is none.
inline const UtfNode* child(const UtfNode* node, const std::string& name) {
    for (const UtfNode* n = node ? node->firstChild() : nullptr; n; n = n->nextSibling()) {
        if (n->name() == name) return n;
    }
    return nullptr;
}

inline Bytes dataOf(const UtfNode* node) { return node && node->data() ? *node->data() : Bytes{}; }

inline std::string textOf(const UtfNode* node) {
    const Bytes data = dataOf(node);
    return data.empty() ? std::string() : std::string(data.begin(), data.end() - 1);
}

}  // namespace keelmark::testing
