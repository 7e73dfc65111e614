// Maps drawn as played, read back from the real OpenGL device: freedoom1's
// E1M1 looking up from the start shows the sky texture where the open sky
// is (not the undersides of the floors beyond it), and a thing's sprite
// shows its patch's pixels where its quad projects, and the map behind it
// where the patch has none, and goes with --no-things.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>

#include "archives/doom_geometry.h"
#include "archives/doom_map.h"
#include "archives/doom_things.h"
#include "archives/game_wad.h"
#include "core/paths.h"
#include "platform/gl/egl_surface.h"
#include "scene/doom_map_import.h"
#include "scene/game_textures.h"
#include "scene/map_sky.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"
#include "tests/archives/map_fixtures.h"
#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

using testing::TempDir;
using testing::TestClock;

const std::string kFreedoom1 = "/usr/share/games/doom/freedoom1.wad";
constexpr int kW = 320, kH = 240;

struct RGB {
  int r = 0, g = 0, b = 0;
};

// Whether c lies in the box the colours span, widened by tol.
bool InBox(RGB c, const std::vector<RGB>& colours, int tol) {
  RGB lo{255, 255, 255}, hi{0, 0, 0};
  for (const RGB& k : colours) {
    lo = {std::min(lo.r, k.r), std::min(lo.g, k.g), std::min(lo.b, k.b)};
    hi = {std::max(hi.r, k.r), std::max(hi.g, k.g), std::max(hi.b, k.b)};
  }
  return c.r >= lo.r - tol && c.r <= hi.r + tol && c.g >= lo.g - tol && c.g <= hi.g + tol && c.b >= lo.b - tol &&
         c.b <= hi.b + tol;
}

// The camera's matrices as the scene sets them (viewer set-up, zoom 1).
D3DMATRIX ViewProjection(const D3DVECTOR& eye, double pitch, double yaw) {
  D3DMATRIX world, view, proj{}, wv, all;
  IdentityMatrix(world);
  world._41 = -eye.x;
  world._42 = -eye.y;
  world._43 = -eye.z;
  RotationMatrix(view, static_cast<float>(pitch), static_cast<float>(yaw), 0, 0.75f);
  view._44 = 0.05f;
  proj._11 = proj._22 = proj._33 = proj._34 = 1;
  proj._43 = -1;
  MatrixMultiply(wv, world, view);
  MatrixMultiply(all, wv, proj);
  return all;
}

// The scene direction through pixel (x, y): the view's turn undone.
D3DVECTOR PixelDirection(int x, int y, double pitch, double yaw) {
  D3DMATRIX r;
  RotationMatrix(r, static_cast<float>(pitch), static_cast<float>(yaw), 0, 0.75f);
  const double m[3][3] = {{r._11, r._12, r._13}, {r._21, r._22, r._23}, {r._31, r._32, r._33}};
  const double v[3] = {(2.0 * (x + 0.5) / kW - 1), 1 - 2.0 * (y + 0.5) / kH, 1};
  // d . M = v: solved by Cramer's rule on the transposed system.
  auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  double t[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
  const double d = det(t);
  double out[3];
  for (int k = 0; k < 3; ++k) {
    double s[3][3];
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s[i][j] = j == k ? v[i] : t[i][j];
    out[k] = det(s) / d;
  }
  return MakeVector(static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2]));
}

RGB Texel(const TDirect3DTexture2& t, int x, int y) {
  const uint32_t p = t.Pixel(x, y);
  return {static_cast<int>(p >> 16 & 255), static_cast<int>(p >> 8 & 255), static_cast<int>(p & 255)};
}

