#pragma once
// One map of a Doom-family game WAD as plain records: the seven map lumps
// (Doom and Hexen layouts), the WAD's texture directory, and the queries the
// viewer needs to stand in a map (the first player start, the sector under a
// point). The geometry built from these is in doom_geometry.h; turning it into
// scene objects is the scene's business (scene/doom_map_import.h).
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archives/wad_kind.h"

namespace kestrane {

class TGameWad;

struct TMapVertex {
  int32_t x = 0, y = 0;
};

// A line: vertex indices and side indices already checked against the map's
// counts. A side that does not exist (or names no sector) reads as -1; a line
// with a vertex outside VERTEXES has valid == false and is passed over.
struct TMapLine {
  int32_t start = 0, end = 0;
  int32_t flags = 0;
  int32_t right = -1, left = -1;
  bool valid = true;
};
inline constexpr int32_t kLineTwoSided = 4;

struct TMapSide {
  int32_t x_offset = 0, y_offset = 0;
  std::string upper, lower, middle;  // normal forms
  int32_t sector = -1;               // -1 when outside SECTORS
};

struct TMapSector {
  int32_t floor = 0, ceiling = 0;
  std::string floor_flat, ceiling_flat;  // normal forms
  uint8_t light = 0;                     // the low byte of the light level
};

struct TMapThing {
  int32_t x = 0, y = 0, angle = 0, type = 0;
  int32_t flags = 0;  // skill, mode and ambush bits, as the layout stores them
};

struct TDoomMap {
  std::string name;  // as asked for
  TWadKind wad_kind = TWadKind::Doom;
  std::vector<TMapThing> things;
  std::vector<TMapLine> lines;
  std::vector<TMapSide> sides;
  std::vector<TMapVertex> vertices;
  std::vector<TMapSector> sectors;
  int32_t seg_count = 0, subsector_count = 0;
};

// E<1-6>M<any> or MAP<0-3><0-9>, the name ending there.
bool IsMapMarker(std::string_view lump_name);
// Set: a normal form that is neither empty nor "-".
bool IsTextureSet(std::string_view name);
// F_SKY, F_SKY1, F_SKY000 ... F_SKY009.
bool IsSkyFlat(std::string_view name);
// The grey level g of RGB(g, g, g) a sector is lit with.
int SectorGrey(uint8_t light, float brightness);

// Reads the map's lumps from the map file: the first entry named map_name
// (normal form) marks the map, and each map lump is the first entry of its name
// after the marker. Layouts follow wad_kind (MapRecordSizes; a kind that is no
// game WAD: no THINGS or LINEDEFS). Raises Exception with "map not found" text
// when the marker or one of the seven lumps is missing.
TDoomMap ReadDoomMap(TGameWad& map_file, const std::string& file_name, const std::string& map_name, TWadKind wad_kind);
TDoomMap ReadDoomMap(const std::string& map_file, const std::string& map_name, TWadKind wad_kind);

// The bytes of one record of each map lump in the layout a WAD kind stores its
// maps in (Hexen's things and lines are longer; HasHexenLumps).
struct TMapRecordSizes {
  size_t thing, line, side, vertex, sector, seg, subsector;
};
TMapRecordSizes MapRecordSizes(TWadKind wad_kind);

// Width and height of the WAD's wall textures (TEXTURE1, TEXTURE2, TEXTURE3,
// each the first lump of its name found outside a map's ten lumps).
struct TMapTextureSize {
  int32_t width = 0, height = 0, patch_count = 0;
  int64_t file_offset = 0;
};
class TMapTextureDirectory {
 public:
  void Read(TGameWad& wad);
  // The first definition of the name (normal form), or nullptr.
  const TMapTextureSize* Find(std::string_view name) const;
  size_t Count() const { return list_.size(); }

 private:
  std::vector<std::pair<std::string, TMapTextureSize>> list_;
  std::unordered_map<std::string, size_t> index_;
};

// The first player-1 start (THINGS type 1), or nullptr.
const TMapThing* FindPlayerStart(const TDoomMap& map);
// The sector holding map point (x, y): the side facing the point of the
// nearest line met going from the point in the +x direction; -1 outside.
int SectorAt(const TDoomMap& map, double x, double y);
// The same rule among the given lines only (those a ray at y can meet: a
// walk keeps them by bands of y).
int SectorAt(const TDoomMap& map, double x, double y, const std::vector<int32_t>& lines);

}  // namespace kestrane
