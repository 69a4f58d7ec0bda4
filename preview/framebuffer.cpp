#include "preview/framebuffer.h"

#include <epoxy/gl.h>

#include <algorithm>

namespace keelmark::preview {

namespace {

constexpr int kSamples = 4;

GLuint renderbuffer(GLenum format, int samples, int width, int height) {
    GLuint name = 0;
    glGenRenderbuffers(1, &name);
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    if (samples > 0) {
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
    } else {
        glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    }
    return name;
}

}  // namespace

Framebuffer::~Framebuffer() = default;  // the context may be gone: release() frees it while current

bool Framebuffer::resize(int width, int height, std::string& fault) {
    release();
    drawColour_ = renderbuffer(GL_RGBA8, kSamples, width, height);
    drawDepth_ = renderbuffer(GL_DEPTH_COMPONENT24, kSamples, width, height);
    resolveColour_ = renderbuffer(GL_RGBA8, 0, width, height);
    glGenFramebuffers(1, &resolveFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, resolveFramebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour_);
    const bool resolveComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glGenFramebuffers(1, &drawFramebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, drawColour_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, drawDepth_);
    const bool drawComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    if (!drawComplete || !resolveComplete) {
        fault = "the OpenGL context gives no framebuffer of " + std::to_string(width) + "x" + std::to_string(height) +
                " pixels";
        release();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void Framebuffer::bind() const { glBindFramebuffer(GL_FRAMEBUFFER, drawFramebuffer_); }

std::vector<std::uint8_t> Framebuffer::readPixels() const {
    std::vector<std::uint8_t> pixels(std::size_t{4} * width_ * height_);
    if (!drawFramebuffer_) return pixels;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFramebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFramebuffer_);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, resolveFramebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    // GL's rows run bottom first.
    const std::size_t rowBytes = std::size_t{4} * width_;
    for (std::size_t top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(pixels.begin() + rowBytes * top, pixels.begin() + rowBytes * (top + 1),
                         pixels.begin() + rowBytes * bottom);
    }
    bind();
    return pixels;
}

void Framebuffer::release() {
    if (drawFramebuffer_ || resolveFramebuffer_) {
        const GLuint framebuffers[] = {drawFramebuffer_, resolveFramebuffer_};
        glDeleteFramebuffers(2, framebuffers);
    }
    if (drawColour_ || drawDepth_ || resolveColour_) {
        const GLuint renderbuffers[] = {drawColour_, drawDepth_, resolveColour_};
        glDeleteRenderbuffers(3, renderbuffers);
    }
    drawFramebuffer_ = resolveFramebuffer_ = drawColour_ = drawDepth_ = resolveColour_ = 0;
    width_ = height_ = 0;
}

}  // namespace keelmark::preview
