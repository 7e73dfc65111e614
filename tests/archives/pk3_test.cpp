// PK3 archives written here with libzip: listing, names that would leave the
// archive, bounded and damaged entries, entry references, and the game's
// folder of PK3s where a later file overrides an earlier one.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "archives/archive_source.h"
#include "archives/entry_reference.h"
#include "archives/pk3.h"
#include "core/exception.h"
#include "tests/temp_dir.h"

using namespace kestrane;

namespace {

// Writes a zip of (name, bytes) entries; deflated unless stored.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
              bool stored = false) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& [name, bytes] : entries) {
    zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0) << name;
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
void WriteAll(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(Pk3, ListsFindsAndReadsEntries) {
  test::TempDir dir("pk3");
  const std::string path = dir.Path() + "/a.pk3";
  const std::string big(100000, 'x');
  WriteZip(path, {{"models/", ""}, {"models/Players/Head.md3", "head"}, {"textures/big.tga", big}, {"readme", ""}});
  TPk3Archive zip(path);
  ASSERT_EQ(zip.Entries().size(), 3u);  // the folder is not an entry
  EXPECT_EQ(zip.Entries()[1].Size, big.size());
  EXPECT_LT(zip.Entries()[1].Compressed, big.size() / 10);
  // Case and separators do not matter.
  const int head = zip.Find("MODELS\\players\\head.MD3");
  ASSERT_GE(head, 0);
  EXPECT_EQ(Text(zip.Read(head)), "head");
  EXPECT_EQ(Text(zip.Read(zip.Find("textures/big.tga"))), big);
  EXPECT_TRUE(zip.Read(zip.Find("readme")).empty());
  EXPECT_EQ(zip.Find("models"), -1);
  // Entry references read the same bytes.
  EXPECT_EQ(Text(OpenEntryReference("->" + path + "::models/players/head.md3")->TakeBytes()), "head");
  EXPECT_THROW(OpenEntryReference("->" + path + "::nothing"), Exception);
}

TEST(Pk3, NamesThatLeaveTheArchiveAreNeitherListedNorFound) {
  test::TempDir dir("pk3");
  const std::string path = dir.Path() + "/evil.pk3";
  WriteZip(path, {{"../outside.txt", "a"}, {"/etc/abs.txt", "b"}, {"c:/drive.txt", "c"},
                  {"models/../../up.txt", "d"}, {"fine.txt", "e"}});
  TPk3Archive zip(path);
  ASSERT_EQ(zip.Entries().size(), 1u);
  EXPECT_EQ(zip.Entries()[0].Name, "fine.txt");
  for (const char* name : {"../outside.txt", "/etc/abs.txt", "c:/drive.txt", "models/../../up.txt"}) {
    EXPECT_EQ(zip.Find(name), -1) << name;
    EXPECT_THROW(OpenEntryReference("->" + path + "::" + name), Exception) << name;
  }
  EXPECT_FALSE(NameStaysInside("a/..\\..\\b"));
  EXPECT_TRUE(NameStaysInside("a/..b/c"));
}

TEST(Pk3, OversizedAndDamagedEntriesRaiseInsteadOfAllocating) {
  test::TempDir dir("pk3");
  const std::string path = dir.Path() + "/bomb.pk3";
  WriteZip(path, {{"a.tga", std::string(5000, 'a')}});
  std::vector<uint8_t> bytes = ReadAll(path);
  // The central directory (and the local header) say 300 MB.
  const uint32_t huge = 300u << 20;
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + i, 4);
    if (v == 5000u) std::memcpy(bytes.data() + i, &huge, 4);
  }
  const std::string bomb = dir.Path() + "/bomb2.pk3";
  WriteAll(bomb, bytes);
  TPk3Archive zip(bomb);
  ASSERT_EQ(zip.Entries().size(), 1u);
  EXPECT_EQ(zip.Entries()[0].Size, huge);
  try {
    zip.Read(0);
    FAIL() << "read a 300 MB entry";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("at most"), std::string::npos) << e.what();
  }

  // A stored entry whose bytes were changed fails its CRC.
  const std::string plain = dir.Path() + "/plain.pk3";
  WriteZip(plain, {{"b.txt", std::string(3000, 'b')}}, true);
  bytes = ReadAll(plain);
  bytes[30 + 5 + 100] ^= 0xFF;  // inside the data, after the local header and name
  WriteAll(plain, bytes);
  TPk3Archive damaged(plain);
  EXPECT_THROW(damaged.Read(0), Exception);

  // Not a zip at all.
  WriteAll(dir.Path() + "/not.pk3", std::vector<uint8_t>(100, 'z'));
  EXPECT_FALSE(IsZipFile(dir.Path() + "/not.pk3"));
  EXPECT_THROW(TPk3Archive(dir.Path() + "/not.pk3"), Exception);
}

TEST(Pk3, FolderSetLaterArchivesOverrideEarlierOnes) {
  test::TempDir dir("pk3");
  WriteZip(dir.Path() + "/pak0.pk3", {{"shared.txt", "old"}, {"only0.txt", "zero"}});
  WriteZip(dir.Path() + "/pak1.PK3", {{"shared.txt", "new"}});
  WriteAll(dir.Path() + "/pak2.pk3", std::vector<uint8_t>(10, 'x'));  // damaged: passed over
  auto source = MakeArchiveSource(dir.Path() + "/pak0.pk3");
  EXPECT_EQ(Text(static_cast<TMemoryStream&>(*source->Open("shared.txt")).TakeBytes()), "new");
  EXPECT_EQ(Text(static_cast<TMemoryStream&>(*source->Open("ONLY0.txt")).TakeBytes()), "zero");
  EXPECT_EQ(source->Locate("shared.txt"), "->" + dir.Path() + "/pak1.PK3::shared.txt");
  EXPECT_EQ(source->Open("../pak1.PK3"), nullptr);
  EXPECT_EQ(source->Locate("missing"), "");
}
