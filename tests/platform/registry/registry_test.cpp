// The registry stand-in on a real SQLite file in a temporary folder.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/temp_dir.h"

namespace kestrane {
namespace {

namespace fs = std::filesystem;

// Each test gets its own SQLite file through KESTRANE_REGISTRY, with RegistryReset both before and
// after, so no handle or open database carries over from one test to the next.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = temp_.Path();
    file_ = dir_ + "/reg.sqlite3";
    setenv("KESTRANE_REGISTRY", file_.c_str(), 1);
    // Reset after setting the variable, so a database held from an earlier test is dropped and the
    // next call works on file_.
    RegistryReset();
  }
  void TearDown() override {
    // Reset before the variable goes; temp_ and its folder are removed only after TearDown, so the
    // database is closed while its file still exists.
    RegistryReset();
    unsetenv("KESTRANE_REGISTRY");
  }
  // Queries twice: first with a null buffer to learn the size, then into a buffer of that size. If
  // the first query fails, the second is skipped and rc reports that failure.
  static std::vector<uint8_t> Read(HKEY key, const char* name, long* rc = nullptr) {
    uint32_t size = 0;
    long r = RegQueryValueEx(key, name, nullptr, nullptr, &size);
    std::vector<uint8_t> data(size);
    if (r == ERROR_SUCCESS) r = RegQueryValueEx(key, name, nullptr, data.data(), &size);
    if (rc) *rc = r;
    return data;
  }
  test::TempDir temp_{"registry"};  // removed after TearDown
  std::string dir_, file_;
};

TEST_F(RegistryTest, UsesTheEnvironmentOverride) {
  EXPECT_EQ(RegistryPath(), file_);
  HKEY k = 0;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Orvane", &k), ERROR_SUCCESS);
  // Checking for the file after a create shows the override is used for real writes, not only
  // reported by RegistryPath.
  EXPECT_TRUE(fs::exists(file_));
  RegCloseKey(k);
}

TEST_F(RegistryTest, DefaultPathFollowsXdgConfigHome) {
  // With the override gone, the path falls back to XDG_CONFIG_HOME, then to HOME/.config; both
  // variables outlive the test, so their old values are saved here and put back at the end.
  unsetenv("KESTRANE_REGISTRY");
  const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
  std::string saved = old_xdg ? old_xdg : "";
  setenv("XDG_CONFIG_HOME", (dir_ + "/cfg").c_str(), 1);
  EXPECT_EQ(RegistryPath(), dir_ + "/cfg/kestrane/registry.sqlite3");
  // Reset so the next call opens the XDG path instead of the database already open at file_.
  RegistryReset();
  HKEY k = 0;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "A", &k), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_TRUE(fs::exists(dir_ + "/cfg/kestrane/registry.sqlite3"));  // folders made on the way
  unsetenv("XDG_CONFIG_HOME");
  const char* old_home = std::getenv("HOME");
  std::string saved_home = old_home ? old_home : "";
  setenv("HOME", "/home/someone", 1);
  // Only the path string is checked for HOME, so nothing is written under that folder.
  EXPECT_EQ(RegistryPath(), "/home/someone/.config/kestrane/registry.sqlite3");
  if (old_home) setenv("HOME", saved_home.c_str(), 1);
  if (old_xdg) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

TEST_F(RegistryTest, CreateMakesEveryKeyOnTheWayAndOpenFindsThem) {
  HKEY k = 0, o = 0;
  // Open fails before the create, showing that opening never makes keys.
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Orvane\\Kestrane\\1.1", &o), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Orvane\\Kestrane\\1.1", &k), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Orvane", &o), ERROR_SUCCESS);
  HKEY o2 = 0;
  // Paths can be relative to an opened handle, not only to a root.
  ASSERT_EQ(RegOpenKey(o, "Kestrane\\1.1", &o2), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKey(HKEY_LOCAL_MACHINE, "Software\\Orvane", &o2), ERROR_FILE_NOT_FOUND);  // other root
  // A leading '\' and doubled separators are tolerated, as the toolkit's registry class does.
  HKEY o3 = 0;
  EXPECT_EQ(RegOpenKey(HKEY_CURRENT_USER, "\\Software\\\\Orvane\\", &o3), ERROR_SUCCESS);
  for (HKEY h : {k, o, o2, o3}) EXPECT_EQ(RegCloseKey(h), ERROR_SUCCESS);
  // Each handle can be closed once; a second close of k is refused.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);  // closed twice
}

