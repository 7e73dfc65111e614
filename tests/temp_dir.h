#pragma once
// The one temporary folder helper of the tests: a fresh folder made under the
// system's temporary folder ($TMPDIR, else /tmp), named "kestrane-TAG-" and
// eight random lower-case letters or digits, and removed with everything in it
// when the object goes. A folder shared by a whole test program is a
// function-local static, so it goes when the program exits:
//
//   const std::string& Scratch() { static TempDir d("peer"); return d.Path(); }
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kestrane::test {

class TempDir {
 public:
  explicit TempDir(const std::string& tag = "test") {
    // Like mkdtemp (mkdir fails on a name that exists, so the folder is ours),
    // but lower case only: tools the tests compare with, such as deutex, fold
    // the case of the paths they are given.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937_64 random{std::random_device{}()};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = "kestrane-" + tag + "-";
      for (int i = 0; i < 8; ++i) name += kChars[random() % (sizeof kChars - 1)];
      const std::string path = (base / name).string();
      if (::mkdir(path.c_str(), 0700) == 0) {
        path_ = path;
        return;
      }
      if (errno != EEXIST) break;
    }
    throw std::runtime_error("cannot make a temporary folder in " + base.string());
  }
  ~TempDir() {
    std::error_code ignored;  // a destructor must not throw; a folder still in use stays
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return File(name); }
  // Writes a file inside the folder (sub-folders made on the way); answers its path.
  std::string Write(const std::string& name, const std::vector<uint8_t>& data) const {
    const std::filesystem::path p = File(name);
    std::filesystem::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
    return p.string();
  }

 private:
  std::string path_;
};

}  // namespace kestrane::test
