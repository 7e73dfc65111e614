// Quake 3 models, each beside its yardstick in the same run:
//  (a) loading the largest lower.md3 of OpenArena's pak0.pk3 (every frame
//      decoded) against assimp's MD3 importer reading the same bytes with no
//      post-processing (frame 0 only);
//  (b) --all: the whole job of a person browsing the archive, as one
//      process: list pak0.pk3, open every MD3 from inside it with its
//      textures found in the folder's PK3s, and read each texture picture.
//      Run it under /usr/bin/time for the process's time and peak memory.
// For instruction counts run one operation alone under callgrind:
//   valgrind --tool=callgrind --toggle-collect=kestrane_bench_md3_load bench_md3 --driver=md3_load,20
//   valgrind --tool=callgrind --toggle-collect=kestrane_bench_assimp_md3_load bench_md3 --driver=assimp_md3_load,20
#include <assimp/config.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "archives/entry_reference.h"
#include "archives/pk3.h"
#include "bench/bench_driver.h"
#include "core/strutil.h"
#include "images/picture_formats.h"
#include "models/model_md3.h"
#include "scene/game_textures.h"
#include "scene/model_open.h"

using namespace kestrane;

namespace {

const std::string kPak0 = "/usr/share/games/openarena/baseoa/pak0.pk3";

struct Fixture {
  Fixture() {
    TPk3Archive zip(kPak0);
    int best = -1;
    for (int i = 0; i < static_cast<int>(zip.Entries().size()); ++i) {
      const TPk3Entry& e = zip.Entries()[static_cast<size_t>(i)];
      if (SameText(ExtractFileName(e.Name), "lower.md3") &&
          (best < 0 || e.Size > zip.Entries()[static_cast<size_t>(best)].Size))
        best = i;
    }
    name = zip.Entries()[static_cast<size_t>(best)].Name;
    bytes = zip.Read(best);
    importer.SetPropertyBool(AI_CONFIG_IMPORT_MD3_HANDLE_MULTIPART, false);
  }
  std::string name;
  std::vector<uint8_t> bytes;
  Assimp::Importer importer;
};

Fixture& F() {
  static Fixture f;
  return f;
}

}  // namespace

extern "C" {
__attribute__((noinline)) int kestrane_bench_md3_load() {
  TBytesViewStream s(F().bytes.data(), F().bytes.size());
  TModelMD3 m("lower.md3", &s);
  return m.FrameCount * m.VertexCount;
}
__attribute__((noinline)) int kestrane_bench_assimp_md3_load() {
  const aiScene* s = F().importer.ReadFileFromMemory(F().bytes.data(), F().bytes.size(), 0, "md3");
  return s ? static_cast<int>(s->mNumMeshes) : -1;
}
}

static void BM_MD3LoadLargestLower_AllFrames(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestrane_bench_md3_load());
  state.SetLabel(F().name + Format(", %zu bytes", F().bytes.size()));
}
BENCHMARK(BM_MD3LoadLargestLower_AllFrames);

static void BM_AssimpMD3LargestLower_FrameZero(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestrane_bench_assimp_md3_load());
}
BENCHMARK(BM_AssimpMD3LargestLower_FrameZero);

// Every MD3 of pak0.pk3 opened from inside it, every texture found read.
static int AllModelsWithTextures() {
  RegisterPictureFormats();
  TPk3Archive zip(kPak0);
  int models = 0, textures = 0, missing = 0;
  std::set<std::string> read;
  for (const TPk3Entry& e : zip.Entries()) {
    if (!SameText(ExtractFileExt(e.Name), ".md3")) continue;
    std::unique_ptr<TModel> m = OpenModel(MakeEntryReference(kPak0, e.Name));
    if (m->ErrorCode != 0) {
      std::fprintf(stderr, "%s: %s\n", e.Name.c_str(), m->ErrorReason.c_str());
      continue;
    }
    ++models;
    for (const TModelSurface& s : m->Surfaces) {
      if (s.Texture.empty()) {
        ++missing;
        continue;
      }
      if (!read.insert(s.Texture).second) continue;
      try {
        LoadEntryReferencePicture(s.Texture);
        ++textures;
      } catch (const std::exception& x) {
        std::fprintf(stderr, "%s: %s\n", s.Texture.c_str(), x.what());
      }
    }
  }
  std::printf("%d models opened, %d distinct textures read, %d surfaces without a texture\n", models, textures,
              missing);
  return models;
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--all") == 0) return AllModelsWithTextures() > 0 ? 0 : 1;
  const int driven = bench::RunDriver(
      argc, argv, {{"md3_load", kestrane_bench_md3_load}, {"assimp_md3_load", kestrane_bench_assimp_md3_load}},
      [] { (void)F(); });
  if (driven >= 0) return driven;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
