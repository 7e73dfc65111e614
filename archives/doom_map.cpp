/*
 * Reads one map of a WAD into TDoomMap records, reads the wall texture directory, and answers
 * which sector holds a point. ReadDoomMap decodes sectors before sides and sides before lines.
 * Each later record is therefore checked against the counts of the earlier ones, and a bad index
 * becomes -1 or an invalid line. SectorAt casts a ray in +x over all lines, or over a given
 * subset, and takes the sector of the side facing the point on the nearest line it meets.
 */
#include "archives/doom_map.h"

#include <cmath>
#include <limits>

#include "archives/archive_messages.h"
#include "archives/game_wad.h"
#include "core/binary_reader.h"
#include "core/exception.h"
#include "core/strutil.h"
#include "core/tr.h"

namespace kestrane {

namespace {

std::string NameField(BinaryReader& r) { return LumpName(r.Name(8)); }

}  // namespace

// The E form checks only the length 4 and the first three characters, so the fourth may be
// anything; the MAP form needs exactly five characters, MAP00 to MAP39.
bool IsMapMarker(std::string_view n) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (n.size() == 4 && n[0] == 'E' && n[1] >= '1' && n[1] <= '6' && n[2] == 'M') return true;
  return n.size() == 5 && n[0] == 'M' && n[1] == 'A' && n[2] == 'P' && n[3] >= '0' && n[3] <= '3' && digit(n[4]);
}

bool IsTextureSet(std::string_view name) { return !name.empty() && name != "-"; }

bool IsSkyFlat(std::string_view name) {
  if (name == "F_SKY" || name == "F_SKY1") return true;
  return name.size() == 8 && name.substr(0, 7) == "F_SKY00" && name[7] >= '0' && name[7] <= '9';
}

int SectorGrey(uint8_t light, float brightness) {
  // In double: 0.3f x 255 + 0.7f x 160 is 188.5000011, which single precision
  // would round to 188.5 and then to the even 188.
  const double b = brightness;
  // Blends from the sector's light at brightness 0 to white at 1; for example light 128 at 0.5
  // gives 127.5 + 64 = 191.5, which nearbyint rounds to the even 192 under the default rounding
  // mode.
  return static_cast<int>(std::nearbyint(b * 255.0 + (1.0 - b) * light));
}

// Hexen things add a thing id and a height, and Hexen lines put the side indices two bytes later;
// the other sizes are the same for every kind.
TMapRecordSizes MapRecordSizes(TWadKind wad_kind) {
  const bool hexen = HasHexenLumps(wad_kind);
  return {.thing = hexen ? 20u : 10u,
          .line = hexen ? 16u : 14u,
          .side = 30,
          .vertex = 4,
          .sector = 26,
          .seg = 12,
          .subsector = 4};
}

