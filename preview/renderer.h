#pragma once
// Draws a scene with OpenGL 3.3 core into the framebuffer bound in the
// context current at each call: the meshes in their materials' colours and
// diffuse textures (lit from the camera), magenta where a mesh names a
// material that is missing, and the overlay's lines. Nothing here assumes a
// GPU: Mesa's software renderer draws it. The GL functions come through
// libepoxy, so the same code runs in an EGL context and in Qt's.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "preview/camera.h"
#include "preview/overlay.h"
#include "preview/scene.h"

namespace keelmark::preview {

struct DrawOptions {
    bool hardpoints = true;
    bool wire = false;
    bool textures = true;
    bool grid = false;
    bool bounds = false;
    bool labels = false;  // each hardpoint's name beside it
    // What the structure view's selection stands for, drawn highlighted.
    std::optional<std::size_t> highlightPart;
    std::optional<std::size_t> highlightHardpoint;
};

// The colour of the background, and of a mesh whose material is missing (RGB).
inline constexpr float kBackground[3] = {0.16f, 0.18f, 0.22f};
inline constexpr float kMissingMaterial[3] = {1.0f, 0.0f, 1.0f};

class Renderer {
public:
    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Compiles the shaders in the current context; false with `fault` saying
    // why (a context below OpenGL 3.3 core, a shader the driver refuses).
    bool start(std::string& fault);
    // Uploads the scene's geometry and textures, replacing the last scene's. A
    // texture the context cannot take is drawn in its material's colour and
    // named in `notices`. The scene must outlive the drawing.
    void upload(const Scene& scene, std::vector<std::string>& notices);
    // Draws the scene into a viewport of that size in pixels.
    void draw(const Camera& camera, int width, int height, const DrawOptions& options);
    // Frees what the context holds; the context must be current.
    void stop();

    bool started() const;

private:
    struct Objects;
    std::unique_ptr<Objects> gl_;
    void drawLabels(const Camera& camera, int width, int height);

    const Scene* scene_ = nullptr;
    Overlay overlay_;
};

}  // namespace keelmark::preview
