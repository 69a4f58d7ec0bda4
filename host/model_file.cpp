#include "host/model_file.h"

#include <simdjson.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>

#include "document/file_reader.h"
#include "document/replacing_file.h"
#include "document/temporary_files.h"
#include "host/json_fault.h"
#include "host/json_writer.h"
#include "host/model_start.h"

namespace keelmark {
namespace {

namespace fs = std::filesystem;
using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// The host's vertex and triangle indices are 16-bit.
constexpr std::size_t kMaxMeshElements = 65535;
// Doubles of smaller magnitude round to a finite float; the bound is the
// midpoint between the largest float and the next power of two.
constexpr double kFloatLimit = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;

// ---------------------------------------------------------------------------
// Locations

// A JSON Pointer that is spelled out only when a fault is reported: each level
// lives in the frame of the function reading that value.
class Location {
public:
    Location() = default;  // the whole document
    // Stores the parent's address and a view of the key, copying neither, so both must outlive
    // this object. A temporary passed as an argument is fine, since it lives until the call
    // returns.
    Location(const Location& parent, std::string_view key) : parent_(&parent), key_(key) {}
    Location(const Location& parent, std::size_t index) : parent_(&parent), index_(index), isIndex_(true) {}

    // Recurses to the root first, then appends one level per return. The chain top, "materials",
    // 2, "name" gives "/materials/2/name", and the root alone gives an empty string.
    std::string pointer() const {
        std::string text = parent_ ? parent_->pointer() + '/' : std::string();
        // A separate flag tells the two kinds of level apart, because index 0 and an empty key are
        // both legal.
        if (isIndex_) return text + std::to_string(index_);
        // JSON Pointer reserves '/' as its separator and '~' as its escape, so a key "a/b" is
        // written "a~1b" and "a~b" becomes "a~0b".
        for (char c : key_) {
            if (c == '~')
                text += "~0";
            else if (c == '/')
                text += "~1";
            else
                text += c;
        }
        return text;
    }
    // How messages name the location.
    std::string describe() const { return parent_ ? "at " + pointer() : "at the top level"; }

private:
    // Not owned; null marks the root.
    const Location* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool isIndex_ = false;
};

// A fault in the file's content, thrown from deep inside the reading and
// turned into the Status of the load.
struct Refusal {
    // Finished text rather than a Location, because the frames that the Location chain points into
    // are gone once the exception has unwound them.
    std::string where;
    std::string reason;
};

// The location is spelled out here, while the frames it refers to still exist.
[[noreturn]] void refuse(const Location& at, std::string reason) { throw Refusal{at.describe(), std::move(reason)}; }

// ---------------------------------------------------------------------------
// Typed values

array asArray(element value, const Location& at) {
    // The result is a light handle into the parser's document, not a copy, so it is valid just as
    // long as the parser in parsePadded.
    array result;
    if (value.get_array().get(result) != simdjson::SUCCESS) refuse(at, "expected an array");
    return result;
}

object asObject(element value, const Location& at) {
    object result;
    if (value.get_object().get(result) != simdjson::SUCCESS) refuse(at, "expected an object");
    return result;
}

// Copies the characters, because simdjson's view points into the parser's storage, which goes away
// when the load ends.
std::string asString(element value, const Location& at) {
    std::string_view result;
    if (value.get_string().get(result) != simdjson::SUCCESS) refuse(at, "expected a string");
    return std::string(result);
}

// simdjson also converts JSON integers here, so 1 and 1.0 are equally acceptable. Integers beyond
// 2^53 may be rounded.
double asNumber(element value, const Location& at) {
    double result;
    if (value.get_double().get(result) != simdjson::SUCCESS) refuse(at, "expected a number");
    return result;
}

float asFloat(element value, const Location& at) {
    const double number = asNumber(value, at);
    // The test is strict because the bound itself would round to infinity. 3.4028235e38 lies just
    // above the largest float but below the bound, so it is accepted and becomes that float;
    // 3.5e38 is refused. The negated form would refuse a NaN as well.
    if (!(std::fabs(number) < kFloatLimit)) refuse(at, "number outside the range of a 32-bit float");
    return static_cast<float>(number);
}

// Gives the shortest digits that read back to the same double, so 3.0 appears as "3". The longest
// such text has 24 characters and fits the buffer, which is why the error code is not examined.
std::string numberText(double number) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, number).ptr);
}

