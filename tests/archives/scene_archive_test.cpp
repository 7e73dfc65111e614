// The scene's side of game-archive textures: entry references through
// GetTexture and PreloadTextures land in the texture cache.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "archive_fixtures.h"
#include "archives/entry_reference.h"
#include "scene/game_textures.h"
#include "scene/scene.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {
const std::string kWad = "/usr/share/games/doom/freedoom2.wad";

// Builds a WAL-style texture of w x h. The 100-byte header holds the size at offsets 32 and 36 and
// four level offsets from 40, and the pixel data of all four levels follows, filled with one
// value. For 100 x 50 the levels hold 5000, 1250, 300 and 72 bytes, so the offsets are 100, 5100,
// 6350 and 6650, and 6622 bytes are appended.
Bytes Wal(int w, int h, uint8_t fill) {
  Bytes b(100, 0);
  Put32(b, 32, w);
  Put32(b, 36, h);
  int off = 100;
  for (int k = 0; k < 4; ++k) {
    Put32(b, 40 + 4 * static_cast<size_t>(k), off);
    // Each level halves both sides by a shift, so odd sides round down (25 >> 1 gives 12).
    off += (w >> k) * (h >> k);
  }
  b.insert(b.end(), static_cast<size_t>(off - 100), fill);
  return b;
}
}  // namespace

TEST(SceneArchiveTextures, GetTextureResolvesAWadReference) {
  // The archive lives at a fixed system path, so the test only runs where that file is installed.
  if (!std::filesystem::exists(kWad)) GTEST_SKIP() << "freedoom is missing";
  TD3DScene scene(nullptr);
  std::string name = MakeEntryReference(kWad, "FLOOR0_1");
  TDirect3DTexture2* t = scene.GetTexture(name, false);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->SurfaceWidth(), 64);
  // The first texture loaded takes index 0 in the cache, keyed by the reference string itself.
  EXPECT_EQ(scene.Caches->Textures.IndexOf(name), 0);
  std::string again = UpperCase(name);
  EXPECT_EQ(scene.GetTexture(again, false), t) << "cached, found without regard to case";

  std::unique_ptr<TBitmap> pic = scene.LoadWadPictureRef(MakeEntryReference(kWad, "DOWINDOW"));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->GetWidth(), 64);
  // A string that is not an entry reference yields null rather than an exception.
  EXPECT_EQ(scene.LoadWadPictureRef("not a reference"), nullptr);
  std::string missing = MakeEntryReference("/nowhere/none.wad", "X");
  EXPECT_EQ(scene.GetTexture(missing, false), nullptr) << "a missing archive gives no texture, no error";
}

TEST(SceneArchiveTextures, PreloadTriesTheWadLoaderThenThePakLoader) {
  if (!std::filesystem::exists(kWad)) GTEST_SKIP() << "freedoom is missing";
  TempDir t;
  Bytes ibsp(160, 0);
  std::memcpy(ibsp.data(), "IBSP", 4);
  Put32(ibsp, 4, 38);
  std::string pak = t.Write("pak0.pak", MakePak({{"maps/q.bsp", ibsp}, {"textures/base/floor.wal", Wal(100, 50, 7)}}));
  TD3DScene scene(nullptr);
  TStringList names;
  // Two references are resolved by the WAD loader and one by the PAK loader, all through one call.
  names.Add(MakeEntryReference(kWad, "STARTAN3"));
  names.Add(MakeEntryReference(kWad, "TROOA1"));
  names.Add(MakeEntryReference(pak, "base/floor"));
  scene.PreloadTextures(names, true);
  ASSERT_EQ(scene.Caches->Textures.Count(), 3);
  TDirect3DTexture2* wall = scene.Caches->Textures.Find(names[0]);
  ASSERT_NE(wall, nullptr);
  EXPECT_EQ(wall->SurfaceWidth(), wall->SurfaceHeight()) << "composed, then made a power-of-two square";
  TDirect3DTexture2* floor = scene.Caches->Textures.Find(names[2]);
  ASSERT_NE(floor, nullptr);
  // The 100 x 50 floor picture comes out 128 wide.
  EXPECT_EQ(floor->SurfaceWidth(), 128);
  TDirect3DTexture2* sprite = scene.Caches->Textures.Find(names[1]);
  ASSERT_NE(sprite, nullptr);
  EXPECT_EQ(sprite->SurfaceWidth(), 256);

  std::unique_ptr<TBitmap> pic = scene.LoadPakPictureRef(MakeEntryReference(pak, "base/floor"));
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->GetWidth(), 100);
  // The standalone resolver reads the same PAK entry and gets the height written by Wal.
  auto viaTool = LoadEntryReferencePicture(MakeEntryReference(pak, "base/floor"));
  EXPECT_EQ(viaTool->GetHeight(), 50);
}
