// The polygon: texture coordinates per primitive type, conversion to a list,
// merging and splitting, its stream record in every version, drawing on the
// recording device; and the scene operations built on it.
#include "scene/polygon.h"

#include <gtest/gtest.h>

#include "core/binary_writer.h"
#include "scene/recording_device.h"
#include "scene/scene.h"
#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

using testing::TempDir;
using testing::TestClock;

// The record has n vertices at (i, i², -i), so a vertex's x equals its source index and Xs shows
// where each vertex ended up. For example, n = 3 gives (0,0,0), (1,1,-1), (2,4,-2).
TD3DPolygonInfo Poly(int32_t type, int n, float repeat = 1) {
  TD3DPolygonInfo r;
  r.Id = 5;
  r.Color = 0x00FF8040;
  r.TexRepeatU = r.TexRepeatV = repeat;
  r.PrimitiveType = type;
  r.VertexCount = static_cast<int16_t>(n);
  for (int i = 0; i < n; ++i) r.Positions.push_back(MakeVector(float(i), float(i * i), float(-i)));
  return r;
}

// Value-initialised, every pair entry is empty; the draw test shows such a polygon drawing with
// its own Texture.
TTexturePairs NoPairs() {
  TTexturePairs p{};
  return p;
}

// Only the first Info.VertexCount vertices are read, so the result follows conversions and appends
// that change the count.
std::vector<float> Xs(const TD3DPolygon& p) {
  std::vector<float> xs;
  for (int i = 0; i < p.Info.VertexCount; ++i) xs.push_back(p.Vertices[i].x);
  return xs;
}

TEST(Polygon, GeneratedTextureCoordinatesFollowThePrimitiveType) {
  struct Case {
    int32_t type;
    bool planar;
    std::vector<std::pair<float, float>> uv;
  };
  // Repeat 2 and offset 0.5: u = 2a + 0.5, v = 2b + 0.5 (planar: from x and z).
  const Case cases[] = {
      {kPrimitiveTriangleList, false, {{.5f, .5f}, {2.5f, .5f}, {.5f, 2.5f}, {.5f, .5f}, {2.5f, .5f}}},
      {kPrimitiveTriangleStrip, false, {{.5f, .5f}, {2.5f, .5f}, {.5f, 2.5f}, {2.5f, 2.5f}, {.5f, .5f}}},
      {kPrimitiveTriangleFan, false, {{.5f, .5f}, {2.5f, .5f}, {2.5f, 2.5f}, {.5f, 2.5f}, {2.5f, 2.5f}}},
      {kPrimitiveTriangleList, true, {{.5f, .5f}, {2.5f, -1.5f}, {4.5f, -3.5f}, {6.5f, -5.5f}, {8.5f, -7.5f}}},
  };
  TRecordingDXDraw dx;
  for (const auto& c : cases) {
    // Every case uses five vertices with repeat 2. Offset and planar switch are set before
    // construction because the constructor fills tu and tv from them. In the planar case vertex 3
    // at x 3, z -3 gives u = 2·3 + 0.5 = 6.5 and v = 2·(-3) + 0.5 = -5.5.
    auto r = Poly(c.type, 5, 2);
    r.TexOffsetU = r.TexOffsetV = 0.5f;
    r.PlanarMapping = c.planar;
    TD3DPolygon p(&dx, NoPairs(), r);
    for (int i = 0; i < 5; ++i) {
      EXPECT_FLOAT_EQ(p.Vertices[i].tu, c.uv[i].first) << c.type << " planar " << c.planar << " vertex " << i;
      EXPECT_FLOAT_EQ(p.Vertices[i].tv, c.uv[i].second) << c.type << " planar " << c.planar << " vertex " << i;
      // Vertex colours come from Info.Color through ColorToRGBA, whatever the primitive type or
      // mapping.
      EXPECT_EQ(p.Vertices[i].color, ColorToRGBA(r.Color, 0));
    }
  }
}

TEST(Polygon, UnknownPrimitiveTypeBecomesAStrip) {
  TRecordingDXDraw dx;
  // Type 9 is none of the three known types. The constructor stores a strip in Info, so later code
  // only sees known types.
  TD3DPolygon p(&dx, NoPairs(), Poly(9, 4));
  EXPECT_EQ(p.Info.PrimitiveType, kPrimitiveTriangleStrip);
}

