// The built-in game palettes compiled into the program.
#include "images/palettes.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archives/game_textures.h"
#include "core/stream.h"

using namespace kestrane;

TEST(BuiltInPalettes, EachBlobHoldsItsFileAtItsLevel) {
  struct {
    TGamePalette game;
    const char* file;
    int64_t n;
    TCompressionLevel level;
    uint8_t first[9];
  } cases[] = {
      {gpDoom, "doom.pal", 10752, clMax, {0, 0, 0, 31, 23, 11, 23, 15, 7}},
      {gpHeretic, "heretic.pal", 10752, clMax, {2, 2, 2, 2, 2, 2, 16, 16, 16}},
      {gpHexen, "hexen.pal", 21532, clMax, {2, 2, 2, 4, 4, 4, 15, 15, 15}},
      {gpQuake2, "quake2.pal", 768, clFastest, {0, 0, 0, 15, 15, 15, 31, 31, 31}},
      {gpQuake1, "quake.pal", 768, clFastest, {0, 0, 0, 15, 15, 15, 31, 31, 31}},
      {gpHalfLife, "halflife.pal", 768, clFastest, {0, 0, 0, 15, 15, 15, 31, 31, 31}},
      {gpStrife, "strife.pal", 10752, clMax, {0, 0, 0, 231, 227, 227, 223, 219, 219}},
  };
  TIDSoftDataModule module;
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    // StoredPalette gives the compressed blob compiled into the program.
    const StoredPaletteBlob& s = StoredPalette(c.game);
    EXPECT_EQ(s.data[4], 0x78);
    // The header byte at offset 5 differs between the two compression levels.
    EXPECT_EQ(s.data[5], c.level == clMax ? 0xDA : 0x01);
    TBinaryData& comp = module.Component(c.game);
    // Size is the blob's uncompressed length, which may be longer than the palette file itself.
    EXPECT_EQ(comp.Size(), c.n);
    EXPECT_EQ(comp.GetCompressionLevel(), c.level);
    // The way map import reads it: uncompressed into memory, then 768 bytes.
    TMemoryStream m;
    // Passing false writes the contents uncompressed into the stream.
    comp.SaveToStream(m, false);
    m.SetPosition(0);
    uint8_t pal[768];
    m.ReadBuffer(pal, 768);
    // Only the first three colours, nine bytes, are compared against the table.
    EXPECT_EQ(0, std::memcmp(pal, c.first, 9));
    TPaletteBytes quick = BuiltInPalette(c.game);
    // BuiltInPalette must give the same 768 bytes as the stream route.
    EXPECT_EQ(0, std::memcmp(quick.data(), pal, 768));
    std::vector<uint8_t> file = ReadFileBytes(std::string(KESTRANE_SOURCE_DIR) + "/data/palettes/" + c.file);
    // The file may be shorter than the blob, and only its length is compared.
    ASSERT_LE(file.size(), static_cast<size_t>(c.n));
    EXPECT_EQ(0, std::memcmp(comp.Memory(), file.data(), file.size())) << "the whole file is in the blob";
  }
  // The three one-palette games differ further on.
  EXPECT_NE(BuiltInPalette(gpQuake1)[16 * 3], BuiltInPalette(gpQuake2)[16 * 3]);
  // Half-Life's colour 244 is read at byte 244*3; the green byte is +1.
  EXPECT_EQ(BuiltInPalette(gpHalfLife)[244 * 3 + 1], 255);
  // The last byte of the Hexen blob, at n-1, is zero.
  EXPECT_EQ(module.DefaultHexenPalette.Memory()[21531], 0);
}

TEST(BuiltInPalettes, ChoiceByWadKind) {
  EXPECT_EQ(FallbackPaletteOf(TWadKind::Heretic), fpHeretic);
  EXPECT_EQ(FallbackPaletteOf(TWadKind::Hexen), fpHexen);
  EXPECT_EQ(FallbackPaletteOf(TWadKind::Strife), fpStrife);
  // Heretic, Hexen and Strife have their own fallbacks; each of the other kinds tried falls back
  // to Doom.
  for (TWadKind k : {TWadKind::Doom, TWadKind::WithScripts, TWadKind::OtherGame, TWadKind::OwnArchive})
    EXPECT_EQ(FallbackPaletteOf(k), fpDoom) << WadKindNumber(k);
}
