// Crafted files that once crashed kestrane-tool, asked it for gigabytes or
// reached outside the game folder. Each runs the tool in a child process; the
// child's peak memory (from wait4) must stay under 256 MiB and the tool must
// answer with its own exit code and message.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../archives/archive_fixtures.h"
#include "../archives/map_fixtures.h"
#include "../images/lzw_fixtures.h"
#include "archives/archive_messages.h"
#include "archives/wad.h"
#include "core/blob.h"
#include "core/strutil.h"
#include "core/tr.h"
#include "scene/recording_device.h"
#include "scene/scene.h"

using namespace kestrane;
using namespace kestrane::test;

namespace {

constexpr long kMemoryCeilingKiB = 256 * 1024;
// Under AddressSanitizer freed memory waits in quarantine and every byte has
// shadow, so a costly family's peak says nothing about the program's own use:
// the memory rows are checked in the normal build only.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeaksAreThePrograms = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeaksAreThePrograms = false;
#else
constexpr bool kPeaksAreThePrograms = true;
#endif
#else
constexpr bool kPeaksAreThePrograms = true;
#endif

// A child that uses more processor time than this is stopped (SIGXCPU): a
// ceiling like the memory one, far above the second a hostile file may take,
// so a file that costs minutes fails the test instead of hanging it. Under
// AddressSanitizer every access and every large allocation is checked: the
// costliest family (100 textures of 4096 x 4096 decoded, 6 s in the normal
// build) takes about 30 s there, so the ceiling is 60 s in that build.
constexpr rlim_t kCpuCeilingSeconds = kPeaksAreThePrograms ? 10 : 60;

struct TChildRun {
  int code = -1;
  long peak_kib = 0;
  double wall_s = 0, cpu_s = 0;
  std::string err;
};

// The tool under test; KESTRANE_TOOL_UNDER_TEST names another build of it
// (to measure the same files against an older tool).
std::string ToolPath() {
  const char* other = std::getenv("KESTRANE_TOOL_UNDER_TEST");
  return other && *other ? other : KESTRANE_TOOL;
}

// Runs the tool with args (a shell word list) and measures the process itself:
// the shell execs the tool, so wait4's figures are the tool's.
TChildRun RunTool(const TempDir& t, const std::string& args) {
  const std::string err = t / "stderr.txt";
  const std::string cmd = "exec '" + ToolPath() + "' " + args + " >/dev/null 2>'" + err + "'";
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    const struct rlimit cpu { kCpuCeilingSeconds, kCpuCeilingSeconds };
    setrlimit(RLIMIT_CPU, &cpu);
    execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  wait4(pid, &status, 0, &ru);
  TChildRun r;
  r.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
            static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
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

// ---- scenes, maps and pictures that once cost seconds to minutes

// A 1x1 GIF whose image data is the codes, in 255-byte sub-blocks.
Bytes GifOfCodes(const Bytes& codes) {
  Bytes b = Text("GIF89a");
  Add16(b, 1);
  Add16(b, 1);
  b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255, ','});
  for (int i = 0; i < 4; ++i) Add16(b, i < 2 ? 0 : 1);
  b.insert(b.end(), {0, 2});
  for (size_t i = 0; i < codes.size(); i += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - i);
    b.push_back(static_cast<uint8_t>(n));
    b.insert(b.end(), codes.begin() + static_cast<std::ptrdiff_t>(i),
             codes.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  b.insert(b.end(), {0, ';'});
  return b;
}

TD3DQuadrangleInfo Quadrangle(const std::string& texture) {
  TD3DQuadrangleInfo q;
  q.Corner1 = MakeVector(1, 0, 0);
  q.Corner2 = MakeVector(0, 1, 0);
  q.Corner3 = MakeVector(1, 1, 0);
  q.Flags = 1;
  q.TextureName = texture;
  return q;
}

// A scene file of what `add` puts in a scene, saved under the name.
std::string SceneFile(const TempDir& t, const std::string& name, const std::function<void(TD3DScene&)>& add) {
  TRecordingDXDraw dx;
  TD3DScene s(&dx);
  add(s);
  s.SaveToFile(t / name);
  return t / name;
}

// Nested scenes `depth` deep, each file naming the next one `fan` times
// ("n00.d3d" names "n01.d3d"...). Saved once with a placeholder of the same
// length and changed in the bytes: made through the scene, each file would
// load every file below it.
std::string NestedFanOut(const TempDir& t, int depth, int fan) {
  const std::string leaf = SceneFile(t, "zzz.d3d", [](TD3DScene&) {});
  const Bytes made = ReadFileBytes(SceneFile(t, "fan.d3d", [&](TD3DScene& s) {
    for (int k = 0; k < fan; ++k) {
      TD3DSceneInfo n;
      n.Id = k + 1;
      n.FileName = leaf;
      s.AddObject(n);
    }
  }));
  auto name = [](int k) { return Format("n%02d.d3d", k); };
  for (int k = 0; k < depth; ++k) {
    std::string text(made.begin(), made.end());
    for (size_t at = text.find("zzz.d3d"); at != std::string::npos; at = text.find("zzz.d3d", at + 1))
      text.replace(at, 7, name(k + 1));
    t.Write(name(k), Bytes(text.begin(), text.end()));
  }
  std::filesystem::copy_file(leaf, t / name(depth));
  return t / name(0);
}

// A scene naming one scene file of `quads` quadrangles `uses` times (the
// nested file is saved first, so the scene is made with the name only).
std::string OneNestedFileManyTimes(const TempDir& t, int uses, int quads) {
  const std::string leaf = SceneFile(t, "leaf.d3d", [&](TD3DScene& s) {
    for (int i = 0; i < quads; ++i) s.AddObject(Quadrangle(""));
  });
  const std::string stub = SceneFile(t, "zzzz.d3d", [](TD3DScene&) {});
  const Bytes made = ReadFileBytes(SceneFile(t, "many.d3d", [&](TD3DScene& s) {
    for (int k = 0; k < uses; ++k) {
      TD3DSceneInfo n;
      n.Id = k + 1;
      n.Offset = MakeVector(static_cast<float>(k), 0, 0);
      n.FileName = stub;
      s.AddObject(n);
    }
  }));
  std::string text(made.begin(), made.end());
  for (size_t at = text.find("zzzz.d3d"); at != std::string::npos; at = text.find("zzzz.d3d", at + 1))
    text.replace(at, 8, "leaf.d3d");
  return t.Write("many.d3d", Bytes(text.begin(), text.end()));
}

// A TEXTURE1 lump of `count` textures "T00000"... of w x h, each of one
// patch that PNAMES does not name (so each is its blank background).
Bytes BlankTextures(int count, int w, int h) {
  Bytes b;
  Add32(b, count);
  const size_t table = b.size();
  b.resize(b.size() + 4 * static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Put32(b, table + 4 * static_cast<size_t>(i), static_cast<int32_t>(b.size()));
    AddName(b, Format("T%05d", i), 8);
    Add32(b, 0);
    Add16(b, static_cast<int16_t>(w));
    Add16(b, static_cast<int16_t>(h));
    Add32(b, 0);
    Add16(b, 1);
    b.insert(b.end(), 10, 0);
  }
  return b;
}

// A game WAD whose MAP01 is `lines` copies of one wall, or one room of
// `lines` walls each naming its own texture ("T00000"...); the WAD defines
// the textures of `extra` (none when empty).
std::string MapWad(const TempDir& t, int lines, bool distinct_textures, std::vector<Lump> extra = {}) {
  MapSpec map;
  map.AddSector();
  if (!distinct_textures) {
    map.Vertex(0, 0);
    map.Vertex(64, 0);
    map.sides.push_back(MapSideSpec{"-", "-", "STARTAN3"});
    for (int i = 0; i < lines; ++i) map.lines.push_back({0, 1, 1, 0, -1});
  } else {
    // A square room, its corners a quarter of the walls to a side.
    const int side = lines / 4;
    std::vector<std::pair<int, int>> points;
    for (int i = 0; i < side; ++i) points.emplace_back(i * 4, 0);
    for (int i = 0; i < side; ++i) points.emplace_back(side * 4, i * 4);
    for (int i = 0; i < side; ++i) points.emplace_back(side * 4 - i * 4, side * 4);
    for (int i = 0; i < side; ++i) points.emplace_back(0, side * 4 - i * 4);
    map.Loop(points, 0);
    for (size_t i = 0; i < map.sides.size(); ++i) map.sides[i].middle = Format("T%05d", static_cast<int>(i));
  }
  return t.Write("map.wad", MakeMapWad(map, "MAP01", false, std::move(extra)));
}

// A game WAD whose MAP01 is one sector of the given loops of corners.
std::string LoopsWad(const TempDir& t, const std::vector<std::vector<std::pair<int, int>>>& loops) {
  MapSpec map;
  map.AddSector();
  for (const auto& points : loops) map.Loop(points, 0);
  return t.Write("loops.wad", MakeMapWad(map));
}

// The corners of a square from (x0, y0), `per_side` to a side `step` apart,
// clockwise (a room) or counter-clockwise (a pillar inside one).
std::vector<std::pair<int, int>> SquareLoop(int x0, int y0, int per_side, int step, bool clockwise) {
  std::vector<std::pair<int, int>> p;
  const int s = per_side * step;
  for (int i = 0; i < per_side; ++i) p.emplace_back(x0, y0 + i * step);
  for (int i = 0; i < per_side; ++i) p.emplace_back(x0 + i * step, y0 + s);
  for (int i = 0; i < per_side; ++i) p.emplace_back(x0 + s, y0 + s - i * step);
  for (int i = 0; i < per_side; ++i) p.emplace_back(x0 + s - i * step, y0);
  if (!clockwise) std::reverse(p.begin(), p.end());
  return p;
}

struct TCostlyCase {
  std::string what;
  std::function<std::string(const TempDir&)> make;
  int code;
  std::vector<std::string> lines;  // what each line of stderr starts with
};

struct THostileCase {
  std::string what;
  // Writes the files into the folder and returns the tool's arguments.
  std::function<std::string(const TempDir&)> make;
  int code;             // the exit code expected
  std::string message;  // what stderr must hold ("" when the exit is 0)
};

}  // namespace

