#include "archives/map_walk.h"

#include <algorithm>
#include <cmath>

namespace kestrane {

namespace {

// Moves are taken in steps no longer than this, so no line is stepped over.
constexpr double kMaxStep = kWalkRadius / 2;
// A move longer than this many steps (a hostile caller's distance) is cut
// short: the walk never takes more steps than this at once.
constexpr int kMaxSteps = 1024;
// Halvings of a blocked step when looking for how far it goes: 1/4096 of a step.
constexpr int kBisections = 12;
// The eyes stay this far under the ceiling, as the game keeps them.
constexpr double kEyeUnderCeiling = 4;
// The line grid: cell side, and the most cells and line entries it may hold
// (past either, a hostile map is walked without one).
constexpr double kCell = 128;
constexpr size_t kMaxCells = size_t{1} << 20;
constexpr size_t kMaxGridEntries = size_t{1} << 23;

const TMapSector* SectorOfSide(const TDoomMap& map, int32_t side) {
  if (side < 0 || static_cast<size_t>(side) >= map.sides.size()) return nullptr;
  const int32_t s = map.sides[static_cast<size_t>(side)].sector;
  if (s < 0 || static_cast<size_t>(s) >= map.sectors.size()) return nullptr;
  return &map.sectors[static_cast<size_t>(s)];
}

bool Blocks(double floor, double ceiling, double z) {
  return ceiling - floor < kWalkHeight || floor - z > kWalkStepUp || ceiling - z < kWalkHeight;
}

}  // namespace

TMapWalk::TMapWalk(const TDoomMap& map) : map_(map) {
  boxes_.reserve(map.lines.size());
  for (const TMapLine& l : map.lines) {
    TLineBox b{0, 0, 0, 0, false};
    const size_t n = map.vertices.size();
    if (l.valid && l.start >= 0 && l.end >= 0 && static_cast<size_t>(l.start) < n && static_cast<size_t>(l.end) < n) {
      const TMapVertex& p = map.vertices[static_cast<size_t>(l.start)];
      const TMapVertex& q = map.vertices[static_cast<size_t>(l.end)];
      b = {static_cast<double>(std::min(p.x, q.x)), static_cast<double>(std::min(p.y, q.y)),
           static_cast<double>(std::max(p.x, q.x)), static_cast<double>(std::max(p.y, q.y)), p.x != q.x || p.y != q.y};
    }
    boxes_.push_back(b);
    if (b.usable) all_lines_.push_back(static_cast<int32_t>(boxes_.size() - 1));
  }
  seen_.assign(boxes_.size(), 0);
  BuildGrid();
}

void TMapWalk::BuildGrid() {
  if (all_lines_.empty()) return;
  double x0 = boxes_[static_cast<size_t>(all_lines_[0])].x0, y0 = boxes_[static_cast<size_t>(all_lines_[0])].y0;
  double x1 = x0, y1 = y0;
  for (const int32_t i : all_lines_) {
    const TLineBox& b = boxes_[static_cast<size_t>(i)];
    x0 = std::min(x0, b.x0), y0 = std::min(y0, b.y0), x1 = std::max(x1, b.x1), y1 = std::max(y1, b.y1);
  }
  const double columns = std::floor((x1 - x0) / kCell) + 1, rows = std::floor((y1 - y0) / kCell) + 1;
  if (columns * rows > static_cast<double>(kMaxCells)) return;
  origin_x_ = x0, origin_y_ = y0;
  columns_ = static_cast<int>(columns), rows_ = static_cast<int>(rows);
  cells_.assign(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), {});
  bands_.assign(static_cast<size_t>(rows_), {});
  auto row = [&](double y) { return std::clamp(static_cast<int>(std::floor((y - origin_y_) / kCell)), 0, rows_ - 1); };
  auto column = [&](double x) {
    return std::clamp(static_cast<int>(std::floor((x - origin_x_) / kCell)), 0, columns_ - 1);
  };
  size_t entries = 0;
  for (const int32_t i : all_lines_) {
    const TLineBox& b = boxes_[static_cast<size_t>(i)];
    for (int r = row(b.y0); r <= row(b.y1); ++r) bands_[static_cast<size_t>(r)].push_back(i);
    entries += static_cast<size_t>(row(b.y1) - row(b.y0) + 1);
    const TMapLine& l = map_.lines[static_cast<size_t>(i)];
    const TMapVertex& p = map_.vertices[static_cast<size_t>(l.start)];
    const TMapVertex& q = map_.vertices[static_cast<size_t>(l.end)];
    // Column by column, the rows the line crosses there (a unit wider each
    // way against rounding).
    for (int c = column(b.x0); c <= column(b.x1); ++c) {
      double ya = b.y0, yb = b.y1;
      if (p.x != q.x) {
        const double cx0 = std::max(b.x0, origin_x_ + c * kCell), cx1 = std::min(b.x1, origin_x_ + (c + 1) * kCell);
        const double slope = (static_cast<double>(q.y) - p.y) / (static_cast<double>(q.x) - p.x);
        ya = p.y + (cx0 - p.x) * slope;
        yb = p.y + (cx1 - p.x) * slope;
        if (ya > yb) std::swap(ya, yb);
      }
      for (int r = row(ya - 1); r <= row(yb + 1); ++r)
        cells_[static_cast<size_t>(r) * static_cast<size_t>(columns_) + static_cast<size_t>(c)].push_back(i);
      entries += static_cast<size_t>(row(yb + 1) - row(ya - 1) + 1);
    }
    if (entries > kMaxGridEntries) {
      cells_.clear();
      bands_.clear();
      return;
    }
  }
  grid_ = true;
}

