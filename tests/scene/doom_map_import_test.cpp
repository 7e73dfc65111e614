// Map import as the scene sees it: which textures it asks for, which merge
// targets it makes, and the quadrangle and polygon records it hands over, in
// order. A scene that records those calls stands in for the merging.
#include "scene/doom_map_import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "archives/doom_geometry.h"
#include "archives/entry_reference.h"
#include "archives/game_wad.h"
#include "core/exception.h"
#include "scene/polygon_info.h"
#include "scene/scene.h"
#include "tests/archives/map_fixtures.h"
#include "tests/scene/recording_scene.h"

using namespace kestrane;
using namespace kestrane::test;
using namespace kestrane::testing;

namespace {

// Builds a one-sector room, 64 by 128 map units, with floor 0 and ceiling 96, closed by one loop
// of four edges; the flat names can be swapped so the sky cases reuse the same room.
MapSpec SquareRoom(const std::string& floor = "FLOOR0_1", const std::string& ceiling = "CEIL1_1") {
  MapSpec m;
  MapSectorSpec s;
  s.floor = 0;
  s.ceiling = 96;
  s.floor_flat = floor;
  s.ceiling_flat = ceiling;
  m.AddSector(s);
  m.Loop({{0, 0}, {0, 128}, {64, 128}, {64, 0}}, 0);
  return m;
}

// Checks each axis on its own with EXPECT_FLOAT_EQ, so a failure names the component that is off.
void ExpectVector(const D3DVECTOR& v, float x, float y, float z) {
  EXPECT_FLOAT_EQ(v.x, x);
  EXPECT_FLOAT_EQ(v.y, y);
  EXPECT_FLOAT_EQ(v.z, z);
}

}  // namespace

// The expected values fit x 64 / 32 = 2, the map's y becoming scene z as 128 / 32 = 4, and height
// 96 becoming scene y as 96 / 32 stretched by 4/3 = 4.
TEST(DoomMapImport, MapPointsBecomeScenePositions) { ExpectVector(MapToScene(64, 128, 96, 32), 2, 4, 4); }

