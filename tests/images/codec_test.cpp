// TGA, M8, PPM, BMZ and JPEG codecs and the registration of every picture
// class: main paths, errors and the edge cases that matter.
#include <gtest/gtest.h>
#include <jerror.h>
#include <jpeglib.h>
#include <zlib.h>

#include <cstring>
#include <set>

#include "core/core_messages.h"
#include "core/graphic_messages.h"
#include "core/strutil.h"
#include "images/bmz.h"
#include "images/images_messages.h"
#include "images/jpeg.h"
#include "images/m8.h"
#include "images/picture_formats.h"
#include "images/png.h"
#include "images/ppm.h"
#include "images/tga.h"
#include "test_util.h"
#include "tests/temp_dir.h"

namespace kestrane {
namespace {

using test::ErrorOf;
using test::LoadBytes;
using test::SaveBytes;

// ---------------------------------------------------------------- TGA

std::vector<uint8_t> TgaHeader(int type, int cmap, int depth, int w, int h, int id_len = 0, int desc = 0) {
  // Builds the 18-byte TGA header. Byte 0 is the id length, 1 the colour-map type and 2 the image
  // type. Bytes 12 to 15 hold width and height as little-endian 16-bit values, 16 the bits per
  // pixel and 17 the descriptor, whose 0x20 bit the tests use for a top-left origin. All other
  // fields stay zero.
  std::vector<uint8_t> v(18, 0);
  v[0] = static_cast<uint8_t>(id_len);
  v[1] = static_cast<uint8_t>(cmap);
  v[2] = static_cast<uint8_t>(type);
  test::PutU16(v, 12, w);
  test::PutU16(v, 14, h);
  v[16] = static_cast<uint8_t>(depth);
  v[17] = static_cast<uint8_t>(desc);
  return v;
}

TEST(Tga, RoundTripAndLayout) {
  // Every pixel format is saved. Only pf32bit keeps 32 bits; all others are written as 24-bit true
  // colour, image type 2.
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap src = f <= pf8bit ? test::Indexed(256, 3, f) : test::Gradient(256, 3, f);
    TTGABitmap t;
    t.Assign(src);
    std::vector<uint8_t> v = SaveBytes(t);
    int depth = f == pf32bit ? 32 : 24;
    // Header plus pixels with no id and no footer; for 24 bits, 18 + 256 * 3 * 3 = 2,322 bytes.
    ASSERT_EQ(v.size(), 18u + 256 * 3 * depth / 8);
    EXPECT_EQ(v[2], 2);
    // A width of 256 is stored low byte first: 0x00 then 0x01.
    EXPECT_EQ(v[12], 0x00);
    EXPECT_EQ(v[13], 0x01);
    EXPECT_EQ(v[16], depth);
    // The bottom row comes first.
    TBitmap conv(src);
    conv.SetPixelFormat(depth == 24 ? pf24bit : pf32bit);
    // Row 2 of a three-row picture is the bottom one, so it must match the first pixel bytes after
    // the header.
    EXPECT_EQ(0, std::memcmp(v.data() + 18, conv.ScanLine(2), 3));
    TTGABitmap back;
    LoadBytes(back, v);
    EXPECT_EQ(back.GetPixelFormat(), depth == 24 ? pf24bit : pf32bit);
    // ToRGB compares colours, since the loaded format may differ from the source's.
    EXPECT_EQ(back.ToRGB(), src.ToRGB()) << f;
  }
  // 32 bits keep their fourth byte.
  TTGABitmap t;
  t.SetSize(1, 1);
  t.SetPixelFormat(pf32bit);
  // Sets the fourth byte of the single 32-bit pixel.
  t.ScanLine(0)[3] = 77;
  TTGABitmap back;
  LoadBytes(back, SaveBytes(t));
  EXPECT_EQ(back.ScanLine(0)[3], 77);
}

// The lenient readers keep what a short file holds and say that it ended
// early; the same reader object reading a whole file again says it did not.
TEST(LenientReaders, SayWhenTheDataEndsEarly) {
  const TBitmap src = test::Gradient(16, 8, pf24bit);
  // Cutting 100 bytes keeps the header and most of the 16 * 8 * 3 = 384 pixel bytes. The reader
  // must still report the full width while marking the load incomplete, and a later whole load on
  // the same object must reset the flag.
  auto check = [&](TGraphic& reader, std::vector<uint8_t> whole, const char* what) {
    std::vector<uint8_t> cut(whole.begin(), whole.end() - 100);
    LoadBytes(reader, cut);
    EXPECT_TRUE(reader.Incomplete()) << what;
    EXPECT_EQ(reader.GetWidth(), 16) << what;
    LoadBytes(reader, whole);
    EXPECT_FALSE(reader.Incomplete()) << what;
  };
  TTGABitmap tga;
  tga.Assign(src);
  check(tga, SaveBytes(tga), "tga");
  // Run-length coded: each row of the gradient is one raw packet of 16 pixels.
  std::vector<uint8_t> rle = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 8, 0, 24, 0x20};
  for (int y = 0; y < 8; ++y) {
    // 15 has the high bit clear, so it is a raw packet of 15 + 1 = 16 pixels, followed by their 48
    // bytes.
    rle.push_back(15);
    for (int x = 0; x < 16 * 3; ++x) rle.push_back(static_cast<uint8_t>(x + y));
  }
  TTGABitmap coded;
  check(coded, rle, "run-length tga");
  TPPMBitmap ppm;
  ppm.Assign(src);
  check(ppm, SaveBytes(ppm), "ppm");
}

TEST(Tga, Errors) {
  struct Case {
    std::vector<uint8_t> data;
    const char* message;
  } cases[] = {
      {TgaHeader(1, 1, 8, 2, 2), msg::kTgaOnly24And32},
      {TgaHeader(2, 1, 24, 2, 2), msg::kTgaColormapped},
      {TgaHeader(10, 0, 16, 2, 2), msg::kTgaOnly24And32},
      {TgaHeader(9, 0, 8, 2, 2), msg::kTgaOnly24And32},  // run-length colour-mapped
      {TgaHeader(10, 1, 24, 2, 2), msg::kTgaColormapped},
      {TgaHeader(3, 0, 16, 2, 2), msg::kTgaOnly24And32},  // grey with alpha
      {TgaHeader(2, 0, 16, 2, 2), msg::kTgaOnly24And32},
      {{0, 0, 2}, msg::kTgaOnly24And32},                     // short header
      {TgaHeader(2, 0, 24, 4681, 4681), msg::kTgaTooShort},  // 19 bytes asking for 65 MB
  };
  // One zero byte after the header makes 19 bytes, while 4,681 * 4,681 * 3 is about 65.7 million
  // pixel bytes; the reader must refuse by size rather than allocate.
  cases[8].data.push_back(0);
  for (auto& c : cases) {
    TTGABitmap t;
    t.SetSize(3, 3);
    // Each failing load must keep the earlier 3 x 3 picture, so a bad file leaves the object as it
    // was.
    EXPECT_EQ(ErrorOf([&] { LoadBytes(t, c.data); }), c.message);
    EXPECT_EQ(t.GetWidth(), 3);
  }
}

