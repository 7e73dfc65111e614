// Scene streams and files: the exact bytes written, the tagged and the older
// layout read back, offsets, hostile streams, nested scenes, the program's
// own archive, resources, and round trips of scenes with every kind of
// object (reload equal under SameAs, second save byte-identical).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "archives/wad.h"
#include "core/binary_writer.h"
#include "core/paths.h"
#include "core/scope_guard.h"
#include "scene/record_fields.h"
#include "scene/recording_device.h"
#include "scene/scene.h"
#include "scene/scene_messages.h"
#include "scene/viewer_setup.h"
#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

using testing::TempDir;
using testing::TestClock;

TD3DQuadrangleInfo Quad(int32_t id, float x, const std::string& texture = "") {
  TD3DQuadrangleInfo q;
  q.Id = id;
  q.Corner0 = MakeVector(x, 0, 1);
  q.Corner1 = MakeVector(x + 1, 0, 1);
  q.Corner2 = MakeVector(x, 0, 0);
  q.Corner3 = MakeVector(x + 1, 0, 0);
  q.Flags = 1;
  q.TexRepeatU = q.TexRepeatV = 1;
  q.Color0 = q.Color1 = q.Color2 = q.Color3 = 0x00406080;
  q.TextureName = texture;
  return q;
}

std::vector<uint8_t> Save(TD3DScene& s) {
  TMemoryStream m;
  s.SaveToStream(m);
  return m.Bytes();
}

// Every object, light, action and data item of a equals its counterpart in b.
void ExpectSameScene(TD3DScene& a, TD3DScene& b) {
  ASSERT_EQ(a.Objects.Count(), b.Objects.Count());
  for (int i = 0; i < a.Objects.Count(); ++i) {
    EXPECT_TRUE(a.Objects.Object(i)->SameAs(*b.Objects.Object(i))) << "object " << i;
    EXPECT_EQ(a.Objects.Object(i)->MergeTarget, b.Objects.Object(i)->MergeTarget) << "object " << i;
  }
  ASSERT_EQ(a.Lights.size(), b.Lights.size());
  for (size_t i = 0; i < a.Lights.size(); ++i) EXPECT_TRUE(SameRecord(a.Lights[i]->Info, b.Lights[i]->Info));
  std::vector<TActionInfo> kept;  // transient actions are never written
  for (auto& act : a.Actions)
    if (!act->IsTransient()) kept.push_back(act->Info);
  ASSERT_EQ(kept.size(), b.Actions.size());
  for (size_t i = 0; i < kept.size(); ++i) EXPECT_TRUE(SameRecord(kept[i], b.Actions[i]->Info));
  ASSERT_EQ(a.CustomData.Count(), b.CustomData.Count());
  for (int i = 0; i < a.CustomData.Count(); ++i)
    EXPECT_TRUE(SameRecord(a.CustomData.Object(i)->Info, b.CustomData.Object(i)->Info));
}

class SceneFileTest : public ::testing::Test {
 protected:
  SceneFileTest() : scene(&dx) {}
  TestClock clock;
  TRecordingDXDraw dx;
  TD3DScene scene;
  TempDir dir;

