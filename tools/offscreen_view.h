#pragma once
// The viewer's scene drawn offscreen for `render` and `thumbnail`: the default
// actor and floor records, the camera at the origin with zero rotation, the
// scene clock set by the caller; no display needed.
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/egl_surface.h"
#include "scene/scene.h"

namespace kestrane::tool {

struct TViewRequest {
  std::string model;
  std::string skin;  // "" draws the model untextured
  std::string movement;
  int width = 640, height = 480;
  bool floor = true;
  // Places the model so that its bounding sphere (frame 0) fills the view,
  // instead of the viewer's place 4 units ahead of the camera.
  bool framed = false;
};

class TOffscreenView {
 public:
  explicit TOffscreenView(const TViewRequest& request);
  ~TOffscreenView();
  TOffscreenView(const TOffscreenView&) = delete;
  TOffscreenView& operator=(const TOffscreenView&) = delete;

  // Draws one frame at scene time seconds on a background of that colour
  // (COLORREF; the viewer's is black).
  void Draw(double seconds, uint32_t background = 0);
  TEGLOffscreenSurface& Surface() { return surface_; }

 private:
  double now_ = 0;
  TEGLOffscreenSurface surface_;
  TD3DScene scene_;
};

// Writes the surface's last frame by the file's extension: PNG through libpng
// (fast settings: pictures written once and looked at), the others through
// the picture registry's writers.
void WriteSurface(const std::string& path, TEGLOffscreenSurface& surface);
// PNG whatever the name (a thumbnailer's output names carry no extension).
void WriteSurfacePng(const std::string& path, TEGLOffscreenSurface& surface);
// R, G, B, A rows (top-down) as a PNG with alpha.
void WriteRgbaPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba);

// The skin a model opened without one is drawn with: for MD2, VRT and X the
// viewer's lookup beside the file; none for MDL, MD3, players and models in
// archives, which carry or find their own textures.
std::string DefaultSkin(const std::string& model);

// What --movement does to the record: the chosen movement's frames, the time
// per frame kept (the viewer's movement selector).
void ApplyMovement(TD3DActorInfo& info, const std::string& model_file, const std::string& movement);

}  // namespace kestrane::tool
