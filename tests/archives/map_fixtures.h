#pragma once
// Small Doom-family maps built in test code, and the checks the floor
// property tests share: the area a sector's sides enclose, the triangles of
// its floor batches, and whether two of them overlap.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "archives/doom_geometry.h"

namespace kestrane::test {

struct MapLineSpec {
  int a, b, flags, right, left;
};
struct MapSideSpec {
  std::string upper = "-", lower = "-", middle = "-";
  int sector = 0, x_offset = 0, y_offset = 0;
};
struct MapSectorSpec {
  int floor = 0, ceiling = 128;
  std::string floor_flat = "FLOOR0_1", ceiling_flat = "CEIL1_1";
  int light = 160;
};
struct MapThingSpec {
  int x, y, angle, type;
  int flags = 7;  // every skill, single play
};

struct MapSpec {
  using Line = MapLineSpec;
  using Side = MapSideSpec;
  using Sector = MapSectorSpec;
  using Thing = MapThingSpec;
  std::vector<std::pair<int, int>> vertices;
  std::vector<Line> lines;
  std::vector<Side> sides;
  std::vector<Sector> sectors;
  std::vector<Thing> things;

  int Vertex(int x, int y) {
    vertices.emplace_back(x, y);
    return static_cast<int>(vertices.size()) - 1;
  }
  int AddSector(Sector s = {}) {
    sectors.push_back(s);
    return static_cast<int>(sectors.size()) - 1;
  }
  // A closed run of one-sided lines through the points, facing sector on
  // their right (clockwise for a room, counter-clockwise round a pillar).
  void Loop(const std::vector<std::pair<int, int>>& points, int sector, const std::string& wall = "STARTAN3") {
    const int first = static_cast<int>(vertices.size());
    for (auto [x, y] : points) Vertex(x, y);
    for (size_t k = 0; k < points.size(); ++k)
      OneSided(first + static_cast<int>(k), first + static_cast<int>((k + 1) % points.size()), sector, wall);
  }
  // A one-sided (blocking) line from vertex a to b facing sector on its right.
  void OneSided(int a, int b, int sector, const std::string& wall = "STARTAN3") {
    Side s;
    s.middle = wall;
    s.sector = sector;
    sides.push_back(s);
    lines.push_back({a, b, 1, static_cast<int>(sides.size()) - 1, -1});
  }
  // A two-sided line from a to b: front faces `right`, back faces `left`.
  void TwoSided(int a, int b, const Side& front, const Side& back) {
    sides.push_back(front);
    sides.push_back(back);
    lines.push_back({a, b, 4, static_cast<int>(sides.size()) - 2, static_cast<int>(sides.size()) - 1});
  }

