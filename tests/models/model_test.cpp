// TModel: frame requests, snapping and rounding of the blends, rejected
// requests, movements.
#include "models/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include "models/model_factory.h"
#include "models/pose_kernels.h"
#include "tests/models/model_fixtures.h"

using namespace kestrane;
using kestrane::testing::SameBits;

namespace {

// A model whose frames come from a table: frame f, vertex i at
// (i + f, 10 f - i, f * i / 7), texture coordinates (i / 8, 1 - i / 8).
class TTableModel : public TModel {
 public:
  // TDeferLoad skips loading in the base constructor, where virtual calls would not reach these
  // overrides; Create is called here instead, once they are in effect, and the empty stream is
  // never read.
  TTableModel(int frames, int vertices) : TModel("table.mdl", TDeferLoad{}), frames_(frames), vertices_(vertices) {
    TMemoryStream s;
    Create(&s);
  }
  bool LoadFromStream(TStream&) override {
    // Ignores the stream and sets only the counts and three movements: stand 0-3, run 4-9, and
    // "nothing" with no frame range, which the Movements test uses for its -1 cases.
    FrameCount = frames_;
    VertexCount = vertices_;
    Movements.Add("stand", std::make_unique<TFrameIndexInfo>(TFrameIndexInfo{0, 3}));
    Movements.Add("run", std::make_unique<TFrameIndexInfo>(TFrameIndexInfo{4, 9}));
    Movements.Add("nothing", nullptr);
    return true;
  }
  void LoadFrame(int32_t f) override {
    // Fills frame f from Pos; texture coordinates are shared by all frames and set only when frame
    // 0 is loaded.
    for (int i = 0; i < VertexCount; ++i) Frames[f][i] = Pos(f, i);
    if (f == 0)
      for (int i = 0; i < VertexCount; ++i) TexCoords[i] = {i / 8.0f, 1 - i / 8.0f};
  }
  static D3DVECTOR Pos(int f, int i) {
    // Every frame and vertex gets a distinct position; frame 4, vertex 2 is (6, 38, 8/7).
    return {static_cast<float>(i + f), static_cast<float>(10 * f - i), static_cast<float>(f * i) / 7.0f};
  }

 private:
  int frames_, vertices_;
};

std::vector<D3DLVERTEX> Pattern(size_t n) {
  // Filling every byte with 0xA5 makes untouched fields read 0xA5A5A5A5, so any write past the
  // position shows up.
  std::vector<D3DLVERTEX> v(n);
  std::memset(v.data(), 0xA5, n * sizeof(D3DLVERTEX));
  return v;
}

bool SamePosition(const D3DLVERTEX& v, const D3DVECTOR& p) {
  // Compares bits, so a result must come from the same float operations, not just be close.
  return SameBits(v.x, p.x) && SameBits(v.y, p.y) && SameBits(v.z, p.z);
}

// Bytes 12..31 of each record still hold the 0xA5 pattern.
bool TailUntouched(const std::vector<D3DLVERTEX>& buf) {
  // Bytes 0..11 are x, y and z; with 32-byte records, this checks every other field.
  for (const D3DLVERTEX& v : buf) {
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&v);
    for (int k = 12; k < 32; ++k)
      if (b[k] != 0xA5) return false;
  }
  return true;
}

D3DVECTOR Blend(const D3DVECTOR& a, const D3DVECTOR& b, float f) {
  // The reference blend (1 - f) a + f b, whose order of operations the model's results must match
  // bit for bit.
  float s = 1.0f - f;
  return {s * a.x + f * b.x, s * a.y + f * b.y, s * a.z + f * b.z};
}

}  // namespace

TEST(ModelBase, CreationWithAndWithoutStream) {
  // A null stream leaves the model empty with no error, while a stream that no format recognises
  // sets error 1.
  TModel none("thing.abc", nullptr);
  EXPECT_EQ(none.ErrorCode, 0u);
  EXPECT_EQ(none.FrameCount, 0);
  TMemoryStream s(std::vector<uint8_t>{1, 2, 3, 4});
  s.SetPosition(2);
  TModel plain("thing.abc", &s);
  EXPECT_EQ(plain.ErrorCode, 1u);  // no known format
  EXPECT_EQ(s.GetPosition(), 2);   // the stream is back where it was
  EXPECT_EQ(plain.FileName, "thing.abc");
}

