// The scene core and its frames on the recording device: registry, camera,
// clock, caches, the render-state sequence of a frame, ApplyView and the
// dirty flags, hidden objects and sorting.
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>

#include "models/model.h"
#include "scene/recording_device.h"
#include "scene/sound.h"
#include "scene/viewer_setup.h"
#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

using testing::TempDir;
using testing::TestClock;

TD3DQuadrangleInfo QuadAt(float z, int32_t id) {
  TD3DQuadrangleInfo q = ViewerFloorInfo(0);
  q.Id = id;
  q.Corner0 = MakeVector(-1, 0, z + 1);
  q.Corner1 = MakeVector(1, 0, z + 1);
  q.Corner2 = MakeVector(-1, 0, z - 1);
  q.Corner3 = MakeVector(1, 0, z - 1);
  return q;
}

class SceneTest : public ::testing::Test {
 protected:
  SceneTest() : scene(&dx) {}
  TestClock clock;
  TRecordingDXDraw dx;
  TD3DScene scene;
};

TEST_F(SceneTest, RegistryAddsKnownKindsOnly) {
  // Only records of the kinds a scene makes can be passed: the record's
  // type is its kind.
  EXPECT_FALSE(scene.Modified);
  TD3DObject* q = scene.AddObject(QuadAt(0, 9));
  ASSERT_NE(q, nullptr);
  EXPECT_TRUE(scene.Modified);
  EXPECT_TRUE(q->OwnsTexture());  // no texture name: its own colours
  EXPECT_EQ(scene.LastId, 9);
  TLightInfo li;
  li.Id = 12;
  scene.AddLight(li);
  scene.AddCustomData(TCustomDataInfo{"", 3});
  TActionInfo a;
  a.ActionKind = kKindSpin;
  scene.AddAction(a);
  EXPECT_EQ(scene.LastId, 12);
  EXPECT_EQ(scene.CountByKind(-1), 4);
  EXPECT_EQ(scene.CountByKind(kKindQuadrangle), 1);
  EXPECT_EQ(scene.CountByKind(kKindLight), 1);
  std::vector<TD3DScene::TMember> found;
  EXPECT_EQ(scene.CollectByKindAndId(-1, 12, found), 1);
  EXPECT_EQ(found[0].light, scene.Lights[0].get());
  scene.HideByKindAndId(kKindQuadrangle, 9);
  EXPECT_TRUE(q->Hidden);
  scene.ShowByKindAndId(-1, 9);
  EXPECT_FALSE(q->Hidden);
  TD3DObject* r = scene.ReplaceObject(0, QuadAt(5, 10));
  EXPECT_EQ(scene.Objects.Count(), 1);
  EXPECT_EQ(scene.Objects.Object(0), r);
  EXPECT_EQ(scene.ReplaceObject(3, QuadAt(5, 10)), nullptr);
  scene.ClearScene();
  EXPECT_EQ(scene.CountByKind(-1), 0);
  EXPECT_EQ(scene.LastId, 0);
  EXPECT_FALSE(scene.Modified);
}

TEST_F(SceneTest, EachSceneNumbersItsOwnObjects) {
  scene.AddObject(QuadAt(0, 9));
  // Another scene made, filled and cleared leaves this scene's count alone.
  TD3DScene other(&dx);
  other.AddObject(QuadAt(0, 3));
  other.ClearScene();
  EXPECT_EQ(scene.LastId, 9);
  EXPECT_EQ(scene.NextId(), 10);
  EXPECT_EQ(other.NextId(), 1);
}

