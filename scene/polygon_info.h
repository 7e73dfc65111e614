#pragma once
// The creation record of a polygon (kind 4): the scene's general static mesh,
// a list of positions drawn as one triangle list, strip or fan. Map import
// fills one of these per floor or ceiling piece; the scene's merge operations
// take it as well, and the single triangle (kind 99) beside it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/vecmath.h"
#include "scene/scene_object.h"

namespace kestrane {

// Positions a polygon record can hold (VertexCount is a 16-bit field).
inline constexpr int kPolygonMaxPositions = 32767;

// Primitive types a polygon draws with.
inline constexpr int32_t kPrimitiveTriangleList = 4;
inline constexpr int32_t kPrimitiveTriangleStrip = 5;
inline constexpr int32_t kPrimitiveTriangleFan = 6;

struct TD3DPolygonInfo {
  static constexpr uint8_t kKind = kKindPolygon;

  uint32_t Id = 0;
  uint32_t Color = 0;  // COLORREF of every vertex (and of the generated texture)
  float TexRepeatU = 0;
  float TexRepeatV = 0;
  float TexOffsetU = 0;
  float TexOffsetV = 0;
  bool PlanarMapping = false;  // texture coordinates from x and z
  int16_t VertexCount = 0;
  int16_t TextureCount = 0;
  int32_t FixedDistance = 0;  // 50001 or more: the camera distance
  float SkinPeriod = 0;       // seconds per cycle through the pairs
  int32_t PrimitiveType = kPrimitiveTriangleList;
  uint8_t Passes = 0;     // 0 base texture; 1-15 blended passes; 16+ pair mode
  uint32_t CullMode = 1;  // 1 none, 2 clockwise, 3 counter-clockwise
  // The first VertexCount entries are used; never more than kPolygonMaxPositions.
  std::vector<D3DVECTOR> Positions;
  TTextureNames Textures;
};

// Kind 99: one textured triangle, taken in by a merge-target polygon of its
// texture (it makes no object of its own).
struct TD3DTriangleInfo {
  static constexpr uint8_t kKind = kKindTriangle;

  D3DLVERTEX Vertices[3];
  std::string TextureName;
};

}  // namespace kestrane
