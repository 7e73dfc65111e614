// Floors and ceilings of freedoom2 MAP01, beside a yardstick in the same run:
//  (a) every sector's outline chained, its holes joined, cut into convex
//      pieces and laid out as strips and triangle batches
//      (BuildSectorSurfaces), against GLU's tessellator (gluTess*, odd winding,
//      triangles only) given the same sectors' loops as contours.
//  (b) a viewer frame of walking MAP01 (TMapWalk: a 60th of a second of Up
//      with a turn of 3 degrees, then the fall), against what a frame of the
//      free flight looks up: the sector under the camera in the whole map.
// Instruction counts under callgrind, one operation per run:
//   valgrind --tool=callgrind --toggle-collect='kestrane_bench_*'
//     bench_maps --driver=floors,20
// (operations: floors, glu).
#include <GL/glu.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archives/doom_geometry.h"
#include "archives/doom_map.h"
#include "archives/game_wad.h"
#include "archives/map_walk.h"

using namespace kestrane;

namespace {

const char* kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

struct MapFloors {
  TDoomMap map;
  std::vector<TMapEdge> edges;
  // Per sector, its loops as GLU contours (x, y, 0 per corner).
  std::vector<std::vector<std::vector<GLdouble>>> contours;
  bool ok = false;

  MapFloors() {
    if (!std::filesystem::exists(kFreedoom2)) return;
    map = ReadDoomMap(kFreedoom2, "MAP01", DetectWadKind(kFreedoom2));
    MergeVertices(map);
    edges = BuildEdgeList(map);
    contours.resize(map.sectors.size());
    for (size_t s = 0; s < map.sectors.size(); ++s) {
      std::vector<TMapEdge> tagged;
      for (const TMapEdge& e : edges)
        if (e.sector == static_cast<int32_t>(s)) tagged.push_back(e);
      const std::vector<TMapEdge> chain = ChainEdges(tagged);
      for (size_t k = 0; k < chain.size(); ++k) {
        if (k == 0 || chain[k].loop != chain[k - 1].loop) contours[s].emplace_back();
        const TMapVertex& p = map.vertices[static_cast<size_t>(chain[k].start)];
        contours[s].back().insert(contours[s].back().end(), {double(p.x), double(p.y), 0.0});
      }
    }
    ok = true;
  }
};

MapFloors& Floors() {
  static MapFloors f;
  return f;
}

size_t g_glu_vertices = 0;
void GLAPIENTRY OnVertex(void*) { ++g_glu_vertices; }
void GLAPIENTRY OnEdgeFlag(GLboolean) {}
void GLAPIENTRY OnCombine(GLdouble c[3], void* [4], GLfloat[4], void** out) {
  // Outlines that touch themselves need a new vertex now and then; one
  // scratch point serves, the benchmark only counts.
  static GLdouble scratch[3];
  std::memcpy(scratch, c, sizeof scratch);
  *out = scratch;
}

}  // namespace

extern "C" __attribute__((noinline)) size_t kestrane_bench_floors() {
  MapFloors& f = Floors();
  size_t positions = 0;
  for (const TSectorGeometry& g : BuildAllSectorSurfaces(f.map, f.edges))
    for (const TMapFlatBatch& b : g.batches) positions += b.vertices.size();
  return positions;
}

