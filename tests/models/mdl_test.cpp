// TModelMDL on files written by the tests' MDL writer: positions, corners,
// the on-seam rule, single and grouped skins and frames, and bad headers.
#include <gtest/gtest.h>

#include "models/model_factory.h"
#include "models/model_mdl.h"
#include "tests/models/mdl_fixtures.h"

using namespace kestrane;
using namespace kestrane::testing;

namespace {

std::unique_ptr<TModel> Load(const std::vector<uint8_t>& bytes) {
  TMemoryStream s{std::vector<uint8_t>(bytes)};
  return CreateModelForFile("test.MDL", &s);
}

// Engine position of file vertex j in frame f of SimpleMDL: scale and
// translate from the header, axes turned as MD2's (y, z, x).
D3DVECTOR SimplePos(int f, int j) {
  const float x = j * 0.5f + 1.0f, y = f * 2.0f - 3.0f, z = (j + f) * 1.0f + 0.25f;
  return {y, z, x};
}

}  // namespace

TEST(MDL, PositionsCornersSeamSkinAndMovements) {
  auto m = Load(SimpleMDL(3).Build());
  ASSERT_EQ(m->ErrorCode, 0u) << m->ErrorReason;
  ASSERT_EQ(m->FrameCount, 3);
  ASSERT_EQ(m->VertexCount, 6);
  // Corners reversed: triangle 1 (1, 2, 3) is stored as 3, 2, 1.
  const int file_vertex[6] = {2, 1, 0, 3, 2, 1};
  for (int f = 0; f < 3; ++f)
    for (int i = 0; i < 6; ++i)
      EXPECT_TRUE(VectorEqual(m->Frames[f][i], SimplePos(f, file_vertex[i]))) << f << " " << i;
  // Texture coordinates over the 8 x 4 skin; vertex 3 is on the seam and its
  // triangle faces back, so it reads s + 4. Vertex 1 and 2 are not on the seam.
  EXPECT_FLOAT_EQ(m->TexCoords[3].tu, (1 + 4) / 8.0f);
  EXPECT_FLOAT_EQ(m->TexCoords[3].tv, 3 / 4.0f);
  EXPECT_FLOAT_EQ(m->TexCoords[4].tu, 2 / 8.0f);
  EXPECT_FLOAT_EQ(m->TexCoords[0].tu, 2 / 8.0f);
  EXPECT_FLOAT_EQ(m->TexCoords[0].tv, 2 / 4.0f);
  // The embedded skin: 8-bit indices, top-down.
  ASSERT_EQ(m->SkinWidth, 8);
  ASSERT_EQ(m->SkinHeight, 4);
  ASSERT_EQ(m->SkinIndices.size(), 32u);
  EXPECT_EQ(m->SkinIndices[31], 31);
  ASSERT_EQ(m->Movements.Count(), 1);
  EXPECT_EQ(m->MovementName(0), "walk");
  EXPECT_EQ(m->MovementEndFrame(0), 2);
}

TEST(MDL, FrontFacingTriangleOnSeamKeepsS) {
  MDLBuilder b = SimpleMDL(1);
  b.tris[1].front = 1;
  auto m = Load(b.Build());
  ASSERT_EQ(m->ErrorCode, 0u);
  EXPECT_FLOAT_EQ(m->TexCoords[3].tu, 1 / 8.0f);
}