TEST(Tga, OtherWritersIdAndTopLeftOrigin) {
  // An id of 3 bytes and the top-left origin flag: the reader must skip the id and take the first
  // row as the top.
  std::vector<uint8_t> v = TgaHeader(2, 0, 24, 1, 2, 3, 0x20);
  v.insert(v.end(), {'a', 'b', 'c'});
  v.insert(v.end(), {1, 2, 3, 4, 5, 6});  // the top row first
  TTGABitmap t;
  LoadBytes(t, v);
  // Pixels are stored blue, green, red, so 1, 2, 3 becomes RGBColor(3, 2, 1).
  EXPECT_EQ(t.GetPixel(0, 0), RGBColor(3, 2, 1));
  EXPECT_EQ(t.GetPixel(0, 1), RGBColor(6, 5, 4));
}

// Run-length packets: (count - 1) | 0x80 and one pixel, or count - 1 and count pixels.
TEST(Tga, RunLengthTrueColourAndGrey) {
  struct Case {
    int type, depth, w, h, desc;
    std::vector<uint8_t> packets;
    std::vector<COLORREF> want;  // top-down
  } cases[] = {
      // 24 bits, bottom-left origin: the first row in the file is the bottom one.
      {10,
       24,
       3,
       2,
       0,
       {0x82, 1, 2, 3, 0x01, 4, 5, 6, 7, 8, 9, 0x80, 10, 11, 12},
       {RGBColor(6, 5, 4), RGBColor(9, 8, 7), RGBColor(12, 11, 10), RGBColor(3, 2, 1), RGBColor(3, 2, 1),
        RGBColor(3, 2, 1)}},
      // 32 bits, top-left origin.
      {10,
       32,
       2,
       2,
       0x20,
       {0x81, 1, 2, 3, 4, 0x81, 5, 6, 7, 8},
       {RGBColor(3, 2, 1), RGBColor(3, 2, 1), RGBColor(7, 6, 5), RGBColor(7, 6, 5)}},
      // Grey, plain and run-length.
      {3,
       8,
       2,
       2,
       0x20,
       {10, 20, 30, 40},
       {RGBColor(10, 10, 10), RGBColor(20, 20, 20), RGBColor(30, 30, 30), RGBColor(40, 40, 40)}},
      {11,
       8,
       2,
       2,
       0,
       {0x81, 7, 0x01, 1, 2},
       {RGBColor(1, 1, 1), RGBColor(2, 2, 2), RGBColor(7, 7, 7), RGBColor(7, 7, 7)}},
      // The stream ends inside the second row: the rest stays black.
      {10, 24, 2, 2, 0x20, {0x81, 1, 2, 3, 0x01}, {RGBColor(3, 2, 1), RGBColor(3, 2, 1), clBlack, clBlack}},
  };
  for (auto& c : cases) {
    // First case traced. 0x82 is a run of three copies of (1, 2, 3), filling the bottom row with
    // RGBColor(3, 2, 1). 0x01 is a raw packet of the two pixels (4, 5, 6) and (7, 8, 9). 0x80 is a
    // run of one (10, 11, 12), which ends the top row.
    std::vector<uint8_t> v = TgaHeader(c.type, 0, c.depth, c.w, c.h, 0, c.desc);
    v.insert(v.end(), c.packets.begin(), c.packets.end());
    TTGABitmap t;
    LoadBytes(t, v);
    // 8-bit grey loads as pf8bit; 24 and 32 bits load as pf24bit and pf32bit.
    EXPECT_EQ(t.GetPixelFormat(), c.depth == 8 ? pf8bit : c.depth == 24 ? pf24bit : pf32bit);
    std::vector<COLORREF> got;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) got.push_back(t.GetPixel(x, y));
    EXPECT_EQ(got, c.want) << "type " << c.type << " depth " << c.depth;
  }
  // 32-bit runs keep the fourth byte.
  std::vector<uint8_t> v = TgaHeader(10, 0, 32, 1, 1);
  // A run of one 32-bit pixel; its fourth byte, 99, must reach the scanline.
  v.insert(v.end(), {0x80, 1, 2, 3, 99});
  TTGABitmap t;
  LoadBytes(t, v);
  EXPECT_EQ(t.ScanLine(0)[3], 99);
}

TEST(Tga, RunLengthPacketPastTheRowOrPicture) {
  for (std::vector<uint8_t> packets : {
           // A packet may not run past the end of its row or of the picture. Each case fails with
           // kTgaPacketPastRow and leaves the earlier 5 x 5 picture.
           std::vector<uint8_t>{0x82, 1, 2, 3},                    // a run of 3 in a row of 2
           std::vector<uint8_t>{0x02, 1, 2, 3, 4, 5, 6, 7, 8, 9},  // a raw packet of 3
           std::vector<uint8_t>{0x81, 1, 2, 3, 0x83, 4, 5, 6},     // the last row's run past the picture
       }) {
    std::vector<uint8_t> v = TgaHeader(10, 0, 24, 2, 2);
    v.insert(v.end(), packets.begin(), packets.end());
    TTGABitmap t;
    t.SetSize(5, 5);
    EXPECT_EQ(ErrorOf([&] { LoadBytes(t, v); }), msg::kTgaPacketPastRow);
    EXPECT_EQ(t.GetWidth(), 5);
  }
  // A header promising far more pixels than 128 per packet could give.
  std::vector<uint8_t> v = TgaHeader(10, 0, 24, 65535, 65535);
  v.insert(v.end(), 100, 0xFF);
  TTGABitmap t;
  // Refused by size before pixel memory for 65,535 x 65,535 is taken.
  EXPECT_EQ(ErrorOf([&] { LoadBytes(t, v); }), msg::kTgaTooShort);
}

TEST(Tga, ShortStreamLeavesRowsBlack) {
  std::vector<uint8_t> v = TgaHeader(2, 0, 24, 1, 2);
  // Without the top-left flag, the file's first row is the bottom one, so y = 1 gets the pixel and
  // y = 0 stays black.
  v.insert(v.end(), {1, 2, 3});  // only the bottom row
  TTGABitmap t;
  LoadBytes(t, v);
  EXPECT_EQ(t.GetPixel(0, 1), RGBColor(3, 2, 1));
  EXPECT_EQ(t.GetPixel(0, 0), clBlack);
}

// ---------------------------------------------------------------- M8