TEST(Polygon, ToTriangleList) {
  TRecordingDXDraw dx;
  TD3DPolygon strip(&dx, NoPairs(), Poly(kPrimitiveTriangleStrip, 5));
  ASSERT_TRUE(strip.ToTriangleList());
  EXPECT_EQ(strip.Info.PrimitiveType, kPrimitiveTriangleList);
  // Five strip vertices give triangles (0,1,2), (1,3,2), (2,3,4): the middle triangle swaps its
  // last two vertices. That is 3 triangles × 3 = 9 list vertices.
  EXPECT_EQ(Xs(strip), (std::vector<float>{0, 1, 2, 1, 3, 2, 2, 3, 4}));
  EXPECT_FLOAT_EQ(strip.Vertices[4].tu, 1);  // regenerated for a list: (1, 0)
  EXPECT_FLOAT_EQ(strip.Vertices[5].tv, 1);  // (0, 1)

  TD3DPolygon fan(&dx, NoPairs(), Poly(kPrimitiveTriangleFan, 4));
  ASSERT_TRUE(fan.ToTriangleList());
  // A fan of 4 gives (0,1,2), (0,2,3): every triangle starts at vertex 0.
  EXPECT_EQ(Xs(fan), (std::vector<float>{0, 1, 2, 0, 2, 3}));

  // Two vertices make no triangle, so conversion reports false and the type stays a strip.
  TD3DPolygon two(&dx, NoPairs(), Poly(kPrimitiveTriangleStrip, 2));
  EXPECT_FALSE(two.ToTriangleList());
  EXPECT_EQ(two.Info.PrimitiveType, kPrimitiveTriangleStrip);
  // Zero vertices is not a failure: conversion returns true.
  TD3DPolygon none(&dx, NoPairs(), Poly(kPrimitiveTriangleFan, 0));
  EXPECT_TRUE(none.ToTriangleList());
}

TEST(Polygon, MergeTargetKeepsItsVertexColoursThroughConversionAndMoves) {
  TRecordingDXDraw dx;
  TD3DPolygon p(&dx, NoPairs(), Poly(kPrimitiveTriangleStrip, 4));
  // As a merge target the polygon's vertex colours are its own, not derived from Info.Color.
  p.MergeTarget = true;
  for (int i = 0; i < 4; ++i) {
    // Distinct colours 0x100..0x400 and tu 10..13 per source vertex let the checks below tell
    // which source vertex each list vertex copies.
    p.Vertices[i].color = p.BaseColors[i].diffuse = 0x100 * (i + 1);
    p.Vertices[i].tu = 10.f + i;
  }
  ASSERT_TRUE(p.ToTriangleList());
  // (0, 1, 2), (1, 3, 2)
  const uint32_t want[] = {0x100, 0x200, 0x300, 0x200, 0x400, 0x300};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.Vertices[i].color, want[i]) << i;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(p.BaseColors[i].diffuse, want[i]) << i;
  // List vertex 4 is source vertex 3. The move shifts x from 3 to 4 but leaves its tu 13 and
  // colour 0x400 as they were.
  p.Move(MakeVector(1, 0, 0));
  EXPECT_FLOAT_EQ(p.Vertices[4].x, 4);
  EXPECT_FLOAT_EQ(p.Vertices[4].tu, 13);
  EXPECT_EQ(p.Vertices[4].color, 0x400u);
}

