// Game-archive pictures: the working palette, the Doom picture decoder, and
// the batch loaders of WAD and PAK textures on archives built here.
#include "archives/doom_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "archive_fixtures.h"
#include "archives/entry_reference.h"
#include "archives/game_textures.h"
#include "archives/wad.h"
#include "images/palettes.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

// Each entry i is the grey (i, i, i), so a decoded index can be checked against its palette colour
// and entry 1, with sum 3, is the darkest entry that is not black.
TGamePaletteBytes Ramp() {
  TGamePaletteBytes p{};
  for (int i = 0; i < 256; ++i) p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = static_cast<uint8_t>(i);
  return p;
}

// Each named fallback kind maps to its built-in palette, and any other value falls back to Doom's.
// The loaders call this when an archive carries no palette of its own.
TPaletteProvider BuiltIns() {
  return [](TFallbackPalette f) {
    switch (f) {
      case fpHeretic: return BuiltInPalette(gpHeretic);
      case fpHexen: return BuiltInPalette(gpHexen);
      case fpStrife: return BuiltInPalette(gpStrife);
      case fpQuake1: return BuiltInPalette(gpQuake1);
      case fpQuake2: return BuiltInPalette(gpQuake2);
      case fpHalfLife: return BuiltInPalette(gpHalfLife);
      default: return BuiltInPalette(gpDoom);
    }
  };
}

// Holds what a texture loader hands to the sink, keyed by the key it was given, together with the
// power-of-two flag passed with each bitmap.
struct Recorder {
  std::map<std::string, TBitmap> added;
  std::map<std::string, bool> pow2;
  // Both callbacks capture this, so the Recorder must outlive every load that uses its sink. The
  // first answers whether a key is already held, and the second stores a bitmap.
  TGameTextureSink Sink() {
    return {[this](const std::string& k) {
              // A linear scan comparing every held key with SameText, so a key seeded by hand also
              // counts as held.
              for (auto& [name, bmp] : added)
                if (SameText(name, k)) return true;
              return false;
            },
            [this](const std::string& k, TBitmap& b, bool p) {
              // A later add under the same key replaces the earlier bitmap and flag.
              added[k] = b;
              pow2[k] = p;
            }};
  }
};

}  // namespace

TEST(WorkingPalette, EntryZeroDarkAndBlackEntries) {
  TGamePaletteBytes g = Ramp();                      // 0 black, 1 = (1,1,1) is the darkest
  g[3 * 200] = g[3 * 200 + 1] = g[3 * 200 + 2] = 0;  // another black entry
  // Entry 0 of the working palette is replaced by the fill entry given here, whatever the game
  // palette holds there.
  TWorkingPalette w = BuildWorkingPalette(g, TPaletteEntry{0, 0, 0, 0});
  // Searched from 255 down, entry 1 (sum 3) is the smallest non-zero sum, and entry 200, now
  // black, does not count because its sum is 0.
  EXPECT_EQ(w.dark, 1);
  EXPECT_EQ(w.entries[0], (TPaletteEntry{0, 0, 0, 0}));
  EXPECT_EQ(w.entries[200], w.entries[1]) << "pure black takes dark's colour";
  EXPECT_EQ(w.texel0, 1) << "the game's colour 0 is black: texel 0 shows dark";

  // A strictly smaller non-zero sum replaces the candidate, searched from 255 down.
  TGamePaletteBytes flat{};
  // Entry 0 sums to 300 and entry 1 to 150. Entries 90 and 30 both sum to 1: 90 is met first, and
  // 30 is not strictly smaller, so it does not replace it.
  flat.fill(100);
  for (int c = 0; c < 3; ++c) flat[3 + static_cast<size_t>(c)] = 50;
  for (int i : {30, 90}) {
    flat[3 * static_cast<size_t>(i)] = 1;  // (1, 0, 0): sum 1 twice
    flat[3 * static_cast<size_t>(i) + 1] = flat[3 * static_cast<size_t>(i) + 2] = 0;
  }
  TWorkingPalette v = BuildWorkingPalette(flat, TPaletteEntry{8, 8, 8, 0});
  EXPECT_EQ(v.dark, 90) << "ties keep the index found first (the higher one)";
  EXPECT_EQ(v.entries[0], (TPaletteEntry{8, 8, 8, 0}));

  // The Quake form: every component times 1.6, rounded and capped.
  TWorkingPalette q = BuildWorkingPalette(Ramp(), TPaletteEntry{8, 8, 8, 0}, 1.6);
  // With factor 1.6, Ramp gives 10 -> 16 and 15 -> 24, while 200 -> 320 is capped at 255.
  EXPECT_EQ(q.entries[10].R, 16);
  EXPECT_EQ(q.entries[15].G, 24);
  EXPECT_EQ(q.entries[200].B, 255);
}

