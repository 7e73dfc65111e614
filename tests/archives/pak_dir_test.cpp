// The PAK directory: folders, overriding archives, embedded BSP textures,
// map versions, entry references, and hostile directories.
#include "archives/pak_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "archive_fixtures.h"
#include "archives/entry_reference.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

std::string ReadAllOf(const TPakDir& dir, const std::string& name) {
  TPakEntryHandle h;
  if (!dir.OpenEntry(h, name)) return "<none>";
  std::string s(static_cast<size_t>(dir.EntrySize(h)), '\0');
  // The read and close results are checked here, so a short or failing read fails the calling test
  // too.
  EXPECT_TRUE(dir.ReadEntry(h, s.data(), static_cast<int64_t>(s.size())));
  EXPECT_TRUE(dir.CloseEntry(h));
  return s;
}

}  // namespace

TEST(PakDir, FoldersAndCaseFindTheSameEntry) {
  TempDir t;
  std::string pak =
      t.Write("game.pak", MakePak({{"gfx/palette.lmp", Text("PALETTE")}, {"maps/readme.txt", Text("hello")}}));
  TPakDir dir(pak);
  EXPECT_EQ(dir.Count(), 2);
  // Names are kept with backslash separators, whatever separator the archive was built with.
  EXPECT_EQ(dir.Entry(0).name, "gfx\\palette.lmp");
  for (const char* n : {"gfx/palette.lmp", "GFX\\PALETTE.LMP", "Gfx/Palette.Lmp"})
    EXPECT_EQ(ReadAllOf(dir, n), "PALETTE") << n;
  // FindEntry ignores case and separator style and returns the entry index, 0 for the first entry
  // written.
  EXPECT_EQ(dir.FindEntry("gfx/PALETTE.lmp"), 0);

  TPakEntryHandle h;
  ASSERT_TRUE(dir.OpenEntry(h, "maps/readme.txt"));
  // An entry found inside an archive carries its directory index, here 1 for the second entry.
  EXPECT_EQ(h.index, 1);
  EXPECT_EQ(dir.EntrySize(h), 5);
  char c[2];
  ASSERT_TRUE(dir.ReadEntry(h, c, 2));
  // The position advances by the bytes read: 2 after reading "he" of "hello".
  EXPECT_EQ(dir.EntryPosition(h), 2);
  // Seeking is relative to the entry start, so offset 4 lands on the last 'o' of "hello".
  ASSERT_TRUE(dir.SeekEntry(h, 4));
  ASSERT_TRUE(dir.ReadEntry(h, c, 1));
  EXPECT_EQ(c[0], 'o');
  // A failed open returns false rather than throwing.
  EXPECT_FALSE(dir.OpenEntry(h, "gfx/missing.lmp"));
}

TEST(PakDir, LaterArchivesOverrideEarlierOnesAndLooseFilesWinOverAll) {
  TempDir t;
  t.Write("pak0.pak", MakePak({{"progs/thing.mdl", Text("zero")}, {"only0.txt", Text("0")}}));
  t.Write("pak1.pak", MakePak({{"progs/thing.mdl", Text("one")}}));
  std::string named = t.Write("mod.pak", MakePak({{"sound/x.wav", Text("mod")}, {"only0.txt", Text("mod0")}}));
  {
    TPakDir dir(named);
    // pak1 is added after pak0, so its copy of progs/thing.mdl wins.
    EXPECT_EQ(ReadAllOf(dir, "progs/thing.mdl"), "one");
    EXPECT_EQ(ReadAllOf(dir, "only0.txt"), "mod0") << "the named archive is added after the numbered ones";
    TStringList names;
    dir.GetEntryNames(names);
    // Overridden entries stay in the list: 2 from pak0, 1 from pak1 and 2 from mod.pak make 5.
    ASSERT_EQ(names.Count(), 5);
    EXPECT_EQ(names[0], "only0.txt");  // newest first
    EXPECT_EQ(names[4], "progs\\thing.mdl");
    // The indexed lookup must agree with the full scan on which duplicate is current.
    EXPECT_EQ(dir.FindEntry("only0.txt"), dir.FindEntryLinear("ONLY0.TXT"));
  }
  // A loose file written beside the archives is looked up before any archive entry.
  t.Write("progs/thing.mdl", Text("loose"));
  TPakDir dir(named);
  EXPECT_EQ(ReadAllOf(dir, "PROGS\\thing.mdl"), "loose");
  TPakEntryHandle h;
  ASSERT_TRUE(dir.OpenEntry(h, "progs/thing.mdl"));
  // Index -1 marks an entry served from a loose file rather than from an archive directory; its
  // size is the file's, 5 for "loose".
  EXPECT_EQ(h.index, -1);
  EXPECT_EQ(dir.EntrySize(h), 5);
}

