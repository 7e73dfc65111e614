// Texture names, the texture cache and picture loading: resolution, the
// reshaping by render mode, and the cache.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "core/graphic.h"
#include "images/picture_formats.h"
#include "scene/recording_device.h"
#include "scene/scene.h"
#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

using testing::TempDir;
using testing::TestClock;
using testing::WriteBmp;

class TexturesTest : public ::testing::Test {
 protected:
  TexturesTest() : scene(&dx) {}
  TDirect3DTexture2* Get(std::string name, bool transparent = true) { return scene.GetTexture(name, transparent); }
  TempDir dir;
  TRecordingDXDraw dx;
  TD3DScene scene;
};

TEST_F(TexturesTest, BlackNeedsNoFile) {
  for (const char* n : {"Black", "BLACK", "black"}) {
    TDirect3DTexture2* t = Get(n);
    ASSERT_NE(t, nullptr) << n;
    EXPECT_EQ(t->SurfaceWidth(), 2);
    EXPECT_EQ(t->Pixel(1, 1) & 0xFFFFFF, 0u);
  }
  EXPECT_EQ(scene.Caches->Textures.Count(), 1);  // one name, any case
}

TEST_F(TexturesTest, ShapesOfLoadedPictures) {
  struct Case {
    int w, h, mode, side;
  } cases[] = {
      {5, 200, 0, 2},      // a side below 8: white 2 x 2
      {64, 32, 0, 64},     // stretched onto a power-of-two square
      {100, 100, 0, 128},  // stretched onto the next power of two
      {100, 100, 1, 64},   // half: 50 x 50, then 64
      {100, 100, 2, 32},   // quarter: 25 x 25, then 32
      {100, 100, 3, 200},  // doubled and smoothed
      {100, 100, 4, 2},    // 2 x 2
      {100, 100, 5, 2},    // not loaded: white
  };
  int k = 0;
  for (auto& c : cases) {
    const std::string f = dir.File("p" + std::to_string(k++) + ".bmp");
    WriteBmp(f, c.w, c.h, 0x336699);
    scene.RenderMode = static_cast<TRenderMode>(c.mode);
    TDirect3DTexture2* t = Get(f);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->SurfaceWidth(), c.side) << c.w << "x" << c.h << " mode " << c.mode;
    EXPECT_EQ(t->SurfaceHeight(), c.side);
    const uint32_t expected = (c.side == 2 && (c.w < 8 || c.h < 8 || c.mode == 5)) ? 0xFFFFFF : 0x996633;
    EXPECT_EQ(t->Pixel(0, 0) & 0xFFFFFF, expected) << f;
  }
}

// A scene counting how often a picture is looked for on disk.
class CountingScene : public TD3DScene {
 public:
  using TD3DScene::TD3DScene;
  bool LoadTexturePicture(TPicture& image, std::string& name) override {
    ++looked_for;
    return TD3DScene::LoadTexturePicture(image, name);
  }
  int looked_for = 0;
};

// Many objects naming one texture: it is looked for once per load, found or
// not (a missing name once cost a search of every folder per object).
TEST_F(TexturesTest, ATextureIsLookedForOncePerLoadFoundOrMissing) {
  WriteBmp(dir.File("here.bmp"), 8, 8, 0x336699);
  for (const std::string& texture : {std::string("here.bmp"), std::string("missing.bmp")}) {
    SCOPED_TRACE(texture);
    {
      TD3DScene made(&dx);
      TD3DQuadrangleInfo q;
      q.Flags = 1;
      q.TextureName = texture;
      for (int i = 0; i < 200; ++i) {
        q.Id = i;
        made.AddObject(q);
      }
      made.SaveToFile(dir.File("many.d3d"));
    }
    CountingScene s(&dx);
    s.LoadFromFile(dir.File("many.d3d"));
    ASSERT_EQ(s.Objects.Count(), 200);
    EXPECT_EQ(s.looked_for, 1);
    EXPECT_EQ(s.Objects.Object(199)->Texture != nullptr && !s.Objects.Object(199)->OwnsTexture(),
              texture == "here.bmp");
    s.LoadFromFile(dir.File("many.d3d"));  // a new load looks again
    EXPECT_EQ(s.looked_for, 2);
  }
}

