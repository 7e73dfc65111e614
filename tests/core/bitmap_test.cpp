// TBitmap, TGraphic and the picture registry: formats, palettes, resizing,
// conversions, drawing and the BMP file form.
#include "core/bitmap.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/core_messages.h"
#include "core/graphic_messages.h"
#include "core/icon.h"
#include "core/stream.h"

namespace kestrane {
namespace {

// The seven formats that the per-format tests loop over.
const TPixelFormat kAllFormats[] = {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit};

// A test picture: colours that every format keeps exactly (black, white and
// the primaries survive 1 bit only as black/white).
TBitmap Pattern(int w, int h, TPixelFormat f) {
  // The pattern is white where (x + y) % 3 == 0 and black elsewhere.
  TBitmap b(w, h, f);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, ((x + y) % 3 == 0) ? clWhite : clBlack);
  return b;
}

// Serialises through the graphic's own SaveToStream and takes the stream's buffer.
std::vector<uint8_t> SaveBytes(TGraphic& g) {
  TMemoryStream s;
  g.SaveToStream(s);
  return s.TakeBytes();
}

TEST(Bitmap, NewBitmapIsZeroAndRowsArePadded) {
  TBitmap b(3, 2, pf24bit);
  EXPECT_EQ(b.GetWidth(), 3);
  EXPECT_EQ(b.GetHeight(), 2);
  // 3 pixels x 3 bytes = 9, padded up to 12: rows round up to a multiple of 4 bytes. Likewise 9
  // bits give 2 bytes, so 4; 9 nibbles give 5 bytes, so 8; 3 x 2 = 6 gives 8; and 3 x 4 = 12 stays
  // 12.
  EXPECT_EQ(b.RowBytes(), 12);
  EXPECT_EQ(b.GetPixel(2, 1), clBlack);
  EXPECT_EQ(TBitmap::RowBytesFor(9, pf1bit), 4);
  EXPECT_EQ(TBitmap::RowBytesFor(9, pf4bit), 8);
  EXPECT_EQ(TBitmap::RowBytesFor(3, pf15bit), 8);
  EXPECT_EQ(TBitmap::RowBytesFor(3, pf32bit), 12);
  EXPECT_TRUE(TBitmap().GetEmpty());
}

TEST(Bitmap, ScanLineIsTopDownAndChecked) {
  TBitmap b(2, 2, pf24bit);
  b.SetPixel(1, 0, RGBColor(10, 20, 30));
  const uint8_t* row0 = b.ScanLine(0);
  // 24-bit pixels are stored blue, green, red, so pixel 1 starts at byte 3 with blue 30.
  EXPECT_EQ(row0[3], 30);
  EXPECT_EQ(row0[4], 20);
  EXPECT_EQ(row0[5], 10);
  try {
    // Row 2 of a 2-row bitmap is out of range, and so is row -1.
    b.ScanLine(2);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_STREQ(e.what(), msg::kScanLine);
  }
  EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
}

TEST(Bitmap, PixelsInEveryFormat) {
  for (TPixelFormat f : kAllFormats) {
    // Width 9 makes the last pixel cross a byte boundary in the 1-bit and 4-bit formats. x = 9
    // lies outside and reads CLR_INVALID.
    TBitmap b(9, 3, f);
    b.SetPixel(8, 2, clWhite);
    b.SetPixel(0, 0, clWhite);
    EXPECT_EQ(b.GetPixel(8, 2), clWhite) << f;
    EXPECT_EQ(b.GetPixel(0, 0), clWhite) << f;
    EXPECT_EQ(b.GetPixel(7, 2), clBlack) << f;
    EXPECT_EQ(b.GetPixel(9, 0), CLR_INVALID);
  }
  TBitmap c(1, 1, pf15bit);
  c.SetPixel(0, 0, RGBColor(255, 128, 8));
  // Fifteen-bit storage keeps five bits per channel. The expected values fit widening each as (v5
  // << 3) | (v5 >> 2): 128 → 16 → 132, 255 → 31 → 255, 8 → 1 → 8.
  EXPECT_EQ(c.GetPixel(0, 0), RGBColor(255, 132, 8));
}

TEST(Bitmap, ResizeKeepsTopLeft) {
  for (TPixelFormat f : kAllFormats) {
    TBitmap b = Pattern(11, 5, f);
    TBitmap orig(b);
    // Shrinking then growing keeps only the top-left 6 x 3, and the newly added area reads black.
    b.SetSize(6, 3);
    b.SetSize(13, 7);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 13; ++x) {
        COLORREF want = (x < 6 && y < 3) ? orig.GetPixel(x, y) : clBlack;
        ASSERT_EQ(b.GetPixel(x, y), want) << f << " " << x << "," << y;
      }
  }
}

