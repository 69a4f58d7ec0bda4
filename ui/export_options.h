#pragma once
// The option flags of the export dialog, with their built-in defaults.
// The first seven are kept in the profile section "Options" under the keys below.

namespace keelmark {

struct ExportOptions {
    bool textureInclude = true;         // "TextureInclude"
    bool textureExport = true;          // "TextureExport"
    bool exportLOD = false;             // "ExportLOD"
    bool overwriteModel = true;         // "Overwrite_Model"
    bool overwriteMat = true;           // "Overwrite_Mat"
    bool promptTextureInclude = false;  // "PromptTextureInclude"
    bool moveRoot = false;              // "MoveRoot"
    bool normals = true;
    bool wire = false;
    bool vmeshData = true;
    bool orient = true;
    bool hardpointsOnly = false;
};

}  // namespace keelmark
