// TModelMD2 on files built in code: the main path (corners, axes, texture
// coordinates, movements) and hostile headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "models/model_md2.h"
#include "tests/models/model_fixtures.h"

using namespace kestrane;
using namespace kestrane::testing;

namespace {

// Tests TModelMD2 on MD2 files built in memory by SimpleMD2 and MD2Builder, some then patched one
// header field at a time through Bytes::PutI32. Most tests go through Load, which wraps the bytes
// in a TMemoryStream. The stream-position test builds TModelMD2 on its own streams instead. Each
// test checks ErrorCode (0 for a read, 1 for a failure) and what the constructor filled in:
// Frames, TexCoords, Movements, Center and Radius. Expected positions come from SimpleEnginePos,
// which repeats the fixture's scale and translate and the engine's (y, z, x) order of file axes. A
// failed read must leave the counts at zero, Frames empty and GetFrameVertices returning -1.
std::unique_ptr<TModelMD2> Load(const std::vector<uint8_t>& bytes) {
  // The stream is destroyed when Load returns, so the tests only see what the constructor stored.
  TMemoryStream s{std::vector<uint8_t>(bytes)};
  return std::make_unique<TModelMD2>("test.md2", &s);
}

// A stream that is neither a memory nor a file stream, delivering at most 5
// bytes per Read (the reader must not count on one read filling its buffer).
class TTrickleStream : public TStream {
 public:
  explicit TTrickleStream(std::vector<uint8_t> b) : m_(std::move(b)) {}
  // Caps every read at 5 bytes. A 68-byte header therefore takes 14 reads, and a reader that
  // trusted a single Read to fill its buffer would fail here.
  int64_t Read(void* buffer, int64_t count) override { return m_.Read(buffer, std::min<int64_t>(count, 5)); }
  // Writes are dropped; the model only reads.
  int64_t Write(const void*, int64_t) override { return 0; }
  // Seek is forwarded, so a position set on this stream is the wrapped memory stream's position.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override { return m_.Seek(offset, origin); }

 private:
  TMemoryStream m_;
};

// File position of frame f, vertex j in SimpleMD2, turned into engine axes.
D3DVECTOR SimpleEnginePos(int f, int j) {
  // Example: frame 1, vertex 2 gives file (2, -1, 3.25) and engine (-1, 3.25, 2).
  float px = static_cast<float>(j) * 0.5f + 1.0f;
  float py = static_cast<float>(f) * 2.0f + -3.0f;
  float pz = static_cast<float>(j + f) * 1.0f + 0.25f;
  return {py, pz, px};
}

}  // namespace

TEST(MD2, CornersReversedAxesTurnedTexCoordsScaled) {
  auto m = Load(SimpleMD2(3, 9).Build());
  ASSERT_EQ(m->ErrorCode, 0u);
  ASSERT_EQ(m->FrameCount, 3);
  ASSERT_EQ(m->VertexCount, 9);
  // Triangle 1 has file vertices (3, 4, 5): stored as 5, 4, 3.
  for (int f = 0; f < 3; ++f)
    for (int tri = 0; tri < 3; ++tri)
      for (int c = 0; c < 3; ++c) {
        // Corner c of a triangle holds file vertex 3*tri + 2 - c. For triangle 1, corner 0 is file
        // vertex 5.
        D3DVECTOR want = SimpleEnginePos(f, 3 * tri + (2 - c)), got = m->Frames[f][3 * tri + c];
        EXPECT_TRUE(VectorEqual(got, want)) << f << " " << tri << " " << c;
      }
  // Texture corners (0, 1, 2) reversed: (256,256), (128,64), (0,0) on 256 x 256.
  EXPECT_EQ(m->TexCoords[0].tu, 1.0f);
  // 128 / 256 = 0.5 and 64 / 256 = 0.25; exact in float, so EXPECT_EQ is enough.
  EXPECT_EQ(m->TexCoords[1].tu, 0.5f);
  EXPECT_EQ(m->TexCoords[1].tv, 0.25f);
  EXPECT_EQ(m->TexCoords[2].tv, 0.0f);
  // The bounding sphere is frame 0's.
  float r;
  D3DVECTOR c;
  // Recomputes the sphere over frame 0's 9 positions and requires the model's values bit for bit.
  BoundingSphere(m->Frames[0].data(), 9, r, c);
  EXPECT_TRUE(VectorEqual(c, m->Center));
  EXPECT_EQ(r, m->Radius);
}