// An integral number from `low` to `high`; `outside` completes the message
// for a number beyond them.
long long asInteger(element value, const Location& at, long long low, long long high, const std::string& outside) {
    // Going through double accepts integers in other spellings, such as 2.0 or 2e0, while 1.5 is
    // refused.
    const double number = asNumber(value, at);
    if (number != std::trunc(number)) refuse(at, "expected an integer, found " + numberText(number));
    // Must come before the cast, since converting a double that long long cannot hold is
    // undefined. When `high` is below `low`, as for corners of a mesh without vertices (0 to -1),
    // each number is refused.
    if (number < static_cast<double>(low) || number > static_cast<double>(high))
        refuse(at, numberText(number) + outside);
    return static_cast<long long>(number);
}

// Calls `read(entry, location, index)` for each entry of `list` in order.
template <class Read>
void forEachEntry(const array& list, const Location& at, Read read) {
    std::size_t i = 0;
    for (element entry : list) {
        // The Location is a temporary that ends with this call, so `read` may pass it further down
        // but must not keep a reference to it.
        read(entry, Location(at, i), i);
        ++i;
    }
}

// An array of exactly `count` numbers, read into `out`.
void readFloats(element value, const Location& at, float* out, std::size_t count) {
    array numbers;
    // The size is compared before anything is written, which keeps the loop below inside the
    // `count` floats behind `out`. A value that is no array and an array of the wrong length get
    // the same message.
    if (value.get_array().get(numbers) != simdjson::SUCCESS || numbers.size() != count)
        refuse(at, "expected an array of " + std::to_string(count) + " numbers");
    forEachEntry(numbers, at,
                 [&](element number, const Location& here, std::size_t i) { out[i] = asFloat(number, here); });
}

// A mesh's list of vertices or triangles, at most the host's limit.
array asMeshList(element value, const Location& at, const char* what) {
    const array list = asArray(value, at);
    // Checked before the callers resize their vectors, so an oversized list is refused without
    // allocating for it. It also keeps vertex indices at 65534 or less, within 16 bits.
    if (list.size() > kMaxMeshElements)
        refuse(at, "a mesh holds at most 65535 " + std::string(what) + ", this one has " + std::to_string(list.size()));
    return list;
}

// An array with one entry per vertex of its mesh.
array asPerVertexList(element value, const Location& at, std::size_t vertexCount) {
    // The count comes from vertices already stored in the mesh, so this works only after
    // readVertices has run.
    const array list = asArray(value, at);
    if (list.size() != vertexCount)
        refuse(at, "expected one entry per vertex (" + std::to_string(vertexCount) + "), found " +
                       std::to_string(list.size()));
    return list;
}

// The members of `value` that the reader knows, each into its slot; others are
// ignored. Of repeated members the last one counts.
void collectMembers(element value, const Location& at,
                    std::initializer_list<std::pair<std::string_view, std::optional<element>*>> slots) {
    for (const auto member : asObject(value, at)) {
        // Slots of absent members stay empty, which lets callers keep their defaults. A later
        // duplicate overwrites the slot: {"name": 1, "name": "b"} yields "b", and the 1 is never
        // checked for its type.
        for (const auto& [key, slot] : slots) {
            if (member.key == key) *slot = member.value;
        }
    }
}

// ---------------------------------------------------------------------------
// Reading the model

std::string resolveTexture(const std::string& path, const std::string& folder) {
    // An empty path means no texture and must stay empty; joined to the folder it would turn into
    // the folder's own path. Otherwise "../tex/a.png" with folder "/m/car" becomes "/m/tex/a.png".
    // Normalising is purely textual and does not touch the disk. With an empty folder, a relative
    // path stays relative.
    if (path.empty()) return path;
    const fs::path texture(path);
    return (texture.is_absolute() || folder.empty() ? texture : fs::path(folder) / texture).lexically_normal().string();
}