TEST(DoomMapImport, SquareRoomHandsOverTexturesTargetsWallsFloorAndCeiling) {
  TempDir t;
  const std::string wad = t.Write("room.wad", MakeMapWad(SquareRoom()));
  RecordingScene scene;
  // CEIL1_1 is left out of present so the ceiling takes the path for a texture the scene lacks;
  // LastId 41 makes every record of the map get id 42.
  scene.present = {"FLOOR0_1", "STARTAN3"};  // CEIL1_1 is not in the WAD
  scene.LastId = 41;
  ImportDoomMap(scene, wad, "", "map01", 32, 0.3f, true);

  std::vector<std::string> order;
  // Merge calls carry their kind number, so walls and flats can be told apart in one flat list of
  // call names.
  for (const ImportCall& c : scene.calls) order.push_back(c.what + (c.what == "merge" ? std::to_string(c.kind) : ""));
  // One textures request, three targets requests (the floor flat and two for the wall texture),
  // four walls from the loop's four edges, the floor and ceiling flats, then delete last.
  EXPECT_EQ(order, (std::vector<std::string>{"textures", "targets", "targets", "targets", "merge2", "merge2", "merge2",
                                             "merge2", "merge4", "merge4", "delete"}));
  // Names come in first-use order: floor flat, ceiling flat, then the wall texture.
  EXPECT_EQ(scene.calls[0].names, (std::vector<std::string>{"FLOOR0_1", "CEIL1_1", "STARTAN3"}));
  // Held textures are named by a reference into the WAD: "->", the WAD path, "::", then the lump
  // name.
  const std::string ref = "->" + wad + "::";
  // Only the textures the scene holds get merge targets (CEIL1_1 is missing).
  EXPECT_EQ(scene.calls[1].names, (std::vector<std::string>{ref + "FLOOR0_1"}));
  EXPECT_TRUE(scene.calls[1].planar);
  EXPECT_FALSE(scene.calls[1].pairs);
  EXPECT_EQ(scene.calls[1].cull, 1);
  for (int k : {2, 3}) {
    EXPECT_EQ(scene.calls[k].names, (std::vector<std::string>{ref + "STARTAN3"}));
    EXPECT_FALSE(scene.calls[k].planar);
    EXPECT_TRUE(scene.calls[k].pairs);
  }
  EXPECT_EQ(scene.calls[2].cull, 1);
  EXPECT_EQ(scene.calls[3].cull, 3);

  const auto walls = scene.Merged(kKindQuadrangle);
  const TD3DQuadrangleInfo& w = walls[0]->quad;  // from (0, 0) to (0, 128)
  EXPECT_EQ(w.Id, 42);
  EXPECT_EQ(w.TextureName, ref + "STARTAN3");
  EXPECT_EQ(w.Flags, 1);
  EXPECT_EQ(w.Transparent, 1);
  EXPECT_EQ(w.Color0, 0xBDBDBDu) << "grey 189 of light 160 at brightness 0.3";
  EXPECT_EQ(w.Color3, w.Color0);
  ExpectVector(w.Corner0, 0, 4, 0);
  ExpectVector(w.Corner1, 0, 4, 4);
  ExpectVector(w.Corner2, 0, 0, 0);
  ExpectVector(w.Corner3, 0, 0, 4);
  EXPECT_FLOAT_EQ(w.TexRepeatU, 1);      // 128 / 128: not in the texture directory
  EXPECT_FLOAT_EQ(w.TexRepeatV, 0.75f);  // 96 / 128

  const auto flats = scene.Merged(kKindPolygon);
  const TD3DPolygonInfo& floor = flats[0]->poly;
  EXPECT_EQ(floor.Id, 42u) << "one id for every record of the map";
  EXPECT_EQ(floor.PrimitiveType, kPrimitiveTriangleStrip);
  EXPECT_EQ(floor.VertexCount, 4);
  EXPECT_EQ(floor.Textures[0], ref + "FLOOR0_1");
  EXPECT_EQ(floor.Textures[1], "");
  EXPECT_EQ(floor.TextureCount, 1);
  EXPECT_TRUE(floor.PlanarMapping);
  EXPECT_EQ(floor.Passes, 16);
  EXPECT_EQ(floor.CullMode, 1u);
  EXPECT_EQ(floor.Color, 0xBDBDBDu);
  EXPECT_FLOAT_EQ(floor.TexRepeatU, 0.5f);  // scale / 64
  EXPECT_FLOAT_EQ(floor.TexRepeatV, 0.5f);
  // Corners 0, 1, 3, 2 of the room at the floor.
  ExpectVector(floor.Positions[0], 0, 0, 0);
  ExpectVector(floor.Positions[1], 0, 0, 4);
  ExpectVector(floor.Positions[2], 2, 0, 0);
  ExpectVector(floor.Positions[3], 2, 0, 4);
  const TD3DPolygonInfo& ceiling = flats[1]->poly;
  // A missing texture keeps a plain file name with .BMP and no WAD reference.
  EXPECT_EQ(ceiling.Textures[0], "CEIL1_1.BMP") << "a texture the scene does not hold";
  // The ceiling sits at 96 map units, which is 4 after the 1/32 scale and the 4/3 stretch.
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(ceiling.Positions[static_cast<size_t>(k)].y, 4);
  EXPECT_FLOAT_EQ(ceiling.Positions[3].x, 2);
}

TEST(DoomMapImport, SkyFlatsGetNoSurfaceAndSomeFlatsPassOverBlack) {
  struct Case {
    std::string floor, ceiling;
    std::vector<std::string> textures;  // of the merged polygons, in order
    std::string second;                 // the floor's second texture
  } cases[] = {
      {"F_SKY1", "CEIL1_1", {"CEIL1_1.BMP"}, ""},
      {"FLOOR0_1", "F_SKY001", {"FLOOR0_1.BMP"}, ""},
      {"NUKAGE1", "F_SKY", {"NUKAGE1.BMP"}, "black"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.floor + " " + c.ceiling);
    TempDir t;
    const std::string wad = t.Write("sky.wad", MakeMapWad(SquareRoom(c.floor, c.ceiling)));
    RecordingScene scene;
    // With false as the last argument, no targets calls appear in any case.
    ImportDoomMap(scene, wad, wad, "MAP01", 32, 0.3f, false);
    std::vector<std::string> got;
    for (const ImportCall* p : scene.Merged(kKindPolygon)) got.push_back(p->poly.Textures[0]);
    EXPECT_EQ(got, c.textures);
    // With a sky floor the only polygon left is the ceiling, so there is no floor whose second
    // texture could be checked.
    if (c.floor != "F_SKY1") {
      EXPECT_EQ(scene.Merged(kKindPolygon)[0]->poly.Textures[1], c.second);
    }
    for (const ImportCall& call : scene.calls) EXPECT_NE(call.what, "targets") << "no merge targets asked for";
  }
}

