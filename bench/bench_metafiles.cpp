// WMF and EMF pictures: our player on each metafile fixture of the tests
// (tests/images/metafile_fixtures), beside libwmf playing the same WMF files
// in-process into a gd picture of the same size (what wmf2gd does before it
// writes its PNG: api create, scan, play, destroy, every file).
//
// Peak memory of one decode: run it under massif with
//   valgrind --tool=massif --massif-out-file=m.out bench_metafiles --once=FILE
//   ms_print m.out | head
#include <benchmark/benchmark.h>
#include <libwmf/api.h>
#include <libwmf/gd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/stream.h"
#include "images/metafile.h"

namespace kestrane {
namespace {

const std::string kFixtures = std::string(KESTRANE_SOURCE_DIR) + "/tests/images/metafile_fixtures/";
const char* const kFiles[] = {"shapes.wmf",  "strokes.wmf", "text.wmf",    "picture.wmf", "clip.wmf",     "shapes.emf",
                              "strokes.emf", "text.emf",    "picture.emf", "clip.emf",    "emf_paths.emf"};

void Ours(const std::vector<uint8_t>& v) {
  TBitmap b = PlayMetafile(v.data(), v.size());
  benchmark::DoNotOptimize(b.Bits());
}

// libwmf's gd device at the size our header reading gives (the size wmf2gd
// was asked for when the fixtures' renderings were made). With play_only,
// the API's creation (its font map read) and destruction are left out of
// the timing: its scan and play alone.
void Libwmf(benchmark::State& state, std::vector<uint8_t>& v, int width, int height, bool play_only) {
  if (play_only) state.PauseTiming();
  wmfAPI* api = nullptr;
  wmfAPI_Options options;
  std::memset(&options, 0, sizeof options);
  options.function = wmf_gd_function;
  if (wmf_api_create(&api, WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL, &options) != wmf_E_None) std::abort();
  if (play_only) state.ResumeTiming();
  wmfD_Rect bbox;
  if (wmf_mem_open(api, v.data(), static_cast<long>(v.size())) != wmf_E_None || wmf_scan(api, 0, &bbox) != wmf_E_None)
    std::abort();
  wmf_gd_t* gd = WMF_GD_GetData(api);
  gd->type = wmf_gd_image;
  gd->bbox = bbox;
  gd->width = static_cast<unsigned>(width);
  gd->height = static_cast<unsigned>(height);
  if (wmf_play(api, 0, &bbox) != wmf_E_None) std::abort();
  benchmark::DoNotOptimize(gd->gd_image);
  if (play_only) state.PauseTiming();
  wmf_api_destroy(api);
  if (play_only) state.ResumeTiming();
}

void BM_Ours(benchmark::State& state, std::string file) {
  const std::vector<uint8_t> v = ReadFileBytes(kFixtures + file);
  for (auto _ : state) Ours(v);
}

void BM_Libwmf(benchmark::State& state, std::string file, bool play_only) {
  std::vector<uint8_t> v = ReadFileBytes(kFixtures + file);
  const TBitmap ours = PlayMetafile(v.data(), v.size());
  for (auto _ : state) Libwmf(state, v, ours.GetWidth(), ours.GetHeight(), play_only);
}

}  // namespace
}  // namespace kestrane

int main(int argc, char** argv) {
  using namespace kestrane;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--once=", 7) == 0) {
      const std::vector<uint8_t> v = ReadFileBytes(argv[i] + 7);
      const TBitmap b = PlayMetafile(v.data(), v.size());
      std::printf("%d x %d\n", b.GetWidth(), b.GetHeight());
      return 0;
    }
  for (const char* f : kFiles) {
    benchmark::RegisterBenchmark((std::string("Metafile/ours/") + f).c_str(), BM_Ours, f)
        ->Unit(benchmark::kMicrosecond);
    if (std::strstr(f, ".wmf")) {
      benchmark::RegisterBenchmark((std::string("Metafile/libwmf/") + f).c_str(), BM_Libwmf, f, false)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((std::string("Metafile/libwmf_play_only/") + f).c_str(), BM_Libwmf, f, true)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
