/*
 * Holds the sky of an imported map and draws it. Sky surfaces (added through AddSurface, owned by
 * a sector) and the steps between two sky ceilings of different heights (built by SetMap, owned by
 * a line) are kept as triangle lists, each call's triangles recorded as a piece with a bounding
 * box. Paint sets a texture mapping that turns each pixel's view direction into a sky texel, so
 * only direction matters. Draw paints the pieces the BSP visit saw, or all of them without a
 * visit. DrawBehind paints a cube round the eye when the eye is above or below its sector. Both
 * rely on SectorUnder's cached lookup, which SetMap resets.
 */
#include "scene/map_sky.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "archives/doom_bsp.h"
#include "scene/doom_map_import.h"

namespace kestrane {

namespace {

// The game's view puts the sky's row 100 on the horizon and shows one row per
// 1/160 of the tangent of the angle above it; heights here are 4/3 of the
// map's, so one row is 1/120 of the tangent in scene units.
constexpr double kHorizonRow = 100, kRowsPerTangent = 120;
// A triangle list handed to the device in pieces of whole triangles.
constexpr uint32_t kDrawChunk = 3 * 10000;

// An opaque white vertex with zero texture coordinates; every sky triangle is built from these.
D3DLVERTEX Vertex(const D3DVECTOR& p) { return D3DLVERTEX{p.x, p.y, p.z, 0, 0xFFFFFFFFu, 0, 0, 0}; }

// Two triangles a face of a cube round the origin: the sky mapping reads only
// the direction, so any shape round the eye paints the whole sky.
std::vector<D3DLVERTEX> CubeRoundTheOrigin() {
  const float c[8][3] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                         {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
  // Each face lists four corners so that (0,1,2) and (1,3,2) are its two triangles; face
  // {0,1,2,3}, for instance, is the z = -1 side.
  const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 4, 5}, {2, 3, 6, 7}, {0, 2, 4, 6}, {1, 3, 5, 7}};
  std::vector<D3DLVERTEX> out;
  for (const auto& f : faces)
    for (int k : {0, 1, 2, 1, 3, 2}) out.push_back(Vertex(MakeVector(c[f[k]][0], c[f[k]][1], c[f[k]][2])));
  return out;
}

}  // namespace

// Takes the integer mean of each channel over the row; two pixels with red 255 and 0 give red 127.
// Alpha is forced opaque. An empty texture or a row outside it gives opaque black.
D3DCOLOR TMapSky::RowAverage(const TDirect3DTexture2& texture, int row) {
  const int w = texture.SurfaceWidth();
  if (w <= 0 || row < 0 || row >= texture.SurfaceHeight()) return 0xFF000000u;
  uint64_t r = 0, g = 0, b = 0;
  for (int x = 0; x < w; ++x) {
    const uint32_t p = texture.Pixel(x, row);
    r += p >> 16 & 255;
    g += p >> 8 & 255;
    b += p & 255;
  }
  return 0xFF000000u | static_cast<uint32_t>((r / w) << 16 | (g / w) << 8 | (b / w));
}

// A texture with no pixels is dropped, so Paint falls back to the clear colour.
void TMapSky::SetTexture(std::unique_ptr<TDirect3DTexture2> texture) {
  texture_ = std::move(texture);
  if (texture_ && texture_->SurfaceWidth() > 0 && texture_->SurfaceHeight() > 0) {
    above_ = RowAverage(*texture_, 0);
    below_ = RowAverage(*texture_, texture_->SurfaceHeight() - 1);
  } else {
    texture_.reset();
  }
}

TSkyMapping TMapSky::Mapping() const {
  TSkyMapping m;
  m.horizon_row = static_cast<float>(kHorizonRow);
  m.rows_per_tangent = static_cast<float>(kRowsPerTangent);
  m.repeats = 4;
  // Without a texture the height is 1, so no division by zero follows; repeats 4 matches
  // SkyTexel's four turns of u.
  m.texture_height = texture_ ? texture_->SurfaceHeight() : 1;
  m.above = above_;
  m.below = below_;
  return m;
}