std::unique_ptr<msMaterial> readMaterial(element value, const Location& at, const std::string& folder) {
    // Members are gathered first and read afterwards, so their order in the file does not matter.
    std::optional<element> name, ambient, diffuse, specular, emissive, transparency, diffuseTexture, alphaTexture;
    collectMembers(value, at,
                   {{"name", &name},
                    {"ambient", &ambient},
                    {"diffuse", &diffuse},
                    {"specular", &specular},
                    {"emissive", &emissive},
                    {"transparency", &transparency},
                    {"diffuse_texture", &diffuseTexture},
                    {"alpha_texture", &alphaTexture}});
    auto material = std::make_unique<msMaterial>();
    // An absent member leaves the value a new msMaterial has. A null is not absence: it fills the
    // slot and is refused here as not being a string.
    if (name) material->name = asString(*name, Location(at, "name"));
    // The tuples hold references, so readFloats writes through `out` straight into the material,
    // even though the array and the loop variable are const.
    const std::tuple<std::string_view, const std::optional<element>&, std::array<float, 4>&> colours[] = {
        {"ambient", ambient, material->ambient},
        {"diffuse", diffuse, material->diffuse},
        {"specular", specular, material->specular},
        {"emissive", emissive, material->emissive}};
    for (const auto& [key, colour, out] : colours)
        if (colour) readFloats(*colour, Location(at, key), out.data(), 4);
    if (transparency) material->transparency = asFloat(*transparency, Location(at, "transparency"));
    if (diffuseTexture)
        material->diffuseTexture = resolveTexture(asString(*diffuseTexture, Location(at, "diffuse_texture")), folder);
    if (alphaTexture)
        material->alphaTexture = resolveTexture(asString(*alphaTexture, Location(at, "alpha_texture")), folder);
    return material;
}

void readVertices(element value, const Location& at, msMesh& mesh) {
    const array list = asMeshList(value, at, "vertices");
    // Sized up front because the entries are stored by index, and because the later lists are
    // checked against this size.
    mesh.vertices.resize(list.size());
    forEachEntry(list, at, [&](element vertex, const Location& here, std::size_t i) {
        readFloats(vertex, here, mesh.vertices[i].position.data(), 3);
    });
}

void readTexcoords(element value, const Location& at, msMesh& mesh) {
    // No resize is needed: the coordinates live inside the vertices that readVertices created, and
    // the length check guarantees one entry for each.
    forEachEntry(
        asPerVertexList(value, at, mesh.vertices.size()), at,
        [&](element uv, const Location& here, std::size_t i) { readFloats(uv, here, mesh.vertices[i].uv.data(), 2); });
}

void readNormals(element value, const Location& at, msMesh& mesh) {
    const array list = asPerVertexList(value, at, mesh.vertices.size());
    // Unlike texture coordinates, normals have a vector of their own, which must be sized before
    // it is filled.
    mesh.normals.resize(list.size());
    forEachEntry(list, at, [&](element normal, const Location& here, std::size_t i) {
        readFloats(normal, here, mesh.normals[i].data(), 3);
    });
}

void readTriangles(element value, const Location& at, msMesh& mesh) {
    const array list = asMeshList(value, at, "triangles");
    // Converted to signed before subtracting, so that a mesh without vertices gives -1 instead of
    // wrapping round to a huge index.
    const long long last = static_cast<long long>(mesh.vertices.size()) - 1;
    const std::string outside =
        " is not the index of one of the mesh's " + std::to_string(mesh.vertices.size()) + " vertices";
    mesh.triangles.resize(list.size());
    forEachEntry(list, at, [&](element triangle, const Location& here, std::size_t i) {
        array corners;
        // Refused with the location of the whole triangle. The exact length also bounds `k` to 0
        // to 2 below.
        if (triangle.get_array().get(corners) != simdjson::SUCCESS || corners.size() != 3)
            refuse(here, "expected an array of 3 vertex indices");
        forEachEntry(corners, here, [&](element corner, const Location& place, std::size_t k) {
            // The narrowing loses nothing: asInteger allows at most `last`, which asMeshList keeps
            // at 65534 or below.
            mesh.triangles[i].indices[k] = static_cast<unsigned short>(asInteger(corner, place, 0, last, outside));
        });
    });
}

