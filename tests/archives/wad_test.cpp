// The program's own lump archive, its writers and the sub-stream.
#include "archives/wad.h"

#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "archives/entry_reference.h"
#include "archives/game_wad.h"
#include "archives/sub_stream.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

// Extracts into a fresh memory stream and checks two things: that the lump was found, and that the
// stream is rewound to 0 afterwards. It then returns the whole buffer as a string.
std::string Extract(TWad& w, const std::string& name) {
  TMemoryStream m;
  EXPECT_TRUE(w.ExtractLump(name, m));
  EXPECT_EQ(m.GetPosition(), 0);
  return std::string(reinterpret_cast<const char*>(m.Memory()), static_cast<size_t>(m.GetSize()));
}

// Deterministic bytes, each (i * 7 + seed) % 251: seed 1 gives 1, 8, 15, and so on. At 100000
// bytes the lump is large enough to give the compressor real work.
Bytes Pattern(size_t n, int seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>((i * 7 + seed) % 251);
  return b;
}

}  // namespace

TEST(Wad, CreateWadFileThenReadSortedCaseInsensitive) {
  TempDir t;
  std::string z = t.Write("z.txt", Text("zed")), a = t.Write("a.txt", Text("ay")),
              m = t.Write("m.bin", Pattern(100000, 1));
  int events = 0;
  // Prefix length 0 keeps each full path as the lump name. The handler only counts its calls.
  CreateWadFile(
      t / "out.wad", {z, a, m}, 0, [&](TBinary*, TZProgressStage, uint8_t) { ++events; }, clMax);
  EXPECT_GT(events, 0) << "the handler reaches the writer's blobs";
  auto w = TWad::CreateFromFile(t / "out.wad");
  ASSERT_EQ(w->Count(), 3);
  TStringList names;
  // A stale entry placed first shows that GetLumpNames replaces the list's contents rather than
  // appending to them.
  names.Add("stale");
  w->GetLumpNames(names);
  ASSERT_EQ(names.Count(), 3);
  // The files were given as z, a, m, yet the names come back sorted.
  EXPECT_EQ(names[0], a);
  EXPECT_EQ(names[1], m);
  EXPECT_EQ(names[2], z);
  // An upper-cased name still finds index 2, so lookup ignores letter case.
  EXPECT_EQ(w->FindLump(UpperCase(z)), 2);
  EXPECT_TRUE(w->LumpExists(LowerCase(a)));
  EXPECT_EQ(Extract(*w, z), "zed");
  std::string big = Extract(*w, m);
  EXPECT_EQ(Bytes(big.begin(), big.end()), Pattern(100000, 1));
  // The directory records stand in the file in list order, and each blob's
  // level shows in its zlib header.
  Bytes raw = ReadFileBytes(t / "out.wad");
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), "PWAD");
  // The first blob's zlib header sits four bytes past the 12-byte header, and its second byte
  // matches the clMax level passed above.
  EXPECT_EQ(raw[12 + 4], 0x78);
  EXPECT_EQ(raw[12 + 5], 0xDA);
  EXPECT_EQ(DetectWadKind(t / "out.wad"), TWadKind::OwnArchive);
}

TEST(Wad, LumpsListedZAMComeBackAMZ) {
  TempDir t;
  std::vector<std::string> files;
  for (const char* n : {"z", "a", "m"}) files.push_back(t.Write(n, Text(n)));
  // Dropping Path().size() + 1 characters removes the directory and its separator, leaving the
  // names "z", "a" and "m".
  CreateWadFile(t / "o.wad", files, static_cast<int>(t.Path().size()) + 1, nullptr, clFastest);
  auto w = TWad::CreateFromFile(t / "o.wad");
  TStringList names;
  w->GetLumpNames(names);
  EXPECT_EQ(names.Items(), (std::vector<std::string>{"a", "m", "z"})) << "names without the prefix";
  // Asking for "M" extracts lump "m", because extraction lookup also ignores case.
  EXPECT_EQ(Extract(*w, "M"), "m");
}

