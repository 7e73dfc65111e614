#include "scene/map_drawing.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/hooks.h"
#include "scene/polygon.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"

namespace kestrane {

namespace {

// Added to each side of the view's angle range: the projection's rounding
// and the eye's float position never hide a wall at the view's edge.
constexpr double kViewMargin = 0.02;

// m's inverse (row vectors, double); false when m is singular.
bool Invert(const D3DMATRIX& m, double out[4][4]) {
  double a[4][8];
  const float* src = &m._11;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? src[r * 4 + c] : (c - 4 == r ? 1 : 0);
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-12) return false;
    std::swap(a[c], a[pivot]);
    const double d = a[c][c];
    for (double& v : a[c]) v /= d;
    for (int r = 0; r < 4; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const double f = a[r][c];
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = a[r][c + 4];
  return true;
}

// The row vector v times m.
void Times(const double v[4], const double m[4][4], double out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = v[0] * m[0][c] + v[1] * m[1][c] + v[2] * m[2][c] + v[3] * m[3][c];
}

}  // namespace

TMapDrawing::TMapDrawing(TMapBsp bsp, TBspOutcome outcome, const TDoomMap& map, int32_t scale)
    : outcome_(outcome), scale_(scale > 0 ? scale : 1) {
  if (outcome == TBspOutcome::bspOk) visibility_ = std::make_unique<TBspVisibility>(std::move(bsp), map);
}

TMapDrawing::~TMapDrawing() = default;

void TMapDrawing::AddPiece(const TMergePlace& place, int32_t line, int32_t sector) {
  if (!place.polygon || place.count <= 0 || place.first < 0) return;
  TPolygonPieces& p = polygons_[place.polygon];
  const uint64_t layout = place.polygon->LayoutVersion();
  if (p.pieces.empty()) {
    p.serial = place.polygon->Serial();
    p.first_was_whole = place.first == 0 && place.count == place.polygon->Info.VertexCount;
  } else if (p.serial != place.polygon->Serial()) {
    p.valid = false;
  } else if (p.layout != layout) {
    // A polygon made of one piece became a triangle list when the second
    // came (a merge converts): the first is all that lies before the second.
    // Other conversions moved the pieces before this one.
    const bool converted_first = p.pieces.size() == 1 && p.first_was_whole && place.first > 0 &&
                                 place.first + place.count == place.polygon->Info.VertexCount;
    if (converted_first)
      p.pieces[0].count = place.first;
    else
      p.valid = false;
  }
  p.layout = layout;
  p.pieces.push_back({place.first, place.count, line, sector});
}

bool TMapDrawing::PieceSeen(const TPiece& p) const {
  const TBspVisibility& v = *visibility_;
  if (p.line >= 0) return !v.LineInTree(p.line) || v.LineSeen(p.line);
  return !v.SectorInTree(p.sector) || v.SectorSeen(p.sector);
}

TBspEye TMapDrawing::EyeOf(TD3DScene& scene, int32_t scale) {
  TBspEye eye;
  D3DVECTOR pos, rot;
  scene.GetPosition(pos);
  scene.GetRotation(rot);
  eye.x = static_cast<double>(pos.x) * scale;
  eye.y = static_cast<double>(pos.z) * scale;
  // The frame's matrices as the scene sets them, with the widest projection.
  D3DMATRIX view, world, wv, m;
  RotationMatrix(view, rot.x, rot.y, rot.z, 0.75f);
  view._44 = scene.NearDistance;
  IdentityMatrix(world);
  world._41 = -pos.x, world._42 = -pos.y, world._43 = -pos.z;
  MatrixMultiply(wv, world, view);
  const D3DMATRIX proj = ViewerProjection(1);
  MatrixMultiply(m, wv, proj);
  double inv[4][4];
  if (!Invert(m, inv)) return eye;  // every direction
  // A view that takes in straight up or down sees every horizontal direction.
  auto inside = [&](double dy) {
    const double p[4] = {pos.x, pos.y + dy, pos.z, 1};
    const float* r = &m._11;
    double c[4];
    for (int k = 0; k < 4; ++k) c[k] = p[0] * r[k] + p[1] * r[4 + k] + p[2] * r[8 + k] + p[3] * r[12 + k];
    return c[3] > 0 && std::fabs(c[0]) <= c[3] * 1.05 && std::fabs(c[1]) <= c[3] * 1.05;
  };
  if (inside(1) || inside(-1)) return eye;
  // The horizontal direction of a ray through a point of the view.
  auto direction = [&](double sx, double sy, double& dx, double& dy) {
    const double clip[4] = {sx, sy, 0.5, 1};
    double w[4];
    Times(clip, inv, w);
    if (w[3] == 0) return false;
    dx = w[0] / w[3] - pos.x;
    dy = w[2] / w[3] - pos.z;
    return std::hypot(dx, dy) > 1e-9;
  };
  double cx, cy;
  if (!direction(0, 0, cx, cy)) return eye;
  const double centre = std::atan2(cy, cx);
  double lo = 0, hi = 0;
  for (double sx : {-1.0, 1.0})
    for (double sy : {-1.0, 1.0}) {
      double dx, dy;
      if (!direction(sx, sy, dx, dy)) return eye;
      double a = std::atan2(dy, dx) - centre;
      while (a > std::numbers::pi) a -= 2 * std::numbers::pi;
      while (a <= -std::numbers::pi) a += 2 * std::numbers::pi;
      lo = std::min(lo, a);
      hi = std::max(hi, a);
    }
  eye.angle = centre + (lo + hi) / 2;
  eye.half_width = (hi - lo) / 2 + kViewMargin;
  return eye;
}

int32_t TMapDrawing::PieceRank(const TPiece& p) const {
  const TBspVisibility& v = *visibility_;
  const int32_t rank = p.line >= 0 ? v.LineRank(p.line) : v.SectorRank(p.sector);
  return rank >= 0 ? rank : std::numeric_limits<int32_t>::max();
}

bool TMapDrawing::DrawObjects(TD3DScene& scene) {
  if (!visibility_) {
    // Said once, when the map is first drawn (an import alone says nothing).
    if (!logged_) LogMessage(std::string("the map is drawn whole: ") + BspOutcomeText(outcome_));
    logged_ = true;
    return false;
  }
  visibility_->Visit(EyeOf(scene, scale_));
  last_polygons_ = last_ranges_ = last_whole_ = 0;
  firsts_.clear();
  counts_.clear();
  queued_.clear();
  for (int i = 0; i < scene.Objects.Count(); ++i) {
    TD3DObject* o = scene.Objects.Object(i);
    if (o->Hidden) continue;
    auto* poly = o->Kind() == kKindPolygon ? static_cast<TD3DPolygon*>(o) : nullptr;
    const auto found = poly ? polygons_.find(poly) : polygons_.end();
    if (found == polygons_.end() || !found->second.valid || found->second.serial != poly->Serial() ||
        found->second.layout != poly->LayoutVersion()) {
      o->Draw();
      ++last_whole_;
      continue;
    }
    TQueued q{poly, std::numeric_limits<int32_t>::max(), firsts_.size(), 0};
    for (const TPiece& p : found->second.pieces) {
      if (!PieceSeen(p)) continue;
      q.rank = std::min(q.rank, PieceRank(p));
      // Ranges that follow each other are one.
      if (firsts_.size() > q.begin && firsts_.back() + counts_.back() == static_cast<uint32_t>(p.first)) {
        counts_.back() += static_cast<uint32_t>(p.count);
      } else {
        firsts_.push_back(static_cast<uint32_t>(p.first));
        counts_.push_back(static_cast<uint32_t>(p.count));
      }
    }
    q.end = firsts_.size();
    if (q.end > q.begin) queued_.push_back(q);
  }
  // Nearest first (by where the visit first met each polygon's pieces): the
  // depth test then spares the pixels hidden behind them their texturing.
  std::stable_sort(queued_.begin(), queued_.end(), [](const TQueued& a, const TQueued& b) { return a.rank < b.rank; });
  for (const TQueued& q : queued_) {
    TD3DPolygon* poly = q.polygon;
    ++last_polygons_;
    last_ranges_ += static_cast<int32_t>(q.end - q.begin);
    // The object's draw events as its Draw runs them.
    if (!poly->OnBeforeDraw || poly->OnBeforeDraw(poly->Owner))
      poly->DrawRanges(firsts_.data() + q.begin, counts_.data() + q.begin, static_cast<uint32_t>(q.end - q.begin));
    if (poly->OnAfterDraw) poly->OnAfterDraw(poly->Owner);
  }
  return true;
}

}  // namespace kestrane