TEST(MD2, SkinSizeDividesTexCoordsInFloatingPoint) {
  MD2Builder b = SimpleMD2(1, 3);
  b.skin_width = 3;
  b.skin_height = 7;
  // With corners reversed, TexCoords[0] comes from st[2] (-3 / 3 = -1) and TexCoords[2] from st[0]
  // (tv = 1 / 7). Integer division would give 0 for 2 / 3 and 5 / 7.
  b.st = {{1, 1}, {2, 5}, {-3, 14}};
  auto m = Load(b.Build());
  ASSERT_EQ(m->ErrorCode, 0u);
  EXPECT_EQ(m->TexCoords[0].tu, static_cast<float>(-3.0 / 3));
  EXPECT_EQ(m->TexCoords[1].tu, static_cast<float>(2.0 / 3));
  EXPECT_EQ(m->TexCoords[1].tv, static_cast<float>(5.0 / 7));
  EXPECT_EQ(m->TexCoords[2].tv, static_cast<float>(1.0 / 7));
}

TEST(MD2, MovementsFromFrameNames) {
  struct Case {
    std::vector<std::string> frames;
    std::vector<std::tuple<std::string, int, int>> movements;
  };
  std::vector<std::string> stand_run;
  // 40 frames stand01 to stand40, then run1 to run6: movements stand 0-39 and run 40-45.
  for (int i = 1; i <= 40; ++i) stand_run.push_back(Format("stand%02d", i));
  for (int i = 1; i <= 6; ++i) stand_run.push_back(Format("run%d", i));
  const std::vector<Case> cases = {
      {stand_run, {{"stand", 0, 39}, {"run", 40, 45}}},
      {{"attack1", "Attack2", "ATTACK3"}, {{"attack", 0, 2}}},  // first spelling kept
      {{"pain101", "pain102", "pain201"}, {{"pain1", 0, 1}, {"pain2", 2, 2}}},
      {{"x", "y"}, {{"", 0, 1}}},                                              // one character: an empty name
      {{"walk1", "run1", "walk2"}, {{"walk", 0, 2}, {"run", 1, 1}}},           // a name coming back stretches
      {{" jump1 \t", "\x01jump2"}, {{"jump", 0, 1}}},                          // trimmed
      {{"abcdefghijklmn01", "abcdefghijklmn02"}, {{"abcdefghijklmn", 0, 1}}},  // no terminating zero
      {{std::string("ab\0cd9", 6), "ab"}, {{"a", 0, 1}}},                      // up to the first zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames[0]);
    // SimpleMD2 takes the frame count, the vertex count and the frame names.
    auto m = Load(SimpleMD2(static_cast<int>(c.frames.size()), 3, c.frames).Build());
    ASSERT_EQ(m->ErrorCode, 0u);
    // Only the count is compared first, so the loop below never asks for a movement that does not
    // exist.
    ASSERT_EQ(m->Movements.Count(), static_cast<int>(c.movements.size()));
    for (size_t i = 0; i < c.movements.size(); ++i) {
      EXPECT_EQ(m->MovementName(static_cast<int>(i)), std::get<0>(c.movements[i]));
      EXPECT_EQ(m->MovementStartFrame(static_cast<int>(i)), std::get<1>(c.movements[i]));
      EXPECT_EQ(m->MovementEndFrame(static_cast<int>(i)), std::get<2>(c.movements[i]));
    }
  }
}

TEST(MD2, WhatTheReaderDoesNotConsult) {
  // Version 7, skin names without a terminating zero, offsets past the end:
  // the sections are read in order after the header.
  MD2Builder b = SimpleMD2(2, 6);
  b.version = 7;
  // A 64-character name leaves no room for a terminating zero.
  b.skins = {std::string(64, 'k'), "skin2.pcx"};
  std::vector<uint8_t> bytes = b.Build();
  Bytes w{bytes};
  for (int field : {MD2Builder::kOfsSkins, MD2Builder::kOfsST, MD2Builder::kOfsFrames, MD2Builder::kOfsEnd})
    w.PutI32(field, 0x7FFFFFF0);
  w.PutI32(MD2Builder::kNumGlCmds, -5);
  auto m = Load(w.data);
  EXPECT_EQ(m->ErrorCode, 0u);
  EXPECT_EQ(m->FrameCount, 2);
  // Frame 1, engine vertex 0 is file vertex 2, because corners are reversed.
  EXPECT_TRUE(VectorEqual(m->Frames[1][0], SimpleEnginePos(1, 2)));
}