extern "C" __attribute__((noinline)) size_t kestrane_bench_glu() {
  MapFloors& f = Floors();
  g_glu_vertices = 0;
  GLUtesselator* tess = gluNewTess();
  gluTessProperty(tess, GLU_TESS_WINDING_RULE, GLU_TESS_WINDING_ODD);
  gluTessCallback(tess, GLU_TESS_VERTEX, reinterpret_cast<void(GLAPIENTRY*)()>(OnVertex));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG, reinterpret_cast<void(GLAPIENTRY*)()>(OnEdgeFlag));
  gluTessCallback(tess, GLU_TESS_COMBINE, reinterpret_cast<void(GLAPIENTRY*)()>(OnCombine));
  gluTessNormal(tess, 0, 0, 1);
  for (auto& sector : f.contours) {
    if (sector.empty()) continue;
    gluTessBeginPolygon(tess, nullptr);
    for (auto& contour : sector) {
      gluTessBeginContour(tess);
      for (size_t k = 0; k + 2 < contour.size(); k += 3) gluTessVertex(tess, &contour[k], &contour[k]);
      gluTessEndContour(tess);
    }
    gluTessEndPolygon(tess);
  }
  gluDeleteTess(tess);
  return g_glu_vertices;
}

static void BM_MapFloors(benchmark::State& state) {
  if (!Floors().ok) {
    state.SkipWithError("freedoom2.wad is missing");
    return;
  }
  size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = kestrane_bench_floors());
  state.counters["positions"] = static_cast<double>(n);
}
BENCHMARK(BM_MapFloors)->Unit(benchmark::kMicrosecond);

static void BM_GluTessFloors(benchmark::State& state) {
  if (!Floors().ok) {
    state.SkipWithError("freedoom2.wad is missing");
    return;
  }
  size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(n = kestrane_bench_glu());
  state.counters["positions"] = static_cast<double>(n);
}
BENCHMARK(BM_GluTessFloors)->Unit(benchmark::kMicrosecond);

// A walk of 100 frames from MAP01's start, turning as it goes (it meets
// walls and slides along them); the time is per frame.
static void BM_WalkFrames(benchmark::State& state) {
  if (!Floors().ok) {
    state.SkipWithError("freedoom2.wad is missing");
    return;
  }
  static const TDoomMap map = ReadDoomMap(kFreedoom2, "MAP01", DetectWadKind(kFreedoom2));
  static const TMapWalk walk(map);
  const TMapThing* start = FindPlayerStart(map);
  for (auto _ : state) {
    TWalkState s{static_cast<double>(start->x), static_cast<double>(start->y), 0, 0};
    s.z = walk.Probe(s.x, s.y, 0).floor;
    for (int frame = 0; frame < 100; ++frame) {
      const double a = frame * 3.0 * 3.14159265358979 / 180;
      walk.Move(s, 192.0 / 60 * std::cos(a), 192.0 / 60 * std::sin(a));
      walk.Fall(s, 1.0 / 60);
    }
    benchmark::DoNotOptimize(s.x);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_WalkFrames)->Unit(benchmark::kMicrosecond);

static void BM_FlightSectorLookups(benchmark::State& state) {
  if (!Floors().ok) {
    state.SkipWithError("freedoom2.wad is missing");
    return;
  }
  static const TDoomMap map = ReadDoomMap(kFreedoom2, "MAP01", DetectWadKind(kFreedoom2));
  const TMapThing* start = FindPlayerStart(map);
  for (auto _ : state) {
    int sector = 0;
    for (int frame = 0; frame < 100; ++frame) sector += SectorAt(map, start->x + frame, start->y);
    benchmark::DoNotOptimize(sector);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_FlightSectorLookups)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // --driver=NAME,N: run one operation N times (after one warm-up call) and exit.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--driver=", 9) != 0) continue;
    std::string spec = argv[i] + 9;
    const size_t comma = spec.find(',');
    const std::string name = spec.substr(0, comma);
    const int n = comma == std::string::npos ? 1 : std::atoi(spec.c_str() + comma + 1);
    size_t (*op)() = name == "floors" ? kestrane_bench_floors : name == "glu" ? kestrane_bench_glu : nullptr;
    if (!op || !Floors().ok) {
      std::fprintf(stderr, "unknown operation or missing WAD: %s\n", name.c_str());
      return 2;
    }
    size_t r = op();
    for (int k = 0; k < n; ++k) r += op();
    std::printf("%s x %d: %zu\n", name.c_str(), n, r);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
