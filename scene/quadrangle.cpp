/*
 * Turns a quadrangle record's corners, corner colours and texture tiling into four lit vertices
 * drawn as a triangle strip. Every change to Info (move, rotate, load) goes through BuildVertices,
 * which rebuilds Vertices and tells Static so the device copy follows. Lighting recolours the
 * vertices from the record's four colours. Saving, loading and comparison all go through
 * QuadrangleFields, so they share one field layout for each stream version.
 */
#include "scene/quadrangle.h"

#include <algorithm>
#include <cmath>

#include "scene/record_fields.h"
#include "scene/scene.h"

namespace kestrane {

TD3DQuadrAngle::TD3DQuadrAngle(TDXDraw* owner, const TD3DQuadrangleInfo& info, TDirect3DTexture2* texture)
    : Info(info) {
  Construct(owner, texture);
}

TD3DQuadrAngle::TD3DQuadrAngle(TStream& stream, TDXDraw* owner, TDirect3DTexture2* texture, int32_t version) {
  BoundsDirty = true;
  LoadFromStream(stream, version);
  Construct(owner, texture);
}

// Corners 0 and 2 take u0 and corners 1 and 3 take u1, while corners 0 and 1 take v0 and corners 2
// and 3 take v1. This suits strip order (0,1,2 then 1,2,3). For example, offset 0.5 with repeat 2
// gives u values 0.5 and 2.5.
void TD3DQuadrAngle::MakeVertices(const TD3DQuadrangleInfo& info, std::array<D3DLVERTEX, 4>& out) {
  const float u0 = info.TexOffsetU, v0 = info.TexOffsetV;
  const float u1 = info.TexOffsetU + info.TexRepeatU, v1 = info.TexOffsetV + info.TexRepeatV;
  const float tu[4] = {u0, u1, u0, u1}, tv[4] = {v0, v0, v1, v1};
  for (int i = 0; i < 4; ++i) {
    const D3DVECTOR& c = info.Corner(i);
    LitVertex(ColorToRGBA(info.Color(i), 0), 0, out[i], c.x, c.y, c.z, tu[i], tv[i]);
  }
}

void TD3DQuadrAngle::BuildVertices() {
  MakeVertices(Info, Vertices);
  Static.Changed();
}

void TD3DQuadrAngle::PrepareTexture() {
  BuildVertices();
  // With no texture set, a colour texture is made from the four corner colours instead.
  if (!Texture) MakeColorTexture(Info.Color0, Info.Color1, Info.Color2, Info.Color3);
}

void TD3DQuadrAngle::DoDraw() {
  IDirect3DDevice7* dev = Device();
  if (!dev) return;
  // Flags bit 0 turns culling off so both faces draw; otherwise counter-clockwise faces are
  // culled.
  dev->SetRenderState(D3DRENDERSTATE_CULLMODE, (Info.Flags & 1) ? D3DCULL_NONE : D3DCULL_CCW);
  // Colour 0 is keyed transparent only for this draw and switched off afterwards, so later draws
  // with the same texture are opaque again.
  if (Info.Transparent && Texture) {
    Texture->SetTransparentColor(0);
    Texture->SetTransparent(true);
    dev->SetTexture(0, Texture);
    Static.Draw(*dev, D3DPT_TRIANGLESTRIP, Vertices.data(), 4);
    Texture->SetTransparent(false);
  } else {
    dev->SetTexture(0, Texture);
    Static.Draw(*dev, D3DPT_TRIANGLESTRIP, Vertices.data(), 4);
  }
}

// The centre is the mean of the four corners, and the radius is the distance to the farthest
// corner.
void TD3DQuadrAngle::UpdateBounds() {
  D3DVECTOR c{0, 0, 0};
  for (int i = 0; i < 4; ++i) VectorAdd(c, Info.Corner(i), c);
  VectorDivide(c, c, 4);
  float r = 0;
  for (int i = 0; i < 4; ++i) {
    D3DVECTOR d;
    VectorSub(Info.Corner(i), c, d);
    r = std::max(r, VectorLength(d));
  }
  BoundCenter = c;
  BoundRadius = r;
}

void TD3DQuadrAngle::Move(const D3DVECTOR& v) {
  for (int i = 0; i < 4; ++i) VectorAdd(Info.Corner(i), v, Info.Corner(i));
  BuildVertices();
  BoundsDirty = true;
}

void TD3DQuadrAngle::Rotate(const D3DVECTOR& a) {
  D3DMATRIX m;
  RotationMatrix(m, a.x, a.y, a.z, 1);
  for (int i = 0; i < 4; ++i) {
    const D3DVECTOR c = Info.Corner(i);
    TransformPoint(Info.Corner(i), c, m);
  }
  // Moving by the zero vector rebuilds the vertices from the turned corners.
  Move(ZeroVector);
  BoundsDirty = true;
}

void TD3DQuadrAngle::CollectTextureNames(std::vector<std::string>& list) {
  if (Info.TextureName.empty()) return;
  for (auto& n : list)
    if (SameText(n, Info.TextureName)) return;
  list.push_back(Info.TextureName);
}

bool TD3DQuadrAngle::SameAs(TD3DObject& other) {
  if (!TD3DObject::SameAs(other)) return false;
  auto* q = dynamic_cast<TD3DQuadrAngle*>(&other);
  if (!q) return false;
  return Info.TextureName == q->Info.TextureName &&
         SameFields([&](auto& f) { QuadrangleFields(f, kSceneStreamVersion, Info, q->Info); });
}

void TD3DQuadrAngle::SaveToStream(TStream& s) {
  WriteFields(s, [&](auto& f) { QuadrangleFields(f, kSceneStreamVersion, Info); });
}

// Streams before 100 hold neither texture offsets nor Transparent: they read as 0.
void TD3DQuadrAngle::LoadFromStream(TStream& s, int32_t version) {
  TD3DQuadrangleInfo r;
  // r starts empty and replaces Info whole, so the current texture name is copied in first to keep
  // it.
  r.TextureName = Info.TextureName;
  ReadFields(s, [&](auto& f) { QuadrangleFields(f, version, r); });
  Info = r;
  BuildVertices();
}

float TD3DQuadrAngle::UpdateDistance(const D3DVECTOR& p) {
  // At 50001 or more, the fixed value is used instead of any measured distance.
  if (Info.FixedDistance >= 50001) {
    Distance = static_cast<float>(Info.FixedDistance);
    return Distance;
  }
  auto dist = [&](const D3DVECTOR& q) {
    D3DVECTOR d;
    VectorSub(p, q, d);
    return VectorLength(d);
  };
  float best = dist(Info.Corner(0));
  for (int i = 1; i < 4; ++i) best = std::min(best, dist(Info.Corner(i)));
  // The distance is the nearest of the four corners and the four edge midpoints. A camera beside
  // the middle of a long edge therefore gets the midpoint's distance, not a far corner's.
  static const int pairs[4][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}};
  for (auto& pr : pairs) {
    D3DVECTOR m;
    VectorAdd(Info.Corner(pr[0]), Info.Corner(pr[1]), m);
    VectorScale(m, m, 0.5f);
    best = std::min(best, dist(m));
  }
  Distance = best;
  return Distance;
}

void TD3DQuadrAngle::GetAnchor(D3DVECTOR& out, float z_offset) {
  D3DVECTOR c{0, 0, 0};
  for (int i = 0; i < 4; ++i) VectorAdd(c, Info.Corner(i), c);
  VectorDivide(c, out, 4);
  out.z -= z_offset;
}

void TD3DQuadrAngle::ApplyLight(TD3DSceneLight& light) {
  D3DVECTOR a;
  GetAnchor(a, 0);
  // The record's colours are passed as the base the vertices are lit from.
  COLORREF base[4] = {Info.Color0, Info.Color1, Info.Color2, Info.Color3};
  ApplyLightToVertices(light, a, Vertices.data(), 4, base, false);
  Static.Changed();
}

}  // namespace kestrane
