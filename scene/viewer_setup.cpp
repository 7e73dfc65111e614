/*
 * Sets up the model viewer: a default actor, a grey floor quadrangle, device states, and a
 * projection whose zoom scales x and y. FitSphereInView places the camera at a given yaw so that a
 * bounding sphere fills a share of the view, keeps it above a floor height and within a reach, and
 * zooms in when those limits hold it back. FitModelInView starts from that fit and refines it with
 * the model's actual vertices, as given by ActorWorldPoints. It either moves the camera along its
 * view axis or zooms.
 */
#include "scene/viewer_setup.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "models/model.h"

namespace kestrane {

TD3DActorInfo ViewerActorInfo() {
  TD3DActorInfo a;
  a.Id = 0;
  a.FixedDistance = 100;
  a.SkinPeriod = 0;
  a.Position = MakeVector(0, 0, 4);
  a.Rotation = MakeVector(0, 3.1415927f, 0);
  a.Color = 0xFFFFFF;
  a.Scale = 0.1f;
  a.AnimStart = 0;
  a.AnimEnd = 9;
  a.AnimDuration = 2.0f;
  a.Interpolate = true;
  a.UpdateRate = 0;
  a.DrawDistance = 1000000.0f;
  a.AnimateDistance = 10000.0f;
  a.TextureCount = 0;
  return a;
}

uint8_t ViewerUpdateRate(bool interpolate) { return interpolate ? 100 : 5; }

// Keeps the time per frame. The new duration is the old duration × new frame span / old span. For
// example, 0..9 over 2.0 changed to 0..18 gives 18 × 2 / 9 = 4.0. An empty or reversed old range
// falls back to 5 frames per unit, so 0..9 then gives 1.8.
void SetMovementRange(TD3DActorInfo& info, int32_t start, int32_t end) {
  if (info.AnimStart < info.AnimEnd) {
    const long double d = static_cast<long double>(end - start) * info.AnimDuration /
                          (static_cast<long double>(info.AnimEnd) - info.AnimStart);
    info.AnimDuration = static_cast<float>(d);
  } else {
    info.AnimDuration = static_cast<float>(static_cast<long double>(end - start) / 5);
  }
  info.AnimStart = static_cast<uint16_t>(start);
  info.AnimEnd = static_cast<uint16_t>(end);
}

// Builds a 20000-unit square at height h, with corners ordered −x+z, +x+z, −x−z, +x−z, and all
// four corners the same grey.
TD3DQuadrangleInfo ViewerFloorInfo(float h) {
  TD3DQuadrangleInfo f;
  f.Id = 1;
  f.Corner0 = MakeVector(-10000, h, 10000);
  f.Corner1 = MakeVector(10000, h, 10000);
  f.Corner2 = MakeVector(-10000, h, -10000);
  f.Corner3 = MakeVector(10000, h, -10000);
  f.FixedDistance = 0;
  f.Flags = 1;
  // COLORREF keeps red in the low byte, so this is 0x00C0C0C0.
  const COLORREF grey = 192 | (192 << 8) | (192 << 16);
  f.Color0 = f.Color1 = f.Color2 = f.Color3 = grey;
  f.Transparent = 0;
  return f;
}

// Gives the lowest point of the model's bounding sphere, scaled. For example, centre y 10, radius
// 30 and scale 0.1 give −2.
float ViewerFloorHeight(const TModel& model, float scale) {
  return static_cast<float>((static_cast<long double>(model.Center.y) - model.Radius) * scale);
}

void SetViewerTextureFilter(TDXDraw& dxdraw, bool pixelated) {
  IDirect3DDevice7* dev = dxdraw.D3DDevice7();
  if (!dev) return;
  // Far floors and walls shimmer without the smaller levels.
  dev->SetTextureStageState(0, D3DTSS_MINFILTER, D3DTFN_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_LINEAR);
  dev->SetTextureStageState(0, D3DTSS_MAGFILTER, pixelated ? D3DTFG_POINT : D3DTFG_LINEAR);
}

// Sets a full-surface viewport with depth 0..1 and full white ambient light on a white material.
// Texture stage 0 outputs texture × diffuse colour with the texture's alpha, and colour keying is
// enabled.
void SetUpViewerDevice(TDXDraw& dxdraw, bool pixelated) {
  IDirect3DDevice7* dev = dxdraw.D3DDevice7();
  if (!dev) return;
  D3DVIEWPORT7 vp{
      0, 0, static_cast<uint32_t>(dxdraw.SurfaceWidth()), static_cast<uint32_t>(dxdraw.SurfaceHeight()), 0.0f, 1.0f};
  dev->SetViewport(vp);
  D3DMATERIAL7 mat{};
  mat.diffuse = {1, 1, 1, 0};
  mat.ambient = {1, 1, 1, 1};
  dev->SetMaterial(mat);
  dev->SetRenderState(D3DRENDERSTATE_AMBIENT, 0xFFFFFFFF);
  dev->SetRenderState(D3DRENDERSTATE_SPECULARENABLE, 1);
  SetViewerProjection(dxdraw, 1);
  dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  dev->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  SetViewerTextureFilter(dxdraw, pixelated);
  dev->SetRenderState(D3DRENDERSTATE_NORMALIZENORMALS, 1);
  dev->SetRenderState(D3DRENDERSTATE_COLORKEYENABLE, 1);
}

// _34 = 1 puts view z into w, so the screen x becomes zoom·x/z. _33 and _43 give depth (z−1)/z,
// which is 0 at z = 1 and 0.5 at z = 2. With zoom 1 the half-angle is 45°, matching kHalfView.
D3DMATRIX ViewerProjection(float zoom) {
  D3DMATRIX proj{};
  proj._11 = zoom;
  proj._22 = zoom;
  proj._33 = 1;
  proj._34 = 1;
  proj._43 = -1;
  return proj;
}

void SetViewerProjection(TDXDraw& dxdraw, float zoom) {
  IDirect3DDevice7* dev = dxdraw.D3DDevice7();
  if (!dev) return;
  dev->SetTransform(D3DTRANSFORMSTATE_PROJECTION, ViewerProjection(zoom));
}

TViewFit FitSphereInView(const D3DVECTOR& centre, double radius, double yaw, double fill, double lowest,
                         double max_pitch_down, double reach) {
  constexpr double kHalfView = 3.14159265358979323846 / 4;  // the projection's vertical half-angle
  TViewFit fit;
  const double r = std::max(radius, 1e-6);
  // The sphere seen under the angle whose tangent is fill x the view's.
  const double wanted = std::atan(fill * std::tan(kHalfView));
  // The sphere's edges are seen under angle wanted at this distance. For example, r = 1 and fill =
  // 0.5 give wanted = atan 0.5 ≈ 26.6° and d ≈ 2.236.
  double d = r / std::sin(wanted);
  double pitch = 0;
  const double h = lowest - centre.y;
  if (h > 0) {
    // Too low for the camera: it looks down at the centre, and backs away
    // when even the steepest look is not enough.
    const double steepest = std::sin(max_pitch_down);
    // For example, h = 2 with d = 2.236 and a maximum pitch of 30° gives h/d = 0.894 > 0.5, so d
    // becomes 4 and the pitch becomes −30°.
    if (h / d > steepest) d = h / steepest;
    pitch = -std::asin(std::min(1.0, h / d));
  }
  // The camera is placed d back from the centre against the view axis. Clamping x and z to ±reach,
  // and y to at least lowest, can leave it farther from the centre than d.
  const double x = std::clamp(centre.x - d * std::sin(yaw) * std::cos(pitch), -reach, reach);
  const double y = std::max(centre.y - d * std::sin(pitch), lowest);
  const double z = std::clamp(centre.z - d * std::cos(yaw) * std::cos(pitch), -reach, reach);
  fit.position = D3DVECTOR{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  fit.rotation = D3DVECTOR{static_cast<float>(pitch), static_cast<float>(yaw), 0};
  // Kept further off than wanted: narrow the view until the sphere fills it as asked.
  const double got =
      std::sqrt((centre.x - x) * (centre.x - x) + (centre.y - y) * (centre.y - y) + (centre.z - z) * (centre.z - z));
  if (got > r) {
    const double seen = std::asin(r / got);
    // For example, with wanted = atan 0.5, got = 4 and r = 1, seen = asin 0.25 ≈ 14.5°, so zoom ≈
    // 0.5 / 0.258 ≈ 1.94. The zoom is never below 1.
    fit.zoom = static_cast<float>(std::max(1.0, std::tan(wanted) / std::tan(seen)));
  }
  return fit;
}

namespace {

// A point seen from a camera: x (with the view's 0.75 width scale) and y
// across, z along the view.
D3DVECTOR InView(const D3DVECTOR& p, const TViewFit& camera) {
  D3DMATRIX m;
  RotationMatrix(m, camera.rotation.x, camera.rotation.y, camera.rotation.z, 0.75f);
  const D3DVECTOR d{p.x - camera.position.x, p.y - camera.position.y, p.z - camera.position.z};
  D3DVECTOR v;
  TransformPoint(v, d, m);
  return v;
}

// The largest share of the view's half-height or half-width a point reaches
// once the camera has moved `ahead` along its view; infinite when a point
// is then not in front of it.
double Extent(const std::vector<D3DVECTOR>& seen, double ahead) {
  // For example, a point at x = 1, y = 0.5, z = 4 with ahead 2 has depth 2, giving an extent of
  // 0.5. A point at or behind the camera returns infinity, so it always reads as too large.
  double e = 0;
  for (const D3DVECTOR& v : seen) {
    const double depth = v.z - ahead;
    if (!(depth > 1e-6)) return std::numeric_limits<double>::infinity();
    e = std::max(e, std::max(std::fabs(v.x), std::fabs(v.y)) / depth);
  }
  return e;
}

}  // namespace

TViewFit FitModelInView(const std::vector<D3DVECTOR>& points, const D3DVECTOR& centre, double radius, double yaw,
                        double fill, double lowest, double max_pitch_down, double reach) {
  TViewFit fit = FitSphereInView(centre, radius, yaw, fill, lowest, max_pitch_down, reach);
  if (points.empty()) return fit;
  std::vector<D3DVECTOR> seen;
  seen.reserve(points.size());
  for (const D3DVECTOR& p : points) seen.push_back(InView(p, fit));
  const double now = Extent(seen, 0);
  // If the points measure zero or infinite in the sphere's view, the sphere fit is kept as it is.
  if (!(now > 0) || !std::isfinite(now)) return fit;
  // The view's axis in the world: where a move "ahead" goes.
  const double cp = std::cos(fit.rotation.x), sp = std::sin(fit.rotation.x);
  const D3DVECTOR axis{static_cast<float>(std::sin(yaw) * cp), static_cast<float>(sp),
                       static_cast<float>(std::cos(yaw) * cp)};
  // This runs only when the sphere fit was unconstrained. Bisection searches from 4 radii back
  // (lo) to just before the nearest point (hi), since the extent grows as the camera moves ahead.
  // It keeps lo, the side below fill, so the points never overfill the view. Sixty halvings shrink
  // the interval far below float precision. A result outside reach or below lowest falls through
  // to zooming.
  if (fit.zoom == 1 && fit.rotation.x == 0) {
    // Free: find how far ahead (or back) the points fill the view as asked.
    double lo = -4 * radius, hi = 0;
    for (const D3DVECTOR& v : seen) hi = std::max(hi, static_cast<double>(v.z));
    for (const D3DVECTOR& v : seen) hi = std::min(hi, static_cast<double>(v.z) - 1e-3 * radius);
    if (Extent(seen, lo) <= fill && Extent(seen, hi) >= fill) {
      for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (Extent(seen, mid) < fill ? lo : hi) = mid;
      }
      const D3DVECTOR moved{static_cast<float>(fit.position.x + axis.x * lo),
                            static_cast<float>(fit.position.y + axis.y * lo),
                            static_cast<float>(fit.position.z + axis.z * lo)};
      if (std::fabs(moved.x) <= reach && std::fabs(moved.z) <= reach && moved.y >= lowest) {
        fit.position = moved;
        return fit;
      }
    }
  }
  // Held by the limits: the view narrows (never widens) until the points fill it.
  fit.zoom = static_cast<float>(std::max(1.0, fill / now));
  return fit;
}

// Poses the vertices at frame, scales them (a non-positive scale counts as 1), rotates them, then
// adds Position. Returns an empty list when the model has no vertices or the frame gives none.
std::vector<D3DVECTOR> ActorWorldPoints(TModel& model, const TD3DActorInfo& info, int32_t frame) {
  std::vector<D3DVECTOR> out;
  if (model.VertexCount <= 0) return out;
  std::vector<D3DLVERTEX> pose(static_cast<size_t>(model.VertexCount));
  if (model.GetFramePositions(frame, pose.data()) <= 0) return out;
  const float scale = info.Scale > 0 ? info.Scale : 1.0f;
  D3DMATRIX turn;
  RotationMatrix(turn, info.Rotation.x, info.Rotation.y, info.Rotation.z, 1);
  out.reserve(pose.size());
  for (const D3DLVERTEX& v : pose) {
    D3DVECTOR p{v.x * scale, v.y * scale, v.z * scale};
    TransformPoint(p, p, turn);
    out.push_back(D3DVECTOR{p.x + info.Position.x, p.y + info.Position.y, p.z + info.Position.z});
  }
  return out;
}

}  // namespace kestrane
