// PCX: the run-length coding with its 1024-byte blocks, the reader and writer
// at every depth, the errors and the fixed-size buffers that are now sized
// from the picture.
#include "images/pcx.h"

#include <gtest/gtest.h>

#include <cstring>

#include "images/images_messages.h"
#include "images/rle.h"
#include "test_util.h"

namespace kestrane {
namespace {

using test::ErrorOf;
using test::LoadBytes;
using test::SaveBytes;

std::vector<uint8_t> Encode(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  TBURle::Encode(in.data(), in.size(), out);
  return out;
}
std::vector<uint8_t> Decode(const std::vector<uint8_t>& in) {
  std::vector<uint8_t> out;
  TBURle::Decode(in.data(), in.size(), out);
  return out;
}

TEST(Rle, EncodeRuns) {
  struct Case {
    std::vector<uint8_t> in, out;
  } cases[] = {
      {std::vector<uint8_t>(48, 5), {0xF0, 5}},
      {std::vector<uint8_t>(49, 5), {0xF0, 5, 5}},
      {std::vector<uint8_t>(49, 0xC7), {0xF0, 0xC7, 0xC1, 0xC7}},
      {{0xC0}, {0xC1, 0xC0}},
      {{1, 2, 2}, {1, 0xC2, 2}},
      {{}, {}},
  };
  for (auto& c : cases) {
    EXPECT_EQ(Encode(c.in), c.out);
    EXPECT_EQ(Decode(c.out), c.in);
  }
}

TEST(Rle, RunCrossingTheBlockIsMeasuredAgain) {
  std::vector<uint8_t> out = Encode(std::vector<uint8_t>(1030, 7));
  std::vector<uint8_t> want;
  for (int i = 0; i < 21; ++i) want.insert(want.end(), {0xF0, 7});
  want.insert(want.end(), {0xC0 + 22, 7});
  EXPECT_EQ(out, want);
  // A run of one or 48 ending a block is written there.
  std::vector<uint8_t> in(1024, 1);
  in[1023] = 2;
  std::vector<uint8_t> e = Encode(in);
  EXPECT_EQ(e.back(), 2);
  EXPECT_EQ(Decode(e), in);
}

TEST(Rle, DecodeCountZeroAndBlockEdges) {
  // 0xC0 writes nothing and takes the next byte.
  EXPECT_EQ(Decode({0xC0, 9, 4}), std::vector<uint8_t>({4}));
  // A count byte at offset 1023 pairs with the byte at 1024.
  std::vector<uint8_t> in(1023, 1);
  in.push_back(0xC3);
  in.push_back(8);
  std::vector<uint8_t> out = Decode(in);
  ASSERT_EQ(out.size(), 1026u);
  EXPECT_EQ(out[1023], 8);
  EXPECT_EQ(out[1025], 8);
  // A count byte ending the data is dropped.
  EXPECT_EQ(Decode({1, 0xC5}), std::vector<uint8_t>({1}));
}

TEST(Rle, RoundTripRandom) {
  std::vector<uint8_t> in(5000);
  uint32_t s = 7;
  for (auto& b : in) {
    s = s * 1103515245u + 12345u;
    b = (s >> 20) & 1 ? 0xC5 : static_cast<uint8_t>(s >> 24);
  }
  EXPECT_EQ(Decode(Encode(in)), in);
  TBURle rle;
  TMemoryStream m(in);
  auto c = rle.Compress(m);
  EXPECT_EQ(c->GetPosition(), 0);
  auto d = rle.Decompress(*c);
  EXPECT_EQ(d->Bytes(), in);
}

// A PCX header for tests.
std::vector<uint8_t> Header(int w, int h, int bits, int planes, int bpl) {
  std::vector<uint8_t> v(128, 0);
  v[0] = 10;
  v[1] = 5;
  v[2] = 1;
  v[3] = static_cast<uint8_t>(bits);
  test::PutU16(v, 8, w - 1);
  test::PutU16(v, 10, h - 1);
  v[65] = static_cast<uint8_t>(planes);
  test::PutU16(v, 66, bpl);
  return v;
}

TEST(Pcx, RoundTripEveryDepth) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf24bit}) {
    for (int w : {1, 7, 9, 256, 301}) {
      TBitmap b = f == pf24bit ? test::Gradient(w, 5) : test::Indexed(w, 5, f);
      TBUPcx pcx;
      pcx.Assign(b);
      std::vector<uint8_t> bytes = SaveBytes(pcx);
      TBUPcx back;
      LoadBytes(back, bytes);
      ASSERT_EQ(back.GetBitmap()->GetPixelFormat(), f);
      if (f == pf1bit)
        EXPECT_EQ(back.GetBitmap()->GetIndex(w - 1, 4), b.GetIndex(w - 1, 4));
      else
        EXPECT_EQ(back.GetBitmap()->ToRGB(), b.ToRGB()) << f << " " << w;
    }
  }
}