TEST_F(SceneTest, CameraOperations) {
  const D3DVECTOR a = MakeVector(1, 0, 0), b = MakeVector(2, 0, 0);
  scene.SetPosition(a);
  scene.SetPosition(b);
  scene.SetPosition(a);  // equals PrevPosition: ignored
  EXPECT_TRUE(VectorEqual(scene.Position, b));
  EXPECT_TRUE(Has(scene.Dirty, TViewDirty::Position | TViewDirty::Lights));
  scene.SetRotation(MakeVector(4, 10, 0));
  EXPECT_FLOAT_EQ(scene.Rotation.x, 4 - 2 * kPi);
  EXPECT_FLOAT_EQ(scene.Rotation.y, 10 - 2 * kPi);  // one wrap only
  scene.InitRotation(MakeVector(4, 0, 0));
  EXPECT_FLOAT_EQ(scene.PrevRotation.x, 4);
  EXPECT_FLOAT_EQ(scene.Rotation.x, 4 - 2 * kPi);
  scene.InitPosition(ZeroVector);
  EXPECT_TRUE(VectorEqual(scene.Position, ZeroVector));
}

TEST_F(SceneTest, NestedSceneSharesCachesAndAddsItsOffset) {
  scene.SetPosition(MakeVector(1, 2, 3));
  TD3DSceneInfo info;
  info.Id = 4;
  info.Offset = MakeVector(10, 0, 0);
  auto* nested = static_cast<TD3DScene*>(scene.AddObject(info));
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->Parent, &scene);
  EXPECT_EQ(nested->Caches, scene.Caches);
  EXPECT_EQ(scene.NestedScenes.Count(), 1);
  D3DVECTOR p;
  nested->GetPosition(p);
  EXPECT_FLOAT_EQ(p.x, 11);
  EXPECT_FLOAT_EQ(p.z, 3);
  // A nested scene's frame neither clears nor begins a scene.
  dx.Device().ClearCalls();
  nested->RenderFrame(0);
  for (auto& line : dx.Device().Lines()) {
    EXPECT_EQ(line.find("Clear"), std::string::npos);
    EXPECT_EQ(line.find("BeginScene"), std::string::npos);
  }
  scene.Caches->Textures.Add("kept", std::make_unique<TDirect3DTexture2>(nullptr, 1, 1, std::vector<uint32_t>{0}));
  nested->ClearScene();  // empties its lists, not the shared caches
  EXPECT_EQ(scene.Caches->Textures.IndexOf("kept"), 0);
}

TEST_F(SceneTest, FrameRenderStateSequence) {
  scene.AddObject(ViewerFloorInfo(-1));
  SetUpViewerDevice(dx);
  scene.RefreshView();
  dx.Device().ClearCalls();
  clock.now = 1;
  scene.RenderFrame(0);
  std::vector<std::string> expected = {"SetRenderState(LIGHTING, FALSE)",
                                       "Clear(0,0,640,480, TARGET|ZBUFFER, 0x00000000, 1, 0)",
                                       "SetRenderState(FILLMODE, SOLID)",
                                       "BeginScene",
                                       "SetRenderState(CULLMODE, NONE)",
                                       "SetTexture(0, ",
                                       "CreateVertexBuffer(4)",
                                       "UpdateVertexBuffer(0, 4)",
                                       "DrawPrimitiveVB(TRIANGLESTRIP, 4, 1 ranges)",
                                       "EndScene"};
  auto lines = dx.Device().Lines();
  ASSERT_EQ(lines.size(), expected.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].rfind(expected[i], 0), 0u) << lines[i];
  EXPECT_EQ(scene.LastFrameTime, 1);
  EXPECT_FALSE(scene.InScene);

  for (auto [mode, fill] : {std::pair{5, "WIREFRAME"}, std::pair{6, "POINT"}, std::pair{4, "SOLID"}}) {
    scene.RenderMode = static_cast<TRenderMode>(mode);
    dx.Device().ClearCalls();
    scene.RenderFrame(0);
    EXPECT_EQ(dx.Device().Lines()[2], std::string("SetRenderState(FILLMODE, ") + fill + ")");
  }
  TRecordingDXDraw no_z(320, 200, false);
  TD3DScene flat(&no_z);
  flat.RenderFrame(0x0000FF);
  EXPECT_EQ(no_z.Device().Lines()[1], "Clear(0,0,320,200, TARGET, 0x00FF0000, 1, 0)");
}

