#pragma once
// Walking a Doom-family map as the game moves its player: a square body of
// radius 16 and height 56 that lines hold back, climbs steps of up to 24,
// slides along the walls it meets at an angle and falls off ledges under
// gravity. Map units throughout (x, y on the map, z up); no scene types.
#include <cstdint>
#include <vector>

#include "archives/doom_map.h"

namespace kestrane {

inline constexpr double kWalkRadius = 16;
inline constexpr double kWalkHeight = 56;
inline constexpr double kWalkEyeHeight = 41;
inline constexpr double kWalkStepUp = 24;
// One map unit per game tic squared, the game running 35 tics a second.
inline constexpr double kWalkGravity = 35.0 * 35.0;
// Line flag: blocks players and monsters.
inline constexpr int32_t kLineImpassable = 1;

// Where the walker stands: feet at z, falling at vz (map units a second).
struct TWalkState {
  double x = 0, y = 0, z = 0, vz = 0;
};

// What a body finds at a point: whether it fits there (no line holds it
// back, the step up and the opening allow it), the floor it would stand on
// (the highest floor its box reaches), the lowest ceiling over it, and the
// sector under its centre (-1 outside the map).
struct TWalkSpot {
  bool fits = false;
  double floor = 0, ceiling = 0;
  int sector = -1;
  int blocking_line = -1;  // the line that held it back, when one did
};

class TMapWalk {
 public:
  // The map is referred to, not copied: it must outlive the walk. Not for use
  // from two threads at once (look-ups share scratch space).
  explicit TMapWalk(const TDoomMap& map);

  // The body at (x, y) with its feet at z. Lines the box already touched at
  // (from_x, from_y) are passed over, so a body placed inside a wall can
  // walk out of it (pass the same point to test a spot on its own).
  TWalkSpot Probe(double x, double y, double z, double from_x, double from_y) const;
  TWalkSpot Probe(double x, double y, double z) const { return Probe(x, y, z, x + 1e9, y + 1e9); }

  // Moves by (dx, dy) in steps no longer than half the radius: as far as the
  // body fits, then the rest slides along the wall that stopped it. Stepping
  // onto a higher floor lifts the feet to it at once; a lower floor is left
  // to Fall.
  void Move(TWalkState& s, double dx, double dy) const;
  // Falls for dt seconds towards the floor under the body (gravity, no jump),
  // and stands on it when below it.
  void Fall(TWalkState& s, double dt) const;
  // The eyes: 41 over the feet, kept under the ceiling.
  double EyeZ(const TWalkState& s) const;

 private:
  bool TryMove(TWalkState& s, double dx, double dy, int* blocking_line) const;
  bool Touches(size_t line, double x, double y) const;
  void BuildGrid();
  // The lines a body's square at (x, y) may touch (each once).
  const std::vector<int32_t>& LinesNear(double x, double y) const;
  int SectorUnder(double x, double y) const;

  const TDoomMap& map_;
  // Each line's bounding box (x0, y0, x1, y1) and whether it can be met at all.
  struct TLineBox {
    double x0, y0, x1, y1;
    bool usable;
  };
  std::vector<TLineBox> boxes_;
  // Lines by the 128-unit cells they pass through, and by bands of y for the
  // sector look-up. Without a grid (a map too large for one) every line is a
  // candidate everywhere.
  bool grid_ = false;
  double origin_x_ = 0, origin_y_ = 0;
  int columns_ = 0, rows_ = 0;
  std::vector<std::vector<int32_t>> cells_, bands_;
  std::vector<int32_t> all_lines_;
  mutable std::vector<uint32_t> seen_;
  mutable uint32_t visit_ = 0;
  mutable std::vector<int32_t> near_;
};

}  // namespace kestrane
