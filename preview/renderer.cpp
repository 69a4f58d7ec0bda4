#include "preview/renderer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "preview/labels.h"

namespace keelmark::preview {

namespace {

// Lit from the camera. With normals the light is worked out per vertex; a
// vertex format without them is lit per fragment by the triangle's own
// normal. One source gives both programs.
constexpr const char* kMeshVertex = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 uv;
uniform mat4 viewProjection;
uniform vec3 eye;
out vec2 texel;
#ifdef VERTEX_NORMALS
out float light;
#else
out vec3 place;
#endif
void main() {
    texel = uv;
#ifdef VERTEX_NORMALS
    light = 0.35 + 0.65 * abs(dot(normalize(normal), normalize(eye - position)));
#else
    place = position;
#endif
    gl_Position = viewProjection * vec4(position, 1.0);
}
)";

constexpr const char* kMeshFragment = R"(
in vec2 texel;
#ifdef VERTEX_NORMALS
in float light;
#else
in vec3 place;
#endif
uniform vec4 colour;
uniform bool textured;
uniform sampler2D diffuse;
uniform vec3 eye;
uniform float highlight;
out vec4 fragment;
void main() {
#ifdef VERTEX_NORMALS
    float shade = light;
#else
    vec3 n = normalize(cross(dFdx(place), dFdy(place)));
    float shade = 0.35 + 0.65 * abs(dot(n, normalize(eye - place)));
#endif
    vec4 base = colour;
    if (textured) base *= texture(diffuse, texel);
    fragment = vec4(mix(base.rgb * shade, vec3(1.0, 0.8, 0.1), highlight), base.a);
}
)";

constexpr const char* kLineVertex = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
uniform mat4 viewProjection;
out vec4 tone;
void main() {
    tone = colour;
    gl_Position = viewProjection * vec4(position, 1.0);
}
)";

// Each line becomes a quad of `width` pixels across, which core profiles do not draw otherwise.
constexpr const char* kLineGeometry = R"(#version 330 core
layout(lines) in;
layout(triangle_strip, max_vertices = 4) out;
uniform vec2 viewport;
uniform float width;
in vec4 tone[];
out vec4 lineTone;
void main() {
    vec4 a = gl_in[0].gl_Position, b = gl_in[1].gl_Position;
    if (a.w <= 0.0 || b.w <= 0.0) return;
    vec2 sa = a.xy / a.w * viewport, sb = b.xy / b.w * viewport;
    vec2 along = sb - sa;
    if (dot(along, along) < 1e-8) along = vec2(1.0, 0.0);
    vec2 side = normalize(vec2(-along.y, along.x)) * width / viewport;
    lineTone = tone[0]; gl_Position = vec4(a.xy + side * a.w, a.zw); EmitVertex();
    lineTone = tone[0]; gl_Position = vec4(a.xy - side * a.w, a.zw); EmitVertex();
    lineTone = tone[1]; gl_Position = vec4(b.xy + side * b.w, b.zw); EmitVertex();
    lineTone = tone[1]; gl_Position = vec4(b.xy - side * b.w, b.zw); EmitVertex();
    EndPrimitive();
}
)";

constexpr const char* kLineFragment = R"(#version 330 core
in vec4 lineTone;
out vec4 fragment;
void main() { fragment = lineTone; }
)";

GLuint compile(GLenum kind, const char* source, std::string& fault, const char* header) {
    const GLuint shader = glCreateShader(kind);
    const char* parts[] = {header, source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    fault = std::string("the driver refuses a shader: ") + log;
    glDeleteShader(shader);
    return 0;
}

// `header` stands before each stage's source: the version line and any definitions.
GLuint link(std::initializer_list<std::pair<GLenum, const char*>> stages, std::string& fault, const char* header = "") {
    const GLuint program = glCreateProgram();
    std::vector<GLuint> shaders;
    for (const auto& [kind, source] : stages) {
        const GLuint shader = compile(kind, source, fault, header);
        if (!shader) break;
        glAttachShader(program, shader);
        shaders.push_back(shader);
    }
    GLint ok = GL_FALSE;
    if (shaders.size() == stages.size()) {
        glLinkProgram(program);
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) fault = "the driver does not link the preview's shaders";
    }
    for (GLuint shader : shaders) glDeleteShader(shader);
    if (ok) return program;
    glDeleteProgram(program);
    return 0;
}