TEST(DecodePicture, PostsClippingAndRefusals) {
  TWorkingPalette pal = BuildWorkingPalette(Ramp(), TPaletteEntry{0, 0, 0, 0});
  // Column 0: a post at 1 of two pixels; column 1: a post running past the
  // height; column 2: texel 0.
  Bytes pic = MakePicture(3, 4, 0, 0, {{{1, {10, 11}}}, {{2, {20, 21, 22, 23}}}, {{0, {0}}}});
  TBitmap b;
  ASSERT_TRUE(DecodePicture(pic.data(), pic.size(), pal, b, false));
  ASSERT_EQ(b.GetWidth(), 3);
  ASSERT_EQ(b.GetHeight(), 4);
  EXPECT_EQ(b.GetPixelFormat(), pf8bit);
  // Row 0 of column 0 lies above its post starting at row 1, so it keeps index 0.
  EXPECT_EQ(b.GetIndex(0, 0), 0);
  EXPECT_EQ(b.GetIndex(0, 1), 10);
  EXPECT_EQ(b.GetIndex(0, 2), 11);
  // The post starts at row 2 with four bytes, so rows 2 and 3 get 20 and 21 and the bytes 22 and
  // 23 fall past height 4.
  EXPECT_EQ(b.GetIndex(1, 3), 21) << "clipped at the column's height";
  // A stored texel 0 is written as the palette's texel0 index, not as 0.
  EXPECT_EQ(b.GetIndex(2, 0), pal.texel0);

  // The lump cut inside a post: what is there is drawn, nothing more.
  Bytes cut(pic.begin(), pic.begin() + 8 + 12 + 4);
  // The cut keeps the 8-byte header, three 4-byte column offsets and 4 bytes of column 0. Those
  // are the post's start row, its length, a pad byte and one pixel, so only row 1 is drawn.
  TBitmap c;
  ASSERT_TRUE(DecodePicture(cut.data(), cut.size(), pal, c, false));
  EXPECT_EQ(c.GetIndex(0, 1), 10);
  EXPECT_EQ(c.GetIndex(0, 2), 0);

  // Sizes on both sides of each limit: widths past 320, a zero width and heights past 256 are
  // refused, and the 250 / 251 pair at height 256 shows where a limit on the two together falls.
  struct {
    int w, h;
    bool ok;
  } headers[] = {{321, 10, false}, {0, 5, false},     {10, 257, false},
                 {320, 256, true}, {251, 256, false}, {250, 256, true}};
  for (auto hd : headers) {
    Bytes p = MakePicture(hd.w, hd.h, 0, 0, {});
    // The bitmap starts as 7 x 7 at 24 bits, so a refusal that left it untouched can be seen.
    TBitmap keep(7, 7, pf24bit);
    EXPECT_EQ(DecodePicture(p.data(), p.size(), pal, keep, false), hd.ok) << hd.w << "x" << hd.h;
    if (!hd.ok) {
      EXPECT_EQ(keep.GetWidth(), 7) << "a refused picture leaves the bitmap as it was";
    }
  }
  TBitmap tiny;
  // Five bytes do not even hold the 8-byte header.
  EXPECT_FALSE(DecodePicture(pic.data(), 5, pal, tiny, false));
}

