// kestrane-tool model-info end to end: output, JSON keys, exit codes and
// messages, on the real sydney.md2 and on files written by the test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "tests/models/mdl_fixtures.h"
#include "tests/models/model_fixtures.h"

namespace {

namespace fs = std::filesystem;
// Absolute path to a model from the assimp package's data; tests that use it fail rather than skip
// when it is absent.
const std::string kSydney = "/usr/share/assimp/models/MD2/sydney.md2";

struct Result {
  int exit_code;
  std::string out, err;
};

// Runs the model-info command through the shell with args appended unquoted, so the shell splits
// and unquotes them; stdout comes from the pipe, and stderr goes to a per-process temporary file
// that is read back and removed.
Result RunTool(const std::string& args) {
  fs::path err_file = fs::temp_directory_path() / ("model_info_err_" + std::to_string(::getpid()));
  std::string cmd = std::string(KESTRANE_TOOL_PATH) + " model-info " + args + " 2>" + err_file.string();
  Result r;
  FILE* p = ::popen(cmd.c_str(), "r");
  std::array<char, 65536> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int status = ::pclose(p);
  // pclose returns the wait status; a run that did not exit normally, such as one killed by a
  // signal, is reported as -1.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream e(err_file);
  r.err.assign(std::istreambuf_iterator<char>(e), {});
  fs::remove(err_file);
  return r;
}

// Writes bytes to a temporary file named after the process id and name, and deletes it on
// destruction; the extension in name decides which reader the tool picks, and two live TempFiles
// with the same name share one path.
class TempFile {
 public:
  TempFile(const std::string& name, const std::vector<uint8_t>& bytes)
      : path_(fs::temp_directory_path() / (std::to_string(::getpid()) + "_" + name)) {
    std::ofstream f(path_, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~TempFile() { fs::remove(path_); }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  // Matches may overlap, because each search restarts one character after the last match; "aa"
  // occurs twice in "aaa".
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(ModelInfoTool, SydneyJson) {
  Result r = RunTool(kSydney + " --json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string& j = r.out;
  // rfind(prefix, 0) == 0 is a starts-with check, so the object must open with these keys in
  // exactly this order.
  EXPECT_EQ(j.rfind("{\"file\": \"" + kSydney +
                        "\", \"kind\": \"md2\", \"error_code\": 0, \"frame_count\": 198, "
                        "\"vertex_count\": 2037, \"center\": [",
                    0),
            0u)
      << j;
  EXPECT_NE(j.find("\"radius\": 35.7892151"), std::string::npos) << j;  // 9 significant digits
  EXPECT_NE(
      j.find("\"movements\": [{\"name\": \"stand\", \"start\": 0, \"end\": 39}, {\"name\": \"run0\", \"start\": 40, "
             "\"end\": 45}"),
      std::string::npos);
  EXPECT_NE(j.find("{\"name\": \"death\", \"start\": 178, \"end\": 197}], \"skins\": []}"), std::string::npos);
  // The 16 "name" keys are the 16 movements; skins is empty, so no other object carries that key.
  EXPECT_EQ(Count(j, "\"name\""), 16u);
}

TEST(ModelInfoTool, FrameRequests) {
  // --frame takes an index, --blend and --blend-to take start, t and end, and --positions adds a
  // snap threshold; t = 39.5 with end 39 blends the last frame toward start frame 0, and 2.005
  // lets blend-to snap to frame 2.
  Result r = RunTool(kSydney + " --json --frame 3 --blend 0 39.5 39 --blend-to 0 2.005 39 --positions 0 2.5 39 0.0099");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* key : {"\"frame\": {\"result\": 2037, \"vertices\": [[", "\"blend\": {\"result\": 2037",
                          "\"blend_to\": {\"result\": 2037", "\"positions\": {\"result\": 2037"})
    EXPECT_NE(r.out.find(key), std::string::npos) << key;
  // Whole records: white diffuse (16777215) and specular 0; blend-to copies of
  // a key frame keep the all-zero colour words of its buffer.
  std::smatch m;
  // Each search begins at its own key so the regex sees that request's first record: x, y, z, then
  // colour and specular as integers.
  std::string frame = r.out.substr(r.out.find("\"frame\""));
  ASSERT_TRUE(std::regex_search(frame, m, std::regex(R"(\[\[([-0-9.e]+), ([-0-9.e]+), ([-0-9.e]+), (\d+), (\d+), )")));
  EXPECT_EQ(m[4], "16777215");
  EXPECT_EQ(m[5], "0");
  std::string blend_to = r.out.substr(r.out.find("\"blend_to\""));
  ASSERT_TRUE(
      std::regex_search(blend_to, m, std::regex(R"(\[\[([-0-9.e]+), ([-0-9.e]+), ([-0-9.e]+), (\d+), (\d+), )")));
  EXPECT_EQ(m[4], "0");
  std::string pos = r.out.substr(r.out.find("\"positions\""));
  EXPECT_TRUE(std::regex_search(
      pos, std::regex(R"(^"positions": \{"result": 2037, "vertices": \[\[[-0-9.e]+, [-0-9.e]+, [-0-9.e]+\], \[)")));
  // One "[" opens the vertex list and one opens each of the 2037 position triples; counting runs
  // to the end of the output, so positions must be the last array in it.
  EXPECT_EQ(Count(pos, "["), 2037u + 1);
  EXPECT_NE(r.out.find("\"error_code\": 0"), std::string::npos);
}

TEST(ModelInfoTool, RejectedRequestShowsMinusOneAndErrorCode2) {
  // Frame 198 is one past the last of 198 frames, and t = 40 is end + 1; rejected requests still
  // exit with 0 and are shown by error_code 2 and result -1 with no vertices.
  Result r = RunTool(kSydney + " --json --frame 198 --blend 0 40 39");
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\"error_code\": 2"), std::string::npos);
  EXPECT_NE(r.out.find("\"frame\": {\"result\": -1, \"vertices\": []}"), std::string::npos);
  EXPECT_NE(r.out.find("\"blend\": {\"result\": -1, \"vertices\": []}"), std::string::npos);
}

TEST(ModelInfoTool, ReadableSummary) {
  Result r = RunTool(kSydney);
  ASSERT_EQ(r.exit_code, 0);
  // Each line is searched for anywhere in the output, so their order is not checked.
  for (const char* line : {"kind: md2\n", "frames: 198\n", "vertices: 2037\n", "triangles: 679\n", "movements: 16\n",
                           "  stand: 0-39\n", "bounding sphere: centre ("})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

TEST(ModelInfoTool, SmallFilesOfEachKind) {
  // Type 6 is a triangle fan in Direct3D's primitive numbering; five records make three triangles,
  // so 9 vertices are expected.
  TempFile vrt("fan.VRT", kestrane::testing::MakeVRT(6, 5));
  Result r = RunTool(vrt.str() + " --json --frame 0");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"kind\": \"vrt\""), std::string::npos);
  EXPECT_NE(r.out.find("\"vertex_count\": 9"), std::string::npos);
  // The first two vertices are records 0 and 1 as MakeVRT writes them, with white colour and
  // specular 0 after the position and no normal.
  EXPECT_NE(r.out.find("[[0, 0, 0, 16777215, 0, 0, 0], [1, 10, -1, 16777215, 0, 0.5, 0.25]"), std::string::npos)
      << r.out;
  // The single movement's name ends in the file's base name without extension, which includes the
  // pid prefix that TempFile adds.
  EXPECT_NE(r.out.find(std::to_string(::getpid()) + "_fan\", \"start\": 0"), std::string::npos) << r.out;
  TempFile x("cube.x", {'x', 'o', 'f', ' '});  // refused by the loader: one empty frame, no error
  r = RunTool(x.str() + " --json");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("\"kind\": \"x\", \"error_code\": 0, \"frame_count\": 1, \"vertex_count\": 0"),
            std::string::npos);
}

