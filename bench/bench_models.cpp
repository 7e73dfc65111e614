// Model layer hot paths, each beside its yardstick in the same run:
//  (a) loading sydney.md2 completely (all 198 frames decoded) against assimp's
//      importer reading the same file with no post-processing (it decodes
//      frame 0 only);
//  (b) one pose refresh of sydney (GetBlendedPositions over its 2037
//      vertices) against plain copies of the same bytes.
// Time is noisy on shared machines; for instruction counts run one operation
// alone under callgrind, counting only inside it:
//   valgrind --tool=callgrind --toggle-collect=kestrane_bench_md2_load
//            bench_models --driver=md2_load,20
// (operations: md2_load, assimp_load, blended_positions, memcpy_positions,
// memcpy_records, frame_positions).
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <assimp/Importer.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_driver.h"
#include "core/stream.h"
#include "models/model_md2.h"

using namespace kestrane;

namespace {

const char* kSydney = "/usr/share/assimp/models/MD2/sydney.md2";

struct Fixture {
  std::vector<uint8_t> bytes = ReadFileBytes(kSydney);
  TMemoryStream stream{std::vector<uint8_t>(bytes)};
  TModelMD2 model{"sydney.md2", &stream};
  std::vector<D3DLVERTEX> records = std::vector<D3DLVERTEX>(static_cast<size_t>(model.VertexCount), D3DLVERTEX{});
  std::vector<D3DVECTOR> positions = std::vector<D3DVECTOR>(static_cast<size_t>(model.VertexCount));
  std::vector<D3DLVERTEX> records_copy = records;
  Assimp::Importer importer;
};

Fixture& F() {
  static Fixture f;
  return f;
}

}  // namespace

// One operation each, not inlined, so that callgrind can count inside it.
extern "C" {
__attribute__((noinline)) int kestrane_bench_md2_load() {
  TModelMD2 m("sydney.md2", &F().stream);
  return m.FrameCount * m.VertexCount;
}
__attribute__((noinline)) int kestrane_bench_assimp_load() {
  const aiScene* s = F().importer.ReadFileFromMemory(F().bytes.data(), F().bytes.size(), 0, "md2");
  return s ? static_cast<int>(s->mMeshes[0]->mNumVertices) : -1;
}
__attribute__((noinline)) int kestrane_bench_blended_positions() {
  return F().model.GetBlendedPositions(F().records.data(), 0, 12.37f, 39, 1.0f / 101);
}
__attribute__((noinline)) int kestrane_bench_frame_positions() {
  return F().model.GetFramePositions(12, F().records.data());
}
__attribute__((noinline)) int kestrane_bench_memcpy_positions() {
  std::memcpy(F().positions.data(), F().model.Frames[12].data(), F().positions.size() * sizeof(D3DVECTOR));
  return 0;
}
__attribute__((noinline)) int kestrane_bench_memcpy_records() {
  std::memcpy(F().records_copy.data(), F().records.data(), F().records.size() * sizeof(D3DLVERTEX));
  return 0;
}
}

static void BM_MD2LoadSydney_AllFrames(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestrane_bench_md2_load());
  state.counters["decoded_vertices"] = F().model.FrameCount * F().model.VertexCount;
}
BENCHMARK(BM_MD2LoadSydney_AllFrames);

static void BM_AssimpMD2Sydney_FrameZero(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kestrane_bench_assimp_load());
}
BENCHMARK(BM_AssimpMD2Sydney_FrameZero);

static void BM_GetBlendedPositions(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrane_bench_blended_positions());
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_vertex"] = benchmark::Counter(static_cast<double>(state.iterations()) * F().model.VertexCount,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetBlendedPositions);

static void BM_GetFramePositions(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrane_bench_frame_positions());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_GetFramePositions);

static void BM_MemcpyPositions_24KB(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrane_bench_memcpy_positions());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(F().positions.size() * sizeof(D3DVECTOR)));
}
BENCHMARK(BM_MemcpyPositions_24KB);

static void BM_MemcpyRecords_64KB(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrane_bench_memcpy_records());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(F().records.size() * sizeof(D3DLVERTEX)));
}
BENCHMARK(BM_MemcpyRecords_64KB);

int main(int argc, char** argv) {
  // --driver=NAME,N: run one operation N times (after one warm-up call) and exit.
  const int driven = bench::RunDriver(argc, argv,
                                      {{"md2_load", kestrane_bench_md2_load},
                                       {"assimp_load", kestrane_bench_assimp_load},
                                       {"blended_positions", kestrane_bench_blended_positions},
                                       {"frame_positions", kestrane_bench_frame_positions},
                                       {"memcpy_positions", kestrane_bench_memcpy_positions},
                                       {"memcpy_records", kestrane_bench_memcpy_records}},
                                      [] { (void)F(); });
  if (driven >= 0) return driven;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
