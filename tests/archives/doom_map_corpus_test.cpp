// The floors of real maps: over every sector of freedoom2 MAP01 and freedoom1
// E1M1, the floor triangles cover exactly the area the sector's sides enclose
// (outline minus holes) and never one another. Every map of both WADs builds.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "archives/doom_geometry.h"
#include "archives/doom_map.h"
#include "archives/game_wad.h"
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
  for (auto [wad, map] : {std::pair{"freedoom2.wad", "MAP01"}, std::pair{"freedoom1.wad", "E1M1"}}) {
    SCOPED_TRACE(std::string(wad) + " " + map);
    const std::string path = kDoomDir + wad;
    if (!fs::exists(path)) GTEST_SKIP() << path << " is missing (Debian package freedoom)";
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
      ASSERT_EQ(g.outcome, TSectorOutcome::soSurfaces) << "sector " << s << ": " << SectorOutcomeText(g.outcome);
      const std::vector<Triangle> tris = BatchTriangles(g, l.map.vertices);
      const double want = SectorArea(l.geometry.edges, l.map.vertices, sector);
      const double got = TrianglesArea(tris);
      EXPECT_NEAR(got, want, want * 0.001) << "sector " << s;
      auto [i, j] = FirstOverlap(tris);
      EXPECT_EQ(i, -1) << "sector " << s << ": triangles " << i << " and " << j << " overlap";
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
