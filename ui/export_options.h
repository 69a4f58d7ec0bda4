#pragma once
// The option flags of the export dialog, with their built-in defaults, and the
// profile section and keys the dialog keeps them and the export path under.

#include <array>

namespace keelmark {

struct ExportOptions {
    bool textureInclude = true;
    bool textureExport = true;
    bool exportLOD = false;
    bool overwriteModel = true;
    bool overwriteMat = true;
    bool promptTextureInclude = false;
    bool moveRoot = false;
    bool normals = true;
    bool wire = false;
    bool vmeshData = true;
    bool orient = true;
    bool hardpointsOnly = false;
};

inline constexpr const char* kProfileSection = "Options";
// The export path of the last run.
inline constexpr const char* kProfileLastFile = "Lastfile";

// The flags kept in the profile, with their keys; the others start from their defaults.
struct ProfileFlag {
    const char* key;
    bool ExportOptions::*flag;
};

inline constexpr std::array<ProfileFlag, 7> kProfileFlags{{
    {"TextureInclude", &ExportOptions::textureInclude},
    {"TextureExport", &ExportOptions::textureExport},
    {"ExportLOD", &ExportOptions::exportLOD},
    {"Overwrite_Model", &ExportOptions::overwriteModel},
    {"Overwrite_Mat", &ExportOptions::overwriteMat},
    {"PromptTextureInclude", &ExportOptions::promptTextureInclude},
    {"MoveRoot", &ExportOptions::moveRoot},
}};

}  // namespace keelmark
