#include "archives/doom_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kestrane {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kAngleSlack = 0.001;
constexpr double kSamePoint = 1e-5;  // squared distance

double SquaredDistance(const TMapVertex& a, const TMapVertex& b) {
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  return dx * dx + dy * dy;
}

bool SamePlace(const TMapVertex& a, const TMapVertex& b) { return a.x == b.x && a.y == b.y; }

// Twice the signed area of (a, b, c): negative when the corner at b turns
// right (clockwise), exact for map coordinates.
int64_t Orient(const TMapVertex& a, const TMapVertex& b, const TMapVertex& c) {
  return (static_cast<int64_t>(b.x) - a.x) * (static_cast<int64_t>(c.y) - a.y) -
         (static_cast<int64_t>(b.y) - a.y) * (static_cast<int64_t>(c.x) - a.x);
}

int Sign(int64_t v) { return (v > 0) - (v < 0); }

// p lies strictly inside segment a-b (on the line, between the ends).
bool StrictlyOnSegment(const TMapVertex& a, const TMapVertex& b, const TMapVertex& p) {
  if (Orient(a, b, p) != 0 || SamePlace(p, a) || SamePlace(p, b)) return false;
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

// The open segments a-b and c-d cross at a point inside both.
bool ProperlyCross(const TMapVertex& a, const TMapVertex& b, const TMapVertex& c, const TMapVertex& d) {
  return Sign(Orient(a, b, c)) * Sign(Orient(a, b, d)) < 0 && Sign(Orient(c, d, a)) * Sign(Orient(c, d, b)) < 0;
}

const TMapVertex& At(const std::vector<TMapVertex>& v, int32_t i) { return v[static_cast<size_t>(i)]; }

// The direction from corner to target lies strictly inside the inner angle
// of the corner between prev and next. Where an outline passes one point
// twice (a bridge's ends), this tells which pass a diagonal belongs to.
bool InCorner(const TMapVertex& prev, const TMapVertex& corner, const TMapVertex& next, const TMapVertex& target);

// Whether the diagonal from corner position a to b (both corners of the
// outline) meets the outline anywhere but at its own ends.
bool DiagonalMeetsOutline(const std::vector<int32_t>& c, const std::vector<TMapVertex>& v, const TMapVertex& a,
                          const TMapVertex& b, TWorkBudget& budget) {
  const size_t n = c.size();
  budget.Take(n);
  for (size_t k = 0; k < n; ++k) {
    const TMapVertex& p = At(v, c[k]);
    const TMapVertex& q = At(v, c[(k + 1) % n]);
    if (StrictlyOnSegment(a, b, p)) return true;
    if (SamePlace(p, a) || SamePlace(p, b) || SamePlace(q, a) || SamePlace(q, b)) continue;
    if (ProperlyCross(a, b, p, q)) return true;
  }
  return false;
}

// The same for a bridge from a to b against every edge of an outline that
// still has several loops.
bool BridgeMeetsEdges(const std::vector<TMapEdge>& edges, const std::vector<TMapVertex>& v, const TMapVertex& a,
                      const TMapVertex& b, TWorkBudget& budget) {
  budget.Take(edges.size());
  for (const TMapEdge& e : edges) {
    const TMapVertex& p = At(v, e.start);
    const TMapVertex& q = At(v, e.end);
    if (StrictlyOnSegment(a, b, p) || StrictlyOnSegment(a, b, q)) return true;
    if (SamePlace(p, a) || SamePlace(p, b) || SamePlace(q, a) || SamePlace(q, b)) continue;
    if (ProperlyCross(a, b, p, q)) return true;
  }
  return false;
}

// Twice the signed area of the outline made of corners from, from + 1, ...,
// to (cyclically): negative for a clockwise one.
int64_t TwiceArea(const std::vector<int32_t>& c, const std::vector<TMapVertex>& v, size_t from, size_t to) {
  const size_t n = c.size();
  int64_t sum = 0;
  for (size_t k = from;; k = (k + 1) % n) {
    const size_t next = k == to ? from : (k + 1) % n;
    const TMapVertex& p = At(v, c[k]);
    const TMapVertex& q = At(v, c[next]);
    sum += static_cast<int64_t>(p.x) * q.y - static_cast<int64_t>(q.x) * p.y;
    if (k == to) break;
  }
  return sum;
}

// Cutting the outline where corners i and k share a point re-pairs the edges
// there: it is sound when both new corners open (a bridge's two passes would
// make one of them a closed wedge) and neither outline runs the wrong way.
bool PinchSplits(const std::vector<int32_t>& c, const std::vector<TMapVertex>& v, size_t i, size_t k) {
  const size_t n = c.size();
  const TMapVertex& x = At(v, c[i]);
  const double first = Turn(At(v, c[(i + n - 1) % n]), x, At(v, c[(k + 1) % n]));
  const double second = Turn(At(v, c[(k + n - 1) % n]), x, At(v, c[(i + 1) % n]));
  auto open = [](double w) { return kAngleSlack < w && w < 2 * std::numbers::pi - kAngleSlack; };
  return open(first) && open(second) && TwiceArea(c, v, i, k) <= 0 && TwiceArea(c, v, k, i) <= 0;
}

// Corners whose edge to the next corner has no length are dropped.
std::vector<int32_t> DropZeroEdges(std::vector<int32_t> c, const std::vector<TMapVertex>& v) {
  const size_t n = c.size();
  size_t kept = 0;
  for (size_t k = 0; k < n; ++k)
    if (!SamePlace(At(v, c[k]), At(v, c[(k + 1) % n]))) c[kept++] = c[k];
  c.resize(kept);
  return c;
}

// Triangles of a piece no diagonal could cut: ear clipping of the clockwise
// outline. An ear is a right-turning corner whose triangle holds no other
// corner and whose closing side crosses no edge; a corner without area is
// dropped. Stops (leaving the rest) when no ear is found.
void EarClip(std::vector<int32_t> c, const std::vector<TMapVertex>& v, std::vector<std::vector<int32_t>>& pieces,
             TWorkBudget& budget) {
  while (c.size() > 3 && pieces.size() < kMaxSectorPieces) {
    const size_t n = c.size();
    bool cut = false;
    for (size_t i = 0; i < n && !cut; ++i) {
      const size_t ip = (i + n - 1) % n, in = (i + 1) % n;
      const TMapVertex& a = At(v, c[ip]);
      const TMapVertex& b = At(v, c[i]);
      const TMapVertex& d = At(v, c[in]);
      const int64_t o = Orient(a, b, d);
      if (o == 0) {
        c.erase(c.begin() + static_cast<std::ptrdiff_t>(i));
        cut = true;
        break;
      }
      if (o > 0) continue;  // a left turn: reflex in a clockwise outline
      budget.Take(n);
      bool empty = true;
      for (size_t k = 0; k < n && empty; ++k) {
        const TMapVertex& p = At(v, c[k]);
        if (SamePlace(p, a) || SamePlace(p, b) || SamePlace(p, d)) continue;
        // Inside or on the clockwise triangle a, b, d.
        empty = !(Orient(a, b, p) <= 0 && Orient(b, d, p) <= 0 && Orient(d, a, p) <= 0);
      }
      // The closing side must leave a and reach d inside their corners (the
      // outline may pass their points twice) and cross nothing.
      if (!empty || !InCorner(At(v, c[(ip + n - 1) % n]), a, b, d) || !InCorner(b, d, At(v, c[(in + 1) % n]), a) ||
          DiagonalMeetsOutline(c, v, d, a, budget))
        continue;
      pieces.push_back({c[ip], c[i], c[in]});
      c.erase(c.begin() + static_cast<std::ptrdiff_t>(i));
      cut = true;
    }
    if (!cut) return;
  }
  if (c.size() == 3 && pieces.size() < kMaxSectorPieces && Orient(At(v, c[0]), At(v, c[1]), At(v, c[2])) < 0)
    pieces.push_back(c);
}

bool InCorner(const TMapVertex& prev, const TMapVertex& corner, const TMapVertex& next, const TMapVertex& target) {
  if (SamePlace(prev, corner) || SamePlace(next, corner) || SamePlace(target, corner)) {
    // Turn counts a side without length as straight.
    const double u = Turn(prev, corner, target);
    return kAngleSlack < u && u < Turn(prev, corner, next) - kAngleSlack;
  }
  // Exact on map coordinates: a diagonal a hair's breadth inside a thin
  // corner is still inside (an angle slack would throw it out, and with it
  // the only cut of a sliver between two pillars).
  const int64_t in = Orient(corner, prev, target), out = Orient(corner, target, next);
  const int64_t turn = Orient(corner, prev, next);
  if (turn > 0) return in > 0 && out > 0;  // under pi: between both sides
  if (turn < 0) return in > 0 || out > 0;  // over pi: anywhere but the wedge outside it
  // Straight on: the side to the left; back on itself: nowhere.
  const int64_t dot = (static_cast<int64_t>(prev.x) - corner.x) * (static_cast<int64_t>(next.x) - corner.x) +
                      (static_cast<int64_t>(prev.y) - corner.y) * (static_cast<int64_t>(next.y) - corner.y);
  return dot < 0 && in > 0;
}

}  // namespace

