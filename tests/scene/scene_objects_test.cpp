// The object base, lights, actions, the integer stack and the quadrangle,
// drawn on the recording device.
#include <gtest/gtest.h>

#include <cmath>

#include "scene/quadrangle.h"
#include "scene/recording_device.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"
#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

using testing::TestClock;

// Square starts from the viewer floor record so every other field keeps its defaults, then lays a
// square of side 2·size centred on the origin in the y = 0 plane with one colour at all four
// corners; Square(1) has corners at (±1, 0, ±1), so its radius is sqrt(2).
TD3DQuadrangleInfo Square(float size, COLORREF c = 0xC0C0C0) {
  TD3DQuadrangleInfo q = ViewerFloorInfo(0);
  q.Corner0 = MakeVector(-size, 0, size);
  q.Corner1 = MakeVector(size, 0, size);
  q.Corner2 = MakeVector(-size, 0, -size);
  q.Corner3 = MakeVector(size, 0, -size);
  q.Color0 = q.Color1 = q.Color2 = q.Color3 = c;
  return q;
}

TEST(Quadrangle, ViewerFloorIsATwoSidedGreyStripWithItsOwnTexture) {
  TRecordingDXDraw dx;
  TD3DQuadrAngle floor(&dx, ViewerFloorInfo(-2.5f), nullptr);
  ASSERT_NE(floor.Texture, nullptr);
  EXPECT_TRUE(floor.OwnsTexture());
  // The floor texture is a 2 x 2 surface of the floor grey, which the loop checks texel by texel
  // with the top byte masked off.
  EXPECT_EQ(floor.Texture->SurfaceWidth(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(floor.Texture->Pixel(x, y) & 0xFFFFFF, 0xC0C0C0u);
  // Every floor vertex has texture coordinate (0, 0) and no specular, so the whole strip samples
  // one grey texel.
  for (auto& v : floor.Vertices) {
    EXPECT_EQ(v.color, 0x00C0C0C0u);
    EXPECT_EQ(v.specular, 0u);
    EXPECT_FLOAT_EQ(v.y, -2.5f);
    EXPECT_EQ(v.tu, 0.0f);
    EXPECT_EQ(v.tv, 0.0f);
  }
  floor.Draw();
  auto lines = dx.Device().Lines();
  // The first draw puts the four vertices in a buffer of the device.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "SetRenderState(CULLMODE, NONE)");
  EXPECT_EQ(lines[2], "CreateVertexBuffer(4)");
  EXPECT_EQ(lines[3], "UpdateVertexBuffer(0, 4)");
  EXPECT_EQ(lines[4], "DrawPrimitiveVB(TRIANGLESTRIP, 4, 1 ranges)");
  EXPECT_EQ(dx.Device().Draws()[0].texture, floor.Texture);
}

TEST(Quadrangle, OneSidedCullsCounterClockwiseAndTransparentKeysOnlyWhileDrawn) {
  TRecordingDXDraw dx;
  auto info = Square(1);
  // Flags 0 makes the quadrangle one-sided, so its draw culls counter-clockwise faces. Transparent
  // 1 keys the texture for the draw only, after which the texture reports no transparency and a
  // zero key colour.
  info.Flags = 0;
  info.Transparent = 1;
  TD3DQuadrAngle q(&dx, info, nullptr);
  q.Draw();
  auto draws = dx.Device().Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].cull, D3DCULL_CCW);
  EXPECT_TRUE(draws[0].texture_transparent);
  EXPECT_FALSE(q.Texture->Transparent());
  EXPECT_EQ(q.Texture->TransparentColor(), 0u);
}

