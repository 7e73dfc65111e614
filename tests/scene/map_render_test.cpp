// A game map drawn by what its BSP says is in view, against the same map
// drawn whole, on the real GL device offscreen: freedoom2 MAP01 from its
// things' places, and copies of it whose NODES are gone or broken.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>

#include "archives/doom_map.h"
#include "archives/game_wad.h"
#include "platform/gl/egl_surface.h"
#include "scene/doom_map_import.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"
#include "tests/archives/archive_fixtures.h"
#include "tests/temp_dir.h"

namespace kestrane {
namespace {

const char* kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";
constexpr int kW = 320, kH = 240;

struct TView {
  D3DVECTOR at, turn;
};

// Where the map's things stand (every sixth), looking along their angle and
// the other way, and two with the view tilted up and down.
std::vector<TView> ViewsOf(const std::string& wad) {
  const TDoomMap map = ReadDoomMap(wad, "MAP01", DetectWadKind(wad));
  std::vector<TView> views;
  for (size_t i = 0; i < map.things.size(); i += std::max<size_t>(1, map.things.size() / 6)) {
    const TMapThing& t = map.things[i];
    const int sector = SectorAt(map, t.x, t.y);
    if (sector < 0) continue;
    const D3DVECTOR at = MapToScene(t.x, t.y, map.sectors[static_cast<size_t>(sector)].floor + 41, kMapImportScale);
    const float yaw = static_cast<float>(std::numbers::pi / 2 - t.angle * std::numbers::pi / 180);
    views.push_back({at, MakeVector(0, yaw, 0)});
    views.push_back({at, MakeVector(0, yaw + 3.14159f, 0)});
  }
  if (!views.empty()) {
    views.push_back({views[0].at, MakeVector(0.7f, views[0].turn.y, 0)});
    views.push_back({views[0].at, MakeVector(-0.6f, views[0].turn.y, 0)});
  }
  return views;
}

class MapRender : public ::testing::Test {
 protected:
  MapRender() : surface(kW, kH), scene(&surface) { SetUpViewerDevice(surface); }
  void SetUp() override {
    if (!std::filesystem::exists(kFreedoom2)) GTEST_SKIP() << kFreedoom2 << " is missing (Debian package freedoom)";
  }
  std::vector<uint8_t> Render(const TView& v) {
    scene.InitPosition(v.at);
    scene.InitRotation(v.turn);
    scene.RefreshView();
    scene.RenderFrame(0);
    surface.Flip();
    return surface.ReadPixels();
  }
  // The same view with the map drawing set aside: every object whole.
  std::vector<uint8_t> RenderWhole(const TView& v) {
    std::unique_ptr<TMapDrawing> aside = std::move(scene.MapDrawing);
    auto px = Render(v);
    scene.MapDrawing = std::move(aside);
    return px;
  }
  // Each view drawn by the BSP against the same view drawn whole.
  void CompareCulledWithWhole(bool played);
  static double Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < a.size() && i + 3 < b.size(); i += 4)
      n += std::abs(a[i] - b[i]) > 40 || std::abs(a[i + 1] - b[i + 1]) > 40 || std::abs(a[i + 2] - b[i + 2]) > 40;
    return static_cast<double>(n) / (kW * kH);
  }
  TEGLOffscreenSurface surface;
  TD3DScene scene;
};

// What the BSP leaves out cannot be seen: the picture is the whole map's
// within a small part of its pixels (where the whole map shows distant
// undersides through open sky the game would cover with its sky), while much
// less is drawn.
// Shown as played, the sky's surfaces and steps are left out by the same
// visit, and the pictures agree all the same.
TEST_F(MapRender, CulledViewsOfMap01ShowWhatTheWholeMapShows) {
  for (const bool played : {false, true}) {
    SCOPED_TRACE(played ? "as played" : "plain");
    scene.WantMapScenery = played;
    scene.ShowMapThings = false;
    scene.LoadFromWad(kFreedoom2, "MAP01");
    ASSERT_TRUE(scene.MapDrawing && scene.MapDrawing->Culls()) << BspOutcomeText(scene.MapDrawing->Outcome());
    ASSERT_EQ(scene.MapSky != nullptr, played);
    CompareCulledWithWhole(played);
  }
}