TEST(HostileFiles, RefusedWithTheProgramsErrorInLittleMemory) {
  const std::string kNoResources = "kestrane-tool: Out of system resources";
  const std::vector<THostileCase> cases = {
      // Pictures without pixels: nothing to copy, and no null pointer handed to memcpy.
      {"GIF image 0 wide, 1 high",
       [](const TempDir& t) { return "picture-info " + Quote(t.Write("z.gif", Gif(0, 1))); }, 0, ""},
      {"PCX with xmin 1, xmax 0",
       [](const TempDir& t) { return "picture-info " + Quote(t.Write("z.pcx", Pcx(1, 0, 0, 0))); }, 0, ""},
      {"0x5 BMP to PCX",
       [](const TempDir& t) {
         return "convert " + Quote(t.Write("z.bmp", Bmp8(0, 5, false, {}))) + " " + Quote(t / "z.pcx");
       },
       0, ""},
      {"0x5 24-bit BMP to M8 (reduced to 8 bits)",
       [](const TempDir& t) {
         return "convert " + Quote(t.Write("z.bmp", Bmp8(0, 5, false, {}, 24))) + " " + Quote(t / "z.m8");
       },
       0, ""},
      {"0x5 BMP's digest",
       [](const TempDir& t) { return "picture-info --json " + Quote(t.Write("z.bmp", Bmp8(0, 5, false, {}))); }, 0, ""},
      {"empty .wz1", [](const TempDir& t) { return "picture-info " + Quote(t.Write("e.wz1", {})); }, 0, ""},
      {"empty .wz2", [](const TempDir& t) { return "picture-info " + Quote(t.Write("e.wz2", {})); }, 0, ""},
      // Decompression bombs: refused from the header, before the pixels are made.
      {"GIF of 32768x32768",
       [](const TempDir& t) { return "picture-info " + Quote(t.Write("b.gif", Gif(32768, 32768))); }, 1, kNoResources},
      {"RLE8 BMP of 16384x16384 in 1 MB",
       [](const TempDir& t) {
         return "picture-info " + Quote(t.Write("b.bmp", Bmp8(16384, 16384, true, Bytes(1 << 20, 0))));
       },
       1, kNoResources},
      {"BMZ inflating to 16384x16384",
       [](const TempDir& t) { return "picture-info " + Quote(t.Write("b.bmz", BmzOfZeros(16384, 16384))); }, 1,
       kNoResources},
      {"JPEG of 18900x18900 in 131 KB",
       [](const TempDir& t) { return "picture-info " + Quote(t.Write("b.jpg", JpegClaiming(t, 18900, 18900))); }, 1,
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
         {
           TFileStream f(big, fmCreate);
           f.SetSize(400 << 20);
         }  // sparse: zeros
         CreateWadFile(t / "x.wad", {big}, static_cast<int>(t.Path().size()) + 1, nullptr, clFastest);
         std::filesystem::remove(big);
         return "archive-extract " + Quote(t / "x.wad") + " big " + Quote(t / "out");
       },
       0, ""},
      {"PAK naming one map 1000 times, 10000 textures",
       [](const TempDir& t) { return "archive-list " + Quote(t.Write("m.pak", PakOfOneMapManyTimes(1000, 10000))); }, 0,
       ""},
      {"PAK entry name absolute",
       [](const TempDir& t) {
         t.Write("secret", Text("outside"));
         return "archive-extract " + Quote(t.Write("game/x.pak", MakePak({{"a.txt", Text("a")}}))) + " " +
                Quote(t / "secret") + " " + Quote(t / "out");
       },
       1, "kestrane-tool: Entry "},
      {"PAK entry name with ..",
       [](const TempDir& t) {
         t.Write("secret", Text("outside"));
         return "archive-extract " + Quote(t.Write("game/x.pak", MakePak({{"a.txt", Text("a")}}))) + " ../secret " +
                Quote(t / "out");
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

// Each family of costly files: the tool answers with its exit code and its
// lines within the memory ceiling (and the processor ceiling of every child).
// The table of wall time, processor time and peak memory is printed.
TEST(HostileFiles, CostlyFamiliesStayInsideTheYardstick) {
  const std::string kOutside = "kestrane-tool: not opened, outside the scene's folders: ";
  const std::vector<TCostlyCase> cases = {
      {"map of 100k copies of one wall (1.4 MB): map-import",
       [](const TempDir& t) {
         return "map-import " + Quote(MapWad(t, 100000, false)) + " MAP01 -o " + Quote(t / "m.d3d");
       },
       0,
       {}},
      {"map of 8k walls naming 8k missing textures: map-import",
       [](const TempDir& t) {
         return "map-import " + Quote(MapWad(t, 8000, true)) + " MAP01 -o " + Quote(t / "m.d3d");
       },
       0,
       {}},
      {"scene of 200k quadrangles naming one missing texture: scene-info",
       [](const TempDir& t) {
         return "scene-info " + Quote(SceneFile(t, "q.d3d", [](TD3DScene& s) {
                  for (int i = 0; i < 200000; ++i) s.AddObject(Quadrangle("missing.pcx"));
                }));
       },
       0,
       {}},
      {"300 WAD textures of 4096 x 1 (24 KB): map-import",
       [](const TempDir& t) {
         return "map-import " + Quote(MapWad(t, 300, true, {{"TEXTURE1", BlankTextures(300, 4096, 1)}})) +
                " MAP01 -o " + Quote(t / "m.d3d");
       },
       0,
       {}},
      {"100 WAD textures of 4096 x 4096 past a 64 MiB texture limit: map-import",
       [](const TempDir& t) {
         return "map-import " + Quote(MapWad(t, 100, true, {{"TEXTURE1", BlankTextures(100, 4096, 4096)}})) +
                " MAP01 -o " + Quote(t / "m.d3d");
       },
       0,
       {"kestrane-tool: texture memory used up"}},
      {"nested scenes 16 deep, each naming the next twice (17 files): scene-info",
       [](const TempDir& t) { return "scene-info " + Quote(NestedFanOut(t, 16, 2)); },
       1,
       {"kestrane-tool: Stream read error"}},
      {"nested scenes 16 deep, each naming the next 3 times: scene-info",
       [](const TempDir& t) { return "scene-info " + Quote(NestedFanOut(t, 16, 3)); },
       1,
       {"kestrane-tool: Stream read error"}},
      {"nested scenes 7 deep, each naming the next 8 times: scene-info",
       [](const TempDir& t) { return "scene-info " + Quote(NestedFanOut(t, 7, 8)); },
       1,
       {"kestrane-tool: Stream read error"}},
      {"nested scenes 5 deep, each naming the next 4 times (1364 loads): scene-info",
       [](const TempDir& t) { return "scene-info " + Quote(NestedFanOut(t, 5, 4)); },
       1,
       {"kestrane-tool: Stream read error"}},
      {"nested scenes 9 deep, each naming the next twice (1022 loads): scene-info",
       [](const TempDir& t) { return "scene-info " + Quote(NestedFanOut(t, 9, 2)); },
       0,
       {}},
      {"scene naming one nested file of 20k quadrangles 1000 times: scene-info",
       [](const TempDir& t) { return "scene-info " + Quote(OneNestedFileManyTimes(t, 1000, 20000)); },
       1,
       {"kestrane-tool: Stream read error"}},
      {"scene naming one nested file of 20k quadrangles 8 times: scene-info",
       [](const TempDir& t) { return "scene-info " + Quote(OneNestedFileManyTimes(t, 8, 20000)); },
       0,
       {}},
      {"own archive of 20k entries whose scene names another entry 1000 times: scene-info",
       [](const TempDir& t) {
         OneNestedFileManyTimes(t, 1000, 1);
         std::vector<std::string> files = {t / "many.d3d", t / "leaf.d3d"};
         std::filesystem::create_directories(t / "e");
         for (int i = 0; i < 20000; ++i) files.push_back(t.Write(Format("e/%05d", i), Text("x")));
         CreateWadFile(t / "s.wad", files, static_cast<int>(t.Path().size()) + 1, nullptr, clFastest);
         return "scene-info " + Quote("->" + t / "s.wad" + "::many.d3d");
       },
       0,
       {}},
      {"own archive whose scene entry inflates to 200 MB of zeros: scene-info",
       [](const TempDir& t) {
         const std::string big = t / "big.d3d";
         {
           TFileStream f(big, fmCreate);
           f.SetSize(200 << 20);
         }  // sparse: zeros
         CreateWadFile(t / "s.wad", {big}, static_cast<int>(t.Path().size()) + 1, nullptr, clFastest);
         std::filesystem::remove(big);
         return "scene-info " + Quote("->" + t / "s.wad" + "::big.d3d");
       },
       1,
       {"kestrane-tool: Stream read error"}},
      {"sector of two loops of 5,000 corners (180 KB): map-import",
       [](const TempDir& t) {
         return "map-import " +
                Quote(LoopsWad(
                    t, {SquareLoop(-10000, -10000, 1250, 16, true), SquareLoop(-5000, -5000, 1250, 8, false)})) +
                " MAP01 -o " + Quote(t / "m.d3d");
       },
       0,
       {}},
      {"sector of two loops of 16,000 corners: map-import",
       [](const TempDir& t) {
         return "map-import " +
                Quote(LoopsWad(
                    t, {SquareLoop(-32000, -32000, 4000, 16, true), SquareLoop(-16000, -16000, 4000, 8, false)})) +
                " MAP01 -o " + Quote(t / "m.d3d");
       },
       0,
       {}},
      {"sector of an out-and-back line of 64k edges: map-import",
       [](const TempDir& t) {
         std::vector<std::pair<int, int>> line;
         for (int i = 0; i < 32000; ++i) line.emplace_back(i - 16000, 0);
         for (int i = 32000; i > 0; --i) line.emplace_back(i - 16000, 0);
         return "map-import " + Quote(LoopsWad(t, {line})) + " MAP01 -o " + Quote(t / "m.d3d");
       },
       0,
       {}},
      {"1x1 GIF followed by 5 MB of codes: picture-info",
       [](const TempDir& t) { return "picture-info " + Quote(t.Write("c.gif", GifOfCodes(LongLzwStrings(5 << 20)))); },
       0,
       {}},
      {"scene naming a picture in another folder by full path: scene-info",
       [](const TempDir& t) {
         std::filesystem::create_directories(t / "game");
         const std::string scene =
             SceneFile(t, "game/s.d3d", [&](TD3DScene& s) { s.AddObject(Quadrangle(t / "outside/x.ppm")); });
         Bytes ppm = Text("P6\n8 8\n255\n");
         ppm.resize(ppm.size() + 192, 90);
         t.Write("outside/x.ppm", ppm);
         return "scene-info " + Quote(scene);
       },
       0,
       {kOutside}},
      {"scene nesting a scene of another folder by ..: scene-info",
       [](const TempDir& t) {
         SceneFile(t, "x.d3d", [](TD3DScene&) {});
         std::filesystem::create_directories(t / "game");
         TD3DSceneInfo n;
         n.FileName = t / "game/../x.d3d";
         return "scene-info " + Quote(SceneFile(t, "game/s.d3d", [&](TD3DScene& s) { s.AddObject(n); }));
       },
       // One line: the error names the refused file and says why.
       1,
       {"kestrane-tool: Cannot open file "}},
  };
  std::printf("%-74s %4s %8s %8s %9s\n", "family", "exit", "wall s", "cpu s", "peak MiB");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    // The files are made in a child of their own: the memory they take would
    // otherwise count in the figures of the tool's process, forked from this one.
    const pid_t maker = fork();
    if (maker == 0) {
      const std::string made = c.make(t);
      t.Write("args.txt", Bytes(made.begin(), made.end()));
      _exit(0);
    }
    int made_status = 0;
    waitpid(maker, &made_status, 0);
    ASSERT_TRUE(WIFEXITED(made_status) && WEXITSTATUS(made_status) == 0);
    const Bytes args_bytes = ReadFileBytes(t / "args.txt");
    const std::string args(args_bytes.begin(), args_bytes.end());
    // The texture limit of the one case that crosses it (read by the child).
    if (c.what.find("64 MiB texture limit") != std::string::npos) setenv("KESTRANE_MAX_TEXTURE_MIB", "64", 1);
    const TChildRun r = RunTool(t, args);
    unsetenv("KESTRANE_MAX_TEXTURE_MIB");
    std::printf("%-74s %4d %8.2f %8.2f %9.1f\n", c.what.c_str(), r.code, r.wall_s, r.cpu_s, r.peak_kib / 1024.0);
    EXPECT_EQ(r.code, c.code) << r.err;
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < r.err.size(); at = end + 1) {
      end = r.err.find('\n', at);
      if (end == std::string::npos) end = r.err.size();
      lines.push_back(r.err.substr(at, end - at));
    }
    EXPECT_EQ(lines.size(), c.lines.size()) << r.err;
    for (size_t i = 0; i < std::min(lines.size(), c.lines.size()); ++i)
      EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
    if (kPeaksAreThePrograms) {
      EXPECT_LT(r.peak_kib, kMemoryCeilingKiB) << "peak resident memory in KiB";
    }
  }
}

// kill -9 at any moment of map-import or scene-save over an existing file
// leaves the whole old file or the whole new one (the new one is written
// beside it and renamed over it). The kills fall late in the run, where the
// writing is.
TEST(HostileFiles, KilledImportOrSaveLeavesTheWholeOldOrTheWholeNewFile) {
  TempDir t;
  const std::string wad = MapWad(t, 2000, true);
  const std::string out = t / "out.d3d", scene = t / "scene.d3d";
  const Bytes old_bytes = Text("the old file, kept whole");
  ASSERT_EQ(RunTool(t, "map-import " + Quote(wad) + " MAP01 -o " + Quote(scene)).code, 0);
  const Bytes scene_bytes = ReadFileBytes(scene);
  struct TCommand {
    std::string what, args;
    Bytes whole_new;
  } commands[] = {
      {"map-import", "map-import " + Quote(wad) + " MAP01 -o " + Quote(out), scene_bytes},
      {"scene-save", "scene-save " + Quote(scene) + " " + Quote(out), scene_bytes},
  };
  std::mt19937 random(17);
  constexpr int kKills = 20;
  for (const auto& c : commands) {
    SCOPED_TRACE(c.what);
    t.Write("out.d3d", old_bytes);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunTool(t, c.args).code, 0);
    const double whole_run = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_EQ(ReadFileBytes(out), c.whole_new);
    int old_left = 0, new_left = 0;
    for (int i = 0; i < kKills; ++i) {
      t.Write("out.d3d", old_bytes);
      const std::string cmd = "exec '" + ToolPath() + "' " + c.args + " >/dev/null 2>&1";
      const pid_t pid = fork();
      if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
      const double at = whole_run * std::uniform_real_distribution<double>(0.5, 1.1)(random);
      std::this_thread::sleep_for(std::chrono::duration<double>(at));
      kill(pid, SIGKILL);
      int status = 0;
      waitpid(pid, &status, 0);
      const Bytes left = ReadFileBytes(out);
      if (left == old_bytes)
        ++old_left;
      else if (left == c.whole_new)
        ++new_left;
      else
        ADD_FAILURE() << "run " << i << ": " << left.size() << " bytes, neither file";
    }
    std::printf("%s killed %d times: old file left %d times, new file %d times\n", c.what.c_str(), kKills, old_left,
                new_left);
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
