#include "preview/offscreen.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "preview/framebuffer.h"

namespace keelmark::preview {

namespace {

// The OpenGL driver EGL loaded stays loaded once its display is terminated,
// for the next picture of the process: loading it again costs more than the
// picture. (Its allocations also stay where the leak checker can name them.)
int keepDriver(dl_phdr_info* info, std::size_t, void*) {
    const std::string_view name = info->dlpi_name ? info->dlpi_name : "";
    if (name.find("/dri/") != std::string_view::npos || name.find("libgallium") != std::string_view::npos)
        dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// The surfaceless display is one for the whole process: it is terminated
// when the last context on it goes, as terminating it ends them all.
int displayUsers = 0;

}  // namespace

struct OffscreenContext::Handles {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    Framebuffer framebuffer;

    ~Handles() {
        if (context != EGL_NO_CONTEXT) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
            framebuffer.release();
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);
        }
        if (display != EGL_NO_DISPLAY && --displayUsers == 0) eglTerminate(display);
    }
};

OffscreenContext::OffscreenContext() = default;
OffscreenContext::~OffscreenContext() = default;

Status OffscreenContext::start(int width, int height) {
    auto fail = [](const std::string& cause) {
        return Status::FileError("OpenGL", "no picture can be drawn without a display: " + cause);
    };
    // A picture leaves nothing behind but itself: Mesa writes no shader cache
    // (unless the environment asks for one).
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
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
    ++displayUsers;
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
    dl_iterate_phdr(keepDriver, nullptr);
    std::string fault;
    if (!handles->framebuffer.resize(width, height, fault)) return fail(fault);
    handles_ = std::move(handles);
    width_ = width;
    height_ = height;
    return Status::Ok();
}

void OffscreenContext::makeCurrent() const {
    if (!handles_) return;
    eglMakeCurrent(handles_->display, EGL_NO_SURFACE, EGL_NO_SURFACE, handles_->context);
    handles_->framebuffer.bind();
}

std::vector<std::uint8_t> OffscreenContext::readPixels() const {
    if (!handles_) return std::vector<std::uint8_t>(std::size_t{4} * width_ * height_);
    return handles_->framebuffer.readPixels();
}

}  // namespace keelmark::preview