TDoomMap ReadDoomMap(TGameWad& wad, const std::string& file_name, const std::string& map_name, TWadKind wad_kind) {
  auto missing = [&]() { return Exception(Format(Tr(msg::kMapNotFound), map_name.c_str(), file_name.c_str())); };
  TDoomMap map;
  map.name = map_name;
  map.wad_kind = wad_kind;
  const int marker = wad.FindNormal(UpperCase(map_name));
  if (marker < 0) throw missing();
  // Each map lump is the first of its name after the marker; a lump missing
  // before the directory ends means the map is not (wholly) in the file.
  auto lump = [&](const char* name) {
    const int i = wad.FindNormal(name, marker + 1);
    if (i < 0) throw missing();
    return wad.ReadLump(i);
  };
  const bool hexen = HasHexenLumps(wad_kind);
  const TMapRecordSizes size = MapRecordSizes(wad_kind);
  // For a kind that is no game WAD, things and linedefs stay empty, so their loops below run zero
  // times and the map has no things or lines.
  const bool lines_too = IsGameWad(wad_kind);
  std::vector<uint8_t> things, linedefs;
  if (lines_too) {
    things = lump("THINGS");
    linedefs = lump("LINEDEFS");
  }
  std::vector<uint8_t> sidedefs = lump("SIDEDEFS");
  std::vector<uint8_t> vertexes = lump("VERTEXES");
  std::vector<uint8_t> segs = lump("SEGS");
  std::vector<uint8_t> ssectors = lump("SSECTORS");
  std::vector<uint8_t> sectors = lump("SECTORS");

  for (size_t at = 0; at + size.thing <= things.size(); at += size.thing) {
    BinaryReader r(things.data() + at, size.thing);
    TMapThing t;
    if (hexen) r.Skip(2);  // thing id
    t.x = r.I16();
    t.y = r.I16();
    if (hexen) r.Skip(2);  // height
    t.angle = r.I16();
    t.type = r.I16();
    t.flags = r.U16();
    map.things.push_back(t);
  }

  for (size_t at = 0; at + size.vertex <= vertexes.size(); at += size.vertex) {
    BinaryReader r(vertexes.data() + at, size.vertex);
    TMapVertex v;
    v.x = r.I16();
    v.y = r.I16();
    map.vertices.push_back(v);
  }

  for (size_t at = 0; at + size.sector <= sectors.size(); at += size.sector) {
    BinaryReader r(sectors.data() + at, size.sector);
    TMapSector s;
    s.floor = r.I16();
    s.ceiling = r.I16();
    s.floor_flat = NameField(r);
    s.ceiling_flat = NameField(r);
    s.light = static_cast<uint8_t>(r.I16() & 0xFF);
    map.sectors.push_back(std::move(s));
  }

  // Every loop takes whole records only, dropping a short tail. Sectors come first so that each
  // side's sector index can be checked here.
  const int32_t sector_count = static_cast<int32_t>(map.sectors.size());
  for (size_t at = 0; at + size.side <= sidedefs.size(); at += size.side) {
    BinaryReader r(sidedefs.data() + at, size.side);
    TMapSide s;
    s.x_offset = r.I16();
    s.y_offset = r.I16();
    s.upper = NameField(r);
    s.lower = NameField(r);
    s.middle = NameField(r);
    s.sector = r.I16();
    if (s.sector < 0 || s.sector >= sector_count) s.sector = -1;
    map.sides.push_back(std::move(s));
  }

  const int32_t vertex_count = static_cast<int32_t>(map.vertices.size());
  const int32_t side_count = static_cast<int32_t>(map.sides.size());
  // A side index survives only if it lies inside SIDEDEFS and that side names a sector, so each
  // side of a line is either usable or -1.
  auto side_index = [&](int32_t s) {
    return s >= 0 && s < side_count && map.sides[static_cast<size_t>(s)].sector >= 0 ? s : -1;
  };
  for (size_t at = 0; at + size.line <= linedefs.size(); at += size.line) {
    BinaryReader r(linedefs.data() + at, size.line);
    TMapLine l;
    l.start = r.I16();
    l.end = r.I16();
    l.flags = r.I16();
    // Moves to byte 10 (Doom) or 12 (Hexen) of the record, where the right and left side indices
    // lie.
    r.Seek(hexen ? 12 : 10);
    l.right = side_index(r.I16());
    l.left = side_index(r.I16());
    // A line with a bad vertex is still pushed, marked invalid, so line indices keep matching
    // LINEDEFS; SectorByRay passes such lines over.
    l.valid = l.start >= 0 && l.start < vertex_count && l.end >= 0 && l.end < vertex_count;
    map.lines.push_back(l);
  }
  map.seg_count = static_cast<int32_t>(segs.size() / size.seg);
  map.subsector_count = static_cast<int32_t>(ssectors.size() / size.subsector);
  return map;
}

TDoomMap ReadDoomMap(const std::string& map_file, const std::string& map_name, TWadKind wad_kind) {
  TGameWad wad(map_file);
  return ReadDoomMap(wad, map_file, map_name, wad_kind);
}