TEST(Pcx, WrittenHeader) {
  TBitmap b = test::Indexed(256, 2, pf8bit);
  TBUPcx pcx;
  pcx.Assign(b);
  std::vector<uint8_t> v = SaveBytes(pcx);
  EXPECT_EQ(v[0], 10);
  EXPECT_EQ(v[1], 5);
  EXPECT_EQ(v[3], 8);
  EXPECT_EQ(v[8], 0xFF);
  EXPECT_EQ(v[9], 0x00);
  EXPECT_EQ(v[12], 0x01);
  EXPECT_EQ(v[13], 0x2C);
  EXPECT_EQ(v[65], 1);
  EXPECT_EQ(v[66] | (v[67] << 8), 256);
  EXPECT_EQ(v[68], 0);
  EXPECT_EQ(v[69], 1);
  // The palette trailer.
  ASSERT_GT(v.size(), 769u);
  EXPECT_EQ(v[v.size() - 769], 12);
  EXPECT_EQ(v[v.size() - 768 + 3], b.GetPalette()[1].R);
}

TEST(Pcx, ScreenCopyAt32BitsIsWrittenAs24) {
  TBitmap b = test::Gradient(5, 3, pf32bit);
  TBUPcx pcx;
  pcx.Assign(b);
  std::vector<uint8_t> v = SaveBytes(pcx);
  EXPECT_EQ(v[3], 8);
  EXPECT_EQ(v[65], 3);
  EXPECT_EQ(v[66], 5);
  // The file is the header and the coded planes, no palette trailer.
  std::vector<uint8_t> planes;
  for (int y = 0; y < 3; ++y)
    for (int k : {0, 1, 2})
      for (int x = 0; x < 5; ++x) {
        COLORREF c = b.GetPixel(x, y);
        planes.push_back(k == 0 ? GetRValue(c) : k == 1 ? GetGValue(c) : GetBValue(c));
      }
  EXPECT_EQ(v.size(), 128 + Encode(planes).size());
  EXPECT_EQ(pcx.GetBitmap()->GetPixelFormat(), pf24bit);
  TBUPcx back;
  LoadBytes(back, v);
  EXPECT_EQ(back.GetBitmap()->ToRGB(), b.ToRGB());
}

TEST(Pcx, EightBitWithoutTrailerHasNoPalette) {
  std::vector<uint8_t> v = Header(2, 1, 8, 1, 2);
  v.insert(v.end(), {3, 4});
  TBUPcx pcx;
  LoadBytes(pcx, v);
  EXPECT_EQ(pcx.GetBitmap()->GetPixelFormat(), pf8bit);
  EXPECT_TRUE(pcx.GetBitmap()->GetPalette().empty());
  EXPECT_EQ(pcx.GetBitmap()->ScanLine(0)[1], 4);
}

TEST(Pcx, PaddedTwentyFourBitRows) {
  // BytesPerLine 4 for a 3-pixel row: planes at 0, 4 and 8.
  std::vector<uint8_t> v = Header(3, 1, 8, 3, 4);
  v.insert(v.end(), {10, 11, 12, 0, 20, 21, 22, 0, 30, 31, 32, 0});
  TBUPcx pcx;
  LoadBytes(pcx, v);
  EXPECT_EQ(pcx.GetBitmap()->GetPixel(2, 0), RGBColor(12, 22, 32));
}

TEST(Pcx, FourBitPlanesAndHeaderPalette) {
  // 8 pixels, colours 0..7 then the planes: bit k of pixel i in plane k.
  std::vector<uint8_t> v = Header(8, 1, 1, 4, 1);
  for (int i = 0; i < 16; ++i) v[16 + 3 * i] = static_cast<uint8_t>(i * 10);
  uint8_t planes[4] = {0, 0, 0, 0};
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k)
      if (i & (1 << k)) planes[k] |= static_cast<uint8_t>(0x80 >> i);
  v.insert(v.end(), planes, planes + 4);
  TBUPcx pcx;
  LoadBytes(pcx, v);
  const TBitmap* b = pcx.GetBitmap();
  ASSERT_EQ(b->GetPixelFormat(), pf4bit);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b->GetIndex(i, 0), i);
  EXPECT_EQ(b->GetPixel(5, 0), RGBColor(50, 0, 0));
}

