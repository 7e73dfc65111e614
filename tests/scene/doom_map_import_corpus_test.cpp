// Every map of both freedoom WADs imports into a scene (one that records the
// hand-over); the sectors left without any surface are printed with the
// reason, for the importer's notes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "archives/doom_geometry.h"
#include "archives/game_wad.h"
#include "scene/doom_map_import.h"
#include "scene/map_sky.h"
#include "scene/recording_device.h"
#include "scene/scene.h"
#include "tests/scene/recording_scene.h"

using namespace kestrane;
using namespace kestrane::testing;

TEST(DoomMapImportCorpus, EveryFreedoomMapImports) {
  for (const char* name : {"freedoom1.wad", "freedoom2.wad"}) {
    const std::string path = std::string("/usr/share/games/doom/") + name;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing (Debian package freedoom)";
    TGameWad w(path);
    int maps = 0;
    for (int i = 0; i < w.Count(); ++i) {
      const std::string map = LumpName(w.Lump(i).name);
      if (!IsMapMarker(map)) continue;
      ++maps;
      RecordingScene scene;
      ASSERT_NO_THROW(ImportDoomMap(scene, path, path, map, 32, 0.3f, true)) << name << " " << map;
      EXPECT_FALSE(scene.Merged(kKindQuadrangle).empty());
      EXPECT_FALSE(scene.Merged(kKindPolygon).empty());
      TDoomMap m = ReadDoomMap(path, map, DetectWadKind(path));
      TMapTextureDirectory dir;
      const TMapGeometry g = BuildMapGeometry(m, dir, 32);
      for (size_t s = 0; s < g.sectors.size(); ++s) {
        const bool sky = IsSkyFlat(m.sectors[s].floor_flat) && IsSkyFlat(m.sectors[s].ceiling_flat);
        if (g.sectors[s].outcome != TSectorOutcome::soSurfaces || sky)
          std::printf("%s %s sector %zu: %s\n", name, map.c_str(), s,
                      sky && g.sectors[s].outcome == TSectorOutcome::soSurfaces
                          ? "sky floor and ceiling"
                          : SectorOutcomeText(g.sectors[s].outcome));
        EXPECT_NE(g.sectors[s].outcome, TSectorOutcome::soTooComplex) << name << " " << map << " " << s;
      }
    }
    EXPECT_GT(maps, 30);
  }
}

// The map's walls and flats stay in the device's vertex buffers: the first
// frame hands every vertex over, the second none.
// Walls, flats and the sky (its backdrop and the sky surfaces) stay on the
// device: a second frame of an unchanged map sends no vertices, whether the
// map is drawn plainly or as played (the things' sprites, left out here, are
// the only immediate draws then).
TEST(DoomMapImportCorpus, SecondFrameOfAnUnchangedMapSendsNoVertices) {
  const std::string path = "/usr/share/games/doom/freedoom2.wad";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is missing (Debian package freedoom)";
  TMapView view;
  ASSERT_TRUE(MapPlayerView(path, "MAP01", kMapImportScale, view));
  // No sky is in sight from the start; from this place in a yard it is,
  // looking up.
  const TDoomMap map = ReadDoomMap(path, "MAP01", DetectWadKind(path));
  const int yard = SectorAt(map, 1320, 688);
  ASSERT_GE(yard, 0);
  const D3DVECTOR in_yard = MapToScene(1320, 688, map.sectors[static_cast<size_t>(yard)].floor + 41, kMapImportScale);
  for (const bool as_played : {false, true}) {
    SCOPED_TRACE(as_played ? "with sky" : "plain");
    TRecordingDXDraw dx;
    dx.Device().SetKeepVertices(false);
    TD3DScene scene(&dx);
    scene.WantMapScenery = as_played;
    scene.LoadFromWad(path, "MAP01");
    scene.ShowMapThings = false;
    ASSERT_EQ(scene.MapSky != nullptr, as_played);
    scene.InitPosition(as_played ? in_yard : view.position);
    scene.InitRotation(as_played ? MakeVector(-0.6f, 0, 0) : view.rotation);
    scene.RenderFrame(0);
    EXPECT_GT(dx.Device().FrameVertexBytes(), 100000u);
    if (as_played) {
      const auto draws = dx.Device().Draws();
      EXPECT_TRUE(std::any_of(draws.begin(), draws.end(), [&](const TDeviceCall& d) {
        return d.texture == scene.MapSky->Texture();
      })) << "the backdrop is drawn";
    }
    dx.Device().ClearCalls();
    scene.RenderFrame(0);
    EXPECT_EQ(dx.Device().FrameVertexBytes(), 0u);
    EXPECT_FALSE(dx.Device().Draws().empty());
  }
}
