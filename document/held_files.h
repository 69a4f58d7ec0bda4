#pragma once
// Files a run holds in memory instead of on the disk: the images a model file
// embeds, which the import hands over with the model and the texture
// preparation reads as it reads files, so that no temporary file or folder is
// ever made for them. A held file lies under a path where no file can lie on
// the disk (below the model file, as if it were a folder), and ReadWholeFile
// finds it there.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keelmark {

struct HeldFile {
    std::string path;
    std::shared_ptr<const std::string> bytes;
};

// Holds `files` for as long as it lives; a path held already is held again
// with these bytes until this holder ends. Safe to read from any thread.
class HeldFiles {
public:
    explicit HeldFiles(std::vector<HeldFile> files);
    ~HeldFiles();
    HeldFiles(const HeldFiles&) = delete;
    HeldFiles& operator=(const HeldFiles&) = delete;

private:
    std::vector<HeldFile> files_;
};

// The bytes held under `path`; none when nothing is held there.
std::shared_ptr<const std::string> FindHeldFile(std::string_view path);

}  // namespace keelmark
