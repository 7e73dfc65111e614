#pragma once
// An offscreen drawing surface with no display: EGL on Mesa's surfaceless
// platform, an OpenGL 3.3 core context made current with no window surface,
// and a framebuffer object (RGBA8 colour, 24-bit depth) the device draws into.
// kestrane-tool renders through it; tests read its pixels back.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gl/gl_device.h"
#include "scene/device.h"

namespace kestrane {

class TEGLOffscreenSurface : public TDXDraw {
 public:
  // Raises Exception with the failing step when EGL or GL cannot be set up.
  TEGLOffscreenSurface(int width, int height);
  ~TEGLOffscreenSurface() override;
  TEGLOffscreenSurface(const TEGLOffscreenSurface&) = delete;
  TEGLOffscreenSurface& operator=(const TEGLOffscreenSurface&) = delete;

  int SurfaceWidth() const override { return width_; }
  int SurfaceHeight() const override { return height_; }
  bool CanDraw() const override { return device_ != nullptr; }
  void Flip() override;  // waits for the frame to be finished
  bool ZBuffer() const override { return true; }
  IDirect3DDevice7* D3DDevice7() const override { return device_.get(); }
  bool CopySurface(TBitmap& out) override;

  TGLDevice* Device() const { return device_.get(); }
  // Makes the context current on the calling thread.
  void MakeCurrent();
  // Drops the context and its device and makes both anew (what a mode
  // switch does to the viewer's); textures upload again when next drawn.
  void RecreateContext();
  // The frame as 8-bit R, G, B, A, rows top-down.
  std::vector<uint8_t> ReadPixels();
  // The GL_RENDERER and GL_VERSION strings.
  std::string Renderer() const;

 private:
  void CreateContext();
  void DestroyContext();

  int width_, height_;
  void* display_ = nullptr;
  void* context_ = nullptr;
  uint32_t fbo_ = 0, color_rb_ = 0, depth_rb_ = 0;
  std::unique_ptr<TGLDevice> device_;
};

}  // namespace kestrane