std::vector<uint8_t> M8File(int w, int h, const TPalette& pal, const std::vector<uint8_t>& px, size_t pre = 0) {
  // Builds an M8 file after pre filler bytes. It holds 16 widths at 36, 16 heights at 100 and 16
  // offsets at 164, each a 32-bit value. Every offset is 1040 so the pixels follow the 1040-byte
  // header. The palette starts at 260 with three bytes per entry, and the indices are appended.
  std::vector<uint8_t> v(pre + 1040, 0);
  for (int k = 0; k < 16; ++k) {
    test::PutU32(v, pre + 36 + 4 * k, w);
    test::PutU32(v, pre + 100 + 4 * k, h);
    test::PutU32(v, pre + 164 + 4 * k, 1040);
  }
  for (size_t i = 0; i < pal.size(); ++i) {
    v[pre + 260 + 3 * i] = pal[i].R;
    v[pre + 261 + 3 * i] = pal[i].G;
    v[pre + 262 + 3 * i] = pal[i].B;
  }
  v.insert(v.end(), px.begin(), px.end());
  return v;
}

TEST(M8, QuantiserTableRules) {
  // Within a squared distance of 256 share an entry; 289 does not.
  TBitmap b(4, 1, pf24bit);
  b.SetPixel(0, 0, RGBColor(100, 100, 100));
  b.SetPixel(1, 0, RGBColor(108, 108, 108));
  b.SetPixel(2, 0, RGBColor(117, 100, 100));
  b.SetPixel(3, 0, RGBColor(5, 5, 5));
  // Traced: the table starts with black. (100, 100, 100) adds entry 1. (108, 108, 108) is 3 * 8² =
  // 192 away and shares it. (117, 100, 100) is 17² = 289 away and adds entry 2. (5, 5, 5) is 75
  // from black and takes entry 0.
  TM8Quantized q = M8Quantize(b);
  ASSERT_EQ(q.table.size(), 3u);
  EXPECT_EQ(q.indices, std::vector<uint8_t>({1, 1, 2, 0}));
  // Pure black: a one-entry table.
  TBitmap black(3, 3, pf24bit);
  EXPECT_EQ(M8Quantize(black).table.size(), 1u);
}

TEST(M8, FastQuantiserMatchesTheLinearOne) {
  // Photo-like pictures fill the table; the full-table rule is exercised too.
  for (uint32_t seed : {1u, 2u, 3u}) {
    TBitmap b = test::Gradient(160, 120, pf24bit, seed);
    // The fast quantiser must give the same table and the same indices as the reference one.
    TM8Quantized fast = M8Quantize(b), ref = M8QuantizeReference(b);
    EXPECT_EQ(fast.table, ref.table);
    EXPECT_EQ(fast.indices, ref.indices);
    EXPECT_EQ(fast.table.size(), 256u);
  }
  TBitmap noise(100, 100, pf24bit);
  uint32_t s = 5;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      // A linear congruential generator; s >> 8 keeps 24 bits, used as the pixel's COLORREF.
      s = s * 1664525u + 1013904223u;
      noise.SetPixel(x, y, s >> 8);
    }
  EXPECT_EQ(M8Quantize(noise).indices, M8QuantizeReference(noise).indices);
}

TEST(M8, FullTableTakesSmallestProduct) {
  // 255 far-apart colours fill the table after black; then a colour equal to
  // an entry in one component gets product 0 with the first such entry.
  TBitmap b(256 + 1, 1, pf24bit);
  int x = 0;
  // Eight levels 36 apart per channel, skipping black, give 255 colours in pixels 0 to 254.
  // Neighbours differ by at least 36² = 1,296 in squared distance, so each takes a new entry, and
  // with black the table holds 256.
  for (int r = 0; r < 8 && x < 255; ++r)
    for (int g = 0; g < 8 && x < 255; ++g)
      for (int bl = 0; bl < 8 && x < 255; ++bl) {
        if (r == 0 && g == 0 && bl == 0) continue;
        b.SetPixel(x++, 0, RGBColor(uint8_t(r * 36), uint8_t(g * 36), uint8_t(bl * 36)));
      }
  b.SetPixel(255, 0, RGBColor(0, 18, 18));  // R equals black's R: product 0 at entry 0
  // (250, 250, 250) is 3 * 2² = 12 from the entry (252, 252, 252), so it shares that entry and
  // needs no new one.
  b.SetPixel(256, 0, RGBColor(250, 250, 250));
  TM8Quantized q = M8Quantize(b);
  ASSERT_EQ(q.table.size(), 256u);
  EXPECT_EQ(q.indices[255], 0);
  EXPECT_EQ(M8QuantizeReference(b).indices, q.indices);
}

TEST(M8, WriterLayout) {
  TBitmap b = test::Gradient(7, 3);
  TM8Bitmap m;
  m.Assign(b);
  std::vector<uint8_t> v = SaveBytes(m);
  // The 1040-byte header, then one index byte per pixel, 7 * 3 = 21, with no row padding.
  ASSERT_EQ(v.size(), 1040u + 7 * 3);
  EXPECT_EQ(v[0], 2);
  for (int k = 0; k < 16; ++k) {
    EXPECT_EQ(v[36 + 4 * k], 7);
    EXPECT_EQ(v[100 + 4 * k], 3);
    // 1040 is stored little endian: low byte 0x10, high byte 0x04.
    EXPECT_EQ(v[164 + 4 * k] | (v[165 + 4 * k] << 8), 1040);
  }
  TM8Quantized q = M8Quantize(b);
  EXPECT_EQ(std::vector<uint8_t>(v.begin() + 1040, v.end()), q.indices);
  // The palette begins at 260, so entry 1's red byte is at 263.
  EXPECT_EQ(v[260 + 3], q.table[1].R);
}

TEST(M8, ReaderDarkestColour) {
  TPalette pal(256);
  for (int i = 1; i < 256; ++i) pal[i] = TPaletteEntry{100, 100, uint8_t(i % 50 + 10), 0};
  pal[5] = {0, 0, 1, 0};
  pal[9] = {0, 0, 0, 0};
  TM8Bitmap m;
  LoadBytes(m, M8File(3, 1, pal, {0, 9, 2}));
  // Index 0 and the black entry 9 both show entry 5's colour (0, 0, 1), and the loaded palette's
  // entry 0 is empty.
  EXPECT_EQ(m.GetPixel(0, 0), RGBColor(0, 0, 1));
  EXPECT_EQ(m.GetPixel(1, 0), RGBColor(0, 0, 1));
  EXPECT_EQ(m.GetPalette()[0], TPaletteEntry{});
  // Entry 1 black: d stays 1 and black stays black.
  pal[1] = {0, 0, 0, 0};
  LoadBytes(m, M8File(2, 1, pal, {0, 1}));
  EXPECT_EQ(m.GetPixel(0, 0), clBlack);
  // With entry 1 black, index 0 pixels are given index 1 and show black.
  EXPECT_EQ(m.GetIndex(0, 0), 1);
}