TEST(Quadrangle, TextureCoordinatesDistanceAndBounds) {
  TRecordingDXDraw dx;
  auto info = Square(10);
  info.TexOffsetU = 0.25f;
  info.TexOffsetV = 0.5f;
  info.TexRepeatU = 2;
  info.TexRepeatV = 3;
  TD3DQuadrAngle q(&dx, info, nullptr);
  // Corner 3 takes offset plus repeat: 0.25 + 2 = 2.25 in u and 0.5 + 3 = 3.5 in v. Corner 1 keeps
  // only the v offset 0.5.
  EXPECT_FLOAT_EQ(q.Vertices[3].tu, 2.25f);
  EXPECT_FLOAT_EQ(q.Vertices[3].tv, 3.5f);
  EXPECT_FLOAT_EQ(q.Vertices[1].tv, 0.5f);
  // Above the middle: the midpoints of corners (1, 2) and (3, 0) lie at the centre.
  EXPECT_FLOAT_EQ(q.UpdateDistance(MakeVector(0, 5, 0)), 5.0f);
  // The radius is the centre-to-corner distance, sqrt(10² + 10²) = sqrt(200).
  EXPECT_FLOAT_EQ(q.GetRadius(), std::sqrt(200.0f));
  // A FixedDistance of 50000 still measures the distance, while 50001 makes UpdateDistance return
  // the fixed value.
  info.FixedDistance = 50000;
  TD3DQuadrAngle measured(&dx, info, nullptr);
  EXPECT_FLOAT_EQ(measured.UpdateDistance(MakeVector(0, 5, 0)), 5.0f);
  info.FixedDistance = 50001;
  TD3DQuadrAngle pinned(&dx, info, nullptr);
  EXPECT_FLOAT_EQ(pinned.UpdateDistance(MakeVector(0, 5, 0)), 50001.0f);
  // Move shifts every corner by the vector, so the centre's x goes from 0 to 1 and vertex 0's y
  // from 0 to 2.
  q.Move(MakeVector(1, 2, 3));
  D3DVECTOR c;
  q.GetCenter(c);
  EXPECT_FLOAT_EQ(c.x, 1);
  EXPECT_FLOAT_EQ(q.Vertices[0].y, 2);
}

TEST(Quadrangle, StreamRecordByVersionAndSameAs) {
  TRecordingDXDraw dx;
  auto info = Square(3, 0x102030);
  info.Id = 7;
  info.TexOffsetU = 0.5f;
  info.Transparent = 1;
  TD3DQuadrAngle q(&dx, info, nullptr);
  TMemoryStream s;
  q.SaveToStream(s);
  // A version-117 record is 90 bytes, and reading it back with version 117 restores the id, offset
  // and transparency.
  EXPECT_EQ(s.GetSize(), 90);
  s.SetPosition(0);
  TD3DQuadrAngle back(s, &dx, nullptr, 117);
  EXPECT_EQ(back.Info.Id, 7);
  EXPECT_EQ(back.Info.TexOffsetU, 0.5f);
  EXPECT_EQ(back.Info.Transparent, 1);
  EXPECT_TRUE(back.SameAs(q));
  back.Info.Transparent = 0;
  EXPECT_TRUE(back.SameAs(q));  // transparency is not compared
  back.Info.Color2 = 1;
  EXPECT_FALSE(back.SameAs(q));

  // Version 99 has no texture offsets and no transparency: 81 bytes.
  TMemoryStream old;
  // Byte 89 is removed first, so the later cut of bytes 65 to 72 still hits the right place. 90 −
  // 1 − 8 = 81 bytes are left, and the version-99 reader consumes all of them, leaving the absent
  // fields at zero.
  std::vector<uint8_t> bytes = s.Bytes();
  bytes.erase(bytes.begin() + 89);                      // Transparent
  bytes.erase(bytes.begin() + 65, bytes.begin() + 73);  // TexOffsetU, TexOffsetV
  TBytesViewStream v(bytes.data(), bytes.size());
  TD3DQuadrAngle older(v, &dx, nullptr, 99);
  EXPECT_EQ(v.GetPosition(), 81);
  EXPECT_EQ(older.Info.TexOffsetU, 0.0f);
  EXPECT_EQ(older.Info.Transparent, 0);
  EXPECT_EQ(older.Info.Color3, 0x102030u);
}