TEST(Polygon, SplitToTriangles) {
  TRecordingDXDraw dx;
  TD3DPolygon fan(&dx, NoPairs(), Poly(kPrimitiveTriangleFan, 4));
  // Each piece is a record of its own: one triangle, typed as a strip of 3.
  auto pieces = fan.SplitToTriangles();
  ASSERT_EQ(pieces.size(), 2u);
  for (auto& p : pieces) {
    EXPECT_EQ(p.PrimitiveType, kPrimitiveTriangleStrip);
    EXPECT_EQ(p.VertexCount, 3);
  }
  // The second fan piece is (0, 2, 3), keeping the fan's shared first vertex.
  EXPECT_EQ(pieces[1].Positions[0].x, 0);
  EXPECT_EQ(pieces[1].Positions[1].x, 2);
  EXPECT_EQ(pieces[1].Positions[2].x, 3);

  TD3DPolygon strip(&dx, NoPairs(), Poly(kPrimitiveTriangleStrip, 4, 2));
  pieces = strip.SplitToTriangles();
  ASSERT_EQ(pieces.size(), 2u);
  // i = 2 (even) runs backwards with its texture repeats negated.
  EXPECT_EQ(pieces[1].Positions[0].x, 3);
  EXPECT_EQ(pieces[1].Positions[2].x, 1);
  // The first strip piece keeps the repeat of 2; only the reversed one is negated.
  EXPECT_EQ(pieces[0].TexRepeatU, 2);
  EXPECT_EQ(pieces[1].TexRepeatU, -2);
  EXPECT_EQ(pieces[1].TexRepeatV, -2);

  TD3DPolygon list(&dx, NoPairs(), Poly(kPrimitiveTriangleList, 7));
  // Seven list vertices hold two whole triangles; the seventh vertex makes no piece.
  EXPECT_EQ(list.SplitToTriangles().size(), 2u);
  TD3DPolygon small(&dx, NoPairs(), Poly(kPrimitiveTriangleStrip, 2));
  // Fewer than three vertices give no pieces at all.
  EXPECT_TRUE(small.SplitToTriangles().empty());
}

// A unit square in z = 0 with corners 0..3 at (0,0), (1,0), (0,1), (1,1) and one colour on all
// four. The flags byte is passed through; in the merge tests 1 is the two-sided case.
TD3DQuadrangleInfo Quad(const std::string& texture, COLORREF c, uint8_t flags) {
  TD3DQuadrangleInfo q;
  q.TextureName = texture;
  q.Flags = flags;
  q.Corner0 = MakeVector(0, 0, 0);
  q.Corner1 = MakeVector(1, 0, 0);
  q.Corner2 = MakeVector(0, 1, 0);
  q.Corner3 = MakeVector(1, 1, 0);
  q.Color0 = q.Color1 = q.Color2 = q.Color3 = c;
  q.TexRepeatU = q.TexRepeatV = 1;
  return q;
}