// From the start of freedoom1's E1M1 no sky is in sight. Sectors 23 and 24
// lie under the sky, and the view south-west from them looks over lower
// ground: there, unless the sky hides them, the floors and walls beyond show
// through the open sky. The eye stands 41 units over the floor at the middle
// of the largest triangle of the sector's surface: in 23, a yard 496 units
// high, within its space; in 24, 16 units high, over its sky ceiling, as when
// flying.
TEST(MapSceneryRender, LookingUpInAYardOfE1M1TheSkyShowsNotWhatLiesBehind) {
  if (!FileExists(kFreedoom1)) GTEST_SKIP() << "freedoom is not installed";
  const TWadKind kind = DetectWadKind(kFreedoom1);
  TDoomMap map = ReadDoomMap(kFreedoom1, "E1M1", kind);
  TGameWad wad(kFreedoom1);
  TMapTextureDirectory directory;
  directory.Read(wad);
  const TMapGeometry geometry = BuildMapGeometry(map, directory, kMapImportScale);
  TestClock clock;
  TEGLOffscreenSurface surface(kW, kH);
  TD3DScene scene(&surface);
  SetUpViewerDevice(surface);
  scene.WantMapScenery = true;
  scene.ShowMapThings = false;
  scene.LoadFromWad(kFreedoom1, "E1M1");
  ASSERT_NE(scene.MapSky, nullptr);
  ASSERT_NE(scene.MapSky->Texture(), nullptr);
  const TDirect3DTexture2& tex = *scene.MapSky->Texture();
  const int tw = tex.SurfaceWidth(), th = tex.SurfaceHeight();
  // Each yard, and the view's tilt up from it.
  for (const auto& [yard, pitch] : {std::pair<size_t, double>{23, 0.3}, {24, 0.3}}) {
    SCOPED_TRACE(yard);
    ASSERT_GT(geometry.sectors.size(), yard);
    ASSERT_TRUE(IsSkyFlat(map.sectors[yard].ceiling_flat));
    double largest = 0;
    D3DVECTOR eye{0, 0, 0};
    for (const test::Triangle& t : test::BatchTriangles(geometry.sectors[yard], map.vertices)) {
      const double a = std::fabs(test::Cross(t.a, t.b, t.c)) / 2;
      if (a <= largest) continue;
      largest = a;
      const double x = (t.a.x + t.b.x + t.c.x) / 3.0, y = (t.a.y + t.b.y + t.c.y) / 3.0;
      eye = MapToScene(x, y, map.sectors[yard].floor + 41, kMapImportScale);
    }
    ASSERT_GT(largest, 0);
    EXPECT_EQ(scene.MapSky->OutsideItsSector(eye), yard == 24);
    const double yaw = 5 * std::numbers::pi / 4;
    scene.InitPosition(eye);
    scene.InitRotation(MakeVector(static_cast<float>(pitch), static_cast<float>(yaw), 0));
    scene.RefreshView();
    auto render = [&] {
      scene.RenderFrame(0);
      surface.Flip();
      return surface.ReadPixels();
    };
    const std::vector<uint8_t> px = render();
    // The same view with the sky left out: the clear colour (black) where
    // nothing is drawn, and what lies behind the sky where it was.
    const std::shared_ptr<TMapSky> sky = scene.MapSky;
    scene.MapSky.reset();
    const std::vector<uint8_t> bare = render();
    scene.MapSky = sky;
    // Pixels whose colour is the sky's texel for their direction (within the
    // four texels the filter mixes, or the edge row's average colour beyond
    // the texture's rows); of them, those left void without the sky.
    int sky_pixels = 0, void_pixels = 0, void_now_sky = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        float u, v;
        TMapSky::SkyTexel(PixelDirection(x, y, pitch, yaw), th, u, v);
        const double fx = std::fmod(u * tw - 0.5 + 4.0 * tw, static_cast<double>(tw)), fy = v * th - 0.5;
        const int x0 = static_cast<int>(std::floor(fx)), y0 = std::clamp(static_cast<int>(std::floor(fy)), 0, th - 1);
        const int x1 = (x0 + 1) % tw, y1 = std::min(y0 + 1, th - 1);
        const size_t at = (static_cast<size_t>(y) * kW + x) * 4;
        const RGB got{px[at], px[at + 1], px[at + 2]};
        bool is_sky;
        if (v <= 0.5f / th || v >= (th - 0.5f) / th) {
          const D3DCOLOR c = TMapSky::RowAverage(tex, v <= 0.5f / th ? 0 : th - 1);
          is_sky = InBox(
              got, {RGB{static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255)}},
              3);
        } else {
          is_sky = InBox(got, {Texel(tex, x0, y0), Texel(tex, x1, y0), Texel(tex, x0, y1), Texel(tex, x1, y1)}, 6);
        }
        const bool was_void = bare[at] < 4 && bare[at + 1] < 4 && bare[at + 2] < 4;
        sky_pixels += is_sky;
        void_pixels += was_void;
        void_now_sky += was_void && is_sky;
      }
    const double share = static_cast<double>(sky_pixels) / (kW * kH);
    const double void_share = static_cast<double>(void_pixels) / (kW * kH);
    std::printf("sector %zu: sky texels in the picture: %.3f; void without the sky: %.3f\n", yard, share, void_share);
    // The sky fills all that is open and covers what lies behind it.
    EXPECT_GT(void_now_sky, void_pixels * 0.98);
    EXPECT_GT(share, void_share + 0.01) << "what lies behind the open sky shows through";
  }
}