struct CompressedFormat {
    SceneTexture::Kind kind;
    GLenum format;
};
constexpr CompressedFormat kCompressed[] = {
    {SceneTexture::Kind::dxt1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT},
    {SceneTexture::Kind::dxt3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT},
    {SceneTexture::Kind::dxt5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT},
};

// A texture object for the scene's texture; 0 when the context cannot take it.
GLuint uploadTexture(const SceneTexture& texture) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const bool compressed = texture.kind != SceneTexture::Kind::rgba;
    GLenum format = GL_RGBA8;
    for (const CompressedFormat& entry : kCompressed) {
        if (entry.kind == texture.kind) format = entry.format;
    }
    if (compressed && !epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc")) {
        glDeleteTextures(1, &name);
        return 0;
    }
    // The rows go up top row first, so that texture coordinate v = 0 (the top
    // row, as the game counts it) is the first row of the texture object.
    for (std::size_t level = 0; level < texture.levels.size(); ++level) {
        const SceneTexture::Level& l = texture.levels[level];
        const auto w = static_cast<GLsizei>(l.width), h = static_cast<GLsizei>(l.height);
        if (compressed) {
            glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), format, w, h, 0,
                                   static_cast<GLsizei>(l.bytes.size()), l.bytes.data());
        } else {
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         l.bytes.data());
        }
    }
    if (!compressed && texture.levels.size() == 1) {
        glGenerateMipmap(GL_TEXTURE_2D);
    } else {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(texture.levels.size()) - 1);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

// A mesh program and where its uniforms are.
struct MeshProgram {
    GLuint program = 0;
    GLint viewProjection = -1, colour = -1, textured = -1, diffuse = -1, eye = -1, highlight = -1;
};

// The mesh program for vertices with normals or without.
MeshProgram meshProgram(bool normals, std::string& fault) {
    MeshProgram made;
    made.program = link({{GL_VERTEX_SHADER, kMeshVertex}, {GL_FRAGMENT_SHADER, kMeshFragment}}, fault,
                        normals ? "#version 330 core\n#define VERTEX_NORMALS\n" : "#version 330 core\n");
    const GLuint m = made.program;
    if (!m) return made;
    made.viewProjection = glGetUniformLocation(m, "viewProjection");
    made.colour = glGetUniformLocation(m, "colour");
    made.textured = glGetUniformLocation(m, "textured");
    made.diffuse = glGetUniformLocation(m, "diffuse");
    made.eye = glGetUniformLocation(m, "eye");
    made.highlight = glGetUniformLocation(m, "highlight");
    return made;
}

// A vertex array of line vertices read from a buffer of their own; both stay bound.
void makeLineArray(GLuint& array, GLuint& buffer) {
    glGenVertexArrays(1, &array);
    glGenBuffers(1, &buffer);
    glBindVertexArray(array);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    constexpr GLsizei stride = sizeof(LineVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(LineVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(LineVertex, colour)));
}

}  // namespace

struct Renderer::Objects {
    MeshProgram mesh[2];  // for vertices without normals, and with them
    GLuint lineProgram = 0;
    GLuint meshArray = 0, meshVertices = 0, meshIndices = 0;
    GLuint lineArray = 0, lineVertices = 0;
    GLuint labelArray = 0, labelVertices = 0;  // lines in device coordinates, made at each frame
    std::vector<GLuint> textures;              // one a scene texture; 0 where it could not be uploaded
    struct {
        GLint viewProjection, viewport, width;
    } line{};

    void freeScene() {
        if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        textures.clear();
    }
};

Renderer::Renderer() = default;
Renderer::~Renderer() = default;

bool Renderer::started() const { return gl_ != nullptr; }

