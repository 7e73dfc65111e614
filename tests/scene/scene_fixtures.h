#pragma once
// Shared by the scene tests: a temporary folder, small pictures and MD2
// models written into it, and the scene clock held by the test.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/bitmap.h"
#include "core/hooks.h"
#include "core/stream.h"
#include "tests/models/model_fixtures.h"
#include "tests/temp_dir.h"

namespace kestrane::testing {

using test::TempDir;

// The scene clock, set by the test.
class TestClock {
 public:
  TestClock() {
    SetClockOverride([this] { return now; });
  }
  ~TestClock() { SetClockOverride(nullptr); }
  double now = 0;
};

inline void WriteBmp(const std::string& path, int w, int h, COLORREF color) {
  TBitmap b(w, h, pf24bit);
  b.Fill(color);
  b.SaveToFile(path);
}

// A model of `frames` frames (names "stand01", ... then "run01", ...), 6
// vertices (2 triangles) per frame.
inline std::string WriteModel(const std::string& path, int stand = 5, int run = 4) {
  std::vector<std::string> names;
  for (int i = 0; i < stand; ++i) names.push_back("stand0" + std::to_string(i + 1));
  for (int i = 0; i < run; ++i) names.push_back("run0" + std::to_string(i + 1));
  auto bytes = SimpleMD2(stand + run, 6, names).Build();
  WriteFileBytes(path, bytes.data(), bytes.size());
  return path;
}

}  // namespace kestrane::testing
