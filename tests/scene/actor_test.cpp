// The actor: texture passes and their blend states, the animation clock, pose
// refresh rules and movement changes, on the recording device.
#include "scene/actor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "images/palettes.h"
#include "models/model.h"
#include "scene/recording_device.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"
#include "tests/models/mdl_fixtures.h"
#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

using testing::TempDir;
using testing::TestClock;

class ActorTest : public ::testing::Test {
 protected:
  ActorTest() : scene(&dx) {
    model = testing::WriteModel(dir.File("tiny.md2"));
    testing::WriteBmp(dir.File("red.bmp"), 16, 16, 0x0000FF);
    testing::WriteBmp(dir.File("blue.bmp"), 16, 16, 0xFF0000);
  }
  TD3DActorInfo Info() {
    TD3DActorInfo a = ViewerActorInfo();
    a.ModelName = model;
    a.Scale = 1;
    a.Position = ZeroVector;
    a.Rotation = ZeroVector;
    a.AnimStart = 0;
    a.AnimEnd = 4;
    a.AnimDuration = 1;
    a.UpdateRate = 100;
    return a;
  }
  TD3DActor* Add(const TD3DActorInfo& info) { return static_cast<TD3DActor*>(scene.AddObject(info)); }
  void Frame(TD3DActor* a, double t) {
    a->Time = t;
    dx.Device().ClearCalls();
    a->Draw();
  }

  TempDir dir;
  TestClock clock;
  TRecordingDXDraw dx;
  TD3DScene scene;
  std::string model;
};

TEST_F(ActorTest, OnePassWithTheSkin) {
  auto info = Info();
  info.Textures[0] = dir.File("red.bmp");
  TD3DActor* a = Add(info);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Kind(), kKindActor);
  EXPECT_EQ(a->VertexCount, 6);
  EXPECT_TRUE(a->Picture->Graphic()->Empty());  // textured: no picture of its own
  for (auto& v : a->Vertices) EXPECT_EQ(v.color, 0x00FFFFFFu);
  Frame(a, 0);
  auto lines = dx.Device().Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "SetRenderState(CULLMODE, NONE)");
  EXPECT_EQ(lines[2], "DrawPrimitive(TRIANGLELIST, 0x1E2, 6)");
  auto d = dx.Device().Draws()[0];
  EXPECT_EQ(d.texture, a->TexturePairs[0]);
  EXPECT_EQ(d.texture, a->TexturePairs[1]);  // no second name: the first twice
  EXPECT_EQ(d.blend, 0u);
}

TEST_F(ActorTest, TwoPassesWithTheirBlendStates) {
  auto info = Info();
  info.Textures[0] = dir.File("red.bmp");
  info.Textures[1] = dir.File("blue.bmp");
  TD3DActor* a = Add(info);
  Frame(a, 0);
  auto draws = dx.Device().Draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].texture, a->TexturePairs[1]);
  EXPECT_EQ(draws[0].blend, 1u);
  EXPECT_EQ(draws[0].src_blend, D3DBLEND_INVSRCCOLOR);
  EXPECT_EQ(draws[0].dest_blend, D3DBLEND_SRCCOLOR);
  EXPECT_EQ(draws[1].texture, a->TexturePairs[0]);
  EXPECT_EQ(draws[1].src_blend, D3DBLEND_INVDESTCOLOR);
  EXPECT_EQ(draws[1].dest_blend, D3DBLEND_INVSRCCOLOR);
  EXPECT_EQ(dx.Device().Lines().back(), "SetRenderState(ALPHABLENDENABLE, FALSE)");
  EXPECT_EQ(dx.Device().State().GetRenderState(D3DRENDERSTATE_CULLMODE), D3DCULL_NONE);
}

TEST_F(ActorTest, WithoutTextureItMakesItsColourTexture) {
  auto info = Info();
  info.Color = 0x0080FF;
  TD3DActor* a = Add(info);
  ASSERT_TRUE(a->OwnsTexture());
  EXPECT_EQ(a->Picture->Graphic()->Width(), 2);
  EXPECT_EQ(a->Texture->Pixel(1, 1) & 0xFFFFFF, 0xFF8000u);  // D3DCOLOR of COLORREF 0x0080FF
  for (auto& v : a->Vertices) EXPECT_EQ(v.color, ColorToRGBA(0x0080FF, 0));
  Frame(a, 0);
  ASSERT_EQ(dx.Device().Draws().size(), 1u);
  EXPECT_EQ(dx.Device().Draws()[0].texture, a->Texture);
}