std::unique_ptr<msMesh> readMesh(element value, const Location& at, std::size_t materialCount) {
    std::optional<element> name, comment, material, vertices, texcoords, normals, triangles;
    collectMembers(value, at,
                   {{"name", &name},
                    {"comment", &comment},
                    {"material", &material},
                    {"vertices", &vertices},
                    {"texcoords", &texcoords},
                    {"normals", &normals},
                    {"triangles", &triangles}});
    auto mesh = std::make_unique<msMesh>();
    if (name) mesh->name = asString(*name, Location(at, "name"));
    if (comment) mesh->comment = asString(*comment, Location(at, "comment"));
    // -1 is accepted alongside real indices. With 3 materials the range is -1 to 2; with none, -1
    // is the one value left.
    if (material)
        mesh->material = static_cast<int>(
            asInteger(*material, Location(at, "material"), -1, static_cast<long long>(materialCount) - 1,
                      " is neither -1 nor the index of one of the " + std::to_string(materialCount) + " materials"));
    // Vertices go first whatever the order in the file, because the three calls below take their
    // expected count or index range from mesh.vertices.
    if (vertices) readVertices(*vertices, Location(at, "vertices"), *mesh);
    if (texcoords) readTexcoords(*texcoords, Location(at, "texcoords"), *mesh);
    if (normals) readNormals(*normals, Location(at, "normals"), *mesh);
    if (triangles) readTriangles(*triangles, Location(at, "triangles"), *mesh);
    return mesh;
}

HostModelPtr readModel(element root, const std::string& folder) {
    const Location top;
    std::optional<element> materials, meshes;
    collectMembers(root, top, {{"materials", &materials}, {"meshes", &meshes}});
    HostModelPtr model(msModel_Create());
    // Must precede the meshes, whose "material" indices are checked against
    // model->materials.size(). This holds even for a file that lists "meshes" first.
    if (materials) {
        const Location at(top, "materials");
        forEachEntry(asArray(*materials, at), at, [&](element material, const Location& here, std::size_t) {
            // Appending keeps file order, which is the order the meshes' "material" indices count
            // in.
            model->materials.push_back(readMaterial(material, here, folder));
        });
    }
    if (meshes) {
        const Location at(top, "meshes");
        forEachEntry(asArray(*meshes, at), at, [&](element mesh, const Location& here, std::size_t) {
            model->meshes.push_back(readMesh(mesh, here, model->materials.size()));
        });
    }
    return model;
}

// Why the parser refused `text`, with the line and column of the fault.
std::string describeSyntaxFault(std::string_view text, simdjson::error_code error) {
    // Scans the text a second time, which happens only on failure. The depth limit is the parser's
    // own default, so nesting that it found too deep is reported by position too.
    const std::optional<JsonFault> fault = LocateJsonFault(text, simdjson::DEFAULT_MAX_DEPTH);
    // The parser can also fail for reasons that are not in the grammar, such as running out of
    // memory; then its own message has to do.
    if (!fault) return std::string("not readable as JSON: ") + simdjson::error_message(error);
    return "line " + std::to_string(fault->line) + ", column " + std::to_string(fault->column) + ": " + fault->reason;
}

// `text` must be followed by simdjson's padding. The parser owns the storage behind `root` and
// dies with this call, so readModel has to copy whatever the model keeps.
Status parsePadded(simdjson::padded_string_view text, const std::string& sourceName, const std::string& folder,
                   HostModelPtr& model) {
    simdjson::dom::parser parser;
    element root;
    const simdjson::error_code error = parser.parse(text).get(root);
    if (error != simdjson::SUCCESS) return Status::BadFile(sourceName, describeSyntaxFault(text, error));
    try {
        // Assigned only once the whole model has been read; a syntax fault or a Refusal leaves the
        // caller's `model` as it was.
        model = readModel(root, folder);
    } catch (const Refusal& refusal) {
        // Gives, for example, "at /meshes/0/material: 5 is neither -1 nor the index of one of the
        // 3 materials". Other exceptions are not caught here.
        return Status::BadFile(sourceName, refusal.where + ": " + refusal.reason);
    }
    return Status::Ok();
}

// ---------------------------------------------------------------------------
// Writing the model