// The 40 x 60 sprite with offsets 20, 55 goes to x = 128 - 20 = 108 and y = 128 - 55 = 73. It
// covers columns 108..147 and rows 73..132, which the checks probe on each side.
TEST(DecodePicture, SpritesAreCentredOnA256Canvas) {
  TWorkingPalette pal = BuildWorkingPalette(Ramp(), TPaletteEntry{0, 0, 0, 0});
  std::vector<std::vector<Post>> cols(40, std::vector<Post>{{0, Bytes(60, 5)}});
  Bytes sprite = MakePicture(40, 60, 20, 55, cols);
  TBitmap b;
  ASSERT_TRUE(DecodePicture(sprite.data(), sprite.size(), pal, b, true));
  ASSERT_EQ(b.GetWidth(), 256);
  EXPECT_EQ(b.GetIndex(108, 73), 5);
  EXPECT_EQ(b.GetIndex(107, 73), 0);
  EXPECT_EQ(b.GetIndex(108, 72), 0);
  EXPECT_EQ(b.GetIndex(147, 132), 5);
  EXPECT_EQ(b.GetIndex(148, 132), 0);
  // Offsets that would put it far off the middle leave it as decoded.
  Bytes far = MakePicture(40, 60, -200, 0, cols);
  // With offset -200 the left edge would be 328, off the canvas, so the bitmap stays 40 wide.
  ASSERT_TRUE(DecodePicture(far.data(), far.size(), pal, b, true));
  EXPECT_EQ(b.GetWidth(), 40);
}