TEST(ModelBase, EmptyModelAnswersEveryRequestWithMinusOne) {
  TModel m("x", nullptr);
  EXPECT_TRUE(VectorEqual(m.Center, ZeroVector));
  EXPECT_EQ(m.Radius, 0.0f);
  std::vector<D3DLVERTEX> buf;
  D3DLVERTEX rec{};
  // Even a frame-0 request fails on a model with no frames and sets ErrorCode to 2; every other
  // request kind also returns -1.
  EXPECT_EQ(m.GetFrameVertices(0, buf), -1);
  EXPECT_EQ(m.ErrorCode, 2u);
  EXPECT_EQ(m.GetBlendedVertices(buf, 0, 0.0f, 0), -1);
  EXPECT_EQ(m.GetFrameVerticesTo(0, &rec), -1);
  EXPECT_EQ(m.GetBlendedVerticesTo(&rec, 0, 0.0f, 0), -1);
  EXPECT_EQ(m.GetFramePositions(0, &rec), -1);
  EXPECT_EQ(m.GetBlendedPositions(&rec, 0, 0.0f, 0, 0.01f), -1);
  EXPECT_EQ(m.GetMidwayPositions(&rec, 0, 0), -1);
}

TEST(ModelBase, FrameVerticesAreWhiteLitVerticesWithTexCoords) {
  TTableModel m(10, 7);
  std::vector<D3DLVERTEX> buf;
  // The call returns the vertex count and resizes the vector to it.
  ASSERT_EQ(m.GetFrameVertices(4, buf), 7);
  ASSERT_EQ(buf.size(), 7u);
  for (int i = 0; i < 7; ++i) {
    EXPECT_TRUE(SamePosition(buf[i], TTableModel::Pos(4, i)));
    EXPECT_EQ(buf[i].dwReserved, 0u);
    EXPECT_EQ(buf[i].color, 0x00FFFFFFu);
    EXPECT_EQ(buf[i].specular, 0u);
    EXPECT_EQ(buf[i].tu, i / 8.0f);
    EXPECT_EQ(buf[i].tv, 1 - i / 8.0f);
  }
  // The bounding sphere is frame 0's.
  float r;
  D3DVECTOR c;
  // Centre and radius come from frame 0's positions through BoundingSphere, so they match exactly.
  BoundingSphere(m.Frames[0].data(), 7, r, c);
  EXPECT_TRUE(VectorEqual(c, m.Center));
  EXPECT_EQ(r, m.Radius);
  EXPECT_EQ(m.ErrorCode, 0u);
}

TEST(ModelBase, BlendWrapsFromTheEndFrameToTheStart) {
  TTableModel m(10, 5);
  std::vector<D3DLVERTEX> buf;
  // t = 3.5 with end 3 falls on the last frame, so it blends into start frame 0 by the fraction
  // 0.5.
  ASSERT_EQ(m.GetBlendedVertices(buf, 0, 3.5f, 3), 5);  // frame 3 into frame 0 by 0.5
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(SamePosition(buf[i], Blend(TTableModel::Pos(3, i), TTableModel::Pos(0, i), 0.5f)));
    EXPECT_EQ(buf[i].color, 0x00FFFFFFu);
  }
  // t = 2.25 lies inside the range, so frame 2 blends into the next frame, 3, by 0.25.
  ASSERT_EQ(m.GetBlendedVertices(buf, 0, 2.25f, 3), 5);  // frame 2 into 3
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(SamePosition(buf[i], Blend(TTableModel::Pos(2, i), TTableModel::Pos(3, i), 0.25f)));
  // BlendLitVertex's own snap: within 0.00001 of a key frame the key frame is copied.
  ASSERT_EQ(m.GetBlendedVertices(buf, 0, 2.000005f, 3), 5);
  EXPECT_TRUE(SamePosition(buf[1], TTableModel::Pos(2, 1)));
  ASSERT_EQ(m.GetBlendedVertices(buf, 0, 2.99999f, 3), 5);  // just below 0.99999: still a blend
  EXPECT_TRUE(SamePosition(buf[1], Blend(TTableModel::Pos(2, 1), TTableModel::Pos(3, 1), 2.99999f - 2.0f)));
  EXPECT_NE(buf[1].x, TTableModel::Pos(3, 1).x);
  ASSERT_EQ(m.GetBlendedVertices(buf, 0, 0.99999f, 3), 5);  // the float nearest 0.99999 lies below it
  EXPECT_TRUE(SamePosition(buf[1], Blend(TTableModel::Pos(0, 1), TTableModel::Pos(1, 1), 0.99999f)));
  ASSERT_EQ(m.GetBlendedVertices(buf, 0, 0.99999005f, 3), 5);  // the next float snaps to frame 1
  EXPECT_TRUE(SamePosition(buf[1], TTableModel::Pos(1, 1)));
}

