// The floors of real maps: over every sector of every map of freedoom1 and
// freedoom2 whose sides close, the floor triangles cover exactly the area the
// sides enclose (outline minus holes) and never one another. Every map of both
// WADs builds.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>

#include "archives/doom_geometry.h"
#include "archives/doom_map.h"
#include "archives/game_wad.h"
#include "archives/map_walk.h"
#include "map_fixtures.h"

using namespace kestrane;
using namespace kestrane::test;
namespace fs = std::filesystem;

namespace {

const std::string kDoomDir = "/usr/share/games/doom/";

struct Loaded {
  TDoomMap map;
  TMapGeometry geometry;
};

Loaded Load(const std::string& wad_path, const std::string& name) {
  TGameWad wad(wad_path);
  Loaded l{ReadDoomMap(wad, wad_path, name, DetectWadKind(wad_path)), {}};
  TMapTextureDirectory dir;
  dir.Read(wad);
  l.geometry = BuildMapGeometry(l.map, dir, 32);
  return l;
}

// The names of the maps in a WAD, in directory order.
std::vector<std::string> MapNames(const std::string& wad_path) {
  TGameWad wad(wad_path);
  std::vector<std::string> names;
  for (int i = 0; i < wad.Count(); ++i)
    if (IsMapMarker(LumpName(wad.Lump(i).name))) names.push_back(LumpName(wad.Lump(i).name));
  return names;
}

// Whether a sector's edges form closed loops (every vertex is left as often
// as it is reached): only then does it enclose an area to compare with.
bool EdgesClose(const std::vector<TMapEdge>& edges, int sector) {
  std::map<int32_t, int> balance;
  for (const TMapEdge& e : edges)
    if (e.sector == sector) {
      ++balance[e.start];
      --balance[e.end];
    }
  for (auto [v, b] : balance)
    if (b != 0) return false;
  return !balance.empty();
}

}  // namespace

TEST(DoomMapCorpus, FloorsCoverEverySectorExactlyOnce) {
  for (const char* wad : {"freedoom1.wad", "freedoom2.wad"}) {
    const std::string path = kDoomDir + wad;
    if (!fs::exists(path)) GTEST_SKIP() << path << " is missing (Debian package freedoom)";
    for (const std::string& map : MapNames(path)) {
      SCOPED_TRACE(std::string(wad) + " " + map);
      const Loaded l = Load(path, map);
      ASSERT_FALSE(l.geometry.sectors.empty());
      for (size_t s = 0; s < l.geometry.sectors.size(); ++s) {
        const TSectorGeometry& g = l.geometry.sectors[s];
        const int sector = static_cast<int>(s);
        if (!EdgesClose(l.geometry.edges, sector)) {
          // Nothing to compare with; such a sector may still be closed by the
          // importer's rules, but it must not stay silent about it.
          EXPECT_NE(g.outcome, TSectorOutcome::soTooComplex) << "sector " << s;
          continue;
        }
        const double want = SectorArea(l.geometry.edges, l.map.vertices, sector);
        if (want == 0) {
          // Sides drawn there and back enclose nothing: no floor to lay.
          EXPECT_EQ(g.outcome, TSectorOutcome::soNoPieces) << "sector " << s;
          continue;
        }
        if (g.outcome != TSectorOutcome::soSurfaces) {
          ADD_FAILURE() << "sector " << s << ": " << SectorOutcomeText(g.outcome);
          continue;
        }
        const std::vector<Triangle> tris = BatchTriangles(g, l.map.vertices);
        const double got = TrianglesArea(tris);
        EXPECT_NEAR(got, want, want * 0.001) << "sector " << s;
        auto [i, j] = FirstOverlap(tris);
        EXPECT_EQ(i, -1) << "sector " << s << ": triangles " << i << " and " << j << " overlap";
      }
    }
  }
}

TEST(DoomMapCorpus, EveryMapOfBothWadsBuilds) {
  for (const char* wad : {"freedoom1.wad", "freedoom2.wad"}) {
    const std::string path = kDoomDir + wad;
    if (!fs::exists(path)) GTEST_SKIP() << path << " is missing (Debian package freedoom)";
    TGameWad w(path);
    int maps = 0;
    for (int i = 0; i < w.Count(); ++i) {
      const std::string name = LumpName(w.Lump(i).name);
      if (!IsMapMarker(name)) continue;
      ++maps;
      const Loaded l = Load(path, name);
      size_t with = 0;
      for (const TSectorGeometry& g : l.geometry.sectors) {
        EXPECT_NE(g.outcome, TSectorOutcome::soTooComplex) << wad << " " << name;
        with += g.outcome == TSectorOutcome::soSurfaces;
      }
      EXPECT_GT(with, l.geometry.sectors.size() * 9 / 10) << wad << " " << name;
      EXPECT_FALSE(l.geometry.walls.empty()) << wad << " " << name;
    }
    EXPECT_EQ(maps, std::string(wad) == "freedoom1.wad" ? 36 : 32);
  }
}

// Every map of freedoom2 walked from its player start in 8 directions, a
// few units a move: no move crosses a line the player cannot pass, and the
// walk's sector look-up (lines by bands of y) agrees with the whole-map one
// at every thing and wherever the walk ends.
TEST(MapWalkCorpus, WalksFromEveryStartStayBehindTheWalls) {
  const std::string path = kDoomDir + "freedoom2.wad";
  if (!fs::exists(path)) GTEST_SKIP() << "freedoom is not installed";
  TGameWad wad(path);
  int maps = 0;
  for (int i = 0; i < wad.Count(); ++i) {
    const std::string name = LumpName(wad.Lump(i).name);
    if (!IsMapMarker(name)) continue;
    SCOPED_TRACE(name);
    ++maps;
    const TDoomMap map = ReadDoomMap(wad, path, name, DetectWadKind(path));
    const TMapWalk walk(map);
    for (const TMapThing& t : map.things) ASSERT_EQ(walk.Probe(t.x, t.y, 0).sector, SectorAt(map, t.x, t.y));
    const TMapThing* start = FindPlayerStart(map);
    ASSERT_NE(start, nullptr);
    for (int k = 0; k < 8; ++k) {
      const double a = k * std::numbers::pi / 4;
      TWalkState s{static_cast<double>(start->x), static_cast<double>(start->y), 0, 0};
      s.z = walk.Probe(s.x, s.y, 0).floor;
      for (int step = 0; step < 160; ++step) {
        const TWalkState was = s;
        walk.Move(s, 6 * std::cos(a), 6 * std::sin(a));
        ASSERT_EQ(BlockingLinesCrossed(map, was.x, was.y, s.x, s.y, was.z), 0)
            << "direction " << k << " from " << was.x << ", " << was.y << " to " << s.x << ", " << s.y;
        walk.Fall(s, 1.0 / 35);
      }
      const int sector = SectorAt(map, s.x, s.y);
      ASSERT_GE(sector, 0);
      EXPECT_EQ(walk.Probe(s.x, s.y, s.z).sector, sector);
      EXPECT_GE(s.z, map.sectors[static_cast<size_t>(sector)].floor);
    }
  }
  EXPECT_EQ(maps, 32);
}