TEST(PakDir, NumberedArchivesAreFoundWhateverTheirCase) {
  TempDir t;
  // The numbered archive is found under an upper-case name even though the named archive is lower
  // case.
  t.Write("PAK0.PAK", MakePak({{"a.txt", Text("upper")}}));
  std::string named = t.Write("x.pak", MakePak({}));
  TPakDir dir(named);
  EXPECT_EQ(ReadAllOf(dir, "a.txt"), "upper");
}

TEST(PakDir, Version29MapInsidePakAddsItsTexturesAtOffsetsIntoThePak) {
  TempDir t;
  // Four textures are described, but the second has an empty name and no size, so only three
  // become entries.
  Bytes bsp = MakeBsp({{"wall1", 16, 8, 7}, {"", 0, 0, 0}, {"+0button", 4, 4, 9}, {"sixteen_letters_", 2, 2, 1}});
  Bytes pak = MakePak({{"readme.txt", Text("x")}, {"maps/e1m1.bsp", bsp}});
  std::string path = t.Write("pak0.pak", pak);
  TPakDir dir(path);
  // readme, the map, its three textures (the missing one is skipped); pak0 is
  // both a numbered archive and the named one, so everything comes twice.
  ASSERT_EQ(dir.Count(), 10);
  // Sixteen characters fill the whole name field, so the name ends without a terminator and must
  // still be found whole.
  EXPECT_GE(dir.FindEntry("SIXTEEN_LETTERS_"), 0) << "a texture name without its zero";
  int i = dir.FindEntry("WALL1");
  ASSERT_GE(i, 0);
  const TPakEntry& e = dir.Entry(i);
  // The entry spans the 40-byte texture header plus width*height pixel bytes: 16*8+40 = 168.
  EXPECT_EQ(e.size, 16 * 8 + 40);
  // Container returns the absolute, lexically normalised path of the file holding the entry.
  EXPECT_EQ(dir.Container(e), std::filesystem::absolute(path).lexically_normal().string());
  // The entry offset points into the PAK at the texture header.
  EXPECT_EQ(std::memcmp(pak.data() + e.offset, "wall1", 5), 0);
  std::string bytes = ReadAllOf(dir, "wall1");
  ASSERT_EQ(bytes.size(), 168u);
  // Bytes 40 and 167 are the first and last pixel, both the fill value 7 given to MakeBsp.
  EXPECT_EQ(static_cast<uint8_t>(bytes[40]), 7);
  EXPECT_EQ(static_cast<uint8_t>(bytes[167]), 7);
  EXPECT_GE(dir.FindEntry("+0BUTTON"), 0);
  // For a PAK, the version comes from the map found inside it.
  EXPECT_EQ(DetectMapVersion(path), 29);
}

TEST(PakDir, NamedBspFileGivesItsTexturesAndVersion) {
  TempDir t;
  std::string map = t.Write("maps/start.bsp", MakeBsp({{"sky1", 8, 8, 3}}, 30));
  TPakDir dir(map);
  ASSERT_EQ(dir.Count(), 1);
  EXPECT_EQ(dir.Entry(0).name, "sky1");
  EXPECT_EQ(DetectMapVersion(map), 30);
  // A version-29 map under another extension adds nothing.
  std::string other = t.Write("maps/start.dat", MakeBsp({{"sky1", 8, 8, 3}}));
  EXPECT_EQ(TPakDir(other).Count(), 0);
}

TEST(PakDir, BspVersionsAndFamilies) {
  TempDir t;
  Bytes ibsp(160, 0);
  std::memcpy(ibsp.data(), "IBSP", 4);
  Put32(ibsp, 4, 38);
  Bytes ibsp46 = ibsp;
  Put32(ibsp46, 4, 46);
  Bytes bad = ibsp;
  Put32(bad, 4, 12);
  // The version is read as a 32-bit value at offset 4, after the IBSP tag.
  EXPECT_EQ(DetectMapVersion(t.Write("q2.pak", MakePak({{"maps/base1.bsp", ibsp}}))), 38);
  EXPECT_EQ(DetectMapVersion(t.Write("q3.bsp", ibsp46)), 46);
  // 12 is not a recognised version, so the result is -1, the same as for a PAK with no map in it.
  EXPECT_EQ(DetectMapVersion(t.Write("odd.bsp", bad)), -1);
  EXPECT_EQ(DetectMapVersion(t.Write("none.pak", MakePak({{"a.txt", Text("a")}}))), -1);
  EXPECT_EQ(DetectMapVersion(""), -1);
  // A path with an embedded zero character yields -1 instead of being cut short at the zero.
  EXPECT_EQ(DetectMapVersion(std::string(" \0x", 3)), -1);
  struct {
    int version, family;
  } cases[] = {{29, 1}, {30, 1}, {38, 2}, {46, 3}, {31, -1}, {-1, -1}};
  // Versions 29 and 30 share family 1, 38 is family 2 and 46 family 3; any other value, -1
  // included, gives -1.
  for (auto c : cases) EXPECT_EQ(BspFamily(c.version), c.family) << c.version;
}