void TWorkBudget::Take(uint64_t steps) {
  if (steps > left) {
    left = 0;
    throw Spent{};
  }
  left -= steps;
}

const char* SectorOutcomeText(TSectorOutcome outcome) {
  switch (outcome) {
    case TSectorOutcome::soSurfaces: return "surfaces";
    case TSectorOutcome::soNoEdges: return "no line side faces it";
    case TSectorOutcome::soNotClosed: return "its outline does not close";
    case TSectorOutcome::soNoPieces: return "no usable piece after cutting";
    case TSectorOutcome::soTooComplex: return "too much work (budget spent)";
  }
  return "?";
}

double Direction(double dx, double dy) {
  if (dx == 0) return dy > 0 ? kPi / 2 : dy < 0 ? 3 * kPi / 2 : 0;
  double a = std::atan2(dy, dx);
  if (a < 0) a += kTwoPi;
  return a;
}

double Turn(const TMapVertex& a, const TMapVertex& b, const TMapVertex& c) {
  if (SquaredDistance(a, b) < kSamePoint || SquaredDistance(c, b) < kSamePoint) return kPi;
  double t = Direction(static_cast<double>(c.x) - b.x, static_cast<double>(c.y) - b.y) -
             Direction(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y);
  if (t < 0) t += kTwoPi;
  if (t >= kTwoPi) t -= kTwoPi;
  return t;
}