// A name from elsewhere finds the archive's lump by its file-name part: the
// first in sorted order, whatever the letter case.
TEST(Wad, FindLumpByFileNameTakesTheFirstSortedMatch) {
  TempDir t;
  const std::vector<std::string> files = {t.Write("b/x.PCX", Text("b")), t.Write("a/X.pcx", Text("a")),
                                          t.Write("y.pcx", Text("y"))};
  CreateWadFile(t / "f.wad", files, static_cast<int>(t.Path().size()) + 1, nullptr, clFastest);
  auto w = TWad::CreateFromFile(t / "f.wad");
  ASSERT_EQ(w->Count(), 3);
  for (const char* asked : {"x.pcx", "C:\\maps\\X.PCX", "/elsewhere/x.Pcx"}) {
    SCOPED_TRACE(asked);
    // ExtractFileName strips both backslash and slash paths, so every name asked reduces to some
    // casing of x.pcx.
    const int i = w->FindLumpByFileName(ExtractFileName(asked));
    ASSERT_GE(i, 0);
    // "a/X.pcx" sorts before "b/x.PCX", so its content "a" wins even though it was listed second.
    EXPECT_EQ(Extract(*w, w->Record(i).name), "a");
  }
  EXPECT_EQ(Extract(*w, w->Record(w->FindLumpByFileName("Y.PCX")).name), "y");
  EXPECT_EQ(w->FindLumpByFileName("z.pcx"), -1);
  // A default-constructed archive has no lumps, so it also answers -1.
  EXPECT_EQ(TWad().FindLumpByFileName("x.pcx"), -1);
}

TEST(Wad, EmptyArchiveAndMissingLump) {
  TWad empty;
  EXPECT_EQ(empty.Count(), 0);
  EXPECT_EQ(empty.FindLump("x"), -1);
  EXPECT_FALSE(empty.LumpExists("x"));
  // A default-constructed archive reports wsMemory as its source.
  EXPECT_EQ(empty.Source(), TWad::wsMemory);
  TempDir t;
  // An empty file list still writes an archive that opens with zero lumps.
  CreateWadFile(t / "e.wad", {}, 0, nullptr, clDefault);
  auto w = TWad::CreateFromFile(t / "e.wad");
  EXPECT_EQ(w->Count(), 0);
  TMemoryStream m;
  try {
    w->ExtractLump("C:\\scene.D3D", m);
    FAIL();
  } catch (const Exception& e) {
    // The message ends with CRLF followed by the requested name exactly as given.
    EXPECT_EQ(e.Message(), "Η καταχώρηση δεν βρέθηκε στο αρχείο WAD:\r\nC:\\scene.D3D");
  }
}

TEST(Wad, NestedArchivesThreeDeep) {
  TempDir t;
  std::string leaf = t.Write("leaf.txt", Text("deep inside"));
  CreateWadFile(t / "c.wad", {leaf}, 0, nullptr, clDefault);
  CreateWadFile(t / "b.wad", {t / "c.wad", t.Write("other", Text("o"))}, 0, nullptr, clDefault);
  CreateWadFile(t / "a.wad", {t / "b.wad"}, 0, nullptr, clDefault);
  auto w = TWad::CreateFromFile(t / "a.wad");
  // Names joined by "|" descend through nested archives: b.wad inside a.wad, then c.wad inside
  // b.wad, then the leaf.
  EXPECT_EQ(Extract(*w, t / "b.wad" + "|" + t / "c.wad" + "|" + leaf), "deep inside");
  // CreateFromLump opens a nested archive straight from a lump of the outer one, and the result
  // reports wsLump.
  auto b = TWad::CreateFromLump(*w, t / "b.wad");
  EXPECT_EQ(b->Source(), TWad::wsLump);
  EXPECT_EQ(b->Count(), 2);
  // The same through the resolver the tools use.
  auto m = OpenEntryReference(MakeEntryReference(t / "a.wad", t / "b.wad" + "|" + t / "c.wad" + "|" + leaf));
  // 11 is the length of "deep inside".
  EXPECT_EQ(m->GetSize(), 11);
}

