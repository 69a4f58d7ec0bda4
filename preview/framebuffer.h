#pragma once
// A framebuffer object to draw a picture into and read it back, in whatever
// OpenGL context is current: drawn with multisampling, resolved on reading.

#include <cstdint>
#include <string>
#include <vector>

namespace keelmark::preview {

class Framebuffer {
public:
    Framebuffer() = default;
    ~Framebuffer();
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    // Makes (or remakes) it of that size and binds it for drawing; false, with
    // `fault` saying why, when the context gives none of that size.
    bool resize(int width, int height, std::string& fault);
    void bind() const;
    // The picture drawn: blue, green, red and alpha bytes, the top row first.
    std::vector<std::uint8_t> readPixels() const;
    // Frees it in the current context.
    void release();

    int width() const { return width_; }
    int height() const { return height_; }

private:
    unsigned drawFramebuffer_ = 0, resolveFramebuffer_ = 0;
    unsigned drawColour_ = 0, drawDepth_ = 0, resolveColour_ = 0;
    int width_ = 0, height_ = 0;
};

}  // namespace keelmark::preview
