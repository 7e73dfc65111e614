// The freedoom WADs from Debian: their kind, every flat, composed texture and
// sprite loaded through the batch loader, and one flat and one patch compared
// pixel for pixel with what deutex (an independent WAD tool) extracts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <set>

#include "archive_fixtures.h"
#include "archives/doom_picture.h"
#include "archives/entry_reference.h"
#include "archives/game_textures.h"
#include "archives/game_wad.h"
#include "core/binary_reader.h"
#include "images/palettes.h"

using namespace kestrane;
using namespace kestrane::test;
namespace fs = std::filesystem;

namespace {

// Each test skips, rather than fails, when a WAD it needs is not installed under this directory.
const std::string kDoomDir = "/usr/share/games/doom/";
// The external extractor the pixel comparison runs through the shell; that test skips when it is
// absent.
const std::string kDeutex = "/usr/games/deutex";

// Expands to a bare if statement, so it must stand alone; GTEST_SKIP returns from the whole test
// body, so a missing first WAD inside a loop skips every later one too.
#define NEED(path) \
  if (!fs::exists(path)) GTEST_SKIP() << path << " is missing (Debian package)"

// Ignores which fallback is asked for and always answers with the built-in Doom palette.
TPaletteProvider Doom() {
  return [](TFallbackPalette) { return BuiltInPalette(gpDoom); };
}

// What ListNames finds: the non-empty lumps between the flat and sprite markers, and the textures
// with at least one patch together with their declared width and height.
struct Names {
  std::vector<std::string> flats, textures, sprites;
  std::map<std::string, std::pair<int, int>> texture_size;
};

// The lump ranges and texture definitions, read here independently of the loader.
Names ListNames(const std::string& path) {
  TGameWad w(path);
  Names n;
  // Scans from the lump after the first start marker up to the first lump named end, or the end of
  // the directory; zero-byte lumps are skipped, and names are normalised so they match the
  // loader's keys.
  auto range = [&](const char* start, const char* end, std::vector<std::string>& out) {
    int s = w.FindFirst(start);
    if (s < 0) return;
    for (int i = s + 1; i < w.Count() && w.Lump(i).name != end; ++i)
      if (w.Lump(i).size > 0) out.push_back(LumpName(w.Lump(i).name));
  };
  range("F_START", "F_END", n.flats);
  range("S_START", "S_END", n.sprites);
  // Each lump holds an int32 count and a table of int32 offsets; each record is an 8-byte name, 4
  // skipped bytes, int16 width and height, 4 skipped bytes, then an int16 patch count.
  for (const char* t : {"TEXTURE1", "TEXTURE2"}) {
    int i = w.FindFirst(t);
    if (i < 0) continue;
    Bytes b = w.ReadLump(i);
    BinaryReader r(b.data(), b.size());
    int count = r.I32();
    for (int k = 0; k < count; ++k) {
      // Reading the offset moves r along the table, while d reads the record it points to.
      BinaryReader d = r.At(r.I32());
      std::string name = LumpName(d.Name(8));
      d.Skip(4);
      int wd = d.I16(), ht = d.I16();
      d.Skip(4);
      // Textures with no patches are left out, so they are never expected from the loader.
      if (d.I16() > 0) {
        n.textures.push_back(name);
        n.texture_size[name] = {wd, ht};
      }
    }
  }
  return n;
}

struct Rgb {
  int w = 0, h = 0;
  Bytes px;
};

// Gives an empty 0 x 0 result when the header does not parse or maxval is not 255, which makes the
// size checks in compare fail.
Rgb ReadPpm(const std::string& path) {
  Bytes b = ReadFileBytes(path);
  Rgb out;
  // "P6\n<w> <h>\n255\n" then the pixels.
  std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 40));
  int maxval = 0, consumed = 0;
  // %n stores how many header bytes were consumed without counting as a conversion; the spaces in
  // the format also match the newlines.
  if (std::sscanf(head.c_str(), "P6 %d %d %d%n", &out.w, &out.h, &maxval, &consumed) != 3 || maxval != 255) return {};
  // The pixels start one byte after maxval, past the single whitespace that ends the header.
  out.px.assign(b.begin() + consumed + 1, b.end());
  return out;
}

}  // namespace