void MergeVertices(TDoomMap& map) {
  std::unordered_map<uint64_t, int32_t> first;
  std::vector<int32_t> to(map.vertices.size());
  for (size_t i = 0; i < map.vertices.size(); ++i) {
    const TMapVertex& p = map.vertices[i];
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(p.x)) << 32) | static_cast<uint32_t>(p.y);
    to[i] = first.emplace(key, static_cast<int32_t>(i)).first->second;
  }
  for (TMapLine& l : map.lines) {
    if (!l.valid) continue;
    l.start = to[static_cast<size_t>(l.start)];
    l.end = to[static_cast<size_t>(l.end)];
  }
}

std::vector<TMapEdge> BuildEdgeList(const TDoomMap& map) {
  std::vector<TMapEdge> edges;
  auto sector_of = [&](int32_t side) { return map.sides[static_cast<size_t>(side)].sector; };
  for (const TMapLine& l : map.lines) {
    if (!l.valid) continue;
    int32_t right = l.right, left = l.left;
    if (right >= 0 && left >= 0 && sector_of(right) == sector_of(left)) right = left = -1;
    if (right >= 0 && edges.size() < kMaxMapEdges) edges.push_back({l.start, l.end, sector_of(right), 0});
    if (left >= 0 && edges.size() < kMaxMapEdges) edges.push_back({l.end, l.start, sector_of(left), 0});
  }
  return edges;
}

std::vector<TMapWall> BuildWalls(const TDoomMap& map, const TMapTextureDirectory& textures, int32_t scale) {
  std::vector<TMapWall> walls;
  // The first line that has a side as one of its two sides and a side on its
  // other face gives that side's upper and lower walls their heights.
  std::vector<int32_t> pair_line(map.sides.size(), -1), pair_other(map.sides.size(), -1);
  for (size_t i = 0; i < map.lines.size(); ++i) {
    const TMapLine& l = map.lines[i];
    if (!l.valid || l.right < 0 || l.left < 0) continue;
    for (auto [side, other] : {std::pair{l.right, l.left}, std::pair{l.left, l.right}}) {
      if (pair_line[static_cast<size_t>(side)] >= 0) continue;
      pair_line[static_cast<size_t>(side)] = static_cast<int32_t>(i);
      pair_other[static_cast<size_t>(side)] = other;
    }
  }

  uint8_t flags = 0;  // the shared record's fields carry over from wall to wall
  bool transparent = false;
  auto map_texture = [&](TMapWall& w, const TMapSide& side, double length, double height) {
    if (height <= 0) height = 1.0 / scale;
    const TMapTextureSize* t = textures.Find(w.texture);
    if (!t) {
      w.repeat_u = static_cast<float>(length / 128);
      w.repeat_v = static_cast<float>(height / 128);
      w.offset_u = w.offset_v = 0;
      return false;
    }
    w.repeat_u = t->width > 0 ? static_cast<float>(length / t->width) : 1;
    w.offset_u = t->width > 0 ? static_cast<float>(static_cast<double>(side.x_offset) / t->width) : 0;
    w.repeat_v = t->height > 0 ? static_cast<float>(height / t->height) : 1;
    w.offset_v = t->height > 0 ? static_cast<float>(static_cast<double>(side.y_offset) / t->height) : 0;
    return true;
  };

  for (size_t li = 0; li < map.lines.size(); ++li) {
    const TMapLine& l = map.lines[li];
    if (!l.valid) continue;
    const TMapVertex& p = At(map.vertices, l.start);
    const TMapVertex& q = At(map.vertices, l.end);
    const double length = std::sqrt(SquaredDistance(p, q));
    for (int32_t si : {l.right, l.left}) {
      if (si < 0) continue;
      const TMapSide& side = map.sides[static_cast<size_t>(si)];
      const TMapSector& sector = map.sectors[static_cast<size_t>(side.sector)];
      TMapWall w;
      w.line = static_cast<int32_t>(li);
      w.side = si;
      w.p = p;
      w.q = q;
      w.light = sector.light;
      if (IsTextureSet(side.middle)) {
        const bool see_through = (l.flags & kLineTwoSided) != 0 || l.right < 0 || l.left < 0;
        flags = see_through ? 1 : 0;
        transparent = see_through;
        w.part = TMapWall::wpMiddle;
        w.texture = side.middle;
        w.top = sector.ceiling;
        w.bottom = sector.floor;
        map_texture(w, side, length, static_cast<double>(sector.ceiling) - sector.floor);
        w.flags = flags;
        w.transparent = transparent;
        walls.push_back(w);
      }
      if (!IsTextureSet(side.upper) && !IsTextureSet(side.lower)) continue;
      flags |= 1;
      if (pair_line[static_cast<size_t>(si)] < 0) continue;
      const TMapSide& other = map.sides[static_cast<size_t>(pair_other[static_cast<size_t>(si)])];
      const TMapSector& back = map.sectors[static_cast<size_t>(other.sector)];
      const int32_t f1 = sector.floor, c1 = sector.ceiling, f2 = back.floor, c2 = back.ceiling;
      w.flags = flags;
      w.transparent = transparent;
      if (IsTextureSet(side.upper) && c2 < c1) {
        TMapWall u = w;
        u.part = TMapWall::wpUpper;
        u.texture = side.upper;
        u.top = c1;
        u.bottom = c2;
        u.between_skies = IsSkyFlat(sector.ceiling_flat) && IsSkyFlat(back.ceiling_flat);
        if (map_texture(u, side, length, static_cast<double>(c1) - c2)) u.offset_v = 0;
        walls.push_back(u);
      }
      if (IsTextureSet(side.lower) && f1 < f2) {
        TMapWall d = w;
        d.part = TMapWall::wpLower;
        d.texture = side.lower;
        d.top = f2;
        d.bottom = f1;
        map_texture(d, side, length, static_cast<double>(f2) - f1);
        walls.push_back(d);
      }
    }
  }
  return walls;
}