#ifdef KESTRANE_TOOL_PATH
// P6 pixels of a picture the tool wrote.
std::vector<RGB> ReadPpm(const std::string& path, int& w, int& h) {
  std::ifstream f(path, std::ios::binary);
  // The magic, then width, height and largest value, with comment lines between.
  auto number = [&f] {
    int c = f.get();
    while (f && (std::isspace(c) || c == '#')) {
      if (c == '#')
        while (f && c != '\n') c = f.get();
      c = f.get();
    }
    int n = 0;
    for (; f && std::isdigit(c); c = f.get()) n = n * 10 + (c - '0');
    return n;
  };
  if (f.get() != 'P' || f.get() != '6') return {};
  w = number();
  h = number();
  number();
  std::vector<RGB> out(static_cast<size_t>(w) * h);
  for (RGB& c : out) {
    c.r = f.get();
    c.g = f.get();
    c.b = f.get();
  }
  return f ? out : std::vector<RGB>{};
}

bool Crosses(const TMapVertex& a, const TMapVertex& b, double px, double py, double qx, double qy) {
  auto side = [](double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  };
  const double d1 = side(px, py, qx, qy, a.x, a.y), d2 = side(px, py, qx, qy, b.x, b.y);
  const double d3 = side(a.x, a.y, b.x, b.y, px, py), d4 = side(a.x, a.y, b.x, b.y, qx, qy);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

TEST(MapSceneryRender, AThingsSpriteShowsItsPatchWhereItProjectsAndGoesWithNoThings) {
  if (!FileExists(kFreedoom1)) GTEST_SKIP() << "freedoom is not installed";
  const TWadKind kind = DetectWadKind(kFreedoom1);
  const TDoomMap map = ReadDoomMap(kFreedoom1, "E1M1", kind);
  TGameWad wad(kFreedoom1);
  const TSpriteDirectory sprites(wad);
  // The first thing shown that an eye 96 units off, in its own sector, sees
  // with no line and no other thing in between.
  const TMapThing* thing = nullptr;
  double cx = 0, cy = 0;
  TSpriteFrame frame;
  for (const TMapThing& t : map.things) {
    const TThingKind* k = FindThingKind(kind, t.type);
    if (!k || k->hanging || !ShownInHardestSinglePlayer(t, kind) || !sprites.Find(k->sprite, k->frame, frame)) continue;
    const int sector = SectorAt(map, t.x, t.y);
    for (int d = 0; d < 4 && !thing; ++d) {
      const double ex = t.x + 96 * std::cos(d * std::numbers::pi / 2),
                   ey = t.y + 96 * std::sin(d * std::numbers::pi / 2);
      if (sector < 0 || SectorAt(map, ex, ey) != sector) continue;
      bool clear = true;
      for (const TMapLine& l : map.lines)
        if (l.valid && Crosses(map.vertices[static_cast<size_t>(l.start)], map.vertices[static_cast<size_t>(l.end)], ex,
                               ey, t.x, t.y))
          clear = false;
      for (const TMapThing& o : map.things)
        if (&o != &t && std::hypot(o.x - (t.x + ex) / 2, o.y - (t.y + ey) / 2) < 64) clear = false;
      if (clear) {
        thing = &t;
        cx = ex;
        cy = ey;
      }
    }
    if (thing) break;
  }
  ASSERT_NE(thing, nullptr) << "no thing of E1M1 stands in the open";
  const TMapSector& sector = map.sectors[static_cast<size_t>(SectorAt(map, thing->x, thing->y))];
  const double yaw = std::atan2(thing->x - cx, thing->y - cy);
  const D3DVECTOR eye = MapToScene(cx, cy, sector.floor + 41, kMapImportScale);

  TempDir dir;
  auto render = [&](const std::string& extra, const std::string& name) {
    char at[160];
    std::snprintf(at, sizeof at, "--at %.6f,%.6f,%.6f --turn 0,%.6f", eye.x, eye.y, eye.z, yaw);
    const std::string out = dir.File(name);
    const std::string cmd = std::string("env -u DISPLAY '") + KESTRANE_TOOL_PATH + "' render-scene '->" + kFreedoom1 +
                            "::E1M1' --size " + std::to_string(kW) + "x" + std::to_string(kH) + " " + at + " " + extra +
                            " -o '" + out + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    int w = 0, h = 0;
    std::vector<RGB> px = ReadPpm(out, w, h);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    return px;
  };
  const std::vector<RGB> with = render("", "things.ppm"), without = render("--no-things", "none.ppm");
  ASSERT_EQ(with.size(), static_cast<size_t>(kW * kH));
  ASSERT_EQ(without.size(), with.size());

  // The rotation the eye sees, its patch, and where each texel's centre lands.
  const int rotation = SpriteRotation(cx, cy, thing->x, thing->y, thing->angle);
  TSpritePatch patch;
  const TWorkingPalette palette = WadWorkingPalette(wad, kind, BuiltInPaletteProvider());
  ASSERT_TRUE(DecodeSprite(wad.ReadLump(frame.lump[static_cast<size_t>(rotation)]), palette, patch));
  const bool flip = frame.flip[static_cast<size_t>(rotation)];
  const int pw = patch.picture.GetWidth(), ph = patch.picture.GetHeight();
  const double grey = SectorGrey(sector.light, kMapImportBrightness) / 255.0;
  const D3DMATRIX m = ViewProjection(eye, 0, yaw);
  const double rx = std::cos(yaw), ry = -std::sin(yaw);
  auto texel = [&](int i, int j, bool& opaque) {
    const uint8_t index = patch.picture.ScanLine(j)[i];
    opaque = index != 0;
    const TPaletteEntry& e = palette.entries[index];
    return RGB{static_cast<int>(e.R * grey), static_cast<int>(e.G * grey), static_cast<int>(e.B * grey)};
  };
  int inside = 0, inside_hits = 0, inside_changed = 0, clear = 0, clear_same = 0;
  for (int j = 1; j + 1 < ph; ++j)
    for (int i = 1; i + 1 < pw; ++i) {
      // All nine texels around opaque (or all clear), so the filter mixes no edge in.
      std::vector<RGB> around;
      int opaque_count = 0;
      for (int dj = -1; dj <= 1; ++dj)
        for (int di = -1; di <= 1; ++di) {
          bool o;
          around.push_back(texel(i + di, j + dj, o));
          opaque_count += o;
        }
      if (opaque_count != 0 && opaque_count != 9) continue;
      const double along = (flip ? pw - 1 - i : i) + 0.5 - (flip ? pw - patch.left : patch.left);
      const double x = thing->x + rx * along, y = thing->y + ry * along;
      const double h = sector.floor + patch.top - (j + 0.5);
      D3DVECTOR s;
      TransformPoint(s, MapToScene(x, y, h, kMapImportScale), m);
      const int sx = static_cast<int>(std::floor((s.x + 1) / 2 * kW)),
                sy = static_cast<int>(std::floor((1 - s.y) / 2 * kH));
      if (sx < 0 || sy < 0 || sx >= kW || sy >= kH) continue;
      const RGB got = with[static_cast<size_t>(sy) * kW + sx], under = without[static_cast<size_t>(sy) * kW + sx];
      if (opaque_count == 9) {
        ++inside;
        inside_hits += InBox(got, around, 8);
        inside_changed +=
            std::max({std::abs(got.r - under.r), std::abs(got.g - under.g), std::abs(got.b - under.b)}) > 6;
      } else {
        ++clear;
        clear_same +=
            std::abs(got.r - under.r) <= 2 && std::abs(got.g - under.g) <= 2 && std::abs(got.b - under.b) <= 2;
      }
    }
  std::printf(
      "thing type %d at (%d, %d) seen from (%.0f, %.0f), rotation %d: %d of %d texels in place, %d changed "
      "by --no-things; %d of %d clear texels show what is behind\n",
      thing->type, thing->x, thing->y, cx, cy, rotation + 1, inside_hits, inside, inside_changed, clear_same, clear);
  ASSERT_GT(inside, 20);
  EXPECT_GE(inside_hits, inside * 9 / 10);
  EXPECT_GE(inside_changed, inside * 8 / 10) << "the sprite stays with --no-things";
  if (clear > 0) {
    EXPECT_GE(clear_same, clear * 9 / 10);
  }
}
#endif

}  // namespace
}  // namespace kestrane
