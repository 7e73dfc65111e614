#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "core/binary_reader.h"
#include "core/file_replace.h"
#include "core/name_list.h"
#include "core/paths.h"
#include "core/scope_guard.h"
#include "core/stream.h"
#include "core/strutil.h"
#include "tests/temp_dir.h"

using namespace kestrane;
namespace fs = std::filesystem;

TEST(Streams, MemoryStreamReadWriteSeek) {
  TMemoryStream m;
  m.WriteValue<uint32_t>(0x11223344);
  m.WriteBuffer("abc", 3);
  EXPECT_EQ(m.GetSize(), 7);
  m.SetPosition(2);
  m.WriteBuffer("ZZ", 2);  // overwrite in place, no growth
  EXPECT_EQ(m.GetSize(), 7);
  m.SetPosition(0);
  EXPECT_EQ(m.ReadValue<uint16_t>(), 0x3344);
  EXPECT_EQ(m.Seek(-1, soEnd), 6);
  char c;
  m.ReadBuffer(&c, 1);
  EXPECT_EQ(c, 'c');
  EXPECT_THROW(m.ReadBuffer(&c, 1), EReadError);
  EXPECT_EQ(m.Read(&c, 1), 0);
}

TEST(Streams, ReadBytesNeverExceedsWhatIsThere) {
  TMemoryStream m(std::vector<uint8_t>{1, 2, 3});
  m.SetPosition(1);
  EXPECT_EQ(m.ReadBytes(1ll << 40).size(), 2u);  // a lying count allocates nothing large
}

// A stream that hands out at most three bytes per Read, as a pipe or a
// decompressor may: whole-buffer reads must keep asking until full or the end.
class TDribbleStream : public TMemoryStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    return TMemoryStream::Read(buffer, std::min<int64_t>(count, 3));
  }
};

TEST(Streams, ReadUpToFillsFromShortReadsAndStopsAtTheEnd) {
  TDribbleStream s;
  s.WriteBuffer("0123456789", 10);
  s.SetPosition(0);
  char buf[16] = {};
  EXPECT_EQ(ReadUpTo(s, buf, 8), 8);
  EXPECT_EQ(std::string(buf, 8), "01234567");
  EXPECT_EQ(ReadUpTo(s, buf, 8), 2);  // only two left
  EXPECT_EQ(ReadUpTo(s, buf, 8), 0);
  s.SetPosition(1);
  s.ReadBuffer(buf, 9);
  EXPECT_EQ(std::string(buf, 9), "123456789");
  s.SetPosition(5);
  EXPECT_THROW(s.ReadBuffer(buf, 6), EReadError);
  s.SetPosition(0);
  EXPECT_EQ(s.ReadBytes(100).size(), 10u);
}

TEST(ScopeGuard, RunsOnLeavingTheScopeAndWhenAnExceptionLeavesIt) {
  int runs = 0;
  {
    TScopeGuard g{[&] { ++runs; }};
    EXPECT_EQ(runs, 0);
  }
  EXPECT_EQ(runs, 1);
  try {
    TScopeGuard g{[&] { ++runs; }};
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
    EXPECT_EQ(runs, 2);  // already run during unwinding
  }
  EXPECT_EQ(runs, 2);
}