TEST(MD2, ExtraBytesInAFrameRecordAreSkipped) {
  MD2Builder b = SimpleMD2(2, 3);
  std::vector<uint8_t> bytes = b.Build();
  // Rebuild with a frame size 8 bytes larger than the vertices need.
  Bytes w;
  // Keeps the 68-byte header, three texture coordinates of 4 bytes and one triangle of 12 bytes;
  // the frames are appended below.
  w.data.assign(bytes.begin(), bytes.begin() + 68 + 4 * 3 + 12);
  // A frame needs 40 bytes (scale, translate, 16-byte name) plus 3 vertices of 4 bytes, which is
  // 52; 8 bytes are added.
  w.PutI32(MD2Builder::kFrameSize, 40 + 12 + 8);
  for (int f = 0; f < 2; ++f) {
    // The original frames sit 52 bytes apart after 92 bytes of header, texture coordinates and
    // triangles.
    size_t at = 68 + 12 + 12 + static_cast<size_t>(f) * 52;
    w.Raw(bytes.data() + at, 52);
    w.Raw("PADDING!", 8);
  }
  auto m = Load(w.data);
  ASSERT_EQ(m->ErrorCode, 0u);
  EXPECT_TRUE(VectorEqual(m->Frames[1][0], SimpleEnginePos(1, 2)));
}

TEST(MD2, AnyOtherMagicFails) {
  std::vector<uint8_t> good = SimpleMD2(1, 3).Build();
  for (int i = 0; i < 4; ++i) {
    auto bytes = good;
    // Flips bit 0x20 (the ASCII case bit) of one magic byte per pass; each of the four must fail
    // on its own.
    bytes[i] ^= 0x20;
    auto m = Load(bytes);
    EXPECT_EQ(m->ErrorCode, 1u);
    EXPECT_EQ(m->FrameCount, 0);
    EXPECT_EQ(m->Movements.Count(), 0);
  }
}

