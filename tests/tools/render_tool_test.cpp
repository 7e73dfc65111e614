// kestrane-tool render's frame sequences and skins, and the thumbnailer as a
// file manager runs it: the Exec line of the installed .thumbnailer on a real
// model, and its MIME type as xdg-mime sees it. Real GL offscreen (llvmpipe).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/stream.h"
#include "images/png.h"
#include "tool_run.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
using test::Shell;
using test::Tool;

const std::string kModels = "/usr/share/assimp/models/MD2";
const std::string kSydney = kModels + "/sydney.md2";

TPNGImage ReadPng(const std::string& file) {
  TPNGImage p;
  p.LoadFromFile(file);
  return p;
}

TEST(RenderFrames, ANumberedNameWritesEveryFrameAtItsTime) {
  const std::string d = ScratchDir() + "/frames";
  fs::create_directories(d);
  const std::string common = kSydney + " --size 96x72 --movement run0 --no-floor";
  ASSERT_EQ(Tool("render " + common + " --frames 3 --fps 10 -o '" + d + "/f_%03d.png'").code, 0);
  EXPECT_FALSE(fs::exists(d + "/f_003.png"));
  std::vector<std::vector<uint8_t>> frames;
  for (int k = 0; k < 3; ++k) {
    const std::string name = d + "/f_00" + std::to_string(k) + ".png";
    ASSERT_TRUE(fs::exists(name)) << name;
    frames.push_back(ReadPng(name).ToRGB());
    // Frame k is the scene at k / 10 s, as one render at that time draws it.
    ASSERT_EQ(Tool("render " + common + " --time " + std::to_string(k / 10.0) + " -o " + d + "/one.png").code, 0);
    EXPECT_EQ(frames.back(), ReadPng(d + "/one.png").ToRGB()) << k;
  }
  EXPECT_NE(frames[0], frames[2]);  // the model runs
  // Without a number, only the last frame, at the default 60 per second.
  ASSERT_EQ(Tool("render " + common + " --frames 7 -o " + d + "/last.png").code, 0);
  ASSERT_EQ(Tool("render " + common + " --time 0.1 -o " + d + "/at.png").code, 0);
  EXPECT_EQ(ReadPng(d + "/last.png").ToRGB(), ReadPng(d + "/at.png").ToRGB());
  // "%%" is a "%"; a width without 0 pads with blanks; the name is never a format.
  ASSERT_EQ(Tool("render " + common + " --frames 1 -o '" + d + "/p%%_%2d_%s.png'").code, 0);
  EXPECT_TRUE(fs::exists(d + "/p%_ 0_%s.png"));
  test::TRun two = Tool("render " + common + " --frames 2 -o '" + d + "/%d_%d.png'");
  EXPECT_EQ(two.code, 2);
  EXPECT_EQ(Tool("render " + common + " --fps 0 -o " + d + "/x.png").code, 2);
}

// A model the scene refuses: the one line the user sees as ever, and with
// --verbose the check the file failed beside it.
TEST(RenderRefusedModel, VerboseGivesTheReason) {
  const std::string bad = ScratchDir() + "/refused.md2", out = ScratchDir() + "/refused.png";
  std::ofstream(bad, std::ios::binary) << std::string(2, '\0');
  const test::TRun plain = Tool("render " + bad + " -o " + out);
  EXPECT_EQ(plain.code, 1);
  EXPECT_EQ(plain.err, "kestrane-tool: Error loading model.\n");
  const test::TRun verbose = Tool("--verbose render " + bad + " -o " + out);
  EXPECT_EQ(verbose.code, 1);
  EXPECT_EQ(verbose.err,
            "kestrane-tool: Error loading model.\n  reason: file of 2 bytes, shorter than the magic number\n");
  EXPECT_FALSE(fs::exists(out));
}