TEST(M8, RoundTripAndStreamPosition) {
  TBitmap src = test::Indexed(5, 4, pf8bit);
  TM8Bitmap m;
  m.Assign(src);
  std::vector<uint8_t> v = SaveBytes(m);
  // Read from the middle of a stream: the offset counts from there.
  std::vector<uint8_t> padded(13, 0xAA);
  padded.insert(padded.end(), v.begin(), v.end());
  TMemoryStream s(padded);
  // The reader starts 13 bytes in, so the header's offset of 1040 must be counted from there, not
  // from the stream start.
  s.SetPosition(13);
  TM8Bitmap back;
  back.LoadFromStream(s);
  // Index 0 shows the darkest colour, entry 0 is not read: compare the rest.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      // Index-0 pixels are left out because they show the darkest colour instead of palette entry
      // 0.
      if (src.GetIndex(x, y) != 0) {
        EXPECT_EQ(back.GetPixel(x, y), src.GetPixel(x, y));
      }
    }
  // A 4-bit picture is converted keeping its colours.
  TM8Bitmap four;
  four.Assign(test::Indexed(6, 2, pf4bit));
  TM8Bitmap fb;
  LoadBytes(fb, SaveBytes(four));
  // A 4-bit source is converted on assignment and keeps its colours through a save and a load.
  EXPECT_EQ(fb.GetPixel(5, 1), four.GetPixel(5, 1));
}

TEST(M8, HugeHeaderOnShortFileRefused) {
  TM8Bitmap m;
  std::vector<uint8_t> v = M8File(65535, 65535, {}, {1, 2, 3});
  // The header asks for 65,535 x 65,535 index bytes with only three present, and is refused as too
  // short.
  EXPECT_EQ(ErrorOf([&] { LoadBytes(m, v); }), msg::kM8TooShort);
  // No pixels but 16 million rows: refused at once, not looped over.
  EXPECT_EQ(ErrorOf([&] { LoadBytes(m, M8File(0, 16000000, {}, {})); }), msg::kOutOfResources);
  // A short stream is fine: missing rows read as index 0, the darkest colour.
  TPalette pal(256, TPaletteEntry{50, 50, 50, 0});
  LoadBytes(m, M8File(2, 2, pal, {3, 3}));
  // The second row is missing; its pixels read as index 0 and so end up as index 1 with this
  // palette.
  EXPECT_EQ(m.GetIndex(1, 1), 1);
}

// ---------------------------------------------------------------- PPM

TEST(Ppm, ReadsRawAndPlain) {
  // 64 x 32 x 3 = 6,144 pixel bytes follow the header. Pixel (1, 0) is bytes 3 to 5, giving
  // RGBColor(3, 4, 5) in red, green, blue order.
  std::string head = "P6 64 32 255\n";
  std::vector<uint8_t> v(head.begin(), head.end());
  for (int i = 0; i < 6144; ++i) v.push_back(static_cast<uint8_t>(i));
  TPPMBitmap p;
  LoadBytes(p, v);
  EXPECT_EQ(p.GetWidth(), 64);
  EXPECT_EQ(p.GetHeight(), 32);
  EXPECT_EQ(p.GetPixel(1, 0), RGBColor(3, 4, 5));
  EXPECT_FALSE(p.PlainFormat);
  // The same pixels, with a comment line and the values on separate lines.
  std::string head2 = "P6\n# a comment\n64 32\n255\n";
  std::vector<uint8_t> v2(head2.begin(), head2.end());
  v2.insert(v2.end(), v.begin() + static_cast<std::ptrdiff_t>(head.size()), v.end());
  TPPMBitmap p2;
  LoadBytes(p2, v2);
  EXPECT_EQ(p2.ToRGB(), p.ToRGB());
  // In the plain form, 300 comes back as 44, that is 300 - 256, while the other values pass
  // unchanged.
  std::string plain = "P3\n2 1\n255\n300 1 2 3 4 5";
  TPPMBitmap p3;
  LoadBytes(p3, std::vector<uint8_t>(plain.begin(), plain.end()));
  EXPECT_TRUE(p3.PlainFormat);
  EXPECT_EQ(p3.GetPixel(0, 0), RGBColor(44, 1, 2));
  EXPECT_EQ(p3.GetPixel(1, 0), RGBColor(3, 4, 5));
}

TEST(Ppm, Errors) {
  struct Case {
    std::string data;
    std::string message;
  } cases[] = {
      {"P6\r\n1 1\n255\n", msg::kPpmWrongType},
      {"P5\n1 1\n255\n", msg::kPpmWrongType},
      {"P6\nx 1\n255\n", "'x' is not a valid integer value"},
      {"P3\n1 1\n255\n1 2", "'' is not a valid integer value"},
      {"P3\n1 1\n255\n1 2 z", "'z' is not a valid integer value"},
      {"P6\n30000 30000\n255\n", msg::kPpmTooShort},
      {"P3\n30000 30000\n255\n1 2 3", "'' is not a valid integer value"},
  };
  for (auto& c : cases) {
    // Each case must fail with its message and leave the 2 x 2 picture in place. The large plain
    // case runs out of numbers and fails on the empty token. The raw one is refused as too short,
    // since 30,000 * 30,000 * 3 bytes far exceed the data.
    TPPMBitmap p;
    p.SetSize(2, 2);
    EXPECT_EQ(ErrorOf([&] { LoadBytes(p, std::vector<uint8_t>(c.data.begin(), c.data.end())); }), c.message);
    EXPECT_EQ(p.GetWidth(), 2);
  }
}

TEST(Ppm, WritesTheFormItWasReadIn) {
  TPPMBitmap p;
  p.Assign(test::Gradient(2, 1));
  std::vector<uint8_t> raw = SaveBytes(p);
  std::string text(raw.begin(), raw.end());
  // The writer emits P6, a comment line starting "# ", then width and height, and 255 on its own
  // line.
  EXPECT_EQ(text.substr(0, 3), "P6\n");
  size_t size_line = text.find("\n2 1\n255\n");
  ASSERT_NE(size_line, std::string::npos);
  EXPECT_EQ(text.substr(3, 2), "# ");
  // size_line points at the newline before "2 1". The file is that offset, plus the 9 characters
  // "\n2 1\n255\n", plus 2 * 3 pixel bytes.
  EXPECT_EQ(raw.size(), size_line + 9 + 6);
  std::string plain = "P3\n1 1\n255\n7 8 9";
  TPPMBitmap q;
  LoadBytes(q, std::vector<uint8_t>(plain.begin(), plain.end()));
  std::vector<uint8_t> out = SaveBytes(q);
  std::string s(out.begin(), out.end());
  EXPECT_EQ(s.substr(0, 3), "P3\n");
  // A picture read in plain form is written in plain form, each value followed by a space.
  EXPECT_EQ(s.substr(s.size() - 15), "\n1 1\n255\n7 8 9 ");
  // Round trips in both forms, every pixel format.
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit})
    for (bool plainf : {false, true}) {
      TBitmap src = f <= pf8bit ? test::Indexed(9, 4, f) : test::Gradient(9, 4, f);
      TPPMBitmap a;
      a.Assign(src);
      // Every format must round trip to the same colours in both forms.
      a.PlainFormat = plainf;
      TPPMBitmap b;
      LoadBytes(b, SaveBytes(a));
      EXPECT_EQ(b.ToRGB(), src.ToRGB());
    }
}