TEST(PakDir, ReadingMoreThanTheContainerHoldsFails) {
  TempDir t;
  std::string pak = t.Write("a.pak", MakePak({{"x.bin", Text("12345")}}));
  TPakDir dir(pak);
  TPakEntryHandle h;
  ASSERT_TRUE(dir.OpenEntry(h, "x.bin"));
  std::vector<char> buf(100000);
  // 100000 bytes is more than the whole container file, so the read fails.
  EXPECT_FALSE(dir.ReadEntry(h, buf.data(), 100000));
  // Reads go on past the entry into what follows it in the file, not beyond.
  ASSERT_TRUE(dir.SeekEntry(h, 0));
  EXPECT_TRUE(dir.ReadEntry(h, buf.data(), 9));
  // Bytes 5 to 8 are the start of the directory's first name, "x.bi", which shows that the
  // directory follows the data in the file.
  EXPECT_EQ(std::string(buf.data() + 5, 4), "x.bi");
}

TEST(PakDir, HostileDirectoriesAreReadSafely) {
  TempDir t;
  // Entries past the end of the file, negative, duplicate offsets, a name
  // filling all 56 bytes without a zero.
  Bytes pak = MakePak({{"good.txt", Text("good")}, {"dup.txt", Text("dup")}});
  // The directory offset is read from its two low bytes at offset 4, which is enough for this
  // small archive.
  size_t dir = static_cast<size_t>(pak[4] | (pak[5] << 8));
  Bytes e;
  AddName(e, "past.txt", 56);
  // Each directory record is a 56-byte name followed by a 32-bit offset and a 32-bit size, 64
  // bytes in all.
  Add32(e, 12);
  Add32(e, 1 << 20);
  AddName(e, "neg.txt", 56);
  Add32(e, -5);
  Add32(e, 2);
  std::string long_name(56, 'N');
  AddName(e, long_name, 56);
  // Offset 12, right after the 12-byte header, is where the first entry's bytes lie, so this
  // record and the next read "good".
  Add32(e, 12);
  Add32(e, 4);
  AddName(e, "same.txt", 56);
  Add32(e, 12);
  Add32(e, 4);
  // Inserting 128 bytes into the directory puts the new records after the two existing 64-byte
  // ones.
  pak.insert(pak.begin() + static_cast<long>(dir) + 128, e.begin(), e.end());
  // The directory length at offset 8 grows to six records: 6*64 = 384.
  Put32(pak, 8, 6 * 64);
  TPakDir d(t.Write("h.pak", pak));
  // Records pointing past the end of the file or at negative offsets are dropped, not clamped.
  EXPECT_EQ(d.FindEntry("past.txt"), -1);
  EXPECT_EQ(d.FindEntry("neg.txt"), -1);
  EXPECT_EQ(ReadAllOf(d, long_name), "good");
  EXPECT_EQ(ReadAllOf(d, "same.txt"), "good");

  // A directory length far beyond the file: only the entries present are read.
  Bytes lying = MakePak({{"a.txt", Text("a")}});
  Put32(lying, 8, 0x7FFFFFC0);
  EXPECT_EQ(TPakDir(t.Write("lying.pak", lying)).Count(), 1);
  // A directory offset past the end: nothing.
  Bytes far = MakePak({{"a.txt", Text("a")}});
  Put32(far, 4, 0x7FFFFFF0);
  EXPECT_EQ(TPakDir(t.Write("far.pak", far)).Count(), 0);
  // A BSP whose texture count and offsets lie.
  Bytes bsp = MakeBsp({{"ok", 2, 2, 1}, {"big", 4, 4, 1}});
  // The miptex lump starts at byte 160: the count is at 160 and the offsets follow, so 160+8 is
  // the second texture's offset.
  Put32(bsp, 160 + 8, 0x10000000);  // second texture's offset far away
  Bytes liar = bsp;
  Put32(liar, 160, 0x3FFFFFFF);  // count
  // The texture with the bad offset is dropped and the good one is kept, while the impossible
  // count rejects the whole lump.
  EXPECT_EQ(TPakDir(t.Write("maps/a.bsp", bsp)).Count(), 1);
  EXPECT_EQ(TPakDir(t.Write("maps/b.bsp", liar)).Count(), 0);
}