std::vector<TMapEdge> ChainEdges(const std::vector<TMapEdge>& in) {
  std::vector<TMapEdge> out;
  if (in.empty()) return out;
  const size_t m = in.size();
  out.reserve(m);
  std::vector<char> taken(m, 0);
  // Untaken edges by start vertex, in input order: one sorted list, each
  // group read from a cursor that only moves forward, so the chain is linear.
  std::vector<std::pair<int32_t, uint32_t>> by_start(m);
  for (size_t k = 0; k < m; ++k) by_start[k] = {in[k].start, static_cast<uint32_t>(k)};
  std::sort(by_start.begin(), by_start.end());
  std::vector<uint32_t> cursor(m);
  for (size_t k = 0; k < m; ++k) cursor[k] = static_cast<uint32_t>(k);
  size_t first_free = 0;
  int32_t loop = 0;
  auto take = [&](size_t k) {
    taken[k] = 1;
    TMapEdge e = in[k];
    e.loop = loop;
    out.push_back(e);
  };
  take(0);
  for (size_t k = 1; k < m; ++k) {
    const int32_t at = out.back().end;
    if (!taken[k] && in[k].start == at) {
      take(k);
      continue;
    }
    const auto group = std::lower_bound(by_start.begin(), by_start.end(), std::pair<int32_t, uint32_t>{at, 0});
    if (group != by_start.end() && group->first == at) {
      uint32_t& c = cursor[static_cast<size_t>(group - by_start.begin())];
      while (c < m && by_start[c].first == at && taken[by_start[c].second]) ++c;
      if (c < m && by_start[c].first == at) {
        take(by_start[c].second);
        continue;
      }
    }
    while (taken[first_free]) ++first_free;
    ++loop;
    take(first_free);
  }
  return out;
}

namespace {

struct TRun {
  size_t begin, end;
};

std::vector<TRun> Runs(const std::vector<TMapEdge>& outline) {
  std::vector<TRun> runs;
  for (size_t k = 0; k < outline.size(); ++k)
    if (runs.empty() || outline[k].loop != outline[runs.back().begin].loop)
      runs.push_back({k, k + 1});
    else
      runs.back().end = k + 1;
  return runs;
}

}  // namespace

namespace {

// A bridge from the end of edge h (loop 0) to the start of edge f (a later
// loop) that the outline can take: it leaves and enters inside the corners
// there (an outline may pass a point twice) and crosses no edge.
bool BridgeFits(const std::vector<TMapEdge>& o, const std::vector<TRun>& runs, size_t h, size_t f,
                const std::vector<TMapVertex>& v, TWorkBudget& budget) {
  const TRun& r0 = runs[0];
  size_t rf = 1;
  while (!(runs[rf].begin <= f && f < runs[rf].end)) ++rf;
  const TMapVertex& a = At(v, o[h].end);
  const TMapVertex& b = At(v, o[f].start);
  if (SquaredDistance(a, b) < kSamePoint) return true;
  const TMapEdge& after_h = o[h + 1 < r0.end ? h + 1 : r0.begin];
  const TMapEdge& before_f = o[f > runs[rf].begin ? f - 1 : runs[rf].end - 1];
  return InCorner(At(v, o[h].start), a, At(v, after_h.end), b) &&
         InCorner(At(v, before_f.start), b, At(v, o[f].end), a) && !BridgeMeetsEdges(o, v, a, b, budget);
}

// The nearest (first on ties) pair (h in loop 0, f in runs[from, to)) whose
// bridge fits, or the nearest of all when none fits. Pairs are (h, f).
std::pair<size_t, size_t> NearestBridge(const std::vector<TMapEdge>& o, const std::vector<TRun>& runs, size_t from,
                                        size_t to, const std::vector<TMapVertex>& v, TWorkBudget& budget) {
  // The pairs in the order (h, then f) are numbered; they are tried nearest
  // first, the lower number first on ties: each try is the least pair above
  // the one tried before, found by one pass over all of them. Nothing is
  // stored per pair (two loops of 16,000 corners are 256 million pairs), and
  // every pass is taken from the budget before it runs.
  struct TPair {
    double d;
    uint64_t n;
    size_t h, f;
    bool operator<(const TPair& o) const { return d < o.d || (d == o.d && n < o.n); }
  };
  uint64_t count = 0;
  for (size_t r = from; r < to; ++r) count += runs[r].end - runs[r].begin;
  count *= runs[0].end - runs[0].begin;
  std::optional<TPair> last, first;
  for (uint64_t tried = 0; tried < count; ++tried) {
    budget.Take(count - tried);
    std::optional<TPair> best;
    uint64_t n = 0;
    for (size_t h = runs[0].begin; h < runs[0].end; ++h)
      for (size_t r = from; r < to; ++r)
        for (size_t f = runs[r].begin; f < runs[r].end; ++f, ++n) {
          const TPair p{SquaredDistance(At(v, o[h].end), At(v, o[f].start)), n, h, f};
          if ((!last || *last < p) && (!best || p < *best)) best = p;
        }
    if (!best) break;
    if (!first) first = best;
    if (BridgeFits(o, runs, best->h, best->f, v, budget)) return {best->h, best->f};
    last = best;
  }
  // None fits: the nearest of all.
  return first ? std::pair<size_t, size_t>{first->h, first->f}
               : std::pair<size_t, size_t>{runs[0].begin, runs[from].begin};
}

}  // namespace

