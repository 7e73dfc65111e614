#pragma once
// A game map drawn by what can be seen. The import merges walls and flats by
// texture into a few large polygons; kept beside the scene, this knows which
// vertex range of which polygon each wall (by its line) and each floor or
// ceiling (by its sector) took. Each frame the BSP visit finds the lines and
// sectors in view, and every polygon draws only their ranges, in one device
// call per pass, the polygons nearest the eye first. The scene's objects,
// scene files and saved imports are unchanged by it: without a usable BSP, or
// for a polygon edited since the import in a way that moved its vertices,
// everything is drawn whole.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "archives/doom_bsp.h"

namespace kestrane {

class TD3DScene;
class TD3DPolygon;

// Where a record handed to the scene's AddPolygonMerged went: the polygon and
// the vertex range it took (polygon nullptr: an object of another kind).
struct TMergePlace {
  TD3DPolygon* polygon = nullptr;
  int32_t first = 0, count = 0;
};

class TMapDrawing {
 public:
  // outcome other than bspOk: the map is drawn whole (Culls false).
  TMapDrawing(TMapBsp bsp, TBspOutcome outcome, const TDoomMap& map, int32_t scale);
  ~TMapDrawing();

  // A wall of line (sector -1) or a floor or ceiling of sector (line -1)
  // that the scene placed as place says.
  void AddPiece(const TMergePlace& place, int32_t line, int32_t sector);

  bool Culls() const { return visibility_ != nullptr; }
  TBspOutcome Outcome() const { return outcome_; }

  // Draws the scene's objects: map polygons by what the scene's camera sees,
  // every other object whole. False (nothing drawn) when the map has no
  // usable BSP: the scene then draws its objects itself.
  bool DrawObjects(TD3DScene& scene);

  // The eye of the scene's camera in map units (the widest projection the
  // viewer uses; every direction when the view takes in straight up or down).
  static TBspEye EyeOf(TD3DScene& scene, int32_t scale);

  // Of the last DrawObjects: map polygons drawn in part or whole, and their
  // vertex ranges handed to the device.
  int32_t LastPolygonsDrawn() const { return last_polygons_; }
  int32_t LastRangesDrawn() const { return last_ranges_; }
  // Objects drawn whole by the last DrawObjects: those not of the map, and
  // map polygons whose pieces no longer hold.
  int32_t LastWholeDrawn() const { return last_whole_; }
  const TBspVisibility* Visibility() const { return visibility_.get(); }

 private:
  struct TPiece {
    int32_t first = 0, count = 0;
    int32_t line = -1, sector = -1;
  };
  struct TPolygonPieces {
    uint64_t serial = 0;           // the polygon's, to know it again
    uint64_t layout = 0;           // its layout version when the last piece came
    bool valid = true;             // false: a piece came under another layout
    bool first_was_whole = false;  // the first piece was the whole polygon
    std::vector<TPiece> pieces;
  };
  bool PieceSeen(const TPiece& p) const;
  // When the last visit first met the piece's line or sector (the largest
  // rank for one the tree does not know).
  int32_t PieceRank(const TPiece& p) const;
  // A polygon to draw: its ranges in firsts_/counts_ [begin, end).
  struct TQueued {
    TD3DPolygon* polygon;
    int32_t rank;
    size_t begin, end;
  };

  TBspOutcome outcome_;
  int32_t scale_;
  std::unique_ptr<TBspVisibility> visibility_;
  std::unordered_map<const TD3DPolygon*, TPolygonPieces> polygons_;
  std::vector<uint32_t> firsts_, counts_;
  std::vector<TQueued> queued_;
  int32_t last_polygons_ = 0, last_ranges_ = 0, last_whole_ = 0;
  bool logged_ = false;
};

}  // namespace kestrane
