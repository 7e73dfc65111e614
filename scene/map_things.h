#pragma once
// A map's things as the game draws them: upright sprites that face the
// viewer, each showing the rotation its angle turns towards the eye, one map
// unit a pixel, standing on the floor of its sector or hanging from the
// ceiling, transparent where the patch has no pixels.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "archives/doom_map.h"
#include "archives/doom_things.h"
#include "core/vecmath.h"
#include "scene/device.h"

namespace kestrane {

class TGameWad;

class TMapThings {
 public:
  // One sprite lump made a texture, with the point that stands on the
  // thing's place.
  struct TImage {
    std::unique_ptr<TDirect3DTexture2> texture;
    int width = 0, height = 0, left = 0, top = 0;
  };
  // A thing placed in map units: z is where the sprite's standing point is
  // (the floor, or under the ceiling by the picture's top for hanging ones).
  struct TPlaced {
    int32_t type = 0;
    double x = 0, y = 0, z = 0, angle = 0;
    std::array<int, 8> image{};  // index into Images() per rotation
    std::array<bool, 8> flip{};
    D3DCOLOR color = 0xFFFFFFFFu;  // the sector's light
  };

  // The things of the map a single player meets on the hardest skill whose
  // type has a sprite in the WAD (the sprites come from wad; types without
  // one, of other games or unknown, are passed over). Light follows the
  // sectors as the walls' does (brightness as the import's).
  static std::unique_ptr<TMapThings> Build(TDXDraw* owner, TGameWad& wad, const TDoomMap& map, TWadKind wad_kind,
                                           int32_t scale, float brightness);

  const std::vector<TPlaced>& Placed() const { return placed_; }
  const std::vector<TImage>& Images() const { return images_; }

  // The corners of a thing's sprite seen from an eye at map (vx, vy) with
  // the view's right-hand direction (rx, ry) (unit length, map axes), in
  // scene units: 0 top left, 1 top right, 2 bottom left, 3 bottom right as
  // seen; u runs left to right unless the rotation is mirrored.
  void Corners(const TPlaced& thing, double vx, double vy, double rx, double ry, D3DLVERTEX out[4]) const;

  // Draws every thing in front of the eye (scene position and turn), one
  // triangle list per picture, colour keyed (black is transparent).
  void Draw(IDirect3DDevice7& dev, const D3DVECTOR& eye, const D3DVECTOR& rotation) const;

 private:
  int32_t scale_ = 1;
  std::vector<TImage> images_;
  std::vector<TPlaced> placed_;
  mutable std::vector<std::vector<D3DLVERTEX>> batches_;  // per image, refilled every frame
};

}  // namespace kestrane
