// The actor's per-frame work (pose refresh from the model plus
// TransformVertices) per vertex, beside a plain copy of the same bytes, and
// one offscreen frame of the viewer's scene at 640 x 480 on the GL device.
// Compare ratios within one run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/hooks.h"
#include "core/paths.h"
#include "images/picture_formats.h"
#include "models/model.h"
#include "platform/gl/egl_surface.h"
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
    actor = static_cast<TD3DActor*>(scene.AddObject(kKindActor, SydneyInfo()));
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
  TD3DScene scene(&surface, false);
  SetUpViewerDevice(surface);
  auto* actor = static_cast<TD3DActor*>(scene.AddObject(kKindActor, SydneyInfo()));
  scene.AddObject(kKindQuadrangle, ViewerFloorInfo(ViewerFloorHeight(*actor->Model, actor->Current.Scale)));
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

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