TEST(Wad, StoreStreamInWadReplacesAndAdds) {
  TempDir t;
  std::string path = t / "s.wad";
  TMemoryStream first(Text("version one"));
  StoreStreamInWad(path, "C:\\scene.D3D", first, nullptr, clDefault, 0);  // makes the archive
  TMemoryStream other(Text("other"));
  StoreStreamInWad(path, "tex.pcx", other, nullptr, clDefault, 0);
  auto before = TWad::CreateFromFile(path);
  ASSERT_EQ(before->Count(), 2);
  // The old offset is kept so the test can show that the replacement is written as a new blob.
  int32_t old_offset = before->Record(before->FindLump("C:\\scene.D3D")).offset;
  // The reader is released before the file is rewritten.
  before.reset();

  TMemoryStream second(Text("version two, longer"));
  second.SetPosition(5);  // stored from its start whatever its position
  StoreStreamInWad(path, "C:\\scene.D3D", second, nullptr, clMax, 0);
  auto w = TWad::CreateFromFile(path);
  ASSERT_EQ(w->Count(), 2) << "the count stays";
  // Lookup by a differently cased spelling still finds the lump, even though storing (below)
  // matches names with case.
  EXPECT_NE(w->Record(w->FindLump("c:\\SCENE.d3d")).offset, old_offset) << "the record points at the new blob";
  EXPECT_EQ(Extract(*w, "C:\\scene.D3D"), "version two, longer");
  EXPECT_EQ(Extract(*w, "tex.pcx"), "other");

  // Stored names match with case: another spelling is another lump.
  TMemoryStream third(Text("3"));
  StoreStreamInWad(path, "TEX.PCX", third, nullptr, clDefault, 0);
  EXPECT_EQ(TWad::CreateFromFile(path)->Count(), 3);
}

TEST(Wad, AddFilesToWadSkipsNamesAlreadyStored) {
  TempDir t;
  std::string a = t.Write("a.txt", Text("a1")), b = t.Write("b.txt", Text("b1"));
  CreateWadFile(t / "x.wad", {a}, 0, nullptr, clDefault);
  // The file now holds "a2", but its name is already stored, so the old lump "a1" stays. b is
  // listed twice yet is stored once.
  WriteFileBytes(a, "a2", 2);
  AddFilesToWad(t / "x.wad", {a, b, b}, 0, nullptr, clDefault);
  auto w = TWad::CreateFromFile(t / "x.wad");
  ASSERT_EQ(w->Count(), 2);
  EXPECT_EQ(Extract(*w, a), "a1") << "present already: skipped";
  EXPECT_EQ(Extract(*w, b), "b1");
}

TEST(Wad, WritersKeepTheHeaderOfAnArchiveWithNothingStored) {
  // The 12 bytes of an archive made in memory and saved as it is: "PWAD", 0, 0.
  TempDir t;
  Bytes bare = Text("PWAD");
  Add32(bare, 0);
  Add32(bare, 0);
  std::string a = t.Write("a.txt", Text("first lump"));
  // The bare header has a directory offset of 0 and a lump count of 0.
  AddFilesToWad(t.Write("x.wad", bare), {a}, 0, nullptr, clDefault);
  auto w = TWad::CreateFromFile(t / "x.wad");
  ASSERT_EQ(w->Count(), 1);
  EXPECT_EQ(Extract(*w, a), "first lump");
  // Offset 12 shows that the first lump's data starts right after the header.
  EXPECT_EQ(w->Record(0).offset, 12);

  TMemoryStream s(Text("stored"));
  StoreStreamInWad(t.Write("y.wad", bare), "lump", s, nullptr, clDefault, 0);
  auto y = TWad::CreateFromFile(t / "y.wad");
  ASSERT_EQ(y->Count(), 1);
  EXPECT_EQ(Extract(*y, "lump"), "stored");
}

TEST(Wad, WrongTagAndHostileDirectories) {
  TempDir t;
  // Each bad file must throw the generic wrong-type message on open. Opening without a throw
  // counts as a failure.
  auto expect_wrong = [&](const Bytes& b, const char* what) {
    std::string p = t.Write("bad.wad", b);
    try {
      TWad::CreateFromFile(p);
      ADD_FAILURE() << what;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "Το αρχείο είναι ακατάλληλου τύπου") << what;
    }
  };
  expect_wrong(Text("IWAD\0\0\0\0\0\0\0\0"), "tag");
  expect_wrong(Text("PW"), "short");
  Bytes head = Text("PWAD");
  // The field at 4 is the directory offset (1000, past the end) and the field at 8 is the lump
  // count.
  Add32(head, 1000);
  Add32(head, 1);
  expect_wrong(head, "directory offset past the end");
  // A directory promising more records than its blob holds.
  Bytes dir = CompressBlob("x", 1, clDefault);
  Bytes few = Text("PWAD");
  Add32(few, 12);
  Add32(few, 3);
  few.insert(few.end(), dir.begin(), dir.end());
  expect_wrong(few, "records missing");
  Bytes many = few;
  Put32(many, 8, 70000);
  expect_wrong(many, "more lumps than an archive holds");

  // A record pointing past the end is dropped; the others still read.
  std::string ok = t.Write("ok.txt", Text("ok"));
  CreateWadFile(t / "r.wad", {ok, t.Write("gone.txt", Text("gone"))}, 0, nullptr, clDefault);
  Bytes raw = ReadFileBytes(t / "r.wad");
  int32_t d;
  std::memcpy(&d, raw.data() + 4, 4);
  Bytes records = DecompressBlob(raw.data() + d, raw.size() - static_cast<size_t>(d));
  // Writing 1 << 30 at byte 264 of the decompressed directory makes one record point far past the
  // end of the file.
  Put32(records, 264, 1 << 30);
  Bytes again = CompressBlob(records.data(), records.size(), clDefault);
  // The old directory blob is cut off and the rewritten one appended at the same offset d, so the
  // header still points at it.
  raw.resize(static_cast<size_t>(d));
  raw.insert(raw.end(), again.begin(), again.end());
  auto w = TWad::CreateFromFile(t.Write("r.wad", raw));
  // Only the corrupted record is dropped; the "ok" lump still extracts.
  EXPECT_EQ(w->Count(), 1);
  EXPECT_EQ(Extract(*w, ok), "ok");
}