TEST(Polygon, CanMergeRules) {
  TRecordingDXDraw dx;
  // The base record has one texture, white colour and cull mode 1. Plain and target are built from
  // it, differing only in MergeTarget.
  auto r = Poly(kPrimitiveTriangleList, 3);
  r.Textures[0] = "wall.bmp";
  r.TextureCount = 1;
  r.Color = 0xFFFFFF;
  r.CullMode = 1;
  TD3DPolygon plain(&dx, NoPairs(), r);
  TD3DPolygon target(&dx, NoPairs(), r);
  target.MergeTarget = true;
  TD3DTriangleInfo tri{};
  // An upper-case name still matches "wall.bmp": texture names compare without regard to case.
  tri.TextureName = "WALL.BMP";
  auto other = r;
  // Both other and planar turn planar mapping on; one is offered to the target, the other to the
  // plain polygon.
  other.PlanarMapping = true;

  struct Case {
    const char* what;
    TD3DPolygon* p;
    TMergeRecord record;
    bool can;
  };
  auto two_sided = Quad("Wall.bmp", 0xFFFFFF, 1);
  auto one_sided = Quad("wall.bmp", 0xFFFFFF, 0);
  auto red = Quad("wall.bmp", 0x0000FF, 1);
  auto other_texture = Quad("floor.bmp", 0xFFFFFF, 1);
  auto planar = r;
  planar.PlanarMapping = true;
  // Read together, the cases show the rules. A plain polygon takes a quad only when texture,
  // colour and sidedness match: two-sided with cull 1, one-sided needing cull 3. It takes a
  // polygon only with the same planar mapping. Triangles, other colours and other mapping need a
  // merge target. A different texture is refused by both.
  const Case cases[] = {
      {"triangle into a plain polygon", &plain, tri, false},
      {"triangle into a merge target", &target, tri, true},
      {"two-sided quad, cull none", &plain, two_sided, true},
      {"one-sided quad needs cull 3", &plain, one_sided, false},
      {"other colour into a plain polygon", &plain, red, false},
      {"other colour into a merge target", &target, red, true},
      {"other texture", &target, other_texture, false},
      {"polygon without planar mapping", &plain, planar, false},
      {"polygon into a merge target", &target, other, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.p->CanMerge(c.record), c.can) << c.what;
}

TEST(Polygon, AppendsGrowATriangleList) {
  TRecordingDXDraw dx;
  auto r = Poly(kPrimitiveTriangleList, 3);
  TD3DPolygon p(&dx, NoPairs(), r);
  // The quad has an empty texture and another colour, yet Merge accepts it into this plain
  // polygon. Corner 3 is moved to (7,7,7) so its place in the list is visible.
  auto q = Quad("", 0x0000FF, 1);
  q.Corner3 = MakeVector(7, 7, 7);
  ASSERT_TRUE(p.Merge(q));
  ASSERT_EQ(p.Info.VertexCount, 9);
  // Three vertices plus two triangles of the quad make 9, and Capacity grows to exactly that.
  EXPECT_EQ(p.Capacity, 9);
  // Corners (0, 1, 2), (1, 3, 2) with the quadrangle's own lit vertices.
  const std::vector<float> xs = Xs(p);
  EXPECT_EQ((std::vector<float>(xs.begin() + 3, xs.end())), (std::vector<float>{0, 1, 0, 1, 7, 0}));
  // Vertex 7 is the quad's corner 3, coloured from the quad's corner colour rather than the
  // polygon's.
  EXPECT_EQ(p.Vertices[7].color, ColorToRGBA(0x0000FF, 0));

  TD3DTriangleInfo tri{};
  for (int i = 0; i < 3; ++i) LitVertex(0x123456, 0, tri.Vertices[i], 20.f + i, 0, 0, 0.25f, 0.75f);
  ASSERT_TRUE(p.Merge(tri));
  EXPECT_EQ(p.Info.VertexCount, 12);
  EXPECT_FLOAT_EQ(p.Vertices[11].x, 22);
  EXPECT_FLOAT_EQ(p.Vertices[11].tu, 0.25f);

  // A fan of 4 arrives as two list triangles.
  const TD3DPolygonInfo fan = Poly(kPrimitiveTriangleFan, 4);
  ASSERT_TRUE(p.Merge(fan));
  // 12 + 6 = 18 vertices, and a list of 18 counts 18 / 3 = 6 triangles.
  EXPECT_EQ(p.Info.VertexCount, 18);
  EXPECT_EQ(p.GetTriangleCount(), 6);

  // Near the 16-bit limit an append is refused and changes nothing.
  TD3DPolygon full(&dx, NoPairs(), Poly(kPrimitiveTriangleList, 32763));
  EXPECT_TRUE(full.Merge(tri));
  EXPECT_FALSE(full.Merge(tri));
  EXPECT_FALSE(full.Merge(q));
  EXPECT_EQ(full.Info.VertexCount, 32766);
}

TEST(Polygon, DistanceAnchorAndCounts) {
  TRecordingDXDraw dx;
  TD3DPolygon p(&dx, NoPairs(), Poly(kPrimitiveTriangleList, 3));
  // Mean of (0,0,0), (1,1,-1), (2,4,-2) = (1, 5/3, -1).
  EXPECT_NEAR(p.UpdateDistance(MakeVector(1, 5.f / 3, 2)), 3, 1e-5);
  D3DVECTOR a;
  p.GetAnchor(a, 2);
  // With index 2 the anchor has z -2, that of vertex 2.
  EXPECT_EQ(a.z, -2);
  auto fixed = Poly(kPrimitiveTriangleFan, 3);
  // A nonzero FixedDistance is returned in place of the computed distance, whatever the eye.
  fixed.FixedDistance = 50001;
  EXPECT_EQ(TD3DPolygon(&dx, NoPairs(), fixed).UpdateDistance(ZeroVector), 50001);
  TD3DPolygon empty(&dx, NoPairs(), Poly(kPrimitiveTriangleList, 0));
  // With no vertices both the distance and the anchor fall back to zero.
  EXPECT_EQ(empty.UpdateDistance(MakeVector(5, 5, 5)), 0);
  empty.GetAnchor(a, 1);
  EXPECT_TRUE(VectorEqual(a, ZeroVector));

  auto passes = Poly(kPrimitiveTriangleStrip, 5);
  passes.Passes = 3;
  TD3DPolygon three(&dx, NoPairs(), passes);
  // Passes multiplies the vertex count: 5 × 3 = 15. A strip of 5 has 3 triangles, × 3 = 9.
  EXPECT_EQ(three.GetVertexCount(), 15);
  EXPECT_EQ(three.GetTriangleCount(), 9);
  // A fan of n vertices has n - 2 triangles: 5 gives 3.
  EXPECT_EQ(TD3DPolygon(&dx, NoPairs(), Poly(kPrimitiveTriangleFan, 5)).GetTriangleCount(), 3);
}

TEST(Polygon, StreamRecordRoundTripsAndOlderVersionsRead) {
  TRecordingDXDraw dx;
  auto r = Poly(kPrimitiveTriangleFan, 4);
  r.TexOffsetU = 0.25f;
  r.PlanarMapping = true;
  r.SkinPeriod = 1.5f;
  r.Passes = 16;
  r.CullMode = 3;
  TD3DPolygon p(&dx, NoPairs(), r);
  TMemoryStream s;
  p.SaveToStream(s);
  // One merge-target byte, a 46-byte fixed record, and 12 bytes per vertex (three floats for the
  // position).
  EXPECT_EQ(s.GetSize(), 1 + 46 + 4 * 12);
  s.SetPosition(0);
  TD3DPolygon back(s, &dx, NoPairs(), kSceneStreamVersion);
  // Reading consumes exactly what was written, so records can follow one another in a stream.
  EXPECT_EQ(s.GetPosition(), s.GetSize());
  EXPECT_TRUE(back.SameAs(p));
  EXPECT_FALSE(back.MergeTarget);

  // A merge target is saved with whole lit vertices and reads back as one.
  p.MergeTarget = true;
  // Only BaseColors[2] is changed, yet it reads back as Vertices[2].color: the saved lit vertex
  // takes its colour from BaseColors.
  p.BaseColors[2].diffuse = 0xABCDEF;
  TMemoryStream m;
  p.SaveToStream(m);
  // A merge target stores 32 bytes per vertex, a whole lit vertex, instead of 12.
  EXPECT_EQ(m.GetSize(), 1 + 46 + 4 * 32);
  m.SetPosition(0);
  TD3DPolygon target(m, &dx, NoPairs(), kSceneStreamVersion);
  EXPECT_TRUE(target.MergeTarget);
  EXPECT_EQ(target.Vertices[2].color, 0xABCDEFu);

  // Version 107: no merge-target byte.
  s.SetPosition(1);
  // The version-107 bytes are the plain save with its leading merge byte dropped.
  std::vector<uint8_t> v107(s.Bytes().begin() + 1, s.Bytes().end());
  TMemoryStream s107(v107);
  TD3DPolygon old(s107, &dx, NoPairs(), 107);
  EXPECT_TRUE(old.SameAs(p));

  // Before 100: no offsets nor planar switch, one-byte counts, a double period.
  BinaryWriter w;
  w.U32(8);           // Id
  w.U32(0x00FFFFFF);  // Color
  w.F32(2);
  w.F32(3);    // repeats
  w.I32(0);    // FixedDistance
  w.U8(3);     // VertexCount
  w.U8(1);     // TextureCount
  w.F64(0.5);  // SkinPeriod
  w.I32(4);    // list
  w.U8(0);     // Passes
  w.U32(1);    // CullMode
  // Nine floats are three positions; vertex 2 gets 6, 7, 8.
  for (int i = 0; i < 9; ++i) w.F32(float(i));
  TMemoryStream s99(w.Data());
  TD3DPolygon v99(s99, &dx, NoPairs(), 99);
  EXPECT_EQ(v99.Info.Id, 8u);
  EXPECT_EQ(v99.Info.VertexCount, 3);
  // The version-99 period is stored as a double and read into a float field.
  EXPECT_EQ(v99.Info.SkinPeriod, 0.5f);
  EXPECT_FALSE(v99.Info.PlanarMapping);
  EXPECT_FLOAT_EQ(v99.Vertices[2].z, 8);
  EXPECT_FLOAT_EQ(v99.Vertices[2].tv, 3);  // list corner (0, 1) times repeat 3
}

TEST(Polygon, HostileStreamRecordsAreTheStreamError) {
  TRecordingDXDraw dx;
  TD3DPolygon p(&dx, NoPairs(), Poly(kPrimitiveTriangleList, 3));
  TMemoryStream s;
  p.SaveToStream(s);
  std::vector<uint8_t> bytes = s.Bytes();
  // VertexCount sits after merge byte, Id, Color, four floats, planar, FixedDistance.
  const size_t at = 1 + 4 + 4 + 16 + 1 + 4;
  // 32767 and -1 are counts the stream reader rejects. 4 claims one vertex more than the three
  // saved, so the read would run past the end. Each must end as EReadError.
  for (int16_t count : {int16_t{32767}, int16_t{-1}, int16_t{4}}) {
    auto b = bytes;
    BinaryWriter::PutU16(b.data() + at, static_cast<uint16_t>(count));
    TMemoryStream m(b);
    EXPECT_THROW(TD3DPolygon(m, &dx, NoPairs(), kSceneStreamVersion), EReadError) << count;
  }
  // Dropping the last byte cuts the last vertex short, which is also the stream error.
  bytes.resize(bytes.size() - 1);
  TMemoryStream cut(bytes);
  EXPECT_THROW(TD3DPolygon(cut, &dx, NoPairs(), kSceneStreamVersion), EReadError);
}

TEST(Polygon, DrawsEachPassModeOnTheRecordingDevice) {
  TRecordingDXDraw dx;
  // Two 8×8 textures fill pair entries 0 and 1 for the textured cases.
  TDirect3DTexture2 a(&dx, TBitmap(8, 8, pf24bit)), b(&dx, TBitmap(8, 8, pf24bit));
  TTexturePairs pairs{};
  pairs[0] = &a;
  pairs[1] = &b;

  auto r = Poly(kPrimitiveTriangleFan, 5);
  r.CullMode = 2;
  r.TextureCount = 1;
  {  // no texture at all: its own colour texture, once
    TD3DPolygon p(&dx, NoPairs(), r);
    dx.Device().ClearCalls();
    p.Draw();
    auto draws = dx.Device().Draws();
    ASSERT_EQ(draws.size(), 1u);
    // With no pair texture the draw uses the polygon's own Texture, with the record's cull mode 2.
    EXPECT_EQ(draws[0].texture, p.Texture);
    EXPECT_EQ(draws[0].cull, 2u);
    EXPECT_EQ(draws[0].Text(), "DrawPrimitiveVB(TRIANGLEFAN, 5, 1 ranges)");
  }
  {  // three blended passes with the pair's first texture
    // Passes 3 draws the same vertices three times with pair texture 0 and the same blend factors
    // each time.
    r.Passes = 3;
    TD3DPolygon p(&dx, pairs, r);
    dx.Device().ClearCalls();
    p.Draw();
    auto draws = dx.Device().Draws();
    ASSERT_EQ(draws.size(), 3u);
    for (auto& d : draws) {
      EXPECT_EQ(d.texture, &a);
      EXPECT_TRUE(d.blend);
      EXPECT_EQ(d.src_blend, D3DBLEND_INVSRCCOLOR);
      EXPECT_EQ(d.dest_blend, D3DBLEND_SRCCOLOR);
    }
    // Blending is switched off again after the passes, so later draws start unblended.
    EXPECT_EQ(dx.Device().State().GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE), 0u);
  }
  {  // pair mode with two textures: second then first, as the actor draws a pair
    r.Passes = 16;
    TD3DPolygon p(&dx, pairs, r);
    // Passes 16 is the pair mode: the five vertices are held twice, 5 × 2 = 10.
    EXPECT_EQ(p.GetVertexCount(), 10);
    dx.Device().ClearCalls();
    p.Draw();
    auto draws = dx.Device().Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].texture, &b);
    EXPECT_EQ(draws[0].src_blend, D3DBLEND_INVSRCCOLOR);
    EXPECT_EQ(draws[1].texture, &a);
    EXPECT_EQ(draws[1].src_blend, D3DBLEND_INVDESTCOLOR);
    EXPECT_EQ(draws[1].dest_blend, D3DBLEND_INVSRCCOLOR);
  }
}

