// Game-WAD directories.
#include "archives/game_wad.h"

#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "core/exception.h"

using namespace kestrane;
using namespace kestrane::test;

TEST(GameWad, LumpNamesInNormalForm) {
  EXPECT_EQ(LumpName("flat1"), "FLAT1");
  EXPECT_EQ(LumpName(std::string_view("SW1\\[x]/\0zz", 11)), "SW1--X--");
  EXPECT_EQ(LumpName("TOOLONGNAME"), "TOOLONGN") << "eight bytes at most";
}

TEST(GameWad, DirectoryOrderNamesWithoutZeroAndLumpsOutsideTheFile) {
  TempDir t;
  Bytes wad = MakeGameWad({{"F_START", {}}, {"EIGHTCHR", Bytes{1, 2, 3}}, {"x", Bytes{9}}, {"F_END", {}}});
  // Directory entries are 16 bytes and end the file, so this overwrites the offset field of the
  // entry for "x", the second-to-last.
  Put32(wad, wad.size() - 16 * 2, 1 << 24);  // "x" points past the end
  TGameWad w(t.Write("a.wad", wad));
  ASSERT_EQ(w.Count(), 4);
  EXPECT_EQ(w.Lump(1).name, "EIGHTCHR");
  EXPECT_EQ(w.ReadLump(1), (Bytes{1, 2, 3}));
  EXPECT_EQ(w.Lump(2).size, 0) << "kept in place, read as empty";
  EXPECT_TRUE(w.ReadLump(2).empty());
  EXPECT_EQ(w.FindFirst("F_END"), 3);
  EXPECT_EQ(w.FindNormal("eightchr"), 1);
  EXPECT_EQ(w.FindNormal("eightchrX"), -1) << "a longer name is another name";
  // The search starts at index 1, so F_START at index 0 is not found.
  EXPECT_EQ(w.FindFirst("F_START", 1), -1);
}

TEST(GameWad, CountsTheFileCannotHoldAreRefused) {
  TempDir t;
  Bytes wad = MakeGameWad({{"A", Bytes{1}}});
  // Bytes 4 to 7 of the header hold the lump count, here far more entries than the file can hold.
  Put32(wad, 4, 0x10000000);
  EXPECT_THROW(TGameWad(t.Write("c.wad", wad)), Exception);
  Bytes off = MakeGameWad({{"A", Bytes{1}}});
  // Bytes 8 to 11 of the header hold the directory offset, here set negative.
  Put32(off, 8, -4);
  EXPECT_THROW(TGameWad(t.Write("o.wad", off)), Exception);
  EXPECT_THROW(TGameWad(t.Write("t.wad", Text("ZWAD12345678"))), Exception);
}