TEST(Bitmap, PaletteAndIndexedToTrueColour) {
  TBitmap b(2, 1, pf8bit);
  TPalette p(256);
  p[7] = {1, 2, 3, 0};
  p[9] = {200, 100, 50, 0};
  b.SetPalette(p);
  b.ScanLine(0)[0] = 7;
  b.ScanLine(0)[1] = 9;
  EXPECT_EQ(b.GetPixel(1, 0), RGBColor(200, 100, 50));
  // Converting to 24 bits resolves each index through the palette and then drops the palette.
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(b.GetPixel(0, 0), RGBColor(1, 2, 3));
  EXPECT_EQ(b.GetPixel(1, 0), RGBColor(200, 100, 50));
  EXPECT_TRUE(b.GetPalette().empty());
}

TEST(Bitmap, PaletteShorterThanIndicesReadsBlack) {
  TBitmap b(1, 1, pf8bit);
  // The palette has one entry, and index 5 has none, so the pixel reads black.
  b.SetPalette({{9, 9, 9, 0}});
  b.ScanLine(0)[0] = 5;
  EXPECT_EQ(b.GetPixel(0, 0), clBlack);
}

TEST(Bitmap, To8BitUsesHalftoneAndNearestColour) {
  TBitmap b(3, 1, pf24bit);
  b.SetPixel(0, 0, RGBColor(255, 0, 0));
  b.SetPixel(1, 0, RGBColor(52, 100, 150));
  b.SetPixel(2, 0, RGBColor(120, 121, 119));
  b.SetPixelFormat(pf8bit);
  // Converting true colour to 8 bits installs the halftone palette. Pure red exists in it exactly,
  // while (52, 100, 150) snaps to (51, 102, 153).
  EXPECT_EQ(b.GetPalette(), TBitmap::HalftonePalette());
  EXPECT_EQ(b.GetPixel(0, 0), RGBColor(255, 0, 0));
  EXPECT_EQ(b.GetPixel(1, 0), RGBColor(51, 102, 153));
  // The nearest of all 256 entries, checked against a plain search.
  for (int r = 0; r < 256; r += 7)
    for (int g = 0; g < 256; g += 11)
      for (int bl = 0; bl < 256; bl += 13)
        ASSERT_EQ(TBitmap::NearestHalftoneIndex(r, g, bl),
                  TBitmap::NearestIndex(TBitmap::HalftonePalette(), RGBColor(r, g, bl)));
}

TEST(Bitmap, IndexedToIndexedKeepsIndicesWhenThePaletteFits) {
  TBitmap b(4, 1, pf4bit);
  TPalette p = {{1, 1, 1, 0}, {2, 2, 2, 0}, {3, 3, 3, 0}};
  b.SetPalette(p);
  // SetIndex writes the palette index directly, without any colour matching.
  b.SetIndex(3, 0, 2);
  // The three-entry palette fits in 8 bits, so both the palette and the stored indices carry over
  // unchanged.
  b.SetPixelFormat(pf8bit);
  EXPECT_EQ(b.GetPalette(), p);
  EXPECT_EQ(b.ScanLine(0)[3], 2);
  EXPECT_EQ(b.GetPixel(3, 0), RGBColor(3, 3, 3));
}

