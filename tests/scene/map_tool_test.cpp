// kestrane-tool map-import and render-scene end to end on freedoom2's MAP01:
// the imported scene saved, reloaded and saved again to the same bytes, the
// map error and usage exits, and the first room drawn from the player start.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <vector>

#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

using testing::TempDir;
const std::string kWad = "/usr/share/games/doom/freedoom2.wad";

struct Result {
  int exit_code;
  std::string out, err;
};

Result RunTool(const std::string& args, const TempDir& dir) {
  const std::string err_file = dir.File("stderr.txt");
  const std::string cmd = "env -u DISPLAY " + std::string(KESTRANE_TOOL_PATH) + " " + args + " 2>" + err_file;
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 65536> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int status = ::pclose(p);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(err_file);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  return r;
}

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

#define NEED_WAD() \
  if (!std::filesystem::exists(kWad)) GTEST_SKIP() << kWad << " is missing (Debian package freedoom)"

TEST(MapTool, ImportedMapSavesReloadsAndSavesTheSameBytes) {
  NEED_WAD();
  TempDir t;
  const Result r = RunTool("map-import " + kWad + " MAP01 -o " + t.File("map01.d3d"), t);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Result info = RunTool("scene-info " + t.File("map01.d3d") + " --json", t);
  ASSERT_EQ(info.exit_code, 0) << info.err;
  // Walls and floors went into merged polygons, one per texture pass.
  EXPECT_NE(info.out.find("\"counts\": {\"2\": 0, \"4\": "), std::string::npos) << info.out.substr(0, 400);
  EXPECT_EQ(info.out.find("\"4\": 0"), std::string::npos);
  EXPECT_NE(info.out.find("\"->" + kWad + "::AQRUST08\""), std::string::npos) << "wall textures from the WAD";
  ASSERT_EQ(RunTool("scene-save " + t.File("map01.d3d") + " " + t.File("again.d3d"), t).exit_code, 0);
  ASSERT_EQ(RunTool("scene-save " + t.File("again.d3d") + " " + t.File("third.d3d"), t).exit_code, 0);
  EXPECT_EQ(Slurp(t.File("again.d3d")), Slurp(t.File("third.d3d")));
  EXPECT_EQ(Slurp(t.File("map01.d3d")), Slurp(t.File("again.d3d")));
}

TEST(MapTool, MissingMapsAndBadArgumentsExitAsTheOtherCommands) {
  NEED_WAD();
  TempDir t;
  const Result missing = RunTool("map-import " + kWad + " MAP99 -o " + t.File("x.d3d"), t);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.err, "kestrane-tool: Ο χάρτης MAP99 δεν βρέθηκε στο αρχείο " + kWad + ".\n");
  EXPECT_FALSE(std::filesystem::exists(t.File("x.d3d")));
  EXPECT_EQ(RunTool("map-import " + kWad + " MAP01", t).exit_code, 2);
  EXPECT_EQ(RunTool("render-scene \"->" + kWad + "::MAP01\" --at 1,2 -o " + t.File("a.ppm"), t).exit_code, 2);
  EXPECT_EQ(RunTool("render-scene \"->" + kWad + "::MAP01\" --turn x,1 -o " + t.File("a.ppm"), t).exit_code, 2);
}

// The picture from the player start is the textured first room: mostly lit,
// many colours. From the origin (outside the map) it is mostly black.
TEST(MapTool, RenderSceneStandsAtThePlayerStart) {
  NEED_WAD();
  TempDir t;
  auto picture = [&](const std::string& extra, const std::string& name) {
    const Result r =
        RunTool("render-scene \"->" + kWad + "::MAP01\" --size 160x120 " + extra + " -o " + t.File(name), t);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const std::string s = Slurp(t.File(name));
    // P6 header of three numbers after the magic.
    size_t at = 2;
    for (int k = 0; k < 3; ++k) {
      while (at < s.size() && std::isspace(static_cast<unsigned char>(s[at]))) ++at;
      while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    }
    ++at;
    size_t lit = 0;
    std::set<uint32_t> colours;
    for (size_t i = at; i + 2 < s.size(); i += 3) {
      const uint32_t c = (uint8_t(s[i]) << 16) | (uint8_t(s[i + 1]) << 8) | uint8_t(s[i + 2]);
      colours.insert(c);
      lit += c != 0;
    }
    return std::pair{static_cast<double>(lit) / (160 * 120), colours.size()};
  };
  const auto [lit, colours] = picture("", "start.ppm");
  EXPECT_GT(lit, 0.95);
  EXPECT_GT(colours, 500u);
  const auto [lit_origin, colours_origin] = picture("--at 0,0,0 --turn 0,0", "origin.ppm");
  EXPECT_LT(lit_origin, lit);
}

}  // namespace
}  // namespace kestrane