bool Renderer::start(std::string& fault) {
    if (epoxy_gl_version() < 33 || epoxy_is_desktop_gl() == 0) {
        fault = "the OpenGL context is older than 3.3";
        return false;
    }
    auto gl = std::make_unique<Objects>();
    for (bool normals : {false, true}) gl->mesh[normals] = meshProgram(normals, fault);
    gl->lineProgram = link(
        {{GL_VERTEX_SHADER, kLineVertex}, {GL_GEOMETRY_SHADER, kLineGeometry}, {GL_FRAGMENT_SHADER, kLineFragment}},
        fault);
    if (!gl->mesh[0].program || !gl->mesh[1].program || !gl->lineProgram) {
        for (GLuint program : {gl->mesh[0].program, gl->mesh[1].program, gl->lineProgram}) glDeleteProgram(program);
        return false;
    }
    const GLuint l = gl->lineProgram;
    gl->line = {glGetUniformLocation(l, "viewProjection"), glGetUniformLocation(l, "viewport"),
                glGetUniformLocation(l, "width")};

    glGenVertexArrays(1, &gl->meshArray);
    glGenBuffers(1, &gl->meshVertices);
    glGenBuffers(1, &gl->meshIndices);
    glBindVertexArray(gl->meshArray);
    glBindBuffer(GL_ARRAY_BUFFER, gl->meshVertices);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gl->meshIndices);
    constexpr GLsizei stride = sizeof(SceneVertex);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SceneVertex, position)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SceneVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<void*>(offsetof(SceneVertex, u)));

    makeLineArray(gl->lineArray, gl->lineVertices);
    makeLineArray(gl->labelArray, gl->labelVertices);
    glBindVertexArray(0);
    gl_ = std::move(gl);
    return true;
}

void Renderer::upload(const Scene& scene, std::vector<std::string>& notices) {
    if (!gl_) return;
    scene_ = &scene;
    overlay_ = BuildOverlay(scene);
    glBindVertexArray(gl_->meshArray);
    glBindBuffer(GL_ARRAY_BUFFER, gl_->meshVertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(scene.vertices.size() * sizeof(SceneVertex)),
                 scene.vertices.data(), GL_STATIC_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(scene.indices.size() * sizeof(std::uint32_t)),
                 scene.indices.data(), GL_STATIC_DRAW);
    glBindVertexArray(gl_->lineArray);
    glBindBuffer(GL_ARRAY_BUFFER, gl_->lineVertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(overlay_.lines.size() * sizeof(LineVertex)),
                 overlay_.lines.data(), GL_STATIC_DRAW);
    glBindVertexArray(0);
    gl_->freeScene();
    for (const SceneTexture& texture : scene.textures) {
        gl_->textures.push_back(uploadTexture(texture));
        if (!gl_->textures.back()) {
            notices.push_back("the texture \"" + texture.name +
                              "\" is drawn in its material's colour: the OpenGL context does not take it");
        }
    }
}