  std::vector<Lump> Lumps(bool hexen) const {
    Bytes things_l, lines_l, sides_l, verts_l, sectors_l;
    for (const Thing& t : things) {
      if (hexen) Add16(things_l, 0);
      Add16(things_l, static_cast<int16_t>(t.x));
      Add16(things_l, static_cast<int16_t>(t.y));
      if (hexen) Add16(things_l, 0);
      Add16(things_l, static_cast<int16_t>(t.angle));
      Add16(things_l, static_cast<int16_t>(t.type));
      Add16(things_l, static_cast<int16_t>(t.flags));
      if (hexen) things_l.insert(things_l.end(), 6, 0);
    }
    for (const Line& l : lines) {
      Add16(lines_l, static_cast<int16_t>(l.a));
      Add16(lines_l, static_cast<int16_t>(l.b));
      Add16(lines_l, static_cast<int16_t>(l.flags));
      if (hexen) {
        lines_l.insert(lines_l.end(), 6, 0);  // special and arguments
      } else {
        Add16(lines_l, 0);  // special
        Add16(lines_l, 0);  // tag
      }
      Add16(lines_l, static_cast<int16_t>(l.right));
      Add16(lines_l, static_cast<int16_t>(l.left));
    }
    for (const Side& s : sides) {
      Add16(sides_l, static_cast<int16_t>(s.x_offset));
      Add16(sides_l, static_cast<int16_t>(s.y_offset));
      AddName(sides_l, s.upper, 8);
      AddName(sides_l, s.lower, 8);
      AddName(sides_l, s.middle, 8);
      Add16(sides_l, static_cast<int16_t>(s.sector));
    }
    for (auto [x, y] : vertices) {
      Add16(verts_l, static_cast<int16_t>(x));
      Add16(verts_l, static_cast<int16_t>(y));
    }
    for (const Sector& s : sectors) {
      Add16(sectors_l, static_cast<int16_t>(s.floor));
      Add16(sectors_l, static_cast<int16_t>(s.ceiling));
      AddName(sectors_l, s.floor_flat, 8);
      AddName(sectors_l, s.ceiling_flat, 8);
      Add16(sectors_l, static_cast<int16_t>(s.light));
      Add16(sectors_l, 0);
      Add16(sectors_l, 0);
    }
    return {{"THINGS", things_l},    {"LINEDEFS", lines_l},     {"SIDEDEFS", sides_l},   {"VERTEXES", verts_l},
            {"SEGS", Bytes(12, 0)},  {"SSECTORS", Bytes(4, 0)}, {"NODES", Bytes(28, 0)}, {"SECTORS", sectors_l},
            {"REJECT", Bytes(1, 0)}, {"BLOCKMAP", Bytes(8, 0)}};
  }
};

// A TEXTURE1 lump defining the textures (name, width, height) with no patches.
inline Bytes TextureLump(const std::vector<std::tuple<std::string, int, int>>& textures) {
  Bytes b;
  Add32(b, static_cast<int32_t>(textures.size()));
  const size_t table = b.size();
  b.resize(b.size() + 4 * textures.size());
  for (size_t i = 0; i < textures.size(); ++i) {
    Put32(b, table + 4 * i, static_cast<int32_t>(b.size()));
    AddName(b, std::get<0>(textures[i]), 8);
    Add32(b, 0);
    Add16(b, static_cast<int16_t>(std::get<1>(textures[i])));
    Add16(b, static_cast<int16_t>(std::get<2>(textures[i])));
    Add32(b, 0);
    Add16(b, 0);
  }
  return b;
}

// One map in a WAD: the marker, the map's lumps, then the extra lumps; an
// M_DOOM lump makes it a Doom WAD, a BEHAVIOR lump a Hexen one.
inline Bytes MakeMapWad(const MapSpec& map, const std::string& name = "MAP01", bool hexen = false,
                        std::vector<Lump> extra = {}) {
  std::vector<Lump> lumps{{name, {}}};
  for (Lump& l : map.Lumps(hexen)) lumps.push_back(std::move(l));
  if (hexen) lumps.push_back({"BEHAVIOR", Bytes(16, 0)});
  lumps.push_back({hexen ? "STARTUP" : "M_DOOM", Bytes(4, 1)});
  for (Lump& l : extra) lumps.push_back(std::move(l));
  return MakeGameWad(lumps);
}

// ---- checks

// How many lines a player with feet at z cannot pass (one-sided, impassable,
// a floor more than 24 over z or an opening under 56) the straight path
// a -> b crosses.
inline int BlockingLinesCrossed(const TDoomMap& map, double ax, double ay, double bx, double by, double z) {
  auto side = [](double px, double py, double qx, double qy, double x, double y) {
    return (qx - px) * (y - py) - (qy - py) * (x - px);
  };
  int crossed = 0;
  for (const TMapLine& l : map.lines) {
    if (!l.valid) continue;
    if (l.right >= 0 && l.left >= 0 && !(l.flags & 1)) {
      const TMapSector& a = map.sectors[static_cast<size_t>(map.sides[static_cast<size_t>(l.right)].sector)];
      const TMapSector& b = map.sectors[static_cast<size_t>(map.sides[static_cast<size_t>(l.left)].sector)];
      const int opening = std::min(a.ceiling, b.ceiling) - std::max(a.floor, b.floor);
      if (std::max(a.floor, b.floor) - z <= 24 && opening >= 56) continue;
    }
    const TMapVertex& p = map.vertices[static_cast<size_t>(l.start)];
    const TMapVertex& q = map.vertices[static_cast<size_t>(l.end)];
    crossed += side(p.x, p.y, q.x, q.y, ax, ay) * side(p.x, p.y, q.x, q.y, bx, by) < 0 &&
               side(ax, ay, bx, by, p.x, p.y) * side(ax, ay, bx, by, q.x, q.y) < 0;
  }
  return crossed;
}

struct Triangle {
  TMapVertex a, b, c;
};

inline double Cross(const TMapVertex& a, const TMapVertex& b, const TMapVertex& c) {
  return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
         (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// The area the sector's sides enclose, outline minus holes, from the edge
// list alone (each closed loop of a sector's edges adds its signed area).
inline double SectorArea(const std::vector<TMapEdge>& edges, const std::vector<TMapVertex>& v, int sector) {
  double twice = 0;
  for (const TMapEdge& e : edges)
    if (e.sector == sector) {
      const TMapVertex& p = v[static_cast<size_t>(e.start)];
      const TMapVertex& q = v[static_cast<size_t>(e.end)];
      twice += static_cast<double>(p.x) * q.y - static_cast<double>(q.x) * p.y;
    }
  return -twice / 2;  // clockwise outlines
}

inline std::vector<Triangle> BatchTriangles(const TSectorGeometry& g, const std::vector<TMapVertex>& v) {
  std::vector<Triangle> out;
  auto at = [&](int32_t i) { return v[static_cast<size_t>(i)]; };
  for (const TMapFlatBatch& b : g.batches) {
    if (b.primitive == 4)
      for (size_t k = 0; k + 2 < b.vertices.size(); k += 3)
        out.push_back({at(b.vertices[k]), at(b.vertices[k + 1]), at(b.vertices[k + 2])});
    else
      for (size_t k = 0; k + 2 < b.vertices.size(); ++k)
        out.push_back({at(b.vertices[k]), at(b.vertices[k + 1]), at(b.vertices[k + 2])});
  }
  return out;
}

inline double TrianglesArea(const std::vector<Triangle>& t) {
  double sum = 0;
  for (const Triangle& x : t) sum += std::fabs(Cross(x.a, x.b, x.c)) / 2;
  return sum;
}

// Two triangles overlap when they share interior: no side of either
// separates them (touching along a side or at a corner is no overlap).
inline bool Overlap(const Triangle& s, const Triangle& t) {
  auto separated = [](const Triangle& p, const Triangle& q) {
    const TMapVertex pv[3] = {p.a, p.b, p.c}, qv[3] = {q.a, q.b, q.c};
    const double orient = Cross(p.a, p.b, p.c);
    for (int e = 0; e < 3; ++e) {
      const TMapVertex& a = pv[e];
      const TMapVertex& b = pv[(e + 1) % 3];
      bool all_out = true;
      for (const TMapVertex& x : qv)
        if (Cross(a, b, x) * orient > 0) all_out = false;
      if (all_out) return true;
    }
    return false;
  };
  if (Cross(s.a, s.b, s.c) == 0 || Cross(t.a, t.b, t.c) == 0) return false;
  return !separated(s, t) && !separated(t, s);
}

// A pair of overlapping triangles (lower index first), or (-1, -1). A sweep
// along x: only triangles whose x ranges share more than a point are
// compared, so a sector of thousands of triangles is checked at once.
inline std::pair<int, int> FirstOverlap(const std::vector<Triangle>& t) {
  struct Span {
    int lo_x, hi_x, lo_y, hi_y;
  };
  std::vector<Span> span(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    const Triangle& x = t[i];
    span[i] = {std::min({x.a.x, x.b.x, x.c.x}), std::max({x.a.x, x.b.x, x.c.x}), std::min({x.a.y, x.b.y, x.c.y}),
               std::max({x.a.y, x.b.y, x.c.y})};
  }
  std::vector<size_t> order(t.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return span[a].lo_x < span[b].lo_x; });
  for (size_t k = 0; k < order.size(); ++k) {
    const Span& s = span[order[k]];
    for (size_t m = k + 1; m < order.size() && span[order[m]].lo_x < s.hi_x; ++m) {
      const Span& o = span[order[m]];
      if (o.lo_y >= s.hi_y || s.lo_y >= o.hi_y || !Overlap(t[order[k]], t[order[m]])) continue;
      return {static_cast<int>(std::min(order[k], order[m])), static_cast<int>(std::max(order[k], order[m]))};
    }
  }
  return {-1, -1};
}

}  // namespace kestrane::test
