// kestrane-tool picture-info and convert, run as a program: JSON keys and
// values, the bytes convert writes, messages and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/stream.h"
#include "images/m8.h"
#include "images/pcx.h"
#include "images/picture_formats.h"
#include "images/tga.h"
#include "images/wz.h"
#include "test_util.h"
#include "tests/temp_dir.h"

namespace kestrane {
namespace {

// Holds what one run of the tool gave. The code stays -1 when the process did not exit normally,
// so a crash never matches any expected code.
struct Result {
  int code = -1;
  std::string out, err;
};

// The program's scratch folder, removed when it exits.
std::string Dir() {
  // Made on the first call and shared by every test in the program, so each test must use its own
  // file names or write each file afresh before reading it.
  static const test::TempDir d("picture-tool");
  return d.Path();
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs the tool through the shell with args pasted as they stand, and catches both output streams
// in fixed files. Each call overwrites the previous run's output.
Result Tool(const std::string& args) {
  std::string err = Dir() + "/stderr.txt", out = Dir() + "/stdout.txt";
  int rc = std::system((std::string(KESTRANE_TOOL) + " " + args + " >" + out + " 2>" + err).c_str());
  Result r;
  // WEXITSTATUS is read only after WIFEXITED confirms a normal exit, because its value is
  // meaningless for a signalled process.
  r.code = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// sha256 of bytes by coreutils, independent of the tool's own.
std::string Sha256Of(const std::vector<uint8_t>& bytes) {
  std::string f = Dir() + "/rgb.bin";
  WriteFileBytes(f, bytes.data(), bytes.size());
  std::string out = Dir() + "/sum.txt";
  EXPECT_EQ(std::system(("sha256sum " + f + " > " + out).c_str()), 0);
  // sha256sum prints the 64 hex digits first, then the file name, so the first 64 characters are
  // the digest alone.
  return Slurp(out).substr(0, 64);
}

TEST(PictureInfo, JsonOfAnEightBitPcx) {
  TBitmap b = test::Indexed(5, 3, pf8bit);
  TBUPcx pcx;
  pcx.Assign(b);
  std::string f = Dir() + "/eight.pcx";
  pcx.SaveToFile(f);
  Result r = Tool("picture-info " + f + " --json");
  ASSERT_EQ(r.code, 0) << r.err;
  // Builds the palette as the tool prints it: each entry as "[R, G, B]", joined by ", ", with no
  // leading separator before the first entry.
  std::string pal;
  for (const TPaletteEntry& e : b.GetPalette())
    pal += (pal.empty() ? "" : ", ") + std::string("[") + std::to_string(e.R) + ", " + std::to_string(e.G) + ", " +
           std::to_string(e.B) + "]";
  // The whole output is compared exactly, so key order, spacing and the closing newline are all
  // part of the contract.
  EXPECT_EQ(r.out, "{\"width\": 5, \"height\": 3, \"bits\": 8, \"palette\": [" + pal + "], \"rgb_sha256\": \"" +
                       Sha256Of(b.ToRGB()) + "\"}\n");
}

// Each format is written by its registered class and then read back through TPicture. The tool's
// hash must match that decode, not the source gradient, because wz1, wz2 and m8 store only 8 bits.
TEST(PictureInfo, EveryReadableClass) {
  RegisterPictureFormats();
  TBitmap src = test::Gradient(7, 4);
  struct Case {
    const char* ext;
    int bits;
  } cases[] = {{"bmp", 24}, {"tga", 24}, {"ppm", 24}, {"pcx", 24}, {"bmz", 24}, {"wz1", 8}, {"wz2", 8}, {"m8", 8}};
  for (auto& c : cases) {
    std::string f = Dir() + "/every." + c.ext;
    auto g = TPicture::CreateGraphic(c.ext);
    g->Assign(src);
    g->SaveToFile(f);
    TPicture p;
    p.LoadFromFile(f);
    TBitmap back;
    p.Graphic()->AssignTo(back);
    Result r = Tool("picture-info " + f + " --json");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("\"bits\": " + std::to_string(c.bits)), std::string::npos) << c.ext << r.out;
    EXPECT_NE(r.out.find(Sha256Of(back.ToRGB())), std::string::npos) << c.ext;
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(r.out.rfind("{\"width\": 7, \"height\": 4, ", 0), 0u) << r.out;
  }
}

// Metafiles are read by picture-info and convert like any picture: the
// pixels are those of our own decode.
TEST(PictureInfo, MetafilesAndTheirConversion) {
  RegisterPictureFormats();
  for (const char* name : {"shapes.wmf", "text.emf"}) {
    const std::string in = std::string(KESTRANE_SOURCE_DIR) + "/tests/images/metafile_fixtures/" + name;
    TPicture p;
    p.LoadFromFile(in);
    TBitmap ours;
    p.Graphic()->AssignTo(ours);
    Result r = Tool("picture-info " + in + " --json");
    ASSERT_EQ(r.code, 0) << r.err;
    // Metafiles are always reported as 32 bits, with the size of our own rendering.
    EXPECT_EQ(r.out.rfind("{\"width\": " + std::to_string(ours.GetWidth()) +
                              ", \"height\": " + std::to_string(ours.GetHeight()) + ", \"bits\": 32, ",
                          0),
              0u)
        << r.out;
    EXPECT_NE(r.out.find(Sha256Of(ours.ToRGB())), std::string::npos) << name;
    const std::string out = Dir() + "/" + name + ".png";
    r = Tool("convert " + in + " " + out);
    ASSERT_EQ(r.code, 0) << r.err;
    TPicture back;
    back.LoadFromFile(out);
    TBitmap png;
    back.Graphic()->AssignTo(png);
    EXPECT_EQ(png.ToRGB(), ours.ToRGB()) << name;
  }
}

// Converting must produce byte for byte what the writer class gives for the same 8-bit source in
// memory.
TEST(Convert, WritesExactlyTheWritersBytes) {
  RegisterPictureFormats();
  TBitmap src = test::Indexed(9, 5, pf8bit);
  std::string in = Dir() + "/in.bmp";
  src.SaveToFile(in);
  for (const char* ext : {"bmp", "ppm", "m8", "tga", "pcx", "wz1", "wz2", "bmz"}) {
    std::string out = Dir() + "/out." + ext;
    Result r = Tool("convert " + in + " " + out);
    ASSERT_EQ(r.code, 0) << ext << r.err;
    auto g = TPicture::CreateGraphic(ext);
    g->Assign(src);
    TMemoryStream m;
    g->SaveToStream(m);
    std::vector<uint8_t> got = ReadFileBytes(out);
    EXPECT_EQ(got, m.Bytes()) << ext;
    if (std::string(ext) == "pcx") {
      // Also checks that the four bytes at offsets 70 to 73 of the PCX are zero.
      for (int i = 70; i < 74; ++i) EXPECT_EQ(got[i], 0);
    }
  }
  // A 24-bit picture keeps its depth through convert.
  TBitmap rgb = test::Gradient(6, 6);
  rgb.SaveToFile(Dir() + "/rgb.bmp");
  ASSERT_EQ(Tool("convert " + Dir() + "/rgb.bmp " + Dir() + "/rgb.pcx").code, 0);
  // In the PCX header, byte 65 counts colour planes. A value of 3 means the picture stayed 24-bit
  // rather than being reduced to a palette.
  EXPECT_EQ(ReadFileBytes(Dir() + "/rgb.pcx")[65], 3);
}

TEST(Tool, ErrorsAndUsage) {
  // The string is 45 characters plus its terminating NUL, which gives the 46 bytes named in the
  // verbose reason below.
  WriteFileBytes(Dir() + "/bad.pcx", "not a pcx file at all, too short for a header", 46);
  struct Case {
    std::string args;
    int code;
    std::string err;
  } cases[] = {
      {"picture-info " + Dir() + "/bad.pcx", 1, "kestrane-tool: PCX : This isn't a valid PCX file\n"},
      {"picture-info " + Dir() + "/x.qqq", 1, "kestrane-tool: Unknown picture file extension (.qqq)\n"},
      {"convert " + Dir() + "/bad.pcx " + Dir() + "/o.bmp", 1, "kestrane-tool: PCX : This isn't a valid PCX file\n"},
      {"convert " + Dir() + "/bad.pcx " + Dir() + "/o.gif", 1,
       "kestrane-tool: No picture writer for the file extension (.gif)\n"},
  };
  for (auto& c : cases) {
    Result r = Tool(c.args);
    EXPECT_EQ(r.code, c.code) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // A convert that fails on its input must not leave an output file behind.
  EXPECT_FALSE(std::ifstream(Dir() + "/o.bmp").good());
  // --verbose keeps the same first line and says which check the file failed.
  Result why = Tool("--verbose picture-info " + Dir() + "/bad.pcx");
  EXPECT_EQ(why.code, 1);
  EXPECT_EQ(why.err,
            "kestrane-tool: PCX : This isn't a valid PCX file\n"
            "  reason: file of 46 bytes, shorter than the 128-byte header\n");
  // 30 characters, with no NUL written. The file starts "BA", so it fails the signature check.
  WriteFileBytes(Dir() + "/bad.bmp", "BA and thirty bytes of nothing", 30);
  EXPECT_EQ(Tool("--verbose picture-info " + Dir() + "/bad.bmp").err,
            "kestrane-tool: Bitmap image is not valid\n  reason: no BM signature\n");
  // Exit code 2 marks usage errors: a missing path, an extra path, an unknown option, or convert
  // with one path. Exit code 1 is kept for files that cannot be read or written.
  EXPECT_EQ(Tool("picture-info").code, 2);
  EXPECT_EQ(Tool("picture-info a.bmp b.bmp").code, 2);
  EXPECT_EQ(Tool("picture-info a.bmp --bogus").code, 2);
  EXPECT_EQ(Tool("convert a.bmp").code, 2);
}

}  // namespace
}  // namespace kestrane