TEST(RenderSkins, FoundWhenLeftOutAndAnUnreadableOneIsAnError) {
  const std::string d = ScratchDir() + "/skins";
  fs::create_directories(d);
  ASSERT_EQ(Tool("render " + kSydney + " --size 80x60 -o " + d + "/found.png").code, 0);
  ASSERT_EQ(Tool("render " + kSydney + " " + kModels + "/sydney.bmp --size 80x60 -o " + d + "/given.png").code, 0);
  EXPECT_EQ(ReadPng(d + "/found.png").ToRGB(), ReadPng(d + "/given.png").ToRGB());
  // A model alone in its folder draws untextured (white): not the same picture.
  fs::copy_file(kSydney, d + "/alone.md2");
  ASSERT_EQ(Tool("render " + d + "/alone.md2 --size 80x60 -o " + d + "/alone.png").code, 0);
  EXPECT_NE(ReadPng(d + "/alone.png").ToRGB(), ReadPng(d + "/found.png").ToRGB());

  std::vector<uint8_t> junk(300, 7);
  WriteFileBytes(d + "/broken.pcx", junk.data(), junk.size());
  struct Case {
    std::string skin, message;
  } cases[] = {
      {d + "/broken.pcx", "PCX : This isn't a valid PCX file"},
      {d + "/missing.pcx", "Cannot open file \"" + d + "/missing.pcx\". No such file or directory"},
      {kSydney, "Unknown picture file extension (.md2)"},
  };
  for (auto& c : cases) {
    test::TRun r = Tool("render " + kSydney + " '" + c.skin + "' -o " + d + "/no.png");
    EXPECT_EQ(r.code, 1) << c.skin;
    EXPECT_EQ(r.err, "kestrane-tool: " + c.message + "\n");
  }
  EXPECT_FALSE(fs::exists(d + "/no.png"));
}

// The skin beside the model is found whatever registered kind it is: a PCX
// or TGA beside the model draws as the BMP beside the original does (the look-up
// once ran before the picture formats were registered, and only BMP was seen).
TEST(RenderSkins, APcxOrTgaSkinBesideTheModelIsFoundByRenderAndThumbnail) {
  for (const std::string& ext : {std::string("pcx"), std::string("tga")}) {
    SCOPED_TRACE(ext);
    const std::string d = ScratchDir() + "/beside-" + ext;
    fs::create_directories(d);
    fs::copy_file(kSydney, d + "/sydney.md2", fs::copy_options::overwrite_existing);
    ASSERT_EQ(Tool("convert " + kModels + "/sydney.bmp " + d + "/sydney." + ext).code, 0);
    const struct {
      std::string args, out;
    } commands[] = {
        {"render %s --size 80x60 -o %o", "render.png"},
        {"thumbnail %s %o 64", "thumb.png"},
    };
    for (const auto& c : commands) {
      auto run = [&](const std::string& model, const std::string& out) {
        std::string args = c.args;
        args.replace(args.find("%s"), 2, model);
        args.replace(args.find("%o"), 2, out);
        return Tool(args);
      };
      const std::string found = d + "/" + c.out, original = d + "/original-" + c.out;
      test::TRun r = run(d + "/sydney.md2", found);
      ASSERT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      ASSERT_EQ(run(kSydney, original).code, 0);
      EXPECT_EQ(ReadPng(found).ToRGB(), ReadPng(original).ToRGB()) << c.args;
    }
  }
}

// What the thumbnail shows: the share of opaque pixels, their mean brightness,
// and the centre of the opaque area (as fractions of the side).
struct TThumb {
  int side = 0;
  double covered = 0, brightness = 0, cx = 0, cy = 0;
  double larger_side = 0;  // of the opaque area's bounding box, as a fraction of the side
};
[[maybe_unused]] TThumb Look(const std::string& file) {
  TPNGImage p = ReadPng(file);
  TThumb t;
  t.side = p.GetWidth();
  EXPECT_EQ(p.GetPixelFormat(), pf32bit);
  if (p.GetPixelFormat() != pf32bit) return t;
  long n = 0;
  int left = p.GetWidth(), right = -1, top = p.GetHeight(), bottom = -1;
  for (int y = 0; y < p.GetHeight(); ++y)
    for (int x = 0; x < p.GetWidth(); ++x) {
      const uint8_t* px = p.ScanLine(y) + 4 * x;
      if (px[3] == 0) continue;
      ++n;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
      t.brightness += (px[0] + px[1] + px[2]) / 3.0;
      t.cx += x;
      t.cy += y;
    }
  if (n) {
    t.brightness /= n;
    t.cx /= n * double(t.side);
    t.cy /= n * double(p.GetHeight());
  }
  t.covered = double(n) / (double(t.side) * p.GetHeight());
  if (n) t.larger_side = std::max(right - left + 1, bottom - top + 1) / double(t.side);
  return t;
}

