// Crafted files that once crashed kestrane-tool, asked it for gigabytes or
// reached outside the game folder. Each runs the tool in a child process; the
// child's peak memory (from wait4) must stay under 256 MiB and the tool must
// answer with its own exit code and message.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "../archives/archive_fixtures.h"
#include "archives/archive_messages.h"
#include "archives/wad.h"
#include "core/blob.h"
#include "core/tr.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

constexpr long kMemoryCeilingKiB = 256 * 1024;

struct TChildRun {
  int code = -1;
  long peak_kib = 0;
  std::string err;
};

// Runs the tool with args (a shell word list) and measures the process itself:
// the shell execs the tool, so wait4's figures are the tool's.
TChildRun RunTool(const TempDir& t, const std::string& args) {
  const std::string err = t / "stderr.txt";
  const std::string cmd = "exec '" + std::string(KESTRANE_TOOL) + "' " + args + " >/dev/null 2>'" + err + "'";
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  TChildRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peak_kib = ru.ru_maxrss;
  Bytes e = ReadFileBytes(err);
  r.err.assign(e.begin(), e.end());
  return r;
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// ---- the crafted files

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A GIF with one image of the given size whose data is one clear code and the end.
Bytes Gif(int w, int h) {
  Bytes b = Text("GIF89a");
  Add16(b, static_cast<int16_t>(w));
  Add16(b, static_cast<int16_t>(h));
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});  // a 2-entry global table
  b.push_back(',');
  Add16(b, 0);
  Add16(b, 0);
  b.resize(b.size() + 4);
  Put16(b, b.size() - 4, static_cast<uint16_t>(w));
  Put16(b, b.size() - 2, static_cast<uint16_t>(h));
  b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0, ';'});  // min code 2: clear, end
  return b;
}

// A 128-byte PCX header (8 bits, one plane) and a few coded bytes.
Bytes Pcx(int xmin, int xmax, int ymax, int bytes_per_line) {
  Bytes b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = 8, b[65] = 1;
  Put16(b, 4, static_cast<uint16_t>(xmin));
  Put16(b, 8, static_cast<uint16_t>(xmax));
  Put16(b, 10, static_cast<uint16_t>(ymax));
  Put16(b, 66, static_cast<uint16_t>(bytes_per_line));
  b.insert(b.end(), 64, 0);
  return b;
}