// The viewer's texture set-up as the device records it: every textured draw
// of a frame mipmapped (its levels down to 1 x 1) and filtered trilinearly;
// the pixelated switch changes magnification only.
TEST_F(SceneTest, TexturesAreMipmappedAndPixelatedMagnifiesToTheNearestTexel) {
  TDirect3DTexture2 wall(nullptr, 128, 32, std::vector<uint32_t>(128 * 32, 0xFF808080u));
  TD3DQuadrangleInfo quad = ViewerFloorInfo(-1);
  scene.AddObject(quad);
  for (const bool pixelated : {false, true}) {
    SCOPED_TRACE(pixelated ? "pixelated" : "smooth");
    SetUpViewerDevice(dx, pixelated);
    scene.RefreshView();
    dx.Device().ClearCalls();
    scene.RenderFrame(0);
    // A texture of the scene's own, and one drawn straight on the device.
    dx.Device().BeginScene();
    dx.Device().SetTexture(0, &wall);
    const D3DLVERTEX v[3]{};
    dx.Device().DrawPrimitive(D3DPT_TRIANGLELIST, D3DFVF_LVERTEX, v, 3, 0);
    dx.Device().EndScene();
    const auto draws = dx.Device().Draws();
    ASSERT_EQ(draws.size(), 2u);
    for (const TDeviceCall& d : draws) {
      ASSERT_NE(d.texture, nullptr);
      EXPECT_EQ(d.min_filter, D3DTFN_LINEAR);
      EXPECT_EQ(d.mip_filter, D3DTFP_LINEAR);
      EXPECT_EQ(d.mag_filter, pixelated ? D3DTFG_POINT : D3DTFG_LINEAR);
    }
    EXPECT_EQ(draws[0].mip_levels, MipLevelCount(draws[0].texture->SurfaceWidth(), draws[0].texture->SurfaceHeight()));
    EXPECT_EQ(draws[1].mip_levels, 8u);  // 128 x 32 down to 1 x 1
  }
  // Without a mip filter a texture has its one level.
  dx.Device().SetTextureStageState(0, D3DTSS_MIPFILTER, D3DTFP_NONE);
  dx.Device().ClearCalls();
  scene.RenderFrame(0);
  EXPECT_EQ(dx.Device().Draws().at(0).mip_levels, 1u);
}

// Static vertices live in the device's buffers: a frame of an unchanged
// scene sends none, and each kind of edit sends again the vertices of the
// object it changed, and only those.
TEST_F(SceneTest, VerticesAreSentOnceAndAgainOnlyWhenChanged) {
  TStringList names;
  names.Add("wall");
  scene.AddPolygonsForTextures(names, false, true, 1);
  TD3DQuadrangleInfo wall = QuadAt(0, 3);
  wall.TextureName = "wall";
  ASSERT_TRUE(scene.AddPolygonMerged(wall));  // into the merge target: 6 vertices
  TD3DObject* target = scene.Objects.Object(0);
  TD3DObject* quad = scene.AddObject(QuadAt(4, 4));
  constexpr uint64_t kV = sizeof(D3DLVERTEX);
  auto frame = [&] {
    clock.now += 1;
    scene.RenderFrame(0);
    return dx.Device().FrameVertexBytes();
  };
  EXPECT_EQ(frame(), 10 * kV);
  EXPECT_EQ(frame(), 0u);
  TLightInfo light;
  light.DiffuseColor = 0x0000FF;
  light.Radius = 100;
  light.ReachFactor = 1;
  struct TEdit {
    const char* what;
    std::function<void()> edit;
    uint64_t bytes;
  } edits[] = {
      {"nothing", [] {}, 0},
      {"the merge target moved", [&] { target->Move(MakeVector(1, 0, 0)); }, 6 * kV},
      {"the quadrangle moved", [&] { quad->Move(MakeVector(0, 1, 0)); }, 4 * kV},
      {"a light added and applied",
       [&] {
         scene.AddLight(light);
         scene.Relight();
       },
       10 * kV},
      {"a wall merged into the target", [&] { scene.AddPolygonMerged(wall); }, 12 * kV},
  };
  for (const TEdit& e : edits) {
    e.edit();
    EXPECT_EQ(frame(), e.bytes) << e.what;
    EXPECT_EQ(frame(), 0u) << e.what << ", the frame after";
  }
  // A device without vertex buffers is handed every vertex in every frame.
  dx.Device().SetVertexBuffers(false);
  EXPECT_EQ(frame(), 16 * kV);
  EXPECT_EQ(frame(), 16 * kV);
}