TEST(ObjectBase, DrawEventsAndSpheres) {
  TRecordingDXDraw dx;
  TD3DQuadrAngle q(&dx, Square(1), nullptr);
  int after = 0;
  // When OnBeforeDraw returns false, nothing reaches the device, yet OnAfterDraw still runs once
  // with the drawing object as sender.
  q.OnBeforeDraw = [](TDXDraw*) { return false; };
  q.OnAfterDraw = [&](TDXDraw* sender) { after += sender == &dx; };
  q.Draw();
  EXPECT_TRUE(dx.Device().Draws().empty());
  EXPECT_EQ(after, 1);

  // Radius sqrt(2) at the origin; a sphere just touching does not intersect.
  const float r = std::sqrt(2.0f);
  // At centre distance r + 1 the spheres only touch and the test fails, while at r + 0.99 they
  // overlap.
  EXPECT_FALSE(q.IntersectsSphere(MakeVector(r + 1, 0, 0), 1));
  EXPECT_TRUE(q.IntersectsSphere(MakeVector(r + 0.99f, 0, 0), 1));
}

TEST(ObjectBase, SweepSphereSamplesTheSegment) {
  TRecordingDXDraw dx;
  auto info = Square(1);
  // A square of radius 1 centred at (5, 0, 0).
  const float h = std::sqrt(0.5f);
  info.Corner0 = MakeVector(5 - h, 0, h);
  info.Corner1 = MakeVector(5 + h, 0, h);
  info.Corner2 = MakeVector(5 - h, 0, -h);
  info.Corner3 = MakeVector(5 + h, 0, -h);
  TD3DQuadrAngle q(&dx, info, nullptr);
  D3DVECTOR hit;
  EXPECT_TRUE(q.SweepSphere(ZeroVector, MakeVector(10, 0, 0), 1, hit));
  EXPECT_FLOAT_EQ(hit.x, 4);
  // A zero-length sweep far above misses, yet hit is still set to that point, y = 9.
  EXPECT_FALSE(q.SweepSphere(MakeVector(0, 9, 0), MakeVector(0, 9, 0), 1, hit));
  EXPECT_FLOAT_EQ(hit.y, 9);
}

TEST(Lights, DistanceBlendFlatAndOutOfReach) {
  TLightInfo li;
  // A COLORREF holds red in its low byte, so 0x0000FF is red and 0xFF0000 is blue, while MakeRGBA
  // takes red, green, blue and alpha in that order.
  li.DiffuseColor = 0x0000FF;   // red
  li.SpecularColor = 0xFF0000;  // blue
  li.Radius = 10;
  li.ReachFactor = 2;
  li.LightPosition = ZeroVector;
  TD3DSceneLight light(li);
  // Reach is Radius × ReachFactor = 20, and it is also kept squared (400) for distance tests.
  EXPECT_FLOAT_EQ(light.Reach, 20);
  EXPECT_FLOAT_EQ(light.ReachSquared, 400);
  D3DLVERTEX v{};
  // At x = 5, half of the radius 10, the colour is half the green base and half the red light
  // (each 128), and the specular is half the blue.
  v.x = 5;  // half way: half base, half light
  light.LightVertex(v, 0x00FF00);
  EXPECT_EQ(v.color, MakeRGBA(128, 128, 0, 0));
  EXPECT_EQ(v.specular, MakeRGBA(0, 0, 128, 0));
  v.x = 0;  // at the light: base colour, full specular
  light.LightVertex(v, 0x00FF00);
  EXPECT_EQ(v.color, MakeRGBA(0, 255, 0, 0));
  EXPECT_EQ(v.specular, MakeRGBA(0, 0, 255, 0));
  v.x = 11;  // beyond the radius: base colour, no specular
  light.LightVertex(v, 0x00FF00);
  EXPECT_EQ(v.color, MakeRGBA(0, 255, 0, 0));
  EXPECT_EQ(v.specular, 0u);
  // LightMode 1 lights flat, so at x = 3 the vertex takes the full light colour with no blend.
  li.LightMode = 1;
  TD3DSceneLight flat(li);
  v.x = 3;
  flat.LightVertex(v, 0x00FF00);
  EXPECT_EQ(v.color, MakeRGBA(255, 0, 0, 0));
  li.Radius = 0;  // resets every vertex to its base colour
  TD3DSceneLight none(li);
  v.specular = 5;
  none.LightVertex(v, 0x123456);
  EXPECT_EQ(v.color, ColorToRGBA(0x123456, 0));
  EXPECT_EQ(v.specular, 0u);
}

