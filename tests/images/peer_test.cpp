// Cross-checks with independent decoders and encoders from Debian: pictures
// we write decode to the same pixels in netpbm or ImageMagick, and pictures
// they write decode to their pixels in ours.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/stream.h"
#include "images/gif.h"
#include "images/jpeg.h"
#include "images/pcx.h"
#include "images/png.h"
#include "images/ppm.h"
#include "images/tga.h"
#include "test_util.h"
#include "tests/temp_dir.h"

namespace kestrane {
namespace {

// What ImageMagick itself reads from a file it wrote (its palette reduction
// may change colours, so its own decode is the reference).
struct Pnm;
Pnm PeerDecode(const std::string& file);

struct Pnm {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};

// The program's scratch folder, removed when it exits.
std::string Dir() {
  static const test::TempDir d("peer");
  return d.Path();
}

void Shell(const std::string& cmd) {
  int rc = std::system((cmd + " 2>/dev/null").c_str());
  ASSERT_EQ(rc, 0) << cmd;
}

// A P6 or P5 file with maxval 255, as netpbm writes them (read here without
// the codec under test).
Pnm ReadPnm(const std::string& path) {
  std::vector<uint8_t> d = ReadFileBytes(path);
  Pnm p;
  size_t i = 2;
  auto number = [&] {
    while (i < d.size() && (isspace(d[i]) || d[i] == '#')) {
      if (d[i] == '#')
        while (i < d.size() && d[i] != '\n') ++i;
      else
        ++i;
    }
    int v = 0;
    while (i < d.size() && isdigit(d[i])) v = v * 10 + (d[i++] - '0');
    return v;
  };
  bool grey = d[1] == '5';
  p.w = number();
  p.h = number();
  int maxval = number();
  EXPECT_EQ(maxval, 255);
  ++i;
  size_t n = static_cast<size_t>(p.w) * p.h;
  p.rgb.resize(n * 3);
  for (size_t k = 0; k < n; ++k)
    for (int c = 0; c < 3; ++c) p.rgb[3 * k + c] = d[i + (grey ? k : 3 * k + c)];
  return p;
}

void WritePpm(const std::string& path, const TBitmap& b) {
  std::string head = "P6\n" + std::to_string(b.GetWidth()) + " " + std::to_string(b.GetHeight()) + "\n255\n";
  std::vector<uint8_t> v(head.begin(), head.end());
  std::vector<uint8_t> rgb = b.ToRGB();
  v.insert(v.end(), rgb.begin(), rgb.end());
  WriteFileBytes(path, v.data(), v.size());
}

// A picture of at most 216 colours (so 8-bit writers keep it exactly).
TBitmap FewColours(int w, int h) {
  TBitmap b = test::Gradient(w, h);
  b.SetPixelFormat(pf8bit);
  b.SetPixelFormat(pf24bit);
  return b;
}

Pnm PeerDecode(const std::string& file) {
  Shell("/usr/bin/convert " + file + " -depth 8 " + Dir() + "/peer_ref.ppm");
  return ReadPnm(Dir() + "/peer_ref.ppm");
}

TEST(PeerDecodesOurs, Pcx8And24) {
  for (bool eight : {true, false}) {
    TBitmap src = eight ? FewColours(37, 21) : test::Gradient(37, 21);
    if (eight) src.SetPixelFormat(pf8bit);
    TBUPcx pcx;
    pcx.Assign(src);
    std::string f = Dir() + "/ours.pcx";
    pcx.SaveToFile(f);
    Shell("pcxtoppm " + f + " > " + Dir() + "/ours_pcx.ppm");
    Pnm p = ReadPnm(Dir() + "/ours_pcx.ppm");
    EXPECT_EQ(p.w, 37);
    EXPECT_EQ(p.rgb, src.ToRGB()) << (eight ? "8-bit" : "24-bit");
  }
}

TEST(PeerDecodesOurs, TgaPpmBmp) {
  TBitmap src = test::Gradient(41, 17);
  TTGABitmap tga;
  tga.Assign(src);
  tga.SaveToFile(Dir() + "/ours.tga");
  Shell("tgatoppm " + Dir() + "/ours.tga > " + Dir() + "/ours_tga.ppm");
  EXPECT_EQ(ReadPnm(Dir() + "/ours_tga.ppm").rgb, src.ToRGB());
  // 32 bits too.
  TTGABitmap tga32;
  tga32.Assign(test::Gradient(41, 17, pf32bit));
  tga32.SaveToFile(Dir() + "/ours32.tga");
  Shell("tgatoppm " + Dir() + "/ours32.tga > " + Dir() + "/ours32_tga.ppm");
  EXPECT_EQ(ReadPnm(Dir() + "/ours32_tga.ppm").rgb, src.ToRGB());

  for (bool plain : {false, true}) {
    TPPMBitmap ppm;
    ppm.Assign(src);
    ppm.PlainFormat = plain;
    ppm.SaveToFile(Dir() + "/ours.ppm");
    Shell("/usr/bin/convert " + Dir() + "/ours.ppm -depth 8 " + Dir() + "/ours_im.ppm");
    EXPECT_EQ(ReadPnm(Dir() + "/ours_im.ppm").rgb, src.ToRGB()) << (plain ? "P3" : "P6");
    Shell("pamtopnm " + Dir() + "/ours.ppm > " + Dir() + "/ours_nb.ppm");
    EXPECT_EQ(ReadPnm(Dir() + "/ours_nb.ppm").rgb, src.ToRGB()) << (plain ? "P3" : "P6");
  }

  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf24bit, pf32bit}) {
    TBitmap b = f <= pf8bit ? test::Indexed(41, 17, f) : test::Gradient(41, 17, f);
    b.SaveToFile(Dir() + "/ours.bmp");
    Shell("bmptopnm " + Dir() + "/ours.bmp > " + Dir() + "/ours_bmp.ppm");
    Pnm p = ReadPnm(Dir() + "/ours_bmp.ppm");
    EXPECT_EQ(p.rgb, b.ToRGB()) << f;
  }
}