// The first float of the model that a JSON file cannot hold, if any.
std::optional<std::string> findNonFinite(const msModel& model) {
    const Location top;
    auto check = [](const float* values, std::size_t count, const Location& at) -> std::optional<std::string> {
        for (std::size_t k = 0; k < count; ++k)
            if (!std::isfinite(values[k])) return Location(at, k).pointer();
        return std::nullopt;
    };
    const Location materials(top, "materials");
    for (std::size_t i = 0; i < model.materials.size(); ++i) {
        const msMaterial& m = *model.materials[i];
        const Location at(materials, i);
        if (!std::isfinite(m.transparency)) return Location(at, "transparency").pointer();
        // Only the first entry names std::pair: the list's type is deduced from it and the
        // remaining entries convert to that type.
        for (const auto& [key, colour] : {std::pair{"ambient", &m.ambient},
                                          {"diffuse", &m.diffuse},
                                          {"specular", &m.specular},
                                          {"emissive", &m.emissive}})
            if (auto bad = check(colour->data(), 4, Location(at, key))) return bad;
    }
    const Location meshes(top, "meshes");
    for (std::size_t i = 0; i < model.meshes.size(); ++i) {
        const msMesh& mesh = *model.meshes[i];
        // `at` has to be declared first, since the other three keep its address.
        const Location at(meshes, i), vertices(at, "vertices"), texcoords(at, "texcoords"), normals(at, "normals");
        for (std::size_t v = 0; v < mesh.vertices.size(); ++v) {
            if (auto bad = check(mesh.vertices[v].position.data(), 3, Location(vertices, v))) return bad;
            if (auto bad = check(mesh.vertices[v].uv.data(), 2, Location(texcoords, v))) return bad;
        }
        for (std::size_t v = 0; v < mesh.normals.size(); ++v)
            if (auto bad = check(mesh.normals[v].data(), 3, Location(normals, v))) return bad;
    }
    return std::nullopt;
}

// The counterpart of resolveTexture: "/m/tex/a.png" with folder "/m/car" becomes "../tex/a.png".
// `folder` should be absolute and normalised, because the comparison is by path text alone.
std::string relativeTexture(const std::string& texture, const fs::path& folder) {
    if (texture.empty()) return texture;
    std::error_code ignored;
    const fs::path absolute = fs::absolute(texture, ignored).lexically_normal();
    const fs::path relative = absolute.lexically_relative(folder);
    // lexically_relative gives an empty path when no relative form exists, as between two Windows
    // drives or with an empty folder. The absolute path is written then.
    return relative.empty() ? absolute.string() : relative.string();
}

// The members of materials and meshes stand at this indentation.
constexpr int kMemberIndent = 6;

void writeMaterial(JsonWriter& json, const msMaterial& material, const fs::path& folder) {
    // Belongs to this one object: `member` clears it after the first name, and from then on puts a
    // comma before each further one.
    bool first = true;
    json.raw("{");
    json.member(first, kMemberIndent, "name");
    json.string(material.name);
    for (const auto& [name, colour] : {std::pair{"ambient", &material.ambient},
                                       {"diffuse", &material.diffuse},
                                       {"specular", &material.specular},
                                       {"emissive", &material.emissive}}) {
        json.member(first, kMemberIndent, name);
        json.numbers(colour->data(), colour->size());
    }
    json.member(first, kMemberIndent, "transparency");
    json.number(material.transparency);
    json.member(first, kMemberIndent, "diffuse_texture");
    json.string(relativeTexture(material.diffuseTexture, folder));
    json.member(first, kMemberIndent, "alpha_texture");
    json.string(relativeTexture(material.alphaTexture, folder));
    // Four spaces, matching the indent that modelText passes to `objects`, so the brace lines up
    // with its opening one.
    json.raw("\n    }");
}