TEST(DoomMapImport, TrianglesGoOutAsOneListAfterTheStrips) {
  // A triangular room beside a square one: the square is a strip, the
  // triangle waits for the list.
  TempDir t;
  // Sector 0 is a 64 by 64 square, and sector 1 is a right triangle of three corners to its right.
  MapSpec m;
  m.AddSector();
  m.AddSector();
  m.Loop({{0, 0}, {0, 64}, {64, 64}, {64, 0}}, 0);
  m.Loop({{128, 0}, {128, 64}, {192, 0}}, 1);
  const std::string wad = t.Write("tri.wad", MakeMapWad(m, "E1M1"));
  RecordingScene scene;
  ImportDoomMap(scene, wad, "", "E1M1", 64, 0.3f, false);
  const auto flats = scene.Merged(kKindPolygon);
  // Four flats: the square's floor and ceiling as strips first, then the triangle's floor and
  // ceiling as lists.
  ASSERT_EQ(flats.size(), 4u);
  EXPECT_EQ(flats[0]->poly.PrimitiveType, kPrimitiveTriangleStrip);
  EXPECT_EQ(flats[2]->poly.PrimitiveType, kPrimitiveTriangleList);
  EXPECT_EQ(flats[2]->poly.VertexCount, 3);
  // Corner (192, 0) at scale 64 gives x 3 and z 0.
  ExpectVector(flats[2]->poly.Positions[2], 3, 0, 0);
  // The expected height is 128 map units over scale 64, stretched by 4/3.
  EXPECT_FLOAT_EQ(flats[3]->poly.Positions[0].y, 128.0f / 64 * 4 / 3);
}

TEST(DoomMapImport, AMapNotInTheFileAddsNothing) {
  TempDir t;
  const std::string wad = t.Write("room.wad", MakeMapWad(SquareRoom()));
  RecordingScene scene;
  try {
    ImportDoomMap(scene, wad, "", "MAP07", 32, 0.3f, true);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_NE(e.Message().find("MAP07"), std::string::npos);
    EXPECT_NE(e.Message().find(wad), std::string::npos);
  }
  // The lookup fails before anything is handed over, so the scene sees no calls at all.
  EXPECT_TRUE(scene.calls.empty());
  EXPECT_EQ(scene.Objects.Count(), 0);
}

// A front end follows a long import through OnLoadProgress and stops it by
// raising there: the figures only grow and end at 1, and a raise leaves the
// import at once.
TEST(DoomMapImport, ProgressIsReportedAndARaiseStopsTheImport) {
  const std::string wad = "/usr/share/games/doom/freedoom2.wad";
  if (!std::filesystem::exists(wad)) GTEST_SKIP() << "freedoom2.wad not installed";
  TD3DScene scene(nullptr);
  std::vector<double> seen;
  int unfigured = 0;
  scene.OnLoadProgress = [&](double f) {
    // A negative figure reports a step with no fraction, counted apart from the figures that must
    // grow.
    if (f < 0)
      ++unfigured;
    else
      seen.push_back(f);
  };
  scene.LoadFromWad(wad, "MAP01");
  ASSERT_GT(seen.size(), 5u);
  EXPECT_GT(unfigured, 10) << "one step per texture";
  // Equal neighbours pass: the figures may repeat but never go back.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
  EXPECT_EQ(seen.back(), 1.0);
  const int whole = scene.Objects.Count();

  // A local type makes EXPECT_THROW match only this raise and not any error from the import
  // itself.
  struct Stop {};
  TD3DScene stopped(nullptr);
  int calls = 0;
  stopped.OnLoadProgress = [&](double f) {
    ++calls;
    // The raise comes at the first figure of 0.6 or more, partway through the import.
    if (f >= 0.6) throw Stop{};
  };
  EXPECT_THROW(stopped.LoadFromWad(wad, "MAP01"), Stop);
  EXPECT_LT(stopped.Objects.Count(), whole);
  // Fewer callbacks than the full run's figured and unfigured steps together show that nothing was
  // reported after the raise.
  EXPECT_LT(calls, static_cast<int>(seen.size()) + unfigured);
}