// An 8-bit (or 24-bit) BMP of the given size; pixel data as given (RLE8 when rle).
Bytes Bmp8(int32_t w, int32_t h, bool rle, const Bytes& pixels, int16_t bits = 8) {
  const int32_t table = bits == 8 ? 1024 : 0;
  Bytes b = {'B', 'M'};
  Add32(b, static_cast<int32_t>(54 + table + pixels.size()));
  Add32(b, 0);
  Add32(b, 54 + table);
  Add32(b, 40);
  Add32(b, w);
  Add32(b, h);
  Add16(b, 1);
  Add16(b, bits);
  Add32(b, rle ? 1 : 0);
  Add32(b, static_cast<int32_t>(pixels.size()));
  Add32(b, 2835);
  Add32(b, 2835);
  Add32(b, bits == 8 ? 256 : 0);
  Add32(b, 0);
  b.resize(b.size() + static_cast<size_t>(table), 0);
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// A BMZ: the zlib form of an 8-bit w x h BMP of zeros, then its length. The
// pixels are compressed a row at a time, so the test never holds them whole.
Bytes BmzOfZeros(int32_t w, int32_t h) {
  const int32_t stride = (w + 3) & ~3;
  Bytes head = Bmp8(w, h, false, {});
  const uint32_t total = static_cast<uint32_t>(head.size() + static_cast<uint64_t>(stride) * h);
  Put32(head, 2, static_cast<int32_t>(total));
  TMemoryStream out;
  {
    TCompressionStream z(clFastest, out);
    z.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
    Bytes row(static_cast<size_t>(stride), 0);
    for (int32_t y = 0; y < h; ++y) z.WriteBuffer(row.data(), stride);
  }
  Bytes b = out.TakeBytes();
  Add32(b, static_cast<int32_t>(total));
  return b;
}

// A baseline JPEG made by the tool from a small BMP, with its frame header
// patched to w x h and padded by comments to about 131 KB (so the old check of
// pixels per byte let it through).
Bytes JpegClaiming(const TempDir& t, uint16_t w, uint16_t h) {
  t.Write("small.bmp", Bmp8(8, 8, false, Bytes(64, 7)));
  EXPECT_EQ(RunTool(t, "convert " + Quote(t / "small.bmp") + " " + Quote(t / "small.jpg")).code, 0);
  Bytes j = ReadFileBytes(t / "small.jpg");
  for (size_t i = 2; i + 9 < j.size(); ++i)
    if (j[i] == 0xFF && (j[i + 1] == 0xC0 || j[i + 1] == 0xC1)) {
      j[i + 5] = static_cast<uint8_t>(h >> 8), j[i + 6] = static_cast<uint8_t>(h);
      j[i + 7] = static_cast<uint8_t>(w >> 8), j[i + 8] = static_cast<uint8_t>(w);
      break;
    }
  Bytes com = {0xFF, 0xFE, 0xFF, 0xFF};
  com.resize(2 + 65535, 'x');
  Bytes padded(j.begin(), j.begin() + 2);
  padded.insert(padded.end(), com.begin(), com.end());
  padded.insert(padded.end(), com.begin(), com.end());
  padded.insert(padded.end(), j.begin() + 2, j.end());
  return padded;
}

// A PAK naming one version-29 map `copies` times; the map's texture table
// lists `textures` offsets, all of one 1x1 texture.
Bytes PakOfOneMapManyTimes(int copies, int textures) {
  Bytes bsp(160, 0);
  Put32(bsp, 0, 29);
  Put32(bsp, 20, 160);  // the texture lump
  Add32(bsp, textures);
  const int32_t mip = 4 + 4 * textures;
  for (int i = 0; i < textures; ++i) Add32(bsp, mip);
  AddName(bsp, "tex", 16);
  Add32(bsp, 1);
  Add32(bsp, 1);
  for (int i = 0; i < 4; ++i) Add32(bsp, 40);
  bsp.push_back(0);
  Put32(bsp, 24, static_cast<int32_t>(bsp.size() - 160));
  Bytes pak = MakePak({{"maps/a.bsp", bsp}});
  const int32_t dir = static_cast<int32_t>(pak.size()) - 64;
  Bytes entry(pak.begin() + dir, pak.end());
  for (int i = 1; i < copies; ++i) pak.insert(pak.end(), entry.begin(), entry.end());
  Put32(pak, 8, 64 * copies);
  return pak;
}

// The program's own archive whose only lump holds the next archive, depth deep.
std::string NestedArchive(const TempDir& t, int depth) {
  std::string inner = t.Write("a", Text("the innermost lump"));
  for (int i = 0; i < depth; ++i) {
    const std::string next = t / ("level" + std::to_string(i));
    CreateWadFile(next, {inner}, static_cast<int>(t.Path().size()) + 1, nullptr, clFastest);
    std::filesystem::rename(next, t / "a");
  }
  return t / "a";
}

struct THostileCase {
  std::string what;
  // Writes the files into the folder and returns the tool's arguments.
  std::function<std::string(const TempDir&)> make;
  int code;               // the exit code expected
  std::string message;    // what stderr must hold ("" when the exit is 0)
};

}  // namespace