TEST_F(ActorTest, PairCountBeyondTheNamedPairsCyclesThroughTheSkinPairSafely) {
  // A record may count up to 32767 pairs; there are only 192 of them.
  auto info = Info();
  info.Textures[0] = dir.File("red.bmp");
  info.TextureCount = 300;
  info.SkinPeriod = 1;
  TD3DActor* a = Add(info);
  ASSERT_NE(a->TexturePairs[0], nullptr);
  for (double t : {0.0, 0.5, 0.7, 0.999}) {  // pairs 0, 150, 210, 299
    SCOPED_TRACE(t);
    Frame(a, t);
    auto draws = dx.Device().Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].texture, a->TexturePairs[0]);
    EXPECT_EQ(draws[0].blend, 0u);
  }
}

TEST_F(ActorTest, FramePositionAdvancesAndWraps) {
  auto info = Info();
  info.AnimStart = 0;
  info.AnimEnd = 39;
  info.AnimDuration = 4;  // 10 frames a second
  clock.now = 100;        // the actor's clock starts when it is made
  TD3DActor* a = Add(info);
  a->Time = scene.SceneTime() + 1;
  EXPECT_FLOAT_EQ(a->CurrentFramePosition(), 10);
  EXPECT_EQ(a->CurrentFrame(), 10);
  a->Time = scene.SceneTime() + 4.5;  // wrapped every 4 s
  EXPECT_FLOAT_EQ(a->CurrentFramePosition(), 5);
  EXPECT_EQ(a->CurrentFrame(), 5);
  a->Current.AnimDuration = 0;  // no animation
  EXPECT_FLOAT_EQ(a->CurrentFramePosition(), 0);
  a->Current.AnimDuration = 0.0005f;  // shorter than the clock's step: no division by zero
  EXPECT_FLOAT_EQ(a->CurrentFramePosition(), 0);
}

TEST_F(ActorTest, PoseRefreshRules) {
  auto info = Info();
  info.AnimStart = 0;
  info.AnimEnd = 39;
  info.AnimDuration = 4;
  info.Interpolate = false;
  TD3DActor* a = Add(info);
  a->Time = 1;
  EXPECT_TRUE(a->NeedsPoseUpdate());  // dirty at creation
  a->TransformVertices();
  a->LastPoseTime = 1;
  a->Time = 1.09;
  EXPECT_FALSE(a->NeedsPoseUpdate());  // 10 fps: not yet 0.1 s
  a->Time = 1.11;
  EXPECT_TRUE(a->NeedsPoseUpdate());
  a->Current.Interpolate = true;  // up to UpdateRate (100) times a second
  a->Time = 1.009;
  EXPECT_FALSE(a->NeedsPoseUpdate());
  a->Time = 1.011;
  EXPECT_TRUE(a->NeedsPoseUpdate());
  a->Distance = 20000;  // beyond AnimateDistance: keeps its pose
  EXPECT_FALSE(a->NeedsPoseUpdate());
  a->Distance = 0;

  // One frame only: refreshed once, then only when moved.
  a->Current.AnimStart = a->Current.AnimEnd = 7;
  EXPECT_FALSE(a->NeedsPoseUpdate());
  a->Move(MakeVector(1, 0, 0));
  EXPECT_TRUE(a->NeedsPoseUpdate());
  a->TransformVertices();
  EXPECT_FALSE(a->NeedsPoseUpdate());
  a->Move(ZeroVector);  // the zero vector changes nothing
  EXPECT_FALSE(a->PoseDirty);
}

TEST_F(ActorTest, DrawnPoseFollowsTheClock) {
  auto info = Info();  // frames 0-4 in 1 s, interpolated
  TD3DActor* a = Add(info);
  TModel* m = a->Model;
  std::vector<D3DLVERTEX> f0, f2;
  m->GetFrameVertices(0, f0);
  m->GetFrameVertices(2, f2);
  Frame(a, 0);
  EXPECT_FLOAT_EQ(dx.Device().Draws()[0].vertices[1].y, f0[1].y);
  Frame(a, 0.4);  // frame position 2.0
  EXPECT_FLOAT_EQ(dx.Device().Draws()[0].vertices[1].y, f2[1].y);
  EXPECT_NEAR(a->PrevFramePos, 2.0f, 0.005f);  // the clock runs in 1/1024 s steps
  // The next frame at the same time keeps the pose and the frame position.
  Frame(a, 0.4);
  EXPECT_FLOAT_EQ(dx.Device().Draws()[0].vertices[1].y, f2[1].y);
}

