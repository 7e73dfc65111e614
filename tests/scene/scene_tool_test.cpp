// kestrane-tool scene-info and scene-save end to end: the JSON keys in their
// order, the human summary, exit codes and error lines, and a save that
// reloads into the same scene and saves to the same bytes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>

#include "scene/recording_device.h"
#include "scene/scene.h"
#include "tests/scene/scene_fixtures.h"

namespace kestrane {
namespace {

using testing::TempDir;

// Outcome of one tool run: the exit code and everything the tool wrote to stdout and to stderr.
struct Result {
  int exit_code;
  std::string out, err;
};

// Runs the tool through the shell, reading stdout from the pipe in 64 KiB chunks until fread
// returns 0. Stderr goes to stderr.txt in the temp dir, which each call overwrites, so err holds
// only this run's lines.
Result RunTool(const std::string& args, const TempDir& dir) {
  const std::string err_file = dir.File("stderr.txt");
  // Args are pasted in unquoted, so any shell quoting a case needs must already be part of args.
  const std::string cmd = std::string(KESTRANE_TOOL_PATH) + " " + args + " 2>" + err_file;
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 65536> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  const int status = ::pclose(p);
  // pclose gives a wait status: the real exit code if the tool exited normally, otherwise -1 (for
  // example, killed by a signal).
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(err_file);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  return r;
}

// Builds one scene holding a quadrangle, a polygon and a light, and saves it as small.d3d, the
// input for every test here.
class SceneToolTest : public ::testing::Test {
 protected:
  // The field values are the ones the JSON test expects back: for example TexRepeatU 2 and
  // TexOffsetV 0.5 show up as "tex": [2, 0, 0, 0.5], and DiffuseColor 0xFFFFFF as 16777215.
  SceneToolTest() {
    TD3DScene s(&dx);
    TD3DQuadrangleInfo q;
    q.Id = 4;
    q.Corner1 = MakeVector(1, 0, 0);
    q.Corner2 = MakeVector(0, 0, 1);
    q.Corner3 = MakeVector(1, 0, 1.5f);
    q.Flags = 1;
    q.TexRepeatU = 2;
    q.TexOffsetV = 0.5f;
    q.Color0 = q.Color1 = q.Color2 = q.Color3 = 255;
    q.TextureName = "brick.pcx";
    s.AddObject(q);
    TD3DPolygonInfo p;
    p.Id = 5;
    p.PrimitiveType = kPrimitiveTriangleList;
    p.VertexCount = 3;
    p.Positions = {MakeVector(0, 1, 0), MakeVector(1, 1, 0), MakeVector(0, 1, 1)};
    p.Textures[0] = "sky.pcx";
    p.TextureCount = 1;
    p.Passes = 2;
    p.CullMode = 3;
    s.AddObject(p);
    TLightInfo l;
    l.Id = 9;
    l.DiffuseColor = 0xFFFFFF;
    l.Radius = 8;
    l.ReachFactor = 1.5f;
    l.LightPosition = MakeVector(1, 2, 3);
    l.LightMode = 1;
    s.AddLight(l);
    scene_file = dir.File("small.d3d");
    s.SaveToFile(scene_file);
  }
  // Declared first so it is constructed before the constructor body hands &dx to the scene.
  TRecordingDXDraw dx;
  TempDir dir;
  std::string scene_file;
};

TEST_F(SceneToolTest, JsonWithGeometryListsEveryKeyInOrder) {
  Result r = RunTool("scene-info " + scene_file + " --json --geometry", dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"version\": 117, \"textures\": [\"brick.pcx\", \"sky.pcx\"], \"objects\": ["
            "{\"kind\": 2, \"name\": \"brick.pcx\", \"id\": 4, \"vertex_count\": 4, \"triangle_count\": 2, "
            "\"hidden\": false, \"corners\": [[0, 0, 0], [1, 0, 0], [0, 0, 1], [1, 0, 1.5]], "
            "\"colors\": [255, 255, 255, 255], \"flags\": 1, \"transparent\": false, \"tex\": [2, 0, 0, 0.5]}, "
            "{\"kind\": 4, \"name\": \"sky.pcx\", \"id\": 5, \"vertex_count\": 6, \"triangle_count\": 2, "
            "\"hidden\": false, \"primitive_type\": 4, \"color\": 0, \"planar\": false, \"passes\": 2, "
            "\"cull_mode\": 3, \"merge_target\": false, \"positions\": [[0, 1, 0], [1, 1, 0], [0, 1, 1]], "
            "\"textures\": [[\"sky.pcx\", \"\"]]}], "
            "\"counts\": {\"2\": 1, \"4\": 1, \"7\": 0, \"17\": 0}, \"lights\": 1, \"actions\": 0, "
            "\"custom_data\": 0, \"light_records\": [{\"id\": 9, \"diffuse\": 16777215, \"specular\": 0, "
            "\"radius\": 8, \"reach_factor\": 1.5, \"position\": [1, 2, 3], \"mode\": 1}]}\n");
  EXPECT_EQ(r.err, "");

  // Without --geometry the per-object corners and the light records are left out; --json may also
  // come before the file name.
  Result plain = RunTool("scene-info --json " + scene_file, dir);
  EXPECT_EQ(plain.out.find("corners"), std::string::npos);
  EXPECT_EQ(plain.out.find("light_records"), std::string::npos);
  Result text = RunTool("scene-info " + scene_file, dir);
  EXPECT_NE(text.out.find("objects: 2 (quadrangles 1, polygons 1, nested scenes 0, actors 0)"), std::string::npos);
}

// Saving the fixture gives the same bytes as the fixture itself, and saving that copy again gives
// the same bytes once more.
TEST_F(SceneToolTest, SceneSaveReloadsTheSameAndSavesTheSameBytes) {
  const std::string once = dir.File("once.d3d"), twice = dir.File("twice.d3d");
  Result r = RunTool("scene-save " + scene_file + " " + once, dir);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  ASSERT_EQ(RunTool("scene-save " + once + " " + twice, dir).exit_code, 0);
  EXPECT_EQ(ReadFileBytes(once), ReadFileBytes(scene_file));
  EXPECT_EQ(ReadFileBytes(twice), ReadFileBytes(once));
  TD3DScene a(&dx), b(&dx);
  a.LoadFromFile(scene_file);
  b.LoadFromFile(twice);
  ASSERT_EQ(b.Objects.Count(), 2);
  // Comparing index by index relies on loading keeping the saved object order.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(a.Objects.Object(i)->SameAs(*b.Objects.Object(i)));
}

// Load failures exit with 1 and usage errors with 2; only the start of stderr is checked, because
// some messages continue with detail.
TEST_F(SceneToolTest, ErrorsAndUsage) {
  // 14 is the length of "not an archive".
  WriteFileBytes(dir.File("junk.wad"), "not an archive", 14);
  struct Case {
    std::string args;
    int exit_code;
    std::string err_start;
  };
  // The archive name is wrapped in quotes because its "->" would otherwise reach the shell as an
  // output redirection.
  const Case cases[] = {
      {"scene-info " + dir.File("missing.d3d"), 1,
       "kestrane-tool: Cannot open file \"" + dir.File("missing.d3d") + "\". No such file or directory\n"},
      {"scene-info \"->" + dir.File("junk.wad") + "::x\"", 1,
       "kestrane-tool: Το αρχείο " + dir.File("junk.wad") + " είναι ακατάλληλου τύπου\n"},
      {"scene-info", 2, "kestrane-tool: no scene given\n"},
      {"scene-info " + scene_file + " --frame", 2, "kestrane-tool: unknown option --frame\n"},
      {"scene-save " + scene_file, 2, "kestrane-tool: a scene and an output file are needed\n"},
      {"scene-save " + dir.File("missing.d3d") + " " + dir.File("out.d3d"), 1, "kestrane-tool: Cannot open file"},
  };
  for (const auto& c : cases) {
    Result r = RunTool(c.args, dir);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start) << c.args;
  }
  // A scene-save whose input cannot be opened leaves no output file behind.
  EXPECT_FALSE(std::ifstream(dir.File("out.d3d")).good());
}

}  // namespace
}  // namespace kestrane