  // A scene with every kind of object and list: textured and plain
  // quadrangles, a plain polygon with two pairs, a merge target holding a
  // merged wall, an actor, a nested scene, lights, actions, custom data.
  void BuildRichScene(TD3DScene& s) {
    testing::WriteBmp(dir.File("wall.bmp"), 8, 8, 0x0000FF);
    testing::WriteBmp(dir.File("sky.bmp"), 16, 16, 0xFF0000);
    testing::WriteModel(dir.File("model.md2"));
    WriteFileBytes(dir.File("notes.txt"), "hello", 5);
    {
      TD3DScene inner(&dx);
      inner.AddObject(Quad(40, -5));
      inner.SaveToFile(dir.File("inner.d3d"));
    }
    s.AddObject(Quad(1, 0, dir.File("wall.bmp")));
    s.AddObject(Quad(2, 3));
    TD3DPolygonInfo p;
    p.Id = 3;
    p.Color = 0x00123456;
    p.TexRepeatU = 0.5f;
    p.TexRepeatV = 2;
    p.TexOffsetU = 0.25f;
    p.PrimitiveType = kPrimitiveTriangleFan;
    p.VertexCount = 5;
    for (int i = 0; i < 5; ++i) p.Positions.push_back(MakeVector(std::cos(i * 1.2f), 2.5f, std::sin(i * 1.2f)));
    p.Textures[0] = dir.File("sky.bmp");
    p.Textures[1] = dir.File("wall.bmp");
    p.Textures[2] = dir.File("wall.bmp");
    p.Textures[3] = dir.File("sky.bmp");
    p.TextureCount = 2;
    p.SkinPeriod = 2;
    p.Passes = 16;
    p.CullMode = 3;
    s.AddObject(p);
    TStringList names;
    names.Add(dir.File("wall.bmp"));
    s.AddPolygonsForTextures(names, false, true, 1);
    s.AddPolygonMerged(Quad(9, 7, dir.File("wall.bmp")));
    TD3DActorInfo a = ViewerActorInfo();
    a.Id = 6;
    a.ModelName = dir.File("model.md2");
    a.Textures[0] = dir.File("sky.bmp");
    a.TextureCount = 1;
    a.AnimEnd = 4;
    a.AnimDuration = 1;
    s.AddObject(a);
    TD3DSceneInfo n;
    n.Id = 7;
    n.Offset = MakeVector(0, 0, 10);
    n.FileName = dir.File("inner.d3d");
    s.AddObject(n);
    TLightInfo l;
    l.Id = 8;
    l.DiffuseColor = 0x00FFFFFF;
    l.SpecularColor = 0x00102030;
    l.Radius = 50;
    l.ReachFactor = 2;
    l.LightPosition = MakeVector(1, 2, 3);
    s.AddLight(l);
    TActionInfo act;
    act.ActionKind = kKindSpin;
    act.Id = 9;
    act.TargetKind = kKindQuadrangle;
    act.TargetId = 2;
    act.TurnRate = MakeVector(0, 1, 0);
    act.Period = 4;
    act.Reserved[2] = 0x5A;  // carried through unchanged
    s.AddAction(act);
    TActionInfo transient = act;
    transient.Transient = 1;
    s.AddAction(transient);
    s.AddCustomData({dir.File("notes.txt"), 11});
  }
};

TEST_F(SceneFileTest, OneQuadrangleWritesTheDocumentedBytesAndReadsBack) {
  scene.AddObject(Quad(1, 0));
  const std::vector<uint8_t> bytes = Save(scene);
  ASSERT_EQ(bytes.size(), 8u + 4 + 4 + 4 + 1 + 2 + 90 + 5 * 4);
  BinaryReader r(bytes.data(), bytes.size());
  EXPECT_EQ(r.Name(8), "D3DWORLD");
  EXPECT_EQ(r.I32(), 117);
  EXPECT_EQ(r.I32(), 0);  // no names
  EXPECT_EQ(r.I32(), 1);
  EXPECT_EQ(r.U8(), kKindQuadrangle);
  EXPECT_EQ(r.I16(), 0);
  EXPECT_EQ(r.I32(), 1);  // the record begins with the Id
  r.Seek(bytes.size() - 20);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(r.I32(), 0);

  TD3DScene back(&dx);
  TMemoryStream m(bytes);
  back.LoadFromStream(m, kSceneStreamVersion);
  ASSERT_EQ(back.Objects.Count(), 1);
  EXPECT_EQ(back.Objects.Name(0), "");
  EXPECT_TRUE(back.Objects.Object(0)->SameAs(*scene.Objects.Object(0)));
}

TEST_F(SceneFileTest, ShortStreamsChangeNothingAndOffsetsTurnThenMove) {
  scene.AddObject(Quad(1, 0));
  TMemoryStream eight(std::vector<uint8_t>{'D', '3', 'D', 'W', 'O', 'R', 'L', 'D'});
  scene.ReadStream(eight, ZeroVector, ZeroVector);
  EXPECT_EQ(scene.Objects.Count(), 1);

  TMemoryStream m(Save(scene));
  scene.ReadStream(m, MakeVector(1, 0, 0), MakeVector(0, kPi, 0));
  ASSERT_EQ(scene.Objects.Count(), 2);
  auto* q = static_cast<TD3DQuadrAngle*>(scene.Objects.Object(1));
  // Corner 0 (0, 0, 1) turned half round about y is (0, 0, -1), then moved.
  EXPECT_NEAR(q->Info.Corner0.x, 1, 1e-5);
  EXPECT_NEAR(q->Info.Corner0.z, -1, 1e-5);
  EXPECT_EQ(m.GetPosition(), m.GetSize());
}