TEST(MDL, GroupedSkinsAndFrames) {
  MDLBuilder b = SimpleMDL(1);
  // Skin 0 a group of two pictures (the first is the model's), then a single one.
  std::vector<uint8_t> a(32, 7), c(32, 9), d(32, 11);
  b.skins = {{{a, c}, true}, {{d}, false}};
  // Frame entries: a group of three pictures, then a simple frame.
  MDLFrameEntry group{{}, true};
  for (int k = 0; k < 3; ++k) {
    MDLFrame fr{"run" + std::to_string(k + 1), {}};
    for (int j = 0; j < 4; ++j) fr.vertices.push_back({static_cast<uint8_t>(j), static_cast<uint8_t>(10 + k), 0});
    group.pictures.push_back(fr);
  }
  b.frames.insert(b.frames.begin(), group);
  auto m = Load(b.Build());
  ASSERT_EQ(m->ErrorCode, 0u) << m->ErrorReason;
  EXPECT_EQ(dynamic_cast<TModelMDL&>(*m).SkinCount, 2);
  EXPECT_EQ(m->SkinIndices[0], 7);
  ASSERT_EQ(m->FrameCount, 4);
  // Frame 2 is the group's third picture: file y = 12.
  EXPECT_FLOAT_EQ(m->Frames[2][0].x, 12 * 2.0f - 3.0f);
  ASSERT_EQ(m->Movements.Count(), 2);
  EXPECT_EQ(m->MovementName(0), "run");
  EXPECT_EQ(m->MovementStartFrame(0), 0);
  EXPECT_EQ(m->MovementEndFrame(0), 2);
  EXPECT_EQ(m->MovementName(1), "walk");
  EXPECT_EQ(m->MovementStartFrame(1), 3);
}

TEST(MDL, BadFilesAreFailedReadsWithAReason) {
  const std::vector<uint8_t> good = SimpleMDL(2).Build();
  struct Case {
    const char* what;
    int field;  // -1: cut the file to `value` bytes instead
    int32_t value;
    const char* reason;
  };
  const Case cases[] = {
      {"magic", MDLBuilder::kMagic, 0x32504449, "magic"},
      {"version", MDLBuilder::kVersion, 8, "version 8"},
      {"skin count", MDLBuilder::kNumSkins, -1, "skin count"},
      {"skins past the file", MDLBuilder::kNumSkins, 200, "ends inside"},
      {"skin width 0", MDLBuilder::kSkinWidth, 0, "skin size"},
      {"huge skin", MDLBuilder::kSkinHeight, 16384, "ends inside"},
      {"no vertices", MDLBuilder::kNumVerts, 0, "vertex count"},
      {"vertices past the file", MDLBuilder::kNumVerts, 60000, "ends inside"},
      {"negative triangles", MDLBuilder::kNumTris, -2, "triangle count"},
      {"no frames", MDLBuilder::kNumFrames, 0, "frame count"},
      {"frames past the file", MDLBuilder::kNumFrames, 1000000, "ends inside"},
      {"header cut", -1, 40, "header"},
      {"frames cut", -1, static_cast<int32_t>(good.size()) - 3, "ends inside"},
      {"empty", -1, 0, "magic"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.field < 0)
      bytes.resize(static_cast<size_t>(c.value));
    else
      std::memcpy(bytes.data() + c.field, &c.value, 4);
    auto m = Load(bytes);
    EXPECT_EQ(m->ErrorCode, kModelErrorLoad) << c.what;
    EXPECT_EQ(m->FrameCount, 0) << c.what;
    EXPECT_TRUE(m->SkinIndices.empty()) << c.what;
    EXPECT_NE(m->ErrorReason.find(c.reason), std::string::npos) << c.what << ": " << m->ErrorReason;
  }
  // A triangle naming a vertex past the count, and groups of no pictures.
  MDLBuilder b = SimpleMDL(1);
  b.tris[0].v[1] = 4;
  auto m = Load(b.Build());
  EXPECT_NE(m->ErrorReason.find("names vertex 4 of 4"), std::string::npos) << m->ErrorReason;
  b = SimpleMDL(1);
  b.skins[0].grouped = true;
  b.skins[0].pictures.clear();
  EXPECT_NE(Load(b.Build())->ErrorReason.find("group of 0"), std::string::npos);
  b = SimpleMDL(1);
  b.frames[0].grouped = true;
  b.frames[0].pictures.clear();
  EXPECT_NE(Load(b.Build())->ErrorReason.find("group of 0"), std::string::npos);
}
