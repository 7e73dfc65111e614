// kestrane-tool's commands for people, run as a program on real files: an
// entry a game WAD lacks, repeated lump names, words beside -1, the help
// texts and the progress bars.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "core/stream.h"
#include "images/picture_formats.h"
#include "tool_run.h"

namespace kestrane {
namespace {

using test::ScratchDir;
using test::Shell;
using test::Tool;

const std::string kWad = "/usr/share/games/doom/freedoom2.wad";
const std::string kSydney = "/usr/share/assimp/models/MD2/sydney.md2";

std::string Digest(const std::string& picture) {
  test::TRun r = Tool("picture-info '" + picture + "' --json");
  EXPECT_EQ(r.code, 0) << picture << r.err;
  std::smatch m;
  std::regex_search(r.out, m, std::regex("\"rgb_sha256\": \"([0-9a-f]{64})\""));
  return m.size() > 1 ? m[1].str() : "";
}

TEST(ToolEntries, AGameWadsPicturesByEveryKindAndNamesItLacks) {
  // A flat, a composed wall texture, a patch and a sprite are there.
  for (const char* name : {"FLOOR0_1", "STARTAN3", "WALL00_1", "PLAYA1"}) {
    const std::string ref = "->" + kWad + "::" + name;
    EXPECT_EQ(Tool("picture-info '" + ref + "'").code, 0) << name;
  }
  // The scene draws an unknown name blank; the tool says it is not there.
  test::TRun miss = Tool("picture-info '->" + kWad + "::NOSUCHPC'");
  EXPECT_EQ(miss.code, 1);
  EXPECT_EQ(miss.err, "kestrane-tool: Entry NOSUCHPC not found in " + kWad + "\n");
  EXPECT_EQ(miss.out, "");

  // convert reads entries as picture-info does: same pixels in the PNG.
  const std::string png = ScratchDir() + "/startan3.png";
  ASSERT_EQ(Tool("convert '->" + kWad + "::STARTAN3' " + png).code, 0);
  EXPECT_EQ(Digest(png), Digest("->" + kWad + "::STARTAN3"));
  const std::string none = ScratchDir() + "/none.png";
  test::TRun c = Tool("convert '->" + kWad + "::NOSUCHPC' " + none);
  EXPECT_EQ(c.code, 1);
  EXPECT_EQ(c.err, "kestrane-tool: Entry NOSUCHPC not found in " + kWad + "\n");
  EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(ToolArchives, RepeatedLumpNamesByIndex) {
  test::TRun l = Tool("archive-list " + kWad + " --json");
  ASSERT_EQ(l.code, 0);
  // Every map's THINGS, in directory order, with its index among them.
  std::regex things("\\{\"name\": \"THINGS\", \"offset\": (\\d+), \"size\": (\\d+), \"index\": (\\d+)\\}");
  std::vector<std::pair<long, long>> places;
  for (auto it = std::sregex_iterator(l.out.begin(), l.out.end(), things); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ(std::stoul((*it)[3]), places.size());
    places.emplace_back(std::stol((*it)[1]), std::stol((*it)[2]));
  }
  ASSERT_GE(places.size(), 32u);  // freedoom2 has 32 maps
  const std::vector<uint8_t> wad = ReadFileBytes(kWad);
  for (size_t k : {size_t{0}, size_t{1}, places.size() - 1}) {
    const std::string out = ScratchDir() + "/things.lmp";
    ASSERT_EQ(Tool("archive-extract " + kWad + " things " + out + " --index " + std::to_string(k)).code, 0);
    const std::vector<uint8_t> want(wad.begin() + places[k].first, wad.begin() + places[k].first + places[k].second);
    EXPECT_EQ(ReadFileBytes(out), want) << k;
  }
  // The text listing carries the index too.
  EXPECT_NE(Tool("archive-list " + kWad).out.find("THINGS    1\n"), std::string::npos);

  const std::string k = std::to_string(places.size());
  test::TRun past = Tool("archive-extract " + kWad + " THINGS " + ScratchDir() + "/x --index " + k);
  EXPECT_EQ(past.code, 1);
  EXPECT_EQ(past.err, "kestrane-tool: Entry THINGS (index " + k + ") not found in " + kWad + "\n");
  EXPECT_EQ(Tool("archive-extract " + kWad + " THINGS " + ScratchDir() + "/x --index -1").code, 2);
  EXPECT_EQ(Tool("archive-extract " + kWad + " THINGS " + ScratchDir() + "/x --index").code, 2);
}

TEST(ToolModelInfo, AFrameRequestTheModelCannotAnswerIsSaidInWords) {
  test::TRun r = Tool("model-info " + kSydney + " --frame 198 --blend 0 0.5 900 --positions 0 5 3 0.1");
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("frame: result -1 (frame 198 is not one of the model's 198 frames (0 to 197))\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("blend: result -1 (the movement 0..900 is not within the model's 198 frames (0 to 197))\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("positions: result -1 (the position 5 is not within the movement 0..3 (from 0 to before 4))\n"),
            std::string::npos);
  // The JSON and the exit code are what scripts read: unchanged.
  test::TRun j = Tool("model-info " + kSydney + " --frame 198 --json");
  EXPECT_EQ(j.code, 0);
  EXPECT_NE(j.out.find("\"frame\": {\"result\": -1, \"vertices\": []}"), std::string::npos);
  EXPECT_EQ(j.out.find("not one of"), std::string::npos);
  EXPECT_TRUE(
      std::regex_search(Tool("model-info " + kSydney + " --frame 197").out, std::regex("\nframe: result [1-9]\\d*\n")));
}

// Every command's options named in its synopsis are explained on a line of
// their own, and the overall help indents each command's text alike.
TEST(ToolHelp, AlignedAndEveryOptionNamed) {
  test::TRun all = Tool("--help");
  ASSERT_EQ(all.code, 0);
  const size_t at = all.out.find("Commands:\n");
  ASSERT_NE(at, std::string::npos);
  std::istringstream lines(all.out.substr(at + 10));
  std::vector<std::string> commands;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    ASSERT_EQ(line.rfind("  ", 0), 0u) << line;
    if (line[2] != ' ') commands.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  for (const char* c : {"archive-create", "archive-extract", "archive-list", "convert", "model-info", "picture-info",
                        "render", "thumbnail"})
    EXPECT_NE(std::find(commands.begin(), commands.end(), c), commands.end()) << c;
  for (const std::string& c : commands) {
    test::TRun h = Tool(c + " --help");
    EXPECT_EQ(h.code, 0) << c;
    // The synopsis: the first line and its continuations (indented further
    // than the text, which is indented by two).
    std::istringstream text(h.out);
    std::string synopsis, body;
    for (std::string line; std::getline(text, line);) {
      const bool text_line = line.rfind("  ", 0) == 0 && line.size() > 2 && line[2] != ' ';
      if (body.empty() && !text_line)
        synopsis += line + "\n";
      else
        body += line + "\n";
    }
    std::regex option("(^|[ \\[])(--?[a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(synopsis.begin(), synopsis.end(), option); it != std::sregex_iterator(); ++it) {
      const std::string o = (*it)[2];
      EXPECT_NE(("\n" + body).find("\n  " + o + " "), std::string::npos) << c << ": " << o << "\n" << h.out;
    }
  }
}

// The formats render and convert say they write are the ones the picture
// registry writes, also though the help is made before any command runs.
TEST(ToolHelp, WritableFormatsComeFromThePictureRegistry) {
  RegisterPictureFormats();
  const std::vector<std::string> writable = WritableFormatNames();
  ASSERT_GT(writable.size(), 1u);
  for (const char* command : {"render", "convert"}) {
    test::TRun h = Tool(std::string(command) + " --help");
    ASSERT_EQ(h.code, 0) << command;
    for (const std::string& name : writable) {
      const std::regex named("[ (]" + name + "[,/).]");
      EXPECT_TRUE(std::regex_search(h.out, named)) << command << ": " << name << "\n" << h.out;
    }
  }
}

TEST(ToolProgress, ABarOnATerminalOnly) {
  std::vector<std::string> files;
  std::string list;
  for (int i = 0; i < 3; ++i) {
    files.push_back(ScratchDir() + "/lump" + std::to_string(i) + ".bin");
    std::vector<uint8_t> bytes(200000 + i, static_cast<uint8_t>(i));
    WriteFileBytes(files.back(), bytes.data(), bytes.size());
    list += " " + files.back();
  }
  const std::string out = ScratchDir() + "/made.wad";
  test::TRun quiet = Tool("archive-create " + out + list);
  EXPECT_EQ(quiet.code, 0);
  EXPECT_EQ(quiet.err, "");
  // script(1) gives the tool a terminal; what the terminal shows comes back on stdout.
  test::TRun tty =
      Shell("script -qec \"'" + std::string(KESTRANE_TOOL) + "' archive-create " + out + list + "\" /dev/null");
  EXPECT_EQ(tty.code, 0);
  EXPECT_NE(tty.out.find("[########################] 3/3 files, 585.9 KiB of 585.9 KiB, "), std::string::npos)
      << tty.out;
  EXPECT_NE(tty.out.find("/s"), std::string::npos);
  EXPECT_EQ(Tool("archive-list " + out).code, 0);
}

}  // namespace
}  // namespace kestrane