void JoinLoops(std::vector<TMapEdge>& outline, const std::vector<TMapVertex>& v, TWorkBudget& budget) {
  for (;;) {
    std::vector<TRun> runs = Runs(outline);
    if (runs.size() < 2) return;
    const TRun r0 = runs[0];
    if (runs.size() >= 3) {
      // Bring forward the loop nearest to loop 0 that a bridge can reach
      // without crossing another loop; when none can, the loop whose start
      // is nearest to the end of an edge i of loop 0 while lying inside the
      // corner between i and the edge after it in the list.
      const auto [h0, f0] = NearestBridge(outline, runs, 1, runs.size(), v, budget);
      size_t best_j = f0;
      if (!BridgeFits(outline, runs, h0, f0, v, budget)) {
        budget.Take((r0.end - r0.begin) * (outline.size() - r0.end));
        double best = 0;
        bool found = false;
        for (size_t i = r0.begin; i < r0.end; ++i) {
          const TMapVertex& si = At(v, outline[i].start);
          const TMapVertex& ei = At(v, outline[i].end);
          const double corner = Turn(si, ei, At(v, outline[i + 1].end));
          for (size_t j = r0.end; j < outline.size(); ++j) {
            const TMapVertex& sj = At(v, outline[j].start);
            const double d = SquaredDistance(ei, sj);
            if (found && d >= best) continue;
            const double t = Turn(si, ei, sj);
            if (kAngleSlack < t && corner > t + kAngleSlack) {
              best = d;
              best_j = j;
              found = true;
            }
          }
        }
      }
      size_t ri = 1;
      while (!(runs[ri].begin <= best_j && best_j < runs[ri].end)) ++ri;
      if (ri != 1) {
        std::vector<TMapEdge> moved(outline.begin() + static_cast<std::ptrdiff_t>(runs[ri].begin),
                                    outline.begin() + static_cast<std::ptrdiff_t>(runs[ri].end));
        outline.erase(outline.begin() + static_cast<std::ptrdiff_t>(runs[ri].begin),
                      outline.begin() + static_cast<std::ptrdiff_t>(runs[ri].end));
        outline.insert(outline.begin() + static_cast<std::ptrdiff_t>(r0.end), moved.begin(), moved.end());
        runs = Runs(outline);
      }
    }
    const TRun r1 = runs[1];
    // The nearest pair (first on ties) whose bridge fits; a bridge across
    // another loop, or out of a corner, would make the outline cross itself.
    const auto [h, f] = NearestBridge(outline, runs, 1, 2, v, budget);
    const int32_t sector = outline[h].sector;
    std::vector<TMapEdge> joined;
    joined.reserve(outline.size() + 2);
    joined.insert(joined.end(), outline.begin(), outline.begin() + static_cast<std::ptrdiff_t>(h) + 1);
    joined.push_back({outline[h].end, outline[f].start, sector, 0});
    joined.insert(joined.end(), outline.begin() + static_cast<std::ptrdiff_t>(f),
                  outline.begin() + static_cast<std::ptrdiff_t>(r1.end));
    joined.insert(joined.end(), outline.begin() + static_cast<std::ptrdiff_t>(r1.begin),
                  outline.begin() + static_cast<std::ptrdiff_t>(f));
    joined.push_back({outline[f].start, outline[h].end, sector, 0});
    joined.insert(joined.end(), outline.begin() + static_cast<std::ptrdiff_t>(h) + 1,
                  outline.begin() + static_cast<std::ptrdiff_t>(r0.end));
    const size_t joined_size = joined.size();
    for (TMapEdge& e : joined) e.loop = 0;
    joined.insert(joined.end(), outline.begin() + static_cast<std::ptrdiff_t>(r1.end), outline.end());
    // Loop 0 must stay a run of its own: a later loop numbered 0 would merge
    // with it (only a hostile outline can make one).
    for (size_t k = joined_size; k < joined.size(); ++k)
      if (joined[k].loop == 0) joined[k].loop = -1;
    outline = std::move(joined);
  }
}

namespace {

// Turn(prev, here, next) within kAngleSlack of pi, with the angle taken only
// where the sides' cross product leaves it in doubt.
bool Straight(const TMapVertex& prev, const TMapVertex& here, const TMapVertex& next) {
  const double ux = static_cast<double>(prev.x) - here.x, uy = static_cast<double>(prev.y) - here.y;
  const double wx = static_cast<double>(next.x) - here.x, wy = static_cast<double>(next.y) - here.y;
  const double uu = ux * ux + uy * uy, ww = wx * wx + wy * wy;
  if (uu < kSamePoint || ww < kSamePoint) return true;  // Turn answers pi
  const double cross = ux * wy - uy * wx, dot = ux * wx + uy * wy;
  if (cross == 0) return dot < 0;
  // |sin| of the angle between the sides well above sin(0.001): not straight.
  if (cross * cross > 1.5e-6 * uu * ww) return false;
  return std::fabs(Turn(prev, here, next) - kPi) <= kAngleSlack;
}

}  // namespace

