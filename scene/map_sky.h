#pragma once
// A map's sky as the game shows it: its texture wrapped round the horizon
// four times a turn, turning with the view and never coming nearer, and the
// sky's own surfaces (ceilings and floors of the sky flat) written to the depth
// buffer only, so that what lies behind them stays hidden and the backdrop
// shows through.
#include <memory>
#include <vector>

#include "archives/doom_map.h"
#include "core/vecmath.h"
#include "scene/device.h"
#include "scene/static_vertices.h"

namespace kestrane {

class TMapSky {
 public:
  // The backdrop's texture; nullptr leaves the backdrop out (the clear
  // colour shows where the sky would be).
  void SetTexture(std::unique_ptr<TDirect3DTexture2> texture);
  const TDirect3DTexture2* Texture() const { return texture_.get(); }
  // Adds a surface of the sky flat: a strip (D3DPT_TRIANGLESTRIP) or a list
  // of triangles, in scene units.
  void AddSurface(D3DPRIMITIVETYPE type, const std::vector<D3DVECTOR>& positions);
  size_t SurfaceVertexCount() const { return surfaces_.size(); }
  // The map the sky hangs over (scene units are map units / scale): from
  // outside all its sectors there is no sky to see. Without one the sky is
  // seen from everywhere.
  void SetMap(TDoomMap map, int32_t scale);
  // Whether the eye (scene units) stands in one of the map's sectors.
  bool Over(const D3DVECTOR& eye) const;
  // Whether a sky surface may be in view from the eye turned by rotation
  // (scene units and turns): a box round each surface against a view wider
  // than the viewer's widest (zoomed out to a half). Indoors the sky costs
  // nothing then: no backdrop, no surfaces.
  bool InView(const D3DVECTOR& eye, const D3DVECTOR& rotation) const;

  // The backdrop: a cylinder round the eye drawn with no depth test or
  // write. The caller sets the world transform to the identity first, so
  // that only the view's turn moves it.
  void DrawBackdrop(IDirect3DDevice7& dev) const;
  // The sky surfaces into the depth buffer only (the colour is blended away).
  void DrawSurfaces(IDirect3DDevice7& dev) const;

  // Where on the backdrop a direction from the eye falls, in texture units
  // (u: four repeats a turn, growing with the map's angle; v: 0 at the top
  // row, 1 under the bottom one; held between the middles of the edge rows).
  // scene_dir is in scene axes (y up). Above the top row's middle the
  // backdrop is the top row's average colour, under the bottom row's middle
  // the bottom row's: a row stretched up to the zenith would draw streaks.
  static void BackdropTexel(const D3DVECTOR& scene_dir, int texture_height, float& u, float& v);
  static D3DCOLOR RowAverage(const TDirect3DTexture2& texture, int row);

 private:
  void BuildBackdrop();
  std::unique_ptr<TDirect3DTexture2> texture_;
  std::unique_ptr<TDoomMap> map_;
  int32_t scale_ = 1;
  mutable D3DVECTOR last_eye_{0, 0, 0};
  mutable int last_over_ = -1;        // -1: not asked yet
  std::vector<D3DLVERTEX> backdrop_;  // a triangle list, textured
  std::vector<D3DLVERTEX> caps_;      // a triangle list, one colour above and one below
  std::vector<D3DLVERTEX> surfaces_;  // a triangle list
  // All three are static: uploaded once, drawn from the device's buffers.
  mutable TStaticVertices surface_buffer_, backdrop_buffer_, caps_buffer_;
  struct TBox {
    D3DVECTOR lo, hi;
  };
  std::vector<TBox> boxes_;  // one a surface added
};

}  // namespace kestrane