TEST(Bitmap, DrawHonoursTransparency) {
  TBitmap dst(4, 4, pf24bit);
  dst.Fill(RGBColor(0, 0, 255));
  TBitmap src(2, 2, pf24bit);
  src.SetPixel(0, 0, RGBColor(255, 0, 0));
  // With black transparent, only the red pixel at (0, 0) lands on the target, at (1, 1), while (2,
  // 2) stays blue.
  src.SetTransparentColor(clBlack);
  src.SetTransparent(true);
  dst.Draw(1, 1, src);
  EXPECT_EQ(dst.GetPixel(1, 1), RGBColor(255, 0, 0));
  EXPECT_EQ(dst.GetPixel(2, 2), RGBColor(0, 0, 255));
  src.SetTransparent(false);
  // Drawn opaque at (3, 3), only the source's top-left pixel falls inside the 4 x 4 target.
  dst.Draw(3, 3, src);  // clipped
  EXPECT_EQ(dst.GetPixel(3, 3), RGBColor(255, 0, 0));
}

TEST(Bitmap, TransparentColorAutoIsBottomLeft) {
  TBitmap b(2, 2, pf24bit);
  b.SetPixel(0, 1, RGBColor(5, 6, 7));
  // Without a fixed colour, the transparent colour is read from the bottom-left pixel (0, h - 1).
  // Setting a colour switches the mode to tmFixed.
  EXPECT_EQ(b.GetTransparentColor(), RGBColor(5, 6, 7));
  b.SetTransparentColor(clWhite);
  EXPECT_EQ(b.GetTransparentMode(), tmFixed);
  EXPECT_EQ(b.GetTransparentColor(), clWhite);
}

TEST(Bitmap, StretchDrawNearest) {
  TBitmap src(2, 1, pf24bit);
  src.SetPixel(0, 0, RGBColor(10, 0, 0));
  src.SetPixel(1, 0, RGBColor(20, 0, 0));
  TBitmap dst(4, 2, pf24bit);
  // Doubling both sides makes each source pixel fill a 2 x 2 block.
  dst.StretchDraw(Rect(0, 0, 4, 2), src);
  EXPECT_EQ(dst.GetPixel(0, 0), RGBColor(10, 0, 0));
  EXPECT_EQ(dst.GetPixel(1, 1), RGBColor(10, 0, 0));
  EXPECT_EQ(dst.GetPixel(2, 0), RGBColor(20, 0, 0));
  EXPECT_EQ(dst.GetPixel(3, 1), RGBColor(20, 0, 0));
  // Halving takes every other pixel; an indexed target gets nearest colours.
  TBitmap big = Pattern(8, 8, pf24bit), half(4, 4, pf8bit);
  half.StretchDraw(Rect(0, 0, 4, 4), big);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(half.GetPixel(x, y), big.GetPixel(2 * x + 1, 2 * y + 1));
}