void Renderer::draw(const Camera& camera, int width, int height, const DrawOptions& options) {
    glViewport(0, 0, width, height);
    glClearColor(kBackground[0], kBackground[1], kBackground[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!gl_ || !scene_) return;
    const Scene& scene = *scene_;
    const Matrix4 viewProjection = camera.viewProjection();
    const Vec3 eye = camera.eye();
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);  // the game's meshes are not all closed or wound alike

    for (const MeshProgram& program : gl_->mesh) {
        glUseProgram(program.program);
        glUniformMatrix4fv(program.viewProjection, 1, GL_FALSE, viewProjection.data());
        glUniform3f(program.eye, eye.x, eye.y, eye.z);
        glUniform1i(program.diffuse, 0);
    }
    const MeshProgram* current = nullptr;
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(gl_->meshArray);
    // Opaque meshes first, then the see-through ones over them without hiding what lies behind.
    for (const bool seeThrough : {false, true}) {
        if (seeThrough) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glDepthMask(GL_FALSE);
        }
        for (const SceneMesh& mesh : scene.meshes) {
            const SceneMaterial* material = mesh.material >= 0 ? &scene.materials[mesh.material] : nullptr;
            float colour[4] = {0.8f, 0.8f, 0.8f, 1.0f};
            if (mesh.materialMissing) std::copy(kMissingMaterial, kMissingMaterial + 3, colour);
            if (material) {
                std::copy(material->diffuse.begin(), material->diffuse.begin() + 3, colour);
                colour[3] = std::clamp(material->transparency, 0.0f, 1.0f);
            }
            if ((colour[3] < 1.0f) != seeThrough || mesh.indexCount == 0) continue;
            const GLuint texture = material && options.textures && material->texture >= 0
                                       ? gl_->textures[static_cast<std::size_t>(material->texture)]
                                       : 0;
            if (current != &gl_->mesh[mesh.normals]) {
                current = &gl_->mesh[mesh.normals];
                glUseProgram(current->program);
            }
            glBindTexture(GL_TEXTURE_2D, texture);
            glUniform1i(current->textured, texture != 0);
            glUniform4fv(current->colour, 1, colour);
            glUniform1f(current->highlight, options.highlightPart == mesh.part ? 0.35f : 0.0f);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(mesh.indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(std::size_t{mesh.firstIndex} * sizeof(std::uint32_t)));
        }
    }
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);

    glUseProgram(gl_->lineProgram);
    glUniformMatrix4fv(gl_->line.viewProjection, 1, GL_FALSE, viewProjection.data());
    glUniform2f(gl_->line.viewport, static_cast<float>(width), static_cast<float>(height));
    glBindVertexArray(gl_->lineArray);
    const auto lines = [&](const LineRange& range, float pixels) {
        if (range.count == 0) return;
        glUniform1f(gl_->line.width, pixels);
        glDrawArrays(GL_LINES, static_cast<GLint>(range.first), static_cast<GLsizei>(range.count));
    };
    if (options.grid) lines(overlay_.grid, 1.0f);
    if (options.bounds) lines(overlay_.bounds, 1.0f);
    if (options.wire) lines(overlay_.wire, 1.0f);
    if (options.hardpoints || options.highlightHardpoint) {
        // The triads stay visible inside the hull that holds them.
        glDisable(GL_DEPTH_TEST);
        for (std::size_t i = 0; i < overlay_.hardpoints.size(); ++i) {
            const bool highlighted = options.highlightHardpoint == i;
            if (options.hardpoints || highlighted) lines(overlay_.hardpoints[i], highlighted ? 3.0f : 1.5f);
        }
        glEnable(GL_DEPTH_TEST);
    }
    if (options.labels) drawLabels(camera, width, height);
    glBindVertexArray(0);
    glUseProgram(0);
}

// Each hardpoint's name to the right of it and a little above, over everything.
void Renderer::drawLabels(const Camera& camera, int width, int height) {
    constexpr std::array<float, 4> kLabel{1.0f, 1.0f, 1.0f, 1.0f};
    const float dot = std::max(1.0f, std::round(static_cast<float>(std::min(width, height)) / 400.0f));
    std::vector<LineVertex> lines;
    const Matrix4 viewProjection = camera.viewProjection();
    for (const SceneHardpoint& hp : scene_->hardpoints) {
        const auto at = ProjectToPixel(viewProjection, hp.position, width, height);
        if (at) AddLabel(hp.name, (*at)[0] + 4 * dot, (*at)[1] - 9 * dot, dot, width, height, kLabel, lines);
    }
    if (lines.empty()) return;
    constexpr Matrix4 kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniformMatrix4fv(gl_->line.viewProjection, 1, GL_FALSE, kIdentity.data());
    glUniform1f(gl_->line.width, dot);
    glBindVertexArray(gl_->labelArray);
    glBindBuffer(GL_ARRAY_BUFFER, gl_->labelVertices);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(lines.size() * sizeof(LineVertex)), lines.data(),
                 GL_STREAM_DRAW);
    glDisable(GL_DEPTH_TEST);
    glDrawArrays(GL_LINES, 0, static_cast<GLsizei>(lines.size()));
    glEnable(GL_DEPTH_TEST);
}

void Renderer::stop() {
    if (!gl_) return;
    gl_->freeScene();
    glDeleteBuffers(1, &gl_->meshVertices);
    glDeleteBuffers(1, &gl_->meshIndices);
    glDeleteBuffers(1, &gl_->lineVertices);
    glDeleteBuffers(1, &gl_->labelVertices);
    glDeleteVertexArrays(1, &gl_->labelArray);
    glDeleteVertexArrays(1, &gl_->meshArray);
    glDeleteVertexArrays(1, &gl_->lineArray);
    for (const MeshProgram& program : gl_->mesh) glDeleteProgram(program.program);
    glDeleteProgram(gl_->lineProgram);
    gl_.reset();
    scene_ = nullptr;
}

}  // namespace keelmark::preview
