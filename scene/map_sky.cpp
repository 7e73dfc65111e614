#include "scene/map_sky.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kestrane {

namespace {

constexpr int kSegments = 64;  // round the cylinder
// The game's view puts the sky's row 100 on the horizon and shows one row per
// 1/160 of the tangent of the angle above it; heights here are 4/3 of the
// map's, so one row is 1/120 of the tangent in scene units.
constexpr double kHorizonRow = 100, kRowsPerTangent = 120;
// A triangle list handed to the device in pieces of whole triangles.
constexpr size_t kDrawChunk = 3 * 10000;

D3DLVERTEX Vertex(float x, float y, float z, float u, float v, D3DCOLOR c = 0xFFFFFFFFu) {
  return D3DLVERTEX{x, y, z, 0, c, 0, u, v};
}

}  // namespace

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

void TMapSky::SetTexture(std::unique_ptr<TDirect3DTexture2> texture) {
  texture_ = std::move(texture);
  BuildBackdrop();
}

void TMapSky::SetMap(TDoomMap map, int32_t scale) {
  map_ = std::make_unique<TDoomMap>(std::move(map));
  scale_ = scale > 0 ? scale : 1;
  last_over_ = -1;
}

bool TMapSky::Over(const D3DVECTOR& eye) const {
  if (!map_) return true;
  // The eye mostly stands still between frames: look the sector up again
  // only when it moved.
  if (last_over_ < 0 || eye.x != last_eye_.x || eye.z != last_eye_.z) {
    last_eye_ = eye;
    last_over_ = SectorAt(*map_, static_cast<double>(eye.x) * scale_, static_cast<double>(eye.z) * scale_) >= 0;
  }
  return last_over_ == 1;
}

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

void TMapSky::AddSurface(D3DPRIMITIVETYPE type, const std::vector<D3DVECTOR>& p) {
  if (p.size() < 3) return;
  TBox box{p[0], p[0]};
  for (const D3DVECTOR& v : p) {
    box.lo = MakeVector(std::min(box.lo.x, v.x), std::min(box.lo.y, v.y), std::min(box.lo.z, v.z));
    box.hi = MakeVector(std::max(box.hi.x, v.x), std::max(box.hi.y, v.y), std::max(box.hi.z, v.z));
  }
  boxes_.push_back(box);
  surface_buffer_.Changed();
  auto put = [&](const D3DVECTOR& a) { surfaces_.push_back(Vertex(a.x, a.y, a.z, 0, 0)); };
  if (type == D3DPT_TRIANGLESTRIP) {
    for (size_t k = 2; k < p.size(); ++k) {
      put(p[k - 2]);
      put(p[k - 1]);
      put(p[k]);
    }
  } else if (type == D3DPT_TRIANGLELIST) {
    for (size_t k = 0; k + 2 < p.size(); k += 3) {
      put(p[k]);
      put(p[k + 1]);
      put(p[k + 2]);
    }
  }
}

void TMapSky::BackdropTexel(const D3DVECTOR& d, int texture_height, float& u, float& v) {
  const double h = std::max(1, texture_height);
  double turn = std::atan2(static_cast<double>(d.z), static_cast<double>(d.x)) / (2 * std::numbers::pi);
  if (turn < 0) turn += 1;
  u = static_cast<float>(4 * turn);
  const double across = std::hypot(static_cast<double>(d.x), static_cast<double>(d.z));
  const double tangent = across > 0 ? d.y / across : (d.y > 0 ? 1e9 : -1e9);
  const double row = std::clamp(kHorizonRow - kRowsPerTangent * tangent, 0.5, h - 0.5);
  v = static_cast<float>(row / h);
}

