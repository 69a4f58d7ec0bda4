#include "host/hand_over.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "host/json_writer.h"

namespace keelmark {
namespace {

// The hand-over, in the byte order of the machine (the helper and the library
// are of one build):
//   "KMH1"
//   u32 material count, then per material:
//     text name; f32 ambient[4], diffuse[4], specular[4], emissive[4]; f32 transparency;
//     text diffuse texture; text alpha texture (resolved paths, empty for none)
//   u32 mesh count, then per mesh:
//     text name; text comment; i32 material (-1 for none);
//     u32 vertex count V; u32 triangle count T; u8 1 when it has normals, else 0;
//     V x {f32 position[3]; f32 uv[2]}; with normals V x f32[3]; T x u16 corner[3]
//   u32 image count, then per image (the images the model file embeds):
//     text path (as the materials name it); bytes content
//   a text is its u32 byte count and its bytes (taken as UTF-8, else Latin-1);
//   bytes are a u64 byte count and the bytes as they are.
constexpr char kMagic[] = {'K', 'M', 'H', '1'};
// With at most 65535 vertices the highest index is 65534, which a 16-bit corner can hold. The cap
// also bounds what getAll allocates before it knows that the bytes are there: 65535 vertices take
// 1310700 bytes.
constexpr std::size_t kMaxMeshElements = 65535;

// The arrays go out and come in as raw memory, so these structs may have no padding and no further
// members: a vertex is 20 bytes, a triangle 6.
static_assert(std::is_trivially_copyable_v<msVertex> && sizeof(msVertex) == 5 * sizeof(float));
static_assert(std::is_trivially_copyable_v<msTriangle> && sizeof(msTriangle) == 3 * sizeof(std::uint16_t));
static_assert(sizeof(std::array<float, 3>) == 3 * sizeof(float));

class Writer {
public:
    std::string& bytes() { return out_; }

    template <class T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        out_.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    template <class T>
    void putAll(const std::vector<T>& values) {
        if (!values.empty()) out_.append(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
    }
    void text(std::string_view value) {
        const std::string utf8 = AsUtf8(value);
        put(static_cast<std::uint32_t>(utf8.size()));
        out_ += utf8;
    }
    void bytes(std::string_view value) {
        put(static_cast<std::uint64_t>(value.size()));
        out_ += value;
    }

private:
    std::string out_;
};

// A fault in the bytes, thrown from deep inside the reading.
struct Fault {
    std::string reason;
};

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    bool atEnd() const { return offset_ == bytes_.size(); }
    std::size_t offset() const { return offset_; }

    template <class T>
    T get(const char* what) {
        T value;
        std::memcpy(&value, take(sizeof value, what), sizeof value);
        return value;
    }
    // `count` items of `T` into `values`.
    template <class T>
    void getAll(std::vector<T>& values, std::size_t count, const char* what) {
        values.resize(count);
        const char* from = take(count * sizeof(T), what);
        if (count > 0) std::memcpy(values.data(), from, count * sizeof(T));  // an empty vector may hold no buffer
    }
    std::string text(const char* what) {
        const std::size_t size = get<std::uint32_t>(what);
        return std::string(take(size, what), size);
    }
    std::string bytes(const char* what) {
        const std::uint64_t size = get<std::uint64_t>(what);
        if (size > bytes_.size() - offset_)
            throw Fault{std::string("it ends inside ") + what + " at byte " + std::to_string(offset_)};
        return std::string(take(static_cast<std::size_t>(size), what), static_cast<std::size_t>(size));
    }

private:
    // Every read goes through here: it hands out the next `size` bytes and steps past them, or
    // throws with the offset unmoved. The size is compared with what remains, as adding it to the
    // offset could wrap. With 10 bytes and offset 8, a size of 2 passes and 3 throws.
    const char* take(std::size_t size, const char* what) {
        if (size > bytes_.size() - offset_)
            throw Fault{std::string("it ends inside ") + what + " at byte " + std::to_string(offset_)};
        const char* at = bytes_.data() + offset_;
        offset_ += size;
        return at;
    }

