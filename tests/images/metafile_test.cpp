// WMF and EMF pictures: the fixtures of metafile_fixtures/ (made by its
// make.sh with Inkscape and libEMF) against the peers' renderings kept beside
// them, the header's size and mapping on files built here, and hostile files
// refused in the program's words.
#include "images/metafile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "core/graphic.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "images/images_messages.h"
#include "images/metafile_player.h"
#include "images/picture_formats.h"
#include "images/png.h"
#include "test_util.h"

namespace kestrane {
namespace {

const std::string kFixtures = std::string(KESTRANE_SOURCE_DIR) + "/tests/images/metafile_fixtures/";

std::string Reason(const char* reason) { return Format(msg::kMetafileError, reason); }

// ---------------------------------------------------------------- builders

void Put16(std::vector<uint8_t>& v, int x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, int64_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
}

// A WMF written record by record; parameters are 16-bit words in the order
// the file keeps them (the last argument of the call first).
struct Wmf {
  std::vector<uint8_t> records;
  int objects = 4;
  void Record(int function, std::initializer_list<int> words) {
    Put32(records, 3 + static_cast<int64_t>(words.size()));
    Put16(records, function);
    for (int w : words) Put16(records, w);
  }
  void Raw(int function, const std::vector<uint8_t>& params, uint32_t size_words) {
    Put32(records, size_words);
    Put16(records, function);
    records.insert(records.end(), params.begin(), params.end());
  }
  std::vector<uint8_t> Bytes(bool placeable, int left = 0, int top = 0, int right = 0, int bottom = 0,
                             int inch = 0) const {
    std::vector<uint8_t> v;
    if (placeable) {
      Put32(v, 0x9AC6CDD7);
      Put16(v, 0);
      for (int x : {left, top, right, bottom, inch}) Put16(v, x);
      Put32(v, 0);
      Put16(v, 0);
    }
    Put16(v, 1);
    Put16(v, 9);
    Put16(v, 0x300);
    Put32(v, static_cast<int64_t>(9 + records.size() / 2 + 3));
    Put16(v, objects);
    Put32(v, 0);
    Put16(v, 0);
    v.insert(v.end(), records.begin(), records.end());
    Put32(v, 3);
    Put16(v, 0);
    return v;
  }
  // The calls most tests need: a null pen, a solid brush, a rectangle.
  void SolidRect(int left, int top, int right, int bottom, uint32_t colour) {
    Record(0x02FA, {5, 0, 0, 0, 0});  // CreatePenIndirect PS_NULL
    Record(0x02FC, {0, static_cast<int>(colour & 0xFFFF), static_cast<int>(colour >> 16), 0});
    Record(0x012D, {0});
    Record(0x012D, {1});
    Record(0x041B, {bottom, right, top, left});
  }
};

// An EMF: the header (frame in 0.01 mm, reference device in pixels and
// millimetres) and records of 32-bit values.
struct Emf {
  std::vector<uint8_t> records;
  int handles = 8;
  void Record(uint32_t type, std::initializer_list<int64_t> values) { Record(type, std::vector<int64_t>(values)); }
  void Record(uint32_t type, const std::vector<int64_t>& values) {
    Put32(records, type);
    Put32(records, 8 + 4 * static_cast<int64_t>(values.size()));
    for (int64_t x : values) Put32(records, x);
  }
  std::vector<uint8_t> Bytes(int fl, int ft, int fr, int fb, int dev_x = 1000, int dev_y = 1000, int mm_x = 100,
                             int mm_y = 100) const {
    std::vector<uint8_t> v;
    Put32(v, 1);
    Put32(v, 88);
    for (int x : {0, 0, 0, 0, fl, ft, fr, fb}) Put32(v, x);
    Put32(v, 0x464D4520);
    Put32(v, 0x10000);
    Put32(v, static_cast<int64_t>(88 + records.size() + 20));
    Put32(v, 0);
    Put16(v, handles);
    Put16(v, 0);
    for (int x : {0, 0, 0, dev_x, dev_y, mm_x, mm_y}) Put32(v, x);
    v.insert(v.end(), records.begin(), records.end());
    for (int64_t x : {14, 20, 0, 0, 20}) Put32(v, x);
    return v;
  }
  void SolidRect(int left, int top, int right, int bottom, uint32_t colour) {
    Record(39, {1, 0, colour, 0});      // CreateBrushIndirect
    Record(37, {1});                    // SelectObject
    Record(37, {int64_t{0x80000008}});  // NULL_PEN
    Record(43, {left, top, right, bottom});
  }
};

TBitmap Play(const std::vector<uint8_t>& bytes) {
  TMetafileImage m;
  test::LoadBytes(m, bytes);
  return m;
}

uint8_t Alpha(const TBitmap& b, int x, int y) { return b.ScanLine(y)[4 * x + 3]; }

// ---------------------------------------------------------------- the peers

struct Agreement {
  double overlap = 0;  // drawn in both / drawn in either
  double colour = 0;   // mean difference per channel where both drew
};

// Where a picture is drawn: alpha at least half, or with ink, a colour away
// from white once laid on white (for a peer that paints its canvas white
// first, as wmf2gd does, and for text, whose white background would
// otherwise outweigh the glyphs).
bool Drawn(const uint8_t* px, bool ink) { return px[3] >= 128 && (!ink || std::min({px[0], px[1], px[2]}) < 224); }

void OnWhite(TBitmap& b) {
  for (int y = 0; y < b.GetHeight(); ++y) {
    uint8_t* p = b.ScanLine(y);
    for (int x = 0; x < b.GetWidth(); ++x, p += 4) {
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255);
      p[3] = 255;
    }
  }
}

// Over the area both pictures cover; colours compare where both drew.
Agreement Compare(const TBitmap& ours, const TBitmap& peer, bool ink, int rows) {
  TBitmap a(ours), b(peer);
  a.SetPixelFormat(pf32bit);
  b.SetPixelFormat(pf32bit);
  if (ink) {
    OnWhite(a);
    OnWhite(b);
  }
  int64_t both = 0, either = 0;
  double diff = 0;
  for (int y = 0; y < std::min({a.GetHeight(), b.GetHeight(), rows > 0 ? rows : a.GetHeight()}); ++y) {
    const uint8_t* p = a.ScanLine(y);
    const uint8_t* q = b.ScanLine(y);
    for (int x = 0; x < std::min(a.GetWidth(), b.GetWidth()); ++x) {
      const bool da = Drawn(p + 4 * x, ink), db = Drawn(q + 4 * x, ink);
      either += da || db;
      if (da && db) {
        ++both;
        for (int c = 0; c < 3; ++c) diff += std::abs(p[4 * x + c] - q[4 * x + c]);
      }
    }
  }
  return {either ? double(both) / either : 1, both ? diff / (3.0 * both) : 0};
}

struct PeerCase {
  const char* file;
  const char* reference;  // a rendering kept beside it
  bool ink;
  int rows;  // the top rows compared (0: all)
  double min_overlap;
  double max_colour;
};

class MetafilePeer : public testing::TestWithParam<PeerCase> {};

TEST_P(MetafilePeer, AgreesWithTheReferenceRendering) {
  const PeerCase& c = GetParam();
  TMetafileImage ours;
  ours.LoadFromFile(kFixtures + c.file);
  TPNGImage reference;
  reference.LoadFromFile(kFixtures + c.reference);
  // The header's size at 96 dpi is the size the peers were asked for (wmf2gd)
  // or chose themselves (Inkscape). The source drawing is whole pixels, the
  // EMF frame whole millimetres: a pixel more.
  const bool drawing =
      ExtractFileExt(c.reference) == ".png" && std::string(c.reference).find(".svg.") != std::string::npos;
  EXPECT_NEAR(ours.GetWidth(), reference.GetWidth(), drawing ? 1 : 0) << c.reference;
  EXPECT_NEAR(ours.GetHeight(), reference.GetHeight(), drawing ? 1 : 0) << c.reference;
  const Agreement a = Compare(ours, reference, c.ink, c.rows);
  EXPECT_GE(a.overlap, c.min_overlap) << c.reference;
  EXPECT_LE(a.colour, c.max_colour) << c.reference;
}

// wmf2gd's pictures are opaque (it paints its canvas white first) and are
// compared by ink. libwmf's gd back end draws every wide line about a pixel
// wider on each side than its pen (Inkscape and we keep the pen's width), so
// the strokes fixture is held to Inkscape's reading of the WMF as well.
// Text is compared by ink with looser bounds (two font engines): the
// peers place the bold second line of text.svg differently (Inkscape's EMF
// and WMF import 7 pixels below the drawing's baseline, libwmf 2 pixels
// above it, in its URW faces), so the text fixtures are held to the source
// drawing as Inkscape draws it, and to the peers on the first line only
// (libwmf's URW face differs from DejaVu: looser still).
INSTANTIATE_TEST_SUITE_P(Fixtures, MetafilePeer,
                         testing::Values(PeerCase{"shapes.wmf", "shapes.wmf.png", true, 0, 0.95, 8},
                                         PeerCase{"shapes.wmf", "shapes.wmf.inkscape.png", false, 0, 0.95, 8},
                                         PeerCase{"shapes.emf", "shapes.emf.png", false, 0, 0.95, 8},
                                         PeerCase{"strokes.wmf", "strokes.wmf.png", true, 0, 0.75, 25},
                                         PeerCase{"strokes.wmf", "strokes.wmf.inkscape.png", false, 0, 0.95, 12},
                                         PeerCase{"strokes.emf", "strokes.emf.png", false, 0, 0.95, 12},
                                         PeerCase{"picture.wmf", "picture.wmf.png", true, 0, 0.95, 8},
                                         PeerCase{"picture.wmf", "picture.wmf.inkscape.png", false, 0, 0.95, 8},
                                         PeerCase{"picture.emf", "picture.emf.png", false, 0, 0.95, 8},
                                         PeerCase{"clip.wmf", "clip.wmf.png", true, 0, 0.95, 8},
                                         PeerCase{"clip.wmf", "clip.wmf.inkscape.png", false, 0, 0.95, 8},
                                         PeerCase{"clip.emf", "clip.emf.png", false, 0, 0.95, 8},
                                         PeerCase{"emf_paths.emf", "emf_paths.emf.png", false, 0, 0.95, 10},
                                         PeerCase{"inset.wmf", "inset.wmf.inkscape.png", false, 0, 0.95, 8},
                                         PeerCase{"inset.emf", "inset.emf.png", false, 0, 0.95, 8},
                                         PeerCase{"text.wmf", "text.svg.png", true, 0, 0.90, 25},
                                         PeerCase{"text.emf", "text.svg.png", true, 0, 0.90, 25},
                                         PeerCase{"text.wmf", "text.wmf.png", true, 30, 0.60, 60},
                                         PeerCase{"text.wmf", "text.wmf.inkscape.png", true, 30, 0.80, 30},
                                         PeerCase{"text.emf", "text.emf.png", true, 30, 0.80, 30}));

// libwmf stretches the box of what was drawn over its whole picture; the
// system's player (and ours) maps the placeable box. inset.svg draws a
// rectangle from 25 % to 75 % of its width, away from the box's edges.
TEST(MetafilePeer, FollowsTheHeaderWhereLibwmfStretchesTheDrawing) {
  TMetafileImage ours;
  ours.LoadFromFile(kFixtures + "inset.wmf");
  TPNGImage libwmf;
  libwmf.LoadFromFile(kFixtures + "inset.wmf.png");
  ASSERT_EQ(ours.GetWidth(), 64);
  EXPECT_EQ(libwmf.GetPixel(1, 1), RGBColor(32, 96, 192));  // libwmf: blue to the corner
  EXPECT_EQ(Alpha(ours, 1, 1), 0);                          // ours: nothing drawn there
  EXPECT_EQ(ours.GetPixel(32, 28), RGBColor(32, 96, 192));
  EXPECT_LT(Compare(ours, libwmf, true, 0).overlap, 0.3);
}

// ---------------------------------------------------------------- size and mapping

// The first and last column with ink along a row, as fractions of the width.
std::pair<double, double> InkAcross(const TBitmap& b, int y) {
  int first = -1, last = -1;
  for (int x = 0; x < b.GetWidth(); ++x)
    if (Alpha(b, x, y) >= 128) {
      if (first < 0) first = x;
      last = x + 1;
    }
  return {double(first) / b.GetWidth(), double(last) / b.GetWidth()};
}

struct PlaceableCase {
  int left, top, right, bottom, inch;
  int width, height;  // expected picture
};

// A rectangle drawn from 10 % to 60 % of the box covers 10 % to 60 % of the
// picture whatever the box's place and units.
TEST(MetafileMapping, PlaceableBoxAndUnitsPerInch) {
  for (const PlaceableCase& c :
       {PlaceableCase{0, 0, 100, 100, 50, 192, 192}, PlaceableCase{1000, 2000, 1100, 2050, 25, 384, 192},
        PlaceableCase{-400, -400, 1040, 320, 1440, 96, 48}}) {
    const int bw = c.right - c.left, bh = c.bottom - c.top;
    Wmf wmf;
    wmf.SolidRect(c.left + bw / 10, c.top + bh / 10, c.left + 6 * bw / 10, c.top + 6 * bh / 10, 0x0000FF);
    const TBitmap b = Play(wmf.Bytes(true, c.left, c.top, c.right, c.bottom, c.inch));
    ASSERT_EQ(b.GetWidth(), c.width);
    ASSERT_EQ(b.GetHeight(), c.height);
    const auto [from, to] = InkAcross(b, c.height * 35 / 100);
    EXPECT_NEAR(from, 0.10, 1.5 / c.width);
    EXPECT_NEAR(to, 0.60, 1.5 / c.width);
    EXPECT_EQ(b.GetPixel(c.width * 35 / 100, c.height * 35 / 100), RGBColor(255, 0, 0));
    // Nothing drawn: transparent.
    EXPECT_EQ(Alpha(b, c.width * 5 / 100, c.height * 5 / 100), 0);
    EXPECT_EQ(Alpha(b, c.width * 35 / 100, c.height * 65 / 100), 0);
  }
}

// The file's own window, once set, is what fills the picture.
TEST(MetafileMapping, WindowSetByTheFileFillsThePicture) {
  Wmf wmf;
  wmf.Record(0x0103, {8});         // SetMapMode anisotropic
  wmf.Record(0x020B, {0, 0});      // SetWindowOrg
  wmf.Record(0x020C, {200, 200});  // SetWindowExt
  wmf.SolidRect(10, 10, 60, 60, 0x00FF00);
  const TBitmap b = Play(wmf.Bytes(true, 0, 0, 100, 100, 96));
  ASSERT_EQ(b.GetWidth(), 100);
  const auto [from, to] = InkAcross(b, 20);
  EXPECT_NEAR(from, 0.05, 0.015);
  EXPECT_NEAR(to, 0.30, 0.015);
}

// Without the placeable header the first window extent gives the size, in
// the units of the mapping mode set before it.
TEST(MetafileMapping, WindowExtentSizesAPlainWmf) {
  struct Case {
    int mode, ext_x, ext_y, width, height;
  };
  for (const Case& c : {Case{8, 300, 150, 300, 150}, Case{6, 1440, 720, 96, 48}, Case{2, 254, 127, 96, 48}}) {
    Wmf wmf;
    wmf.Record(0x0103, {c.mode});
    wmf.Record(0x020C, {c.ext_y, c.ext_x});
    wmf.SolidRect(c.ext_x / 10, c.ext_y / 10, c.ext_x * 6 / 10, c.ext_y * 6 / 10, 0xFF0000);
    const TBitmap b = Play(wmf.Bytes(false));
    EXPECT_EQ(b.GetWidth(), c.width) << c.mode;
    EXPECT_EQ(b.GetHeight(), c.height) << c.mode;
    const auto [from, to] = InkAcross(b, c.height * 35 / 100);
    EXPECT_NEAR(from, 0.10, 1.5 / c.width) << c.mode;
    EXPECT_NEAR(to, 0.60, 1.5 / c.width) << c.mode;
  }
}

// The frame (0.01 mm) gives the size at 96 dpi; the drawing, in pixels of
// the reference device (here 10 to the millimetre), lands where the frame
// puts it.
TEST(MetafileMapping, EmfFrameOnTheReferenceDevice) {
  struct Case {
    int fl, ft, fr, fb;  // frame
    int rl, rt, rr, rb;  // rectangle, device pixels
    int width, height;
  };
  for (const Case& c :
       {Case{0, 0, 5000, 2500, 50, 25, 300, 150, 189, 94}, Case{1000, 1000, 6000, 3500, 150, 125, 400, 250, 189, 94}}) {
    Emf emf;
    emf.SolidRect(c.rl, c.rt, c.rr, c.rb, 0x00FF00);
    const TBitmap b = Play(emf.Bytes(c.fl, c.ft, c.fr, c.fb));
    ASSERT_EQ(b.GetWidth(), c.width);
    ASSERT_EQ(b.GetHeight(), c.height);
    const auto [from, to] = InkAcross(b, c.height * 35 / 100);
    EXPECT_NEAR(from, 0.10, 1.5 / c.width);
    EXPECT_NEAR(to, 0.60, 1.5 / c.width);
    EXPECT_EQ(b.GetPixel(c.width * 35 / 100, c.height * 35 / 100), RGBColor(0, 255, 0));
    EXPECT_EQ(Alpha(b, c.width * 80 / 100, c.height * 80 / 100), 0);
  }
}

// A frame beyond the picture limit is scaled down to fit it, not refused.
TEST(MetafileMapping, LargeFrameFitsThePictureLimit) {
  Emf emf;
  emf.SolidRect(0, 0, 1000000, 1000000, 0x0000FF);
  const TBitmap b = Play(emf.Bytes(0, 0, 100000000, 2000));
  EXPECT_EQ(b.GetWidth(), PictureLimit().side);
  EXPECT_EQ(b.GetHeight(), 1);
  EXPECT_EQ(b.GetPixel(0, 0), RGBColor(255, 0, 0));
}

// ---------------------------------------------------------------- device context

// A clip set after SaveDC ends at RestoreDC.
TEST(MetafileState, RestoreDCLiftsTheClipSetAfterSaveDC) {
  Wmf wmf;
  wmf.Record(0x001E, {});                           // SaveDC
  wmf.Record(0x0416, {50, 50, 0, 0});               // IntersectClipRect 0,0,50,50
  wmf.Record(0x0127, {static_cast<uint16_t>(-1)});  // RestoreDC -1
  wmf.SolidRect(0, 0, 100, 100, 0xFF0000);
  const TBitmap b = Play(wmf.Bytes(true, 0, 0, 100, 100, 96));
  EXPECT_EQ(b.GetPixel(75, 75), RGBColor(0, 0, 255));

  Wmf clipped;
  clipped.Record(0x0416, {50, 50, 0, 0});
  clipped.SolidRect(0, 0, 100, 100, 0xFF0000);
  const TBitmap c = Play(clipped.Bytes(true, 0, 0, 100, 100, 96));
  EXPECT_EQ(c.GetPixel(25, 25), RGBColor(0, 0, 255));
  EXPECT_EQ(Alpha(c, 75, 75), 0);
}

// Deep SaveDC nesting stops at a ceiling; the states kept still restore.
TEST(MetafileState, SaveDCNestingIsBounded) {
  Emf emf;
  for (int i = 0; i < 5000; ++i) emf.Record(33, {});  // SaveDC
  emf.Record(30, {0, 0, 10, 10});                     // IntersectClipRect
  emf.Record(34, {-5000});                            // RestoreDC
  emf.SolidRect(0, 0, 100, 100, 0xFF0000);
  const TBitmap b = Play(emf.Bytes(0, 0, 1000, 1000));
  EXPECT_EQ(b.GetPixel(b.GetWidth() - 1, b.GetHeight() - 1), RGBColor(0, 0, 255));
}

// Objects past the table the header asks for, or past the fixed ceiling,
// are not kept: selecting them leaves the default white brush.
TEST(MetafileState, ObjectsBeyondTheTableAreNotKept) {
  Wmf wmf;
  wmf.objects = 1;
  wmf.Record(0x02FA, {5, 0, 0, 0, 0});    // the pen takes slot 0
  wmf.Record(0x02FC, {0, 0x00FF, 0, 0});  // no slot left for the red brush
  wmf.Record(0x012D, {0});
  wmf.Record(0x012D, {1});
  wmf.Record(0x041B, {100, 100, 0, 0});
  EXPECT_EQ(Play(wmf.Bytes(true, 0, 0, 100, 100, 96)).GetPixel(50, 50), clWhite);

  Emf emf;
  emf.Record(39, {0x7FFFFFF0, 0, 0x0000FF, 0});  // CreateBrushIndirect far past the ceiling
  emf.Record(37, {0x7FFFFFF0});
  emf.Record(37, {int64_t{0x80000008}});
  emf.Record(43, {0, 0, 1000, 1000});
  EXPECT_EQ(Play(emf.Bytes(0, 0, 1000, 1000)).GetPixel(5, 5), clWhite);
}

// Many large fills stop at the work budget: what was drawn stays, and a
// last fill in red, long past the budget, is never drawn.
TEST(MetafileState, DrawingWorkIsBounded) {
  Wmf wmf;
  wmf.SolidRect(0, 0, 1000, 1000, 0x00FF00);
  for (int i = 0; i < 20000; ++i) wmf.Record(0x041B, {1000, 1000, 0, 0});
  wmf.Record(0x02FC, {0, 0x00FF, 0, 0});  // a red brush in slot 2
  wmf.Record(0x012D, {2});
  wmf.Record(0x041B, {1000, 1000, 0, 0});
  const TBitmap b = Play(wmf.Bytes(true, 0, 0, 1000, 1000, 96));
  EXPECT_EQ(b.GetPixel(500, 500), RGBColor(0, 255, 0));

  // A few fills over the whole picture are well within it.
  Wmf few;
  few.SolidRect(0, 0, 1000, 1000, 0x00FF00);
  for (int i = 0; i < 8; ++i) few.Record(0x041B, {1000, 1000, 0, 0});
  few.Record(0x02FC, {0, 0x00FF, 0, 0});
  few.Record(0x012D, {2});
  few.Record(0x041B, {1000, 1000, 0, 0});
  EXPECT_EQ(Play(few.Bytes(true, 0, 0, 1000, 1000, 96)).GetPixel(500, 500), RGBColor(255, 0, 0));
}

// EMF+ records ride in comments beside the EMF records that draw the same
// picture: they are passed over, as are records of unknown types.
TEST(MetafileState, EmfPlusCommentsAndUnknownRecordsArePassedOver) {
  Emf e;
  // A comment holding an EMF+ header record and a fill of the whole frame
  // in EMF+ terms (whose bytes we never read).
  e.Record(70, {24, 0x2B464D45, 0x000C4001, 12, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF});
  e.Record(999, {1, 2, 3});
  e.SolidRect(0, 0, 50, 100, 0x0000FF);  // the left half of the 10 mm frame
  const TBitmap b = Play(e.Bytes(0, 0, 1000, 1000));
  EXPECT_EQ(b.GetPixel(5, 10), RGBColor(255, 0, 0));
  EXPECT_EQ(Alpha(b, 30, 10), 0);
}

// ---------------------------------------------------------------- drawing

// An EMF whose logical units are hundredths of a 96 x 96 picture: the
// window's 100 units over the 254 reference-device pixels of the frame's
// 25.4 mm.
Emf Percent() {
  Emf e;
  e.Record(17, {8});         // SetMapMode anisotropic
  e.Record(9, {100, 100});   // SetWindowExtEx
  e.Record(11, {254, 254});  // SetViewportExtEx
  return e;
}
TBitmap PlayPercent(const Emf& e) { return Play(e.Bytes(0, 0, 2540, 2540)); }
bool DrawnAt(const TBitmap& b, double x, double y) { return Alpha(b, int(x * 0.96), int(y * 0.96)) >= 128; }

// Arcs, chords and pies run from the start ray to the end ray
// counter-clockwise as seen, or clockwise after SetArcDirection(2).
TEST(MetafileDrawing, ArcsChordsAndPiesFollowTheArcDirection) {
  struct Case {
    uint32_t type;  // 45 Arc, 46 Chord, 47 Pie
    int direction;
    TMetaPoint inside, outside;
  };
  for (const Case& c : {Case{47, 1, {70, 30}, {30, 70}}, Case{47, 2, {30, 70}, {70, 30}},
                        Case{46, 1, {78, 28}, {60, 40}}, Case{46, 2, {60, 40}, {78, 28}},
                        Case{45, 1, {78.3, 21.7}, {21.7, 78.3}}, Case{45, 2, {21.7, 78.3}, {78.3, 21.7}}}) {
    Emf e = Percent();
    e.Record(57, {c.direction});
    e.Record(38, {1, 0, 3, 0, 0x000000});  // CreatePen solid, 3 units
    e.Record(37, {1});
    e.Record(39, {2, 0, 0x0000FF, 0});  // red brush
    e.Record(37, {2});
    e.Record(c.type, {10, 10, 90, 90, 90, 50, 50, 10});
    const TBitmap b = PlayPercent(e);
    EXPECT_TRUE(DrawnAt(b, c.inside.X, c.inside.Y)) << c.type << " direction " << c.direction;
    EXPECT_FALSE(DrawnAt(b, c.outside.X, c.outside.Y)) << c.type << " direction " << c.direction;
  }
}

// A hatched brush draws its lines every 8 pixels; the gaps take the
// background colour when the background mode is opaque, else stay clear.
TEST(MetafileDrawing, HatchedBrushesAndTheBackgroundMode) {
  for (int mode : {1, 2}) {
    Emf e = Percent();
    e.Record(18, {mode});               // SetBkMode
    e.Record(25, {0x00FFFF});           // yellow background
    e.Record(39, {1, 2, 0xFF0000, 4});  // blue HS_CROSS
    e.Record(37, {1});
    e.Record(37, {int64_t{0x80000008}});
    e.Record(43, {0, 0, 100, 100});
    const TBitmap b = PlayPercent(e);
    int lines = 0, gaps = 0;
    for (int x = 8; x < 88; ++x) {
      const COLORREF c = b.GetPixel(x, 50);
      if (c == RGBColor(0, 0, 255)) ++lines;
      if (mode == 1 ? Alpha(b, x, 50) == 0 : c == RGBColor(255, 255, 0)) ++gaps;
    }
    EXPECT_EQ(lines, 10) << mode;  // one vertical line in every 8 columns
    EXPECT_EQ(gaps, 70) << mode;
  }
}

// A DIB pattern brush tiles its picture on the device's pixels.
TEST(MetafileDrawing, DibPatternBrushTiles) {
  // CreateDIBPatternBrushPt: the info header at 32, the bits at 72.
  std::vector<int64_t> v = {1, 0, 32, 40, 72, 16};
  for (int64_t x : {40, 2, 2, 1 | (24 << 16), 0, 16, 0, 0, 0, 0}) v.push_back(x);
  // 2 x 2 at 24 bits, rows of 6 bytes padded to 8, bottom-up: blue, white;
  // then the top row: red, green.
  for (int64_t x : {0xFF0000FFLL, 0x0000FFFFLL, 0x00FF0000LL, 0x000000FFLL}) v.push_back(x);
  Emf e = Percent();
  e.Record(94, v);
  e.Record(37, {1});
  e.Record(37, {int64_t{0x80000008}});
  e.Record(43, {0, 0, 100, 100});
  const TBitmap b = PlayPercent(e);
  EXPECT_EQ(b.GetPixel(10, 10), RGBColor(255, 0, 0));
  EXPECT_EQ(b.GetPixel(11, 10), RGBColor(0, 255, 0));
  EXPECT_EQ(b.GetPixel(10, 11), RGBColor(0, 0, 255));
  EXPECT_EQ(b.GetPixel(11, 11), clWhite);
  EXPECT_EQ(b.GetPixel(41, 61), clWhite);
}

// The 2 x 2 24-bit DIB of the bitmap tests: its info header then its bits,
// bottom-up (blue, white), then the top row (red, green).
std::vector<int64_t> Dib2x2() {
  std::vector<int64_t> v = {40, 2, 2, 1 | (24 << 16), 0, 16, 0, 0, 0, 0};
  for (int64_t x : {0xFF0000FFLL, 0x0000FFFFLL, 0x00FF0000LL, 0x000000FFLL}) v.push_back(x);
  return v;
}

// Each bitmap record draws the DIB upright where it says: red at the top
// left, white at the bottom right. The reference device is the picture's
// own 96 dpi, so device pixels are picture pixels.
TEST(MetafileDrawing, BitmapRecordsDrawTheDibUpright) {
  struct Case {
    const char* what;
    uint32_t type;
    std::vector<int64_t> values;  // the record's fields before the DIB
    int left, top, side;          // where the picture lands
  };
  const int64_t rop = 0x00CC0020;
  const std::vector<Case> cases = {
      {"BitBlt",
       76,
       {0, 0, 0, 0, 10, 10, 2, 2, rop, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 100, 40, 140, 16},
       10,
       10,
       2},
      {"StretchBlt",
       77,
       {0, 0, 0, 0, 40, 40, 40, 40, rop, 0, 0, 0x3F800000, 0, 0, 0x3F800000, 0, 0, 0, 0, 108, 40, 148, 16, 2, 2},
       40,
       40,
       40},
      {"SetDIBitsToDevice", 80, {0, 0, 0, 0, 10, 10, 0, 0, 2, 2, 76, 40, 116, 16, 0, 0, 2}, 10, 10, 2},
      {"StretchDIBits", 81, {0, 0, 0, 0, 40, 40, 0, 0, 2, 2, 80, 40, 120, 16, 0, rop, 40, 40}, 40, 40, 40},
  };
  for (const Case& c : cases) {
    std::vector<int64_t> v = c.values;
    for (int64_t x : Dib2x2()) v.push_back(x);
    Emf e;
    e.Record(c.type, v);
    const TBitmap b = Play(e.Bytes(0, 0, 2540, 2540, 960, 960, 254, 254));
    ASSERT_EQ(b.GetWidth(), 96);
    const int half = c.side / 2;
    EXPECT_EQ(b.GetPixel(c.left, c.top), RGBColor(255, 0, 0)) << c.what;
    EXPECT_EQ(b.GetPixel(c.left + half, c.top), RGBColor(0, 255, 0)) << c.what;
    EXPECT_EQ(b.GetPixel(c.left, c.top + half), RGBColor(0, 0, 255)) << c.what;
    EXPECT_EQ(b.GetPixel(c.left + c.side - 1, c.top + c.side - 1), clWhite) << c.what;
    EXPECT_EQ(Alpha(b, c.left + c.side + 1, c.top), 0) << c.what;
  }
}

// A source rectangle of a bottom-up DIB counts its rows from the bottom:
// y 1 of 2 rows is the top row (red, green).
TEST(MetafileDrawing, SourceRowsOfABottomUpDibCountFromTheBottom) {
  std::vector<int64_t> v = {0, 0, 0, 0, 40, 40, 0, 1, 2, 1, 80, 40, 120, 16, 0, 0x00CC0020, 40, 40};
  for (int64_t x : Dib2x2()) v.push_back(x);
  Emf e;
  e.Record(81, v);
  const TBitmap b = Play(e.Bytes(0, 0, 2540, 2540, 960, 960, 254, 254));
  EXPECT_EQ(b.GetPixel(45, 75), RGBColor(255, 0, 0));
  EXPECT_EQ(b.GetPixel(75, 75), RGBColor(0, 255, 0));
}

// Rounded corners leave the rectangle's corners clear; the winding rule
// fills an overlap the alternate rule leaves empty.
TEST(MetafileDrawing, RoundRectAndFillModes) {
  Emf round = Percent();
  round.SolidRect(0, 0, 0, 0, 0x0000FF);
  round.Record(44, {10, 10, 90, 90, 40, 40});
  const TBitmap r = PlayPercent(round);
  EXPECT_TRUE(DrawnAt(r, 50, 12));
  EXPECT_FALSE(DrawnAt(r, 12, 12));

  for (int mode : {1, 2}) {
    Emf e = Percent();
    e.Record(19, {mode});  // SetPolyFillMode
    e.SolidRect(0, 0, 0, 0, 0x0000FF);
    // Two squares drawn the same way round, overlapping from 40 to 60.
    e.Record(8, {0, 0, 0, 0, 2, 8, 4, 4, 10, 10, 60, 10, 60, 60, 10, 60, 40, 40, 90, 40, 90, 90, 40, 90});
    const TBitmap b = PlayPercent(e);
    EXPECT_TRUE(DrawnAt(b, 20, 20)) << mode;
    EXPECT_EQ(DrawnAt(b, 50, 50), mode == 2) << mode;
  }
}

// An EMF region clip (device units) keeps a fill to its rectangles; an
// empty region with RGN_COPY lifts it.
TEST(MetafileDrawing, RegionClip) {
  auto region = [](std::vector<int64_t> rects) {
    std::vector<int64_t> v = {32 + 16 * int64_t(rects.size() / 4), 5, 32, 1, int64_t(rects.size() / 4),
                              16 * int64_t(rects.size() / 4),      0, 0,  0, 0};
    v.insert(v.end(), rects.begin(), rects.end());
    return v;
  };
  Emf e = Percent();
  e.Record(75, region({0, 0, 127, 254}));  // the left half of the frame's device pixels
  e.SolidRect(0, 0, 100, 100, 0x0000FF);
  TBitmap b = PlayPercent(e);
  EXPECT_TRUE(DrawnAt(b, 25, 50));
  EXPECT_FALSE(DrawnAt(b, 75, 50));

  Emf lifted = Percent();
  lifted.Record(75, region({0, 0, 127, 254}));
  lifted.Record(75, {0, 5});
  lifted.SolidRect(0, 0, 100, 100, 0x0000FF);
  EXPECT_TRUE(DrawnAt(PlayPercent(lifted), 75, 50));
}

// ExtTextOutW with a font of its own: alignment and escapement.
TEST(MetafileDrawing, TextAlignmentAndEscapement) {
  auto font = [](int height, int escapement) {
    std::vector<int64_t> v = {1, height, 0, escapement, escapement, 400, 0, 0};
    const std::u16string face = u"DejaVu Sans";
    std::vector<uint8_t> bytes(64, 0);
    for (size_t i = 0; i < face.size(); ++i) bytes[2 * i] = static_cast<uint8_t>(face[i]);
    for (size_t i = 0; i < 64; i += 4)
      v.push_back(bytes[i] | bytes[i + 1] << 8 | bytes[i + 2] << 16 | bytes[i + 3] << 24);
    return v;
  };
  auto text = [](int x, int y) {
    // bounds, graphics mode, scales; reference, 4 characters at offset 76, options, rect, no advances
    std::vector<int64_t> v = {0, 0, 0, 0, 1, 0x3F800000, 0x3F800000, x, y, 4, 76, 0, 0, 0, 0, 0, 0};
    v.push_back('H' | 'H' << 16);
    v.push_back('H' | 'H' << 16);
    return v;
  };
  struct Case {
    int align, escapement;
  };
  struct Box {
    int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
  };
  auto ink = [](const TBitmap& b) {
    Box r;
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x)
        if (Alpha(b, x, y) >= 128) {
          r.left = std::min(r.left, x), r.right = std::max(r.right, x);
          r.top = std::min(r.top, y), r.bottom = std::max(r.bottom, y);
        }
    return r;
  };
  auto play = [&](int align, int escapement) {
    Emf e = Percent();
    e.Record(82, font(-12, escapement));
    e.Record(37, {1});
    e.Record(18, {1});  // transparent background
    e.Record(22, {align});
    e.Record(84, text(50, 50));
    return ink(PlayPercent(e));
  };
  const Box left = play(24, 0), centre = play(24 | 6, 0), right = play(24 | 2, 0), up = play(24, 900);
  EXPECT_NEAR(left.left, 48, 2);                           // TA_LEFT starts at the point
  EXPECT_NEAR((centre.left + centre.right) / 2.0, 48, 2);  // TA_CENTER centres on it
  EXPECT_NEAR(right.right, 48, 2);                         // TA_RIGHT ends there
  EXPECT_NEAR(left.bottom, 47, 2);                         // TA_BASELINE: glyphs sit on it
  EXPECT_GT(left.right - left.left, 2 * (left.bottom - left.top));
  // Turned a quarter counter-clockwise: the text runs up from the point.
  EXPECT_GT(up.bottom - up.top, 2 * (up.right - up.left));
  EXPECT_NEAR(up.bottom, 48, 2);
  EXPECT_LT(up.right, 49);
}