TEST(WadTextures, FlatsTexturesSpritesAndTheirKeys) {
  TempDir t;
  TGamePaletteBytes ramp = Ramp();
  Bytes playpal(ramp.begin(), ramp.end());
  // 4096 bytes make a 64 x 64 flat of index 9.
  Bytes flat(4096, 9);
  Bytes p1 = MakePicture(4, 4, 0, 0, std::vector<std::vector<Post>>(4, {{0, Bytes(4, 30)}}));
  Bytes p2 = MakePicture(2, 2, 0, 0, std::vector<std::vector<Post>>(2, {{0, Bytes(2, 40)}}));
  // PNAMES holds a 32-bit count, then 8-byte names. Patch number 0 is PATCH1 and 1 is PATCH2.
  Bytes pnames;
  Add32(pnames, 2);
  AddName(pnames, "PATCH1", 8);
  AddName(pnames, "PATCH2", 8);
  // TEXTURE1: WALL (4x4: PATCH1 at 0,0 then PATCH2 at 1,1 over it), BADNUM
  // (a patch number outside PNAMES, then PATCH2), EMPTY (no patches).
  Bytes tex;
  // TEXTURE1 starts with its count and three 32-bit offsets. The offsets are reserved here and
  // filled in by def as each definition is appended.
  Add32(tex, 3);
  size_t offs = tex.size();
  tex.resize(tex.size() + 12);
  // Each definition writes its own start into the next offset slot, then name, a zero, width,
  // height, a zero and the patch count. Each patch is x, y and patch number, followed by four zero
  // bytes.
  auto def = [&](const char* name, int w, int h, std::vector<std::array<int16_t, 3>> patches) {
    Put32(tex, offs, static_cast<int32_t>(tex.size()));
    offs += 4;
    AddName(tex, name, 8);
    Add32(tex, 0);
    Add16(tex, static_cast<int16_t>(w));
    Add16(tex, static_cast<int16_t>(h));
    Add32(tex, 0);
    Add16(tex, static_cast<int16_t>(patches.size()));
    for (auto& p : patches) {
      Add16(tex, p[0]);
      Add16(tex, p[1]);
      Add16(tex, p[2]);
      Add32(tex, 0);
    }
  };
  def("WALL", 4, 4, {{0, 0, 0}, {1, 1, 1}});
  // Patch number 7 lies past the two PNAMES entries.
  def("BADNUM", 3, 3, {{0, 0, 7}, {0, 0, 1}});
  def("EMPTY", 8, 8, {});
  Bytes sprite = MakePicture(40, 60, 20, 55, std::vector<std::vector<Post>>(40, {{0, Bytes(60, 50)}}));
  std::string wad = t.Write("t.wad", MakeGameWad({{"PLAYPAL", playpal},
                                                  {"M_DOOM", Bytes{1}},
                                                  {"PNAMES", pnames},
                                                  {"TEXTURE1", tex},
                                                  {"F_START", {}},
                                                  {"F1_START", {}},
                                                  {"FLOOR0_1", flat},
                                                  {"F1_END", {}},
                                                  {"F_END", {}},
                                                  {"P_START", {}},
                                                  {"PATCH1", p1},
                                                  {"PATCH2", p2},
                                                  {"P_END", {}},
                                                  {"S_START", {}},
                                                  {"TROOA1", sprite},
                                                  {"S_END", {}}}));
  Recorder rec;
  // The names mix cases, a marker (F1_START), a texture with no patches and an absent name; the
  // call still returns true.
  ASSERT_TRUE(LoadWadTextureSet(wad, {"floor0_1", "F1_START", "wall", "BADNUM", "EMPTY", "TROOA1", "NOPE"}, "",
                                rec.Sink(), BuiltIns()));
  ASSERT_EQ(rec.added.size(), 4u) << "the one flat, two composed textures, the sprite";
  const TBitmap& f = rec.added.at(MakeEntryReference(wad, "FLOOR0_1"));
  EXPECT_EQ(f.GetWidth(), 64);
  EXPECT_EQ(f.GetIndex(63, 63), 9);
  EXPECT_FALSE(rec.pow2.at(MakeEntryReference(wad, "FLOOR0_1")));
  const TBitmap& w = rec.added.at(MakeEntryReference(wad, "WALL"));
  EXPECT_TRUE(rec.pow2.at(MakeEntryReference(wad, "WALL")));
  // (0,0) is covered by PATCH1 alone. PATCH2, 2 x 2 at (1,1), covers (1,1)..(2,2), and (3,3) falls
  // back to PATCH1.
  EXPECT_EQ(w.GetIndex(0, 0), 30);
  EXPECT_EQ(w.GetIndex(1, 1), 40) << "the second patch wins where it has pixels";
  EXPECT_EQ(w.GetIndex(2, 2), 40);
  EXPECT_EQ(w.GetIndex(3, 3), 30);
  const TBitmap& bad = rec.added.at(MakeEntryReference(wad, "BADNUM"));
  EXPECT_EQ(bad.GetIndex(0, 0), 40) << "the patch outside PNAMES is left out";
  // The remaining PATCH2 at (0,0) reaches only (1,1), so (2,2) is never drawn.
  EXPECT_EQ(bad.GetIndex(2, 2), 0);
  const TBitmap& s = rec.added.at(MakeEntryReference(wad, "TROOA1"));
  EXPECT_EQ(s.GetWidth(), 256);
  EXPECT_EQ(s.GetIndex(108, 73), 50);
  EXPECT_EQ(s.GetPalette()[200], (TPaletteEntry{200, 200, 200, 0})) << "the WAD's own PLAYPAL";

  // Cached keys are skipped; a suffix makes the key.
  Recorder again;
  // Seeding the reference for floor0_1 makes the loader skip FLOOR0_1, so only WALL is added
  // beside it.
  again.added[MakeEntryReference(wad, "floor0_1")] = TBitmap();
  ASSERT_TRUE(LoadWadTextureSet(wad, {"FLOOR0_1", "WALL"}, "", again.Sink(), BuiltIns()));
  EXPECT_EQ(again.added.size(), 2u);
  Recorder suffixed;
  // Without a dot, the suffix gets one ("png" gives "FLOOR0_1.png"), and ".x" is used as given.
  // Either way the key is the bare name with the suffix, not an entry reference.
  LoadWadTextureSet(wad, {"FLOOR0_1"}, "png", suffixed.Sink(), BuiltIns());
  LoadWadTextureSet(wad, {"WALL"}, ".x", suffixed.Sink(), BuiltIns());
  EXPECT_TRUE(suffixed.added.count("FLOOR0_1.png"));
  EXPECT_TRUE(suffixed.added.count("WALL.x"));

  // One picture: a later kind of match replaces an earlier one; no match is black.
  auto pic = LoadWadPictureFromFile(wad, "patch2", BuiltIns());
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->GetWidth(), 2);
  // An absent name gives a 64 x 64 bitmap of index 0 rather than null.
  auto none = LoadWadPictureFromFile(wad, "NOPE", BuiltIns());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetWidth(), 64);
  EXPECT_EQ(none->GetIndex(5, 5), 0);
  auto spr = LoadWadPictureFromFile(wad, "trooa1", BuiltIns());
  EXPECT_TRUE(spr->GetTransparent());
  EXPECT_EQ(spr->GetTransparentColor(), clBlack);
  // A reference made from the same WAD and name composes the same texture as the set loader.
  auto viaref = LoadEntryReferencePicture(MakeEntryReference(wad, "WALL"), BuiltIns());
  EXPECT_EQ(viaref->GetIndex(1, 1), 40);
}