TEST(Wad, ArchiveInsideALargerStream) {
  TempDir t;
  CreateWadFile(t / "in.wad", {t.Write("k.txt", Text("kk"))}, 0, nullptr, clDefault);
  Bytes raw = ReadFileBytes(t / "in.wad");
  Bytes outer = Text("JUNKJUNK");
  outer.insert(outer.end(), raw.begin(), raw.end());
  TMemoryStream s(outer);
  // Position 8 skips the junk prefix, so the archive is read relative to the stream's current
  // position.
  s.SetPosition(8);
  auto w = TWad::CreateOnStream(s);
  // wsCaller marks a stream supplied by the caller rather than a file or a lump.
  EXPECT_EQ(w->Source(), TWad::wsCaller);
  EXPECT_EQ(Extract(*w, t / "k.txt"), "kk");
}

TEST(SubStream, WindowSemantics) {
  try {
    // A null parent is refused when the sub-stream is constructed.
    TSubStream s(nullptr, 0, 1);
    FAIL();
  } catch (const ESSCreateError& e) {
    EXPECT_STREQ(e.what(), "Cannot create TSubStream class with nil parent");
  }
  TMemoryStream parent(Text("0123456789"));
  parent.SetPosition(7);
  // The window starts at parent offset 2 and is 4 bytes long. Reads inside it do not move the
  // parent's position of 7.
  TSubStream s(&parent, 2, 4);
  EXPECT_EQ(s.GetSize(), 4);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "234");
  EXPECT_EQ(parent.GetPosition(), 7) << "the parent's position is left alone";
  // Only one byte is left in the window after the first three.
  EXPECT_EQ(s.Read(buf, 4), 1) << "reads end at the window";
  EXPECT_EQ(buf[0], '5');
  EXPECT_EQ(s.Read(buf, 8), 0);
  EXPECT_EQ(s.GetPosition(), 4);
  TSubStream wide(&parent, 8, 6);
  // A window covering 8..14 over a 10-byte parent yields only 2 bytes.
  EXPECT_EQ(wide.Read(buf, 8), 2) << "nor past the parent";
  // Seeks are relative to the window. From the end: 4 - 1 = 3; then 3 + 2 = 5. Seeking to -10 is
  // accepted and reported as it is.
  EXPECT_EQ(s.Seek(-1, soEnd), 3);
  EXPECT_EQ(s.Seek(2, soCurrent), 5);
  EXPECT_EQ(s.Seek(-10, soBeginning), -10);
  EXPECT_EQ(s.Read(buf, 1), 0) << "nothing before the parent's start";
  s.SetPosition(1);
  // Writes go through to the parent: window offset 1 plus the window's start at 2 puts "AB" at
  // parent bytes 3 and 4.
  EXPECT_EQ(s.Write("AB", 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(parent.Memory()), 10), "012AB56789");
  TSubStream inner(&s, 1, 2);
  inner.SetPosition(1);
  // Absolute positions add up through every level: 2 (s in parent) + 1 (inner in s) + 1 = 4.
  EXPECT_EQ(inner.AbsolutePosition(), 4);
}