TEST(Ppm, ShortRawDataLeavesPixelsBlack) {
  std::string head = "P6\n2 1\n255\n";
  std::vector<uint8_t> v(head.begin(), head.end());
  v.insert(v.end(), {1, 2, 3, 4});
  TPPMBitmap p;
  LoadBytes(p, v);
  // Four data bytes: the first pixel is whole, and the second gets 4 with zeros for green and
  // blue.
  EXPECT_EQ(p.GetPixel(0, 0), RGBColor(1, 2, 3));
  EXPECT_EQ(p.GetPixel(1, 0), RGBColor(4, 0, 0));
}

TEST(Ppm, WideRowsBeyondTheOldStagingBuffer) {
  // 4,000 pixels make a 12,000-byte row.
  TBitmap b = test::Gradient(4000, 2);
  TPPMBitmap p;
  p.Assign(b);
  TPPMBitmap back;
  LoadBytes(back, SaveBytes(p));
  EXPECT_EQ(back.ToRGB(), b.ToRGB());
}

TEST(Ppm, StrToInt) {
  EXPECT_EQ(StrToInt("42"), 42);
  EXPECT_EQ(StrToInt("-7"), -7);
  EXPECT_EQ(StrToInt("$1F"), 31);
  // A leading space is accepted, a trailing space or carriage return is not. "$" marks
  // hexadecimal, and values past the int range are refused.
  EXPECT_EQ(StrToInt(" 5"), 5);
  EXPECT_THROW(StrToInt("5 "), EConvertError);
  EXPECT_THROW(StrToInt("99999999999"), EConvertError);
  EXPECT_THROW(StrToInt("255\r"), EConvertError);
}

// ---------------------------------------------------------------- BMZ

TEST(Bmz, DeltaCoding) {
  uint8_t a[2] = {10, 250}, b[2] = {250, 10};
  // Each byte becomes itself minus the byte one pixel earlier, mod 256: 250 - 10 = 240, and 10 -
  // 250 = -240 wraps to 16. Decoding adds the earlier byte back.
  BmzDeltaEncode(a, 2, 1);
  BmzDeltaEncode(b, 2, 1);
  EXPECT_EQ(a[1], 240);
  EXPECT_EQ(b[1], 16);
  BmzDeltaDecode(a, 2, 1);
  BmzDeltaDecode(b, 2, 1);
  EXPECT_EQ(a[1], 250);
  EXPECT_EQ(b[1], 10);
  uint8_t c[6] = {1, 2, 3, 4, 6, 8};
  // With two pixels of three bytes, each byte is taken against the byte three places before: 4 -
  // 1, 6 - 2 and 8 - 3 give 3, 4 and 5.
  BmzDeltaEncode(c, 2, 3);
  EXPECT_EQ(std::vector<uint8_t>(c, c + 6), std::vector<uint8_t>({1, 2, 3, 3, 4, 5}));
}

TEST(Bmz, FileLayoutAndRoundTrips) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap src = f <= pf8bit ? test::Indexed(13, 5, f) : test::Gradient(13, 5, f);
    TZBitmap z;
    z.Assign(src);
    std::vector<uint8_t> v = SaveBytes(z);
    // The inflated image is the BMP of the delta-coded rows; the trailer its size.
    uint32_t n = v[v.size() - 4] | (v[v.size() - 3] << 8) | (v[v.size() - 2] << 16) | (v[v.size() - 1] << 24);
    std::vector<uint8_t> body(v.begin(), v.end() - 4);
    TBitmap expect_fmt(src);
    // Indexed formats keep their format; every other format is stored as 24 bits.
    if (f != pf1bit && f != pf4bit && f != pf8bit) expect_fmt.SetPixelFormat(pf24bit);
    TMemoryStream plain;
    expect_fmt.SaveToStream(plain);
    EXPECT_EQ(n, plain.GetSize());
    EXPECT_EQ(z.GetPixelFormat(), expect_fmt.GetPixelFormat());
    TZBitmap back;
    LoadBytes(back, v);
    EXPECT_EQ(back.GetPixelFormat(), expect_fmt.GetPixelFormat());
    EXPECT_EQ(back.ToRGB(), expect_fmt.ToRGB()) << f;
  }
}

TEST(Bmz, InflatedImageHoldsDeltaRows) {
  TBitmap b(2, 1, pf8bit);
  b.ScanLine(0)[0] = 10;
  b.ScanLine(0)[1] = 250;
  TZBitmap z;
  z.Assign(b);
  std::vector<uint8_t> v = SaveBytes(z);
  std::vector<uint8_t> inflated = DecompressBlob(
      [&] {
        std::vector<uint8_t> blob(4);
        // DecompressBlob takes a 4-byte size before the zlib data, so the test builds one from the
        // known BMP size and the file minus its trailer. That size is 14 + 40 + 1024 + 4 = 1,082
        // bytes, with the one 2-pixel row padded to 4.
        test::PutU32(blob, 0, static_cast<uint32_t>(14 + 40 + 1024 + 4));
        blob.insert(blob.end(), v.begin(), v.end() - 4);
        return blob;
      }()
          .data(),
      v.size());
  ASSERT_EQ(inflated.size(), 14u + 40 + 1024 + 4);
  // Pixel data starts after 14 + 40 + 1024 = 1,078 bytes. The second pixel holds the delta 250 -
  // 10 = 240.
  EXPECT_EQ(inflated[1078], 10);
  EXPECT_EQ(inflated[1079], 240);
}