void TMapSky::SetMap(TDoomMap map, int32_t scale) {
  map_ = std::make_unique<TDoomMap>(std::move(map));
  scale_ = scale > 0 ? scale : 1;
  // A new map invalidates the cached eye sector.
  looked_ = false;
  walls_.clear();
  wall_pieces_.clear();
  wall_buffer_.Changed();
  const TDoomMap& m = *map_;
  auto sector_of = [&](int32_t side) -> const TMapSector* {
    if (side < 0 || static_cast<size_t>(side) >= m.sides.size()) return nullptr;
    const int32_t s = m.sides[static_cast<size_t>(side)].sector;
    return s >= 0 && static_cast<size_t>(s) < m.sectors.size() ? &m.sectors[static_cast<size_t>(s)] : nullptr;
  };
  for (size_t i = 0; i < m.lines.size(); ++i) {
    const TMapLine& l = m.lines[i];
    if (!l.valid || l.start < 0 || l.end < 0 || static_cast<size_t>(l.start) >= m.vertices.size() ||
        static_cast<size_t>(l.end) >= m.vertices.size())
      continue;
    const TMapSector* a = sector_of(l.right);
    const TMapSector* b = sector_of(l.left);
    // The game shows sky over the step between two skies, whatever texture
    // the line names there.
    if (!a || !b || !IsSkyFlat(a->ceiling_flat) || !IsSkyFlat(b->ceiling_flat) || a->ceiling == b->ceiling) continue;
    const int32_t bottom = std::min(a->ceiling, b->ceiling), top = std::max(a->ceiling, b->ceiling);
    const TMapVertex& p = m.vertices[static_cast<size_t>(l.start)];
    const TMapVertex& q = m.vertices[static_cast<size_t>(l.end)];
    // The strip p-bottom, q-bottom, p-top, q-top becomes two triangles. Its owner is the line
    // index, so DrawPieces culls it by line.
    AddTriangles(walls_, wall_pieces_, D3DPT_TRIANGLESTRIP,
                 {MapToScene(p.x, p.y, bottom, scale_), MapToScene(q.x, q.y, bottom, scale_),
                  MapToScene(p.x, p.y, top, scale_), MapToScene(q.x, q.y, top, scale_)},
                 static_cast<int32_t>(i));
  }
}

int32_t TMapSky::SectorUnder(const D3DVECTOR& eye) const {
  if (!map_) return -1;
  // The eye mostly stands still between frames: look the sector up again
  // only when it moved.
  if (!looked_ || eye.x != last_eye_.x || eye.z != last_eye_.z) {
    last_eye_ = eye;
    last_sector_ = SectorAt(*map_, static_cast<double>(eye.x) * scale_, static_cast<double>(eye.z) * scale_);
    looked_ = true;
  }
  return last_sector_;
}

// With no map the sky is drawn everywhere; with a map, only while the eye is over some sector.
bool TMapSky::Over(const D3DVECTOR& eye) const { return !map_ || SectorUnder(eye) >= 0; }

bool TMapSky::OutsideItsSector(const D3DVECTOR& eye) const {
  const int32_t s = SectorUnder(eye);
  if (s < 0) return false;
  const TMapSector& sector = map_->sectors[static_cast<size_t>(s)];
  // Scene heights are 4/3 of the map's.
  const double h = static_cast<double>(eye.y) * scale_ * 3 / 4;
  return h > sector.ceiling || h < sector.floor;
}

