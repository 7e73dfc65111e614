// kestrane-tool archive-list / archive-extract / archive-create.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "archive_fixtures.h"
#include "archives/wad.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

// The exit code, plus the tool's stdout and stderr read back as text.
struct Result {
  int code;
  std::string out, err;
};

// env: a prefix for the environment the tool runs in ("env -i LANGUAGE=el").
Result Tool(const std::string& args, const std::string& env = "") {
  TempDir t;
  // Runs through the shell with both streams sent to files in a fresh directory; env goes first so
  // it prefixes the command, and args are not quoted, so callers quote operands the shell would
  // split.
  std::string cmd = env + " " + std::string(KESTRANE_TOOL) + " " + args + " >" + t / "out" + " 2>" + t / "err";
  int status = std::system(cmd.c_str());
  auto slurp = [](const std::string& p) {
    Bytes b = ReadFileBytes(p);
    return std::string(b.begin(), b.end());
  };
  // A tool ended by a signal gives code -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(t / "out"), slurp(t / "err")};
}

}  // namespace

TEST(ArchiveTool, CreateListExtractOwnArchive) {
  TempDir t;
  std::string b = t.Write("b.txt", Text("bee")), a = t.Write("a.txt", Text("ay"));
  // The files are passed b before a, yet the listing below expects a at record 0; each lump name
  // is the path as given.
  Result c = Tool("archive-create " + t / "x.wad" + " " + b + " " + a + " --level max");
  ASSERT_EQ(c.code, 0) << c.err;
  // Offsets and lengths are read back through TWad, so the expected listing does not depend on how
  // --level max lays out the data.
  auto w = TWad::CreateFromFile(t / "x.wad");
  Result l = Tool("archive-list " + t / "x.wad" + " --json");
  ASSERT_EQ(l.code, 0) << l.err;
  const TWadRecord& ra = w->Record(0);
  const TWadRecord& rb = w->Record(1);
  EXPECT_EQ(l.out, "{\"kind\": \"archive\", \"lumps\": [{\"name\": \"" + a +
                       "\", \"offset\": " + std::to_string(ra.offset) + ", \"length\": " + std::to_string(ra.length) +
                       "}, {\"name\": \"" + b + "\", \"offset\": " + std::to_string(rb.offset) +
                       ", \"length\": " + std::to_string(rb.length) + "}]}\n");
  // Looking up the uppercased path shows that names match without regard to case.
  Result x = Tool("archive-extract " + t / "x.wad" + " " + UpperCase(b) + " " + t / "o.bin");
  ASSERT_EQ(x.code, 0) << x.err;
  EXPECT_EQ(ReadFileBytes(t / "o.bin"), Text("bee"));
  Result miss = Tool("archive-extract " + t / "x.wad" + " nothere " + t / "o.bin");
  EXPECT_EQ(miss.code, 1);
  EXPECT_EQ(miss.err, "kestrane-tool: Η καταχώρηση δεν βρέθηκε στο αρχείο WAD: nothere\n");
  // An unknown --level value is a usage error with code 2, unlike the missing entry's code 1.
  EXPECT_EQ(Tool("archive-create " + t / "y.wad" + " " + a + " --level huge").code, 2);
  // Missing operands also give code 2.
  EXPECT_EQ(Tool("archive-extract " + t / "x.wad").code, 2);
}

TEST(ArchiveTool, PakAndGameWadListingsAndRefusals) {
  TempDir t;
  std::string pak = t.Write("pak0.pak", MakePak({{"gfx/a.lmp", Text("A")}}));
  Result l = Tool("archive-list " + pak + " --json");
  ASSERT_EQ(l.code, 0) << l.err;
  std::string full = std::filesystem::absolute(pak).lexically_normal().string();
  // The stored gfx/a.lmp lists with a backslash, doubled for JSON and again for C++, and the
  // container is the PAK's absolute, normalized path.
  std::string entry = "{\"name\": \"gfx\\\\a.lmp\", \"container\": \"" + full + "\", \"offset\": 12, \"size\": 1}";
  EXPECT_EQ(l.out, "{\"kind\": \"pak\", \"entries\": [" + entry + ", " + entry + "]}\n");
  Result x = Tool("archive-extract " + pak + " GFX/A.LMP " + t / "a.bin");
  ASSERT_EQ(x.code, 0) << x.err;
  EXPECT_EQ(ReadFileBytes(t / "a.bin"), Text("A"));

  // M_DOOM's two bytes sit at 12, and the empty F_START gets offset 0 from the builder.
  std::string wad = t.Write("g.wad", MakeGameWad({{"M_DOOM", Bytes{1, 2}}, {"F_START", {}}}));
  Result g = Tool("archive-list " + wad + " --json");
  ASSERT_EQ(g.code, 0) << g.err;
  EXPECT_EQ(g.out,
            "{\"kind\": \"game-wad\", \"wad_kind\": 0, \"lumps\": [{\"name\": \"M_DOOM\", \"offset\": 12, \"size\": 2, "
            "\"index\": 0}, {\"name\": \"F_START\", \"offset\": 0, \"size\": 0, \"index\": 0}]}\n");
  Result e = Tool("archive-extract " + wad + " m_doom " + t / "m.bin");
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(ReadFileBytes(t / "m.bin"), (Bytes{1, 2}));

  std::string txt = t.Write("n.txt", Text("not an archive"));
  Result n = Tool("archive-list " + txt);
  EXPECT_EQ(n.code, 1);
  // A file of plain text is refused with code 1, and the message names the file.
  EXPECT_EQ(n.err, "kestrane-tool: Το αρχείο " + txt + " είναι ακατάλληλου τύπου\n");
}