TEST(DetectWadKind, OwnArchiveGameKindsAndHostileDirectories) {
  TempDir t;
  std::vector<std::string> pics;
  // These files are named .bmp but hold only patterned bytes. Stored in the program's own format,
  // they must still be detected as OwnArchive.
  for (int i = 0; i < 3; ++i) pics.push_back(t.Write("p" + std::to_string(i) + ".bmp", Pattern(3000, i)));
  CreateWadFile(t / "own.wad", pics, 0, nullptr, clDefault);
  EXPECT_EQ(DetectWadKind(t / "own.wad"), TWadKind::OwnArchive);

  struct {
    const char* marker;
    TWadKind kind;
  } kinds[] = {{"SCRIPTS", TWadKind::WithScripts}, {"D_STRIFE", TWadKind::Strife}, {"BEHAVIOR", TWadKind::Hexen},
               {"MAPE1", TWadKind::Heretic},       {"M_DOOM", TWadKind::Doom},     {"THINGS", TWadKind::OtherGame}};
  // Each marker lump next to PLAYPAL selects one game kind.
  for (auto k : kinds)
    EXPECT_EQ(DetectWadKind(t.Write("g.wad", MakeGameWad({{"PLAYPAL", Bytes(768)}, {k.marker, Bytes{1}}}))), k.kind)
        << k.marker;
  // SCRIPTS outranks the others.
  EXPECT_EQ(DetectWadKind(t.Write("g.wad", MakeGameWad({{"M_DOOM", Bytes{1}}, {"SCRIPTS", Bytes{1}}}, "PWAD"))),
            TWadKind::WithScripts);
  // A plausible directory with a lower-case name is no game WAD.
  EXPECT_EQ(DetectWadKind(t.Write("l.wad", MakeGameWad({{"m_doom", Bytes{1}}}, "PWAD"))), TWadKind::NotWad);
  // A lump past the end of the file.
  Bytes past = MakeGameWad({{"M_DOOM", Bytes{1, 2}}});
  // Writing 1 << 20 at 12 bytes from the end moves the lump past the end of the file.
  Put32(past, past.size() - 12, 1 << 20);
  EXPECT_EQ(DetectWadKind(t.Write("p.wad", past)), TWadKind::NotWad);
  EXPECT_EQ(DetectWadKind(t.Write("n.txt", Text("hello there"))), TWadKind::NotWad);
  // A count the file cannot hold is this program's archive (whose header has no count there).
  Bytes huge = MakeGameWad({{"M_DOOM", Bytes{1}}});
  // The game header's count field at offset 4 is set to the largest 32-bit value.
  Put32(huge, 4, 0x7FFFFFFF);
  EXPECT_EQ(DetectWadKind(t.Write("h.wad", huge)), TWadKind::OwnArchive);
  try {
    // A file shorter than any header throws a message that names the file.
    DetectWadKind(t.Write("s.wad", Text("PW")));
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Το αρχείο " + t / "s.wad" + " είναι ακατάλληλου τύπου");
  }
}

// A writer that fails part-way (here: an input file that is not there) must
// leave the archive readable with what it held, and never clobber a file.
TEST(Wad, FailingWritersLeaveTheArchiveAsItWas) {
  TempDir t;
  std::string a = t.Write("a.txt", Text("kept"));
  std::string wad = t / "x.wad";
  // The starting archive holds one lump.
  CreateWadFile(wad, {a}, 0, nullptr, clDefault);
  const Bytes before = ReadFileBytes(wad);
  std::string b = t.Write("b.txt", Text("new"));
  // b exists but the second input does not, so the call throws partway through.
  EXPECT_THROW(AddFilesToWad(wad, {b, t / "missing.txt"}, 0, nullptr, clDefault), Exception);
  EXPECT_EQ(ReadFileBytes(wad), before);
  auto w = TWad::CreateFromFile(wad);
  ASSERT_EQ(w->Count(), 1);
  EXPECT_EQ(Extract(*w, a), "kept");

  // Creating over an existing archive from a missing input keeps the old one.
  EXPECT_THROW(CreateWadFile(wad, {t / "missing.txt"}, 0, nullptr, clDefault), Exception);
  EXPECT_EQ(ReadFileBytes(wad), before);
  // No temporary file with the .tmp~ suffix is left behind after the failed create.
  EXPECT_FALSE(std::filesystem::exists(wad + ".tmp~"));

  // A successful rewrite still puts new lumps where the old directory was.
  AddFilesToWad(wad, {b}, 0, nullptr, clDefault);
  auto w2 = TWad::CreateFromFile(wad);
  ASSERT_EQ(w2->Count(), 2);
  EXPECT_EQ(Extract(*w2, b), "new");
  EXPECT_EQ(Extract(*w2, a), "kept");
}