#ifdef KESTRANE_INSTALLS_MIME
TEST(Thumbnailer, TheInstalledExecLineDrawsTheSkinnedModel) {
  const std::string prefix = ScratchDir() + "/prefix";
  test::TRun install =
      Shell("cmake --install '" KESTRANE_BINARY_DIR "' --component thumbnailer --prefix '" + prefix + "'");
  ASSERT_EQ(install.code, 0) << install.out << install.err;
  const std::string entry = test::Slurp(prefix + "/share/thumbnailers/kestrane.thumbnailer");
  ASSERT_NE(entry.find("[Thumbnailer Entry]\n"), std::string::npos);
  EXPECT_NE(entry.find("\nTryExec=kestrane-tool\n"), std::string::npos);
  EXPECT_NE(entry.find("\nMimeType=model/x-quake2-md2;model/x-quake-mdl;model/x-quake3-md3;\n"), std::string::npos);
  const size_t at = entry.find("\nExec=");
  ASSERT_NE(at, std::string::npos);
  std::string exec = entry.substr(at + 6, entry.find('\n', at + 6) - at - 6);

  // The file manager's part: %i the model, %o the output (no extension), %s the size.
  auto run = [&](const std::string& model, const std::string& out) {
    std::string cmd = exec;
    for (auto [key, value] :
         {std::pair<std::string, std::string>{"%i", "'" + model + "'"}, {"%o", "'" + out + "'"}, {"%s", "256"}})
      cmd.replace(cmd.find(key), 2, value);
    return Shell("env -u DISPLAY -u WAYLAND_DISPLAY PATH='" + prefix + "/bin':/usr/bin:/bin " + cmd);
  };
  const std::string thumb = ScratchDir() + "/thumb-sydney";
  test::TRun r = run(kSydney, thumb);
  ASSERT_EQ(r.code, 0) << r.err;
  TThumb skinned = Look(thumb);
  EXPECT_EQ(skinned.side, 256);
  // The model fills a good part of the square, about its middle, on a transparent background.
  EXPECT_GT(skinned.covered, 0.02);
  EXPECT_LT(skinned.covered, 0.6);
  EXPECT_NEAR(skinned.cx, 0.5, 0.1);
  EXPECT_NEAR(skinned.cy, 0.5, 0.15);
  EXPECT_GE(skinned.larger_side, 0.8) << "framed as the viewer's Fit frames it";
  EXPECT_LT(skinned.larger_side, 0.99) << "nothing cut off";
  // Skinned: sydney's skin is dark leather; the same model without a skin is white.
  const std::string alone = ScratchDir() + "/thumb-alone";
  fs::create_directories(alone);
  fs::copy_file(kSydney, alone + "/lonely.md2", fs::copy_options::overwrite_existing);
  ASSERT_EQ(run(alone + "/lonely.md2", alone + "/out").code, 0);
  TThumb white = Look(alone + "/out");
  EXPECT_LT(skinned.brightness, 100);
  EXPECT_GT(white.brightness, 150);
  EXPECT_NEAR(white.covered, skinned.covered, 0.01);

  // The MIME type: by name and by the "IDP2" magic of a file with no extension.
  ASSERT_EQ(Shell("update-mime-database '" + prefix + "/share/mime'").code, 0);
  fs::copy_file(kSydney, alone + "/no_extension", fs::copy_options::overwrite_existing);
  for (const std::string& f : {kSydney, alone + "/no_extension"}) {
    test::TRun m = Shell("XDG_CURRENT_DESKTOP=GNOME XDG_DATA_DIRS='" + prefix +
                         "/share':/usr/share xdg-mime query filetype '" + f + "'");
    EXPECT_EQ(m.out, "model/x-quake2-md2\n") << f << m.err;
  }

  // MD3 (a player's head, which makes the whole player) and MDL: named by the
  // MIME database by name and magic, thumbnailed through the same Exec line.
  const std::string pak0 = "/usr/share/games/openarena/baseoa/pak0.pk3";
  if (!fs::exists(pak0)) return;
  const std::string player = ScratchDir() + "/player";
  fs::create_directories(player);
  for (const char* part : {"head.md3", "upper.md3", "lower.md3", "animation.cfg"})
    ASSERT_EQ(Tool("archive-extract " + pak0 + " models/players/sarge/" + part + " '" + player + "/" + part + "'").code,
              0);
  fs::copy_file(player + "/head.md3", alone + "/md3_no_extension", fs::copy_options::overwrite_existing);
  for (auto [f, type] : {std::pair{player + "/head.md3", "model/x-quake3-md3\n"},
                         std::pair{alone + "/md3_no_extension", "model/x-quake3-md3\n"}}) {
    test::TRun m = Shell("XDG_CURRENT_DESKTOP=GNOME XDG_DATA_DIRS='" + prefix +
                         "/share':/usr/share xdg-mime query filetype '" + f + "'");
    EXPECT_EQ(m.out, type) << f << m.err;
  }
  ASSERT_EQ(run(player + "/head.md3", ScratchDir() + "/thumb-player").code, 0);
  TThumb figure = Look(ScratchDir() + "/thumb-player");
  EXPECT_GT(figure.covered, 0.02);
  EXPECT_NEAR(figure.cx, 0.5, 0.15);
}
#endif

}  // namespace
}  // namespace kestrane