TEST(Freedoom, BothWadsAreDoomKind) {
  for (const char* f : {"freedoom1.wad", "freedoom2.wad"}) {
    NEED(kDoomDir + f);
    EXPECT_EQ(DetectWadKind(kDoomDir + f), TWadKind::Doom) << f;
    TGameWad w(kDoomDir + f);
    EXPECT_GE(w.FindFirst("M_DOOM"), 0);
    for (const char* other : {"SCRIPTS", "D_STRIFE", "BEHAVIOR", "MAPE1"}) EXPECT_EQ(w.FindFirst(other), -1) << other;
  }
}

TEST(Freedoom, EveryFlatTextureAndSpriteLoadsIntoTheCache) {
  for (const char* f : {"freedoom1.wad", "freedoom2.wad"}) {
    const std::string path = kDoomDir + f;
    NEED(path);
    SCOPED_TRACE(f);
    Names n = ListNames(path);
    // These lower bounds catch a ListNames that found nothing, which would otherwise make the
    // checks below pass vacuously.
    ASSERT_GT(n.flats.size(), 100u);
    ASSERT_GT(n.textures.size(), 100u);
    ASSERT_GT(n.sprites.size(), 500u);
    std::vector<std::string> all;
    // One name can be both a flat and a texture, so duplicates are possible here; the unique set
    // below accounts for them.
    for (auto* v : {&n.flats, &n.textures, &n.sprites}) all.insert(all.end(), v->begin(), v->end());
    std::map<std::string, std::pair<int, int>> sizes;
    // The first callback tells the loader whether a key is already stored; the second records each
    // bitmap's size under the key the loader gives, which the checks below expect to be
    // MakeEntryReference of the path and name.
    TGameTextureSink sink{[&](const std::string& k) { return sizes.count(k) > 0; },
                          [&](const std::string& k, TBitmap& b, bool) {
                            sizes[k] = {b.GetWidth(), b.GetHeight()};
                            EXPECT_EQ(b.GetPixelFormat(), pf8bit);
                          }};
    ASSERT_TRUE(LoadWadTextureSet(path, all, "", sink, Doom()));
    std::set<std::string> unique(all.begin(), all.end());
    // Sprites whose header asks for more than 320 x 256 are refused by the
    // decoder (freedoom has one, PUNGB0 at 345 pixels wide); all else loads.
    std::set<std::string> refused;
    TGameWad w(path);
    for (const auto& sp : n.sprites) {
      // The search starts at S_START, so a lump of the same name outside the sprite range is not
      // read.
      Bytes b = w.ReadLump(w.FindNormal(sp, w.FindFirst("S_START")));
      BinaryReader r(b.data(), b.size());
      int wd = r.I16(), ht = r.I16();
      // The first two int16 of a sprite lump are its width and height.
      if (wd < 1 || wd > 320 || ht < 1 || ht > 256) refused.insert(sp);
    }
    EXPECT_LE(refused.size(), 2u);
    // Each unique name must appear exactly once, unless its header size is out of range.
    for (const auto& u : unique) EXPECT_EQ(sizes.count(MakeEntryReference(path, u)), refused.count(u) ? 0u : 1u) << u;
    EXPECT_EQ(sizes.size(), unique.size() - refused.size()) << "every other name gives one texture";
    for (const auto& flat : n.flats) EXPECT_EQ(sizes[MakeEntryReference(path, flat)], std::make_pair(64, 64)) << flat;
    int composed = 0;
    for (const auto& [name, size] : n.texture_size) {
      auto it = sizes.find(MakeEntryReference(path, name));
      ASSERT_NE(it, sizes.end()) << name;
      // A name that is both a flat and a texture has only one entry, possibly the flat's 64 x 64,
      // so its declared texture size is not checked.
      if (std::find(n.flats.begin(), n.flats.end(), name) == n.flats.end()) {
        EXPECT_EQ(it->second, size) << name;
        ++composed;
      }
    }
    EXPECT_GT(composed, 100);
    for (const auto& s : n.sprites) EXPECT_LE(sizes[MakeEntryReference(path, s)].first, 320) << s;
  }
}

