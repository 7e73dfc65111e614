// GIF and WZ readers: decoding, the interlace order, each error, and the
// buffers that are now sized from the picture.
#include <gtest/gtest.h>

#include <map>

#include "core/core_messages.h"
#include "core/hooks.h"
#include "images/gif.h"
#include "images/images_messages.h"
#include "images/wz.h"
#include "lzw_fixtures.h"
#include "test_util.h"

namespace kestrane {
namespace {

using test::ErrorOf;
using test::LoadBytes;
using test::SaveBytes;

// A small GIF LZW encoder for fixtures. With clear_when_full false it keeps
// sending codes once the dictionary is full, as a broken encoder would.
std::vector<uint8_t> Lzw(const std::vector<uint8_t>& px, int s, bool clear_when_full = true) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int have = 0;
  auto put = [&](int code, int bits) {
    acc |= static_cast<uint32_t>(code) << have;
    have += bits;
    while (have >= 8) {
      out.push_back(static_cast<uint8_t>(acc));
      acc >>= 8;
      have -= 8;
    }
  };
  int clear = 1 << s, eoi = clear + 1, cs = s + 1, next = clear + 2;
  std::map<std::pair<int, int>, int> dict;
  put(clear, cs);
  if (!px.empty()) {
    int w = px[0];
    for (size_t i = 1; i < px.size(); ++i) {
      int c = px[i];
      auto it = dict.find({w, c});
      if (it != dict.end()) {
        w = it->second;
        continue;
      }
      put(w, cs);
      if (next < 4096) {
        dict[{w, c}] = next++;
        if (next > (1 << cs) && cs < 12) ++cs;
      } else if (clear_when_full) {
        put(clear, cs);
        dict.clear();
        cs = s + 1;
        next = clear + 2;
      }
      w = c;
    }
    put(w, cs);
  }
  put(eoi, cs);
  if (have > 0) out.push_back(static_cast<uint8_t>(acc));
  return out;
}

struct GifSpec {
  int w = 4, h = 3;
  int gbits = 3;  // global table of 2^gbits entries
  bool global = true;
  bool local = false;
  bool interlaced = false;
  int min_code = 3;
  std::vector<uint8_t> extension;  // put before the image
  bool terminate = true;
};

std::vector<uint8_t> MakeGif(const GifSpec& g, const std::vector<uint8_t>& lzw) {
  std::vector<uint8_t> v = {'G', 'I', 'F', '8', '9', 'a'};
  v.resize(13, 0);
  test::PutU16(v, 6, g.w);
  test::PutU16(v, 8, g.h);
  v[10] = static_cast<uint8_t>((g.global ? 0x80 : 0) | (g.gbits - 1));
  if (g.global)
    for (int i = 0; i < (1 << g.gbits); ++i) v.insert(v.end(), {uint8_t(i * 10), uint8_t(i * 20), uint8_t(i * 30)});
  v.insert(v.end(), g.extension.begin(), g.extension.end());
  size_t at = v.size();
  v.resize(at + 10, 0);
  v[at] = ',';
  test::PutU16(v, at + 5, g.w);
  test::PutU16(v, at + 7, g.h);
  v[at + 9] = static_cast<uint8_t>((g.local ? 0x80 | (g.gbits - 1) : 0) | (g.interlaced ? 0x40 : 0));
  if (g.local)
    for (int i = 0; i < (1 << g.gbits); ++i) v.insert(v.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  v.push_back(static_cast<uint8_t>(g.min_code));
  for (size_t i = 0; i < lzw.size(); i += 255) {
    size_t n = std::min<size_t>(255, lzw.size() - i);
    v.push_back(static_cast<uint8_t>(n));
    v.insert(v.end(), lzw.begin() + static_cast<std::ptrdiff_t>(i), lzw.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  if (g.terminate) {
    v.push_back(0);
    v.push_back(';');
  }
  return v;
}

std::vector<uint8_t> Noise(size_t n, int colours, uint32_t seed) {
  std::vector<uint8_t> px(n);
  for (auto& p : px) {
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<uint8_t>((seed >> 24) % colours);
  }
  return px;
}

TEST(Gif, DecodesPlainPictures) {
  struct Case {
    int w, h, bits, colours;
  } cases[] = {{17, 9, 4, 16}, {1, 1, 2, 2}, {300, 200, 2, 4}, {64, 64, 8, 256}, {2100, 3, 3, 8}};
  for (auto& c : cases) {
    std::vector<uint8_t> px = Noise(static_cast<size_t>(c.w) * c.h, c.colours, c.w);
    GifSpec g;
    g.w = c.w;
    g.h = c.h;
    g.gbits = c.bits;
    g.min_code = std::max(c.bits, 2);
    TGifBitmap b;
    LoadBytes(b, MakeGif(g, Lzw(px, g.min_code)));
    ASSERT_EQ(b.GetWidth(), c.w);
    ASSERT_EQ(b.GetPixelFormat(), pf8bit);
    ASSERT_EQ(b.PaletteCount(), 256);
    bool same = true;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) same = same && b.GetIndex(x, y) == px[static_cast<size_t>(y) * c.w + x];
    EXPECT_TRUE(same) << c.w << "x" << c.h;
  }
}

TEST(Gif, InterlacedRowOrder) {
  GifSpec g;
  g.w = 2;
  g.h = 16;
  g.gbits = 4;
  g.min_code = 4;
  g.interlaced = true;
  std::vector<uint8_t> px;
  for (int k = 0; k < 16; ++k) px.insert(px.end(), {uint8_t(k), uint8_t(k)});
  std::vector<uint8_t> file = MakeGif(g, Lzw(px, 4));
  TGif gif;
  TMemoryStream s(file);
  gif.Decode(&s);
  EXPECT_EQ(gif.RowOrder(), std::vector<int>({0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}));
  TBitmap b;
  gif.ToBitmap(b);
  EXPECT_EQ(b.GetIndex(0, 8), 1);  // the second row decoded
  EXPECT_EQ(b.GetIndex(1, 15), 15);
  // The BMP image the decoder writes loads to the same picture.
  TMemoryStream bmp;
  gif.WriteBMP(bmp);
  TBitmap viaBmp;
  viaBmp.LoadFromStream(bmp);
  EXPECT_EQ(viaBmp.ToRGB(), b.ToRGB());
  const uint8_t* h = bmp.Memory();
  EXPECT_EQ(h[10] | (h[11] << 8), 1078);
  EXPECT_EQ(h[38], 143);
}

TEST(Gif, PaletteLocalOrGlobal) {
  GifSpec g;
  g.gbits = 1;
  g.min_code = 2;
  TGifBitmap b;
  LoadBytes(b, MakeGif(g, Lzw(std::vector<uint8_t>(12, 1), 2)));
  EXPECT_EQ(b.GetPalette()[1], (TPaletteEntry{10, 20, 30, 0}));
  for (int i = 2; i < 256; ++i) ASSERT_EQ(b.GetPalette()[i], TPaletteEntry{});
  g.local = true;
  LoadBytes(b, MakeGif(g, Lzw(std::vector<uint8_t>(12, 1), 2)));
  EXPECT_EQ(b.GetPalette()[1], (TPaletteEntry{1, 1, 1, 0}));
}

TEST(Gif, RowsLetMessagesThrough) {
  int calls = 0;
  SetMessagePump([&] { ++calls; });
  GifSpec g;
  g.w = 5;
  g.h = 7;
  TGifBitmap b;
  LoadBytes(b, MakeGif(g, Lzw(Noise(35, 8, 3), 3)));
  SetMessagePump(nullptr);
  EXPECT_EQ(calls, 7);
}

TEST(Gif, Errors) {
  GifSpec ok;
  std::vector<uint8_t> px = Noise(12, 8, 5);
  std::vector<uint8_t> good = MakeGif(ok, Lzw(px, 3));
  auto with = [&](auto change) {
    GifSpec g = ok;
    change(g);
    return MakeGif(g, Lzw(px, g.min_code >= 2 && g.min_code <= 9 ? g.min_code : 3));
  };
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() - 5));
  std::vector<uint8_t> cut_header(good.begin(), good.begin() + 20);
  // A zero-length sub-block before the end code.
  GifSpec nt = ok;
  nt.terminate = false;
  std::vector<uint8_t> lz = Lzw(px, 3);
  lz.pop_back();
  std::vector<uint8_t> nodata = MakeGif(nt, lz);
  nodata.push_back(0);
  // Clear then end; a code above the next free one.
  std::vector<uint8_t> clear_end = MakeGif(ok, {0x08 | (0x09 << 4), 0});          // 8, then 9 (4-bit codes)
  std::vector<uint8_t> bad_code = MakeGif(ok, {0x08 | (0x01 << 4), 0x0F, 0x09});  // 8, 1, 15

  struct Case {
    std::vector<uint8_t> data;
    const char* message;
  } cases[] = {
      {{'G', 'I'}, "Not a GIF file"},
      {{'P', 'N', 'G', '8', '9', 'a'}, "Not a GIF file"},
      {with([](GifSpec& g) { g.global = false; }), "Missing color table"},
      // Only extension blocks may stand between the tables and the image.
      {with([](GifSpec& g) {
         g.extension = {'X', 0, 0};
       }),
       "Bad data"},
      {with([](GifSpec& g) { g.extension = {'!', 0xF9, 4, 0, 0, 0, 0, 0, '!', 0xFE, 1, 'a', 0, 'Q'}; }), "Bad data"},
      // An extension block that runs into the end of the file.
      {{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, '!', 0xFE, 9, 'a'}, "Unexpected EOF"},
      {with([](GifSpec& g) { g.min_code = 1; }), "Bad code size"},
      {with([](GifSpec& g) { g.min_code = 10; }), "Bad code size"},
      {cut, "Unexpected EOF"},
      {cut_header, "Unexpected EOF"},
      {nodata, "No data"},
      {clear_end, "Bad code"},
      {bad_code, "Bad code"},
  };
  for (auto& c : cases) {
    TGifBitmap b;
    b.SetSize(1, 1);
    EXPECT_EQ(ErrorOf([&] { LoadBytes(b, c.data); }), c.message);
    EXPECT_EQ(b.GetWidth(), 1);
  }
  TGif gif;
  EXPECT_EQ(ErrorOf([&] { gif.Decode(nullptr); }), "GIF file not found");
}

// Files other readers (netpbm, ImageMagick) read: an image with only its own
// colour table, and an encoder that goes on with 12-bit codes once the
// dictionary is full, sending its clear code later (a "deferred clear").
TEST(Gif, LocalTableAloneAndDeferredClearAreRead) {
  GifSpec local_only;
  local_only.global = false;
  local_only.local = true;
  GifSpec big;
  big.w = 200;
  big.h = 200;
  big.gbits = 1;
  big.min_code = 2;
  struct Case {
    const char* what;
    GifSpec spec;
    std::vector<uint8_t> px;
    bool clear_when_full;
  } cases[] = {
      {"local table only", local_only, Noise(12, 8, 5), true},
      {"deferred clear", big, Noise(40000, 2, 9), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    TGifBitmap b;
    LoadBytes(b, MakeGif(c.spec, Lzw(c.px, c.spec.min_code, c.clear_when_full)));
    ASSERT_EQ(b.GetWidth(), c.spec.w);
    ASSERT_EQ(b.GetHeight(), c.spec.h);
    bool same = true;
    for (int y = 0; y < c.spec.h; ++y)
      for (int x = 0; x < c.spec.w; ++x) same = same && b.GetIndex(x, y) == c.px[static_cast<size_t>(y) * c.spec.w + x];
    EXPECT_TRUE(same);
  }
}

// A 1x1 picture followed by codes for some 40 million pixels: decoding stops
// at the first pixel instead of expanding every code (once seconds of work
// per megabyte), so the missing end code is never looked for either.
TEST(Gif, CodesPastAFullPictureAreNotDecoded) {
  GifSpec one;
  one.w = one.h = 1;
  one.gbits = 1;
  one.min_code = 2;
  one.terminate = false;
  std::vector<uint8_t> file = MakeGif(one, test::LongLzwStrings(5 * test::kLzwRoundBytes));
  file.push_back(0);  // the sub-blocks end; no end code came
  int rows = 0;
  SetMessagePump([&rows] { ++rows; });
  TGifBitmap b;
  LoadBytes(b, file);
  SetMessagePump(nullptr);
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(b.GetIndex(0, 0), 1);
  // The same codes for a picture they do not fill are decoded to the end.
  one.w = one.h = 8000;
  file = MakeGif(one, test::LongLzwStrings(5 * test::kLzwRoundBytes));
  file.push_back(0);
  EXPECT_EQ(ErrorOf([&] { LoadBytes(b, file); }), "No data");
}

TEST(Gif, ExtensionBlocksBeforeTheImage) {
  std::vector<uint8_t> px = Noise(12, 8, 3);
  const std::vector<uint8_t> gce = {'!', 0xF9, 4, 0x01, 10, 0, 5, 0};  // transparent index 5
  const std::vector<uint8_t> comment = {'!', 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0};
  const std::vector<uint8_t> app = {'!', 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                    'E', '2',  '.', '0', 3,   1,   0,   0,   0};
  const std::vector<uint8_t> text = {'!', 0x01, 12, 0, 0, 0, 0, 4, 0, 3, 0, 8, 8, 1, 0, 2, 'h', 'i', 0};
  const std::vector<uint8_t> no_key = {'!', 0xF9, 4, 0x00, 10, 0, 5, 0};  // index given, flag clear
  struct Case {
    std::vector<std::vector<uint8_t>> blocks;
    int transparent;
  } cases[] = {
      {{gce}, 5}, {{comment, app, text}, -1}, {{app, comment, gce, text}, 5}, {{no_key, comment}, -1}, {{}, -1}};
  for (auto& c : cases) {
    GifSpec g;
    for (auto& b : c.blocks) g.extension.insert(g.extension.end(), b.begin(), b.end());
    std::vector<uint8_t> file = MakeGif(g, Lzw(px, 3));
    TGif gif;
    TMemoryStream s(file);
    gif.Decode(&s);
    EXPECT_EQ(gif.TransparentIndex(), c.transparent);
    TGifBitmap b;
    LoadBytes(b, file);
    EXPECT_EQ(b.GetWidth(), 4);
    EXPECT_EQ(b.GetIndex(3, 2), px[11]);
    EXPECT_EQ(b.GetTransparent(), c.transparent >= 0);
    if (c.transparent >= 0) {
      EXPECT_EQ(b.GetTransparentMode(), tmFixed);
      EXPECT_EQ(b.GetTransparentColor(), RGBColor(50, 100, 150));  // entry 5 of the global table
    }
  }
}

TEST(Gif, HugeScreenFromTinyFileAllocatesOnlyWhatIsDecoded) {
  GifSpec g;
  g.w = 16384;  // the largest picture allowed: 64 million pixels
  g.h = 4096;
  std::vector<uint8_t> file = MakeGif(g, Lzw(Noise(10, 8, 1), 3));
  EXPECT_LT(file.size(), 64u);
  TGif gif;
  TMemoryStream s(file);
  gif.Decode(&s);
  TBitmap b;
  EXPECT_EQ(ErrorOf([&] { gif.ToBitmap(b); }), msg::kReadError);
  // The BMP image it writes leaves the missing rows out; the reader refuses it.
  TMemoryStream bmp;
  gif.WriteBMP(bmp);
  EXPECT_LT(bmp.GetSize(), 2000);
  EXPECT_EQ(ErrorOf([&] { b.LoadFromStream(bmp); }), msg::kReadError);
}

TEST(Gif, WideRowsBeyondTheOldRowBuffer) {
  GifSpec g;
  g.w = 5000;
  g.h = 2;
  std::vector<uint8_t> px = Noise(10000, 8, 4);
  TGifBitmap b;
  LoadBytes(b, MakeGif(g, Lzw(px, 3)));
  EXPECT_EQ(b.GetIndex(4999, 1), px[9999]);
}

// ---------------------------------------------------------------- WZ

std::vector<uint8_t> WzFile(int w, int h, std::vector<uint8_t> pairs) {
  std::vector<uint8_t> v(1028, 0);
  test::PutU16(v, 0, w);
  test::PutU16(v, 2, h);
  for (int i = 0; i < 256; ++i) {
    v[4 + 4 * i] = static_cast<uint8_t>(i);
    v[5 + 4 * i] = static_cast<uint8_t>(255 - i);
  }
  v.insert(v.end(), pairs.begin(), pairs.end());
  return v;
}

std::vector<uint8_t> Pairs(const std::vector<uint8_t>& file) { return {file.begin() + 1028, file.end()}; }

TBitmap Rows(int w, const std::vector<std::vector<uint8_t>>& rows) {
  TBitmap b(w, static_cast<int>(rows.size()), pf8bit);
  b.SetPalette(TBitmap::HalftonePalette());
  for (size_t y = 0; y < rows.size(); ++y)
    for (int x = 0; x < w; ++x) b.SetIndex(x, static_cast<int>(y), rows[y][x]);
  return b;
}

TEST(Wz, Wz2StoresTheFirstPixelOfRowsImplicitly) {
  TWZ2Bitmap b;
  b.Assign(Rows(3, {{1, 2, 3}, {4, 5, 6}}));
  std::vector<uint8_t> file = SaveBytes(b);
  EXPECT_EQ(Pairs(file), std::vector<uint8_t>({1, 1, 1, 2, 1, 3, 1, 5, 1, 6}));
  TWZ2Bitmap back;
  LoadBytes(back, file);
  EXPECT_EQ(back.GetIndex(0, 1), 3);
  EXPECT_EQ(back.GetIndex(1, 1), 5);
  EXPECT_EQ(back.GetIndex(2, 1), 6);
  TWZ2Bitmap one;
  one.Assign(Rows(4, {{7, 7, 7, 7}, {7, 7, 7, 7}, {7, 7, 7, 7}}));
  EXPECT_EQ(Pairs(SaveBytes(one)), std::vector<uint8_t>({10, 7}));
}

TEST(Wz, Wz1RowRuns) {
  TWZ1Bitmap b;
  b.Assign(Rows(301, {std::vector<uint8_t>(301, 9)}));
  EXPECT_EQ(Pairs(SaveBytes(b)), std::vector<uint8_t>({255, 9, 45, 9, 1, 9}));
  b.Assign(Rows(4, {{2, 2, 2, 2}}));
  EXPECT_EQ(Pairs(SaveBytes(b)), std::vector<uint8_t>({3, 2, 1, 2}));
}

TEST(Wz, OnePixelFilesAndHeads) {
  TWZ1Bitmap a;
  a.Assign(Rows(1, {{5}}));
  TWZ2Bitmap b;
  b.Assign(Rows(1, {{5}}));
  std::vector<uint8_t> fa = SaveBytes(a), fb = SaveBytes(b);
  EXPECT_EQ(fa.size(), 1030u);
  EXPECT_EQ(fb.size(), 1030u);
  EXPECT_EQ(fa[0], 1);
  EXPECT_EQ(fa[4 + 4 * 5 + 2], TBitmap::HalftonePalette()[5].B);
}

TEST(Wz, ReadingRunsPastTheRowEnd) {
  // WZ1: (5, 1) on a 3-wide row finishes it and drops the rest.
  TWZ1Bitmap a;
  LoadBytes(a, WzFile(3, 2, {5, 1, 2, 2, 1, 3}));
  EXPECT_EQ(a.GetIndex(2, 0), 1);
  EXPECT_EQ(a.GetIndex(0, 1), 2);
  EXPECT_EQ(a.GetIndex(2, 1), 3);
  EXPECT_EQ(a.GetPalette()[3], (TPaletteEntry{3, 252, 0, 0}));
  // WZ2: a run goes on into the next row, one pixel longer.
  TWZ2Bitmap b;
  LoadBytes(b, WzFile(3, 3, {4, 1, 1, 2, 3, 3}));
  // Rows: (1 1 1) (1 1 2) (2 3 3).
  EXPECT_EQ(b.GetIndex(1, 1), 1);
  EXPECT_EQ(b.GetIndex(2, 1), 2);
  EXPECT_EQ(b.GetIndex(0, 2), 2);
  EXPECT_EQ(b.GetIndex(2, 2), 3);
  // One pixel wide: one pair fills every row.
  TWZ2Bitmap c;
  LoadBytes(c, WzFile(1, 500, {1, 4}));
  EXPECT_EQ(c.GetIndex(0, 499), 4);
}

TEST(Wz, RoundTrips) {
  for (int w : {1, 2, 5, 256, 3000}) {
    TBitmap src = test::Indexed(w, 4, pf8bit);
    TWZ1Bitmap a;
    a.Assign(src);
    TWZ1Bitmap ra;
    LoadBytes(ra, SaveBytes(a));
    EXPECT_EQ(ra.ToRGB(), src.ToRGB()) << w;
    // WZ2 keeps every pixel but the first of rows 1 on, which repeats the
    // last pixel of the row above.
    TWZ2Bitmap b;
    b.Assign(src);
    TWZ2Bitmap rb;
    LoadBytes(rb, SaveBytes(b));
    TBitmap want(src);
    for (int y = 1; y < want.GetHeight(); ++y) want.SetIndex(0, y, want.GetIndex(w - 1, y - 1));
    EXPECT_EQ(rb.ToRGB(), want.ToRGB()) << w;
  }
  // A 24-bit picture goes through the toolkit's 8-bit conversion.
  TBitmap g = test::Gradient(20, 10);
  TWZ1Bitmap c;
  c.Assign(g);
  TWZ1Bitmap rc;
  LoadBytes(rc, SaveBytes(c));
  TBitmap want(g);
  want.SetPixelFormat(pf8bit);
  EXPECT_EQ(rc.ToRGB(), want.ToRGB());
}

TEST(Wz, ShortFilesAndMessages) {
  TWZ1Bitmap a;
  a.SetSize(2, 2);
  EXPECT_EQ(ErrorOf([&] { LoadBytes(a, WzFile(3, 2, {3, 1})); }), msg::kReadError);
  EXPECT_EQ(a.GetWidth(), 2);
  // 16384 x 4096 promised by a 1030-byte file: nothing of that size is made;
  // 65535 x 65535 is past the picture limit.
  EXPECT_EQ(ErrorOf([&] { LoadBytes(a, WzFile(16384, 4096, {255, 1})); }), msg::kReadError);
  EXPECT_EQ(ErrorOf([&] { LoadBytes(a, WzFile(65535, 65535, {255, 1})); }), "Out of system resources");
  TWZ1 wz;
  EXPECT_EQ(ErrorOf([&] { wz.Decode(nullptr); }), "WZ file not found");
  int calls = 0;
  SetMessagePump([&] { ++calls; });
  TWZ2Bitmap b;
  LoadBytes(b, WzFile(2, 6, {12, 0}));
  SetMessagePump(nullptr);
  EXPECT_EQ(calls, 6);
}

}  // namespace
}  // namespace kestrane