// Game-archive textures keep their own proportions on power-of-two sides:
// a long thin texture is no longer blown up to a 1024 x 1024 square.
TEST(FitPowerOfTwoSides, EachSideByItselfAndNoneOver1024) {
  const struct {
    int w, h, fw, fh;
  } cases[] = {{4096, 1, 1024, 1}, {100, 60, 128, 64}, {2048, 512, 1024, 256},
               {64, 64, 64, 64},   {3, 4096, 1, 1024}, {1024, 1024, 1024, 1024}};
  for (const auto& c : cases) {
    TBitmap b(c.w, c.h, pf24bit);
    b.Fill(0x336699);
    FitPowerOfTwoSides(b);
    EXPECT_EQ(b.GetWidth(), c.fw) << c.w << "x" << c.h;
    EXPECT_EQ(b.GetHeight(), c.fh) << c.w << "x" << c.h;
    EXPECT_EQ(b.GetPixel(b.GetWidth() - 1, b.GetHeight() - 1), COLORREF{0x336699}) << c.w << "x" << c.h;
  }
}

TEST_F(TexturesTest, PngSkinsLoad) {
  RegisterPictureFormats();
  const std::string f = dir.File("skin.png");
  {
    std::unique_ptr<TGraphic> png = TPicture::CreateGraphic("PNG");
    ASSERT_NE(png, nullptr);
    TBitmap b(16, 16, pf24bit);
    b.Fill(0x336699);
    png->Assign(b);
    png->SaveToFile(f);
  }
  TDirect3DTexture2* t = Get(f);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->SurfaceWidth(), 16);
  EXPECT_EQ(t->Pixel(3, 3) & 0xFFFFFF, 0x996633u);
}

// Metafile skins are played into pictures: the shapes fixture's background
// colour fills the texture's top-left corner.
TEST_F(TexturesTest, MetafileSkinsLoad) {
  RegisterPictureFormats();
  for (const char* name : {"shapes.wmf", "shapes.emf"}) {
    TDirect3DTexture2* t = Get(std::string(KESTRANE_SOURCE_DIR) + "/tests/images/metafile_fixtures/" + name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_EQ(t->SurfaceWidth(), 128) << name;
    EXPECT_EQ(t->Pixel(1, 1) & 0xFFFFFF, 0xF0E0C0u) << name;
  }
}

TEST_F(TexturesTest, WidePictures) {
  TBitmap b(64, 32, pf24bit);
  b.Fill(0x000000FF);
  b.FillRect(Rect(0, 0, 64, 16), 0x0000FF00);  // top half green
  const std::string f = dir.File("wide.bmp");
  b.SaveToFile(f);
  // Render mode 0 stretches it onto its power-of-two square first.
  TDirect3DTexture2* t = Get(f, false);
  ASSERT_EQ(t->SurfaceHeight(), 64);
  EXPECT_EQ(t->Pixel(10, 2) & 0xFFFFFF, 0x08FF08u);  // no byte below 8
  EXPECT_EQ(t->Pixel(10, 34) & 0xFFFFFF, 0xFF0808u);
  // Doubled in mode 3 it stays wide, and copies of it are stacked into a square.
  scene.ClearScene();
  scene.RenderMode = TRenderMode::Smoothed;
  t = Get(f, false);
  EXPECT_EQ(t->SurfaceWidth(), 128);
  ASSERT_EQ(t->SurfaceHeight(), 128);
  EXPECT_EQ(t->Pixel(10, 10), t->Pixel(10, 74));
}

TEST_F(TexturesTest, OpaqueTexturesHaveNoPureBlack) {
  const std::string f = dir.File("dark.bmp");
  WriteBmp(f, 16, 16, 0x000000);
  TDirect3DTexture2* opaque = Get(f, false);
  EXPECT_EQ(opaque->Pixel(3, 3) & 0xFFFFFF, 0x080808u);
  scene.ClearScene();
  TDirect3DTexture2* keyed = Get(f, true);
  EXPECT_EQ(keyed->Pixel(3, 3) & 0xFFFFFF, 0u);
}

TEST_F(TexturesTest, CacheResolutionAndRefusals) {
  WriteBmp(dir.File("wall.bmp"), 16, 16, 0x0000FF);
  std::string a = dir.File("wall.bmp");
  TDirect3DTexture2* t = Get(a);
  ASSERT_NE(t, nullptr);
  std::string by_part = "textures\\WALL.BMP";  // found by its file-name part
  EXPECT_EQ(scene.GetTexture(by_part, true), t);
  EXPECT_EQ(by_part, a);
  EXPECT_EQ(Get("level.pak"), nullptr);
  EXPECT_EQ(Get("x.D3D"), nullptr);
  EXPECT_EQ(Get(""), nullptr);
  EXPECT_EQ(Get(dir.File("missing.bmp")), nullptr);
  EXPECT_EQ(scene.Caches->Textures.Count(), 1);
  std::unique_ptr<TBitmap> copy = scene.GetTextureBitmap("wall.bmp");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetPixel(1, 1), 0x0000FFu);
  // An extension no picture class reads.
  WriteFileBytes(dir.File("odd.xyz"), "abc", 3);
  try {
    Get(dir.File("odd.xyz"));
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(std::string(e.what()), "Άγνωστος τύπος εικόνας: " + dir.File("odd.xyz"));
  }
}