TEST(WadTextures, NoPlaypalUsesTheKindsBuiltInPaletteAndNoPnamesLeavesPatchesOut) {
  TempDir t;
  Bytes tex;
  // A single definition at offset 8, right after the count and its one offset: W, 4 x 4, one patch
  // whose five 16-bit fields are all zero. With no PNAMES, patch number 0 cannot be resolved.
  Add32(tex, 1);
  Add32(tex, 8);
  AddName(tex, "W", 8);
  Add32(tex, 0);
  Add16(tex, 4);
  Add16(tex, 4);
  Add32(tex, 0);
  Add16(tex, 1);
  for (int k = 0; k < 5; ++k) Add16(tex, 0);
  Bytes p = MakePicture(2, 2, 0, 0, std::vector<std::vector<Post>>(2, {{0, Bytes(2, 7)}}));
  std::string wad = t.Write("hx.wad", MakeGameWad({{"BEHAVIOR", Bytes{1}},
                                                   {"TEXTURE1", tex},
                                                   {"P_START", {}},
                                                   {"P", p},
                                                   {"P_END", {}},
                                                   {"F_START", {}},
                                                   {"FL", Bytes(100, 3)},  // a short flat
                                                   {"F_END", {}}}));
  Recorder rec;
  ASSERT_TRUE(LoadWadTextureSet(wad, {"W", "FL"}, "", rec.Sink(), BuiltIns()));
  const TBitmap& w = rec.added.at(MakeEntryReference(wad, "W"));
  EXPECT_EQ(w.GetIndex(0, 0), 0) << "no PNAMES: the patch is left out";
  TPaletteBytes hexen = BuiltInPalette(gpHexen);
  // Hexen's palette entry 3 starts at byte 9 of the built-in bytes.
  EXPECT_EQ(w.GetPalette()[3].R, hexen[9]) << "the built-in Hexen palette";
  const TBitmap& fl = rec.added.at(MakeEntryReference(wad, "FL"));
  // The 100-byte flat fills row 0 and bytes 64..99 of row 1, that is x 0..35, so (35,1) is the
  // last byte.
  EXPECT_EQ(fl.GetIndex(35, 1), 3);
  EXPECT_EQ(fl.GetIndex(36, 1), 0) << "a short flat leaves the rest black";

  // Not a game WAD: false at once.
  CreateWadFile(t / "own.wad", {t.Write("x.txt", Text("x"))}, 0, nullptr, clDefault);
  // A WAD written by CreateWadFile and a plain text file are both refused before any name is
  // looked up.
  EXPECT_FALSE(LoadWadTextureSet(t / "own.wad", {"W"}, "", rec.Sink(), BuiltIns()));
  EXPECT_FALSE(LoadWadTextureSet(t.Write("n.txt", Text("none at all")), {"W"}, "", rec.Sink(), BuiltIns()));
  EXPECT_EQ(LoadWadPictureFromFile(t / "own.wad", "W", BuiltIns()), nullptr);
}