TEST(Bitmap, BmpRoundTripEveryFormat) {
  for (TPixelFormat f : kAllFormats) {
    TBitmap b = Pattern(13, 5, f);
    // The 8-bit pattern gets the halftone palette before saving.
    if (f == pf8bit) b.SetPalette(TBitmap::HalftonePalette());
    std::vector<uint8_t> bytes = SaveBytes(b);
    TBitmap c;
    TMemoryStream s(bytes);
    c.LoadFromStream(s);
    // Loading consumes exactly the bytes that were saved.
    EXPECT_EQ(s.GetPosition(), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(c.GetPixelFormat(), f);
    EXPECT_EQ(c.ToRGB(), b.ToRGB()) << f;
    EXPECT_EQ(bytes[0], 'B');
    // Written bottom-up: the last row of the file is row 0.
    size_t stride = b.RowBytes();
    EXPECT_EQ(0, std::memcmp(bytes.data() + bytes.size() - stride, b.ScanLine(0), stride));
  }
}

TEST(Bitmap, BmpHeaderLayout) {
  TBitmap b(3, 2, pf8bit);
  std::vector<uint8_t> v = SaveBytes(b);
  // 14-byte file header, 40-byte info header, 256 four-byte palette entries, and 2 rows of 3
  // pixels padded to 4 bytes each.
  ASSERT_EQ(v.size(), 14u + 40 + 1024 + 8);
  // The pixel data starts at 14 + 40 + 1024 = 1078.
  EXPECT_EQ(v[10] | (v[11] << 8), 1078);
  EXPECT_EQ(v[14], 40);
  EXPECT_EQ(v[28], 8);
}

std::vector<uint8_t> BmpHeader(int w, int h, int bits, uint32_t clr_used, size_t extra) {
  // Writes a 54-byte file and info header: the BM signature, header size 40 at 14, width at 18,
  // height at 22, one plane at 26, bit depth at 28 and colours used at 46. Extra zero bytes
  // follow. The compression at 30 and the data offset at 10 stay zero.
  std::vector<uint8_t> v(54 + extra, 0);
  v[0] = 'B';
  v[1] = 'M';
  v[14] = 40;
  std::memcpy(&v[18], &w, 4);
  std::memcpy(&v[22], &h, 4);
  v[26] = 1;
  v[28] = static_cast<uint8_t>(bits);
  std::memcpy(&v[46], &clr_used, 4);
  return v;
}

// BmpHeader with the header size, compression or bytes changed.
std::vector<uint8_t> WithHeaderSize(std::vector<uint8_t> v, uint8_t header_size) {
  v[14] = header_size;
  return v;
}
std::vector<uint8_t> WithCompression(std::vector<uint8_t> v, uint8_t compression) {
  v[30] = compression;
  return v;
}

// Each rejection keeps the user's message and names the check it failed (the
// reason that --verbose, the log and the error box's details show).
TEST(Bitmap, BadBmpHeaders) {
  struct Case {
    std::vector<uint8_t> data;
    const char* message;
    const char* reason;
  } cases[] = {
      {{'B', 'X', 0}, msg::kInvalidBitmap, "too short for any header"},
      {std::vector<uint8_t>(30, 0), msg::kInvalidBitmap, "no BM signature"},
      {WithHeaderSize(BmpHeader(4, 4, 24, 0, 100), 13), msg::kInvalidBitmap, "unknown header size"},
      {WithHeaderSize(BmpHeader(4, 4, 24, 0, 0), 124), msg::kInvalidBitmap, "headers cut short"},
      {WithCompression(WithHeaderSize(BmpHeader(4, 4, 24, 0, 100), 64), 3), msg::kInvalidBitmap,
       "OS/2 Huffman or RLE24 compression"},
      {BmpHeader(-4, 4, 24, 0, 100), msg::kInvalidBitmap, "width or height out of range"},
      {BmpHeader(4, (1 << 24) + 1, 24, 0, 100), msg::kInvalidBitmap, "width or height out of range"},
      {BmpHeader(4, 4, 7, 0, 100), msg::kInvalidBitmap, "unsupported bit depth"},
      {WithCompression(BmpHeader(4, 4, 8, 0, 1100), 3), msg::kInvalidBitmap, "compression does not fit the bit depth"},
      {WithCompression(BmpHeader(4, 4, 16, 0, 100), 1), msg::kInvalidBitmap, "compression does not fit the bit depth"},
      {WithCompression(BmpHeader(4, -4, 8, 2, 100), 1), msg::kInvalidBitmap, "top-down RLE picture"},
      {BmpHeader(4, 4, 8, 300, 2000), msg::kInvalidBitmap, "colour table of more than 256 entries"},
      {BmpHeader(4, 4, 8, 200, 100), msg::kInvalidBitmap, "colour table beyond the end of the file"},
      {WithCompression(BmpHeader(30000, 30000, 8, 2, 8 + 10), 1), msg::kInvalidBitmap,
       "RLE data too short for the picture size"},
      {BmpHeader(65535, 65535, 24, 0, 46), msg::kReadError, ""},  // rows not there: nothing allocated
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.reason);
    TBitmap b(1, 1, pf24bit);
    TMemoryStream s(c.data);
    try {
      b.LoadFromStream(s);
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
      EXPECT_EQ(e.Reason(), c.reason);
    }
    // A failed load leaves the previous 1 x 1 bitmap in place.
    EXPECT_EQ(b.GetWidth(), 1);  // unchanged
  }
}

