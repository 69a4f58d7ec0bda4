#pragma once
// The formats a host model is read from, in one table: `--format` takes their
// names, the help texts and the "formats read" lists come from it, and the
// loader of a file follows its entry. A format that assimp reads is one more
// entry here.

#include <array>
#include <string>
#include <string_view>

namespace keelmark {

enum class ModelLoader {
    hostFile,      // the host model's own JSON file
    importHelper,  // keelmark-import, which reads the file with assimp in a child process
};

struct ModelFormat {
    std::string_view name;   // as `--format` and the import helper name it
    std::string_view label;  // as the help text names it
    // The file name extensions, lower-case and without the dot, that give the
    // format; the first one tells the importer the format of a file named otherwise.
    std::array<std::string_view, 2> extensions;
    ModelLoader loader;
    // A glTF file: its start is checked before import, and its own nodes are read beside the scene.
    bool gltf = false;
    // Its vertices are taken as the file indexes them; the others get their identical corners joined.
    bool indexesVertices = false;
};

inline constexpr std::array<ModelFormat, 9> kModelFormats{{
    {"json", "JSON", {"json"}, ModelLoader::hostFile},
    {"obj", "OBJ", {"obj"}, ModelLoader::importHelper},
    {"gltf", "glTF", {"gltf"}, ModelLoader::importHelper, true, true},
    {"glb", "GLB", {"glb"}, ModelLoader::importHelper, true, true},
    {"fbx", "FBX", {"fbx"}, ModelLoader::importHelper},
    {"dae", "DAE", {"dae"}, ModelLoader::importHelper},
    {"3ds", "3DS", {"3ds"}, ModelLoader::importHelper},
    {"ply", "PLY", {"ply"}, ModelLoader::importHelper},
    {"stl", "STL", {"stl"}, ModelLoader::importHelper},
}};

// The format of that name; none for another name.
inline const ModelFormat* ModelFormatNamed(std::string_view name) {
    for (const ModelFormat& format : kModelFormats) {
        if (format.name == name) return &format;
    }
    return nullptr;
}

inline bool HasExtension(const ModelFormat& format, std::string_view extension) {
    for (std::string_view own : format.extensions) {
        if (!own.empty() && own == extension) return true;
    }
    return false;
}

// The format a lower-case file name extension gives; none for another extension.
inline const ModelFormat* ModelFormatOfExtension(std::string_view extension) {
    for (const ModelFormat& format : kModelFormats) {
        if (HasExtension(format, extension)) return &format;
    }
    return nullptr;
}

// "json, obj, gltf, ...": the names, for messages.
inline std::string ModelFormatNames() {
    std::string list;
    for (const ModelFormat& format : kModelFormats) list += (list.empty() ? "" : ", ") + std::string(format.name);
    return list;
}

// "JSON, OBJ, ... PLY or STL": the labels, for help texts.
inline std::string ModelFormatLabels() {
    std::string list;
    for (std::size_t i = 0; i < kModelFormats.size(); ++i) {
        if (i > 0) list += i + 1 == kModelFormats.size() ? " or " : ", ";
        list += kModelFormats[i].label;
    }
    return list;
}

}  // namespace keelmark
