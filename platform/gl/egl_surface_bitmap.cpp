// Reading the offscreen frame into a bitmap (Save As, kestrane-tool render).
#include "core/bitmap.h"
#include "platform/gl/egl_surface.h"

namespace kestrane {

bool TEGLOffscreenSurface::CopySurface(TBitmap& out) {
  if (!device_) return false;
  std::vector<uint8_t> rgba = ReadPixels();
  std::vector<uint8_t> rgb(static_cast<size_t>(width_) * height_ * 3);
  for (size_t i = 0, n = static_cast<size_t>(width_) * height_; i < n; ++i) {
    rgb[i * 3] = rgba[i * 4];
    rgb[i * 3 + 1] = rgba[i * 4 + 1];
    rgb[i * 3 + 2] = rgba[i * 4 + 2];
  }
  out.FromRGB(width_, height_, rgb.data());
  return true;
}

}  // namespace kestrane