// ---------------------------------------------------------------------------
// Scene operations on polygons

class ScenePolygonTest : public ::testing::Test {
 protected:
  // dx is declared before scene, so the device exists when the scene constructor receives its
  // address.
  ScenePolygonTest() : scene(&dx) {}
  TestClock clock;
  TRecordingDXDraw dx;
  TD3DScene scene;
  TempDir dir;
};

TEST_F(ScenePolygonTest, MergedWallsShareOnePolygonPerTexture) {
  testing::WriteBmp(dir.File("wall.bmp"), 8, 8, 0x0000FF);
  testing::WriteBmp(dir.File("floor.bmp"), 8, 8, 0x00FF00);
  TStringList names;
  names.Add(dir.File("wall.bmp"));
  names.Add(dir.File("floor.bmp"));
  // Planar mapping off, pairs on, cull 1: each texture gets one white merge target with Passes 16.
  scene.AddPolygonsForTextures(names, false, true, 1);
  ASSERT_EQ(scene.Objects.Count(), 2);
  auto* wall = static_cast<TD3DPolygon*>(scene.Objects.Object(0));
  EXPECT_TRUE(wall->MergeTarget);
  EXPECT_EQ(wall->Info.Passes, 16);
  EXPECT_EQ(wall->Info.Color, 0xFFFFFFu);
  // One id from NextId for every polygon of the call.
  EXPECT_EQ(wall->Info.Id, 1u);
  EXPECT_EQ(static_cast<TD3DPolygon*>(scene.Objects.Object(1))->Info.Id, 1u);

  // Three two-sided walls go into the wall target, 3 × 6 = 18 vertices. The floor's upper-case
  // path still finds the floor target.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(scene.AddPolygonMerged(Quad(dir.File("wall.bmp"), 0x808080, 1)));
  EXPECT_TRUE(scene.AddPolygonMerged(Quad(dir.File("FLOOR.BMP"), 0x808080, 1)));
  // A one-sided wall finds no polygon of cull mode 3 and becomes a quadrangle.
  EXPECT_FALSE(scene.AddPolygonMerged(Quad(dir.File("wall.bmp"), 0x808080, 0)));
  ASSERT_EQ(scene.Objects.Count(), 3);
  EXPECT_EQ(wall->Info.VertexCount, 18);
  EXPECT_EQ(static_cast<TD3DPolygon*>(scene.Objects.Object(1))->Info.VertexCount, 6);
  EXPECT_EQ(scene.Objects.Object(2)->Kind(), kKindQuadrangle);

  // One draw per merged polygon, not per wall.
  dx.Device().ClearCalls();
  scene.RenderFrame(0);
  EXPECT_EQ(dx.Device().Draws().size(), 3u);
}