TEST(MD2, HostileHeadersGiveAFailedRead) {
  const std::vector<uint8_t> good = SimpleMD2(3, 9).Build();
  struct Case {
    const char* what;
    int field;
    int32_t value;
  };
  // Nine vertices need a 76-byte frame (40 + 4 * 9), so 10 vertices or a 75-byte frame fail. 8320
  // = 40 + 4 * 2070 matches the 2070-vertex limit. 0x40000000 frames of 76 bytes overflow 32 bits.
  const Case cases[] = {
      {"33 skins", MD2Builder::kNumSkins, 33},
      {"negative skins", MD2Builder::kNumSkins, -1},
      {"2049 texture coordinates", MD2Builder::kNumST, 2049},
      {"negative texture coordinates", MD2Builder::kNumST, INT_MIN},
      {"2071 vertices", MD2Builder::kNumVertices, 2071},
      {"vertices beyond the frame size", MD2Builder::kNumVertices, 10},
      {"negative vertices", MD2Builder::kNumVertices, -1},
      {"frame size over 8320", MD2Builder::kFrameSize, 8324},
      {"frame size too small for the vertices", MD2Builder::kFrameSize, 40 + 4 * 9 - 1},
      {"negative frame size", MD2Builder::kFrameSize, -76},
      {"skin width 0", MD2Builder::kSkinWidth, 0},
      {"skin height 0", MD2Builder::kSkinHeight, 0},
      {"no frames", MD2Builder::kNumFrames, 0},
      {"negative frames", MD2Builder::kNumFrames, -3},
      {"frames INT_MAX", MD2Builder::kNumFrames, INT_MAX},
      {"frames whose size overflows 32 bits", MD2Builder::kNumFrames, 0x40000000},
      {"triangles INT_MAX", MD2Builder::kNumTris, INT_MAX},
      {"negative triangles", MD2Builder::kNumTris, -1},
      {"more triangles than the file holds", MD2Builder::kNumTris, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes w{good};
    w.PutI32(c.field, c.value);
    auto m = Load(w.data);
    EXPECT_EQ(m->ErrorCode, 1u);
    EXPECT_EQ(m->FrameCount, 0);
    EXPECT_EQ(m->VertexCount, 0);
    EXPECT_TRUE(m->Frames.empty());
    EXPECT_EQ(m->Movements.Count(), 0);
    std::vector<D3DLVERTEX> buf;
    // A failed model answers -1 even for frame 0.
    EXPECT_EQ(m->GetFrameVertices(0, buf), -1);
  }
}

TEST(MD2, IndicesOutsideTheFileCountsFail) {
  struct Case {
    const char* what;
    MD2Tri tri;
  };
  // The fixture holds 9 vertices and 3 texture coordinates; an index equal to the count already
  // fails, so valid indices run from 0 to count - 1.
  const Case cases[] = {
      {"negative vertex", {{0, -1, 2}, {0, 1, 2}}},
      {"vertex = count", {{0, 1, 9}, {0, 1, 2}}},
      {"vertex far out", {{32767, 1, 2}, {0, 1, 2}}},
      {"negative texture coordinate", {{0, 1, 2}, {0, -32768, 2}}},
      {"texture coordinate = count", {{0, 1, 2}, {3, 1, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MD2Builder b = SimpleMD2(2, 9);
    b.tris[1] = c.tri;
    auto m = Load(b.Build());
    EXPECT_EQ(m->ErrorCode, 1u);
    EXPECT_EQ(m->FrameCount, 0);
  }
}

TEST(MD2, TotalSizeCeiling) {
  // 4096 triangles sharing three vertices, 1400 frames of 52 bytes: a file
  // of 122 KB asking for 17 M positions (over 200 MB) is refused.
  MD2Builder b = SimpleMD2(1400, 3);
  // 4096 triangles give 12288 corners; 1400 frames then make about 17.2 M positions, or about 206
  // MB at 12 bytes each. The file is only 68 + 12 + 49152 + 72800 bytes.
  b.tris.assign(4096, MD2Tri{{0, 1, 2}, {0, 1, 2}});
  auto bytes = b.Build();
  EXPECT_LT(bytes.size(), 200000u);
  EXPECT_EQ(Load(bytes)->ErrorCode, 1u);
}

TEST(MD2, EveryTruncationFails) {
  const std::vector<uint8_t> good = SimpleMD2(2, 6).Build();
  // Every prefix from 0 bytes up to one byte short must fail and leave no frames.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    auto m = Load(cut);
    ASSERT_EQ(m->ErrorCode, 1u) << n;
    ASSERT_EQ(m->FrameCount, 0) << n;
  }
  EXPECT_EQ(Load(good)->ErrorCode, 0u);
}

TEST(MD2, ReadsFromAnyStreamAtItsPosition) {
  const std::vector<uint8_t> file = SimpleMD2(4, 6, {"run1", "run2", "walk1", "walk2"}).Build();
  auto ref = Load(file);
  // Embedded after 10 other bytes, in a memory stream and a trickling stream.
  std::vector<uint8_t> embedded(file.size() + 11, 0xCC);
  std::copy(file.begin(), file.end(), embedded.begin() + 10);
  embedded.back() = 0xDD;
  TMemoryStream ms{std::vector<uint8_t>(embedded)};
  ms.SetPosition(10);
  TTrickleStream ts(embedded);
  ts.SetPosition(10);
  for (TStream* s : {static_cast<TStream*>(&ms), static_cast<TStream*>(&ts)}) {
    TModelMD2 m("x.md2", s);
    ASSERT_EQ(m.ErrorCode, 0u);
    // After the constructor the stream is back at the file's start, not at its end.
    EXPECT_EQ(s->GetPosition(), 10);
    ASSERT_EQ(m.FrameCount, 4);
    // run1, run2, walk1, walk2 make two movements.
    EXPECT_EQ(m.Movements.Count(), 2);
    for (int f = 0; f < 4; ++f)
      EXPECT_EQ(std::memcmp(m.Frames[f].data(), ref->Frames[f].data(), 6 * sizeof(D3DVECTOR)), 0);
    EXPECT_EQ(std::memcmp(m.TexCoords.data(), ref->TexCoords.data(), 6 * sizeof(TTexCoord)), 0);
  }
}

TEST(MD2, ZeroTrianglesIsAnEmptyButValidModel) {
  MD2Builder b = SimpleMD2(2, 3);
  b.tris.clear();
  auto m = Load(b.Build());
  EXPECT_EQ(m->ErrorCode, 0u);
  EXPECT_EQ(m->FrameCount, 2);
  EXPECT_EQ(m->VertexCount, 0);
  // With no triangles there are no positions, and the radius is 0.
  EXPECT_EQ(m->Radius, 0.0f);
  std::vector<D3DLVERTEX> buf;
  // Frame 1 exists, so the call succeeds with 0 vertices rather than -1.
  EXPECT_EQ(m->GetFrameVertices(1, buf), 0);
}

TEST(MD2, MovementNameRule) {
  // These cases fit one rule: cut at the first zero, trim spaces and control characters, drop the
  // last character, then drop one more if it is a digit. "pain101" becomes "pain10", then "pain1".
  EXPECT_EQ(MD2MovementName("stand01"), "stand");
  EXPECT_EQ(MD2MovementName("pain101"), "pain1");
  EXPECT_EQ(MD2MovementName("run1"), "run");
  EXPECT_EQ(MD2MovementName("a"), "");
  EXPECT_EQ(MD2MovementName(""), "");
  EXPECT_EQ(MD2MovementName(std::string_view("  \x7f"
                                             "ab\0\0",
                                             7)),
            "\x7f"
            "a");  // DEL is no control char here
}