// Returns true when any piece's box may be in view. A box is out only when all eight of its
// corners fail the same plane.
bool TMapSky::InView(const D3DVECTOR& eye, const D3DVECTOR& rotation) const {
  // The view's tangents are 4/3 across and 1 up at zoom 1.
  constexpr float kAcross = 2.7f, kUp = 2.0f;
  D3DMATRIX r;
  RotationMatrix(r, rotation.x, rotation.y, rotation.z, 1);
  for (const TBox& b : boxes_) {
    // Out when all eight corners lie beyond one of the five planes.
    int behind = 0, left = 0, right = 0, below = 0, above = 0;
    for (int k = 0; k < 8; ++k) {
      const float x = ((k & 1) ? b.hi.x : b.lo.x) - eye.x, y = ((k & 2) ? b.hi.y : b.lo.y) - eye.y,
                  z = ((k & 4) ? b.hi.z : b.lo.z) - eye.z;
      // Rotates the corner into view space, with z pointing forward.
      const float vx = x * r._11 + y * r._21 + z * r._31, vy = x * r._12 + y * r._22 + z * r._32,
                  vz = x * r._13 + y * r._23 + z * r._33;
      behind += vz <= 0;
      left += vx < -kAcross * vz;
      right += vx > kAcross * vz;
      below += vy < -kUp * vz;
      above += vy > kUp * vz;
    }
    if (behind < 8 && left < 8 && right < 8 && below < 8 && above < 8) return true;
  }
  return false;
}

void TMapSky::AddSurface(D3DPRIMITIVETYPE type, const std::vector<D3DVECTOR>& p, int32_t sector) {
  surface_buffer_.Changed();
  AddTriangles(surfaces_, surface_pieces_, type, p, sector);
}

// Expands a strip of n points into n - 2 separate triangles (3(n - 2) vertices). A list keeps only
// whole triples, and other primitive types add no vertices.
void TMapSky::AddTriangles(std::vector<D3DLVERTEX>& to, std::vector<TPiece>& pieces, D3DPRIMITIVETYPE type,
                           const std::vector<D3DVECTOR>& p, int32_t owner) {
  if (p.size() < 3) return;
  TBox box{p[0], p[0]};
  for (const D3DVECTOR& v : p) {
    box.lo = MakeVector(std::min(box.lo.x, v.x), std::min(box.lo.y, v.y), std::min(box.lo.z, v.z));
    box.hi = MakeVector(std::max(box.hi.x, v.x), std::max(box.hi.y, v.y), std::max(box.hi.z, v.z));
  }
  boxes_.push_back(box);
  const uint32_t first = static_cast<uint32_t>(to.size());
  if (type == D3DPT_TRIANGLESTRIP) {
    for (size_t k = 2; k < p.size(); ++k) to.insert(to.end(), {Vertex(p[k - 2]), Vertex(p[k - 1]), Vertex(p[k])});
  } else if (type == D3DPT_TRIANGLELIST) {
    for (size_t k = 0; k + 2 < p.size(); k += 3)
      to.insert(to.end(), {Vertex(p[k]), Vertex(p[k + 1]), Vertex(p[k + 2])});
  }
  const uint32_t count = static_cast<uint32_t>(to.size()) - first;
  if (count > 0) pieces.push_back({first, count, owner});
}

// u makes four turns of the texture per circle. v comes from the row the tangent above the horizon
// picks. A level direction gives row 100; with a 128-row texture, v ≈ 0.78.
void TMapSky::SkyTexel(const D3DVECTOR& d, int texture_height, float& u, float& v) {
  const double h = std::max(1, texture_height);
  double turn = std::atan2(static_cast<double>(d.z), static_cast<double>(d.x)) / (2 * std::numbers::pi);
  if (turn < 0) turn += 1;
  u = static_cast<float>(4 * turn);
  const double across = std::hypot(static_cast<double>(d.x), static_cast<double>(d.z));
  // Straight up or down yields a huge tangent, which the clamp pins to the first or last row
  // centre.
  const double tangent = across > 0 ? d.y / across : (d.y > 0 ? 1e9 : -1e9);
  // Keeps v on a row centre within the texture.
  const double row = std::clamp(kHorizonRow - kRowsPerTangent * tangent, 0.5, h - 0.5);
  v = static_cast<float>(row / h);
}