// The registry answers "the last polygon that can take the record" and "the
// largest id" from an index kept beside the objects; it must give what a scan
// of the objects gives after the list is reordered or shortened too.
TEST_F(ScenePolygonTest, MergeTargetAndLastIdFollowReorderedAndShortenedLists) {
  testing::WriteBmp(dir.File("wall.bmp"), 8, 8, 0x0000FF);
  TStringList names;
  names.Add(dir.File("wall.bmp"));
  scene.AddPolygonsForTextures(names, false, true, 1);
  // The two polygons for one texture end up at indices 0 and 2, with a quadrangle between.
  scene.AddObject(Quad(dir.File("other.bmp"), 0x808080, 1));  // a quadrangle between them
  scene.AddPolygonsForTextures(names, false, true, 1);
  ASSERT_EQ(scene.Objects.Count(), 3);
  auto* first = static_cast<TD3DPolygon*>(scene.Objects.Object(0));
  auto* second = static_cast<TD3DPolygon*>(scene.Objects.Object(2));
  ASSERT_TRUE(scene.AddPolygonMerged(Quad(dir.File("WALL.BMP"), 0x808080, 1)));
  EXPECT_EQ(second->Info.VertexCount, 6);  // the last one takes it
  scene.Objects.Exchange(0, 2);            // as sorting for drawing does
  ASSERT_TRUE(scene.AddPolygonMerged(Quad(dir.File("wall.bmp"), 0x808080, 1)));
  EXPECT_EQ(first->Info.VertexCount, 6);  // now last in the list
  EXPECT_EQ(second->Info.VertexCount, 6);
  // After the exchange, index 2 holds first, so this deletes it and leaves second as the only
  // target.
  scene.DeleteObject(2);  // `first` goes
  ASSERT_TRUE(scene.AddPolygonMerged(Quad(dir.File("wall.bmp"), 0x808080, 1)));
  // Second already had 6 vertices from the first merge; this merge makes 12.
  EXPECT_EQ(second->Info.VertexCount, 12);

  // The largest id: an added object raises it, a deleted one no longer counts.
  TD3DQuadrangleInfo high = Quad(dir.File("other.bmp"), 0x808080, 1);
  high.Id = 500;
  scene.AddObject(high);
  EXPECT_EQ(scene.LastId, 500);
  scene.DeleteObject(scene.Objects.Count() - 1);
  scene.AddObject(Quad(dir.File("other.bmp"), 0x808080, 1));
  // Once the id-500 object is deleted, adding a plain quad does not bring LastId back to 500.
  EXPECT_LT(scene.LastId, 500);
}