TEST_F(SceneFileTest, MergeFromFileAddsPlacedObjectsAndKeepsTheRest) {
  scene.AddObject(Quad(1, 0));
  scene.SaveToFile(dir.File("one.d3d"));
  scene.Modified = false;
  scene.MergeFromFile(dir.File("one.d3d"), MakeVector(0, 0, 5), ZeroVector);
  ASSERT_EQ(scene.Objects.Count(), 2);
  EXPECT_TRUE(scene.Modified);
  EXPECT_EQ(scene.FileName, dir.File("one.d3d"));
  EXPECT_EQ(static_cast<TD3DQuadrAngle*>(scene.Objects.Object(1))->Info.Corner0.z, 6);
  // Keeping the caches, the contents are replaced.
  TMemoryStream m(Save(scene));
  scene.LoadFromStreamKeep(m);
  EXPECT_EQ(scene.Objects.Count(), 2);
}

TEST_F(SceneFileTest, UnkeptObjectsAndTransientActionsAreNotWritten) {
  scene.AddObject(Quad(1, 0));
  scene.AddObject(Quad(2, 5))->Keep = false;
  TActionInfo a;
  a.Transient = 1;
  scene.AddAction(a);
  TD3DScene back(&dx);
  TMemoryStream m(Save(scene));
  back.LoadFromStream(m, kSceneStreamVersion);
  EXPECT_EQ(back.Objects.Count(), 1);
  EXPECT_EQ(back.Objects.Object(0)->Id(), 1);
  EXPECT_TRUE(back.Actions.empty());
}

TEST_F(SceneFileTest, RichSceneRoundTripsThroughAFile) {
  BuildRichScene(scene);
  ASSERT_EQ(scene.Objects.Count(), 6);
  const std::string file = dir.File("rich.d3d");
  scene.SaveToFile(file);
  EXPECT_FALSE(scene.Modified);
  const std::vector<uint8_t> first = ReadFileBytes(file);

  TD3DScene back(&dx);
  back.LoadFromFile(file);
  ExpectSameScene(scene, back);
  EXPECT_EQ(back.Actions[0]->Info.Reserved[2], 0x5A);
  EXPECT_EQ(back.Objects.Name(5), dir.File("inner.d3d"));
  auto* nested = static_cast<TD3DScene*>(back.Objects.Object(5));
  ASSERT_EQ(nested->Objects.Count(), 1);
  D3DVECTOR c;
  nested->Objects.Object(0)->GetAnchor(c, 0);
  EXPECT_FLOAT_EQ(c.z, 10.5f);  // placed by the nested scene's offset
  EXPECT_EQ(back.NestedScenes.Count(), 1);
  EXPECT_EQ(back.CustomData.Object(0)->Data->GetSize(), 5);

  // The second save of the reloaded scene is the first, byte for byte; the
  // old file is kept as the backup.
  back.SaveToFile(file);
  EXPECT_EQ(ReadFileBytes(file), first);
  EXPECT_EQ(ReadFileBytes(dir.File("rich.~D3D")), first);
}

TEST_F(SceneFileTest, RebuildAndReplaceTextureGoThroughTheStream) {
  BuildRichScene(scene);
  const std::vector<uint8_t> before = Save(scene);
  scene.SetRenderMode(TRenderMode::Quarter);
  EXPECT_EQ(Save(scene), before);
  ASSERT_EQ(scene.Objects.Count(), 6);
  EXPECT_TRUE(scene.Objects.Object(3)->MergeTarget);

  testing::WriteBmp(dir.File("brick.bmp"), 8, 8, 0x00FF00);
  scene.ReplaceTexture("WALL.BMP", dir.File("brick.bmp"));
  auto* q = static_cast<TD3DQuadrAngle*>(scene.Objects.Object(0));
  EXPECT_EQ(q->Info.TextureName, dir.File("brick.bmp"));
  auto* p = static_cast<TD3DPolygon*>(scene.Objects.Object(2));
  EXPECT_EQ(p->Info.Textures[2], dir.File("brick.bmp"));
  EXPECT_EQ(p->Info.Textures[0], dir.File("sky.bmp"));
}