// firsts_ and counts_ are shared scratch that each call rebuilds. Pieces with owner -1 are always
// drawn.
void TMapSky::DrawPieces(IDirect3DDevice7& dev, TStaticVertices& buffer, const std::vector<D3DLVERTEX>& vertices,
                         const std::vector<TPiece>& pieces, bool lines, const TBspVisibility* visibility) const {
  firsts_.clear();
  counts_.clear();
  for (const TPiece& p : pieces) {
    if (visibility && p.owner >= 0) {
      // What the tree does not know is drawn.
      const bool seen = lines ? !visibility->LineInTree(p.owner) || visibility->LineSeen(p.owner)
                              : !visibility->SectorInTree(p.owner) || visibility->SectorSeen(p.owner);
      if (!seen) continue;
    }
    // Pieces that follow each other are one range, up to a chunk for devices
    // drawing without buffers.
    if (!firsts_.empty() && firsts_.back() + counts_.back() == p.first && counts_.back() + p.count <= kDrawChunk)
      counts_.back() += p.count;
    else
      firsts_.push_back(p.first), counts_.push_back(p.count);
  }
  // No visible piece: no device call.
  if (firsts_.empty()) return;
  buffer.DrawRanges(dev, D3DPT_TRIANGLELIST, vertices.data(), static_cast<uint32_t>(vertices.size()), firsts_.data(),
                    counts_.data(), static_cast<uint32_t>(firsts_.size()));
}

// Sets state only. The caller draws and then clears the sky mapping and the texture. Culling is
// off, so the winding of strip-made triangles does not matter.
void TMapSky::Paint(IDirect3DDevice7& dev, D3DCOLOR clear) const {
  TDirect3DTexture2* texture = texture_.get();
  TSkyMapping mapping = Mapping();
  if (!texture) {
    // The clear colour where the sky would be: one texel of it, held as
    // the colour above and below too.
    const uint32_t c = 0xFF000000u | (clear & 0x00FFFFFFu);
    if (!plain_) plain_ = std::make_unique<TDirect3DTexture2>(nullptr, 1, 1, std::vector<uint32_t>{c});
    if (plain_->Pixel(0, 0) != c) plain_->SetPixels(1, 1, {c});
    texture = plain_.get();
    mapping.above = mapping.below = c;
  }
  dev.SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  dev.SetTexture(0, texture);
  dev.SetSkyMapping(&mapping);
}

void TMapSky::DrawBehind(IDirect3DDevice7& dev, const D3DVECTOR& eye, D3DCOLOR clear) const {
  // Runs only when the eye is outside its sector's floor-to-ceiling span, where the map's sky
  // surfaces may not cover the view.
  if (surfaces_.empty() || !OutsideItsSector(eye)) return;
  static const std::vector<D3DLVERTEX> cube = CubeRoundTheOrigin();
  Paint(dev, clear);
  // With depth off, the unit cube is neither hidden by nor hides what the depth buffer holds.
  dev.SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
  cube_buffer_.Draw(dev, D3DPT_TRIANGLELIST, cube.data(), static_cast<uint32_t>(cube.size()));
  dev.SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
  dev.SetSkyMapping(nullptr);
  dev.SetTexture(0, nullptr);
}

void TMapSky::Draw(IDirect3DDevice7& dev, const D3DVECTOR& eye, const TBspVisibility* visibility,
                   D3DCOLOR clear) const {
  // A null visibility draws every piece.
  if (surfaces_.empty() || !Over(eye)) return;
  Paint(dev, clear);
  DrawPieces(dev, surface_buffer_, surfaces_, surface_pieces_, false, visibility);
  DrawPieces(dev, wall_buffer_, walls_, wall_pieces_, true, visibility);
  dev.SetSkyMapping(nullptr);
  dev.SetTexture(0, nullptr);
}

}  // namespace kestrane