TEST_F(ScenePolygonTest, KindNinetyNineMakesItsMergeTargetAndEmptyPolygonsGo) {
  TD3DTriangleInfo tri{};
  tri.TextureName = "black";
  for (int i = 0; i < 3; ++i) LitVertex(0, 0, tri.Vertices[i], float(i), 0, 0, 0, 0);
  // For this triangle AddObject returns nullptr, but the scene holds a new merge target with the
  // triangle's three vertices.
  EXPECT_EQ(scene.AddObject(tri), nullptr);
  ASSERT_EQ(scene.Objects.Count(), 1);
  auto* p = static_cast<TD3DPolygon*>(scene.Objects.Object(0));
  EXPECT_TRUE(p->MergeTarget);
  EXPECT_EQ(p->Info.VertexCount, 3);
  EXPECT_TRUE(scene.AddPolygonMerged(tri));  // the same target takes the next
  EXPECT_EQ(p->Info.VertexCount, 6);

  TStringList names;
  names.Add("unused.bmp");
  // Planar mapping on, pairs off: adds one polygon with no vertices for the name.
  scene.AddPolygonsForTextures(names, true, false, 1);
  // A polygon of passes 0 with positions is not empty.
  auto planar = Poly(kPrimitiveTriangleList, 3);
  scene.AddObject(planar);
  ASSERT_EQ(scene.Objects.Count(), 3);
  scene.Modified = false;
  // Only the vertexless polygon goes. The order of the rest is kept and Modified stays false.
  scene.DeleteEmptyPolygons();
  ASSERT_EQ(scene.Objects.Count(), 2);
  EXPECT_EQ(scene.Objects.Object(0), p);
  EXPECT_EQ(static_cast<TD3DPolygon*>(scene.Objects.Object(1))->Info.Id, 5u);
  EXPECT_FALSE(scene.Modified);
}