// WMF text is 8-bit: byte 0xC1 is Á in the ANSI character set and the
// capital alpha (no accent: shorter ink) in the Greek one.
TEST(MetafileDrawing, WmfTextFollowsTheFontsCharacterSet) {
  auto ink_height = [](int charset) {
    Wmf wmf;
    // CreateFontIndirect: height -40, weight 400, charset, "DejaVu Sans".
    std::vector<int> words = {-40, 0, 0, 0, 400, 0, charset << 8, 0};
    const char face[] = "DejaVu Sans";
    for (size_t i = 0; i < sizeof face; i += 2)
      words.push_back(uint8_t(face[i]) | (i + 1 < sizeof face ? uint8_t(face[i + 1]) << 8 : 0));
    std::vector<uint8_t> params;
    for (int w : words) Put16(params, w);
    wmf.Raw(0x02FB, params, static_cast<uint32_t>(3 + words.size()));
    wmf.Record(0x012D, {0});
    wmf.Record(0x0102, {1});                // transparent background
    wmf.Record(0x012E, {24});               // TA_BASELINE
    wmf.Record(0x0521, {1, 0xC1, 60, 20});  // TextOut of one byte at (20, 60)
    const TBitmap b = Play(wmf.Bytes(true, 0, 0, 100, 100, 96));
    int top = b.GetHeight(), bottom = -1;
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x)
        if (Alpha(b, x, y) >= 128) top = std::min(top, y), bottom = std::max(bottom, y);
    return bottom - top;
  };
  const int greek = ink_height(161), ansi = ink_height(0);
  EXPECT_GT(greek, 20);
  EXPECT_GT(ansi, greek + 4);
}

