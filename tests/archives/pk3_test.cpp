// PK3 archives written here with libzip: listing, names that would leave the
// archive, bounded and damaged entries, entry references, and the game's
// folder of PK3s where a later file overrides an earlier one.
#include "archives/pk3.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "archives/archive_source.h"
#include "archives/entry_reference.h"
#include "core/exception.h"
#include "tests/temp_dir.h"

using namespace kestrane;

namespace {

// Writes a zip of (name, bytes) entries; deflated unless stored.
void WriteZip(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries,
              bool stored = false) {
  // libzip reads each buffer source only at zip_close, so the entry strings must stay alive until
  // then; freep 0 leaves them owned by the caller.
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  // An ASSERT failure returns from this helper early, leaving the zip unwritten.
  ASSERT_NE(z, nullptr);
  for (const auto& [name, bytes] : entries) {
    zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
    zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(i, 0) << name;
    // Compression is set per entry by the index zip_file_add returned.
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
  }
  ASSERT_EQ(zip_close(z), 0);
}

// A missing file gives an empty vector, because the failed stream yields an empty range.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
void WriteAll(const std::string& path, const std::vector<uint8_t>& b) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string Text(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The stored size libzip gives an entry.
uint64_t zip_stat_size(const std::string& path, const char* name) {
  // Errors are not checked here; only archives this test just wrote are passed in.
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  zip_stat_t st;
  zip_stat(z, name, 0, &st);
  // zip_discard closes the archive without writing anything back.
  zip_discard(z);
  return st.comp_size;
}

}  // namespace

TEST(Pk3, ListsFindsAndReadsEntries) {
  test::TempDir dir("pk3");
  const std::string path = dir.Path() + "/a.pk3";
  const std::string big(100000, 'x');
  WriteZip(path, {{"models/", ""}, {"models/Players/Head.md3", "head"}, {"textures/big.tga", big}, {"readme", ""}});
  TPk3Archive zip(path);
  // The "models/" folder entry is left out, so four zip entries give three.
  ASSERT_EQ(zip.Entries().size(), 3u);  // the folder is not an entry
  // Entries keep archive order once the folder is removed, so index 1 is textures/big.tga.
  EXPECT_EQ(zip.Entries()[1].Size, big.size());
  // 100000 repeated 'x' bytes deflate to well under a tenth of their size.
  EXPECT_LT(zip.Entries()[1].Compressed, big.size() / 10);
  // Case and separators do not matter.
  const int head = zip.Find("MODELS\\players\\head.MD3");
  ASSERT_GE(head, 0);
  EXPECT_EQ(Text(zip.Read(head)), "head");
  EXPECT_EQ(Text(zip.Read(zip.Find("textures/big.tga"))), big);
  // A zero-length entry reads back as an empty buffer.
  EXPECT_TRUE(zip.Read(zip.Find("readme")).empty());
  // A folder name is not a findable entry.
  EXPECT_EQ(zip.Find("models"), -1);
  // Entry references read the same bytes.
  EXPECT_EQ(Text(OpenEntryReference("->" + path + "::models/players/head.md3")->TakeBytes()), "head");
  EXPECT_THROW(OpenEntryReference("->" + path + "::nothing"), Exception);
}

TEST(Pk3, NamesThatLeaveTheArchiveAreNeitherListedNorFound) {
  test::TempDir dir("pk3");
  const std::string path = dir.Path() + "/evil.pk3";
  WriteZip(path, {{"../outside.txt", "a"},
                  {"/etc/abs.txt", "b"},
                  {"c:/drive.txt", "c"},
                  {"models/../../up.txt", "d"},
                  {"fine.txt", "e"}});
  TPk3Archive zip(path);
  // Parent steps, absolute paths and drive letters are all excluded, leaving fine.txt alone.
  ASSERT_EQ(zip.Entries().size(), 1u);
  EXPECT_EQ(zip.Entries()[0].Name, "fine.txt");
  for (const char* name : {"../outside.txt", "/etc/abs.txt", "c:/drive.txt", "models/../../up.txt"}) {
    EXPECT_EQ(zip.Find(name), -1) << name;
    EXPECT_THROW(OpenEntryReference("->" + path + "::" + name), Exception) << name;
  }
  // Backslashes count as separators too, so this climbs out of the archive.
  EXPECT_FALSE(NameStaysInside("a/..\\..\\b"));
  // "..b" is an ordinary name, not a parent step.
  EXPECT_TRUE(NameStaysInside("a/..b/c"));
}

TEST(Pk3, OversizedAndDamagedEntriesRaiseInsteadOfAllocating) {
  test::TempDir dir("pk3");
  const std::string path = dir.Path() + "/bomb.pk3";
  WriteZip(path, {{"a.tga", std::string(5000, 'a')}});
  std::vector<uint8_t> bytes = ReadAll(path);
  // The central directory (and the local header) say 300 MB.
  const uint32_t huge = 300u << 20;
  // Every 4-byte value equal to 5000 is replaced, which covers the uncompressed size in both the
  // local header and the central directory.
  for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
    uint32_t v;
    std::memcpy(&v, bytes.data() + i, 4);
    if (v == 5000u) std::memcpy(bytes.data() + i, &huge, 4);
  }
  const std::string bomb = dir.Path() + "/bomb2.pk3";
  WriteAll(bomb, bytes);
  TPk3Archive zip(bomb);
  ASSERT_EQ(zip.Entries().size(), 1u);
  // Listing reports the claimed size; the limit is applied only when reading.
  EXPECT_EQ(zip.Entries()[0].Size, huge);
  try {
    zip.Read(0);
    FAIL() << "read a 300 MB entry";
  } catch (const Exception& e) {
    // The error text must contain "at most", the wording of the size limit.
    EXPECT_NE(std::string(e.what()).find("at most"), std::string::npos) << e.what();
  }