void MapRender::CompareCulledWithWhole(bool played) {
  const std::vector<TView> views = ViewsOf(kFreedoom2);
  ASSERT_GE(views.size(), 8u);
  int fewer = 0;
  for (size_t i = 0; i < views.size(); ++i) {
    const auto culled = Render(views[i]);
    const int polygons = scene.MapDrawing->LastPolygonsDrawn();
    const int visited = scene.MapDrawing->Visibility()->SubsectorsVisited();
    const auto whole = RenderWhole(views[i]);
    const double d = Differing(culled, whole);
    std::printf("%s view %zu: %.3f %% of pixels differ, %d polygons, %d subsectors visited, %d objects whole\n",
                played ? "played" : "plain", i, 100 * d, polygons, visited, scene.MapDrawing->LastWholeDrawn());
    EXPECT_LT(d, 0.01) << "view " << i;
    // Every object is the map's, each drawn by its pieces in view (a
    // polygon made of one piece and converted when the second came too).
    EXPECT_EQ(scene.MapDrawing->LastWholeDrawn(), 0) << "view " << i;
    fewer += visited < scene.MapDrawing->Visibility()->SubsectorCount();
  }
  // Most views leave most of the map out.
  EXPECT_GE(fewer, static_cast<int>(views.size()) / 2);
}

// MAP01 copied into a PWAD with its NODES lump taken out, emptied or made
// to point outside itself: each is drawn whole, pixel for pixel.
TEST_F(MapRender, MapsWithoutUsableNodesAreDrawnWhole) {
  TGameWad iwad(kFreedoom2);
  const int marker = iwad.FindNormal("MAP01");
  ASSERT_GE(marker, 0);
  std::vector<test::Lump> lumps{{"MAP01", {}}};
  for (int i = marker + 1; i < marker + 11; ++i) lumps.push_back({LumpName(iwad.Lump(i).name), iwad.ReadLump(i)});
  auto nodes_at = [&]() -> test::Lump& {
    for (auto& l : lumps)
      if (l.name == "NODES") return l;
    throw std::runtime_error("no NODES in MAP01");
  };
  test::TempDir dir("bsp");
  const TView start = ViewsOf(kFreedoom2)[0];
  struct TCase {
    const char* what;
    std::function<void(std::vector<test::Lump>&)> change;
    TBspOutcome outcome;
  } cases[] = {
      {"NODES removed", [&](std::vector<test::Lump>& ls) { ls.erase(ls.begin() + (&nodes_at() - ls.data())); },
       TBspOutcome::bspMissing},
      {"NODES empty", [&](std::vector<test::Lump>&) { nodes_at().data.clear(); }, TBspOutcome::bspMissing},
      {"the root's child past NODES",
       [&](std::vector<test::Lump>&) {
         auto& d = nodes_at().data;
         d[d.size() - 4] = 0xFF, d[d.size() - 3] = 0x7F;
       },
       TBspOutcome::bspChildRange},
  };
  for (const TCase& c : cases) {
    std::vector<test::Lump> copy = lumps;
    std::swap(copy, lumps);
    c.change(lumps);
    const std::string pwad = dir.File("map01.wad");
    const auto bytes = test::MakeGameWad(lumps, "PWAD");
    std::ofstream(pwad, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::swap(copy, lumps);
    scene.ClearAll();
    ImportDoomMap(scene, kFreedoom2, pwad, "MAP01", kMapImportScale, kMapImportBrightness, true);
    ASSERT_TRUE(scene.MapDrawing) << c.what;
    EXPECT_FALSE(scene.MapDrawing->Culls()) << c.what;
    EXPECT_EQ(scene.MapDrawing->Outcome(), c.outcome) << c.what;
    const auto drawn = Render(start);
    EXPECT_EQ(Differing(drawn, RenderWhole(start)), 0.0) << c.what;
    // Not an empty picture: the map is there.
    size_t lit = 0;
    for (size_t i = 0; i < drawn.size(); i += 4) lit += drawn[i] + drawn[i + 1] + drawn[i + 2] > 0;
    EXPECT_GT(lit, static_cast<size_t>(kW * kH / 2)) << c.what;
  }
}

}  // namespace
}  // namespace kestrane