// ---------------------------------------------------------------- hostile files

std::vector<uint8_t> FixtureBytes(const char* name) { return ReadFileBytes(kFixtures + name); }

TEST(MetafileHostile, RefusedWithTheReason) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  cases.push_back({"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, msg::kMetafileNotMetafile});
  cases.push_back({"empty", {}, msg::kMetafileNotMetafile});
  {
    std::vector<uint8_t> v = Wmf().Bytes(false);
    v[0] = 3;  // neither memory nor disk metafile
    cases.push_back({"wmf type 3", v, msg::kMetafileNotMetafile});
  }
  {
    Wmf w;
    w.Raw(0x041B, {0, 0, 0, 0, 0, 0, 0, 0}, 1000);  // claims 2000 bytes
    cases.push_back({"wmf record past end", w.Bytes(true, 0, 0, 10, 10, 96), msg::kMetafileRecordPastEnd});
  }
  {
    Wmf w;
    w.Raw(0x041B, {}, 2);  // smaller than its own size and function
    cases.push_back({"wmf record of 2 words", w.Bytes(true, 0, 0, 10, 10, 96), msg::kMetafileRecordPastEnd});
  }
  {
    Wmf w;
    w.Record(0x0324, {1000, 0, 0, 5, 5});  // 1000 points in a record of 2
    cases.push_back({"wmf polygon count", w.Bytes(true, 0, 0, 10, 10, 96), msg::kMetafileRecordShort});
  }
  {
    Wmf w;
    w.Record(0x0538, {2, 3, 40000, 0, 0, 1, 1, 2, 2});  // counts beyond the points
    cases.push_back({"wmf polypolygon counts", w.Bytes(true, 0, 0, 10, 10, 96), msg::kMetafileRecordShort});
  }
  {
    Wmf w;
    w.Record(0x0521, {500, 'a' | ('b' << 8), 0, 0});  // TextOut of 500 characters
    cases.push_back({"wmf text count", w.Bytes(true, 0, 0, 10, 10, 96), msg::kMetafileRecordShort});
  }
  cases.push_back({"placeable inch 0", Wmf().Bytes(true, 0, 0, 100, 100, 0), msg::kMetafileNoUnits});
  cases.push_back({"placeable empty box", Wmf().Bytes(true, 10, 0, 10, 100, 96), msg::kMetafileEmptyBox});
  cases.push_back({"plain wmf without window", Wmf().Bytes(false), msg::kMetafileNoSize});
  {
    std::vector<uint8_t> v = Emf().Bytes(0, 0, 1000, 1000);
    v[4] = 0x10;
    v[5] = 0x27;  // header size 10000
    cases.push_back({"emf header past end", v, msg::kMetafileRecordPastEnd});
  }
  cases.push_back({"emf empty frame", Emf().Bytes(0, 0, 0, 1000), msg::kMetafileEmptyFrame});
  cases.push_back({"emf reversed frame", Emf().Bytes(1000, 0, 0, 1000), msg::kMetafileEmptyFrame});
  {
    Emf e;
    e.Record(43, {0, 0, 10, 10});
    e.records[4] = 22;  // not a whole number of 32-bit values
    cases.push_back({"emf record size", e.Bytes(0, 0, 1000, 1000), msg::kMetafileRecordPastEnd});
  }
  {
    Emf e;
    e.Record(86, {0, 0, 10, 10, 1000000000, 0});  // Polygon16 of a billion points
    cases.push_back({"emf point count", e.Bytes(0, 0, 1000, 1000), msg::kMetafileRecordShort});
  }
  {
    Emf e;
    e.Record(8, {0, 0, 10, 10, 2, 3, 1, 1, 0, 0, 5, 5, 9, 9});  // counts 1 + 1 against a total of 3
    cases.push_back({"emf polypolygon total", e.Bytes(0, 0, 1000, 1000), msg::kMetafileRecordShort});
  }
  {
    Emf e;
    // ExtTextOutW whose 100000 characters lie past the record.
    e.Record(84, {0, 0, 0, 0, 1, 0, 0, 5, 5, 100000, 76, 0, 0, 0, 0, 0, 0});
    cases.push_back({"emf text count", e.Bytes(0, 0, 1000, 1000), msg::kMetafileRecordShort});
  }
  {
    Emf e;
    // StretchDIBits whose DIB lies past the record.
    e.Record(81, {0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 80, 40, 120, 64, 0, 0x00CC0020, 10, 10});
    cases.push_back({"emf dib offset", e.Bytes(0, 0, 1000, 1000), msg::kMetafileRecordShort});
  }
  for (const char* name : {"shapes.emf", "shapes.wmf"}) {
    std::vector<uint8_t> v = FixtureBytes(name);
    v.resize(v.size() / 2);
    cases.push_back({"cut short", v, msg::kMetafileRecordPastEnd});
  }
  for (const Case& c : cases) {
    TMetafileImage m;
    m.SetSize(3, 3);
    EXPECT_EQ(test::ErrorOf([&] { test::LoadBytes(m, c.bytes); }), Reason(c.reason)) << c.what;
    EXPECT_EQ(m.GetWidth(), 3) << c.what;  // the picture held before stays
  }
}

// ---------------------------------------------------------------- registry

TEST(MetafileRegistry, PicturesOpenByExtension) {
  RegisterPictureFormats();
  for (const char* name : {"shapes.wmf", "shapes.emf"}) {
    TPicture p;
    p.LoadFromFile(kFixtures + name);
    ASSERT_TRUE(p.Graphic());
    EXPECT_STREQ(p.Graphic()->ClassName(), "TMetafileImage");
    EXPECT_EQ(p.Width(), ExtractFileExt(name) == ".wmf" ? 96 : 98) << name;
    EXPECT_EQ(p.Height(), 64) << name;
  }
  // The open dialogs' picture filter (the texture dialog's among them) offers both.
  const std::string filter = TPicture::GraphicFilter();
  EXPECT_NE(filter.find("Metafiles (*.wmf)|*.wmf"), std::string::npos);
  EXPECT_NE(filter.find("Enhanced Metafiles (*.emf)|*.emf"), std::string::npos);
}

}  // namespace
}  // namespace kestrane