TEST(Pcx, Errors) {
  struct Case {
    std::vector<uint8_t> data;
    const char* message;
  } cases[] = {
      {std::vector<uint8_t>(100, 10), msg::kPcxInvalid},      // short header
      {Header(1, 1, 8, 1, 1), msg::kPcxInvalid},              // fine, made wrong below
      {Header(4, 4, 2, 1, 4), msg::kPcxUnknownFormat},        // 2 bits per pixel
      {Header(4, 4, 8, 2, 4), msg::kPcxUnknownFormat},        // 8 bits, 2 planes
      {Header(4, 4, 1, 2, 1), msg::kPcxUnknownFormat},        // 1 bit, 2 planes
      {Header(4, 4, 1, 3, 1), msg::kPcxUnknownFormat},        // 1 bit, 3 planes
      {Header(8, 1, 8, 1, 4), msg::kPcxInvalid},              // rows shorter than the width
      {Header(65535, 65535, 8, 3, 65535), msg::kPcxInvalid},  // rows x line x planes far beyond the data
  };
  cases[1].data[0] = 11;
  for (auto& c : cases) {
    TBUPcx pcx;
    std::vector<uint8_t> d = c.data;
    if (d.size() == 128) d.resize(d.size() + 100, 0);
    EXPECT_EQ(ErrorOf([&] { LoadBytes(pcx, d); }), c.message);
    EXPECT_EQ(pcx.GetWidth(), 0);
  }
  std::vector<uint8_t> neg = Header(1, 1, 8, 1, 1);
  test::PutU16(neg, 4, 10);  // Xmin above Xmax
  neg.resize(200);
  TBUPcx pcx;
  EXPECT_EQ(ErrorOf([&] { LoadBytes(pcx, neg); }), msg::kPcxInvalid);
}

TEST(Pcx, RunsCrossingRowsAndTheEndStayInside) {
  // One run of 63 covers several 5-byte rows and passes the picture's end.
  std::vector<uint8_t> v = Header(5, 3, 8, 1, 5);
  v.insert(v.end(), {0xFF, 9});
  TBUPcx pcx;
  LoadBytes(pcx, v);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pcx.GetBitmap()->GetIndex(x, y), 9);
}

TEST(Pcx, WideRowsBeyondTheOldWorkBuffer) {
  // 12,000 pixels at 24 bits: 36,000 bytes a row.
  TBitmap b = test::Gradient(12000, 2);
  TBUPcx pcx;
  pcx.Assign(b);
  std::vector<uint8_t> v = SaveBytes(pcx);
  TBUPcx back;
  LoadBytes(back, v);
  EXPECT_EQ(back.GetBitmap()->ToRGB(), b.ToRGB());
}

TEST(Pcx, ShortDataKeepsTheLastRowRead) {
  std::vector<uint8_t> v = Header(2, 3, 8, 1, 2);
  v.insert(v.end(), {1, 2, 3});  // one row and a half
  TBUPcx pcx;
  LoadBytes(pcx, v);
  const TBitmap* b = pcx.GetBitmap();
  EXPECT_EQ(b->GetIndex(0, 1), 3);
  EXPECT_EQ(b->GetIndex(1, 1), 2);  // the buffer's byte from the row before
  EXPECT_EQ(b->GetIndex(0, 2), 3);
}

TEST(Pcx, EmptyAndAssign) {
  TBUPcx pcx;
  EXPECT_EQ(pcx.GetWidth(), 0);
  pcx.AssignNothing();
  EXPECT_TRUE(pcx.GetEmpty());
  EXPECT_EQ(pcx.GetWidth(), -1);
  EXPECT_EQ(pcx.GetHeight(), -1);
  EXPECT_TRUE(SaveBytes(pcx).empty());
  TBUPcx a;
  a.Assign(test::Indexed(3, 2, pf8bit));
  TBUPcx b;
  b.Assign(static_cast<const TGraphic&>(a));
  EXPECT_EQ(b.GetBitmap()->ToRGB(), a.GetBitmap()->ToRGB());
  TBitmap out;
  b.AssignTo(out);
  EXPECT_EQ(out.GetWidth(), 3);
}

}  // namespace
}  // namespace kestrane