namespace {
// The header fills the first 100 bytes: a 32-byte name, width and height, four level offsets
// starting at 100, a 32-byte name and three zeros. Each level k is (w >> k) x (h >> k) and filled
// with k + 1, so 64 x 64 gives offsets 100, 4196, 5220 and 5476.
Bytes Wal(const std::string& name, int w, int h) {
  Bytes b;
  AddName(b, name, 32);
  Add32(b, w);
  Add32(b, h);
  int off = 100;
  for (int k = 0; k < 4; ++k) {
    Add32(b, off);
    off += (w >> k) * (h >> k);
  }
  AddName(b, "", 32);
  Add32(b, 0);
  Add32(b, 0);
  Add32(b, 0);
  for (int k = 0; k < 4; ++k) b.insert(b.end(), static_cast<size_t>((w >> k) * (h >> k)), static_cast<uint8_t>(k + 1));
  return b;
}
// A 1040-byte header: 2 at byte 0, width at 36, height at 100, sixteen offsets at 164 all pointing
// to the texels, and a 768-byte palette at 260 set to pal_value throughout. The w x h texels
// follow.
Bytes M8(int w, int h, uint8_t texel, uint8_t pal_value) {
  Bytes b(1040, 0);
  Put32(b, 0, 2);
  Put32(b, 36, w);
  Put32(b, 100, h);
  for (int k = 0; k < 16; ++k) Put32(b, 164 + 4 * static_cast<size_t>(k), 1040);  // as the M8 writer does
  for (int i = 0; i < 768; ++i) b[260 + static_cast<size_t>(i)] = pal_value;
  b.insert(b.end(), static_cast<size_t>(w * h), texel);
  return b;
}
}  // namespace