TEST(Bmz, CorruptAndLyingFiles) {
  TZBitmap z;
  z.Assign(test::Gradient(4, 4));
  std::vector<uint8_t> v = SaveBytes(z);
  std::vector<uint8_t> lying = v;
  lying[lying.size() - 1] = 0x7F;  // promises 2 GB
  TZBitmap back;
  back.SetSize(1, 1);
  EXPECT_THROW(LoadBytes(back, lying), EDecompressionError);
  std::vector<uint8_t> corrupt = v;
  // Flipping two bytes near the start of the zlib data corrupts it. Any Exception is accepted, and
  // the 1 x 1 picture must remain.
  corrupt[5] ^= 0xFF;
  corrupt[6] ^= 0xFF;
  EXPECT_THROW(LoadBytes(back, corrupt), Exception);
  EXPECT_EQ(back.GetWidth(), 1);
}

// ---------------------------------------------------------------- JPEG

std::vector<uint8_t> MakeJpeg(int w, int h, bool gray) {
  // Encodes with libjpeg in memory at quality 100. Sample x of row y is x * 4 + y, so colour pixel
  // (1, 0) holds 12, 16, 20 and grey pixel 3 holds 12.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &mem, &size);
  c.image_width = w;
  c.image_height = h;
  c.input_components = gray ? 1 : 3;
  c.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  // Sized for three components, so it also serves the grey case.
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w * c.input_components; ++x) row[x] = static_cast<uint8_t>(x * 4 + c.next_scanline);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> out(mem, mem + size);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest allocated the output buffer; it is freed once the bytes are copied.
  free(mem);
  return out;
}

TEST(Jpeg, ReadsColourAndGrey) {
  TJPEGImage j;
  LoadBytes(j, MakeJpeg(16, 8, false));
  ASSERT_EQ(j.GetWidth(), 16);
  EXPECT_EQ(j.GetBitmap()->GetPixelFormat(), pf24bit);
  COLORREF c = j.GetBitmap()->GetPixel(1, 0);
  // Lossy decoding is allowed 3 levels of error.
  EXPECT_NEAR(GetRValue(c), 12, 3);
  EXPECT_NEAR(GetBValue(c), 20, 3);
  LoadBytes(j, MakeJpeg(8, 8, true));
  EXPECT_TRUE(j.Grayscale());
  EXPECT_EQ(j.GetBitmap()->GetPixelFormat(), pf8bit);
  EXPECT_NEAR(GetGValue(j.GetBitmap()->GetPixel(3, 0)), 12, 3);
  // Saving gives back the file read.
  std::vector<uint8_t> f = MakeJpeg(8, 8, true);
  LoadBytes(j, f);
  // Saving a loaded JPEG gives back the exact bytes read, with no re-encoding.
  EXPECT_EQ(SaveBytes(j), f);
}

TEST(Jpeg, BadFilesGiveTheLibraryErrorNumber) {
  TJPEGImage j;
  // Bytes that are not a JPEG give a message beginning "JPEG error #" followed by the library's
  // number.
  std::string e = ErrorOf([&] { LoadBytes(j, {1, 2, 3, 4}); });
  EXPECT_EQ(e.rfind("JPEG error #", 0), 0u) << e;
  std::vector<uint8_t> f = MakeJpeg(16, 16, false);
  f.resize(f.size() / 2);
  // A small file whose frame header asks for 65,500 x 65,500 pixels.
  std::vector<uint8_t> big = MakeJpeg(16, 16, false);
  // Finds the baseline frame marker 0xFF 0xC0. Bytes 5 to 8 after it are the height and width, big
  // endian, each set to 0xFFDC = 65,500.
  for (size_t i = 0; i + 8 < big.size(); ++i)
    if (big[i] == 0xFF && big[i + 1] == 0xC0) {
      big[i + 5] = big[i + 7] = 0xFF;
      big[i + 6] = big[i + 8] = 0xDC;
      break;
    }
  EXPECT_EQ(ErrorOf([&] { LoadBytes(j, big); }), "JPEG error #" + std::to_string(JERR_IMAGE_TOO_BIG));
  // A cut file decodes what is there (the library fills the rest) or fails
  // with its error; it never crashes.
  ErrorOf([&] { LoadBytes(j, f); });
  EXPECT_TRUE(j.GetEmpty() || j.GetWidth() == 16);
}

// ---------------------------------------------------------------- PNG

TEST(Png, WritesEachFormatAndReadsItBack) {
  struct Case {
    TBitmap picture;
    TPixelFormat read_as;
    int ihdr_depth, ihdr_colour;  // bytes 24 and 25 of the file
  } cases[] = {
      {test::Indexed(13, 5, pf1bit), pf8bit, 1, 3}, {test::Indexed(13, 5, pf4bit), pf8bit, 4, 3},
      {test::Indexed(13, 5, pf8bit), pf8bit, 8, 3}, {test::Gradient(13, 5, pf16bit), pf24bit, 8, 2},
      {test::Gradient(13, 5), pf24bit, 8, 2},       {test::Gradient(13, 5, pf32bit), pf32bit, 8, 6},
  };
  // A fourth byte that is not 255 survives as alpha.
  cases[5].picture.ScanLine(1)[4 * 2 + 3] = 77;
  // Colour type 3 is palette, 2 is RGB and 6 is RGBA. Indexed pictures load as pf8bit and 16-bit
  // colour as pf24bit; only 32 bits keep alpha.
  for (auto& c : cases) {
    TPNGImage png;
    png.Assign(c.picture);
    std::vector<uint8_t> v = SaveBytes(png);
    ASSERT_GT(v.size(), 33u);
    // Bytes 24 and 25 follow the 8-byte signature, the IHDR length and type, and its 8 bytes of
    // width and height.
    EXPECT_EQ(v[24], c.ihdr_depth);
    EXPECT_EQ(v[25], c.ihdr_colour);
    TPNGImage back;
    LoadBytes(back, v);
    EXPECT_EQ(back.GetPixelFormat(), c.read_as);
    EXPECT_EQ(back.ToRGB(), c.picture.ToRGB()) << c.picture.GetPixelFormat();
    if (c.read_as == pf32bit) {
      // The alpha of 77 set above must survive.
      EXPECT_EQ(back.ScanLine(1)[4 * 2 + 3], 77);
    }
  }
  // An 8-bit picture with a short palette: the indices past it stay black.
  TBitmap few(3, 1, pf8bit);
  few.SetPalette({TPaletteEntry{200, 100, 50, 0}});
  // Index 9 lies past the one-entry palette; the reloaded picture must still show the same
  // colours.
  few.SetIndex(1, 0, 9);
  TPNGImage png;
  png.Assign(few);
  TPNGImage back;
  LoadBytes(back, SaveBytes(png));
  EXPECT_EQ(back.ToRGB(), few.ToRGB());
}

