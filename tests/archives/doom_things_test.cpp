// What a map's things and sky are made of: which things a single player on
// the hardest skill meets, the sky of a map by its name, the rotation seen
// from a place, and the sprite lumps of a WAD built here by frame and rotation.
#include "archives/doom_things.h"

#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "archives/game_wad.h"
#include "images/palettes.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

TEST(DoomThings, OnlyTheHardestSkillsSinglePlayerThingsAreShown) {
  using enum TWadKind;
  struct Case {
    int flags;
    TWadKind kind;
    bool shown;
  } cases[] = {
      {7, Doom, true},
      {4, Doom, true},
      {4 | 8, Doom, true},  // ambush changes nothing
      {3, Doom, false},
      {4 | 16, Doom, false},
      {0, Doom, false},  // easy and medium only; multiplayer only
      {4 | 0x100, Hexen, true},
      {4 | 0x200, Hexen, false},
      {0x100, Hexen, false},  // Hexen: single play must be marked
      {4 | 0x100, WithScripts, true},
      {4 | 16, OtherGame, false},
  };
  for (const Case& c : cases) {
    TMapThing t;
    t.flags = c.flags;
    EXPECT_EQ(ShownInHardestSinglePlayer(t, c.kind), c.shown)
        << "flags " << c.flags << " kind " << WadKindNumber(c.kind);
  }
}

TEST(DoomThings, TypesOfTheDoomGamesHaveSpritesOthersNone) {
  using enum TWadKind;
  struct Case {
    TWadKind kind;
    int type;
    const char* sprite;
    char frame;
    bool hanging;
  } cases[] = {
      {Doom, 3001, "TROO", 'A', false}, {Doom, 2035, "BAR1", 'A', false},      {Doom, 15, "PLAY", 'N', false},
      {Doom, 63, "GOR1", 'A', true},    {OtherGame, 2012, "MEDI", 'A', false}, {Doom, 72, "KEEN", 'A', true},
  };
  for (const Case& c : cases) {
    const TThingKind* k = FindThingKind(c.kind, c.type);
    ASSERT_NE(k, nullptr) << c.type;
    EXPECT_STREQ(k->sprite, c.sprite);
    EXPECT_EQ(k->frame, c.frame);
    EXPECT_EQ(k->hanging, c.hanging);
  }
  // Starts, teleport destinations and the spawner's helpers have no picture;
  // Heretic, Hexen and Strife number their things otherwise.
  for (int type : {1, 2, 11, 14, 87, 89, 9999}) EXPECT_EQ(FindThingKind(Doom, type), nullptr) << type;
  for (TWadKind kind : {Heretic, Hexen, Strife, WithScripts})
    EXPECT_EQ(FindThingKind(kind, 3001), nullptr) << WadKindNumber(kind);
}