TEST_F(SceneFileTest, OwnArchiveSaveAndLoad) {
  BuildRichScene(scene);
  const std::vector<uint8_t> plain = Save(scene);
  const std::string archive = dir.File("scenes.wad");
  scene.SaveToWad(archive, "rich", nullptr, clDefault);
  EXPECT_EQ(scene.FileName, archive);
  auto wad = TWad::CreateFromFile(archive);
  EXPECT_TRUE(wad->LumpExists("C:\\rich.D3D"));
  EXPECT_TRUE(wad->LumpExists(dir.File("wall.bmp")));
  EXPECT_TRUE(wad->LumpExists(dir.File("model.md2")));
  EXPECT_TRUE(wad->LumpExists(UpperCase(dir.File("inner.d3d"))));
  wad.reset();

  // Loaded with the files gone: everything comes out of the archive.
  for (const char* f : {"wall.bmp", "sky.bmp", "model.md2", "inner.d3d", "notes.txt"}) std::remove(dir.File(f).c_str());
  TD3DScene back(&dx);
  ASSERT_TRUE(back.LoadFromAny("->" + archive + "::C:\\rich.D3D"));
  EXPECT_FALSE(back.WadBacked);
  EXPECT_EQ(back.Wad, nullptr);
  ExpectSameScene(scene, back);
  auto* q = static_cast<TD3DQuadrAngle*>(back.Objects.Object(0));
  ASSERT_NE(q->Texture, nullptr);
  EXPECT_FALSE(q->OwnsTexture());
  EXPECT_EQ(q->Texture->Pixel(0, 0), scene.Objects.Object(0)->Texture->Pixel(0, 0));
  EXPECT_EQ(static_cast<TD3DScene*>(back.Objects.Object(5))->Objects.Count(), 1);
  EXPECT_EQ(Save(back), plain);

  // Saving again with the listed files added first keeps the earlier lumps.
  const std::vector<std::string> no_files;
  back.SaveToWadWithFiles(archive, "again", &no_files, clFastest);
  wad = TWad::CreateFromFile(archive);
  EXPECT_TRUE(wad->LumpExists("C:\\rich.D3D"));
  EXPECT_TRUE(wad->LumpExists("C:\\again.D3D"));
  EXPECT_TRUE(FileExists(dir.File("scenes.~WAD")));
}

TEST_F(SceneFileTest, SavesThatFailPartWayLeaveTheOldFileWhole) {
  scene.AddObject(Quad(1, 0));
  const std::string archive = dir.File("keep.wad");
  scene.SaveToWad(archive, "first", nullptr, clDefault);
  const std::vector<uint8_t> old_archive = ReadFileBytes(archive);
  // A listed file that cannot be read stops the save after the scene entry.
  const std::vector<std::string> files = {dir.File("missing.bmp")};
  EXPECT_THROW(scene.SaveToWad(archive, "second", &files, clDefault), EFOpenError);
  EXPECT_EQ(ReadFileBytes(archive), old_archive);
  EXPECT_THROW(scene.SaveToWadWithFiles(archive, "second", &files, clDefault), EFOpenError);
  EXPECT_EQ(ReadFileBytes(archive), old_archive);

  const std::string file = dir.File("keep.d3d");
  scene.SaveToFile(file);
  const std::vector<uint8_t> old_file = ReadFileBytes(file);
  scene.AddObject(Quad(2, 4));
  // The new file cannot be made beside the old one: the old one stays.
  std::filesystem::create_directory(file + ".tmp~");
  EXPECT_THROW(scene.SaveToFile(file), EFCreateError);
  EXPECT_EQ(ReadFileBytes(file), old_file);
}

TEST_F(SceneFileTest, LoadFromAnyAndTheErrorBoxOfAFileThatIsNoArchive) {
  scene.AddObject(Quad(1, 0));
  scene.SaveToFile(dir.File("a.d3d"));
  TD3DScene back(&dx);
  EXPECT_TRUE(back.LoadFromAny(dir.File("a.d3d")));
  EXPECT_EQ(back.Objects.Count(), 1);
  EXPECT_FALSE(back.LoadFromAny(dir.File("missing.d3d")));
  EXPECT_FALSE(back.LoadFromAny("->" + dir.File("missing.wad") + "::x"));

  WriteFileBytes(dir.File("junk.wad"), "JUNKJUNKJUNK", 12);
  const std::string expected = Format("Το αρχείο %s είναι ακατάλληλου τύπου", dir.File("junk.wad").c_str());
  try {
    back.LoadFromWad(dir.File("junk.wad"), "x");
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), expected);
  }
  std::string shown;
  back.OnErrorBox = [&](const std::string& text) { shown = text; };
  back.LoadFromWad(dir.File("junk.wad"), "x");
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(back.Objects.Count(), 1);  // nothing else happened
}

