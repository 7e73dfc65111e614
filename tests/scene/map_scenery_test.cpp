// A map shown as the game shows it, on the recording device: the sky painted
// by direction on its surfaces and steps after the map's objects, the
// things' sprites after it (placed, turned and mirrored by where the eye
// stands), upper walls between two sky ceilings left out, and the sky texture
// chosen by map name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "archives/doom_picture.h"
#include "scene/doom_map_import.h"
#include "scene/map_sky.h"
#include "scene/map_things.h"
#include "scene/recording_device.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"
#include "tests/archives/map_fixtures.h"
#include "tests/scene/recording_scene.h"

using namespace kestrane;
using namespace kestrane::test;
using namespace kestrane::testing;

namespace {

// Room A (0..128 square, ceiling 128) beside room B (128..256, ceiling 160),
// both under the sky; B's side of the line between them has an upper texture.
MapSpec SkyRooms(const std::string& b_ceiling = "F_SKY1") {
  MapSpec m;
  MapSectorSpec a, b;
  a.ceiling = 128;
  b.ceiling = 160;
  a.ceiling_flat = "F_SKY1";
  b.ceiling_flat = b_ceiling;
  m.AddSector(a);
  m.AddSector(b);
  const int v0 = m.Vertex(0, 0), v1 = m.Vertex(0, 128), v2 = m.Vertex(128, 128), v3 = m.Vertex(128, 0);
  const int v4 = m.Vertex(256, 128), v5 = m.Vertex(256, 0);
  auto wall = [&](int p, int q, int sector) { m.OneSided(p, q, sector); };
  wall(v0, v1, 0);
  wall(v1, v2, 0);
  wall(v3, v0, 0);
  wall(v2, v4, 1);
  wall(v4, v5, 1);
  wall(v5, v3, 1);
  MapSideSpec front, back;
  front.sector = 0;
  back.sector = 1;
  back.upper = "SKYWALL";
  m.TwoSided(v2, v3, front, back);
  return m;
}

// Sprite pictures of known sizes (all texels index 9). The sky's upper half
// is index 5, its lower half 9.
Bytes Sprite(int w, int h, int left, int top) {
  return MakePicture(w, h, left, top, std::vector<std::vector<Post>>(static_cast<size_t>(w), {{0, Bytes(h, 9)}}));
}

std::vector<Lump> SpriteLumps() {
  return {{"S_START", {}},
          {"TROOA1", Sprite(2, 3, 1, 3)},
          {"TROOA2A8", Sprite(4, 3, 1, 3)},
          {"TROOA5", Sprite(6, 3, 3, 3)},
          {"GOR1A0", Sprite(2, 4, 1, 4)},
          {"S_END", {}},
          {"P_START", {}},
          {"SKY1", MakePicture(8, 16, 0, 0, std::vector<std::vector<Post>>(8, {{0, Bytes(8, 5)}, {8, Bytes(8, 9)}}))},
          {"P_END", {}}};
}

int Quads(const RecordingScene& scene, const std::string& texture) {
  int n = 0;
  for (const ImportCall& c : scene.calls)
    if (c.what == "merge" && c.kind == kKindQuadrangle && c.quad.TextureName.find(texture) != std::string::npos) ++n;
  return n;
}

TEST(MapScenery, UpperWallsBetweenTwoSkyCeilingsGoOnlyWhenTheMapIsShownAsPlayed) {
  TempDir t;
  const std::string wad = t.Write("sky.wad", MakeMapWad(SkyRooms()));
  for (bool played : {false, true}) {
    RecordingScene scene;
    scene.WantMapScenery = played;
    ImportDoomMap(scene, wad, wad, "MAP01", 32, 0.3f, false);
    EXPECT_EQ(Quads(scene, "SKYWALL"), played ? 0 : 1) << played;
    EXPECT_EQ(Quads(scene, "STARTAN3"), 6) << played;
    EXPECT_EQ(scene.MapSky != nullptr, played);
    EXPECT_EQ(scene.MapThings != nullptr, played);
  }
}

// The draws made with the sky mapping on.
std::vector<TDeviceCall> SkyDraws(const TRecordingDevice& device) {
  std::vector<TDeviceCall> out;
  for (const TDeviceCall& d : device.Draws())
    if (d.sky) out.push_back(d);
  return out;
}

// How many of the vertices lie at each height (map units).
std::map<int, int> Heights(const std::vector<D3DLVERTEX>& vertices) {
  std::map<int, int> out;
  for (const D3DLVERTEX& v : vertices) ++out[static_cast<int>(std::lround(v.y * 32 * 3 / 4))];
  return out;
}

TEST(MapScenery, SkyTextureByMapNameFallingBackToSky1OrNone) {
  struct Case {
    std::string map;
    std::vector<Lump> lumps;
    int width;  // of the sky's texture; 0: none
  } cases[] = {
      {"MAP12", {{"P_START", {}}, {"SKY2", Sprite(16, 8, 0, 0)}, {"SKY1", Sprite(8, 8, 0, 0)}, {"P_END", {}}}, 16},
      {"MAP12", {{"P_START", {}}, {"SKY1", Sprite(8, 8, 0, 0)}, {"P_END", {}}}, 8},
      {"MAP01", {{"P_START", {}}, {"SKY2", Sprite(16, 8, 0, 0)}, {"P_END", {}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map + " " + std::to_string(c.width));
    TempDir t;
    const std::string wad = t.Write("sky.wad", MakeMapWad(SkyRooms(), c.map, false, c.lumps));
    TRecordingDXDraw dx;
    dx.Initialize();
    TD3DScene scene(&dx);
    scene.WantMapScenery = true;
    scene.LoadFromWad(wad, c.map);
    ASSERT_NE(scene.MapSky, nullptr);
    EXPECT_EQ(scene.MapSky->Texture() ? scene.MapSky->Texture()->SurfaceWidth() : 0, c.width);
    // Both ceilings, one convex piece each: two triangles each, at their heights.
    EXPECT_EQ(scene.MapSky->SurfaceVertexCount(), 12u);
    // A new render mode builds the objects again from the stream; the sky stays.
    const TMapSky* before = scene.MapSky.get();
    scene.SetRenderMode(TRenderMode::Half);
    scene.SetRenderMode(TRenderMode::Normal);
    EXPECT_EQ(scene.MapSky.get(), before);
    scene.InitPosition(MapToScene(64, 64, 41, 32));
    scene.RefreshView();
    scene.RenderFrame(RGBColor(10, 20, 30));
    const std::vector<TDeviceCall> sky = SkyDraws(dx.Device());
    ASSERT_EQ(sky.size(), 2u);
    for (const TDeviceCall& d : sky) {
      ASSERT_NE(d.texture, nullptr);
      if (c.width > 0) {
        EXPECT_EQ(d.texture, scene.MapSky->Texture());
      } else {
        // Without a texture the sky is the clear colour, above and below too.
        EXPECT_EQ(d.texture->SurfaceWidth(), 1);
        EXPECT_EQ(d.texture->Pixel(0, 0), 0xFF0A141Eu);
        EXPECT_EQ(d.sky_mapping.above, 0xFF0A141Eu);
        EXPECT_EQ(d.sky_mapping.below, 0xFF0A141Eu);
      }
    }
    // The surfaces: six vertices at each ceiling.
    EXPECT_EQ(Heights(sky[0].vertices), (std::map<int, int>{{128, 6}, {160, 6}}));
    // The step between the two skies, from A's ceiling to B's.
    EXPECT_EQ(Heights(sky[1].vertices), (std::map<int, int>{{128, 3}, {160, 3}}));
  }
}

TEST(MapScenery, TheSkyIsPaintedLastByDirectionFromTheEye) {
  TempDir t;
  const std::string wad = t.Write("sky.wad", MakeMapWad(SkyRooms(), "MAP01", false, SpriteLumps()));
  TRecordingDXDraw dx;
  dx.Initialize();
  TD3DScene scene(&dx);
  scene.WantMapScenery = true;
  scene.ShowMapThings = false;
  scene.LoadFromWad(wad, "MAP01");
  const D3DVECTOR eye = MapToScene(200, 64, 41, 32);
  scene.InitPosition(eye);
  scene.RefreshView();
  scene.RenderFrame(0);
  // Every draw of the map's walls and flats comes first; the sky's draws are
  // the last, made with the world transform at the eye, depth tested and
  // written, the mapping off again after them.
  bool depth = true, depth_write = true, at_eye = false, sky_on = false;
  std::vector<bool> sky_order;
  for (const TDeviceCall& c : dx.Device().Calls()) {
    if (c.op == TDeviceOp::SetRenderState && c.a == D3DRENDERSTATE_ZENABLE) depth = c.b != 0;
    if (c.op == TDeviceOp::SetRenderState && c.a == D3DRENDERSTATE_ZWRITEENABLE) depth_write = c.b != 0;
    if (c.op == TDeviceOp::SetTransform && c.a == D3DTRANSFORMSTATE_WORLD)
      at_eye = c.matrix._41 == -eye.x && c.matrix._42 == -eye.y && c.matrix._43 == -eye.z;
    if (c.op == TDeviceOp::SetSkyMapping) sky_on = c.sky;
    if (c.op != TDeviceOp::DrawPrimitive && c.op != TDeviceOp::DrawPrimitiveVB) continue;
    sky_order.push_back(c.sky);
    if (!c.sky) continue;
    EXPECT_TRUE(depth && depth_write && at_eye);
    EXPECT_EQ(c.texture, scene.MapSky->Texture());
    EXPECT_EQ(c.blend, 0u);
    // The texture's sixteen rows: row 100 on the horizon, 120 rows to the
    // tangent, four repeats a turn; above and below its edge rows' averages.
    EXPECT_EQ(c.sky_mapping.horizon_row, 100);
    EXPECT_EQ(c.sky_mapping.rows_per_tangent, 120);
    EXPECT_EQ(c.sky_mapping.repeats, 4);
    EXPECT_EQ(c.sky_mapping.texture_height, 16);
    EXPECT_EQ(c.sky_mapping.above, TMapSky::RowAverage(*scene.MapSky->Texture(), 0));
    EXPECT_EQ(c.sky_mapping.below, TMapSky::RowAverage(*scene.MapSky->Texture(), 15));
    EXPECT_NE(c.sky_mapping.above, c.sky_mapping.below);
  }
  EXPECT_FALSE(sky_on);
  ASSERT_EQ(std::count(sky_order.begin(), sky_order.end(), true), 2);
  EXPECT_GT(sky_order.size(), 2u);
  EXPECT_TRUE(std::is_partitioned(sky_order.begin(), sky_order.end(), [](bool sky) { return !sky; }));
  // Flying over A's sky ceiling, the look may pass over every surface: the
  // sky is painted all round the eye first, with no depth test, the world
  // transform at the identity (a cube round the origin), then the rest.
  dx.Device().ClearCalls();
  scene.InitPosition(MapToScene(64, 64, 200, 32));
  scene.RefreshView();
  scene.RenderFrame(0);
  depth = true;
  bool identity = false;
  int first_draw = 0;
  for (const TDeviceCall& c : dx.Device().Calls()) {
    if (c.op == TDeviceOp::SetRenderState && c.a == D3DRENDERSTATE_ZENABLE) depth = c.b != 0;
    if (c.op == TDeviceOp::SetTransform && c.a == D3DTRANSFORMSTATE_WORLD)
      identity = c.matrix._41 == 0 && c.matrix._42 == 0 && c.matrix._43 == 0;
    if (c.op != TDeviceOp::DrawPrimitive && c.op != TDeviceOp::DrawPrimitiveVB) continue;
    if (first_draw++ > 0) break;
    EXPECT_TRUE(c.sky);
    EXPECT_FALSE(depth);
    EXPECT_TRUE(identity);
    ASSERT_EQ(c.vertices.size(), 36u);
    for (const D3DLVERTEX& v : c.vertices) EXPECT_EQ(std::fabs(v.x) + std::fabs(v.y) + std::fabs(v.z), 3);
  }
  EXPECT_EQ(SkyDraws(dx.Device()).size(), 3u);
  // From outside the map there is no sky to see.
  dx.Device().ClearCalls();
  scene.InitPosition(MapToScene(-100, 64, 41, 32));
  scene.RefreshView();
  scene.RenderFrame(0);
  EXPECT_FALSE(dx.Device().Draws().empty());
  EXPECT_TRUE(SkyDraws(dx.Device()).empty());
  // Four repeats a turn, growing anticlockwise; the sky's row 100 on the
  // horizon, the top row 100/120 of the way up, held at the edge rows' middles.
  struct Case {
    D3DVECTOR dir;
    float u, v;
  } cases[] = {
      {{1, 0, 0}, 0, 100.0f / 128},          {{0, 0, 1}, 1, 100.0f / 128}, {{-1, 0, 0}, 2, 100.0f / 128},
      {{1, 100.0f / 120, 0}, 0, 0.5f / 128}, {{1, 5, 0}, 0, 0.5f / 128},   {{1, -2, 0}, 0, 127.5f / 128},
      {{1, 40.0f / 120, 0}, 0, 60.0f / 128},
  };
  for (const Case& c : cases) {
    float u, v;
    TMapSky::SkyTexel(c.dir, 128, u, v);
    EXPECT_NEAR(u, c.u, 1e-5) << c.dir.x << "," << c.dir.y << "," << c.dir.z;
    EXPECT_NEAR(v, c.v, 1e-5) << c.dir.x << "," << c.dir.y << "," << c.dir.z;
  }
}

TEST(MapScenery, TheSkyIsDrawnOnlyWhenASkySurfaceMayBeInView) {
  // Room A under the sky, room B roofed: from B's east end the sky is behind
  // an eye looking east (also when looking up), in view looking west, north
  // or up to the south.
  TempDir t;
  const std::string wad = t.Write("sky.wad", MakeMapWad(SkyRooms("CEIL1_1"), "MAP01", false, SpriteLumps()));
  struct Case {
    float pitch, yaw;
    bool sky;
  } cases[] = {{0, 1.5708f, false}, {0, -1.5708f, true}, {0, 0, true}, {0.78f, 1.5708f, false}, {0.78f, 3.1416f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.yaw));
    TRecordingDXDraw dx;
    dx.Initialize();
    TD3DScene scene(&dx);
    scene.WantMapScenery = true;
    scene.LoadFromWad(wad, "MAP01");
    ASSERT_NE(scene.MapSky, nullptr);
    scene.InitPosition(MapToScene(250, 64, 41, 32));
    scene.InitRotation(MakeVector(c.pitch, c.yaw, 0));
    scene.RefreshView();
    scene.RenderFrame(0);
    EXPECT_EQ(SkyDraws(dx.Device()).empty(), !c.sky);
  }
}

TEST(MapScenery, ThingsAreDrawnLastTurnedToTheEyeAndLeftOutOnRequest) {
  MapSpec m = SkyRooms();
  m.things = {{64, 40, 270, 3001},    // faces the eye: rotation 1
              {64, 70, 90, 3001},     // faces away: rotation 5
              {64, 100, 315, 3001},   // rotation 8: lump A2A8 mirrored
              {64, 120, 0, 63},       // hangs from the ceiling
              {100, 20, 0, 3001, 3},  // easy and medium skills only
              {100, 30, 0, 9999},     // no such type
              {300, 30, 0, 3001}};    // outside the map
  TempDir t;
  const std::string wad = t.Write("things.wad", MakeMapWad(m, "MAP01", false, SpriteLumps()));
  for (bool show : {true, false}) {
    SCOPED_TRACE(show);
    TRecordingDXDraw dx;
    dx.Initialize();
    TD3DScene scene(&dx);
    scene.WantMapScenery = true;
    scene.ShowMapThings = show;
    SetUpViewerDevice(dx);
    scene.LoadFromWad(wad, "MAP01");
    ASSERT_NE(scene.MapThings, nullptr);
    ASSERT_EQ(scene.MapThings->Placed().size(), 4u);
    scene.InitPosition(MapToScene(64, 8, 41, 32));  // looking north: the right hand is east (+x)
    scene.InitRotation(ZeroVector);
    scene.RefreshView();
    scene.RenderFrame(0);
    std::vector<const TDirect3DTexture2*> images;
    for (const auto& im : scene.MapThings->Images()) images.push_back(im.texture.get());
    std::vector<TDeviceCall> sprites;
    bool after_objects = true;
    for (const TDeviceCall& d : dx.Device().Draws()) {
      if (std::count(images.begin(), images.end(), d.texture))
        sprites.push_back(d);
      else if (!sprites.empty())
        after_objects = false;
    }
    EXPECT_TRUE(after_objects) << "sprites come after the map's objects";
    if (!show) {
      EXPECT_TRUE(sprites.empty());
      continue;
    }
    // One list per picture; every quad: x from left to right, u 0 to 1 (1 to 0 mirrored).
    struct Want {
      int width, height;
      float x0, x1, top, u0;
    } want[] = {
        {2, 3, 63, 65, 3, 0},    // TROOA1 at x 64, left offset 1
        {4, 3, 61, 65, 3, 1},    // TROOA2A8 mirrored: the left offset becomes 4 - 1
        {6, 3, 61, 67, 3, 0},    // TROOA5, left offset 3
        {2, 4, 63, 65, 128, 0},  // GOR1A0 hanging: its top at the ceiling
    };
    ASSERT_EQ(sprites.size(), 4u);
    for (const Want& w : want) {
      auto it = std::find_if(sprites.begin(), sprites.end(), [&](const TDeviceCall& d) {
        return d.texture->SurfaceWidth() == w.width && d.texture->SurfaceHeight() == w.height;
      });
      ASSERT_NE(it, sprites.end()) << w.width << "x" << w.height;
      ASSERT_EQ(it->vertices.size(), 6u);
      const D3DLVERTEX& tl = it->vertices[0];
      const D3DLVERTEX& br = it->vertices[4];
      EXPECT_FLOAT_EQ(tl.x * 32, w.x0) << w.width;
      EXPECT_FLOAT_EQ(br.x * 32, w.x1) << w.width;
      EXPECT_FLOAT_EQ(tl.y, MapToScene(0, 0, w.top, 32).y) << w.width;
      EXPECT_FLOAT_EQ(br.y, MapToScene(0, 0, w.top - w.height, 32).y) << w.width;
      EXPECT_EQ(tl.tu, w.u0) << w.width;
      EXPECT_EQ(br.tu, 1 - w.u0) << w.width;
      EXPECT_EQ(it->colorkey, 1u);
      EXPECT_TRUE(it->texture_transparent);
    }
  }
}

}  // namespace