TEST(ModelBase, BlendedVerticesToSnapsWiderAndKeepsColourWords) {
  TTableModel m(10, 6);
  struct Case {
    float t;
    uint16_t start, end;
    int copied;  // frame copied, or -1 for a blended record
  };
  // 7.005 and 7.995 fall within this call's wider snap and copy frame 7 or 8; with end 7, the
  // frame after 7 wraps to start 4; 7.0 copies exactly; 7.5 and 7.02 blend.
  for (Case c : {Case{7.005f, 0, 9, 7}, Case{7.995f, 0, 9, 8}, Case{7.995f, 4, 7, 4}, Case{7.0f, 0, 9, 7},
                 Case{7.5f, 0, 9, -1}, Case{7.02f, 0, 9, -1}}) {
    SCOPED_TRACE(c.t);
    auto buf = Pattern(6);
    ASSERT_EQ(m.GetBlendedVerticesTo(buf.data(), c.start, c.t, c.end), 6);
    for (int i = 0; i < 6; ++i) {
      // A snapped copy writes only position and texture fields and keeps the colour words, while a
      // blend writes the whole record.
      if (c.copied >= 0) {
        EXPECT_TRUE(SamePosition(buf[i], TTableModel::Pos(c.copied, i)));
        EXPECT_EQ(buf[i].color, 0xA5A5A5A5u);  // colour words kept
        EXPECT_EQ(buf[i].dwReserved, 0xA5A5A5A5u);
      } else {
        float f = c.t - 7.0f;
        // The next frame is 8 unless 8 is past end, in which case it is the start frame.
        int n = 8 > c.end ? c.start : 8;
        EXPECT_TRUE(SamePosition(buf[i], Blend(TTableModel::Pos(7, i), TTableModel::Pos(n, i), f)));
        EXPECT_EQ(buf[i].color, 0x00FFFFFFu);  // whole records
        EXPECT_EQ(buf[i].specular, 0u);
      }
      // Texture coordinates are written in both cases.
      EXPECT_EQ(buf[i].tu, i / 8.0f);
    }
  }
}

TEST(ModelBase, BlendedPositionsSnapByThresholdAndTouchOnlyPositions) {
  TTableModel m(10, 9);
  // With a threshold of 1/101 (about 0.0099), 2.005 and 2.995 lie 0.005 from a frame and snap; a
  // threshold of 0.3 snaps 2.3 and 2.7; a threshold of 0 snaps only an exact frame.
  const float th = 1.0f / 101;
  struct Case {
    float t, threshold;
    int copied;
  };
  for (Case c : {Case{2.5f, th, -1}, Case{2.005f, th, 2}, Case{2.995f, th, 3}, Case{2.3f, 0.3f, 2}, Case{2.7f, 0.3f, 3},
                 Case{2.0f, 0.0f, 2}, Case{2.1f, 0.0f, -1}}) {
    SCOPED_TRACE(c.t);
    auto buf = Pattern(9);
    ASSERT_EQ(m.GetBlendedPositions(buf.data(), 0, c.t, 9, c.threshold), 9);
    for (int i = 0; i < 9; ++i) {
      D3DVECTOR want = c.copied >= 0 ? TTableModel::Pos(c.copied, i)
                                     : Blend(TTableModel::Pos(2, i), TTableModel::Pos(3, i), c.t - 2.0f);
      EXPECT_TRUE(SamePosition(buf[i], want)) << i;
    }
    // The positions calls write only x, y and z, whether they copy or blend.
    EXPECT_TRUE(TailUntouched(buf));
  }
  // At the midpoint with 1/101 the positions are exact midpoints.
  auto buf = Pattern(9);
  m.GetBlendedPositions(buf.data(), 0, 2.5f, 9, th);
  for (int i = 0; i < 9; ++i) {
    D3DVECTOR a = TTableModel::Pos(2, i), b = TTableModel::Pos(3, i);
    EXPECT_EQ(buf[i].x, (a.x + b.x) / 2);
    EXPECT_EQ(buf[i].y, (a.y + b.y) / 2);
  }
}

