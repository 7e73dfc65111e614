#pragma once
// A map's sky as the game shows it: its texture wrapped round the horizon
// four times a turn, turning with the view and never coming nearer. The sky
// is painted on the sky's own surfaces (ceilings and floors of the sky flat)
// by the direction each pixel is seen in, after the map's walls and flats
// and where the depth test lets it, so what lies behind the sky stays hidden
// and the sky costs one layer of pixels where it shows, nothing elsewhere.
// Where two sectors under the sky meet at different heights the step between
// their ceilings is painted the same way: the game draws no wall there but
// its sky, so a look from the higher one over the lower one meets sky, never
// what lies beyond (or the void).
#include <memory>
#include <vector>

#include "archives/doom_map.h"
#include "core/vecmath.h"
#include "scene/device.h"
#include "scene/static_vertices.h"

namespace kestrane {

class TBspVisibility;

class TMapSky {
 public:
  // The sky's texture; nullptr: the sky shows the clear colour.
  void SetTexture(std::unique_ptr<TDirect3DTexture2> texture);
  const TDirect3DTexture2* Texture() const { return texture_.get(); }
  // Adds a surface of the sky flat: a strip (D3DPT_TRIANGLESTRIP) or a list
  // of triangles, in scene units, of sector (-1: drawn whatever is in view).
  void AddSurface(D3DPRIMITIVETYPE type, const std::vector<D3DVECTOR>& positions, int32_t sector = -1);
  size_t SurfaceVertexCount() const { return surfaces_.size(); }
  // The map the sky hangs over (scene units are map units / scale): from
  // outside all its sectors there is no sky to see. Without one the sky is
  // seen from everywhere. Makes the steps between two skies of its lines.
  void SetMap(TDoomMap map, int32_t scale);
  size_t StepVertexCount() const { return walls_.size(); }
  // Whether the eye (scene units) stands in one of the map's sectors.
  bool Over(const D3DVECTOR& eye) const;
  // Whether it stands over or under one, out of its floor-to-ceiling space
  // (flying): there the look may go past every surface of the map.
  bool OutsideItsSector(const D3DVECTOR& eye) const;
  // Whether a sky surface or step may be in view from the eye turned by
  // rotation (scene units and turns): a box round each against a view wider
  // than the viewer's widest (zoomed out to a half). Indoors the sky costs
  // nothing then.
  bool InView(const D3DVECTOR& eye, const D3DVECTOR& rotation) const;

  // Paints the sky surfaces and steps in view (visibility: the map's
  // lines and sectors the last BSP visit saw; nullptr: all of them), with
  // the world transform at the eye and depth tested and written. From
  // outside the map nothing is drawn. clear: the colour the sky shows
  // without a texture.
  void Draw(IDirect3DDevice7& dev, const D3DVECTOR& eye, const TBspVisibility* visibility, D3DCOLOR clear) const;
  // Before the map's objects: for an eye out of its sector's space, the sky
  // all round it, with no depth test or write (the objects and the sky's
  // surfaces cover it where they are); the caller sets the world transform
  // to the identity first.
  // Otherwise nothing: within the map the surfaces and steps show all the
  // sky there is to see.
  void DrawBehind(IDirect3DDevice7& dev, const D3DVECTOR& eye, D3DCOLOR clear) const;

  // The device's sky mapping for the texture (and the colour above and below
  // its rows, the edge rows' averages).
  TSkyMapping Mapping() const;
  // Where on the sky a direction from the eye falls, in texture units, as
  // the mapping reads it (u: four repeats a turn, growing with the map's
  // angle; v: 0 at the top row, 1 under the bottom one; held between the
  // middles of the edge rows, beyond which the edge rows' averages show).
  // scene_dir is in scene axes (y up).
  static void SkyTexel(const D3DVECTOR& scene_dir, int texture_height, float& u, float& v);
  static D3DCOLOR RowAverage(const TDirect3DTexture2& texture, int row);

 private:
  struct TPiece {
    uint32_t first = 0, count = 0;
    int32_t owner = -1;  // sector of a surface, line of a step; -1: always drawn
  };
  struct TBox {
    D3DVECTOR lo, hi;
  };
  int32_t SectorUnder(const D3DVECTOR& eye) const;
  // Sets the texture and the mapping for a painting draw.
  void Paint(IDirect3DDevice7& dev, D3DCOLOR clear) const;
  void AddTriangles(std::vector<D3DLVERTEX>& to, std::vector<TPiece>& pieces, D3DPRIMITIVETYPE type,
                    const std::vector<D3DVECTOR>& p, int32_t owner);
  void DrawPieces(IDirect3DDevice7& dev, TStaticVertices& buffer, const std::vector<D3DLVERTEX>& vertices,
                  const std::vector<TPiece>& pieces, bool lines, const TBspVisibility* visibility) const;

  std::unique_ptr<TDirect3DTexture2> texture_;
  mutable std::unique_ptr<TDirect3DTexture2> plain_;  // one texel of the clear colour, without a texture
  D3DCOLOR above_ = 0xFF000000u, below_ = 0xFF000000u;
  std::unique_ptr<TDoomMap> map_;
  int32_t scale_ = 1;
  mutable D3DVECTOR last_eye_{0, 0, 0};
  mutable bool looked_ = false;
  mutable int32_t last_sector_ = -1;
  std::vector<D3DLVERTEX> surfaces_, walls_;  // triangle lists: sky surfaces, steps
  std::vector<TPiece> surface_pieces_, wall_pieces_;
  // Static: uploaded once, drawn from the device's buffers.
  mutable TStaticVertices surface_buffer_, wall_buffer_, cube_buffer_;
  mutable std::vector<uint32_t> firsts_, counts_;
  std::vector<TBox> boxes_;  // one a surface added, one a step
};

}  // namespace kestrane