TEST_F(RegistryTest, NamesIgnoreCase) {
  HKEY k = 0, o = 0;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Orvane\\DXViewerForm", &k), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "SOFTWARE\\orvane\\dxviewerform", &o), ERROR_SUCCESS);
  const uint8_t v[] = {1, 2, 3};
  ASSERT_EQ(RegSetValueEx(k, "SceneWidth", REG_BINARY, v, 3), ERROR_SUCCESS);
  EXPECT_EQ(Read(o, "SCENEWIDTH"), std::vector<uint8_t>({1, 2, 3}));
  // Creating with other case opens the same key rather than a twin.
  HKEY twin = 0;
  // Names match without regard to case, so this create returns the key made above, and its value
  // is visible through the new handle.
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "software\\ORVANE\\DxViewerForm", &twin), ERROR_SUCCESS);
  EXPECT_EQ(Read(twin, "scenewidth"), std::vector<uint8_t>({1, 2, 3}));
  RegCloseKey(k);
  RegCloseKey(o);
  RegCloseKey(twin);
}

TEST_F(RegistryTest, ValuesKeepTheirExactBytesAndType) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "T", &k), ERROR_SUCCESS);
  std::vector<uint8_t> all(256);
  // All 256 byte values, zero included, show values are stored as raw bytes, not as C strings.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(RegSetValueEx(k, "all", REG_BINARY, all.data(), 256), ERROR_SUCCESS);
  // A null pointer with size 0 stores an empty value that exists, which a query tells apart from a
  // missing value by its ERROR_SUCCESS.
  ASSERT_EQ(RegSetValueEx(k, "empty", REG_BINARY, nullptr, 0), ERROR_SUCCESS);
  // A name holding quotes, a semicolon and SQL words must be stored and found again as an ordinary
  // name with its type.
  ASSERT_EQ(RegSetValueEx(k, "it's \"quoted\"; DROP TABLE reg_values;--", REG_DWORD, all.data() + 7, 4), ERROR_SUCCESS);
  EXPECT_EQ(Read(k, "all"), all);
  long rc = -1;
  EXPECT_TRUE(Read(k, "empty", &rc).empty());
  EXPECT_EQ(rc, ERROR_SUCCESS);
  uint32_t type = 0, size = 0;
  // Null data with a size pointer reports the type and the size without copying anything.
  ASSERT_EQ(RegQueryValueEx(k, "it's \"quoted\"; DROP TABLE reg_values;--", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(size, 4u);
  // A buffer too small answers ERROR_MORE_DATA with the size needed.
  uint8_t small[10];
  size = sizeof small;
  // size goes in as the buffer size, 10, and comes back as the size needed, 256.
  EXPECT_EQ(RegQueryValueEx(k, "all", nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 256u);
  // Replacing a value replaces all its bytes.
  const uint8_t three[] = {9, 9, 9};
  // "ALL" names the same value as "all", and after the replace only the 3 new bytes remain, none
  // of the old 256.
  ASSERT_EQ(RegSetValueEx(k, "ALL", REG_BINARY, three, 3), ERROR_SUCCESS);
  EXPECT_EQ(Read(k, "all"), std::vector<uint8_t>({9, 9, 9}));
  RegCloseKey(k);
}

TEST_F(RegistryTest, MissingValuesAndDeletes) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\X", &k), ERROR_SUCCESS);
  uint32_t size = 0;
  EXPECT_EQ(RegQueryValueEx(k, "nothing", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(k, "nothing"), ERROR_FILE_NOT_FOUND);
  const uint8_t v[] = {5};
  ASSERT_EQ(RegSetValueEx(k, "v", REG_BINARY, v, 1), ERROR_SUCCESS);
  // Deleting also ignores case: "V" removes "v".
  EXPECT_EQ(RegDeleteValue(k, "V"), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(k, "v", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  // A key with sub-keys stays (NT behaviour); a leaf goes, with its values.
  HKEY sub = 0;
  ASSERT_EQ(RegCreateKey(k, "Sub", &sub), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(sub, "v", REG_BINARY, v, 1), ERROR_SUCCESS);
  // Software\X still has Sub below it, so it cannot be deleted yet.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\X"), ERROR_ACCESS_DENIED);
  // The path is relative to k and "sub" matches "Sub"; a second delete finds nothing.
  EXPECT_EQ(RegDeleteKey(k, "sub"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(k, "sub"), ERROR_FILE_NOT_FOUND);
  // The handle to the deleted key now fails.
  EXPECT_EQ(RegQueryValueEx(sub, "v", nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueEx(sub, "v", REG_BINARY, v, 1), ERROR_KEY_DELETED);
  // With Sub gone, Software\X is a leaf and can now be deleted.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, "Software\\X"), ERROR_SUCCESS);
  // An empty sub-key names the root itself.
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);  // roots stay
  // A number that no open or create call returned is refused as a handle.
  EXPECT_EQ(RegSetValueEx(12345, "v", REG_BINARY, v, 1), ERROR_INVALID_HANDLE);
  RegCloseKey(sub);
  RegCloseKey(k);
}

TEST_F(RegistryTest, ValuesPersistAcrossRuns) {
  HKEY k = 0;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Orvane\\Kestrane\\1.1", &k), ERROR_SUCCESS);
  const uint8_t v[] = {0x03, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(RegSetValueEx(k, "ViewFloor", REG_BINARY, v, 16), ERROR_SUCCESS);
  RegistryReset();                                  // as if the program ended
  // Closing the old k after the reset fails, because the reset dropped every handle.
  EXPECT_EQ(RegCloseKey(k), ERROR_INVALID_HANDLE);  // handles do not survive
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "software\\orvane\\kestrane\\1.1", &k), ERROR_SUCCESS);
  EXPECT_EQ(Read(k, "ViewFloor"), std::vector<uint8_t>(v, v + 16));
  RegCloseKey(k);
}

TEST_F(RegistryTest, UnwritablePlaceFailsToOpen) {
  // No folder or file can be made under /proc, so opening the database fails.
  setenv("KESTRANE_REGISTRY", "/proc/kestrane-cannot-be-here/reg.sqlite3", 1);
  RegistryReset();
  HKEY k = 0;
  EXPECT_EQ(RegCreateKey(HKEY_CURRENT_USER, "A", &k), ERROR_CANTOPEN);
}

// A process killed while it rewrites a value leaves either the old or the new
// value, never a mixture, and a sound database.
TEST_F(RegistryTest, KillWhileWritingNeverDamagesAValue) {
  {
    HKEY k = 0;
    ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Kill", &k), ERROR_SUCCESS);
    std::vector<uint8_t> a(4096, 'A');
    ASSERT_EQ(RegSetValueEx(k, "v", REG_BINARY, a.data(), 4096), ERROR_SUCCESS);
    RegCloseKey(k);
  }
  // Reset before forking, so the child opens its own connection instead of inheriting the
  // parent's.
  RegistryReset();
  for (int round = 0; round < 5; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child loops forever and ends only by SIGKILL, most likely in the middle of a write.
    if (pid == 0) {
      HKEY k = 0;
      if (RegOpenKey(HKEY_CURRENT_USER, "Software\\Kill", &k) != ERROR_SUCCESS) _exit(3);
      for (uint32_t i = 0;; ++i) {
        // Sizes cycle through 1000 to 7000 in steps of 1000, each filled with a single byte; for
        // example, i = 8 gives 2000 bytes of 'J'. A whole value is therefore a multiple of 1000
        // bytes of one byte, or the original 4096 'A's.
        std::vector<uint8_t> v(1000 + (i % 7) * 1000, static_cast<uint8_t>('B' + i % 20));
        RegSetValueEx(k, "v", REG_BINARY, v.data(), static_cast<uint32_t>(v.size()));
      }
    }
    // The wait grows by 37 ms each round (60, 97, 134, 171, 208 ms), so the kill lands at
    // different points of a write.
    std::this_thread::sleep_for(std::chrono::milliseconds(60 + 37 * round));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // Reset so the parent reads through a fresh connection after the child's death.
    RegistryReset();
    HKEY k = 0;
    ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Kill", &k), ERROR_SUCCESS);
    long rc = -1;
    std::vector<uint8_t> got = Read(k, "v", &rc);
    ASSERT_EQ(rc, ERROR_SUCCESS);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.size() % 1000 == 0 || got.size() == 4096, true) << got.size();
    // Every byte must equal the first; a mixture of two writes would fail here.
    for (uint8_t b : got) ASSERT_EQ(b, got[0]);
    RegCloseKey(k);
    // Close the registry's connection before opening the file directly with SQLite.
    RegistryReset();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // integrity_check answers with a single row reading "ok" when the database is sound.
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "ok");
    sqlite3_finalize(s);
    sqlite3_close(db);
  }
}

TEST_F(RegistryTest, SeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each thread writes only its own value name, so the expected final bytes are known whatever
    // the interleaving; a failed create just skips that iteration.
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) {
        HKEY k = 0;
        if (RegCreateKey(HKEY_CURRENT_USER, "Software\\Threads", &k) != ERROR_SUCCESS) continue;
        uint8_t v = static_cast<uint8_t>(t);
        RegSetValueEx(k, "t" + std::to_string(t), REG_BINARY, &v, 1);
        RegCloseKey(k);
      }
    });
  }
  for (auto& th : threads) th.join();
  HKEY k = 0;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "Software\\Threads", &k), ERROR_SUCCESS);
  // Every thread's value must be present with its own byte after all threads have joined.
  for (int t = 0; t < 4; ++t) EXPECT_EQ(Read(k, ("t" + std::to_string(t)).c_str()), std::vector<uint8_t>{uint8_t(t)});
  RegCloseKey(k);
}

}  // namespace
}  // namespace kestrane