TEST(PakTextures, WalMipLevelsM8PalettesAndFamilies) {
  TempDir t;
  // An IBSP header with version 38 is enough for the loader to place the archive in its family.
  Bytes ibsp(160, 0);
  std::memcpy(ibsp.data(), "IBSP", 4);
  Put32(ibsp, 4, 38);
  std::string pak = t.Write("pak0.pak", MakePak({{"maps/base1.bsp", ibsp},
                                                 {"textures/e1u1/wall.wal", Wal("e1u1/wall", 64, 64)},
                                                 {"textures/e1u1/other.wal", Wal("e1u1/other", 16, 16)},
                                                 {"textures/odd.m8", M8(8, 8, 3, 100)}}));
  TPakTextureRequest req;
  req.name = req.path = pak;
  req.mip_level = 1;
  req.resolve = [](const std::string& n) { return n; };
  Recorder rec;
  ASSERT_TRUE(LoadPakTextureSet(req, {"e1u1/wall", "odd", "e1u1/other"}, "", rec.Sink(), BuiltIns()));
  const TBitmap& w = rec.added.at(MakeEntryReference(pak, "e1u1/wall"));
  // Level 1 of a 64-wide texture is 32 wide, and its texels were filled with 2.
  EXPECT_EQ(w.GetWidth(), 32) << "mip level 1: the second";
  EXPECT_EQ(w.GetIndex(0, 0), 2);
  EXPECT_EQ(w.GetPalette()[0], (TPaletteEntry{8, 8, 8, 0}));
  TPaletteBytes q2 = BuiltInPalette(gpQuake2);
  // The Quake-form palette: entry 2's red is the built-in component times 1.6, rounded and capped
  // at 255.
  EXPECT_EQ(w.GetPalette()[2].R, std::min(255, static_cast<int>(std::nearbyint(q2[6] * 1.6))));
  const TBitmap& m = rec.added.at(MakeEntryReference(pak, "odd"));
  EXPECT_EQ(m.GetWidth(), 4) << "an M8 picture's first width, halved for the level";
  // The M8's own palette value 100 times 1.6 gives 160.
  EXPECT_EQ(m.GetPalette()[3].R, 160) << "with its own palette";
  const TBitmap& o = rec.added.at(MakeEntryReference(pak, "e1u1/other"));
  EXPECT_EQ(o.GetPalette()[3].R, std::min(255, static_cast<int>(std::nearbyint(q2[9] * 1.6))))
      << "the next texture uses the game palette again";

  Recorder miss;
  // A missing name makes the result false, yet the loader goes on and still adds e1u1/wall.
  EXPECT_FALSE(LoadPakTextureSet(req, {"nothing", "e1u1/wall"}, "", miss.Sink(), BuiltIns()));
  EXPECT_EQ(miss.added.size(), 1u);

  auto pic = LoadPakPictureFromFile(req, "e1u1/wall", BuiltIns());
  ASSERT_TRUE(pic);
  // LoadPakPictureFromFile ignores mip_level 1 and returns the full 64-wide level.
  EXPECT_EQ(pic->GetWidth(), 64) << "a single picture is always the first level";
  EXPECT_EQ(LoadPakPictureFromFile(req, "nothing", BuiltIns()), nullptr);

  // Half-Life maps: a placeholder square, the entry not read.
  std::string hl = t.Write("hl/start.bsp", MakeBsp({{"crate", 8, 8, 0}}, 30));
  TPakTextureRequest hr;
  hr.name = hr.path = hl;
  Recorder hrec;
  // BSP version 30 gives a placeholder instead of the texture's pixels.
  ASSERT_TRUE(LoadPakTextureSet(hr, {"crate"}, "", hrec.Sink(), BuiltIns()));
  const TBitmap& sq = hrec.added.at(MakeEntryReference(hl, "crate"));
  EXPECT_EQ(sq.GetWidth(), 16);
  EXPECT_EQ(sq.GetPixel(0, 0), RGBColor(128, 128, 128));
  EXPECT_EQ(sq.GetPixel(5, 5), clWhite);

  // Quake 1: mip textures of a map, texel 0 made dark; a picture's 255 transparent.
  std::string q1 = t.Write("q1/e1m1.bsp", MakeBsp({{"zero", 4, 4, 0}, {"full", 4, 4, 255}}));
  TPakTextureRequest qr;
  qr.name = qr.path = q1;
  Recorder qrec;
  ASSERT_TRUE(LoadPakTextureSet(qr, {"zero"}, "", qrec.Sink(), BuiltIns()));
  const TBitmap& z = qrec.added.at(MakeEntryReference(q1, "zero"));
  TWorkingPalette qp = BuildWorkingPalette(BuiltInPalette(gpQuake1), TPaletteEntry{8, 8, 8, 0}, 1.6);
  // A stored texel 0 is shown as the working palette's dark index.
  EXPECT_EQ(z.GetIndex(0, 0), qp.dark);
  auto full = LoadPakPictureFromFile(qr, "full", BuiltIns());
  ASSERT_TRUE(full);
  EXPECT_EQ(full->GetIndex(1, 1), 0);

  // Quake III maps (family 3) are not this loader's.
  Bytes q3 = ibsp;
  // Version 46 in the same IBSP header is refused by both the set loader and the single-picture
  // loader.
  Put32(q3, 4, 46);
  TPakTextureRequest r3;
  r3.name = r3.path = t.Write("q3.bsp", q3);
  EXPECT_FALSE(LoadPakTextureSet(r3, {"x"}, "", miss.Sink(), BuiltIns()));
  EXPECT_EQ(LoadPakPictureFromFile(r3, "x", BuiltIns()), nullptr);
}

TEST(EntryReferencePicture, OwnArchiveLumpReadByItsExtension) {
  TempDir t;
  TBitmap b(3, 2, pf24bit);
  b.Fill(RGBColor(10, 20, 30));
  b.SaveToFile(t / "pic.bmp");
  CreateWadFile(t / "own.wad", {t / "pic.bmp"}, 0, nullptr, clDefault);
  // The entry was written from a .bmp file, and the reference to it is read back as a bitmap by
  // that extension.
  auto pic = LoadEntryReferencePicture(MakeEntryReference(t / "own.wad", t / "pic.bmp"), BuiltIns());
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->GetWidth(), 3);
  EXPECT_EQ(pic->GetPixel(2, 1), RGBColor(10, 20, 30));
  // A string that is not an entry reference throws instead of returning null.
  EXPECT_THROW(LoadEntryReferencePicture("no reference", BuiltIns()), Exception);
}
