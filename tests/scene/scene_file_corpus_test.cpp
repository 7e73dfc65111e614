// Round trips of real imported maps: freedoom2 MAP01 imported through
// LoadFromAny, saved by kestrane-tool scene-save, reloads into objects equal
// under SameAs, a second save is byte-identical to the first, and the saved
// scene draws the same pixels as the import (render-scene, offscreen).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <set>

#include "core/graphic.h"
#include "images/picture_formats.h"
#include "scene/recording_device.h"
#include "scene/scene.h"
#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

const std::string kMap01 = "->/usr/share/games/doom/freedoom2.wad::MAP01";

int Tool(const std::string& args) {
  const int status = std::system((std::string(KESTRANE_TOOL_PATH) + " " + args).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SceneFileCorpus, ImportedMapSavesReloadsEqualAndSavesTheSameBytes) {
  testing::TempDir dir;
  const std::string once = dir.File("map01.d3d"), twice = dir.File("again.d3d");
  ASSERT_EQ(Tool("scene-save \"" + kMap01 + "\" " + once), 0);
  ASSERT_EQ(Tool("scene-save " + once + " " + twice), 0);
  EXPECT_EQ(ReadFileBytes(twice), ReadFileBytes(once));

  TRecordingDXDraw dx;
  TD3DScene imported(&dx), saved(&dx);
  ASSERT_TRUE(imported.LoadFromAny(kMap01));
  saved.LoadFromFile(once);
  ASSERT_GT(imported.Objects.Count(), 100);
  ASSERT_EQ(saved.Objects.Count(), imported.Objects.Count());
  for (int i = 0; i < imported.Objects.Count(); ++i) {
    EXPECT_TRUE(saved.Objects.Object(i)->SameAs(*imported.Objects.Object(i))) << "object " << i;
    EXPECT_EQ(saved.Objects.Object(i)->MergeTarget, imported.Objects.Object(i)->MergeTarget) << "object " << i;
  }
  // The textures came back from the game WAD by their entry references.
  for (int i = 0; i < saved.Objects.Count(); ++i) EXPECT_NE(saved.Objects.Object(i)->Texture, nullptr) << i;
}

// A scene whose texture is a PCX beside it: every command that takes a scene
// reads it (the picture formats are registered before any command runs; once
// only render-scene did, and scene-info and scene-save refused the picture).
TEST(SceneFileTools, APcxTextureBesideTheSceneIsReadByEveryCommand) {
  testing::TempDir dir;
  RegisterPictureFormats();
  {
    std::unique_ptr<TGraphic> pcx = TPicture::CreateGraphic("PCX");
    ASSERT_NE(pcx, nullptr);
    TBitmap b(16, 16, pf24bit);
    b.Fill(0x0000FF);
    pcx->Assign(b);
    pcx->SaveToFile(dir.File("brick.pcx"));
  }
  const std::string scene_file = dir.File("wall.d3d");
  {
    TRecordingDXDraw dx;
    TD3DScene s(&dx);
    TD3DQuadrangleInfo q;
    q.Corner0 = MakeVector(-1, 1, 2);
    q.Corner1 = MakeVector(1, 1, 2);
    q.Corner2 = MakeVector(-1, -1, 2);
    q.Corner3 = MakeVector(1, -1, 2);
    q.Color0 = q.Color1 = q.Color2 = q.Color3 = 0xFFFFFF;
    q.TexRepeatU = q.TexRepeatV = 1;
    q.TextureName = "brick.pcx";
    s.AddObject(q);
    s.SaveToFile(scene_file);
  }
  for (const std::string& command : {"scene-info " + scene_file, "scene-save " + scene_file + " " + dir.File("out.d3d"),
                                     "render-scene " + scene_file + " --size 32x24 -o " + dir.File("out.ppm")}) {
    const std::string err = dir.File("stderr.txt");
    EXPECT_EQ(Tool(command + " >/dev/null 2>" + err), 0) << command;
    EXPECT_TRUE(ReadFileBytes(err).empty()) << command;
  }
}

TEST(SceneFileCorpus, SavedMapDrawsTheSamePixelsAsTheImport) {
  testing::TempDir dir;
  const std::string saved = dir.File("map01.d3d");
  ASSERT_EQ(Tool("scene-save \"" + kMap01 + "\" " + saved), 0);
  // The same camera for both: in the first room, looking down its length.
  const std::string camera = " --size 160x120 --at -6,1.708,-5 --turn 0,1.5708 -o ";
  ASSERT_EQ(Tool("render-scene \"" + kMap01 + "\"" + camera + dir.File("imported.ppm")), 0);
  ASSERT_EQ(Tool("render-scene " + saved + camera + dir.File("saved.ppm")), 0);
  const std::vector<uint8_t> a = ReadFileBytes(dir.File("imported.ppm"));
  EXPECT_GT(a.size(), 160u * 120 * 3);
  // A textured room, not an empty frame: many different byte values.
  std::set<uint8_t> values(a.end() - 160 * 120 * 3, a.end());
  EXPECT_GT(values.size(), 64u);
  EXPECT_EQ(ReadFileBytes(dir.File("saved.ppm")), a);
}

}  // namespace
}  // namespace kestrane