TEST_F(SceneFileTest, ResourcesAreFilesNamedByResourceNameOf) {
  scene.AddObject(Quad(3, 0));
  scene.SaveToFile(dir.File("room1.d3d"));
  TD3DScene back(&dx);
  back.SceneResourceFolders = {dir.File("none"), dir.Path()};
  back.LoadFromResource("C:\\scenes\\Room-1.d3d");
  EXPECT_FALSE(back.ResourceBacked);
  ASSERT_EQ(back.Objects.Count(), 1);
  EXPECT_EQ(back.Objects.Object(0)->Id(), 3);
  EXPECT_THROW(back.LoadFromResource("other.d3d"), EReadError);
  // Installed beside the program: share/kestrane/scenes.
  const auto folders = TD3DScene::ResourceFolders();
  ASSERT_FALSE(folders.empty());
  EXPECT_NE(folders[0].find("share/kestrane/scenes"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Hostile and older streams

std::vector<uint8_t> Header(int32_t names_length = 0, const std::string& names = "") {
  BinaryWriter w;
  w.Text("D3DWORLD");
  w.I32(117);
  w.I32(names_length);
  w.Text(names);
  return w.Data();
}

TEST_F(SceneFileTest, HostileStreamsAreTheStreamErrorAndKeepWhatWasRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int objects_left;
  };
  auto with = [](std::vector<uint8_t> b, auto fn) {
    BinaryWriter w(b);
    fn(w);
    return b;
  };
  std::vector<uint8_t> one_quad;
  {
    TD3DScene s(&dx);
    s.AddObject(Quad(1, 0));
    one_quad = Save(s);
    one_quad.resize(std::max<size_t>(one_quad.size(), 20) - 20);  // up to the end of the objects
  }
  std::vector<uint8_t> two = one_quad;
  BinaryWriter::PutU32(two.data() + 16, 2);
  const Case cases[] = {
      {"table longer than the stream", Header(0x7FFFFFFF), 0},
      {"negative table length", Header(-5), 0},
      {"193 pairs",
       with(Header(),
            [](BinaryWriter& w) {
              w.I32(1);
              w.U8(kKindQuadrangle);
              w.I16(193);
            }),
       0},
      {"negative pair count",
       with(Header(),
            [](BinaryWriter& w) {
              w.I32(1);
              w.U8(kKindPolygon);
              w.I16(-1);
            }),
       0},
      {"second object cut short",
       with(two,
            [](BinaryWriter& w) {
              w.U8(kKindQuadrangle);
              w.I16(0);
              w.I32(5);
            }),
       1},
      {"nested scene name without its end",
       with(Header(),
            [](BinaryWriter& w) {
              w.I32(1);
              w.U8(kKindScene);
              w.Text("abc");
            }),
       0},
      {"custom data name past the end",
       with(one_quad,
            [](BinaryWriter& w) {
              w.I32(0);
              w.I32(1);
              w.U8(200);
            }),
       1},
  };
  for (const auto& c : cases) {
    TD3DScene s(&dx);
    TMemoryStream m(c.bytes);
    EXPECT_THROW(s.LoadFromStream(m, kSceneStreamVersion), EReadError) << c.what;
    EXPECT_EQ(s.Objects.Count(), c.objects_left) << c.what;
  }
  // A stream that ends after the objects leaves the sections out.
  TD3DScene s(&dx);
  auto cut = with(one_quad, [](BinaryWriter& w) { w.I32(0); });
  TMemoryStream m(cut);
  s.LoadFromStream(m, kSceneStreamVersion);
  EXPECT_EQ(s.Objects.Count(), 1);
}

TEST_F(SceneFileTest, SceneThatNamesItselfIsRefusedNotFollowedForever) {
  TD3DSceneInfo self;
  self.FileName = dir.File("loop.d3d");
  {
    // Written by hand: a scene whose one object is itself.
    BinaryWriter w;
    w.Text("D3DWORLD");
    w.I32(117);
    w.I32(0);
    w.I32(1);
    w.U8(kKindScene);
    w.Text(self.FileName);
    w.U8(0);
    w.Fill(28);
    w.Fill(20);
    WriteFileBytes(self.FileName, w.Data().data(), w.Size());
  }
  TD3DScene s(&dx);
  EXPECT_THROW(s.LoadFromFile(self.FileName), EReadError);
}

// A scene naming the same file several times, whose scenes name another
// several times: each file is read once per load, and every use still has
// objects of its own, placed by its own offsets.
TEST_F(SceneFileTest, NestedFileNamedManyTimesIsReadOncePerLoadAndPlacedPerUse) {
  auto nest = [](TD3DScene& s, const std::string& file, std::initializer_list<float> xs) {
    for (float x : xs) {
      TD3DSceneInfo n;
      n.FileName = file;
      n.Offset = MakeVector(x, 0, 0);
      s.AddObject(n);
    }
  };
  {
    TD3DScene leaf(&dx), mid(&dx), top(&dx);
    leaf.AddObject(Quad(1, 40));
    leaf.SaveToFile(dir.File("leaf.d3d"));
    nest(mid, dir.File("leaf.d3d"), {0, 100});
    mid.SaveToFile(dir.File("mid.d3d"));
    nest(top, dir.File("mid.d3d"), {0, 1000, 2000});
    top.SaveToFile(dir.File("top.d3d"));
  }
  // The corner x of every leaf quadrangle, use by use.
  auto leaf_xs = [](TD3DScene& top) {
    std::vector<float> xs;
    for (auto& [n, mid] : top.NestedScenes)
      for (auto& [m, leaf] : mid->NestedScenes)
        for (auto& [k, q] : leaf->Objects) xs.push_back(static_cast<TD3DQuadrAngle&>(*q).Info.Corner0.x);
    return xs;
  };
  TD3DScene s(&dx);
  s.LoadFromFile(dir.File("top.d3d"));
  EXPECT_EQ(s.NestedLoads, 9);
  EXPECT_EQ(s.NestedFilesRead, 2);
  EXPECT_EQ(leaf_xs(s), (std::vector<float>{40, 140, 1040, 1140, 2040, 2140}));
  // Moving one use moves none of the others.
  s.NestedScenes.Object(1)->Move(MakeVector(5, 0, 0));
  EXPECT_EQ(leaf_xs(s), (std::vector<float>{40, 140, 1045, 1145, 2040, 2140}));
  // The next load reads the files again and sees them as they are now.
  {
    TD3DScene leaf(&dx);
    leaf.AddObject(Quad(1, 50));
    leaf.SaveToFile(dir.File("leaf.d3d"));
  }
  s.LoadFromFile(dir.File("top.d3d"));
  EXPECT_EQ(s.NestedFilesRead, 2);
  EXPECT_EQ(leaf_xs(s), (std::vector<float>{50, 150, 1050, 1150, 2050, 2150}));
  // From the program's own archive: each entry is inflated once, and the
  // archive's directory lent to the nested scenes is back with the top-level
  // scene's load (which then lets it go).
  s.SaveToWad(dir.File("scenes.wad"), "top", nullptr, clFastest);
  TD3DScene back(&dx);
  ASSERT_TRUE(back.LoadFromAny("->" + dir.File("scenes.wad") + "::C:\\top.D3D"));
  EXPECT_EQ(back.NestedLoads, 9);
  EXPECT_EQ(back.NestedFilesRead, 2);
  EXPECT_EQ(leaf_xs(back), (std::vector<float>{50, 150, 1050, 1150, 2050, 2150}));
  EXPECT_EQ(back.Wad, nullptr);
  for (auto& [n, mid] : back.NestedScenes) EXPECT_EQ(mid->Wad, nullptr);
}

// Names inside a scene file reach only the scene's folder, the folders of the
// scenes it sits in and the search folders: a name that is absolute elsewhere,
// or climbs out with "..", is not found: a texture is left white with a log
// line; a model, data file or nested scene fails the load with an error that
// names it and says why.
TEST_F(SceneFileTest, NamesThatLeaveTheScenesFolderAreNotFound) {
  std::vector<std::string> logged;
  SetLogSink([&logged](const std::string& text) { logged.push_back(text); });
  TScopeGuard unhook{[] { SetLogSink(nullptr); }};
  std::filesystem::create_directories(dir.File("game/ab"));
  std::filesystem::create_directories(dir.File("outside"));
  // The same files in the scene's subfolder "ab" (where the scenes are made),
  // beside the scene's folder and in another folder.
  for (const char* folder : {"game/ab/", "", "outside/"}) {
    testing::WriteBmp(dir.File(std::string(folder) + "secret.bmp"), 8, 8, 0x0000FF);
    testing::WriteModel(dir.File(std::string(folder) + "model.md2"));
    WriteFileBytes(dir.File(std::string(folder) + "notes.txt"), "hello", 5);
    TD3DScene other(&dx);
    other.AddObject(Quad(40, -5));
    other.SaveToFile(dir.File(std::string(folder) + "other.d3d"));
  }
  const std::string in = dir.File("game/ab/");
  struct TKind {
    std::string what;
    std::function<void(TD3DScene&)> add;
  } kinds[] = {
      {"texture", [&](TD3DScene& s) { s.AddObject(Quad(1, 0, in + "secret.bmp")); }},
      {"actor model",
       [&](TD3DScene& s) {
         TD3DActorInfo a = ViewerActorInfo();
         a.ModelName = in + "model.md2";
         s.AddObject(a);
       }},
      {"custom data",
       [&](TD3DScene& s) {
         s.AddCustomData({in + "notes.txt", 11});
       }},
      {"nested scene",
       [&](TD3DScene& s) {
         TD3DSceneInfo n;
         n.FileName = in + "other.d3d";
         s.AddObject(n);
       }},
  };
  for (const auto& kind : kinds) {
    TD3DScene made(&dx);
    kind.add(made);
    const std::vector<uint8_t> bytes = Save(made);
    // The names differ from "game/ab/" in as many characters, so the stream
    // stays whole when they are put in.
    for (const std::string& place : {std::string("game/ab/"), std::string("game/../"), std::string("outside/")}) {
      SCOPED_TRACE(kind.what + " in " + place);
      std::string text(bytes.begin(), bytes.end());
      for (size_t at = text.find("game/ab/"); at != std::string::npos; at = text.find("game/ab/", at + 1))
        text.replace(at, 8, place);
      const std::string file = dir.File("game/scene.d3d");
      WriteFileBytes(file, text.data(), text.size());
      for (const bool searched : {false, true}) {
        logged.clear();
        TD3DScene s(&dx);
        if (searched) s.Caches->SearchPaths.Add(dir.File("outside"));
        // A search folder is searched by the name's file part too, so there
        // every name finds the search folder's own copy.
        const bool inside = place == "game/ab/" || searched;
        if (kind.what == "texture") {
          s.LoadFromFile(file);
          ASSERT_EQ(s.Objects.Count(), 1);
          const TD3DObject* q = s.Objects.Object(0);
          EXPECT_EQ(q->Texture != nullptr && !q->OwnsTexture(), inside) << searched;
          // A texture left missing is told by a log line naming it.
          if (inside) {
            EXPECT_TRUE(logged.empty()) << searched;
          } else {
            ASSERT_EQ(logged.size(), 1u) << searched;
            EXPECT_NE(logged[0].find("outside the scene's folders: "), std::string::npos) << logged[0];
          }
        } else if (inside) {
          EXPECT_NO_THROW(s.LoadFromFile(file)) << searched;
          EXPECT_TRUE(logged.empty()) << searched;
        } else {
          // A file the load needs fails it with one error that names the
          // file and why, and nothing logged besides.
          try {
            s.LoadFromFile(file);
            ADD_FAILURE() << "loaded: " << searched;
          } catch (const EFOpenError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(place), std::string::npos) << what;
            EXPECT_NE(what.find("outside the scene's folders"), std::string::npos) << what;
          }
          EXPECT_TRUE(logged.empty()) << searched;
        }
      }
    }
  }
  // A relative name that climbs out is not found either, though the working
  // folder would have it.
  TD3DScene made(&dx);
  made.AddObject(Quad(1, 0, "../secret.bmp"));
  made.SaveToFile(dir.File("game/relative.d3d"));
  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.File("game"));
  TScopeGuard back{[&cwd] { std::filesystem::current_path(cwd); }};
  TD3DScene s(&dx);
  s.LoadFromFile(dir.File("game/relative.d3d"));
  EXPECT_TRUE(s.Objects.Object(0)->Texture == nullptr || s.Objects.Object(0)->OwnsTexture());
}