const std::vector<int32_t>& TMapWalk::LinesNear(double x, double y) const {
  if (!grid_) return all_lines_;
  near_.clear();
  if (++visit_ == 0) {  // the marks wrapped round: start them again
    std::fill(seen_.begin(), seen_.end(), 0);
    visit_ = 1;
  }
  const double x0 = x - kWalkRadius - origin_x_, x1 = x + kWalkRadius - origin_x_;
  const double y0 = y - kWalkRadius - origin_y_, y1 = y + kWalkRadius - origin_y_;
  if (!(x1 >= 0 && y1 >= 0 && x0 < columns_ * kCell && y0 < rows_ * kCell)) return near_;
  const int c0 = std::max(0, static_cast<int>(x0 / kCell)), c1 = std::min(columns_ - 1, static_cast<int>(x1 / kCell));
  const int r0 = std::max(0, static_cast<int>(y0 / kCell)), r1 = std::min(rows_ - 1, static_cast<int>(y1 / kCell));
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      for (const int32_t i : cells_[static_cast<size_t>(r) * static_cast<size_t>(columns_) + static_cast<size_t>(c)])
        if (seen_[static_cast<size_t>(i)] != visit_) {
          seen_[static_cast<size_t>(i)] = visit_;
          near_.push_back(i);
        }
  return near_;
}

int TMapWalk::SectorUnder(double x, double y) const {
  if (!grid_) return SectorAt(map_, x, y);
  if (!(y >= origin_y_ && y < origin_y_ + rows_ * kCell)) return -1;  // no line reaches that far
  return SectorAt(map_, x, y, bands_[static_cast<size_t>((y - origin_y_) / kCell)]);
}

// The game's test: the line's box overlaps the body's square, and the
// square's corners lie on both sides of the line (a corner on it counts for
// neither, so a body may stand exactly a radius from a wall).
bool TMapWalk::Touches(size_t i, double x, double y) const {
  const TLineBox& b = boxes_[i];
  if (!b.usable) return false;
  if (x + kWalkRadius <= b.x0 || x - kWalkRadius >= b.x1 || y + kWalkRadius <= b.y0 || y - kWalkRadius >= b.y1)
    return false;
  const TMapLine& l = map_.lines[i];
  const TMapVertex& p = map_.vertices[static_cast<size_t>(l.start)];
  const TMapVertex& q = map_.vertices[static_cast<size_t>(l.end)];
  const double ex = static_cast<double>(q.x) - p.x, ey = static_cast<double>(q.y) - p.y;
  bool front = false, back = false;
  for (const double cx : {x - kWalkRadius, x + kWalkRadius})
    for (const double cy : {y - kWalkRadius, y + kWalkRadius}) {
      const double cross = ex * (cy - p.y) - ey * (cx - p.x);
      front |= cross > 0;
      back |= cross < 0;
    }
  return front && back;
}

TWalkSpot TMapWalk::Probe(double x, double y, double z, double from_x, double from_y) const {
  TWalkSpot spot;
  spot.sector = SectorUnder(x, y);
  if (spot.sector < 0) return spot;  // outside the map: nowhere to stand
  const TMapSector& centre = map_.sectors[static_cast<size_t>(spot.sector)];
  spot.floor = centre.floor;
  spot.ceiling = centre.ceiling;
  // What only the new place brings is checked; what the body already met
  // where it stands counts for the floor and ceiling but never holds it
  // back, so a body put inside a wall or under a low ceiling can walk out.
  const bool new_sector = SectorUnder(from_x, from_y) != spot.sector;
  double new_floor = new_sector ? spot.floor : -1e300, new_ceiling = new_sector ? spot.ceiling : 1e300;
  bool blocked = false;
  for (const int32_t line : LinesNear(x, y)) {
    const size_t i = static_cast<size_t>(line);
    if (!Touches(i, x, y)) continue;
    const bool met_before = Touches(i, from_x, from_y);
    const TMapLine& l = map_.lines[i];
    const TMapSector* front = SectorOfSide(map_, l.right);
    const TMapSector* back = SectorOfSide(map_, l.left);
    if (!front || !back || (l.flags & kLineImpassable)) {
      if (!met_before && !blocked) {
        blocked = true;
        spot.blocking_line = static_cast<int>(i);
      }
      continue;
    }
    const double open_floor = std::max(front->floor, back->floor);
    const double open_ceiling = std::min(front->ceiling, back->ceiling);
    spot.floor = std::max(spot.floor, open_floor);
    spot.ceiling = std::min(spot.ceiling, open_ceiling);
    if (met_before) continue;
    new_floor = std::max(new_floor, open_floor);
    new_ceiling = std::min(new_ceiling, open_ceiling);
    if (!blocked && Blocks(open_floor, open_ceiling, z)) {
      blocked = true;
      spot.blocking_line = static_cast<int>(i);
    }
  }
  // Floor and ceiling of different lines can close the way between them too.
  if (!blocked && new_floor > -1e300 && new_ceiling < 1e300 && Blocks(new_floor, new_ceiling, z)) blocked = true;
  if (!blocked && new_sector && Blocks(centre.floor, centre.ceiling, z)) blocked = true;
  spot.fits = !blocked;
  return spot;
}