TEST(HostileFiles, RefusedWithTheProgramsErrorInLittleMemory) {
  const std::string kNoResources = "kestrane-tool: Out of system resources";
  const std::vector<THostileCase> cases = {
      // Pictures without pixels: nothing to copy, and no null pointer handed to memcpy.
      {"GIF image 0 wide, 1 high", [](const TempDir& t) { return "picture-info " + Quote(t.Write("z.gif", Gif(0, 1))); }, 0, ""},
      {"PCX with xmin 1, xmax 0", [](const TempDir& t) { return "picture-info " + Quote(t.Write("z.pcx", Pcx(1, 0, 0, 0))); }, 0, ""},
      {"0x5 BMP to PCX",
       [](const TempDir& t) { return "convert " + Quote(t.Write("z.bmp", Bmp8(0, 5, false, {}))) + " " + Quote(t / "z.pcx"); }, 0, ""},
      {"0x5 24-bit BMP to M8 (reduced to 8 bits)",
       [](const TempDir& t) { return "convert " + Quote(t.Write("z.bmp", Bmp8(0, 5, false, {}, 24))) + " " + Quote(t / "z.m8"); }, 0,
       ""},
      {"0x5 BMP's digest", [](const TempDir& t) { return "picture-info --json " + Quote(t.Write("z.bmp", Bmp8(0, 5, false, {}))); }, 0, ""},
      {"empty .wz1", [](const TempDir& t) { return "picture-info " + Quote(t.Write("e.wz1", {})); }, 0, ""},
      {"empty .wz2", [](const TempDir& t) { return "picture-info " + Quote(t.Write("e.wz2", {})); }, 0, ""},
      // Decompression bombs: refused from the header, before the pixels are made.
      {"GIF of 32768x32768", [](const TempDir& t) { return "picture-info " + Quote(t.Write("b.gif", Gif(32768, 32768))); }, 1, kNoResources},
      {"RLE8 BMP of 16384x16384 in 1 MB",
       [](const TempDir& t) { return "picture-info " + Quote(t.Write("b.bmp", Bmp8(16384, 16384, true, Bytes(1 << 20, 0)))); }, 1,
       kNoResources},
      {"BMZ inflating to 16384x16384", [](const TempDir& t) { return "picture-info " + Quote(t.Write("b.bmz", BmzOfZeros(16384, 16384))); }, 1,
       kNoResources},
      {"JPEG of 18900x18900 in 131 KB", [](const TempDir& t) { return "picture-info " + Quote(t.Write("b.jpg", JpegClaiming(t, 18900, 18900))); }, 1,
       kNoResources},
      // Archives.
      {"own archive nested 40 deep",
       [](const TempDir& t) {
         std::string name = "a";
         for (int i = 0; i < 40; ++i) name += "|a";
         return "archive-extract " + Quote(NestedArchive(t, 40)) + " " + Quote(name) + " " + Quote(t / "out");
       },
       1, "kestrane-tool: " + std::string(Tr(msg::kWadLumpNotFound))},
      {"own archive with a 400 MB lump streamed out",
       [](const TempDir& t) {
         const std::string big = t / "big";
         { TFileStream f(big, fmCreate); f.SetSize(400 << 20); }  // sparse: zeros
         CreateWadFile(t / "x.wad", {big}, static_cast<int>(t.Path().size()) + 1, nullptr, clFastest);
         std::filesystem::remove(big);
         return "archive-extract " + Quote(t / "x.wad") + " big " + Quote(t / "out");
       },
       0, ""},
      {"PAK naming one map 1000 times, 10000 textures",
       [](const TempDir& t) { return "archive-list " + Quote(t.Write("m.pak", PakOfOneMapManyTimes(1000, 10000))); }, 0, ""},
      {"PAK entry name absolute",
       [](const TempDir& t) {
         t.Write("secret", Text("outside"));
         return "archive-extract " + Quote(t.Write("game/x.pak", MakePak({{"a.txt", Text("a")}}))) + " " + Quote(t / "secret") + " " +
                Quote(t / "out");
       },
       1, "kestrane-tool: Entry "},
      {"PAK entry name with ..",
       [](const TempDir& t) {
         t.Write("secret", Text("outside"));
         return "archive-extract " + Quote(t.Write("game/x.pak", MakePak({{"a.txt", Text("a")}}))) + " ../secret " + Quote(t / "out");
       },
       1, "kestrane-tool: Entry ../secret not found in "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::string args = c.make(t);
    const TChildRun r = RunTool(t, args);
    EXPECT_EQ(r.code, c.code) << r.err;
    if (c.code == 0) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    }
    EXPECT_LT(r.peak_kib, kMemoryCeilingKiB) << "peak resident memory in KiB";
  }
}

TEST(HostileFiles, LooseFilesInsideTheGameFolderStillOverrideEntries) {
  TempDir t;
  const std::string pak = t.Write("game/x.pak", MakePak({{"maps/a.txt", Text("from the archive")}}));
  t.Write("game/maps/a.txt", Text("loose"));
  const TChildRun r = RunTool(t, "archive-extract " + Quote(pak) + " maps/a.txt " + Quote(t / "out"));
  ASSERT_EQ(r.code, 0) << r.err;
  Bytes got = ReadFileBytes(t / "out");
  EXPECT_EQ(std::string(got.begin(), got.end()), "loose");
}

TEST(HostileFiles, PictureLimitIsRaisedByTheEnvironment) {
  TempDir t;
  const std::string gif = t.Write("b.gif", Gif(20000, 20000));
  ASSERT_EQ(setenv("KESTRANE_MAX_PIXELS", "400000000", 1), 0);
  const TChildRun raised = RunTool(t, "picture-info " + Quote(gif));
  unsetenv("KESTRANE_MAX_PIXELS");
  // Past the limit now, the picture is decoded and found to lack its rows.
  EXPECT_EQ(raised.code, 1);
  EXPECT_EQ(raised.err, "kestrane-tool: Stream read error\n");
  EXPECT_LT(raised.peak_kib, kMemoryCeilingKiB);
  EXPECT_EQ(RunTool(t, "picture-info " + Quote(gif)).err, "kestrane-tool: Out of system resources\n");
}
