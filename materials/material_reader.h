#pragma once
// Reading the "material library" and "texture library" branches back: the
// host materials, and for each stored texture the file that the texture
// library turns back into the same block under the same name.

#include <set>
#include <string>
#include <vector>

#include "document/node_tree.h"
#include "document/status.h"
#include "host/ms_model.h"

namespace keelmark {

// The first "material library" below the root node of `tree`, or null.
const UtfNode* FindMaterialLibrary(const NodeTree& tree);
// The first "texture library" below the root node of `tree`, or null.
const UtfNode* FindTextureLibrary(const NodeTree& tree);

// Appends one host material per material node of `library`, in its order:
// name, colours and transparency as stored (the colours that are left out
// read back as zero), and as texture paths the stored texture names, which
// the caller replaces by the files it writes. Gives the stored texture names
// the materials use, each once, in the order of first use.
std::vector<std::string> ReadMaterials(const UtfNode* library, msModel* host);

struct TextureFile {
    std::string extension;  // of what the bytes hold: ".tga", ".png" or ".dds"
    DataBlock bytes;
    // A PNG with an alpha channel, which the export stores as 24-bit TGA without it.
    bool alphaDropped = false;
};

// The file for the texture stored as `storedName` in `textures` (a "texture
// library" node): a converted image as a PNG that is stored under that name
// again, other TGA data as the TGA file it was, DDS data as the DDS file it
// was. `path` names the file the library came from in messages; a texture
// that is missing, a name that is not a plain file name, or data that is not
// readable TGA gives a bad-file status.
Status TextureFileFor(const UtfNode* textures, const std::string& storedName, const std::string& path,
                      TextureFile& file);

// The texture as a PNG file, for formats that take no other image: as
// TextureFileFor for a converted image, else the stored pixels (true-colour
// TGA with its alpha, or grey). DDS data and other TGA kinds give a bad-file
// status saying so.
Status TexturePngFor(const UtfNode* textures, const std::string& storedName, const std::string& path,
                     TextureFile& file);

// The names of the texture files one run writes: the stored name's stem
// with the extension of the file's content (hull.TGA converted as hull.png,
// glass.tga as glass.png in a PNG); where another texture of the run took that
// name already (case aside, as the game's names go), the stored name in full
// before the extension (x.png.tga).
class TextureFileNames {
public:
    std::string take(const std::string& storedName, const std::string& extension);

private:
    std::set<std::string> taken_;  // in lower case
};

// Why the stored texture (a node of the texture library) is not readable
// TGA or DDS data (a TGA image of no known type or without pixels among
// them), or empty when it is.
std::string TextureFault(const UtfNode* texture);

}  // namespace keelmark
