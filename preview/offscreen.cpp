#include "preview/offscreen.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace keelmark::preview {

namespace {

constexpr int kSamples = 4;

}  // namespace

struct OffscreenContext::Handles {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    GLuint drawFramebuffer = 0, resolveFramebuffer = 0;
    GLuint drawColour = 0, drawDepth = 0, resolveColour = 0;

    ~Handles() {
        if (context != EGL_NO_CONTEXT) {
            const GLuint framebuffers[] = {drawFramebuffer, resolveFramebuffer};
            const GLuint renderbuffers[] = {drawColour, drawDepth, resolveColour};
            glDeleteFramebuffers(2, framebuffers);
            glDeleteRenderbuffers(3, renderbuffers);
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);
        }
        if (display != EGL_NO_DISPLAY) eglTerminate(display);
    }
};

OffscreenContext::OffscreenContext() = default;
OffscreenContext::~OffscreenContext() = default;

Status OffscreenContext::start(int width, int height) {
    auto fail = [](const std::string& cause) {
        return Status::FileError("OpenGL", "no picture can be drawn without a display: " + cause);
    };
    if (!epoxy_has_egl()) return fail("there is no EGL library");
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!clientExtensions || !std::strstr(clientExtensions, "EGL_MESA_platform_surfaceless"))
        return fail("EGL has no surfaceless platform (Mesa's EGL_MESA_platform_surfaceless)");
    auto handles = std::make_unique<Handles>();
    handles->display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (handles->display == EGL_NO_DISPLAY || !eglInitialize(handles->display, nullptr, nullptr)) {
        handles->display = EGL_NO_DISPLAY;
        return fail("EGL's surfaceless display does not start");
    }
    if (!epoxy_has_egl_extension(handles->display, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(handles->display, "EGL_KHR_no_config_context"))
        return fail("EGL gives no context without a surface");
    eglBindAPI(EGL_OPENGL_API);
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    handles->context = eglCreateContext(handles->display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (handles->context == EGL_NO_CONTEXT) return fail("EGL gives no OpenGL 3.3 core context");
    if (!eglMakeCurrent(handles->display, EGL_NO_SURFACE, EGL_NO_SURFACE, handles->context))
        return fail("the OpenGL context cannot be made current");

    // Drawn with multisampling, then resolved into the picture read back.
    Handles& h = *handles;
    glGenRenderbuffers(1, &h.drawColour);
    glBindRenderbuffer(GL_RENDERBUFFER, h.drawColour);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_RGBA8, width, height);
    glGenRenderbuffers(1, &h.drawDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, h.drawDepth);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, kSamples, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &h.drawFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, h.drawFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, h.drawColour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, h.drawDepth);
    const bool drawComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glGenRenderbuffers(1, &h.resolveColour);
    glBindRenderbuffer(GL_RENDERBUFFER, h.resolveColour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenFramebuffers(1, &h.resolveFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, h.resolveFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, h.resolveColour);
    const bool resolveComplete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, h.drawFramebuffer);
    if (!drawComplete || !resolveComplete)
        return fail("the OpenGL context gives no framebuffer of " + std::to_string(width) + "x" +
                    std::to_string(height) + " pixels");
    handles_ = std::move(handles);
    width_ = width;
    height_ = height;
    return Status::Ok();
}

std::vector<std::uint8_t> OffscreenContext::readPixels() const {
    std::vector<std::uint8_t> pixels(std::size_t{4} * width_ * height_);
    if (!handles_) return pixels;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, handles_->drawFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, handles_->resolveFramebuffer);
    glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, handles_->resolveFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    // GL's rows run bottom first.
    const std::size_t rowBytes = std::size_t{4} * width_;
    for (std::size_t top = 0, bottom = height_ - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(pixels.begin() + rowBytes * top, pixels.begin() + rowBytes * (top + 1),
                         pixels.begin() + rowBytes * bottom);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, handles_->drawFramebuffer);
    return pixels;
}

}  // namespace keelmark::preview