TEST_F(TexturesTest, SceneFolderAndDriveLetters) {
  std::filesystem::create_directories(dir.File("scenes"));
  WriteBmp(dir.File("scenes/wall.bmp"), 16, 16, 0x00FF00);
  scene.FileName = dir.File("scenes/a.d3d");
  EXPECT_EQ(scene.ResolveFileName("wall.bmp"), dir.File("scenes/wall.bmp"));
  // Names written on Windows: backslashes and any letter case.
  std::string windows = dir.Path() + "\\SCENES\\Wall.BMP";
  EXPECT_EQ(scene.ResolveFileName(windows), dir.File("scenes/wall.bmp"));
  ASSERT_NE(scene.GetTexture(windows, true), nullptr);
  EXPECT_EQ(windows, dir.File("scenes/wall.bmp"));
  EXPECT_EQ(scene.ResolveFileName("C:\\stuff\\WALL.bmp"), dir.File("scenes/wall.bmp"));
  EXPECT_EQ(scene.ResourceNameOf("c:\\x\\wall-1.pcx"), "wall1");

  // C and D swap only for names that carry a drive.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  std::filesystem::create_directories("D:/skins");
  WriteBmp("D:/skins/skin.bmp", 8, 8, 0xFF0000);
  WriteBmp("Dskin.bmp", 8, 8, 0xFF0000);
  scene.FileName.clear();
  std::string drive = "C:/skins/skin.bmp";
  TDirect3DTexture2* swapped = scene.GetTexture(drive, true);
  std::string plain = "Cskin.bmp";
  TDirect3DTexture2* not_swapped = scene.GetTexture(plain, true);
  ASSERT_EQ(::chdir(cwd), 0);
  ASSERT_NE(swapped, nullptr);
  EXPECT_EQ(drive.substr(drive.size() - 17), "D:/skins/skin.bmp");
  EXPECT_EQ(not_swapped, nullptr);
}

TEST_F(TexturesTest, ResolveTextureNamesCompactsAndPairs) {
  WriteBmp(dir.File("a.bmp"), 8, 8, 0x0000FF);
  WriteBmp(dir.File("b.bmp"), 8, 8, 0x00FF00);
  TTextureNames names;
  names[2] = dir.File("a.bmp");  // first name of pair 1 moves to pair 0
  names[5] = dir.File("b.bmp");  // second name of pair 2 moves to pair 0
  names[6] = "black";
  TTexturePairs pairs;
  scene.ResolveTextureNames(names, true, pairs);
  EXPECT_EQ(names[0], dir.File("a.bmp"));
  EXPECT_EQ(names[1], dir.File("b.bmp"));
  EXPECT_EQ(names[2], "black");
  ASSERT_NE(pairs[0], nullptr);
  EXPECT_NE(pairs[1], pairs[0]);
  EXPECT_EQ(pairs[3], pairs[2]);  // no second name: the first twice
  EXPECT_EQ(pairs[4], nullptr);

  TTextureNames all;
  all.fill("black");
  scene.ResolveTextureNames(all, true, pairs);
  EXPECT_NE(pairs[2 * 190], nullptr);
  EXPECT_EQ(pairs[2 * 191], nullptr);  // at most 191 pairs
}