TEST(PakDir, ManyThousandEntriesKeepTheNewestOfEachName) {
  TempDir t;
  std::vector<std::pair<std::string, Bytes>> entries;
  for (int i = 0; i < 20000; ++i)
    entries.push_back({"dir/e" + std::to_string(i % 15000), Bytes{static_cast<uint8_t>(i & 0xFF)}});
  TPakDir dir(t.Write("big.pak", MakePak(entries)));
  // Count includes every duplicate, 20000 records.
  ASSERT_EQ(dir.Count(), 20000);
  for (int k : {0, 4999, 5000, 14999}) {
    int i = dir.FindEntry("DIR/E" + std::to_string(k));
    EXPECT_EQ(i, dir.FindEntryLinear("dir\\e" + std::to_string(k)));
    // The later record of each repeated name is the one found; unrepeated names keep their own
    // index.
    EXPECT_EQ(i, k < 5000 ? k + 15000 : k);
  }
}

TEST(PakDir, MissingNamedContainerIsAnInputOutputError) {
  TempDir t;
  try {
    // Constructing from a missing path throws, so reaching FAIL means no exception was raised.
    TPakDir dir(t / "nothere.pak");
    FAIL();
  } catch (const EInOutError& e) {
    EXPECT_STREQ(e.what(), "File not found");
  }
}

TEST(PakDir, RelativeNamesAndTheWorkingFolder) {
  TempDir t;
  t.Write("rel.pak", MakePak({{"a.txt", Text("rel")}}));
  auto old = std::filesystem::current_path();
  // A bare name is resolved against the working folder, which is switched here and restored
  // afterwards.
  std::filesystem::current_path(t.Path());
  {
    TPakDir dir("rel.pak");
    EXPECT_EQ(ReadAllOf(dir, "a.txt"), "rel");
  }
  // rel.pak holds no map, so no version is found.
  EXPECT_EQ(DetectMapVersion("rel.pak"), -1);
  // Opening and probing must leave the working folder as it was.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(t.Path()));
  std::filesystem::current_path(old);
}

TEST(EntryReference, MakeAndSplit) {
  // A reference is "->", the container, "::" and the entry name.
  EXPECT_EQ(MakeEntryReference("C:\\q\\pak0.pak", "wall1"), "->C:\\q\\pak0.pak::wall1");
  // Given an existing reference as the name, only its entry part is kept and the new container
  // replaces the old one.
  EXPECT_EQ(MakeEntryReference("b.wad", "->a.wad::FLAT1"), "->b.wad::FLAT1");
  struct {
    const char* text;
    bool ok;
    const char* container;
    const char* name;
  } cases[] = {
      {"->/q/pak0.pak::gfx/x.lmp", true, "/q/pak0.pak", "gfx/x.lmp"},
      {"->::wall", true, "", "wall"},  // an empty container is still a reference
      {"->::xy", true, "", "xy"},      // the shortest one: 6 characters
      {"->::x", false, "", ""},        // shorter than 6: a plain name, everywhere
      {"->a::b", true, "a", "b"},
      {"->C:\\a::b::c", true, "C:\\a::b", "c"},
      {"->a:::x", true, "a:", "x"},
      {"->nocolons", false, "", ""},
      {"->a::", false, "", ""},  // shorter than 6
      {"x->a::bb", false, "", ""},
      {"->:x", false, "", ""},
  };
  for (auto& c : cases) {
    // The outputs start as "?" so the checks below show they were really written on success.
    std::string container = "?", name = "?";
    EXPECT_EQ(SplitEntryReference(c.text, container, name), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(container, c.container) << c.text;
      EXPECT_EQ(name, c.name) << c.text;
    }
  }
  std::string c, n;
  EXPECT_TRUE(SplitEntryReference(MakeEntryReference("/x/y.pak", "a\\b.wal"), c, n));
  EXPECT_EQ(c, "/x/y.pak");
  EXPECT_EQ(n, "a\\b.wal");
}

TEST(EntryReference, OpenEntryReferenceReadsPakEntries) {
  TempDir t;
  std::string pak = t.Write("r.pak", MakePak({{"pics/a.pcx", Text("PCXDATA")}}));
  // The name is given in another case and with backslashes, and still finds the entry.
  auto m = OpenEntryReference(MakeEntryReference(pak, "PICS\\A.PCX"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m->Memory()), static_cast<size_t>(m->GetSize())), "PCXDATA");
  EXPECT_THROW(OpenEntryReference(MakeEntryReference(pak, "pics/b.pcx")), Exception);
  // A name without the "->" form is not a reference and throws.
  EXPECT_THROW(OpenEntryReference("plain.pcx"), Exception);
}