TEST(ArchiveTool, PictureInfoReadsAnEntryReferenceAsTheFileItself) {
  TempDir t;
  // A 2-by-1 binary PPM holding two RGB texels.
  std::string ppm = t.Write("tile.ppm", Text("P6\n2 1\n255\n\x10\x20\x30\xF0\xE0\xD0"));
  std::string own = t / "own.wad";
  ASSERT_EQ(Tool("archive-create " + own + " " + ppm).code, 0);
  Result direct = Tool("picture-info " + ppm + " --json");
  ASSERT_EQ(direct.code, 0) << direct.err;
  // The reference starts with '-' but is an operand, not an option.
  Result viaRef = Tool("picture-info '->" + own + "::" + ppm + "' --json");
  ASSERT_EQ(viaRef.code, 0) << viaRef.err;
  EXPECT_EQ(viaRef.out, direct.out);
  Result missing = Tool("picture-info '->" + own + "::none.ppm' --json");
  EXPECT_EQ(missing.code, 1);
  // rfind from position 0 only tests that stderr starts with the tool's prefix.
  EXPECT_EQ(missing.err.rfind("kestrane-tool: ", 0), 0u) << missing.err;
}

// The tool speaks English unless the user asks for another language; with
// LANGUAGE=el it gives the program's Greek texts, also with no locale set at
// all (env -i, as CI may run).
TEST(ArchiveTool, MessagesInTheUsersLanguage) {
  TempDir t;
  Bytes head = Text("PWAD");
  // The 12-byte file cannot hold the lump records this header describes.
  Add32(head, 1000);  // a directory past the end
  Add32(head, 1);
  const std::string damaged = t.Write("damaged.wad", head);
  struct Case {
    const char* env;
    const char* expected;
  };
  // The five cases cover no language variables, an empty environment, explicit English, and Greek
  // both without a locale and with C.UTF-8.
  const Case cases[] = {
      {"env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG", "kestrane-tool: The file is of an unsuitable type\n"},
      {"env -i", "kestrane-tool: The file is of an unsuitable type\n"},
      {"env -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 LANGUAGE=en", "kestrane-tool: The file is of an unsuitable type\n"},
      {"env -i LANGUAGE=el", "kestrane-tool: Το αρχείο είναι ακατάλληλου τύπου\n"},
      {"env -u LC_ALL -u LC_MESSAGES LANG=C.UTF-8 LANGUAGE=el", "kestrane-tool: Το αρχείο είναι ακατάλληλου τύπου\n"},
  };
  for (const Case& c : cases) {
    // The same damaged file is listed each time; only the environment changes.
    Result r = Tool("archive-list " + damaged, c.env);
    EXPECT_EQ(r.code, 1) << c.env;
    EXPECT_EQ(r.err, c.expected) << c.env;
  }
  // A formatted message: the map a WAD lacks.
  EXPECT_EQ(Tool("archive-list " + t.Write("n.txt", Text("words")), "env -i").err,
            "kestrane-tool: The file " + t / "n.txt" + " is of an unsuitable type\n");
  // This relies on the call above having written n.txt.
  EXPECT_EQ(Tool("archive-list " + t / "n.txt", "env -i LANGUAGE=el").err,
            "kestrane-tool: Το αρχείο " + t / "n.txt" + " είναι ακατάλληλου τύπου\n");
}
