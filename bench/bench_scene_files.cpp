// Scene streams on a real map: freedoom2 MAP01 imported from the game WAD
// (the yardstick: geometry and textures made from the map), beside saving
// that scene to memory and loading it back (textures again from the WAD by
// their entry references), and the load of the geometry alone (no texture
// names). Compare ratios within one run.
#include <benchmark/benchmark.h>

#include "core/stream.h"
#include "images/picture_formats.h"
#include "scene/recording_device.h"
#include "scene/scene.h"

namespace kestrane {
namespace {

const char* kMap01 = "->/usr/share/games/doom/freedoom2.wad::MAP01";

void BM_ImportMap01(benchmark::State& state) {
  RegisterPictureFormats();
  TRecordingDXDraw dx;
  TD3DScene scene(&dx);
  for (auto _ : state) {
    scene.LoadFromAny(kMap01);
    benchmark::DoNotOptimize(scene.Objects.Count());
  }
}
BENCHMARK(BM_ImportMap01)->Unit(benchmark::kMillisecond);

void BM_SaveMap01(benchmark::State& state) {
  RegisterPictureFormats();
  TRecordingDXDraw dx;
  TD3DScene scene(&dx);
  scene.LoadFromAny(kMap01);
  for (auto _ : state) {
    TMemoryStream m;
    scene.SaveToStream(m);
    benchmark::DoNotOptimize(m.GetSize());
  }
}
BENCHMARK(BM_SaveMap01)->Unit(benchmark::kMillisecond);

void BM_LoadSavedMap01(benchmark::State& state) {
  RegisterPictureFormats();
  TRecordingDXDraw dx;
  TD3DScene scene(&dx);
  scene.LoadFromAny(kMap01);
  TMemoryStream m;
  scene.SaveToStream(m);
  for (auto _ : state) {
    m.SetPosition(0);
    scene.LoadFromStream(m, kSceneStreamVersion);
    benchmark::DoNotOptimize(scene.Objects.Count());
  }
  state.counters["bytes"] = static_cast<double>(m.GetSize());
}
BENCHMARK(BM_LoadSavedMap01)->Unit(benchmark::kMillisecond);

void BM_LoadSavedMap01GeometryOnly(benchmark::State& state) {
  RegisterPictureFormats();
  TRecordingDXDraw dx;
  TD3DScene scene(&dx);
  scene.LoadFromAny(kMap01);
  for (auto& [name, obj] : scene.Objects)
    if (auto* p = dynamic_cast<TD3DPolygon*>(obj.get())) p->Info.Textures = TTextureNames{};
  TMemoryStream m;
  scene.SaveToStream(m);
  for (auto _ : state) {
    m.SetPosition(0);
    scene.LoadFromStream(m, kSceneStreamVersion);
    benchmark::DoNotOptimize(scene.Objects.Count());
  }
}
BENCHMARK(BM_LoadSavedMap01GeometryOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