TEST(Freedoom, FlatAndPatchMatchDeutexPixelForPixel) {
  const std::string wad = kDoomDir + "freedoom2.wad";
  NEED(wad);
  NEED(kDeutex);
  TempDir t;
  fs::create_directories(t / "iwad");
  fs::create_directories(t / "out");
  // The link gives the WAD the file name the extractor expects in the directory passed with
  // -doom2.
  fs::create_symlink(wad, t / "iwad/doom2.wad");
  std::string cmd = kDeutex + " -doom2 " + t / "iwad" + " -dir " + t / "out" + " -flats -patches -ppm -xtract >" +
                    t / "log" + " 2>&1";
  int status = std::system(cmd.c_str());
  // A non-zero exit status or death by a signal both fail the test; the log file in the temp
  // directory holds the extractor's output.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "deutex failed";

  TGameWad w(wad);
  Bytes playpal = w.ReadLump(w.FindFirst("PLAYPAL"));
  // If a palette colour equalled the extractor's hole colour, holes could not be told apart from
  // painted pixels.
  for (int i = 0; i < 256; ++i)
    ASSERT_FALSE(playpal[3 * i] == 0 && playpal[3 * i + 1] == 47 && playpal[3 * i + 2] == 47)
        << "deutex's transparent colour must not be a palette colour";
  TWorkingPalette pal = BuildWorkingPalette(playpal.data(), TPaletteEntry{0, 0, 0, 0});
  const TPaletteEntry dark = pal.entries[static_cast<size_t>(pal.dark)];

  auto compare = [&](const TBitmap& ours, const Rgb& theirs, bool patch) {
    ASSERT_EQ(ours.GetWidth(), theirs.w);
    ASSERT_EQ(ours.GetHeight(), theirs.h);
    int transparent = 0;
    for (int y = 0; y < theirs.h; ++y)
      for (int x = 0; x < theirs.w; ++x) {
        // Widened to size_t before multiplying, so the offset 3 * (y * w + x) cannot overflow int.
        const uint8_t* p =
            theirs.px.data() + 3 * (static_cast<size_t>(y) * static_cast<size_t>(theirs.w) + static_cast<size_t>(x));
        COLORREF c = ours.GetPixel(x, y);
        if (patch && p[0] == 0 && p[1] == 47 && p[2] == 47) {
          ++transparent;
          ASSERT_EQ(c, clBlack) << x << "," << y << ": a hole stays black (transparent)";
        } else if (p[0] == 0 && p[1] == 0 && p[2] == 0) {
          // Black in the game palette shows dark (black alone means transparent);
          // a flat's index 0 stays black.
          bool ok = c == RGBColor(dark.R, dark.G, dark.B) || (!patch && c == clBlack);
          ASSERT_TRUE(ok) << x << "," << y;
        } else {
          ASSERT_EQ(c, RGBColor(p[0], p[1], p[2])) << x << "," << y;
        }
      }
    if (patch) {
      // Ensures the hole branch of the comparison was actually exercised.
      EXPECT_GT(transparent, 0) << "the patch chosen has holes";
    }
  };

  // The flat through the batch loader.
  TBitmap flat;
  // Reporting nothing as stored makes the loader always deliver the flat; the bitmap is copied
  // out.
  TGameTextureSink sink{[](const std::string&) { return false; },
                        [&](const std::string&, TBitmap& b, bool) { flat = b; }};
  ASSERT_TRUE(LoadWadTextureSet(wad, {"FLOOR0_1"}, "", sink, Doom()));
  compare(flat, ReadPpm(t / "out/flats/floor0_1.ppm"), false);

  // A patch with holes through the decoder.
  int lump = w.FindFirst("DOWINDOW", w.FindFirst("P_START"));
  ASSERT_GE(lump, 0);
  Bytes bytes = w.ReadLump(lump);
  TBitmap patch;
  ASSERT_TRUE(DecodePicture(bytes.data(), bytes.size(), pal, patch, false));
  compare(patch, ReadPpm(t / "out/patches/dowindow.ppm"), true);
}