TEST(ModelInfoTool, StoredSkinNames) {
  kestrane::testing::MD2Builder b = kestrane::testing::SimpleMD2(1, 3);
  // The names cover an ordinary path, an empty name, and one holding quotes and a backslash, which
  // JSON must escape and the readable form prints raw.
  b.skins = {"models/players/x/skin.pcx", "", "say \"hi\"\\"};
  TempFile md2("skins.md2", b.Build());
  Result r = RunTool(md2.str() + " --json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"skins\": [\"models/players/x/skin.pcx\", \"\", \"say \\\"hi\\\"\\\\\"]}"), std::string::npos)
      << r.out;
  r = RunTool(md2.str());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The readable form gives the count, then each skin on its own line indented by two spaces,
  // including the empty one.
  EXPECT_NE(r.out.find("skins: 3\n  models/players/x/skin.pcx\n  \n  say \"hi\"\\\n"), std::string::npos) << r.out;
  TempFile vrt("noskins.vrt", kestrane::testing::MakeVRT(6, 5));
  r = RunTool(vrt.str() + " --json");
  // A VRT has no skins, but the key still appears as an empty array.
  EXPECT_NE(r.out.find("\"skins\": []"), std::string::npos) << r.out;
}

TEST(ModelInfoTool, FailuresAndUsage) {
  // The reader rejects the file: the JSON object first, then one line on stderr.
  TempFile bad("bad.md2", std::vector<uint8_t>(100, 7));
  Result r = RunTool(bad.str() + " --json --frame 0");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("\"error_code\": 1, \"frame_count\": 0"), std::string::npos) << r.out;
  // After a failed load, a frame request adds no "frame" key at all.
  EXPECT_EQ(r.out.find("\"frame\""), std::string::npos);
  EXPECT_EQ(r.err, "kestrane-tool: Error loading model.\n");
  // An unknown extension: the plain model, whose read always fails.
  TempFile other("thing.obj", std::vector<uint8_t>(10, 0));
  r = RunTool(other.str());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "kestrane-tool: Error loading model.\n");
  EXPECT_NE(r.out.find("kind: model"), std::string::npos);
  // A file that cannot be opened.
  r = RunTool("/nonexistent/dir/model.md2 --json");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // Only the start of the message is fixed, but it must stay on a single line.
  EXPECT_EQ(r.err.rfind("kestrane-tool: Cannot open file \"/nonexistent/dir/model.md2\".", 0), 0u) << r.err;
  EXPECT_EQ(Count(r.err, "\n"), 1u);
  // Usage errors.
  for (const char* args :
       {"", "--json", "a.md2 --frame", "a.md2 --frame x", "a.md2 --blend 0 1", "a.md2 --bogus", "a.md2 b.md2",
        "a.md2 --positions 0 1 2", "a.md2 --blend -1 0 3", "a.md2 --frame 99999999999"}) {
    // Each list is malformed: no file, a missing or non-numeric value, too few blend or positions
    // values, an unknown option, two files, a negative start, or an index too large for 32 bits;
    // all exit with 2 and print nothing on stdout.
    r = RunTool(args);
    EXPECT_EQ(r.exit_code, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

namespace {

void Put32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  // Writes v little-endian whatever the host byte order; the offsets the cases pass match
  // MD2Builder::Field.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
}

}  // namespace

// A refused MD2 shows the same one line as ever; --verbose (before or after
// the command) adds the limit the file broke on a second line.
TEST(ModelInfoTool, VerboseGivesTheReasonAFileWasRefused) {
  // Two frames of three vertices: the header word at 24 holds 3, the one at 16 a frame size of 52,
  // and the sections end 128 bytes after the header.
  const std::vector<uint8_t> good = kestrane::testing::SimpleMD2(2, 3).Build();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> harm;
    std::string reason;
  } cases[] = {
      {"no frames", [](auto& b) { Put32(b, 40, 0); }, "frame count 0 (at least 1)"},
      {"too many vertices", [](auto& b) { Put32(b, 24, 5000); }, "vertex count 5000 (0 to 2070)"},
      {"skin size", [](auto& b) { Put32(b, 12, 0); }, "skin size 256x0 (neither side may be 0)"},
      {"too many skins", [](auto& b) { Put32(b, 20, 33); }, "skin count 33 (0 to 32)"},
      {"file cut short", [](auto& b) { b.erase(b.end() - 10, b.end()); },
       "the sections need 128 bytes after the header, the file has 118"},
      {"triangle past the vertices",
       [](auto& b) {
         // Two vertices per frame with a frame size of 40 + 4 * 2 = 48 keep the section sizes
         // consistent, so the only limit broken is triangle 0's vertex index 2.
         Put32(b, 24, 2);
         Put32(b, 16, 48);
       },
       "triangle 0 names vertex 2 of 2"},
      {"not an MD2", [](auto& b) { b[0] = 'X'; }, "no MD2 magic number (IDP2)"},
  };
  for (const Case& c : cases) {
    // Each case harms a fresh copy of the good file, so damage never accumulates.
    std::vector<uint8_t> bytes = good;
    c.harm(bytes);
    TempFile f("refused.md2", bytes);
    Result plain = RunTool(f.str());
    EXPECT_EQ(plain.exit_code, 1) << c.what;
    EXPECT_EQ(plain.err, "kestrane-tool: Error loading model.\n") << c.what;
    // --verbose works both before the file and after other options, with or without --json, and
    // only adds the reason line.
    for (const std::string& args : {"--verbose " + f.str(), f.str() + " --json --verbose"}) {
      Result verbose = RunTool(args);
      EXPECT_EQ(verbose.exit_code, 1) << c.what;
      EXPECT_EQ(verbose.err, "kestrane-tool: Error loading model.\n  reason: " + c.reason + "\n") << c.what;
    }
  }
  // Before the command too.
  TempFile bad("refused.md2", std::vector<uint8_t>(2, 0));
  // Calls the tool directly so that --verbose can come before model-info; 2>&1 merges stderr into
  // the pipe.
  const std::string cmd = std::string(KESTRANE_TOOL_PATH) + " --verbose model-info " + bad.str() + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::string both;
  std::array<char, 4096> buf;
  for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) both.append(buf.data(), n);
  EXPECT_EQ(WEXITSTATUS(::pclose(p)), 1);
  // Two bytes are shorter than the four-byte magic number.
  EXPECT_NE(
      both.find("kestrane-tool: Error loading model.\n  reason: file of 2 bytes, shorter than the magic number\n"),
      std::string::npos)
      << both;
}