TEST_F(ActorTest, TransformTurnsScalesAndPlaces) {
  auto info = Info();
  info.Rotation = MakeVector(0, kPi, 0);
  info.Scale = 0.1f;
  info.Position = MakeVector(0, 0, 4);
  TD3DActor* a = Add(info);
  std::vector<D3DLVERTEX> raw;
  a->Model->GetFrameVertices(0, raw);
  a->Model->GetFramePositions(0, a->Vertices.data());
  a->TransformVertices();
  // A half turn about y negates x and z; then the scale; then the place.
  EXPECT_NEAR(a->Vertices[2].x, -0.1f * raw[2].x, 1e-5);
  EXPECT_NEAR(a->Vertices[2].y, 0.1f * raw[2].y, 1e-5);
  EXPECT_NEAR(a->Vertices[2].z, 4 - 0.1f * raw[2].z, 1e-5);
  EXPECT_FALSE(a->PoseDirty);
}

TEST_F(ActorTest, MovementChanges) {
  auto info = Info();
  info.AnimStart = 0;
  info.AnimEnd = 39;
  info.AnimDuration = 4;
  TD3DActor* a = Add(info);
  // Frames 0-4 are "stand", 5-8 "run".
  ASSERT_EQ(a->Model->Movements.Count(), 2);
  EXPECT_TRUE(a->SetMovementByName("animstart=40, animend=45"));
  EXPECT_EQ(a->Current.AnimStart, 40);
  EXPECT_EQ(a->Current.AnimEnd, 45);
  EXPECT_FLOAT_EQ(a->Current.AnimDuration, 0.6f);  // 6 / 40 * 4
  EXPECT_TRUE(a->MovementChanged);
  EXPECT_FALSE(a->SetMovementByName("AnimStart = 40"));  // no change
  EXPECT_EQ(a->Info.AnimStart, 0);                       // Info keeps the record
  EXPECT_TRUE(a->SetMovementByName("run"));
  EXPECT_EQ(a->Current.AnimStart, 5);
  EXPECT_EQ(a->Current.AnimEnd, 8);
  EXPECT_FALSE(a->SetMovement(1));  // already there
  EXPECT_FALSE(a->SetMovement(2));  // no such movement
  EXPECT_TRUE(a->SetMovement(0));
  EXPECT_EQ(a->Current.AnimEnd, 4);
  // A new movement starts at its first frame.
  a->Time = scene.SceneTime();
  EXPECT_FLOAT_EQ(a->CurrentFramePosition(), 0);
  // MovementChanged lasts one drawn frame.
  Frame(a, a->Time);
  EXPECT_FALSE(a->MovementChanged);
}

TEST_F(ActorTest, MovementEndEventMayChangeTheRange) {
  TD3DActor* a = Add(Info());  // frames 0-4 in 1 s
  int ends = 0;
  std::vector<std::string> changes;
  a->OnMovementEnd = [&](TD3DObject* sender) {
    ++ends;
    static_cast<TD3DActor*>(sender)->Current.AnimEnd = 3;
  };
  a->OnFrameChange = [&](const std::string& f) { changes.push_back(f); };
  Frame(a, 0.0);
  Frame(a, 0.9);   // frame 4
  Frame(a, 1.05);  // wrapped: the movement ended
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(a->Current.AnimEnd, 3);
  EXPECT_EQ(changes.front(), "4");
}