void writeMesh(JsonWriter& json, const msMesh& mesh) {
    bool first = true;
    json.raw("{");
    json.member(first, kMemberIndent, "name");
    json.string(mesh.name);
    json.member(first, kMemberIndent, "comment");
    json.string(mesh.comment);
    json.member(first, kMemberIndent, "material");
    json.number(mesh.material);
    json.member(first, kMemberIndent, "vertices");
    // The explicit return type hands back a reference, so no coordinates are copied per vertex.
    json.rows(
        mesh.vertices, [](const msVertex& v) -> const auto& { return v.position; });
    json.member(first, kMemberIndent, "texcoords");
    json.rows(
        mesh.vertices, [](const msVertex& v) -> const auto& { return v.uv; });
    // Left out when empty, because readNormals wants one entry per vertex and would refuse an
    // empty array for a mesh that has vertices.
    if (!mesh.normals.empty()) {
        json.member(first, kMemberIndent, "normals");
        json.rows(
            mesh.normals, [](const std::array<float, 3>& n) -> const auto& { return n; });
    }
    json.member(first, kMemberIndent, "triangles");
    json.rows(mesh.triangles, [](const msTriangle& t) {
        // Returned by value; `rows` binds the result to a const reference, which keeps the array
        // alive while its numbers are written.
        return std::array<int, 3>{t.indices[0], t.indices[1], t.indices[2]};
    });
    json.raw("\n    }");
}

// The text of the model file; texture paths relative to `folder`.
std::string modelText(const msModel& model, const fs::path& folder) {
    JsonWriter json;
    bool first = true;
    json.raw("{");
    json.member(first, 2, "materials");
    // `objects` dereferences each pointer, so the model's lists must not contain null entries.
    json.objects(model.materials, 4, [&](const msMaterial& material) { writeMaterial(json, material, folder); });
    json.member(first, 2, "meshes");
    json.objects(model.meshes, 4, [&](const msMesh& mesh) { writeMesh(json, mesh); });
    json.raw("\n}\n");
    // text() returns a reference to the writer's string, so without the move the whole file text
    // would be copied.
    return std::move(json.text());
}

fs::path absoluteFolderOf(const std::string& path) {
    std::error_code ignored;
    // Made absolute before the file name is cut off, since a bare "car.json" has no parent path of
    // its own. With current directory "/m" the result is "/m".
    return fs::absolute(path, ignored).lexically_normal().parent_path();
}

}  // namespace

inline namespace host_api {

Status LoadHostModel(const std::string& path, HostModelPtr& model) {
    // The parser reads past the end of the text, into the padding that padded_string adds.
    FileReader file;
    if (Status status = file.open(path); !status.ok()) return status;
    if (Status status = CheckModelFileStart(file, path, "host model"); !status.ok()) return status;
    simdjson::padded_string bytes(file.size());
    if (!bytes.data() && file.size() > 0)
        return Status::FileError(path, "cannot be read: " + std::generic_category().message(ENOMEM));
    if (Status status = file.readAt(0, bytes.data(), file.size()); !status.ok()) return status;
    if (Status status = file.checkSize(); !status.ok()) return status;
    return parsePadded(bytes, path, absoluteFolderOf(path).string(), model);
}

Status ParseHostModel(std::string_view json, const std::string& sourceName, const std::string& folder,
                      HostModelPtr& model) {
    // A string_view promises no readable bytes after its end, so the text is copied into a padded
    // buffer that lives through the parse.
    const simdjson::padded_string padded(json);
    return parsePadded(padded, sourceName, folder, model);
}

Status FormatHostModel(const msModel& model, const std::string& name, const std::string& folder, std::string& text) {
    // Has to run before any text is built, since JsonWriter would put a NaN or an infinity out as
    // a word that is not JSON. On failure `text` is left unchanged; `name` serves only the
    // message.
    if (const std::optional<std::string> bad = findNonFinite(model))
        return Status::BadModel(name + ": at " + *bad + ": not a finite number, which the file cannot hold");
    text = modelText(model, folder);
    return Status::Ok();
}

void RemoveHostTemporaryFiles() { RemoveTemporaryFiles(); }

Status SaveHostModel(const msModel& model, const std::string& path) {
    std::string text;
    // The complete text is ready before ReplaceFile is called, so a model that is refused leaves
    // the file at `path` untouched.
    if (Status status = FormatHostModel(model, path, absoluteFolderOf(path).string(), text); !status.ok())
        return status;
    return ReplaceFile(path, text);
}

}  // namespace host_api
}  // namespace keelmark