// Clears first, so reading again replaces the directory. A texture name repeated within or across
// TEXTURE1 to TEXTURE3 keeps its first definition, so TEXTURE1 wins over the later lumps.
void TMapTextureDirectory::Read(TGameWad& wad) {
  list_.clear();
  index_.clear();
  for (const char* name : {"TEXTURE1", "TEXTURE2", "TEXTURE3"}) {
    int found = -1;
    for (int i = 0; i < wad.Count(); ++i) {
      const std::string n = LumpName(wad.Lump(i).name);
      if (n == name) {
        found = i;
        break;
      }
      if (IsMapMarker(n)) i += 10;  // a map's own lumps are never texture lumps
    }
    if (found < 0) continue;
    const std::vector<uint8_t> data = wad.ReadLump(found);
    const int64_t lump_offset = wad.Lump(found).offset;
    BinaryReader r(data.data(), data.size());
    if (!r.Has(4)) continue;
    const int64_t count = r.I32();
    if (count <= 0) continue;
    // Offsets the lump cannot hold are not there.
    const int64_t listed = std::min<int64_t>(count, static_cast<int64_t>(r.Remaining() / 4));
    for (int64_t k = 0; k < listed; ++k) {
      const uint32_t at = r.U32();
      // Each offset names a 22-byte record counted from the lump's start; a record that does not
      // fit wholly inside the lump is passed over.
      if (!r.Contains(at, 22)) continue;
      BinaryReader d = r.Sub(at, 22);
      TMapTextureSize t;
      const std::string n = LumpName(d.Name(8));
      d.Skip(4);
      t.width = d.I16();
      t.height = d.I16();
      d.Skip(4);
      t.patch_count = d.I16();
      t.file_offset = lump_offset + at;
      if (index_.emplace(n, list_.size()).second) list_.emplace_back(n, t);
    }
  }
}

const TMapTextureSize* TMapTextureDirectory::Find(std::string_view name) const {
  auto it = index_.find(std::string(name));
  return it == index_.end() ? nullptr : &list_[it->second].second;
}

const TMapThing* FindPlayerStart(const TDoomMap& map) {
  for (const TMapThing& t : map.things)
    if (t.type == 1) return &t;
  return nullptr;
}

namespace {

// The sector rule over the lines `line_at(k)` names for k < count.
template <class LineAt>
int SectorByRay(const TDoomMap& map, double x, double y, size_t count, LineAt line_at) {
  // best is the x of the nearest crossing so far; a crossing at or past it is skipped, so of two
  // lines crossing at the same x the earlier one wins.
  double best = std::numeric_limits<double>::infinity();
  int sector = -1;
  for (size_t k = 0; k < count; ++k) {
    const TMapLine& l = map.lines[line_at(k)];
    if (!l.valid || (l.right < 0 && l.left < 0)) continue;
    const TMapVertex& p = map.vertices[static_cast<size_t>(l.start)];
    const TMapVertex& q = map.vertices[static_cast<size_t>(l.end)];
    const double y0 = p.y, y1 = q.y;
    if (y0 == y1) continue;  // parallel to the ray
    // Half-open in y so a ray through a vertex meets one of its two lines.
    if ((y < y0) == (y < y1)) continue;
    // hit is the line's x at the ray's height. With y = 5, a line from y 0 to 5 is skipped while
    // one from 5 to 10 is kept, so a vertex on the ray is counted once.
    const double hit = p.x + (y - y0) * (q.x - p.x) / (y1 - y0);
    // A crossing exactly at x counts, so a point lying on a line takes that line.
    if (hit < x || hit >= best) continue;
    // The right side of a line lies to the right of start -> end.
    const double cross = (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
    // A missing facing side makes the answer -1, and since best moves to this hit, no farther line
    // can replace it.
    const int side = cross < 0 ? l.right : l.left;
    best = hit;
    sector = side < 0 ? -1 : map.sides[static_cast<size_t>(side)].sector;
  }
  return sector;
}

}  // namespace

int SectorAt(const TDoomMap& map, double x, double y) {
  return SectorByRay(map, x, y, map.lines.size(), [](size_t k) { return k; });
}

int SectorAt(const TDoomMap& map, double x, double y, const std::vector<int32_t>& lines) {
  return SectorByRay(map, x, y, lines.size(), [&](size_t k) { return static_cast<size_t>(lines[k]); });
}

}  // namespace kestrane