void TMapSky::BuildBackdrop() {
  backdrop_.clear();
  caps_.clear();
  backdrop_buffer_.Changed();
  caps_buffer_.Changed();
  if (!texture_ || texture_->SurfaceHeight() <= 0) return;
  const int h = texture_->SurfaceHeight();
  // The band from the middle of the top row to the middle of the bottom one
  // (the filter never mixes in a row from the other edge), then caps.
  const float top = static_cast<float>((kHorizonRow - 0.5) / kRowsPerTangent);
  const float bottom = static_cast<float>((kHorizonRow - h + 0.5) / kRowsPerTangent);
  const float v_top = 0.5f / h, v_bottom = (h - 0.5f) / h;
  const D3DCOLOR c_top = RowAverage(*texture_, 0), c_bottom = RowAverage(*texture_, h - 1);
  for (int i = 0; i < kSegments; ++i) {
    const double a0 = 2 * std::numbers::pi * i / kSegments, a1 = 2 * std::numbers::pi * (i + 1) / kSegments;
    const float x0 = static_cast<float>(std::cos(a0)), z0 = static_cast<float>(std::sin(a0));
    const float x1 = static_cast<float>(std::cos(a1)), z1 = static_cast<float>(std::sin(a1));
    const float u0 = 4.0f * i / kSegments, u1 = 4.0f * (i + 1) / kSegments;
    const D3DLVERTEX t0 = Vertex(x0, top, z0, u0, v_top), t1 = Vertex(x1, top, z1, u1, v_top);
    const D3DLVERTEX b0 = Vertex(x0, bottom, z0, u0, v_bottom), b1 = Vertex(x1, bottom, z1, u1, v_bottom);
    backdrop_.insert(backdrop_.end(), {t0, t1, b0, t1, b1, b0});
    caps_.insert(caps_.end(),
                 {Vertex(x0, top, z0, 0, 0, c_top), Vertex(x1, top, z1, 0, 0, c_top), Vertex(0, 1, 0, 0, 0, c_top)});
    caps_.insert(caps_.end(), {Vertex(x1, bottom, z1, 0, 0, c_bottom), Vertex(x0, bottom, z0, 0, 0, c_bottom),
                               Vertex(0, -1, 0, 0, 0, c_bottom)});
  }
}

void TMapSky::DrawBackdrop(IDirect3DDevice7& dev) const {
  if (backdrop_.empty()) return;
  dev.SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_FALSE);
  dev.SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  dev.SetTexture(0, texture_.get());
  backdrop_buffer_.Draw(dev, D3DPT_TRIANGLELIST, backdrop_.data(), static_cast<uint32_t>(backdrop_.size()));
  dev.SetTexture(0, nullptr);
  caps_buffer_.Draw(dev, D3DPT_TRIANGLELIST, caps_.data(), static_cast<uint32_t>(caps_.size()));
  dev.SetRenderState(D3DRENDERSTATE_ZENABLE, D3DZB_TRUE);
}

void TMapSky::DrawSurfaces(IDirect3DDevice7& dev) const {
  if (surfaces_.empty()) return;
  dev.SetRenderState(D3DRENDERSTATE_CULLMODE, D3DCULL_NONE);
  dev.SetTexture(0, nullptr);
  dev.SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 1);
  dev.SetRenderState(D3DRENDERSTATE_SRCBLEND, D3DBLEND_ZERO);
  dev.SetRenderState(D3DRENDERSTATE_DESTBLEND, D3DBLEND_ONE);
  // Static like the walls: one upload, then drawn from the device's buffer
  // (in chunks when the device has none).
  std::vector<uint32_t> firsts, counts;
  for (size_t at = 0; at < surfaces_.size(); at += kDrawChunk) {
    firsts.push_back(static_cast<uint32_t>(at));
    counts.push_back(static_cast<uint32_t>(std::min(kDrawChunk, surfaces_.size() - at)));
  }
  surface_buffer_.DrawRanges(dev, D3DPT_TRIANGLELIST, surfaces_.data(), static_cast<uint32_t>(surfaces_.size()),
                             firsts.data(), counts.data(), static_cast<uint32_t>(firsts.size()));
  dev.SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
}

}  // namespace kestrane