TEST(Streams, FileStreamRoundTripAndErrors) {
  const test::TempDir dir("streams");
  std::string path = dir.File("stream_test.bin");
  WriteFileBytes(path, "hello", 5);
  {
    TFileStream f(path, fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(f.GetSize(), 5);
    f.Seek(1, soBeginning);
    EXPECT_EQ(f.ReadValue<char>(), 'e');
    TFileStream again(path, fmOpenRead);  // a second reader is never refused
    EXPECT_EQ(again.ReadAll().size(), 5u);
  }
  try {
    TFileStream f(path + ".missing", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file"), std::string::npos);
  }
  EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError);
}

TEST(ReplaceFile, TheTargetIsReplacedWholeOrLeftAsItWas) {
  const test::TempDir dir("replace");
  const std::string target = dir.File("target.bin");
  const std::string temp = ReplacementTempName(target);
  EXPECT_EQ(std::filesystem::path(temp).parent_path(), std::filesystem::path(target).parent_path());
  auto contents = [&] { return ReadFileBytes(target); };
  const std::vector<uint8_t> old_bytes{'o', 'l', 'd'};
  WriteFileBytes(target, old_bytes.data(), old_bytes.size());

  // A writer that fails part-way: its exception goes on, the half-written
  // temporary goes, the target keeps its bytes.
  EXPECT_THROW(ReplaceFile(target,
                           [](const std::string& t) {
                             WriteFileBytes(t, "half", 4);
                             throw EFOpenError("an input is missing");
                           }),
               EFOpenError);
  EXPECT_EQ(contents(), old_bytes);
  EXPECT_FALSE(std::filesystem::exists(temp));

  // A folder where the temporary belongs: the write cannot start, and the
  // folder (not ours) stays.
  std::filesystem::create_directory(temp);
  EXPECT_THROW(ReplaceFileBytes(target, {'n', 'e', 'w'}), EFCreateError);
  EXPECT_EQ(contents(), old_bytes);
  EXPECT_TRUE(std::filesystem::is_directory(temp));
  std::filesystem::remove(temp);

  // A stale temporary of an earlier crash is never built upon.
  WriteFileBytes(temp, "stale", 5);
  ReplaceFile(target, [](const std::string& t) {
    EXPECT_FALSE(std::filesystem::exists(t));
    WriteFileBytes(t, "new", 3);
  });
  EXPECT_EQ(contents(), (std::vector<uint8_t>{'n', 'e', 'w'}));
  EXPECT_FALSE(std::filesystem::exists(temp));

  // The rename fails (a folder with contents stands at the target): the
  // error names the target and no temporary is left.
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  WriteFileBytes(folder + "/inside", "x", 1);
  try {
    ReplaceFileBytes(folder, {1, 2});
    FAIL();
  } catch (const EFCreateError& e) {
    EXPECT_NE(std::string(e.what()).find(folder), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(ReplacementTempName(folder)));
  EXPECT_EQ(ReadFileBytes(folder + "/inside"), (std::vector<uint8_t>{'x'}));
}

TEST(BinaryReaderTest, ChecksEveryRead) {
  const uint8_t data[] = {0x01, 0x02, 0x03, 0x04, 'a', 'b', 0, 'x', 'y', 'z'};
  BinaryReader r(data, sizeof data);
  EXPECT_EQ(r.U32(), 0x04030201u);
  EXPECT_EQ(r.Name(3), "ab");
  EXPECT_EQ(r.Name(3), "xyz");  // no terminating zero: the whole field
  EXPECT_THROW(r.U8(), EBinaryOverrun);
  EXPECT_THROW(r.Sub(8, 3), EBinaryOverrun);
  EXPECT_THROW(r.Sub(UINT64_MAX, 2), EBinaryOverrun);  // offset + length wraps
  EXPECT_EQ(r.Sub(8, 2).Size(), 2u);
  EXPECT_THROW(r.Require(1ull << 62, 16), EBinaryOverrun);  // count * size overflows
  r.Seek(4);
  EXPECT_NO_THROW(r.Require(6, 1));
  EXPECT_THROW(r.Require(7, 1), EBinaryOverrun);
}

TEST(NameObjectList, CaseInsensitiveFirstMatchAndOwnership) {
  struct Counted {
    int* alive;
    explicit Counted(int* a) : alive(a) { ++*alive; }
    ~Counted() { --*alive; }
  };
  int alive = 0;
  {
    TNameObjectList<Counted> owning;
    owning.Add("Run", std::make_unique<Counted>(&alive));
    owning.Add("RUN", std::make_unique<Counted>(&alive));
    EXPECT_EQ(owning.IndexOf("run"), 0);
    std::unique_ptr<Counted> taken = owning.Extract(0);
    EXPECT_EQ(owning.IndexOf("run"), 0);  // the second now
    EXPECT_EQ(alive, 2);
    taken.reset();
    owning.Delete(0);
    EXPECT_EQ(alive, 0);
    owning.Add("x", std::make_unique<Counted>(&alive));
    owning.SetObject(0, std::make_unique<Counted>(&alive));  // the replaced one is freed
    EXPECT_EQ(alive, 1);
    EXPECT_THROW(owning.Object(1), EListError);
  }
  EXPECT_EQ(alive, 0);
  Counted kept(&alive);
  {
    TNameRefList<Counted> shared;
    shared.Add("a", &kept);
    EXPECT_EQ(shared.Find("A"), &kept);
  }
  EXPECT_EQ(alive, 1);
}

TEST(StrUtil, FileNameParts) {
  EXPECT_EQ(ExtractFileExt("models\\Sydney.MD2"), ".MD2");
  EXPECT_EQ(ExtractFileExt("dir.d/noext"), "");
  EXPECT_EQ(ExtractFileName("C:\\games\\a.pcx"), "a.pcx");
  EXPECT_EQ(ExtractFilePath("a/b\\c.pcx"), "a/b\\");
  EXPECT_EQ(ChangeFileExt("a.b/c", ".bak"), "a.b/c.bak");
  EXPECT_EQ(ChangeFileExt("x.tar.gz", ".z"), "x.tar.z");
  EXPECT_EQ(CompareText("abc", "ABD"), -1);
  EXPECT_TRUE(SameText("Stand", "STAND"));
  EXPECT_EQ(TextHash("Stand"), TextHash("sTAND"));
}

// The same answers whether the folder listings are kept (answered from them)
// or not (asked of the system each time).
TEST(Paths, ResolvesBackslashesAndLetterCase) {
  const test::TempDir dir("paths");
  fs::path root = dir.Path();
  fs::create_directories(root / "Models" / "Players");
  std::ofstream(root / "Models" / "Players" / "Tris.MD2") << "x";
  // Two spellings of one name: the exact one wins.
  std::ofstream(root / "Models" / "skin.pcx") << "x";
  std::ofstream(root / "Models" / "SKIN.pcx") << "x";
  const std::string r = root.string();
  std::string wanted = (root / "Models" / "Players" / "Tris.MD2").string();
  for (const bool kept : {false, true}) {
    SCOPED_TRACE(kept ? "listings kept" : "listings not kept");
    std::optional<TFolderListingCache> listings;
    if (kept) listings.emplace();
    EXPECT_EQ(ResolvePath(r + "\\models\\PLAYERS\\tris.md2"), wanted);
    EXPECT_EQ(ResolvePath(r + "/Models/Players/Tris.MD2"), wanted);
    EXPECT_TRUE(FileExists(r + "/MODELS/players/TRIS.md2"));
    EXPECT_FALSE(FileExists(r + "/models"));
    EXPECT_TRUE(DirectoryExists(r + "/models"));
    EXPECT_FALSE(FindPath(r + "/models/none.md2").has_value());
    EXPECT_FALSE(FindPath(r + "/nothing/Tris.MD2").has_value());
    EXPECT_EQ(ResolvePath(r + "/Models/SKIN.pcx"), r + "/Models/SKIN.pcx");
    EXPECT_EQ(ResolvePath(r + "/Models/skin.pcx"), r + "/Models/skin.pcx");
    EXPECT_TRUE(FileExists(r + "/models/Skin.PCX"));
    // ".." leads where the system says, also out of a file (nowhere).
    EXPECT_EQ(ResolvePath(r + "/models/players/../Players/tris.md2"), r + "/Models/Players/../Players/Tris.MD2");
    EXPECT_FALSE(FindPath(r + "/Models/skin.pcx/..").has_value());
    EXPECT_EQ(ResolvePath("a\\b.pcx"), "a/b.pcx");  // nothing matches: normalized only
  }
  EXPECT_EQ(JoinPath("dir\\", "x\\y"), "dir/x/y");
}

// Long lists answer lookups from a hash index; whatever the edits, the answer
// must stay the first case-insensitive match in list order.
TEST(NameObjectList, IndexedLookupsAgreeWithTheListOrderUnderEdits) {
  TNameRefList<int> list;
  static int dummy = 0;
  auto linear = [&](const std::string& n) {
    for (int i = 0; i < list.Count(); ++i)
      if (SameText(list.Name(i), n)) return i;
    return -1;
  };
  auto name = [](unsigned k) { return (k % 2 ? "Tex" : "TEX") + std::to_string(k % 40); };
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int step = 0; step < 3000; ++step) {
    unsigned op = next() % 8, k = next();
    int n = list.Count();
    if (op < 3 || n < 2)
      list.Add(name(k), &dummy);
    else if (op == 3)
      list.Insert(static_cast<int>(k % (n + 1)), name(next()), &dummy);
    else if (op == 4)
      list.Delete(static_cast<int>(k % n));
    else if (op == 5)
      list.Move(static_cast<int>(k % n), static_cast<int>(next() % n));
    else if (op == 6)
      list.Exchange(static_cast<int>(k % n), static_cast<int>(next() % n));
    else
      list.SetName(static_cast<int>(k % n), name(next()));
    std::string probe = name(next());
    ASSERT_EQ(list.IndexOf(probe), linear(probe)) << "step " << step << " count " << list.Count();
  }
  EXPECT_GT(list.Count(), 32);  // the indexed path was exercised
  list.Clear();
  EXPECT_EQ(list.IndexOf("tex1"), -1);
}