TEST_F(ScenePolygonTest, SplitAndReplace) {
  scene.AddObject(Poly(kPrimitiveTriangleFan, 5));
  scene.AddObject(Quad("", 0xFFFFFF, 1));
  scene.AddObject(Poly(kPrimitiveTriangleList, 6));
  // Fan of 5 → 3 pieces and list of 6 → 2 pieces. The quadrangle moves to the front with the
  // pieces after it, and the position view is marked dirty.
  scene.SplitAllPolygons();
  // The quadrangle, then 3 fan pieces and 2 list pieces.
  ASSERT_EQ(scene.Objects.Count(), 6);
  EXPECT_EQ(scene.Objects.Object(0)->Kind(), kKindQuadrangle);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(scene.Objects.Object(i)->GetTriangleCount(), 1) << i;
  EXPECT_TRUE(Has(scene.Dirty, TViewDirty::Position));

  // Index 1 is already one triangle; splitting yields one piece, so the count is unchanged.
  scene.SplitPolygon(1, true, false);  // one triangle splits into one piece
  EXPECT_EQ(scene.Objects.Count(), 6);
  scene.SplitPolygon(0, true, false);  // not a polygon: nothing
  EXPECT_EQ(scene.Objects.Count(), 6);

  // The quadrangle at index 0 is replaced in place by a new polygon, which is returned; the count
  // stays 6.
  TD3DObject* o = scene.ReplaceObject(0, Poly(kPrimitiveTriangleStrip, 4));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(scene.Objects.Object(0), o);
  EXPECT_EQ(o->Kind(), kKindPolygon);
  EXPECT_EQ(scene.Objects.Count(), 6);
}

}  // namespace
}  // namespace kestrane