TEST_F(SceneTest, FailingDrawLeavesNoSceneOpen) {
  TD3DObject* q = scene.AddObject(ViewerFloorInfo());
  q->OnBeforeDraw = [](TDXDraw*) -> bool { throw Exception("boom"); };
  clock.now = 2;
  const double before = scene.LastFrameTime;
  scene.RenderFrame(0);
  EXPECT_FALSE(dx.Device().InScene());
  EXPECT_EQ(dx.Device().Lines().back(), "EndScene");
  EXPECT_EQ(dx.Device().SceneErrors(), 0);
  EXPECT_FALSE(scene.InScene);
  EXPECT_EQ(scene.LastFrameTime, before);
  q->OnBeforeDraw = nullptr;
  scene.RenderFrame(0);
  EXPECT_EQ(scene.LastFrameTime, 2);
  scene.RenderFrame(0);  // the same time again: a 0.001 s frame
  EXPECT_TRUE(std::isfinite(scene.FrameRate));
  EXPECT_TRUE(std::isfinite(scene.CameraSpeed));
}

// A drawing step that fails every frame is logged once per scene, with its
// message; another scene failing logs its own first failure.
TEST_F(SceneTest, AFailingDrawStepIsLoggedOncePerScene) {
  std::vector<std::string> log;
  SetLogSink([&log](const std::string& text) { log.push_back(text); });
  TD3DObject* q = scene.AddObject(ViewerFloorInfo());
  q->OnBeforeDraw = [](TDXDraw*) -> bool { throw Exception("boom"); };
  for (int frame = 0; frame < 3; ++frame) {
    clock.now = 1 + frame;
    scene.RenderFrame(0);
  }
  EXPECT_EQ(log, std::vector<std::string>{"a scene frame failed: boom"});
  TD3DScene other(&dx);
  other.AddObject(ViewerFloorInfo())->OnBeforeDraw = [](TDXDraw*) -> bool { throw Exception("bang"); };
  other.RenderFrame(0);
  other.RenderFrame(0);
  SetLogSink(nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a scene frame failed: boom", "a scene frame failed: bang"}));
}

TEST_F(SceneTest, HiddenObjectsAndHiddenScene) {
  TD3DObject* a = scene.AddObject(QuadAt(1, 1));
  scene.AddObject(QuadAt(2, 2));
  a->SetHidden(true);
  scene.RenderFrame(0);
  EXPECT_EQ(dx.Device().Draws().size(), 1u);
  dx.Device().ClearCalls();
  scene.Hidden = true;
  scene.RenderFrame(0);
  EXPECT_TRUE(dx.Device().Draws().empty());
}

TEST_F(SceneTest, ApplyViewSetsOnlyWhatChanged) {
  SetUpViewerDevice(dx);
  scene.RefreshView();
  EXPECT_EQ(scene.Dirty, TViewDirty::None);
  dx.Device().ClearCalls();
  scene.SetRotation(MakeVector(0.5f, 0, 0));
  EXPECT_TRUE(scene.IsViewDirty());
  scene.ApplyView();
  auto lines = dx.Device().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "SetTransform(VIEW)");
  const D3DMATRIX& v = dx.Device().State().view;
  EXPECT_FLOAT_EQ(v._11, 0.75f);  // the aspect correction
  EXPECT_FLOAT_EQ(v._22, std::cos(0.5f));
  EXPECT_FLOAT_EQ(v._44, 0.05f);  // NearDistance
  dx.Device().ClearCalls();
  scene.SetPosition(MakeVector(1, 2, 3));
  scene.ApplyView();
  lines = dx.Device().Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "SetTransform(WORLD)");
  const D3DMATRIX& w = dx.Device().State().world;
  EXPECT_FLOAT_EQ(w._41, -1);
  EXPECT_FLOAT_EQ(w._42, -2);
  EXPECT_FLOAT_EQ(w._43, -3);
  EXPECT_EQ(scene.Dirty, TViewDirty::None);
  dx.Device().ClearCalls();
  scene.ApplyView();  // nothing pending
  EXPECT_TRUE(dx.Device().Lines().empty());
  // Without a device the flags are still consumed.
  dx.Finalize();
  scene.SetPosition(MakeVector(5, 5, 5));
  scene.ApplyView();
  EXPECT_EQ(scene.Dirty, TViewDirty::None);
}