// The new kinds: an MDL's embedded skins, an MD3's surfaces and tags read
// from inside OpenArena's PK3, an assembled player; MD2 output has neither key.
TEST(ModelInfoTool, SurfacesTagsAndPlayersFromArchives) {
  Result r = RunTool(kSydney + " --json");
  // MD2 output leaves out the surfaces and tags keys entirely rather than printing empty ones.
  EXPECT_EQ(r.out.find("\"surfaces\""), std::string::npos);
  EXPECT_EQ(r.out.find("\"tags\""), std::string::npos);

  TempFile mdl("crafted.mdl", kestrane::testing::SimpleMDL(2).Build());
  r = RunTool(mdl.str() + " --json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"kind\": \"mdl\""), std::string::npos) << r.out;
  // SimpleMDL comes from the MDL fixtures; its skin is reported as embedded with its size instead
  // of a name.
  EXPECT_NE(r.out.find("\"skins\": [\"embedded 8x4\"]"), std::string::npos) << r.out;

  const std::string pak0 = "/usr/share/games/openarena/baseoa/pak0.pk3";
  // The rest needs the OpenArena data package; without it the remaining checks are skipped, not
  // failed.
  if (!fs::exists(pak0)) GTEST_SKIP() << "openarena-data is not installed";
  // A tagged MD3 alone (a weapon, not a player's part).
  r = RunTool("'->" + pak0 + "::models/weapons2/shotgun/shotgun.md3' --json");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("\"kind\": \"md3\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"surfaces\": [{\"name\": "), std::string::npos) << r.out;
  // Textures are reported in the same ->archive::path form, inside the weapon's folder.
  EXPECT_NE(r.out.find("\"texture\": \"->" + pak0 + "::models/weapons2/shotgun/"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"tags\": [{\"name\": \"tag_"), std::string::npos) << r.out;
  // A player part names the whole player; the folder does too.
  for (const char* name : {"models/players/sarge/head.md3", "models/players/sarge"}) {
    // A part's path and the folder path must both load the same assembled player.
    r = RunTool(std::string("'->") + pak0 + "::" + name + "'");
    ASSERT_EQ(r.exit_code, 0) << name << r.err;
    EXPECT_NE(r.out.find("kind: player"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  LEGS_IDLE: 0-"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("surfaces: 3"), std::string::npos) << r.out;
  }
  // A folder inside the archive that is not a player: the model error and why.
  r = RunTool("--verbose '->" + pak0 + "::models/weapons2/shotgun/'");
  EXPECT_EQ(r.exit_code, 1);
  // A folder without lower.md3 is refused as a player, and the reason names the missing part.
  EXPECT_EQ(r.err, "kestrane-tool: Error loading model.\n  reason: the player has no lower.md3\n");
  // Names that leave the archive find nothing.
  r = RunTool("'->" + pak0 + "::../../../../etc/passwd'");
  EXPECT_EQ(r.exit_code, 1);
}