  // A stored entry whose bytes were changed fails its CRC.
  const std::string plain = dir.Path() + "/plain.pk3";
  WriteZip(plain, {{"b.txt", std::string(3000, 'b')}}, true);
  bytes = ReadAll(plain);
  // The local header's fixed part is 30 bytes and the name "b.txt" is 5, so this flips a byte 100
  // bytes into the stored data.
  bytes[30 + 5 + 100] ^= 0xFF;  // inside the data, after the local header and name
  WriteAll(plain, bytes);
  TPk3Archive damaged(plain);
  // The changed data no longer matches the stored CRC, so the read throws.
  EXPECT_THROW(damaged.Read(0), Exception);

  // Not a zip at all.
  WriteAll(dir.Path() + "/not.pk3", std::vector<uint8_t>(100, 'z'));
  EXPECT_FALSE(IsZipFile(dir.Path() + "/not.pk3"));
  // Opening a non-zip as a PK3 throws.
  EXPECT_THROW(TPk3Archive(dir.Path() + "/not.pk3"), Exception);
}

TEST(Pk3, FolderSetLaterArchivesOverrideEarlierOnes) {
  test::TempDir dir("pk3");
  WriteZip(dir.Path() + "/pak0.pk3", {{"shared.txt", "old"}, {"only0.txt", "zero"}});
  // The upper-case extension is still taken as part of the set.
  WriteZip(dir.Path() + "/pak1.PK3", {{"shared.txt", "new"}});
  WriteAll(dir.Path() + "/pak2.pk3", std::vector<uint8_t>(10, 'x'));  // damaged: passed over
  // The source built from pak0 spans every PK3 in its folder, the later files winning.
  auto source = MakeArchiveSource(dir.Path() + "/pak0.pk3");
  EXPECT_EQ(Text(static_cast<TMemoryStream&>(*source->Open("shared.txt")).TakeBytes()), "new");
  EXPECT_EQ(Text(static_cast<TMemoryStream&>(*source->Open("ONLY0.txt")).TakeBytes()), "zero");
  // Locate names the archive that actually supplies the entry.
  EXPECT_EQ(source->Locate("shared.txt"), "->" + dir.Path() + "/pak1.PK3::shared.txt");
  // A name that leaves the archive opens nothing, even when it names a real file beside it.
  EXPECT_EQ(source->Open("../pak1.PK3"), nullptr);
  EXPECT_EQ(source->Locate("missing"), "");
}

// archive-list and archive-extract on a PK3, and picture-info through an
// entry reference into it.
TEST(Pk3, ToolListsAndExtracts) {
  test::TempDir dir("pk3");
  const std::string path = dir.Path() + "/t.pk3";
  // 11 header bytes for a 2x1 picture, then 6 pixel bytes, 17 in all.
  const std::string ppm("P6\n2 1\n255\n\xff\x00\x00\x00\x00\xff", 17);
  WriteZip(path, {{"gfx/p.ppm", ppm}, {"../up.txt", "x"}});
  auto run = [&](const std::string& args) {
    const std::string out = dir.Path() + "/out.txt";
    // Output and errors both go to one file, which is read back after the tool exits.
    const int status = std::system((std::string(KESTRANE_TOOL) + " " + args + " >" + out + " 2>&1").c_str());
    std::vector<uint8_t> b = ReadAll(out);
    // An abnormal exit is reported as code -1.
    return std::pair{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Text(b)};
  };
  auto [code, out] = run("archive-list " + path + " --json");
  ASSERT_EQ(code, 0) << out;
  // The listing holds only the safe entry; the compressed size is taken from libzip so the exact
  // text can be built.
  EXPECT_EQ(out, "{\"kind\": \"pk3\", \"entries\": [{\"name\": \"gfx/p.ppm\", \"size\": 17, \"compressed\": " +
                     std::to_string(zip_stat_size(path, "gfx/p.ppm")) + "}]}\n");
  // Extraction finds the entry despite the different case.
  std::tie(code, out) = run("archive-extract " + path + " GFX/P.PPM " + dir.Path() + "/p.ppm");
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(Text(ReadAll(dir.Path() + "/p.ppm")), ppm);
  std::tie(code, out) = run("archive-extract " + path + " ../up.txt " + dir.Path() + "/up.txt");
  // The escaping name cannot be extracted: exit code 1 and a not-found message.
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "kestrane-tool: Entry ../up.txt not found in " + path + "\n");
  // The reference is quoted because the shell would otherwise treat its ">" as a redirect.
  std::tie(code, out) = run("picture-info '->" + path + "::gfx/p.ppm'");
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("width: 2"), std::string::npos) << out;
}