TEST_F(SceneTest, SortingFollowsNearDistance) {
  scene.AddObject(QuadAt(2, 1));
  scene.AddObject(QuadAt(20, 2));
  scene.AddObject(QuadAt(10, 3));
  clock.now = 1;
  scene.SetPosition(MakeVector(0, 1, 0));
  scene.ApplyView();
  EXPECT_EQ(scene.Objects.Object(0)->Id(), 1);  // depth buffer: list order kept
  scene.NearDistance = 0;
  scene.SetPosition(MakeVector(0, 2, 0));
  scene.ApplyView();  // within UpdateInterval of the last sort: not yet
  EXPECT_EQ(scene.Objects.Object(0)->Id(), 1);
  clock.now = 1.02;
  scene.SetPosition(MakeVector(0, 3, 0));
  scene.ApplyView();
  EXPECT_EQ(scene.Objects.Object(0)->Id(), 2);  // farthest first
  EXPECT_EQ(scene.Objects.Object(2)->Id(), 1);
  scene.NearDistance = 0.05f;
  scene.SortById();
  EXPECT_EQ(scene.Objects.Object(0)->Id(), 1);
}

TEST_F(SceneTest, ClockPausesAndResumes) {
  clock.now = 10;
  EXPECT_DOUBLE_EQ(scene.SceneTime(), 10);
  scene.PauseClock();
  clock.now = 13;
  scene.ResumeClock();
  EXPECT_DOUBLE_EQ(scene.SceneTime(), 10);
  clock.now = 14;
  EXPECT_DOUBLE_EQ(scene.SceneTime(), 11);
}

TEST_F(SceneTest, ModelCacheOpensEachFileOnceAndResolvesWindowsNames) {
  TempDir dir;
  std::filesystem::create_directories(dir.File("Models/Sub"));
  testing::WriteModel(dir.File("Models/Sub/Tiny.md2"));
  std::string name = dir.Path() + "\\models\\SUB\\tiny.MD2";
  TModel* m = scene.GetModel(name);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->FrameCount, 9);
  EXPECT_EQ(name, dir.File("Models/Sub/Tiny.md2"));
  std::string again = dir.File("Models/Sub/Tiny.md2");
  EXPECT_EQ(scene.GetModel(again), m);
  EXPECT_EQ(scene.FilesOpened, 1);
  // A name written on another machine finds the cached model by its file
  // name, as textures and data streams do, and takes the cached name.
  std::string elsewhere = "C:\\Games\\Models\\TINY.md2";
  EXPECT_EQ(scene.GetModel(elsewhere), m);
  EXPECT_EQ(elsewhere, dir.File("Models/Sub/Tiny.md2"));
  EXPECT_EQ(scene.FilesOpened, 1);
  std::string empty;
  EXPECT_EQ(scene.GetModel(empty), nullptr);
  std::string missing = dir.File("none.md2");
  EXPECT_THROW(scene.GetModel(missing), EFOpenError);
  // Data streams share the cache with the models' streams.
  std::string data = dir.File("models/sub/tiny.md2");
  EXPECT_NE(scene.GetDataStream(data), nullptr);
  EXPECT_EQ(scene.FilesOpened, 1);
  scene.PlaySound("", false);  // stops: nothing to stop, no device needed
}