TEST(OursDecodesPeer, PcxFromNetpbmAndImageMagick) {
  TBitmap few = FewColours(50, 30), many = test::Gradient(50, 30);
  WritePpm(Dir() + "/few.ppm", few);
  WritePpm(Dir() + "/many.ppm", many);
  struct Case {
    std::string cmd;
    const TBitmap* want;
    TPixelFormat format;
  } cases[] = {
      {"ppmtopcx -8bit " + Dir() + "/few.ppm", &few, pf8bit},
      {"ppmtopcx -24bit " + Dir() + "/many.ppm", &many, pf24bit},
      {"/usr/bin/convert " + Dir() + "/many.ppm pcx:-", &many, pf24bit},
      {"/usr/bin/convert " + Dir() + "/few.ppm -type Palette pcx:-", nullptr, pf8bit},
  };
  for (auto& c : cases) {
    Shell(c.cmd + " > " + Dir() + "/peer.pcx");
    TBUPcx pcx;
    pcx.LoadFromFile(Dir() + "/peer.pcx");
    EXPECT_EQ(pcx.GetBitmap()->GetPixelFormat(), c.format) << c.cmd;
    EXPECT_EQ(pcx.GetBitmap()->ToRGB(), c.want ? c.want->ToRGB() : PeerDecode(Dir() + "/peer.pcx").rgb) << c.cmd;
  }
  // 16 colours as four planes.
  TBitmap sixteen = test::Indexed(33, 7, pf4bit);
  WritePpm(Dir() + "/sixteen.ppm", sixteen);
  Shell("ppmtopcx -planes 4 " + Dir() + "/sixteen.ppm > " + Dir() + "/peer4.pcx");
  TBUPcx p4;
  p4.LoadFromFile(Dir() + "/peer4.pcx");
  EXPECT_EQ(p4.GetBitmap()->GetPixelFormat(), pf4bit);
  EXPECT_EQ(p4.GetBitmap()->ToRGB(), sixteen.ToRGB());
}