std::vector<int32_t> Straighten(const std::vector<int32_t>& c, const std::vector<TMapVertex>& v) {
  const size_t n = c.size();
  if (n < 4) return c;
  // A point the outline passes twice (two areas touching there) keeps its
  // corners even where one pass runs straight: without it the outline
  // would run through the other pass. (Merged vertices: one point, one index.)
  // (Counted once for all corners: a count per straight corner made an
  // outline of many straight corners quadratic.)
  std::unordered_map<int32_t, int> passes;
  for (int32_t i : c) ++passes[i];
  auto twice = [&](int32_t i) { return passes[i] > 1; };
  std::vector<int32_t> out;
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    const TMapVertex& prev = At(v, c[(k + n - 1) % n]);
    const TMapVertex& here = At(v, c[k]);
    const TMapVertex& next = At(v, c[(k + 1) % n]);
    if (SamePlace(here, next)) continue;
    if (Straight(prev, here, next) && !twice(c[k])) continue;  // straight corners are few
    out.push_back(c[k]);
  }
  return out;
}

size_t SplitConvex(const std::vector<int32_t>& corners, const std::vector<TMapVertex>& v,
                   std::vector<std::vector<int32_t>>& pieces, TWorkBudget& budget) {
  size_t ear_clipped = 0;
  std::vector<std::vector<int32_t>> stack{corners};
  stack.reserve(64);
  std::vector<std::pair<double, size_t>> candidates;
  while (!stack.empty() && pieces.size() < kMaxSectorPieces) {
    std::vector<int32_t> c = std::move(stack.back());
    stack.pop_back();
    const size_t n = c.size();
    if (n == 3) {
      if (!SamePlace(At(v, c[1]), At(v, c[2]))) pieces.push_back(std::move(c));
      continue;
    }
    if (n < 4) continue;
    budget.Take(n);
    bool reflex = false;
    for (size_t i = 0; i < n && !reflex; ++i) {
      const size_t a = (i + n - 1) % n, next = (i + 1) % n;
      const TMapVertex& pa = At(v, c[a]);
      const TMapVertex& pi = At(v, c[i]);
      // The inner angle exceeds pi exactly when the corner turns left.
      if (Orient(pi, pa, At(v, c[next])) >= 0) continue;
      reflex = true;
      const double t = Turn(pa, pi, At(v, c[next]));
      // Corners the diagonal may go to, nearest first (first on ties): taken
      // one minimum at a time, as the first or second usually serves.
      candidates.clear();
      budget.Take(n);
      for (size_t k = 0; k < n; ++k)
        if (k != a && k != i && k != next) candidates.emplace_back(SquaredDistance(pi, At(v, c[k])), k);
      size_t j = n;
      for (size_t tried = 0; tried < candidates.size() && j == n; ++tried) {
        budget.Take(candidates.size() - tried);
        size_t best = tried;
        for (size_t k = tried + 1; k < candidates.size(); ++k)
          if (candidates[k].first < candidates[best].first) best = k;
        const auto pick = candidates[best];
        std::move_backward(candidates.begin() + static_cast<std::ptrdiff_t>(tried),
                           candidates.begin() + static_cast<std::ptrdiff_t>(best),
                           candidates.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        candidates[tried] = pick;
        const auto [d, k] = pick;
        const TMapVertex& pk = At(v, c[k]);
        bool ok;
        if (d < kSamePoint) {
          // Where the outline passes the corner's point twice, cutting there
          // must not leave a counter-clockwise outline: cutting at a bridge's
          // end would split a pillar's ring off and lay the floor over it.
          ok = PinchSplits(c, v, i, k);
        } else {
          const double tk = Turn(pa, pi, pk);
          ok = kAngleSlack < tk && t > tk + kAngleSlack &&
               InCorner(At(v, c[(k + n - 1) % n]), pk, At(v, c[(k + 1) % n]), pi) &&
               !DiagonalMeetsOutline(c, v, pi, pk, budget);
        }
        if (ok) j = k;
      }
      if (j == n) {
        // No diagonal crosses nothing: cut this piece into triangles instead of
        // dropping its floor.
        const size_t before = pieces.size();
        EarClip(c, v, pieces, budget);
        ear_clipped += pieces.size() - before;
        break;
      }
      std::vector<int32_t> first, second;
      first.reserve(1 + (i + n - j) % n);
      second.reserve(1 + (j + n - i) % n);
      first.push_back(c[i]);
      second.push_back(c[j]);
      for (size_t k = j; k != i; k = (k + 1) % n) first.push_back(c[k]);
      for (size_t k = i; k != j; k = (k + 1) % n) second.push_back(c[k]);
      // Depth first, the first outline before the second.
      stack.push_back(DropZeroEdges(std::move(second), v));
      stack.push_back(DropZeroEdges(std::move(first), v));
    }
    if (!reflex) pieces.push_back(std::move(c));
  }
  return ear_clipped;
}

namespace {

bool Closed(const std::vector<TMapEdge>& o) { return !o.empty() && o.back().end == o.front().start; }

std::vector<TMapEdge> Tagged(const std::vector<TMapEdge>& edges, int32_t sector) {
  std::vector<TMapEdge> out;
  for (const TMapEdge& e : edges)
    if (e.sector == sector) out.push_back(e);
  return out;
}

// Twice the signed area of a run of edges.
int64_t RunArea(const std::vector<TMapEdge>& o, const TRun& r, const std::vector<TMapVertex>& v) {
  int64_t sum = 0;
  for (size_t k = r.begin; k < r.end; ++k) {
    const TMapVertex& p = At(v, o[k].start);
    const TMapVertex& q = At(v, o[k].end);
    sum += static_cast<int64_t>(p.x) * q.y - static_cast<int64_t>(q.x) * p.y;
  }
  return sum;
}

// Point (px, py) inside the closed run (even-odd rule).
bool RunContains(const std::vector<TMapEdge>& o, const TRun& r, const std::vector<TMapVertex>& v, double px,
                 double py) {
  bool inside = false;
  for (size_t k = r.begin; k < r.end; ++k) {
    const TMapVertex& a = At(v, o[k].start);
    const TMapVertex& b = At(v, o[k].end);
    if ((a.y > py) != (b.y > py) && px < a.x + (py - a.y) * (static_cast<double>(b.x) - a.x) / (b.y - a.y))
      inside = !inside;
  }
  return inside;
}

// A point of the sector just beside a hole: a 256th of a unit to the right
// of the middle of its longest edge. Unlike a corner of the hole, it cannot
// lie on the side of the loop around it when the two touch there.
std::pair<double, double> BesideHole(const std::vector<TMapEdge>& o, const TRun& r, const std::vector<TMapVertex>& v) {
  size_t longest = r.begin;
  for (size_t k = r.begin; k < r.end; ++k)
    if (SquaredDistance(At(v, o[k].start), At(v, o[k].end)) >
        SquaredDistance(At(v, o[longest].start), At(v, o[longest].end)))
      longest = k;
  const TMapVertex& a = At(v, o[longest].start);
  const TMapVertex& b = At(v, o[longest].end);
  const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
  const double length = std::sqrt(dx * dx + dy * dy);
  const double step = length > 0 ? 1.0 / (256 * length) : 0;
  return {(static_cast<double>(a.x) + b.x) / 2 + dy * step, (static_cast<double>(a.y) + b.y) / 2 - dx * step};
}

// When every loop of a chained outline is closed and more than one runs
// clockwise (areas of their own, not holes), the loops grouped by area: each
// clockwise loop followed by the counter-clockwise loops (holes) that lie in
// it and in no smaller one, in chain order. Otherwise nothing.
std::vector<std::vector<TMapEdge>> SeparateRegions(const std::vector<TMapEdge>& o, const std::vector<TMapVertex>& v,
                                                   TWorkBudget& budget) {
  const std::vector<TRun> runs = Runs(o);
  std::vector<std::vector<TMapEdge>> out;
  std::vector<size_t> outers;
  std::vector<int64_t> area(runs.size());
  for (size_t r = 0; r < runs.size(); ++r) {
    if (o[runs[r].end - 1].end != o[runs[r].begin].start) return {};
    area[r] = RunArea(o, runs[r], v);
    if (area[r] < 0) outers.push_back(r);
  }
  if (outers.size() < 2) return {};
  std::vector<std::vector<size_t>> holes(outers.size());
  budget.Take(static_cast<uint64_t>(runs.size() - outers.size()) * o.size());
  for (size_t r = 0; r < runs.size(); ++r) {
    if (area[r] <= 0) continue;
    const auto [px, py] = BesideHole(o, runs[r], v);
    size_t best = outers.size();
    for (size_t k = 0; k < outers.size(); ++k)
      if (RunContains(o, runs[outers[k]], v, px, py) && (best == outers.size() || area[outers[k]] > area[outers[best]]))
        best = k;
    if (best < outers.size()) holes[best].push_back(r);
  }
  for (size_t k = 0; k < outers.size(); ++k) {
    std::vector<TMapEdge> region(o.begin() + static_cast<std::ptrdiff_t>(runs[outers[k]].begin),
                                 o.begin() + static_cast<std::ptrdiff_t>(runs[outers[k]].end));
    for (size_t h : holes[k])
      region.insert(region.end(), o.begin() + static_cast<std::ptrdiff_t>(runs[h].begin),
                    o.begin() + static_cast<std::ptrdiff_t>(runs[h].end));
    out.push_back(std::move(region));
  }
  return out;
}

}  // namespace

TSectorGeometry BuildSectorSurfaces(const TDoomMap& map, const std::vector<TMapEdge>& edges, int32_t sector,
                                    TWorkBudget& budget) {
  return BuildSectorSurfaces(map, Tagged(edges, sector), budget);
}

std::vector<TSectorGeometry> BuildAllSectorSurfaces(const TDoomMap& map, const std::vector<TMapEdge>& edges,
                                                    uint64_t sector_budget, uint64_t map_budget) {
  std::vector<std::vector<TMapEdge>> tagged(map.sectors.size());
  for (const TMapEdge& e : edges)
    if (e.sector >= 0 && static_cast<size_t>(e.sector) < tagged.size())
      tagged[static_cast<size_t>(e.sector)].push_back(e);
  std::vector<TSectorGeometry> out;
  out.reserve(map.sectors.size());
  TWorkBudget whole{map_budget};
  for (size_t s = 0; s < map.sectors.size(); ++s) {
    const uint64_t allowed = std::min(sector_budget, whole.left);
    TWorkBudget budget{allowed};
    out.push_back(BuildSectorSurfaces(map, tagged[s], budget));
    whole.left -= allowed - budget.left;
  }
  return out;
}

TSectorGeometry BuildSectorSurfaces(const TDoomMap& map, const std::vector<TMapEdge>& tagged, TWorkBudget& budget) {
  TSectorGeometry g;
  const std::vector<TMapVertex>& v = map.vertices;
  try {
    if (tagged.empty()) {
      g.outcome = TSectorOutcome::soNoEdges;
      return g;
    }
    std::vector<TMapEdge> outline = ChainEdges(tagged);
    std::vector<std::vector<int32_t>> pieces;
    auto cut = [&](std::vector<TMapEdge>& o) {
      if (o.size() > 3)
        o.erase(std::remove_if(o.begin(), o.end(), [](const TMapEdge& e) { return e.start == e.end; }), o.end());
      std::vector<int32_t> corners;
      corners.reserve(o.size());
      for (const TMapEdge& e : o) corners.push_back(e.start);
      corners = Straighten(corners, v);
      g.ear_clipped += SplitConvex(corners, v, pieces, budget);
    };
    std::vector<std::vector<TMapEdge>> regions = SeparateRegions(outline, v, budget);
    if (!regions.empty()) {
      // Areas apart from one another are cut one by one, each with its own
      // holes: a bridge between them would run outside the sector.
      for (std::vector<TMapEdge>& r : regions) {
        JoinLoops(r, v, budget);
        cut(r);
      }
    } else {
      JoinLoops(outline, v, budget);
      if (!Closed(outline)) {
        // Close at the last edge that comes back to the start; what follows
        // it becomes a loop of its own and is joined in.
        for (size_t k = outline.size() >= 2 ? outline.size() - 2 : 0; k >= 2; --k) {
          if (outline[k].end != outline[0].start) continue;
          for (size_t e = k + 1; e < outline.size(); ++e) outline[e].loop = 1;
          for (size_t e = 0; e <= k; ++e) outline[e].loop = 0;
          JoinLoops(outline, v, budget);
          break;
        }
      }
      if (!Closed(outline)) {
        g.outcome = TSectorOutcome::soNotClosed;
        return g;
      }
      cut(outline);
    }
    g.piece_count = pieces.size();

    std::vector<std::vector<int32_t>> triangles;
    for (std::vector<int32_t>& piece : pieces) {
      if (piece.size() < 4) {
        triangles.push_back(std::move(piece));
        continue;
      }
      const std::vector<int32_t> p = Straighten(piece, v);
      const size_t n = p.size();
      if (n < 3 || n > kMaxStripCorners) continue;
      TMapFlatBatch b;
      b.primitive = 5;
      b.vertices.push_back(p[0]);
      for (size_t lo = 1, hi = n - 1, k = 0; lo <= hi; ++k) b.vertices.push_back(k % 2 == 0 ? p[lo++] : p[hi--]);
      g.batches.push_back(std::move(b));
    }
    TMapFlatBatch list;
    list.primitive = 4;
    for (const std::vector<int32_t>& t : triangles) {
      list.vertices.insert(list.vertices.end(), t.begin(), t.end());
      if (list.vertices.size() > static_cast<size_t>(kTriangleBatchLimit)) {
        g.batches.push_back(list);
        list.vertices.clear();
      }
    }
    if (!list.vertices.empty()) g.batches.push_back(std::move(list));
  } catch (const TWorkBudget::Spent&) {
    g = TSectorGeometry{};
    g.outcome = TSectorOutcome::soTooComplex;
    return g;
  }
  g.outcome = g.batches.empty() ? TSectorOutcome::soNoPieces : TSectorOutcome::soSurfaces;
  return g;
}

TMapGeometry BuildMapGeometry(TDoomMap& map, const TMapTextureDirectory& textures, int32_t scale,
                              uint64_t sector_budget, uint64_t map_budget) {
  TMapGeometry g;
  std::unordered_set<std::string> seen, seen_flats, seen_walls;
  auto add = [&](const std::string& name, bool flat) {
    if (seen.insert(name).second) g.texture_names.push_back(name);
    if (flat ? seen_flats.insert(name).second : seen_walls.insert(name).second)
      (flat ? g.flat_names : g.wall_names).push_back(name);
  };
  for (const TMapSector& s : map.sectors) {
    add(s.floor_flat, true);
    if (!IsSkyFlat(s.ceiling_flat)) add(s.ceiling_flat, true);
  }
  for (const TMapSide& s : map.sides)
    for (const std::string* t : {&s.upper, &s.lower, &s.middle})
      if (IsTextureSet(*t)) add(*t, false);

  MergeVertices(map);
  g.walls = BuildWalls(map, textures, scale > 0 ? scale : 1);
  g.edges = BuildEdgeList(map);
  g.sectors = BuildAllSectorSurfaces(map, g.edges, sector_budget, map_budget);
  return g;
}

}  // namespace kestrane
