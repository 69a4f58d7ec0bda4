#pragma once
// The file access the scene importer is given: it reads regular files only,
// never waiting on a FIFO or a device, and writes nothing. The model file may
// be handed out under an alias that ends in the chosen format's extension, so
// that the importer picks that reader while the file's companions (an .mtl, a
// glTF buffer) are still found beside it.

#include <assimp/DefaultIOSystem.h>

#include <string>

namespace keelmark {

// Whether `path`, with its symbolic links followed, lies in `folder` or in a
// folder below it.
bool LiesInFolder(const std::string& path, const std::string& folder);

// The refusal of a file a glTF file names outside its folder: `what` ("the
// buffer URI"), the URI as the file gives it, and the option that allows it.
std::string OutsideFileRefusal(const std::string& what, const std::string& uri);

class RegularFileSystem : public Assimp::DefaultIOSystem {
public:
    // `alias` stands for `real`; an empty alias stands for nothing.
    RegularFileSystem(std::string alias, std::string real) : alias_(std::move(alias)), real_(std::move(real)) {}

    // Refuses every file but the model itself that does not lie in `folder`
    // or below it (symbolic links followed): a glTF file's buffers, which
    // travel with it.
    void confineTo(std::string folder) { confinement_ = std::move(folder); }

    bool Exists(const char* file) const override;
    Assimp::IOStream* Open(const char* file, const char* mode) override;

    // The first file that was found but could not be read, as the message
    // "FILE: cannot be read: CAUSE"; empty when there was none.
    const std::string& refusal() const { return refusal_; }

private:
    std::string map(const char* file) const { return !alias_.empty() && alias_ == file ? real_ : file; }

    bool outside(const std::string& path) const;

    std::string alias_, real_;
    std::string confinement_;
    std::string refusal_;
};

}  // namespace keelmark