TEST(DoomThings, SkyByEpisodeOrMapNumber) {
  using enum TWadKind;
  struct Case {
    const char* map;
    TWadKind kind;
    const char* sky;
  } cases[] = {
      {"E1M1", Doom, "SKY1"},    {"e2m3", Doom, "SKY2"},   {"E3M9", Doom, "SKY3"},    {"E4M1", Doom, "SKY4"},
      {"MAP01", Doom, "SKY1"},   {"MAP11", Doom, "SKY1"},  {"MAP12", Doom, "SKY2"},   {"MAP20", Doom, "SKY2"},
      {"MAP21", Doom, "SKY3"},   {"MAP32", Doom, "SKY3"},  {"E4M1", Heretic, "SKY1"}, {"E5M2", Heretic, "SKY3"},
      {"E6M1", Heretic, "SKY1"}, {"MAP05", Hexen, "SKY1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MapSkyTexture(c.map, c.kind), c.sky) << c.map << " kind " << WadKindNumber(c.kind);
}

TEST(DoomThings, RotationSeenFromAround) {
  // A thing at the origin facing east (0) or north (90).
  struct Case {
    double vx, vy, angle;
    int rotation;
  } cases[] = {
      {100, 0, 0, 0},  {-100, 0, 0, 4}, {0, 100, 0, 2},  {0, -100, 0, 6}, {100, 100, 0, 1},
      {0, 100, 90, 0}, {100, 0, 90, 6}, {100, 40, 0, 0},  // 21.8 degrees off the front: still the front
      {100, 43, 0, 1},                                    // 23.3 degrees: the next rotation
  };
  for (const Case& c : cases)
    EXPECT_EQ(SpriteRotation(c.vx, c.vy, 0, 0, c.angle), c.rotation) << c.vx << "," << c.vy << " angle " << c.angle;
}

TEST(DoomThings, SpriteFramesByRotationWithMirrorsAndReplacements) {
  const Bytes pic = MakePicture(2, 3, 1, 3, {{{0, {5, 6, 7}}}, {{1, {8}}}});
  const Bytes wad = MakeGameWad({{"POSSA1", pic},  // outside the sprite markers
                                 {"S_START", {}},
                                 {"TROOA1", pic},
                                 {"TROOA2A8", pic},
                                 {"TROOA3A7", pic},
                                 {"TROOB1", pic},
                                 {"BAR1A0", pic},
                                 {"EMPTA1", {}},
                                 {"S_END", {}},
                                 {"SS_START", {}},
                                 {"TROOA1", pic},  // a later lump replaces the first
                                 {"SS_END", {}}});
  TempDir t;
  TGameWad w(t.Write("sprites.wad", wad));
  const TSpriteDirectory dir(w);
  TSpriteFrame f;
  ASSERT_TRUE(dir.Find("TROO", 'A', f));
  EXPECT_EQ(f.lump[0], 10);
  EXPECT_EQ(f.lump[1], 3);
  EXPECT_FALSE(f.flip[1]);
  EXPECT_EQ(f.lump[7], 3);
  EXPECT_TRUE(f.flip[7]);
  EXPECT_EQ(f.lump[6], 4);
  EXPECT_TRUE(f.flip[6]);
  // Rotations 4 to 6 are missing: another the sprite has stands in.
  EXPECT_EQ(f.lump[4], 10);
  EXPECT_FALSE(f.flip[4]);
  ASSERT_TRUE(dir.Find("TROO", 'B', f));
  EXPECT_EQ(f.lump[5], 5);
  ASSERT_TRUE(dir.Find("bar1", 'A', f));
  for (int lump : f.lump) EXPECT_EQ(lump, 6);
  EXPECT_FALSE(dir.Find("TROO", 'C', f));
  EXPECT_FALSE(dir.Find("POSS", 'A', f));
  EXPECT_FALSE(dir.Find("EMPT", 'A', f));  // a lump of no bytes is no picture
}

TEST(DoomThings, SpritePatchKeepsItsStandingPointAndHostileLumpsAreRefused) {
  TGamePaletteBytes game{};
  for (int i = 0; i < 256; ++i) game[3 * i] = game[3 * i + 1] = game[3 * i + 2] = static_cast<uint8_t>(i);
  const TWorkingPalette palette = BuildWorkingPalette(game, TPaletteEntry{0, 0, 0, 0});
  TSpritePatch p;
  ASSERT_TRUE(DecodeSprite(MakePicture(2, 3, -4, 70, {{{0, {5, 6, 7}}}, {{1, {8}}}}), palette, p));
  EXPECT_EQ(p.picture.GetWidth(), 2);
  EXPECT_EQ(p.picture.GetHeight(), 3);
  EXPECT_EQ(p.left, -4);
  EXPECT_EQ(p.top, 70);
  EXPECT_EQ(p.picture.ScanLine(0)[1], 0) << "no pixels there: black, the transparent colour";
  EXPECT_EQ(p.picture.ScanLine(1)[1], 8);
  for (const Bytes& bad : {Bytes{}, Bytes(7, 1), MakePicture(0, 3, 0, 0, {}), MakePicture(2, 300, 0, 0, {})}) {
    TSpritePatch q;
    q.left = 99;
    EXPECT_FALSE(DecodeSprite(bad, palette, q));
    EXPECT_EQ(q.left, 99);
  }
}

TEST(DoomThings, PaletteFromTheWadElseTheGamesOwn) {
  TGamePaletteBytes red{};
  for (int i = 0; i < 256; ++i) red[3 * i] = static_cast<uint8_t>(i);
  TempDir t;
  TGameWad with(t.Write("pal.wad", MakeGameWad({{"PLAYPAL", Bytes(red.begin(), red.end())}})));
  const auto builtins = [](TFallbackPalette) { return BuiltInPalette(gpDoom); };
  EXPECT_EQ(WadWorkingPalette(with, TWadKind::Doom, builtins).entries[200].R, 200);
  EXPECT_EQ(WadWorkingPalette(with, TWadKind::Doom, builtins).entries[200].G, 0);
  TGameWad without(t.Write("none.wad", MakeGameWad({{"PLAYPAL", Bytes(700, 1)}})));
  const TGamePaletteBytes doom = BuiltInPalette(gpDoom);
  EXPECT_EQ(WadWorkingPalette(without, TWadKind::Doom, builtins).entries[200].G, doom[3 * 200 + 1]);
}

}  // namespace
