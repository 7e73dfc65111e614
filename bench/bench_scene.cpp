// The actor's per-frame work (pose refresh from the model plus
// TransformVertices) per vertex, beside a plain copy of the same bytes, and
// one offscreen frame of the viewer's scene at 640 x 480 on the GL device.
// Doom maps: the whole import of freedoom2 MAP01 and of all its 32 maps
// (textures included), and one frame of MAP01 from the player start at
// 640 x 480 beside the sydney frame, with the draw calls of one frame.
// Compare ratios within one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "archives/doom_map.h"
#include "archives/game_wad.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "images/picture_formats.h"
#include "models/model.h"
#include "platform/gl/egl_surface.h"
#include "scene/doom_map_import.h"
#include "scene/polygon.h"
#include "scene/recording_device.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"

namespace kestrane {
namespace {

const char* kModel = "/usr/share/assimp/models/MD2/sydney.md2";
const char* kSkin = "/usr/share/assimp/models/MD2/sydney.bmp";
double g_now = 0;

TD3DActorInfo SydneyInfo() {
  TD3DActorInfo info = ViewerActorInfo();
  info.ModelName = kModel;
  info.Textures[0] = kSkin;
  info.UpdateRate = 100;
  return info;
}

// A scene whose drawing component has no device: DoDraw does all of the
// actor's work except the draw call itself.
struct ActorFixture {
  ActorFixture() : scene(&dx) {
    RegisterPictureFormats();
    SetClockOverride([] { return g_now; });
    dx.Finalize();
    actor = static_cast<TD3DActor*>(scene.AddObject(SydneyInfo()));
  }
  ~ActorFixture() { SetClockOverride(nullptr); }
  TRecordingDXDraw dx;
  TD3DScene scene;
  TD3DActor* actor;
};

void BM_ActorPoseRefreshAndTransform(benchmark::State& state) {
  if (!FileExists(kModel)) return state.SkipWithError("assimp-testmodels is not installed");
  ActorFixture f;
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 60;  // every frame refreshes (UpdateRate 100, interpolated)
    f.actor->Time = t;
    f.actor->DoDraw();
    benchmark::DoNotOptimize(f.actor->Vertices.data());
  }
  state.SetItemsProcessed(state.iterations() * f.actor->VertexCount);
  state.counters["vertices"] = f.actor->VertexCount;
}
BENCHMARK(BM_ActorPoseRefreshAndTransform);

void BM_TransformVertices(benchmark::State& state) {
  if (!FileExists(kModel)) return state.SkipWithError("assimp-testmodels is not installed");
  ActorFixture f;
  for (auto _ : state) {
    f.actor->TransformVertices();
    benchmark::DoNotOptimize(f.actor->Vertices.data());
  }
  state.SetItemsProcessed(state.iterations() * f.actor->VertexCount);
}
BENCHMARK(BM_TransformVertices);

void BM_PlainCopyOfTheSameBytes(benchmark::State& state) {
  if (!FileExists(kModel)) return state.SkipWithError("assimp-testmodels is not installed");
  ActorFixture f;
  std::vector<D3DLVERTEX> out(f.actor->Vertices.size());
  for (auto _ : state) {
    std::memcpy(out.data(), f.actor->Vertices.data(), out.size() * sizeof(D3DLVERTEX));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_PlainCopyOfTheSameBytes);

// One frame of the viewer's scene, offscreen at 640 x 480, waited for.
void BM_OffscreenFrame(benchmark::State& state) {
  if (!FileExists(kModel)) return state.SkipWithError("assimp-testmodels is not installed");
  RegisterPictureFormats();
  SetClockOverride([] { return g_now; });
  TEGLOffscreenSurface surface(640, 480);
  TD3DScene scene(&surface);
  SetUpViewerDevice(surface);
  auto* actor = static_cast<TD3DActor*>(scene.AddObject(SydneyInfo()));
  scene.AddObject(ViewerFloorInfo(ViewerFloorHeight(*actor->Model, actor->Current.Scale)));
  scene.RefreshView();
  g_now = 0;
  for (auto _ : state) {
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
    surface.Flip();
  }
  SetClockOverride(nullptr);
}
BENCHMARK(BM_OffscreenFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

const char* kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";

void BM_ImportMap01(benchmark::State& state) {
  if (!FileExists(kFreedoom2)) return state.SkipWithError("freedoom is not installed");
  RegisterPictureFormats();
  int objects = 0;
  for (auto _ : state) {
    TD3DScene scene(nullptr);
    scene.LoadFromWad(kFreedoom2, "MAP01");
    objects = scene.Objects.Count();
  }
  state.counters["objects"] = objects;
}
BENCHMARK(BM_ImportMap01)->Unit(benchmark::kMillisecond);

void BM_ImportAll32MapsOfFreedoom2(benchmark::State& state) {
  if (!FileExists(kFreedoom2)) return state.SkipWithError("freedoom is not installed");
  RegisterPictureFormats();
  std::vector<std::string> maps;
  TGameWad wad(kFreedoom2);
  for (int i = 0; i < wad.Count(); ++i)
    if (IsMapMarker(LumpName(wad.Lump(i).name))) maps.push_back(LumpName(wad.Lump(i).name));
  for (auto _ : state)
    for (const std::string& m : maps) {
      TD3DScene scene(nullptr);
      scene.LoadFromWad(kFreedoom2, m);
    }
  state.counters["maps"] = static_cast<double>(maps.size());
}
BENCHMARK(BM_ImportAll32MapsOfFreedoom2)->Unit(benchmark::kMillisecond)->Iterations(2);

// MAP01 loaded into a scene drawn by dxdraw, the camera at the player start.
void LoadMap01(TD3DScene& scene) {
  scene.LoadFromWad(kFreedoom2, "MAP01");
  TMapView view;
  MapPlayerView(kFreedoom2, "MAP01", 32, view);
  scene.InitPosition(view.position);
  scene.InitRotation(view.rotation);
  scene.RefreshView();
}

// One more frame of MAP01 from the player start, offscreen at 640 x 480,
// waited for; beside it the draw calls of one frame (recorded) and the
// texture passes its polygons ask for (one per pass of each polygon).
void BM_OffscreenFrameMap01(benchmark::State& state) {
  if (!FileExists(kFreedoom2)) return state.SkipWithError("freedoom is not installed");
  RegisterPictureFormats();
  SetClockOverride([] { return g_now; });
  g_now = 0;
  int draws = 0, passes = 0, polygons = 0;
  {
    TRecordingDXDraw rec;
    rec.Device().SetKeepVertices(false);
    TD3DScene scene(&rec);
    LoadMap01(scene);
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
    draws = static_cast<int>(rec.Device().Draws().size());
    for (auto& [name, o] : scene.Objects) {
      auto* p = dynamic_cast<TD3DPolygon*>(o.get());
      if (!p || p->Hidden) continue;
      ++polygons;
      const int k = p->CurrentTexturePair();
      const int n = p->Info.Passes;
      const bool two = n >= 16 && p->TexturePairs[2 * k] != p->TexturePairs[2 * k + 1];
      passes += n >= 16 ? (two ? 2 : 1) : std::max(1, n);
    }
  }
  TEGLOffscreenSurface surface(640, 480);
  TD3DScene scene(&surface);
  SetUpViewerDevice(surface);
  LoadMap01(scene);
  for (auto _ : state) {
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
    surface.Flip();
  }
  SetClockOverride(nullptr);
  state.counters["draws_per_frame"] = draws;
  state.counters["polygon_passes"] = passes;
  state.counters["polygons"] = polygons;
}
BENCHMARK(BM_OffscreenFrameMap01)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