// RGBA rows (the offscreen view's pixels) and a bitmap of the same pixels
// make the same file: there is one writer.
TEST(Png, RgbaRowsWriteAsTheBitmapWriterDoes) {
  TBitmap picture = test::Gradient(13, 5, pf32bit);
  picture.ScanLine(1)[4 * 2 + 3] = 77;
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 13; ++x) {
      const uint8_t* p = picture.ScanLine(y) + 4 * x;
      // Scanlines hold blue, green, red, alpha, so the RGBA rows swap the first and third bytes.
      rgba.insert(rgba.end(), {p[2], p[1], p[0], p[3]});
    }
  TBitmap opaque(picture);
  opaque.SetPixelFormat(pf24bit);
  for (bool alpha : {true, false}) {
    TPNGImage png;
    png.Assign(alpha ? picture : opaque);
    TMemoryStream m;
    WritePngRgba(m, 13, 5, rgba, alpha);
    // With alpha, WritePngRgba must give the same bytes as saving the 32-bit bitmap; without
    // alpha, the same bytes as the 24-bit one.
    EXPECT_EQ(m.TakeBytes(), SaveBytes(png)) << alpha;
  }
  // The fast encoding reads back the same and is a file of its own.
  TMemoryStream fast;
  // Compression level 1 with only the Sub filter: it decodes to the same pixels but gives a
  // different file.
  WritePngRgba(fast, 13, 5, rgba, false, {.compression_level = 1, .sub_filter_only = true});
  const std::vector<uint8_t> fast_bytes = fast.TakeBytes();
  TPNGImage back;
  LoadBytes(back, fast_bytes);
  EXPECT_EQ(back.ToRGB(), opaque.ToRGB());
  TPNGImage usual;
  usual.Assign(opaque);
  EXPECT_NE(fast_bytes, SaveBytes(usual));
  // Fewer pixels than the size asks for are refused before a byte is written.
  TMemoryStream short_of;
  rgba.pop_back();
  // One byte short of 13 * 5 * 4 is refused before any output, so the stream stays empty.
  EXPECT_THROW(WritePngRgba(short_of, 13, 5, rgba, true), EPNGError);
  EXPECT_EQ(short_of.GetSize(), 0);
}

// A PNG chunk with its CRC.
void PutChunk(std::vector<uint8_t>& v, const char* type, const std::vector<uint8_t>& data) {
  // Appends a chunk: big-endian length, type, data, then a CRC-32 over type and data, with the
  // length excluded.
  auto be32 = [&](uint32_t x) {
    for (int k = 3; k >= 0; --k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
  };
  be32(static_cast<uint32_t>(data.size()));
  size_t at = v.size();
  v.insert(v.end(), type, type + 4);
  v.insert(v.end(), data.begin(), data.end());
  be32(static_cast<uint32_t>(crc32(0, v.data() + at, static_cast<uInt>(v.size() - at))));
}

// Builds a minimal PNG: the signature, then IHDR with big-endian width and height, the given depth
// and colour type, and zeros for the last three fields. One IDAT follows with idat_bytes zero
// bytes compressed by zlib, then IEND.
std::vector<uint8_t> PngWithHeader(uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, size_t idat_bytes) {
  std::vector<uint8_t> v = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr(13, 0);
  for (int k = 0; k < 4; ++k) {
    ihdr[k] = static_cast<uint8_t>(w >> (24 - 8 * k));
    ihdr[4 + k] = static_cast<uint8_t>(h >> (24 - 8 * k));
  }
  ihdr[8] = depth;
  ihdr[9] = colour;
  PutChunk(v, "IHDR", ihdr);
  std::vector<uint8_t> raw(idat_bytes, 0);
  std::vector<uint8_t> z(compressBound(raw.size()));
  uLongf zn = z.size();
  compress(z.data(), &zn, raw.data(), raw.size());
  z.resize(zn);
  PutChunk(v, "IDAT", z);
  PutChunk(v, "IEND", {});
  return v;
}

std::vector<uint8_t> TextChunkClaiming(uint32_t length) {
  // A 4 x 4 RGB picture: each row is one filter byte plus 12 colour bytes, so 4 * 13.
  std::vector<uint8_t> v = PngWithHeader(4, 4, 8, 2, 4 * 13);
  std::vector<uint8_t> text = {0, 0, 0, 0, 't', 'E', 'X', 't', 'a', 0, 'b'};
  for (int k = 0; k < 4; ++k) text[k] = static_cast<uint8_t>(length >> (24 - 8 * k));
  // The tEXt chunk goes at offset 33: the signature's 8 bytes, IHDR's 12 bytes of framing and its
  // 13 bytes of data. It has no CRC, and its length field claims length bytes.
  v.insert(v.begin() + 33, text.begin(), text.end());  // after IHDR
  return v;
}

TEST(Png, BadAndLyingFiles) {
  TPNGImage good_src;
  good_src.Assign(test::Gradient(16, 16));
  std::vector<uint8_t> good = SaveBytes(good_src);
  // 60 bytes stop inside the file. bad_crc flips a bit of IHDR's height, so its CRC no longer
  // matches.
  std::vector<uint8_t> cut(good.begin(), good.begin() + 60);
  std::vector<uint8_t> bad_crc = good;
  bad_crc[20] ^= 1;
  const std::string prefix = "PNG image is not valid: ";
  struct Case {
    std::vector<uint8_t> data;
    std::string reason;
  } cases[] = {
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}, "not a PNG file"},
      {{0x89, 'P', 'N', 'G'}, "not a PNG file"},
      {cut, "unexpected end of file"},
      {bad_crc, "IHDR: CRC error"},
      // A text chunk claiming 400 MB in a file of 90 bytes.
      {TextChunkClaiming(400000000), "unexpected end of file"},
      // A few hundred bytes asking for 16000 x 16000 RGB.
      {PngWithHeader(16000, 16000, 8, 2, 100), "the picture is larger than its data could hold"},
      // Past the picture limit's side, and the bitmap's.
      {PngWithHeader(64000, 1, 8, 0, 100), "Invalid IHDR data"},
      {PngWithHeader(1u << 25, 1, 8, 0, 100), "Invalid IHDR data"},
  };
  for (auto& c : cases) {
    TPNGImage p;
    p.SetSize(2, 2);
    // Each reason must come with the common prefix, and the 2 x 2 picture must stay.
    EXPECT_EQ(ErrorOf([&] { LoadBytes(p, c.data); }), prefix + c.reason);
    EXPECT_EQ(p.GetWidth(), 2);
  }
  // Rows missing from the data are the file's error, not black rows.
  EXPECT_EQ(ErrorOf([&] {
              TPNGImage p;
              // A 64-wide RGB row is 1 + 64 * 3 = 193 bytes, and only 10 of the 64 rows are given.
              LoadBytes(p, PngWithHeader(64, 64, 8, 2, 10 * 193));
            }),
            prefix + "Not enough image data");
}

