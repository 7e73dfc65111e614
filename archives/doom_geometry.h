#pragma once
// The surfaces of a Doom-family map as plain records in map units: walls
// (middle, upper and lower pieces of each side with their texture mapping) and,
// per sector, the floor/ceiling batches made by tracing the sector's outline,
// joining its holes in and cutting it into convex pieces. Everything is in the
// order the scene must receive it, so that merging by texture comes out the
// same. The steps are public for the tests and the benchmark.
#include <cstdint>
#include <string>
#include <vector>

#include "archives/doom_map.h"

namespace kestrane {

// A directed piece of a sector's outline (vertex indices).
struct TMapEdge {
  int32_t start = 0, end = 0;
  int32_t sector = 0;
  int32_t loop = 0;
};
inline constexpr size_t kMaxMapEdges = 65535;
inline constexpr size_t kMaxSectorPieces = 65535;
// Positions in one triangle batch before it is handed over.
inline constexpr int kTriangleBatchLimit = 32763;
// The positions a polygon record holds.
inline constexpr size_t kMaxStripCorners = 32767;

// Work allowed on one sector (steps of the inner loops) and on a whole map:
// an outline built to be slow is given up, not waited for. The largest
// sector of the freedoom maps takes about 1 M steps, the largest map 1.4 M.
inline constexpr uint64_t kSectorWorkBudget = uint64_t{1} << 24;
inline constexpr uint64_t kMapWorkBudget = uint64_t{1} << 26;

struct TWorkBudget {
  uint64_t left = kSectorWorkBudget;
  // Raises TWorkBudget::Spent when the steps are not there.
  void Take(uint64_t steps);
  struct Spent {};
};

// One wall piece, as the shared quadrangle record gets it: corner 0 = (P, top),
// 1 = (Q, top), 2 = (P, bottom), 3 = (Q, bottom).
struct TMapWall {
  enum TPart : uint8_t { wpMiddle, wpUpper, wpLower };
  int32_t line = 0, side = 0;
  TPart part = wpMiddle;
  TMapVertex p, q;
  int32_t top = 0, bottom = 0;
  uint8_t flags = 0;
  bool transparent = false;
  uint8_t light = 0;  // of the side's sector; the grey follows from it
  // An upper wall between two sky ceilings: the game shows sky there.
  bool between_skies = false;
  std::string texture;  // normal form
  float repeat_u = 0, repeat_v = 0, offset_u = 0, offset_v = 0;
};

// One floor/ceiling hand-over: a strip (5) of one convex piece in the order
// p0, p1, p(n-1), p2, p(n-2), ..., or a list (4) of triangles.
struct TMapFlatBatch {
  int32_t primitive = 5;
  std::vector<int32_t> vertices;
};

enum class TSectorOutcome : uint8_t {
  soSurfaces,    // at least one batch
  soNoEdges,     // no side of any line faces the sector
  soNotClosed,   // the outline cannot be closed
  soNoPieces,    // nothing usable left after cutting
  soTooComplex,  // the work budget ran out
};
const char* SectorOutcomeText(TSectorOutcome outcome);

struct TSectorGeometry {
  TSectorOutcome outcome = TSectorOutcome::soNoEdges;
  std::vector<TMapFlatBatch> batches;
  size_t piece_count = 0;
  // Pieces cut by the fallback (ear clipping) because no diagonal fitted.
  size_t ear_clipped = 0;
};

struct TMapGeometry {
  // The textures to load (normal forms, no repeats): floors, ceilings that
  // are not sky, then the set wall textures of every side; and the same split
  // into flats and wall textures for the merge targets.
  std::vector<std::string> texture_names, flat_names, wall_names;
  std::vector<TMapWall> walls;
  std::vector<TMapEdge> edges;
  std::vector<TSectorGeometry> sectors;
};

// Everything at once, in the importer's order. map's lines get the merged
// vertices. scale only matters for the height of a wall without one (1/scale).
// The budgets are the defaults above unless given (the fuzz target runs
// under sanitizers with smaller ones).
TMapGeometry BuildMapGeometry(TDoomMap& map, const TMapTextureDirectory& textures, int32_t scale,
                              uint64_t sector_budget = kSectorWorkBudget, uint64_t map_budget = kMapWorkBudget);

// ---- the steps

// Every vertex with the same x and y as an earlier one is replaced in the
// lines by the earliest.
void MergeVertices(TDoomMap& map);
// Right sides from start to end, left sides from end to start; the sides of
// internal lines (both in one sector) count as none.
std::vector<TMapEdge> BuildEdgeList(const TDoomMap& map);
std::vector<TMapWall> BuildWalls(const TDoomMap& map, const TMapTextureDirectory& textures, int32_t scale);

// Direction of (dx, dy) in [0, 2 pi); turn(a, b, c) in [0, 2 pi), pi when a or
// c coincides with b.
double Direction(double dx, double dy);
double Turn(const TMapVertex& a, const TMapVertex& b, const TMapVertex& c);

std::vector<TMapEdge> ChainEdges(const std::vector<TMapEdge>& tagged);
void JoinLoops(std::vector<TMapEdge>& outline, const std::vector<TMapVertex>& v, TWorkBudget& budget);
// Corners (vertex indices); outlines of fewer than four are left as they are.
std::vector<int32_t> Straighten(const std::vector<int32_t>& corners, const std::vector<TMapVertex>& v);
// Cuts the outline into convex pieces along diagonals that cross no edge of
// it; a piece with a reflex corner but no such diagonal is cut into triangles
// by ear clipping. Returns how many pieces the fallback cut.
size_t SplitConvex(const std::vector<int32_t>& corners, const std::vector<TMapVertex>& v,
                   std::vector<std::vector<int32_t>>& pieces, TWorkBudget& budget);
// The whole sector: chain, join, close, straighten, cut, batch. tagged: the
// sector's edges in list order (the first form picks them out of edges).
TSectorGeometry BuildSectorSurfaces(const TDoomMap& map, const std::vector<TMapEdge>& edges, int32_t sector,
                                    TWorkBudget& budget);
TSectorGeometry BuildSectorSurfaces(const TDoomMap& map, const std::vector<TMapEdge>& tagged, TWorkBudget& budget);
// Every sector in order, each within its own budget and all within the map's.
std::vector<TSectorGeometry> BuildAllSectorSurfaces(const TDoomMap& map, const std::vector<TMapEdge>& edges,
                                                    uint64_t sector_budget = kSectorWorkBudget,
                                                    uint64_t map_budget = kMapWorkBudget);

}  // namespace kestrane