    std::string_view bytes_;
    std::size_t offset_ = 0;
};

// Refuses the floats that a model file could not hold.
void checkFinite(const float* values, std::size_t count, const std::string& what) {
    for (std::size_t i = 0; i < count; ++i)
        if (!std::isfinite(values[i])) throw Fault{what + " holds a number that is not finite"};
}

void writeMaterial(Writer& out, const msMaterial& material) {
    out.text(material.name);
    for (const std::array<float, 4>* colour :
         {&material.ambient, &material.diffuse, &material.specular, &material.emissive})
        out.put(*colour);
    out.put(material.transparency);
    out.text(material.diffuseTexture);
    out.text(material.alphaTexture);
}

std::unique_ptr<msMaterial> readMaterial(Reader& in, const std::string& what) {
    auto material = std::make_unique<msMaterial>();
    material->name = in.text(what.c_str());
    for (std::array<float, 4>* colour :
         {&material->ambient, &material->diffuse, &material->specular, &material->emissive}) {
        *colour = in.get<std::array<float, 4>>(what.c_str());
        checkFinite(colour->data(), colour->size(), what);
    }
    material->transparency = in.get<float>(what.c_str());
    checkFinite(&material->transparency, 1, what);
    material->diffuseTexture = in.text(what.c_str());
    material->alphaTexture = in.text(what.c_str());
    return material;
}

void writeMesh(Writer& out, const msMesh& mesh) {
    out.text(mesh.name);
    out.text(mesh.comment);
    out.put(static_cast<std::int32_t>(mesh.material));
    out.put(static_cast<std::uint32_t>(mesh.vertices.size()));
    out.put(static_cast<std::uint32_t>(mesh.triangles.size()));
    // Normals have no count of their own: the flag promises one per vertex, so `normals` must be
    // empty or as long as `vertices`, else the reader loses its place.
    out.put(static_cast<std::uint8_t>(mesh.normals.empty() ? 0 : 1));
    out.putAll(mesh.vertices);
    out.putAll(mesh.normals);
    out.putAll(mesh.triangles);
}

std::unique_ptr<msMesh> readMesh(Reader& in, const std::string& what, std::size_t materialCount) {
    const char* place = what.c_str();
    auto mesh = std::make_unique<msMesh>();
    mesh->name = in.text(place);
    mesh->comment = in.text(place);
    mesh->material = in.get<std::int32_t>(place);
    // The count is made signed, because -1 compared with an unsigned count would become a huge
    // number. With 2 materials, -1, 0 and 1 pass and 2 is refused.
    if (mesh->material < -1 || mesh->material >= static_cast<long long>(materialCount))
        throw Fault{what + " names material " + std::to_string(mesh->material) + " of " +
                    std::to_string(materialCount)};
    const std::size_t vertexCount = in.get<std::uint32_t>(place), triangleCount = in.get<std::uint32_t>(place);
    if (vertexCount > kMaxMeshElements || triangleCount > kMaxMeshElements)
        throw Fault{what + " has more than 65535 vertices or triangles"};
    const std::uint8_t hasNormals = in.get<std::uint8_t>(place);
    if (hasNormals > 1) throw Fault{what + " has a normals flag of " + std::to_string(hasNormals)};
    in.getAll(mesh->vertices, vertexCount, place);
    checkFinite(reinterpret_cast<const float*>(mesh->vertices.data()), vertexCount * 5, what);
    in.getAll(mesh->normals, hasNormals ? vertexCount : 0, place);
    checkFinite(reinterpret_cast<const float*>(mesh->normals.data()), mesh->normals.size() * 3, what);
    in.getAll(mesh->triangles, triangleCount, place);
    for (const msTriangle& triangle : mesh->triangles)
        for (unsigned short corner : triangle.indices)
            if (corner >= vertexCount)
                throw Fault{what + " has a triangle corner " + std::to_string(corner) + " beyond its " +
                            std::to_string(vertexCount) + " vertices"};
    return mesh;
}

std::vector<HandedImage> readImages(Reader& in) {
    std::vector<HandedImage> images;
    const std::size_t count = in.get<std::uint32_t>("the image count");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string what = "image " + std::to_string(i);
        HandedImage image;
        image.path = in.text(what.c_str());
        image.bytes = in.bytes(what.c_str());
        images.push_back(std::move(image));
    }
    return images;
}

HostModelPtr readModel(Reader& in, std::vector<HandedImage>& images) {
    if (in.get<std::array<char, 4>>("the header") != std::to_array(kMagic))
        throw Fault{"it does not start as a hand-over"};
    HostModelPtr model(msModel_Create());
    const std::size_t materialCount = in.get<std::uint32_t>("the material count");
    for (std::size_t i = 0; i < materialCount; ++i)
        model->materials.push_back(readMaterial(in, "material " + std::to_string(i)));
    const std::size_t meshCount = in.get<std::uint32_t>("the mesh count");
    for (std::size_t i = 0; i < meshCount; ++i)
        model->meshes.push_back(readMesh(in, "mesh " + std::to_string(i), materialCount));
    images = readImages(in);
    if (!in.atEnd()) throw Fault{"bytes follow the last image at byte " + std::to_string(in.offset())};
    return model;
}

}  // namespace

inline namespace host_api {

std::string FormatHandOver(const msModel& model, const std::vector<HandedImage>& images) {
    Writer out;
    out.bytes().append(kMagic, sizeof kMagic);
    out.put(static_cast<std::uint32_t>(model.materials.size()));
    for (const auto& material : model.materials) writeMaterial(out, *material);
    out.put(static_cast<std::uint32_t>(model.meshes.size()));
    for (const auto& mesh : model.meshes) writeMesh(out, *mesh);
    out.put(static_cast<std::uint32_t>(images.size()));
    for (const HandedImage& image : images) {
        out.text(image.path);
        out.bytes(image.bytes);
    }
    return std::move(out.bytes());
}

Status ParseHandOver(std::string_view bytes, const std::string& sourceName, HostModelPtr& model,
                     std::vector<HandedImage>* images) {
    Reader in(bytes);
    std::vector<HandedImage> read;
    try {
        model = readModel(in, read);
        if (images) *images = std::move(read);
    } catch (const Fault& fault) {
        return Status::BadFile(sourceName, fault.reason);
    }
    return Status::Ok();
}

}  // namespace host_api
}  // namespace keelmark
