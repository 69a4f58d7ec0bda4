#pragma once
// A picture of a scene drawn without a window: the fixed camera of a preset
// view framing the model, drawn in an offscreen context.

#include <cstdint>
#include <string>
#include <vector>

#include "document/status.h"
#include "preview/camera.h"
#include "preview/renderer.h"
#include "preview/scene.h"

namespace keelmark::preview {

struct PictureRequest {
    int width = 1024, height = 768;
    View view = View::iso;
    DrawOptions options;
};

// The smallest and largest side of a picture, in pixels.
inline constexpr int kMinPictureSide = 16;
inline constexpr int kMaxPictureSide = 8192;

// The camera a picture of that request sees the scene through.
Camera PictureCamera(const Scene& scene, const PictureRequest& request);

// Draws the scene: blue, green, red and alpha bytes, the top row first, into
// `pixels`. What the context could not draw is added to `notices`.
Status DrawPicture(const Scene& scene, const PictureRequest& request, std::vector<std::uint8_t>& pixels,
                   std::vector<std::string>& notices);

}  // namespace keelmark::preview
