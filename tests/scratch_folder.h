#pragma once
// A fresh folder for a test's files, removed with everything in it at the
// end, and whole-file reads and writes.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document/block_allocator.h"
#include "document/file_reader.h"

namespace keelmark::testing {

// As a data block holds them: growing leaves the new bytes uninitialised.
using Bytes = DataBlock;

// The whole file; nothing when it cannot be read.
inline Bytes ReadBytes(const std::string& path) {
    Bytes bytes;
    if (!ReadWholeFile(path, bytes).ok()) bytes.clear();
    return bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text).ok()) text.clear();
    return text;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ScratchFolder {
public:
    // In the system's folder for temporary files, or in `parent` when given.
    explicit ScratchFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
        std::string pattern = (parent / "keelmark-test-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes the file (creating folders on the way) and gives its path.
    std::string write(const std::string& name, const Bytes& bytes) const {
        const std::filesystem::path file = path_ / std::filesystem::path(name);
        std::filesystem::create_directories(file.parent_path());
        WriteBytes(file.string(), bytes);
        return file.string();
    }
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename());
        return names;
    }

private:
    std::filesystem::path path_;
};

}  // namespace keelmark::testing
