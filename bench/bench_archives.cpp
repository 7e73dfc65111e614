// Archive hot paths, each beside its yardstick in the same run:
//  (a) 10,000 name lookups in a PAK directory of 20,000 entries: the hashed
//      lookup against the linear search from the newest entry that the
//      directory used to make (kept as FindEntryLinear);
//  (b) loading every flat, composed wall texture and sprite of freedoom2.wad:
//      the archive side alone (read, decode, compose), and through a scene
//      into its texture cache (power-of-two step and device textures too).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archives/entry_reference.h"
#include "archives/game_textures.h"
#include "archives/game_wad.h"
#include "archives/pak_dir.h"
#include "core/binary_reader.h"
#include "core/strutil.h"
#include "scene/game_textures.h"
#include "scene/scene.h"

using namespace kestrane;

namespace {

const char* kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

// A PAK of 20,000 entries in folders, and 10,000 names to find: most present
// (in other letter cases and with "/"), some absent.
struct BigPak {
  std::string path;
  std::unique_ptr<TPakDir> dir;
  std::vector<std::string> queries;
  BigPak() {
    path =
        (std::filesystem::temp_directory_path() / ("kestrane_bench_" + std::to_string(::getpid()) + ".pak")).string();
    const int n = 20000;
    std::vector<uint8_t> b(12);
    std::memcpy(b.data(), "PACK", 4);
    std::vector<uint8_t> dirbytes;
    for (int i = 0; i < n; ++i) {
      char name[56] = {};
      std::snprintf(name, sizeof name, "textures/group%03d/wall_%05d.wal", i % 97, i);
      dirbytes.insert(dirbytes.end(), name, name + 56);
      int32_t off = 12, size = 0;
      dirbytes.insert(dirbytes.end(), reinterpret_cast<uint8_t*>(&off), reinterpret_cast<uint8_t*>(&off) + 4);
      dirbytes.insert(dirbytes.end(), reinterpret_cast<uint8_t*>(&size), reinterpret_cast<uint8_t*>(&size) + 4);
    }
    int32_t dir_off = 12, dir_len = static_cast<int32_t>(dirbytes.size());
    std::memcpy(b.data() + 4, &dir_off, 4);
    std::memcpy(b.data() + 8, &dir_len, 4);
    b.insert(b.end(), dirbytes.begin(), dirbytes.end());
    WriteFileBytes(path, b.data(), b.size());
    dir = std::make_unique<TPakDir>(path);
    for (int k = 0; k < 10000; ++k) {
      int i = (k * 7919) % (n + 2000);  // about one in eleven is absent
      char name[64];
      std::snprintf(name, sizeof name,
                    k % 2 ? "TEXTURES\\GROUP%03d\\WALL_%05d.WAL" : "textures/group%03d/wall_%05d.wal", i % 97, i);
      queries.push_back(name);
    }
  }
  ~BigPak() { std::filesystem::remove(path); }
};

BigPak& Pak() {
  static BigPak p;
  return p;
}

void BM_PakLookup10kIn20k_Hashed(benchmark::State& state) {
  BigPak& p = Pak();
  int64_t found = 0;
  for (auto _ : state)
    for (const auto& q : p.queries) found += p.dir->FindEntry(q) >= 0;
  benchmark::DoNotOptimize(found);
  state.counters["lookups"] =
      benchmark::Counter(static_cast<double>(p.queries.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PakLookup10kIn20k_Hashed)->Unit(benchmark::kMillisecond);

void BM_PakLookup10kIn20k_Linear(benchmark::State& state) {
  BigPak& p = Pak();
  int64_t found = 0;
  for (auto _ : state)
    for (const auto& q : p.queries) found += p.dir->FindEntryLinear(q) >= 0;
  benchmark::DoNotOptimize(found);
  state.counters["lookups"] =
      benchmark::Counter(static_cast<double>(p.queries.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PakLookup10kIn20k_Linear)->Unit(benchmark::kMillisecond);

// Every flat, texture definition and sprite name of the WAD.
std::vector<std::string> AllTextureNames(const std::string& path) {
  TGameWad w(path);
  std::vector<std::string> names;
  auto range = [&](const char* s, const char* e) {
    int i = w.FindFirst(s);
    if (i < 0) return;
    for (++i; i < w.Count() && w.Lump(i).name != e; ++i)
      if (w.Lump(i).size > 0) names.push_back(LumpName(w.Lump(i).name));
  };
  range("F_START", "F_END");
  range("S_START", "S_END");
  for (const char* t : {"TEXTURE1", "TEXTURE2"}) {
    int i = w.FindFirst(t);
    if (i < 0) continue;
    std::vector<uint8_t> b = w.ReadLump(i);
    BinaryReader r(b.data(), b.size());
    int count = r.I32();
    for (int k = 0; k < count; ++k) names.push_back(LumpName(r.At(r.I32()).Name(8)));
  }
  return names;
}

TPaletteProvider NoFallback() {
  return [](TFallbackPalette) { return TGamePaletteBytes{}; };
}

void BM_Freedoom2AllTextures_Archive(benchmark::State& state) {
  if (!std::filesystem::exists(kFreedoom2)) {
    state.SkipWithError("freedoom2.wad missing");
    return;
  }
  std::vector<std::string> names = AllTextureNames(kFreedoom2);
  size_t made = 0;
  for (auto _ : state) {
    made = 0;
    TGameTextureSink sink{[](const std::string&) { return false; },
                          [&](const std::string&, TBitmap& b, bool) { made += b.GetWidth() > 0; }};
    LoadWadTextureSet(kFreedoom2, names, "", sink, NoFallback());
  }
  state.counters["textures"] = static_cast<double>(made);
}
BENCHMARK(BM_Freedoom2AllTextures_Archive)->Unit(benchmark::kMillisecond);

void BM_Freedoom2AllTextures_SceneCache(benchmark::State& state) {
  if (!std::filesystem::exists(kFreedoom2)) {
    state.SkipWithError("freedoom2.wad missing");
    return;
  }
  TStringList names;
  for (const auto& n : AllTextureNames(kFreedoom2)) names.Add(n);
  int cached = 0;
  for (auto _ : state) {
    TD3DScene scene(nullptr);
    TStringList copy = names;
    scene.LoadWadTextures(kFreedoom2, copy, "");
    cached = scene.Caches->Textures.Count();
  }
  state.counters["textures"] = cached;
}
BENCHMARK(BM_Freedoom2AllTextures_SceneCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
