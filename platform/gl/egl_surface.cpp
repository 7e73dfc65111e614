/*
 * Gives the renderer a headless OpenGL 3.3 core context on Mesa's surfaceless EGL platform,
 * drawing into a framebuffer object with RGBA8 colour and 24-bit depth renderbuffers.
 * CreateContext builds the context, the GL objects and a TGLDevice aimed at that framebuffer.
 * DestroyContext tears them down in reverse, with the context current. Flip only waits for drawing
 * to finish. ReadPixels returns the image top row first.
 */
#include "platform/gl/egl_surface.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstring>
#include <string>

#include "core/exception.h"
#include "core/strutil.h"

namespace kestrane {

namespace {

[[noreturn]] void Fail(const char* step) {
  throw Exception(Format("Offscreen OpenGL surface: %s failed (EGL error 0x%04X)", step, eglGetError()));
}

}  // namespace

TEGLOffscreenSurface::TEGLOffscreenSurface(int width, int height) : width_(width), height_(height) {
  // Both sides must lie within 1..16384.
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
    throw Exception(Format("Offscreen OpenGL surface: bad size %dx%d", width, height));
  // The surfaceless platform needs no X server and no environment variables.
  EGLDisplay dpy = EGL_NO_DISPLAY;
  // A client extension is queried with EGL_NO_DISPLAY; without it dpy stays EGL_NO_DISPLAY and the
  // next check fails.
  if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless"))
    dpy = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (dpy == EGL_NO_DISPLAY) Fail("eglGetPlatformDisplayEXT(surfaceless)");
  EGLint major = 0, minor = 0;
  if (!eglInitialize(dpy, &major, &minor)) Fail("eglInitialize");
  display_ = dpy;
  CreateContext();
}

TEGLOffscreenSurface::~TEGLOffscreenSurface() {
  DestroyContext();
  if (display_) eglTerminate(static_cast<EGLDisplay>(display_));
}

void TEGLOffscreenSurface::CreateContext() {
  auto dpy = static_cast<EGLDisplay>(display_);
  // The desktop OpenGL API must be bound before eglCreateContext, otherwise an ES context would be
  // asked for.
  if (!eglBindAPI(EGL_OPENGL_API)) Fail("eglBindAPI(OpenGL)");
  EGLConfig config = nullptr;
  const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLint n = 0;
  // A pbuffer config is not needed without surfaces, so when none exists the context is created
  // without a config.
  if (!eglChooseConfig(dpy, config_attribs, &config, 1, &n) || n < 1) config = nullptr;  // no-config context
  const EGLint ctx_attribs[] = {
      EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, config ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, ctx_attribs);
  if (ctx == EGL_NO_CONTEXT) Fail("eglCreateContext(OpenGL 3.3 core)");
  context_ = ctx;
  // With no surface there is no default framebuffer, so all drawing has to go through fbo_.
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) Fail("eglMakeCurrent(surfaceless)");

  glGenFramebuffers(1, &fbo_);
  glGenRenderbuffers(1, &color_rb_);
  glGenRenderbuffers(1, &depth_rb_);
  glBindRenderbuffer(GL_RENDERBUFFER, color_rb_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_rb_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width_, height_);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_rb_);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_rb_);
  // An incomplete framebuffer throws here, before any device is made.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    throw Exception("Offscreen OpenGL surface: the framebuffer object is incomplete");
  glViewport(0, 0, width_, height_);

  // The device is created only once the context is current and fbo_ exists.
  device_ = std::make_unique<TGLDevice>();
  device_->SetSurfaceSize(width_, height_);
  device_->SetFramebuffer(fbo_);
}

void TEGLOffscreenSurface::DestroyContext() {
  // A second call, or one after a failed CreateContext, does nothing.
  if (!context_) return;
  auto dpy = static_cast<EGLDisplay>(display_);
  // The device and GL names belong to this context, so it is made current before they are
  // released.
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_));
  device_.reset();
  glDeleteFramebuffers(1, &fbo_);
  glDeleteRenderbuffers(1, &color_rb_);
  glDeleteRenderbuffers(1, &depth_rb_);
  fbo_ = color_rb_ = depth_rb_ = 0;
  // The context is released from the thread before it is destroyed.
  eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(dpy, static_cast<EGLContext>(context_));
  context_ = nullptr;
}

void TEGLOffscreenSurface::MakeCurrent() {
  eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE, static_cast<EGLContext>(context_));
}

void TEGLOffscreenSurface::RecreateContext() {
  DestroyContext();
  CreateContext();
}

// Nothing is shown: presenting waits until the frame is drawn, which also
// keeps the renderer from queueing frames without bound.
void TEGLOffscreenSurface::Flip() {
  // Another context may be current on this thread.
  MakeCurrent();
  glFinish();
}

std::vector<uint8_t> TEGLOffscreenSurface::ReadPixels() {
  MakeCurrent();
  // Four bytes per pixel: 640x480 gives 1,228,800 bytes.
  std::vector<uint8_t> up(static_cast<size_t>(width_) * height_ * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_);
  // Rows are packed with no padding, matching row below.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, up.data());
  // GL gives the bottom row first.
  std::vector<uint8_t> out(up.size());
  const size_t row = static_cast<size_t>(width_) * 4;
  // Output row 0 takes GL row height_-1, which flips the image.
  for (int y = 0; y < height_; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * row, up.data() + static_cast<size_t>(height_ - 1 - y) * row, row);
  return out;
}

std::string TEGLOffscreenSurface::Renderer() const {
  const auto* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const auto* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  // A string GL cannot give shows as "?".
  return std::string(r ? r : "?") + " / " + (v ? v : "?");
}

}  // namespace kestrane
