#pragma once
// A map's BSP tree as the WAD stores it (NODES, SSECTORS, SEGS; the Doom and
// Hexen layouts are the same for these three) and what it tells a viewer
// standing in the map: which lines and sectors can be seen, found as the game
// finds them: subsectors visited front to back, those outside the view or
// behind solid walls passed over, the solid walls kept as a one-dimensional
// clip of horizontal view angles.
//
// Every index is checked when the lumps are read; a tree that does not hold
// (a child outside its array, a node reached twice, a seg naming a vertex or
// line that is not there) is refused with the reason, and the map is then
// drawn whole.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archives/doom_map.h"

namespace kestrane {

class TGameWad;

// A box in map units as a node stores it for each child.
struct TBspBox {
  double top = 0, bottom = 0, left = 0, right = 0;
};

struct TBspNode {
  double x = 0, y = 0, dx = 0, dy = 0;  // the partition line
  TBspBox box[2];                       // right (front) child, left (back) child
  int32_t child[2] = {0, 0};            // with kBspSubsector set: a subsector
};
inline constexpr int32_t kBspSubsector = 0x8000;

struct TBspSeg {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  int32_t line = 0;
  int32_t side = 0;  // 0: the line's right side faces the seg's front, 1: its left
};

struct TBspSubsector {
  int32_t first_seg = 0, seg_count = 0;
  int32_t sector = -1;  // of the first seg's side
};

struct TMapBsp {
  std::vector<TBspNode> nodes;
  std::vector<TBspSubsector> subsectors;
  std::vector<TBspSeg> segs;
  int32_t root = 0;  // the last node, or subsector 0 (with kBspSubsector) when the map has one only
};

// Why a tree was refused; bspOk when it holds.
enum class TBspOutcome : uint8_t {
  bspOk,
  bspMissing,        // a lump is absent or holds no record
  bspExtended,       // nodes in an extended (compressed or GL) form, not read
  bspChildRange,     // a node's child outside NODES or SSECTORS
  bspCycle,          // a node reached twice from the root
  bspSubsectorSegs,  // a subsector with no segs or segs outside SEGS
  bspSegVertex,      // a seg naming a vertex outside VERTEXES
  bspSegLine,        // a seg naming a line outside LINEDEFS, or a side the line lacks
};
const char* BspOutcomeText(TBspOutcome outcome);

// Reads the three lumps' bytes against the map already read (its vertices,
// lines and sides). On any outcome but bspOk, bsp is left empty.
TBspOutcome ReadMapBsp(const std::vector<uint8_t>& nodes, const std::vector<uint8_t>& ssectors,
                       const std::vector<uint8_t>& segs, const TDoomMap& map, TMapBsp& bsp);
// The same from the WAD: the lumps of the map named map_name (its marker and
// the map lumps right after it; a lump of the next map is never taken).
TBspOutcome ReadMapBsp(TGameWad& wad, const std::string& map_name, const TDoomMap& map, TMapBsp& bsp);

// The eye of a view in map units: its place, the map angle (radians,
// counter-clockwise from +x) the view looks along, and how far to each side
// of it the view reaches; a half-width of pi or more is every direction.
struct TBspEye {
  double x = 0, y = 0;
  double angle = 0;
  double half_width = 3.14159265358979323846;
};

// What one view sees, recomputed by Visit for each frame.
class TBspVisibility {
 public:
  // The tree must have come from ReadMapBsp against map; the map's lines,
  // sides and sectors are copied (heights and which sides exist).
  TBspVisibility(TMapBsp bsp, const TDoomMap& map);

  // Visits the subsectors front to back from the eye; afterwards LineSeen
  // and SectorSeen tell what this view shows.
  void Visit(const TBspEye& eye);
  bool LineSeen(int32_t line) const { return line >= 0 && line < line_count_ && line_seen_[line] == stamp_; }
  bool SectorSeen(int32_t sector) const {
    return sector >= 0 && sector < sector_count_ && sector_seen_[sector] == stamp_;
  }
  // When a line or sector seen by the last Visit was first met: the number
  // of subsectors visited before it, so smaller is nearer the eye.
  int32_t LineRank(int32_t line) const { return LineSeen(line) ? line_rank_[static_cast<size_t>(line)] : -1; }
  int32_t SectorRank(int32_t sector) const {
    return SectorSeen(sector) ? sector_rank_[static_cast<size_t>(sector)] : -1;
  }
  // Whether any seg of the BSP lies on the line / any subsector in the
  // sector: those without are not known to the tree and always drawn.
  bool LineInTree(int32_t line) const { return line >= 0 && line < line_count_ && line_in_tree_[line]; }
  bool SectorInTree(int32_t sector) const { return sector >= 0 && sector < sector_count_ && sector_in_tree_[sector]; }
  // Counts of the last Visit (tests, benchmarks).
  int32_t SubsectorsVisited() const { return subsectors_visited_; }
  int32_t SubsectorCount() const { return static_cast<int32_t>(bsp_.subsectors.size()); }

 private:
  // The one-dimensional clip: closed intervals of view angles (relative to
  // the eye's angle, -pi..pi) already hidden by solid walls.
  bool Hidden(double from, double to) const;
  void Hide(double from, double to);
  // The part of [start, start + span] (view-relative, span < pi) inside the
  // view as at most two intervals; false when none.
  int ClipToView(double start, double span, double out[2][2]) const;
  bool BoxVisible(const TBspBox& box) const;
  void VisitSubsector(int32_t index);

  TMapBsp bsp_;
  struct TLineInfo {
    int32_t front_sector[2] = {-1, -1};  // sector of the right and left sides
  };
  std::vector<TLineInfo> lines_;
  std::vector<TMapSector> sectors_;
  int32_t line_count_ = 0, sector_count_ = 0;
  std::vector<uint32_t> line_seen_, sector_seen_;
  std::vector<int32_t> line_rank_, sector_rank_;
  std::vector<uint8_t> line_in_tree_, sector_in_tree_;
  uint32_t stamp_ = 0;
  std::map<double, double> hidden_;
  // Children still to visit; the box is checked when the step is taken.
  struct TStep {
    int32_t child;
    const TBspBox* box;
  };
  std::vector<TStep> steps_;
  TBspEye eye_;
  int32_t subsectors_visited_ = 0;
};

}  // namespace kestrane
