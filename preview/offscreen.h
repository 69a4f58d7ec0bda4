#pragma once
// An OpenGL context without a window or a display, for pictures drawn on the
// command line and in tests: Mesa's EGL surfaceless platform, a 3.3 core
// context and a framebuffer object of the picture's size to draw into.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "document/status.h"

namespace keelmark::preview {

class OffscreenContext {
public:
    OffscreenContext();
    ~OffscreenContext();
    OffscreenContext(const OffscreenContext&) = delete;
    OffscreenContext& operator=(const OffscreenContext&) = delete;

    // Makes the context current with a framebuffer of that size bound; a
    // status saying why when the system gives no such context.
    Status start(int width, int height);
    // Makes it current again in this thread, after another context was.
    void makeCurrent() const;
    // The picture drawn so far: blue, green, red and alpha bytes, the top row first.
    std::vector<std::uint8_t> readPixels() const;
    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
    int width_ = 0, height_ = 0;
};

}  // namespace keelmark::preview