TEST(Bitmap, ReadsTopDownAndBitfieldsBmp) {
  // 2 x 2 top-down 32-bit with bit fields in another order (R in the low byte).
  std::vector<uint8_t> v = BmpHeader(2, -2, 32, 0, 12 + 16);
  // Compression 3 means bit fields. The data offset is 66, which is 54 plus the 12 bytes of masks.
  v[30] = 3;
  v[10] = 66;
  uint32_t masks[3] = {0xFF, 0xFF00, 0xFF0000};
  std::memcpy(&v[54], masks, 12);
  uint8_t px[16] = {10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 0};
  std::memcpy(&v[66], px, 16);
  TBitmap b;
  TMemoryStream s(v);
  b.LoadFromStream(s);
  // The negative height stores rows top-down, so the first stored row is row 0. The masks put red
  // in the low byte, so bytes 10, 20, 30 read as red, green, blue.
  EXPECT_EQ(b.GetPixel(0, 0), RGBColor(10, 20, 30));
  EXPECT_EQ(b.GetPixel(1, 1), RGBColor(1, 2, 3));
}

TEST(Bitmap, ReadsRle8) {
  // Two colour entries take 8 bytes and the RLE stream 10 bytes, so the data offset is 54 + 8 =
  // 62.
  std::vector<uint8_t> v = BmpHeader(4, 2, 8, 2, 8 + 10);
  v[30] = 1;
  v[10] = 62;
  v[54] = 0;
  v[55] = 0;
  v[56] = 255;                                       // entry 0 red (B, G, R, 0)
  v[58] = 255;                                       // entry 1 blue
  uint8_t rle[10] = {4, 1, 0, 0, 2, 0, 0, 0, 0, 1};  // bottom row blue, top row two red
  std::memcpy(&v[62], rle, 10);
  TBitmap b;
  TMemoryStream s(v);
  b.LoadFromStream(s);
  // Rows run bottom-up, so the first run of four blue pixels fills y = 1, and the two red pixels
  // fill x = 0 and 1 of y = 0.
  EXPECT_EQ(b.GetPixel(0, 1), RGBColor(0, 0, 255));
  EXPECT_EQ(b.GetPixel(1, 0), RGBColor(255, 0, 0));
}

TEST(Bitmap, AssignAndCopies) {
  TBitmap a = Pattern(5, 4, pf4bit);
  TBitmap b;
  // Assign copies both the pixels and the 4-bit format; AssignTo copies in the other direction,
  // into c.
  b.Assign(a);
  EXPECT_EQ(b.ToRGB(), a.ToRGB());
  EXPECT_EQ(b.GetPixelFormat(), pf4bit);
  TBitmap c;
  a.AssignTo(c);
  EXPECT_EQ(c.ToRGB(), a.ToRGB());
}

TEST(Bitmap, HugeSizeRefused) {
  // Sides beyond the picture limit are refused even without pixels: a 0 x 16
  // million bitmap has nothing to hold but millions of rows to loop over.
  const std::pair<int, int> sizes[] = {{100000, 100000}, {0, 16000000}, {16000000, 0}, {16385, 1}};
  for (auto [w, h] : sizes) {
    TBitmap b;
    try {
      b.SetSize(w, h);
      ADD_FAILURE() << w << " x " << h;
    } catch (const EOutOfResources& e) {
      EXPECT_STREQ(e.what(), msg::kOutOfResources);
    }
    // A refused SetSize leaves the bitmap empty.
    EXPECT_TRUE(b.GetEmpty());
  }
  TBitmap edge;
  edge.SetSize(0, 16384);
  EXPECT_EQ(edge.GetHeight(), 16384);
}