TEST_F(TexturesTest, RenderModeRebuildsTheScene) {
  TestClock clock;
  const std::string f = dir.File("skin.bmp");
  WriteBmp(f, 100, 100, 0x204060);
  TD3DQuadrangleInfo q;
  q.TextureName = f;
  scene.AddObject(q);
  EXPECT_EQ(scene.Objects.Object(0)->Texture->SurfaceWidth(), 128);
  scene.SetRenderMode(TRenderMode::Quarter);
  ASSERT_EQ(scene.Objects.Count(), 1);
  EXPECT_EQ(scene.Objects.Object(0)->Texture->SurfaceWidth(), 32);
  scene.SetRenderMode(TRenderMode::Wireframe);
  EXPECT_EQ(scene.Objects.Object(0)->Texture->Pixel(0, 0) & 0xFFFFFF, 0xFFFFFFu);
}

TEST(PictureHelpers, PowerOfTwoSmoothAndWholeNumbers) {
  TBitmap b(3, 5, pf24bit);
  MakePowerOfTwo(b, false);
  EXPECT_EQ(b.GetWidth(), 8);
  TBitmap big(600, 10, pf24bit);
  MakePowerOfTwo(big, true);
  EXPECT_EQ(big.GetWidth(), 1024);
  TBitmap s(4, 4, pf24bit);
  s.Fill(0x404040);
  s.SetPixel(1, 0, 0x808080);
  s.SetPixel(0, 1, 0x000000);  // a zero byte: left as it is
  SmoothBitmap(s);
  EXPECT_EQ(s.GetPixel(0, 0), 0x404040u);  // (64 + 128 + 0 + 64) / 4
  EXPECT_EQ(s.GetPixel(0, 1), 0u);
  EXPECT_EQ(s.GetPixel(3, 3), 0x404040u);  // last row and column untouched
  EXPECT_TRUE(IsWholeNumber("12"));
  EXPECT_TRUE(IsWholeNumber("3.0"));
  EXPECT_FALSE(IsWholeNumber("3.5"));
  EXPECT_FALSE(IsWholeNumber("wall"));
  std::unique_ptr<TGraphic> g;
  EXPECT_TRUE(PictureForExtension("x.wad", g));
  EXPECT_EQ(g, nullptr);
  EXPECT_TRUE(PictureForExtension("X.BMP", g));
  EXPECT_NE(g, nullptr);
  EXPECT_FALSE(PictureForExtension("x.", g));
  EXPECT_FALSE(PictureForExtension("x", g));
  EXPECT_FALSE(PictureForExtension("x.xyz", g));
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

// A texture's texels are the bitmap's colours whatever its pixel format; the
// indexed and true-colour formats take separate fast paths.
TEST(TextureFromBitmap, TexelsMatchThePictureInEveryFormat) {
  TPalette grey_ramp;
  for (int i = 0; i < 256; ++i)
    grey_ramp.push_back(
        TPaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 0});
  struct Case {
    TPixelFormat format;
    bool palette;
  } cases[] = {{pf1bit, false},  {pf4bit, false},  {pf8bit, true},  {pf8bit, false},
               {pf16bit, false}, {pf24bit, false}, {pf32bit, false}};
  for (const Case& c : cases) {
    TBitmap b(5, 3, c.format);
    if (c.palette) b.SetPalette(grey_ramp);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        if (b.IsIndexed())
          b.SetIndex(x, y, (x * 37 + y * 11) % (1 << b.BitsPerPixel()));
        else
          b.SetPixel(
              x, y,
              RGBColor(static_cast<uint8_t>(x * 50), static_cast<uint8_t>(y * 80), static_cast<uint8_t>(200 - x * 30)));
      }
    TDirect3DTexture2 t(nullptr, b);
    ASSERT_EQ(t.Pixels().size(), 15u);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x) {
        COLORREF p = b.GetPixel(x, y);
        uint32_t want = 0xFF000000u | (GetRValue(p) << 16) | (GetGValue(p) << 8) | GetBValue(p);
        EXPECT_EQ(t.Pixels()[y * 5 + x], want) << "bits " << b.BitsPerPixel() << " at " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace kestrane