TEST_F(ActorTest, ScaleDistanceAndRecord) {
  auto info = Info();
  info.Scale = 0.1f;
  TD3DActor* a = Add(info);
  a->SetScale(0.5f);
  EXPECT_EQ(a->Current.Scale, 0.5f);
  a->SetScale(1);
  EXPECT_EQ(a->Current.Scale, 0.5f);
  a->SetScale(-3);  // not positive counts as 1
  EXPECT_EQ(a->Current.Scale, 0.5f);
  a->Current.FixedDistance = 50000;
  a->Current.Position = MakeVector(3, 4, 0);
  EXPECT_FLOAT_EQ(a->UpdateDistance(ZeroVector), 5);
  a->Current.FixedDistance = 50001;
  EXPECT_FLOAT_EQ(a->UpdateDistance(ZeroVector), 50001);

  TMemoryStream s;
  a->SaveToStream(s);
  EXPECT_EQ(s.GetSize(), 66 + static_cast<int64_t>(model.size()));
  s.SetPosition(0);
  TTexturePairs none{};
  TD3DActor back(s, &scene, none, 117);
  EXPECT_TRUE(back.SameAs(*a));
  EXPECT_EQ(back.Info.ModelName, model);
  EXPECT_EQ(back.Info.Scale, 0.1f);  // the record, not the working copy
}

TEST_F(ActorTest, ModelThatIsNotAModel) {
  const std::string bad = dir.File("bad.md2");
  WriteFileBytes(bad, "nothing", 7);
  auto info = Info();
  info.ModelName = bad;
  try {
    Add(info);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Error loading model.");
  }
  EXPECT_EQ(scene.Objects.Count(), 0);
}

}  // namespace
}  // namespace kestrane

namespace kestrane {
namespace {

// A model of several surfaces is drawn a surface at a time with each one's
// texture; an MDL with its embedded skin through the Quake palette; a skin
// the user gives wins over both (one list, today's path).
TEST_F(ActorTest, SurfacesAndEmbeddedSkins) {
  const std::string mdl = dir.File("crafted.mdl");
  const std::vector<uint8_t> bytes = testing::SimpleMDL(2).Build();
  WriteFileBytes(mdl, bytes.data(), bytes.size());
  auto info = Info();
  info.ModelName = mdl;
  info.AnimEnd = 1;
  TD3DActor* a = Add(info);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->SurfaceDraws.size(), 1u);
  TDirect3DTexture2* skin = a->SurfaceDraws[0].Texture;
  ASSERT_NE(skin, nullptr);
  // The skin's indices are 0..31: its texels (stretched to a power of two)
  // are the Quake palette's first 32 colours and nothing else.
  const TPaletteBytes quake = BuiltInPalette(gpQuake1);
  std::set<uint32_t> allowed, seen;
  for (int i = 0; i < 32; ++i)
    allowed.insert(uint32_t{quake[3 * i]} << 16 | uint32_t{quake[3 * i + 1]} << 8 | quake[3 * i + 2]);
  for (uint32_t p : skin->Pixels()) {
    EXPECT_TRUE(allowed.count(p & 0xFFFFFF)) << std::hex << p;
    seen.insert(p & 0xFFFFFF);
  }
  EXPECT_GE(seen.size(), 16u);  // stretching passes over some columns
  Frame(a, 0);
  ASSERT_EQ(dx.Device().Draws().size(), 1u);
  EXPECT_EQ(dx.Device().Draws()[0].texture, skin);

  // Two surfaces of the same model, red and blue.
  TModel* m = a->Model;
  m->Surfaces = {{"front", 0, 3, "", dir.File("red.bmp")}, {"back", 3, 3, "", dir.File("blue.bmp")}};
  TD3DActor* b = Add(info);
  ASSERT_EQ(b->SurfaceDraws.size(), 2u);
  Frame(b, 0);
  const auto draws = dx.Device().Draws();
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].texture, b->SurfaceDraws[0].Texture);
  EXPECT_EQ(draws[1].texture, b->SurfaceDraws[1].Texture);
  EXPECT_NE(draws[0].texture, draws[1].texture);
  EXPECT_EQ(dx.Device().Lines().back(), "DrawPrimitive(TRIANGLELIST, 0x1E2, 3)");

  // The user's skin: one list with it.
  info.Textures[0] = dir.File("red.bmp");
  TD3DActor* c = Add(info);
  EXPECT_TRUE(c->SurfaceDraws.empty());
  Frame(c, 0);
  ASSERT_EQ(dx.Device().Draws().size(), 1u);
  EXPECT_EQ(dx.Device().Draws()[0].texture, c->TexturePairs[0]);
}

}  // namespace
}  // namespace kestrane
