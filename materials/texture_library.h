#pragma once
// The "texture library" branch: every texture file that the materials name,
// stored once under its stored name. DDS files go under "MIPS" as they are;
// every other texture goes under "MIP0" as TGA data: PNG and JPEG converted
// in memory to 24-bit TGA, TGA files with their run-length encoding expanded
// and their pixels top row first and left pixel first. Each stored block ends as the file data was
// read, with one zero byte, except an expanded run-length TGA.

#include <string>
#include <string_view>
#include <vector>

#include "document/node_tree.h"
#include "document/status.h"
#include "host/ms_model.h"

namespace keelmark {

// A texture file read and turned into the block it is stored in, before it
// meets the library. Preparing touches no document, so files can be
// prepared side by side.
struct PreparedTexture {
    // Why the file could not be read or converted; a build stops at the
    // texture's first use.
    Status status;
    std::string storedName;  // the name of its texture node
    bool converted = false;  // a PNG or JPEG turned into TGA
    std::string blockName;   // "MIPS" or "MIP0"
    // Null when the status failed. Shared, never changed: the documents that
    // store the texture and the cache that keeps it hold one copy.
    SharedBlock block;
    // A fault of the file's TGA data; it counts only when the texture is
    // stored, not when a texture of its name is there already.
    Status storeStatus;
};

// The stored name of a texture file: its file name, and for a converted one
// that name with its last three characters replaced by "TGA" (wood.png is
// stored as wood.TGA, photo.jpeg as photo.jTGA).
std::string StoredTextureName(std::string_view fileName, bool converted);

// Reads the file at `path` ('\' counts as '/') and prepares its block. A file
// that the host model embeds under `path` is read from the model instead.
PreparedTexture PrepareTexture(const std::string& path, msModel* host = nullptr);

class TextureCache;

// Prepares every path, spread over the CPUs this process may use, one thread
// each up to the number of paths left to prepare; result i belongs to
// paths[i]. The results come out as PrepareTexture gives them, except that
// paths after the first whose status failed may be left unprepared (with a
// failed status of their own): a build never reaches them. With a cache, a
// texture kept there for an unchanged file is taken instead of prepared (its
// block shared, not copied), and every texture converted here is kept for
// the next build; what is not kept there is prepared through the cache's
// shared textures, when it has them. The files `host` embeds are read from it
// and never kept.
std::vector<PreparedTexture> PrepareTextures(const std::vector<std::string>& paths, msModel* host,
                                             TextureCache* cache = nullptr);

class SharedTextures;

// Has `shared` prepare the files at `paths` ahead, on its helper threads, for
// a later PrepareTextures through it; the files `host` embeds are left out.
void PrepareTexturesAhead(const std::vector<std::string>& paths, msModel* host, SharedTextures& shared);

// The texture library of one build. Its node is appended to `root` when the
// first texture is stored.
class TextureLibrary {
public:
    TextureLibrary(NodeTree& tree, UtfNode* root) : tree_(tree), root_(root) {}

    // Stores the texture, its block shared with the document, unless a
    // texture of its stored name is in this library already. Gives the
    // texture's status, or its store status when it gets stored.
    Status add(PreparedTexture& texture);

    // The "texture library" node, or null while nothing is stored.
    UtfNode* node() const { return library_; }

private:
    UtfNode* findTexture(std::string_view storedName) const;

    NodeTree& tree_;
    UtfNode* root_;
    UtfNode* library_ = nullptr;
};

}  // namespace keelmark