TEST(Jpeg, WritesAnAssignedPictureAtQuality90) {
  TBitmap src(32, 16, pf24bit);
  src.Fill(RGBColor(200, 100, 50));
  TJPEGImage j;
  j.Assign(src);
  std::vector<uint8_t> v = SaveBytes(j);
  ASSERT_GT(v.size(), 100u);
  // The file starts with the JPEG start-of-image marker.
  EXPECT_EQ(v[0], 0xFF);
  EXPECT_EQ(v[1], 0xD8);
  TJPEGImage back;
  LoadBytes(back, v);
  EXPECT_EQ(back.GetWidth(), 32);
  COLORREF c = back.GetBitmap()->GetPixel(5, 5);
  EXPECT_NEAR(GetRValue(c), 200, 3);
  EXPECT_NEAR(GetGValue(c), 100, 3);
  EXPECT_NEAR(GetBValue(c), 50, 3);
  // Lower quality, smaller file; a file read is written back byte for byte.
  TJPEGImage low;
  low.Assign(test::Gradient(64, 64));
  // Quality 20 must give a smaller file than the default for the same picture.
  low.CompressionQuality = 20;
  TJPEGImage high;
  high.Assign(test::Gradient(64, 64));
  EXPECT_LT(SaveBytes(low).size(), SaveBytes(high).size());
  // back was loaded from v, so saving it returns v unchanged.
  EXPECT_EQ(SaveBytes(back), v);
}

// ---------------------------------------------------------------- registry

TEST(Registry, EveryPictureClassByExtension) {
  // Registration lives in TPicture's static lookups, so each registry test registers first.
  RegisterPictureFormats();
  struct Case {
    const char* ext;
    const char* description;
    const char* class_name;
  } cases[] = {
      {"pcx", "PCX Image", "TBUPcx"},
      {"tga", "TGA Image", "TTGABitmap"},
      {"m8", "M8 (Heretic 2) Mipmap bitmap", "TM8Bitmap"},
      {"PPM", "Portable Pixelmap", "TPPMBitmap"},
      {"GIF", "GIF-Format", "TGifBitmap"},
      {"wz1", "WZ1-Format", "TWZ1Bitmap"},
      {"wz2", "WZ2-Format", "TWZ2Bitmap"},
      {"bmz", "zBitmap", "TZBitmap"},
      {"jpg", "JPEG Image File", "TJPEGImage"},
      {"JPEG", "JPEG Image File", "TJPEGImage"},
      {"bmp", "Bitmaps", "TBitmap"},
      {"ico", "Icons", "TIcon"},
      {"wmf", "Metafiles", "TMetafileImage"},
      {"emf", "Enhanced Metafiles", "TMetafileImage"},
      {"dib", "Device Independent Bitmap", "TDIB"},
      {"PNG", "PNG Image", "TPNGImage"},
  };
  for (auto& c : cases) {
    // Lookups ignore case, as "PPM" and "JPEG" show.
    std::optional<TFileFormat> f = TPicture::FindFileFormat(c.ext);
    ASSERT_TRUE(f) << c.ext;
    EXPECT_EQ(f->description, c.description);
    EXPECT_EQ(f->class_name, c.class_name);
    auto g = TPicture::CreateGraphic(c.ext);
    ASSERT_TRUE(g);
    EXPECT_STREQ(g->ClassName(), c.class_name);
  }
  std::string filter = TPicture::GraphicFilter();
  EXPECT_NE(filter.find("M8 (Heretic 2) Mipmap bitmap (*.m8)|*.m8"), std::string::npos);
  // Unregistering removes the added classes but keeps the toolkit's bmp, and wmf falls back to
  // TMetafile.
  UnregisterPictureFormats();
  EXPECT_FALSE(TPicture::FindFileFormat("pcx"));
  EXPECT_TRUE(TPicture::FindFileFormat("bmp"));
  // The toolkit's own metafile class is back for the metafile extensions.
  EXPECT_EQ(TPicture::FindFileFormat("wmf")->class_name, "TMetafile");
  // Registered again so later tests find the classes.
  RegisterPictureFormats();
  EXPECT_TRUE(TPicture::FindFileFormat("pcx"));
}

TEST(Registry, WritersAreTheClassesRegisteredAsWriting) {
  RegisterPictureFormats();
  std::set<std::string> writable;
  for (const TFileFormat& f : TPicture::FileFormats())
    if (f.Writable()) writable.insert(LowerCase(f.extension));
  // Writable marks the classes that can save; gif, ico, dib, wmf and emf cannot.
  EXPECT_EQ(writable,
            (std::set<std::string>{"bmp", "bmz", "jpeg", "jpg", "m8", "pcx", "png", "ppm", "tga", "wz1", "wz2"}));
  for (const char* ext : {".PCX", "wz2", ".Jpeg", ".bmp"}) {
    // CreateWriter accepts a leading dot and any letter case.
    std::unique_ptr<TGraphic> w = TPicture::CreateWriter(ext);
    ASSERT_TRUE(w) << ext;
    EXPECT_EQ(w->ClassName(), TPicture::FindFileFormat(ext)->class_name);
  }
  // Read-only classes, unknown extensions and none at all make no writer.
  for (const char* ext : {".gif", ".dib", ".ico", ".wmf", ".emf", ".xyz", ""})
    EXPECT_FALSE(TPicture::CreateWriter(ext)) << ext;
  // The names texts list them by: each writing class once, JPEG as JPG.
  const std::vector<std::string> names = WritableFormatNames();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"BMP", "BMZ", "JPG", "M8", "PCX", "PNG", "PPM", "TGA", "WZ1", "WZ2"}));
  // Eleven writable extensions give ten names because jpg and jpeg share one class, listed as JPG.
  EXPECT_EQ(names.size(), 10u) << "a class named twice";
}

TEST(Registry, PictureLoadsByExtensionAndSavesAsAnyClass) {
  RegisterPictureFormats();
  const test::TempDir temp("codecs");
  const std::string& dir = temp.Path();
  TBitmap view = test::Gradient(9, 5);
  for (const char* ext : {"bmp", "pcx", "tga", "ppm", "m8", "wz1", "wz2", "bmz", "png", "jpg"}) {
    std::string name = dir + "/pic_test." + ext;
    auto g = TPicture::CreateGraphic(ext);
    // Each class writes the picture, TPicture picks the reader by the file extension, and the size
    // must survive.
    g->Assign(view);
    g->SaveToFile(name);
    TPicture p;
    p.LoadFromFile(name);
    ASSERT_TRUE(p.Graphic());
    EXPECT_EQ(p.Width(), 9) << ext;
    TBitmap out;
    // AssignTo copies the loaded picture into a plain bitmap.
    p.Graphic()->AssignTo(out);
    EXPECT_EQ(out.GetHeight(), 5);
  }
}

}  // namespace
}  // namespace kestrane