TEST(Picture, RegistryHasTheToolkitClasses) {
  // Extension lookup ignores letter case and a leading dot.
  std::optional<TFileFormat> f = TPicture::FindFileFormat(".BmP");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->description, "Bitmaps");
  EXPECT_EQ(f->class_name, "TBitmap");
  EXPECT_TRUE(TPicture::FindFileFormat("ico"));
  EXPECT_FALSE(TPicture::FindFileFormat("xyz"));
  EXPECT_FALSE(TPicture::FindFileFormat(""));
  std::string filter = TPicture::GraphicFilter();
  EXPECT_NE(filter.find("Bitmaps (*.bmp)|*.bmp"), std::string::npos);
  // The filter string starts with the "All (" entry.
  EXPECT_EQ(filter.rfind("All (", 0), 0u);
}

// A subclass with its own class name, so the registry can create and remove it by that name.
class TTestGraphic : public TBitmap {
 public:
  const char* ClassName() const override { return "TTestGraphic"; }
};

TEST(Picture, RegisterUnregisterAndLoadByExtension) {
  TPicture::RegisterFileFormat<TTestGraphic>("tst", "Test Image");
  auto g = TPicture::CreateGraphic("TST");
  ASSERT_TRUE(g);
  EXPECT_STREQ(g->ClassName(), "TTestGraphic");
  // Unregistering by class name also removes the extension mapped to that class.
  TPicture::UnregisterGraphicClass("TTestGraphic");
  EXPECT_FALSE(TPicture::FindFileFormat("tst"));

  TPicture p;
  try {
    // The unknown-extension error comes back even for a path that does not exist.
    p.LoadFromFile("/nonexistent/x.qqq");
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unknown picture file extension (.qqq)");
  }
}

TEST(Picture, MetafileRefused) {
  TMetafile m;
  TMemoryStream s(std::vector<uint8_t>(100, 0));
  try {
    m.LoadFromStream(s);
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), msg::kInvalidMetafile);
  }
}

TEST(Picture, IconReadsFirstImage) {
  // A 2 x 2 24-bit icon, the top-left pixel masked out.
  TBitmap b(2, 2, pf24bit);
  b.Fill(RGBColor(9, 8, 7));
  TIcon ico;
  ico.Assign(b);
  std::vector<uint8_t> bytes = SaveBytes(ico);
  // Set the mask bit of the top-left pixel (mask rows bottom-up, 4 bytes each).
  bytes[bytes.size() - 4] = 0x80;
  TIcon back;
  TMemoryStream s(bytes);
  back.LoadFromStream(s);
  ASSERT_EQ(back.GetWidth(), 2);
  EXPECT_EQ(back.GetBitmap()->GetPixel(0, 0), clBlack);
  EXPECT_EQ(back.GetBitmap()->GetPixel(1, 1), RGBColor(9, 8, 7));
  // These 6 bytes declare one image but give no directory entry for it, so loading fails.
  TMemoryStream bad(std::vector<uint8_t>{0, 0, 1, 0, 1, 0});
  EXPECT_THROW(back.LoadFromStream(bad), EInvalidGraphic);
  // A PNG image first: the BMP-based one after it is shown.
  std::vector<uint8_t> two(6 + 32, 0);
  two[2] = 1;
  two[4] = 2;
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  // The DIB is the saved icon without its 6-byte header and its one 16-byte entry.
  std::vector<uint8_t> dib(bytes.begin() + 22, bytes.end());
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&two[at], &v, 4); };
  put32(6 + 8, static_cast<uint32_t>(png.size()));
  // Each entry keeps its size at +8 and its offset at +12. The PNG data starts at 38 = 6 + 32, and
  // the DIB follows it.
  put32(6 + 12, 38);
  put32(22 + 8, static_cast<uint32_t>(dib.size()));
  put32(22 + 12, static_cast<uint32_t>(38 + png.size()));
  two.insert(two.end(), png.begin(), png.end());
  two.insert(two.end(), dib.begin(), dib.end());
  TIcon second;
  TMemoryStream s2(two);
  second.LoadFromStream(s2);
  EXPECT_EQ(second.GetBitmap()->GetPixel(1, 1), RGBColor(9, 8, 7));
  EXPECT_EQ(second.ImageCount(), 2);
}

}  // namespace
}  // namespace kestrane