TEST(OursDecodesPeer, TgaGifPpmBmpJpeg) {
  TBitmap few = FewColours(45, 26), many = test::Gradient(45, 26);
  WritePpm(Dir() + "/few2.ppm", few);
  WritePpm(Dir() + "/many2.ppm", many);
  std::string m = Dir() + "/many2.ppm", f = Dir() + "/few2.ppm";

  // (ImageMagick 6.9 is left out here: it writes the top row first under a
  // bottom-left origin, and netpbm reads its files upside down too.)
  for (std::string cmd : {"pamtotga -rgb -norle " + m}) {
    Shell(cmd + " > " + Dir() + "/peer.tga");
    TTGABitmap t;
    t.LoadFromFile(Dir() + "/peer.tga");
    EXPECT_EQ(t.ToRGB(), many.ToRGB()) << cmd;
  }
  for (std::string cmd : {"pamtogif " + f, "pamtogif -interlace " + f}) {
    Shell(cmd + " > " + Dir() + "/peer.gif");
    TGifBitmap g;
    g.LoadFromFile(Dir() + "/peer.gif");
    EXPECT_EQ(g.ToRGB(), few.ToRGB()) << cmd;
  }
  for (std::string cmd : {"pamtopnm " + m, "pnmtoplainpnm " + m}) {
    Shell(cmd + " > " + Dir() + "/peer.ppm");
    TPPMBitmap p;
    p.LoadFromFile(Dir() + "/peer.ppm");
    EXPECT_EQ(p.ToRGB(), many.ToRGB()) << cmd;
  }
  struct BmpCase {
    std::string cmd;
    const TBitmap* want;
  } bmps[] = {
      {"ppmtobmp -bpp 24 " + m, &many},
      {"ppmtobmp -bpp 8 " + f, &few},
      {"/usr/bin/convert " + m + " bmp3:-", &many},
      {"/usr/bin/convert " + m + " bmp:-", &many},
      {"/usr/bin/convert " + f + " -type Palette bmp3:-", nullptr},
  };
  for (auto& c : bmps) {
    Shell(c.cmd + " > " + Dir() + "/peer.bmp");
    TBitmap b;
    b.LoadFromFile(Dir() + "/peer.bmp");
    EXPECT_EQ(b.ToRGB(), c.want ? c.want->ToRGB() : PeerDecode(Dir() + "/peer.bmp").rgb) << c.cmd;
  }
  // JPEG: the same pixels as the peer's own decoder gives.
  Shell("pnmtojpeg --quality=90 " + m + " > " + Dir() + "/peer.jpg");
  Shell("jpegtopnm " + Dir() + "/peer.jpg > " + Dir() + "/peer_jpg.ppm");
  TJPEGImage j;
  j.LoadFromFile(Dir() + "/peer.jpg");
  EXPECT_EQ(j.GetBitmap()->ToRGB(), ReadPnm(Dir() + "/peer_jpg.ppm").rgb);
}