bool TMapWalk::TryMove(TWalkState& s, double dx, double dy, int* blocking_line) const {
  const TWalkSpot spot = Probe(s.x + dx, s.y + dy, s.z, s.x, s.y);
  if (!spot.fits) {
    if (blocking_line) *blocking_line = spot.blocking_line;
    return false;
  }
  s.x += dx;
  s.y += dy;
  if (spot.floor > s.z) {  // a step up is climbed at once
    s.z = spot.floor;
    s.vz = 0;
  }
  return true;
}

void TMapWalk::Move(TWalkState& s, double dx, double dy) const {
  const double length = std::hypot(dx, dy);
  if (!(length > 0) || !std::isfinite(length)) return;
  if (length > kMaxSteps * kMaxStep) {
    dx *= kMaxSteps * kMaxStep / length;
    dy *= kMaxSteps * kMaxStep / length;
  }
  const int steps = static_cast<int>(std::min<double>(kMaxSteps, std::ceil(length / kMaxStep)));
  const double sx = dx / steps, sy = dy / steps;
  // As far along (ax, ay) as the body fits; the fraction gone.
  auto advance = [&](double ax, double ay, int* line) {
    if (TryMove(s, ax, ay, line)) return 1.0;
    double lo = 0, hi = 1;
    for (int k = 0; k < kBisections; ++k) {
      const double mid = (lo + hi) / 2;
      if (Probe(s.x + ax * mid, s.y + ay * mid, s.z, s.x, s.y).fits)
        lo = mid;
      else
        hi = mid;
    }
    if (lo > 0 && !TryMove(s, ax * lo, ay * lo, nullptr)) lo = 0;
    return lo;
  };
  for (int k = 0; k < steps; ++k) {
    int line = -1;
    const double gone = advance(sx, sy, &line);
    if (gone >= 1) continue;
    const double was_x = s.x, was_y = s.y;
    const double rx = sx * (1 - gone), ry = sy * (1 - gone);
    // The rest slides along the wall that stopped the body: the part of the
    // move that runs along the line.
    double slid = 0;
    if (line >= 0) {
      const TMapLine& l = map_.lines[static_cast<size_t>(line)];
      const TMapVertex& p = map_.vertices[static_cast<size_t>(l.start)];
      const TMapVertex& q = map_.vertices[static_cast<size_t>(l.end)];
      const double ex = static_cast<double>(q.x) - p.x, ey = static_cast<double>(q.y) - p.y;
      const double along = (rx * ex + ry * ey) / (ex * ex + ey * ey);
      if (along != 0) slid = advance(ex * along, ey * along, nullptr);
    }
    // At a corner or against a floor or ceiling: each axis on its own.
    if (slid == 0) {
      advance(rx, 0, nullptr);
      advance(0, ry, nullptr);
    }
    // Stuck: the steps left go the same way and would stay stuck.
    if (gone == 0 && s.x == was_x && s.y == was_y) break;
  }
}

void TMapWalk::Fall(TWalkState& s, double dt) const {
  if (!(dt > 0) || !std::isfinite(dt)) return;
  const TWalkSpot spot = Probe(s.x, s.y, s.z, s.x, s.y);
  if (spot.sector < 0) return;
  if (s.z > spot.floor) {
    s.vz -= kWalkGravity * dt;
    s.z += s.vz * dt;
  }
  if (s.z <= spot.floor) {
    s.z = spot.floor;
    s.vz = 0;
  }
}

double TMapWalk::EyeZ(const TWalkState& s) const {
  const TWalkSpot spot = Probe(s.x, s.y, s.z, s.x, s.y);
  const double eye = s.z + kWalkEyeHeight;
  if (spot.sector < 0) return eye;
  return std::max(s.z, std::min(eye, spot.ceiling - kEyeUnderCeiling));
}

}  // namespace kestrane
