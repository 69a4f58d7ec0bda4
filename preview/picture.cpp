#include "preview/picture.h"

#include "preview/offscreen.h"

namespace keelmark::preview {

Camera PictureCamera(const Scene& scene, const PictureRequest& request) {
    Camera camera;
    camera.frame(scene.centre(), scene.radius(), request.view,
                 static_cast<float>(request.width) / static_cast<float>(request.height));
    return camera;
}

Status DrawPicture(const Scene& scene, const PictureRequest& request, std::vector<std::uint8_t>& pixels,
                   std::vector<std::string>& notices) {
    OffscreenContext context;
    if (Status status = context.start(request.width, request.height); !status.ok()) return status;
    Renderer renderer;
    std::string fault;
    if (!renderer.start(fault)) return Status::FileError("OpenGL", fault);
    renderer.upload(scene, notices);
    renderer.draw(PictureCamera(scene, request), request.width, request.height, request.options);
    pixels = context.readPixels();
    renderer.stop();
    return Status::Ok();
}

}  // namespace keelmark::preview