// Skins as users have them: ImageMagick's run-length TGA (both origins) and
// its GIF89a (which always carries a graphic control block) made from the
// sydney skin of assimp-testmodels, against netpbm's and ImageMagick's decoding.
TEST(OursDecodesPeer, RealSkinAsRunLengthTgaAndGif89a) {
  const std::string skin = "/usr/share/assimp/models/MD2/sydney.bmp";
  const std::string d = Dir();
  Shell("/usr/bin/convert " + skin + " -depth 8 " + d + "/skin.ppm");
  const Pnm want = ReadPnm(d + "/skin.ppm");
  ASSERT_GT(want.w, 0);
  struct Case {
    std::string make, reference;
  } cases[] = {
      // ImageMagick 6.9 stores a bottom-left file top row first and reads it
      // back the same way; netpbm follows the origin bit as we do.
      // (The skin is 8-bit: without -type ImageMagick writes a colour-mapped
      // file, which stays refused.)
      {"-type TrueColor -compress RLE", "tgatoppm"},
      {"-type TrueColor -compress RLE -orient TopLeft", "tgatoppm"},
      {"-type TrueColor -compress RLE -orient TopLeft", "/usr/bin/convert tga:- -depth 8 ppm:-"},
      {"-type TrueColorAlpha -compress RLE -orient TopLeft", "tgatoppm"},
  };
  for (auto& c : cases) {
    Shell("/usr/bin/convert " + skin + " " + c.make + " " + d + "/skin.tga");
    std::vector<uint8_t> head = ReadFileBytes(d + "/skin.tga");
    ASSERT_EQ(head[2], 10) << c.make;
    Shell(c.reference + " < " + d + "/skin.tga > " + d + "/skin_tga.ppm");
    TTGABitmap t;
    t.LoadFromFile(d + "/skin.tga");
    Pnm ref = ReadPnm(d + "/skin_tga.ppm");
    EXPECT_EQ(t.GetWidth(), ref.w);
    EXPECT_EQ(t.ToRGB(), ref.rgb) << c.make << " / " << c.reference;
  }
  // A bottom-left file made by netpbm: its rows are where netpbm put them.
  Shell("pamtotga -rgb " + d + "/skin.ppm > " + d + "/skin_nb.tga");
  TTGABitmap nb;
  nb.LoadFromFile(d + "/skin_nb.tga");
  EXPECT_EQ(nb.ToRGB(), want.rgb);

  for (std::string gif : {"", "-interlace GIF", "-transparent 'rgb(0,0,0)'"}) {
    Shell("/usr/bin/convert " + skin + " " + gif + " " + d + "/skin.gif");
    Shell("giftopnm " + d + "/skin.gif > " + d + "/skin_gif.ppm");
    TGifBitmap g;
    g.LoadFromFile(d + "/skin.gif");
    EXPECT_EQ(g.ToRGB(), ReadPnm(d + "/skin_gif.ppm").rgb) << gif;
    EXPECT_EQ(g.ToRGB(), PeerDecode(d + "/skin.gif").rgb) << gif;
  }
}

// What ImageMagick decodes from a file as 8-bit R, G, B, A.
std::vector<uint8_t> PeerRgba(const std::string& file) {
  Shell("/usr/bin/convert " + file + " -depth 8 " + Dir() + "/peer.rgba");
  return ReadFileBytes(Dir() + "/peer.rgba");
}

// Our picture as R, G, B, A (255 where it has no alpha).
std::vector<uint8_t> OurRgba(const TBitmap& b) {
  std::vector<uint8_t> rgb = b.ToRGB(), out;
  for (int y = 0; y < b.GetHeight(); ++y)
    for (int x = 0; x < b.GetWidth(); ++x) {
      size_t k = static_cast<size_t>(y) * b.GetWidth() + x;
      out.insert(out.end(), {rgb[3 * k], rgb[3 * k + 1], rgb[3 * k + 2]});
      out.push_back(b.GetPixelFormat() == pf32bit ? b.ScanLine(y)[4 * x + 3] : 255);
    }
  return out;
}