TEST_F(SceneTest, LightsRelightObjectsWhenTheViewSaysSo) {
  TD3DObject* q = scene.AddObject(QuadAt(0, 1));
  auto* quad = static_cast<TD3DQuadrAngle*>(q);
  TLightInfo li;
  li.DiffuseColor = 0x0000FF;
  li.Radius = 100;
  li.ReachFactor = 1;
  li.LightMode = 1;
  scene.AddLight(li);  // applied at once
  EXPECT_EQ(quad->Vertices[0].color, MakeRGBA(255, 0, 0, 0));
  EXPECT_TRUE(Has(scene.Dirty, TViewDirty::Lights));
  quad->BuildVertices();  // back to its own colours
  scene.RefreshView();    // bit 4: relight
  EXPECT_EQ(quad->Vertices[0].color, MakeRGBA(255, 0, 0, 0));
  EXPECT_EQ(scene.Dirty, TViewDirty::None);
  scene.Lights[0]->Enabled = false;
  scene.Relight();
  EXPECT_EQ(quad->Vertices[0].color, ColorToRGBA(QuadAt(0, 1).Color0, 0));
  li.LightPosition = MakeVector(1000, 0, 0);  // out of reach: the pre-test leaves the vertices
  scene.ReplaceLight(0, li);
  quad->Vertices[0].color = 7;
  scene.Relight();
  EXPECT_EQ(quad->Vertices[0].color, 7u);
}

TEST_F(SceneTest, SpinTurnsAboutTheObjectsOwnAnchor) {
  auto* q = static_cast<TD3DQuadrAngle*>(scene.AddObject(QuadAt(10, 3)));
  TActionInfo a;
  a.ActionKind = kKindSpin;
  a.TargetKind = kKindQuadrangle;
  a.TargetId = 3;
  a.TurnRate = MakeVector(0, kPi, 0);
  a.Period = 1;
  scene.AddAction(a);
  clock.now = 0.5;  // a quarter turn about its own centre (0, 0, 10)
  scene.RenderFrame(0);
  D3DVECTOR c;
  q->GetAnchor(c, 0);
  EXPECT_NEAR(c.z, 10, 1e-4);
  // Corner 0 sat at (-1, 0, 11): one unit from the centre, turned a quarter
  // (object turns about y go by -angle) it lies at (-1, 0, 9).
  EXPECT_NEAR(q->Info.Corner0.x, -1, 1e-4);
  EXPECT_NEAR(q->Info.Corner0.z, 9, 1e-4);
  scene.DeleteActionsById(0);
  EXPECT_TRUE(scene.Actions.empty());
}

TEST_F(SceneTest, ReplaceTextureRenamesAndRebuilds) {
  TempDir dir;
  testing::WriteBmp(dir.File("old.bmp"), 8, 8, 0x0000FF);
  testing::WriteBmp(dir.File("new.bmp"), 8, 8, 0x00FF00);
  TD3DQuadrangleInfo info = QuadAt(0, 1);
  info.TextureName = dir.File("old.bmp");
  scene.AddObject(info);
  scene.ReplaceTexture("OLD.BMP", dir.File("new.bmp"));
  ASSERT_EQ(scene.Objects.Count(), 1);
  auto* q = static_cast<TD3DQuadrAngle*>(scene.Objects.Object(0));
  EXPECT_EQ(q->Info.TextureName, dir.File("new.bmp"));
  EXPECT_EQ(q->Texture->Pixel(0, 0) & 0xFFFFFF, 0x00FF00u);
  scene.ReplaceTexture("absent.bmp", "x.bmp");  // not cached: nothing happens
  EXPECT_EQ(scene.Objects.Count(), 1);
}

TEST_F(SceneTest, SoundIsSilentWithoutAudioOrWithBadData) {
  TempDir dir;
  WriteFileBytes(dir.File("noise.wav"), "RIFF....not a wave", 18);
  EXPECT_NO_THROW(scene.PlaySound(dir.File("noise.wav"), true));  // refused quietly
  EXPECT_FALSE(TSoundPlayer::Instance().Playing());
  EXPECT_NO_THROW(scene.StopSound());
}

}  // namespace
}  // namespace kestrane