TEST_F(SceneFileTest, OlderUntaggedLayout) {
  testing::WriteBmp(dir.File("a.bmp"), 8, 8, 0x0000FF);
  BinaryWriter w;
  w.I32(3);
  // kind 2: name, then the 81-byte quadrangle record of version 0
  w.U8(kKindQuadrangle);
  w.U8(static_cast<uint8_t>(dir.File("a.bmp").size()));
  w.Text(dir.File("a.bmp"));
  w.I32(21);
  for (int i = 0; i < 12; ++i) w.F32(float(i));
  w.I32(0);
  w.U8(1);
  w.F32(1);
  w.F32(1);
  for (int i = 0; i < 4; ++i) w.U32(0x00808080);
  // kind 4: name, m = 2, pair 0's second name, pair 1, then the version-0 polygon
  w.U8(kKindPolygon);
  w.U8(5);
  w.Text("x.bmp");
  w.I8(2);
  w.U8(5);
  w.Text("w.bmp");
  w.U8(5);
  w.Text("y.bmp");
  w.U8(5);
  w.Text("z.bmp");
  w.U32(22);
  w.U32(0x00FFFFFF);
  w.F32(1);
  w.F32(1);
  w.I32(0);
  w.U8(3);
  w.U8(2);
  w.F64(0);
  w.I32(kPrimitiveTriangleList);
  w.U8(0);
  w.U32(1);
  for (int i = 0; i < 9; ++i) w.F32(float(i));
  // kind 0: skipped, no name
  w.U8(0);
  w.I32(0);  // reserved
  w.I32(0);  // custom data
  w.I32(0);  // name list
  w.I32(0);  // actions
  w.I32(1);  // one light of version 0: no reach factor, black specular
  w.I32(23);
  w.U32(0x00FFFFFF);
  w.U32(0x00FFFFFF);
  w.F32(10);
  w.F32(1);
  w.F32(2);
  w.F32(3);
  w.U8(0);
  TMemoryStream m(w.Data());
  scene.LoadFromStream(m, kSceneStreamVersion);
  ASSERT_EQ(scene.Objects.Count(), 2);
  auto* q = static_cast<TD3DQuadrAngle*>(scene.Objects.Object(0));
  EXPECT_EQ(q->Info.Id, 21);
  EXPECT_EQ(q->Info.Color3, 0x00808080u);
  EXPECT_EQ(q->Info.TexOffsetU, 0);
  EXPECT_EQ(q->Info.TextureName, dir.File("a.bmp"));
  ASSERT_NE(q->Texture, nullptr);
  EXPECT_FALSE(q->OwnsTexture());
  auto* p = static_cast<TD3DPolygon*>(scene.Objects.Object(1));
  EXPECT_EQ(scene.Objects.Name(1), "x.bmp");
  EXPECT_EQ(p->Info.Id, 22u);
  EXPECT_EQ(p->Info.Textures[1], "w.bmp");
  EXPECT_EQ(p->Info.Textures[2], "y.bmp");
  EXPECT_EQ(p->Info.Textures[3], "z.bmp");
  EXPECT_EQ(p->Info.VertexCount, 3);
  ASSERT_EQ(scene.Lights.size(), 1u);
  EXPECT_EQ(scene.Lights[0]->Info.SpecularColor, 0u);
  EXPECT_EQ(scene.Lights[0]->Info.ReachFactor, 0);
  EXPECT_EQ(m.GetPosition(), m.GetSize());
}

TEST_F(SceneFileTest, ActionOfPeriodZeroLeavesItsObjectsWhereTheyAre) {
  scene.AddObject(Quad(2, 0));
  TActionInfo a;
  a.ActionKind = kKindMoveAction;
  a.TargetKind = kKindQuadrangle;
  a.TargetId = 2;
  a.Velocity = MakeVector(1, 0, 0);
  a.Period = 0;
  scene.AddAction(a);
  clock.now += 1;
  scene.RenderFrame(0);
  auto* q = static_cast<TD3DQuadrAngle*>(scene.Objects.Object(0));
  EXPECT_EQ(q->Info.Corner0.x, 0);
  EXPECT_EQ(scene.Actions[0]->Progress, 0);
}

}  // namespace
}  // namespace kestrane