// PNG of every colour type, bit depth and interlacing ImageMagick writes:
// ours decodes to ImageMagick's pixels, and `kestrane-tool convert` to PNG
// writes a file that ImageMagick decodes to the same pixels again.
TEST(OursDecodesPeer, PngOfEveryColourTypeRoundTripsThroughConvert) {
  const std::string d = Dir();
  const std::string skin = "/usr/share/assimp/models/MD2/sydney.bmp";
  // The skin with alpha running from 0 at the left to 255 at the right.
  Shell("/usr/bin/convert " + skin + " -alpha set -channel A -fx i/w +channel PNG32:" + d + "/alpha.png");
  struct Case {
    std::string source, options;
    TPixelFormat format;
  } cases[] = {
      {skin, "-type Grayscale -depth 1 PNG:", pf8bit},
      {skin, "-type Grayscale -depth 4 PNG:", pf8bit},
      {skin, "-type Grayscale PNG:", pf8bit},
      {skin, "-type Grayscale -depth 16 PNG:", pf8bit},
      {skin, "-colors 4 -type Palette PNG:", pf8bit},
      {skin, "PNG8:", pf8bit},
      {skin, "-interlace PNG PNG8:", pf8bit},
      {skin, "PNG24:", pf24bit},
      {skin, "-interlace PNG PNG24:", pf24bit},
      {skin, "PNG48:", pf24bit},
      {skin, "-transparent black PNG24:", pf32bit},  // a tRNS colour
      {d + "/alpha.png", "-type GrayscaleAlpha PNG:", pf32bit},
      {d + "/alpha.png", "PNG32:", pf32bit},
      {d + "/alpha.png", "PNG64:", pf32bit},
      {d + "/alpha.png", "-interlace PNG PNG32:", pf32bit},
      {d + "/alpha.png", "PNG8:", pf32bit},  // palette entries with alpha
  };
  for (auto& c : cases) {
    const std::string prefix = c.options.substr(c.options.rfind(' ') + 1);
    const std::string opts = c.options.substr(0, c.options.size() - prefix.size());
    Shell("/usr/bin/convert " + c.source + " " + opts + prefix + d + "/in.png");
    std::vector<uint8_t> want = PeerRgba(d + "/in.png");
    if (c.format == pf8bit && c.options.find("-depth 16") != std::string::npos) {
      // ImageMagick 6.9 reduces 16-bit grey one step low in places (0x2ED8
      // gives 46, not 47); netpbm rounds as we do.
      Shell("pngtopnm " + d + "/in.png | pnmdepth 255 > " + d + "/in16.pgm");
      Pnm p = ReadPnm(d + "/in16.pgm");
      want.clear();
      for (size_t k = 0; k < p.rgb.size(); k += 3) want.insert(want.end(), {p.rgb[k], p.rgb[k + 1], p.rgb[k + 2], 255});
    }
    TPNGImage png;
    png.LoadFromFile(d + "/in.png");
    EXPECT_EQ(png.GetPixelFormat(), c.format) << c.options;
    EXPECT_EQ(OurRgba(png), want) << c.options;
#ifdef KESTRANE_TOOL
    Shell(std::string(KESTRANE_TOOL) + " convert " + d + "/in.png " + d + "/out.png");
    EXPECT_EQ(PeerRgba(d + "/out.png"), want) << c.options;
#endif
  }
}

// PNG we write decodes to our pixels in netpbm; JPEG (quality 90) close to them.
TEST(PeerDecodesOurs, PngAndJpeg) {
  TBitmap src = test::Gradient(41, 17);
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf24bit}) {
    TBitmap b = f <= pf8bit ? test::Indexed(41, 17, f) : src;
    TPNGImage png;
    png.Assign(b);
    png.SaveToFile(Dir() + "/ours.png");
    Shell("pngtopnm " + Dir() + "/ours.png > " + Dir() + "/ours_png.ppm");
    EXPECT_EQ(ReadPnm(Dir() + "/ours_png.ppm").rgb, b.ToRGB()) << f;
  }
  // A smooth picture, as views are; the noisy gradient is no fair test of JPEG.
  for (int y = 0; y < src.GetHeight(); ++y)
    for (int x = 0; x < src.GetWidth(); ++x) src.SetPixel(x, y, RGBColor(uint8_t(x * 6), uint8_t(y * 15), 128));
  TJPEGImage jpg;
  jpg.Assign(src);
  jpg.SaveToFile(Dir() + "/ours.jpg");
  Shell("jpegtopnm " + Dir() + "/ours.jpg > " + Dir() + "/ours_jpg.ppm");
  Pnm p = ReadPnm(Dir() + "/ours_jpg.ppm");
  ASSERT_EQ(p.rgb.size(), src.ToRGB().size());
  std::vector<uint8_t> want = src.ToRGB();
  double err = 0;
  for (size_t i = 0; i < want.size(); ++i) err += std::abs(int(p.rgb[i]) - int(want[i]));
  EXPECT_LT(err / want.size(), 2.0);  // quality 90
}

}  // namespace
}  // namespace kestrane