TEST(ModelBase, FrameAndMidwayPositions) {
  TTableModel m(10, 5);
  auto buf = Pattern(5);
  ASSERT_EQ(m.GetFramePositions(6, buf.data()), 5);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(SamePosition(buf[i], TTableModel::Pos(6, i)));
  ASSERT_EQ(m.GetMidwayPositions(buf.data(), 1.9f, 8.2f), 5);  // frames 1 and 8
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(SamePosition(buf[i], Blend(TTableModel::Pos(1, i), TTableModel::Pos(8, i), 0.5f)));
  EXPECT_TRUE(TailUntouched(buf));
}

TEST(ModelBase, RejectedRequestsLeaveTheBufferAndSetErrorCode2) {
  TTableModel m(10, 4);
  // NaN compares false with any bound; the NaN cases check that it is still refused.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::function<int32_t(D3DLVERTEX*, std::vector<D3DLVERTEX>&)> call;
  };
  // Each case makes one request with a bad frame, time or range; t = 6 with end 5 is end + 1, the
  // first value past the last frame's span.
  std::vector<Case> cases = {
      {"frame -1", [&](D3DLVERTEX*, std::vector<D3DLVERTEX>& v) { return m.GetFrameVertices(-1, v); }},
      {"frame count", [&](D3DLVERTEX*, std::vector<D3DLVERTEX>& v) { return m.GetFrameVertices(10, v); }},
      {"to frame count", [&](D3DLVERTEX* p, std::vector<D3DLVERTEX>&) { return m.GetFrameVerticesTo(10, p); }},
      {"positions -1", [&](D3DLVERTEX* p, std::vector<D3DLVERTEX>&) { return m.GetFramePositions(-1, p); }},
      {"t = end + 1", [&](D3DLVERTEX*, std::vector<D3DLVERTEX>& v) { return m.GetBlendedVertices(v, 2, 6.0f, 5); }},
      {"t < start", [&](D3DLVERTEX*, std::vector<D3DLVERTEX>& v) { return m.GetBlendedVertices(v, 2, 1.99f, 5); }},
      {"end >= count", [&](D3DLVERTEX* p, std::vector<D3DLVERTEX>&) { return m.GetBlendedVerticesTo(p, 2, 3.0f, 10); }},
      {"start >= count",
       [&](D3DLVERTEX* p, std::vector<D3DLVERTEX>&) { return m.GetBlendedPositions(p, 10, 10.5f, 11, 0.1f); }},
      {"t NaN", [&](D3DLVERTEX* p, std::vector<D3DLVERTEX>&) { return m.GetBlendedPositions(p, 0, nan, 9, 0.1f); }},
      {"midway a < 0", [&](D3DLVERTEX* p, std::vector<D3DLVERTEX>&) { return m.GetMidwayPositions(p, -0.5f, 1); }},
      {"midway b = count", [&](D3DLVERTEX* p, std::vector<D3DLVERTEX>&) { return m.GetMidwayPositions(p, 1, 10.0f); }},
      {"midway NaN", [&](D3DLVERTEX* p, std::vector<D3DLVERTEX>&) { return m.GetMidwayPositions(p, nan, 1); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // ErrorCode is reset before each case because it stays set, as the check at the end of the
    // loop shows.
    m.ErrorCode = 0;
    auto buf = Pattern(4);
    std::vector<D3DLVERTEX> vec = Pattern(3);
    EXPECT_EQ(c.call(buf.data(), vec), -1);
    EXPECT_EQ(m.ErrorCode, 2u);
    // A rejected call neither resizes the vector nor touches the raw buffer's colour and tail
    // bytes.
    EXPECT_EQ(vec.size(), 3u);  // not resized
    EXPECT_TRUE(TailUntouched(buf));
    EXPECT_EQ(buf[0].color, 0xA5A5A5A5u);
    // A later good request does not clear the code.
    std::vector<D3DLVERTEX> ok;
    EXPECT_EQ(m.GetFrameVertices(0, ok), 4);
    EXPECT_EQ(m.ErrorCode, 2u);
  }
}

TEST(ModelBase, Movements) {
  TTableModel m(10, 3);
  // Index 3 is past the three movements, and index 2 is "nothing", whose null frame info gives -1.
  EXPECT_EQ(m.MovementStartFrame(-1), -1);
  EXPECT_EQ(m.MovementStartFrame(3), -1);
  EXPECT_EQ(m.MovementEndFrame(3), -1);
  EXPECT_EQ(m.MovementStartFrame(2), -1);  // no frame info
  EXPECT_EQ(m.MovementName(3), "");
  EXPECT_EQ(m.MovementName(-1), "");
  EXPECT_EQ(m.MovementName(1), "run");
  // Names match regardless of case.
  EXPECT_EQ(m.MovementIndex("RUN"), 1);
  EXPECT_EQ(m.MovementStartFrameByName("Run"), 4);
  EXPECT_EQ(m.MovementEndFrameByName("STAND"), 3);
  EXPECT_EQ(m.MovementStartFrameByName("walk"), -1);
  EXPECT_EQ(m.MovementIndex("walk"), -1);
}

TEST(ModelBase, ErrorTexts) {
  // Only codes 1 and 2 have texts; 0 and unknown codes give an empty string.
  EXPECT_EQ(ModelErrorText(0), "");
  EXPECT_EQ(ModelErrorText(1), "Error loading model.");
  EXPECT_EQ(ModelErrorText(2), "Error accessing model frame.");
  EXPECT_EQ(ModelErrorText(3), "");
}

TEST(ModelBase, FactoryChoosesTheReaderByExtension) {
  // The kind comes from the last extension of the last path component, with either separator and
  // any case; anything else falls back to the plain model.
  EXPECT_STREQ(ModelKindForFile("a/b/Tris.MD2"), "md2");
  EXPECT_STREQ(ModelKindForFile("C:\\m\\box.old.vrt"), "vrt");
  EXPECT_STREQ(ModelKindForFile("cube.X"), "x");
  EXPECT_STREQ(ModelKindForFile("cube.x.bak"), "model");
  EXPECT_STREQ(ModelKindForFile("dir.md2/noext"), "model");
  TMemoryStream s(std::vector<uint8_t>(64, 0));
  EXPECT_EQ(CreateModelForFile("a.obj", &s)->ErrorCode, 1u);
  EXPECT_EQ(CreateModelForFile("a.md2", &s)->ErrorCode, 1u);  // not IDP2
  // The VRT reader accepts 64 zero bytes without error, while the plain and MD2 readers refuse
  // them.
  EXPECT_EQ(CreateModelForFile("a.vrt", &s)->ErrorCode, 0u);
}

// The vectorised pose loops against the plain formula, every tail length.
TEST(PoseKernels, MatchThePlainFormulaBitForBit) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1000, 1000);
  // Lengths 0 to 19 cover the empty case and every remainder of the kernels' loop width.
  for (int n = 0; n <= 19; ++n) {
    std::vector<D3DVECTOR> a(n), b(n);
    for (int i = 0; i < n; ++i) {
      a[i] = {d(rng), d(rng), d(rng)};
      b[i] = {d(rng), d(rng), d(rng)};
    }
    for (float f : {0.3f, 0.5f, 0.01f, 0.999f}) {
      auto buf = Pattern(n + 1);
      // BlendPositions takes both weights, 1 - f and f, computed by the caller just as Blend
      // computes them.
      pose::BlendPositions(a.data(), b.data(), 1.0f - f, f, buf.data(), n);
      for (int i = 0; i < n; ++i) EXPECT_TRUE(SamePosition(buf[i], Blend(a[i], b[i], f))) << n << " " << i;
      EXPECT_TRUE(TailUntouched(buf));
    }
    auto buf = Pattern(n + 1);
    pose::CopyPositions(a.data(), buf.data(), n);
    for (int i = 0; i < n; ++i) EXPECT_TRUE(SamePosition(buf[i], a[i]));
    EXPECT_TRUE(TailUntouched(buf));
    // The record past the count is not touched at all.
    uint32_t bits;
    std::memcpy(&bits, &buf[n].x, 4);
    EXPECT_EQ(bits, 0xA5A5A5A5u);
  }
}