TEST(Lights, StreamVersions) {
  TLightInfo li;
  li.Id = 3;
  li.SpecularColor = 0x112233;
  li.Radius = 4;
  li.ReachFactor = 2;
  li.LightMode = 1;
  TD3DSceneLight light(li);
  TMemoryStream s;
  light.SaveToStream(s);
  // A version-117 light record is 33 bytes.
  EXPECT_EQ(s.GetSize(), 33);
  s.SetPosition(0);
  TD3DSceneLight back(s, 117);
  EXPECT_EQ(back.Info.ReachFactor, 2);
  // ReachSquared is recomputed on load: (4 × 2)² = 64.
  EXPECT_FLOAT_EQ(back.ReachSquared, 64);
  // Before 116 there is no reach factor; before 102 the specular colour is black.
  std::vector<uint8_t> bytes = s.Bytes();
  // Cutting the 4 bytes at 16 to 19 gives the pre-116 layout without the reach factor. Version 101
  // still skips its specular bytes to black, while version 110 reads them.
  bytes.erase(bytes.begin() + 16, bytes.begin() + 20);
  TBytesViewStream v101(bytes.data(), bytes.size());
  TD3DSceneLight old(v101, 101);
  EXPECT_EQ(old.Info.SpecularColor, 0u);
  EXPECT_EQ(old.Info.ReachFactor, 0);
  EXPECT_EQ(old.Info.LightMode, 1);
  TBytesViewStream v110(bytes.data(), bytes.size());
  EXPECT_EQ(TD3DSceneLight(v110, 110).Info.SpecularColor, 0x112233u);
}

TEST(Actions, MoveSpinAndStep) {
  TestClock clock;
  TRecordingDXDraw dx;
  TD3DScene scene(&dx);
  auto info = Square(1);
  info.Id = 5;
  scene.AddObject(info);
  TActionInfo a;
  a.ActionKind = kKindMoveAction;
  // TargetKind −1 matches any kind, so the action finds the quadrangle by id 5 alone.
  a.TargetKind = -1;
  a.TargetId = 5;
  a.Velocity = MakeVector(1, 0, 0);
  a.Period = 2;
  scene.AddAction(a);
  // One second at velocity 1 with period 2 moves the anchor 0.5 along x.
  clock.now = 1;
  scene.Actions[0]->Execute();
  auto* q = static_cast<TD3DQuadrAngle*>(scene.Objects.Object(0));
  D3DVECTOR c;
  q->GetAnchor(c, 0);
  EXPECT_FLOAT_EQ(c.x, 0.5f);
  // Within UpdateInterval of the last step nothing moves.
  clock.now = 1.005;
  scene.Actions[0]->Execute();
  q->GetAnchor(c, 0);
  EXPECT_FLOAT_EQ(c.x, 0.5f);

  TMemoryStream s;
  // The live action reports that it is transient, but the flag is not saved, so the 55-byte record
  // reads back as not transient.
  a.Transient = 1;
  TD3DAction transient(a, &scene);
  EXPECT_TRUE(transient.IsTransient());
  transient.SaveToStream(s);
  EXPECT_EQ(s.GetSize(), 55);
  s.SetPosition(0);
  TD3DAction back(s, &scene, 117);
  EXPECT_FALSE(back.IsTransient());
  EXPECT_EQ(back.Info.TargetId, 5);
}

TEST(Stack, PushPopAndEmpty) {
  TStack s;
  EXPECT_TRUE(s.IsEmpty());
  s.Push(1);
  s.Push(2);
  // Pop returns the top value, and Pop into a variable leaves the variable unchanged when the
  // stack is empty.
  EXPECT_EQ(s.Pop(), 2);
  int32_t v = 0;
  s.Pop(v);
  EXPECT_EQ(v, 1);
  v = 42;
  s.Pop(v);  // empty: unchanged
  EXPECT_EQ(v, 42);
  // The thousand pushed values are left for the destructor to free.
  for (int i = 0; i < 1000; ++i) s.Push(i);  // freed by the destructor
}

}  // namespace
}  // namespace kestrane
