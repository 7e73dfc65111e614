// A game map as the viewer shows it, each figure beside its yardstick in the
// same run (the machine is shared: compare ratios, not times):
//   Frame/*          one more frame at 640 x 480 from MAP01's player start,
//                    drawn by what is in view and drawn whole, beside a frame
//                    of sydney (the viewer's model scene);
//   SceneCpu/*       the engine's own processor time per MAP01 frame: the same
//                    frame on a device that does nothing, beside sydney's;
//   Overdraw/*       fragments rasterized per pixel of the view (a stencil
//                    count of every fragment reaching the tests) at the start
//                    and over a fixed walk of 100 places (MAP01's things in
//                    order, each looking along its angle);
//   AllMaps          every map of freedoom2 at its player start: frame time
//                    beside its line count and sydney's frame, printed as a
//                    table, with the slope of time against lines.
// Before and after: the "whole" rows set the map's drawing aside, so every
// wall and flat is drawn, as before the BSP was used (the vertex buffers stay).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <numbers>
#include <vector>

#include "archives/doom_map.h"
#include "archives/game_wad.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "images/picture_formats.h"
#include "platform/gl/egl_surface.h"
#include "scene/doom_map_import.h"
#include "scene/scene.h"
#include "scene/viewer_setup.h"

namespace kestrane {
namespace {

const char* kModel = "/usr/share/assimp/models/MD2/sydney.md2";
const char* kSkin = "/usr/share/assimp/models/MD2/sydney.bmp";
const char* kFreedoom2 = "/usr/share/games/doom/freedoom2.wad";
constexpr int kW = 640, kH = 480;
double g_now = 0;

struct TClock {
  TClock() {
    RegisterPictureFormats();
    SetClockOverride([] { return g_now; });
  }
  ~TClock() { SetClockOverride(nullptr); }
};

void AddSydney(TD3DScene& scene) {
  TD3DActorInfo info = ViewerActorInfo();
  info.ModelName = kModel;
  info.Textures[0] = kSkin;
  info.UpdateRate = 100;
  auto* actor = static_cast<TD3DActor*>(scene.AddObject(info));
  scene.AddObject(ViewerFloorInfo(ViewerFloorHeight(*actor->Model, actor->Current.Scale)));
  scene.RefreshView();
}

// As the viewer and render-scene show a map: with its sky and things.
void LoadMap(TD3DScene& scene, const std::string& map) {
  scene.WantMapScenery = true;
  scene.LoadFromWad(kFreedoom2, map);
  TMapView view;
  MapPlayerView(kFreedoom2, map, kMapImportScale, view);
  scene.InitPosition(view.position);
  scene.InitRotation(view.rotation);
  scene.RefreshView();
}

// Whole: the map's drawing set aside for the scene's life.
struct TWhole {
  TWhole(TD3DScene& s, bool whole) : scene(s) {
    if (whole) aside = std::move(scene.MapDrawing);
  }
  ~TWhole() {
    if (aside) scene.MapDrawing = std::move(aside);
  }
  TD3DScene& scene;
  std::unique_ptr<TMapDrawing> aside;
};

bool Inputs(benchmark::State& state) {
  if (!FileExists(kModel)) {
    state.SkipWithError("assimp-testmodels is not installed");
    return false;
  }
  if (!FileExists(kFreedoom2)) {
    state.SkipWithError("freedoom is not installed");
    return false;
  }
  return true;
}

// ---- (a) one more frame, waited for

// The driver compiles a shader for each new combination of states the first
// time it is drawn (llvmpipe: tens of milliseconds each); a second of frames
// before timing keeps those out of the per-frame figure.
void WarmUp(TD3DScene& scene, TEGLOffscreenSurface& surface) {
  for (int i = 0; i < 60; ++i) {
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
    surface.Flip();
  }
}

void BM_FrameSydney(benchmark::State& state) {
  if (!Inputs(state)) return;
  TClock clock;
  TEGLOffscreenSurface surface(kW, kH);
  TD3DScene scene(&surface);
  SetUpViewerDevice(surface);
  AddSydney(scene);
  WarmUp(scene, surface);
  for (auto _ : state) {
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
    surface.Flip();
  }
}
BENCHMARK(BM_FrameSydney)->Name("Frame/sydney")->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FrameMap01(benchmark::State& state) {
  if (!Inputs(state)) return;
  TClock clock;
  TEGLOffscreenSurface surface(kW, kH);
  TD3DScene scene(&surface);
  SetUpViewerDevice(surface);
  LoadMap(scene, "MAP01");
  TWhole whole(scene, state.range(0) == 1);
  WarmUp(scene, surface);
  for (auto _ : state) {
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
    surface.Flip();
  }
}
BENCHMARK(BM_FrameMap01)
    ->Name("Frame/MAP01")
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// ---- (b) the engine's own processor time: a device that draws nothing

class TNullDevice : public IDirect3DDevice7 {
 public:
  void BeginScene() override {}
  void EndScene() override {}
  void Clear(uint32_t, const D3DRECT*, uint32_t, D3DCOLOR, float, uint32_t) override {}
  void SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX&) override {}
  void SetViewport(const D3DVIEWPORT7&) override {}
  void SetMaterial(const D3DMATERIAL7&) override {}
  void SetRenderState(D3DRENDERSTATETYPE, uint32_t) override {}
  void SetTextureStageState(uint32_t, D3DTEXTURESTAGESTATETYPE, uint32_t) override {}
  void SetTexture(uint32_t, TDirect3DTexture2*) override {}
  void DrawPrimitive(D3DPRIMITIVETYPE, uint32_t, const void* v, uint32_t n, uint32_t) override {
    benchmark::DoNotOptimize(v);
    benchmark::DoNotOptimize(n);
  }
  std::unique_ptr<TVertexBuffer> CreateVertexBuffer(uint32_t capacity) override {
    auto vb = std::make_unique<TVertexBuffer>();
    vb->device_serial = 1;
    vb->capacity = capacity;
    return vb;
  }
  bool OwnsVertexBuffer(const TVertexBuffer& vb) const override { return vb.device_serial == 1; }
  void DrawPrimitiveVB(D3DPRIMITIVETYPE, TVertexBuffer&, const uint32_t* f, const uint32_t*, uint32_t n,
                       uint32_t) override {
    benchmark::DoNotOptimize(f);
    benchmark::DoNotOptimize(n);
  }
};

class TNullDXDraw : public TDXDraw {
 public:
  int SurfaceWidth() const override { return kW; }
  int SurfaceHeight() const override { return kH; }
  bool CanDraw() const override { return true; }
  void Flip() override {}
  bool ZBuffer() const override { return true; }
  IDirect3DDevice7* D3DDevice7() const override { return const_cast<TNullDevice*>(&device_); }

 private:
  TNullDevice device_;
};

void BM_SceneCpuSydney(benchmark::State& state) {
  if (!Inputs(state)) return;
  TClock clock;
  TNullDXDraw dx;
  TD3DScene scene(&dx);
  SetUpViewerDevice(dx);
  AddSydney(scene);
  for (auto _ : state) {
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
  }
}
BENCHMARK(BM_SceneCpuSydney)->Name("SceneCpu/sydney")->Unit(benchmark::kMicrosecond);

void BM_SceneCpuMap01(benchmark::State& state) {
  if (!Inputs(state)) return;
  TClock clock;
  TNullDXDraw dx;
  TD3DScene scene(&dx);
  SetUpViewerDevice(dx);
  LoadMap(scene, "MAP01");
  TWhole whole(scene, state.range(0) == 1);
  for (auto _ : state) {
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
  }
}
BENCHMARK(BM_SceneCpuMap01)->Name("SceneCpu/MAP01")->ArgName("whole")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- (c) overdraw: every fragment that reaches the stencil test adds one

class TStencilCount {
 public:
  explicit TStencilCount(TEGLOffscreenSurface& surface) : surface_(surface) {
    glGenFramebuffers(1, &fbo_);
    glGenRenderbuffers(2, rb_);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kW, kH);
    glBindRenderbuffer(GL_RENDERBUFFER, rb_[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kW, kH);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb_[0]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb_[1]);
    surface_.Device()->SetFramebuffer(fbo_);
  }
  ~TStencilCount() {
    glDisable(GL_STENCIL_TEST);
    glDeleteFramebuffers(1, &fbo_);
    glDeleteRenderbuffers(2, rb_);
  }
  // Fragments per pixel of one frame of scene.
  double Frame(TD3DScene& scene) {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClear(GL_STENCIL_BUFFER_BIT);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, 0xFF);
    glStencilOp(GL_INCR, GL_INCR, GL_INCR);
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
    glFinish();
    std::vector<uint8_t> s(static_cast<size_t>(kW) * kH);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kW, kH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, s.data());
    glDisable(GL_STENCIL_TEST);
    double sum = 0;
    for (uint8_t v : s) sum += v;
    return sum / s.size();
  }

 private:
  TEGLOffscreenSurface& surface_;
  GLuint fbo_ = 0, rb_[2] = {0, 0};
};

// The fixed walk: MAP01's things in order (round again when fewer than 100),
// each place 41 units over its sector's floor, looking along its angle.
std::vector<std::pair<D3DVECTOR, D3DVECTOR>> Walk() {
  const TDoomMap map = ReadDoomMap(kFreedoom2, "MAP01", DetectWadKind(kFreedoom2));
  std::vector<std::pair<D3DVECTOR, D3DVECTOR>> walk;
  for (size_t i = 0; walk.size() < 100 && !map.things.empty(); ++i) {
    const TMapThing& t = map.things[i % map.things.size()];
    const int s = SectorAt(map, t.x, t.y);
    if (s < 0) continue;
    walk.push_back({MapToScene(t.x, t.y, map.sectors[static_cast<size_t>(s)].floor + 41, kMapImportScale),
                    MakeVector(0, static_cast<float>(std::numbers::pi / 2 - t.angle * std::numbers::pi / 180), 0)});
  }
  return walk;
}

void BM_Overdraw(benchmark::State& state) {
  if (!Inputs(state)) return;
  TClock clock;
  TEGLOffscreenSurface surface(kW, kH);
  TD3DScene scene(&surface);
  SetUpViewerDevice(surface);
  LoadMap(scene, "MAP01");
  TWhole whole(scene, state.range(0) == 1);
  TStencilCount count(surface);
  const auto walk = Walk();
  double start = 0, walked = 0;
  for (auto _ : state) {
    LoadMap(scene, "MAP01");
    TWhole again(scene, state.range(0) == 1);
    start = count.Frame(scene);
    walked = 0;
    for (const auto& [at, turn] : walk) {
      scene.InitPosition(at);
      scene.InitRotation(turn);
      scene.RefreshView();
      walked += count.Frame(scene);
    }
    walked /= walk.empty() ? 1 : walk.size();
  }
  state.counters["at_start"] = start;
  state.counters["walk_mean"] = walked;
  state.counters["walk_places"] = static_cast<double>(walk.size());
}
BENCHMARK(BM_Overdraw)
    ->Name("Overdraw/MAP01")
    ->ArgName("whole")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- (d) every map of freedoom2 beside sydney

double MsPerFrame(TD3DScene& scene, TEGLOffscreenSurface& surface, int frames) {
  for (int i = 0; i < 3; ++i) {  // buffers and textures uploaded first
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
    surface.Flip();
  }
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    g_now += 1.0 / 60;
    scene.RenderFrame(0);
    surface.Flip();
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / frames;
}

void BM_AllMaps(benchmark::State& state) {
  if (!Inputs(state)) return;
  TClock clock;
  std::vector<std::string> maps;
  {
    TGameWad wad(kFreedoom2);
    for (int i = 0; i < wad.Count(); ++i)
      if (IsMapMarker(LumpName(wad.Lump(i).name))) maps.push_back(LumpName(wad.Lump(i).name));
  }
  constexpr int kFrames = 30;
  double worst = 0, slope = 0;
  for (auto _ : state) {
    TEGLOffscreenSurface surface(kW, kH);
    SetUpViewerDevice(surface);
    double sydney;
    {
      TD3DScene scene(&surface);
      AddSydney(scene);
      sydney = MsPerFrame(scene, surface, kFrames);
    }
    std::printf("%-6s %6s %9s %9s %8s %7s %8s\n", "map", "lines", "ms", "x sydney", "whole x", "ranges", "polygons");
    std::vector<std::pair<double, double>> points;
    for (const std::string& m : maps) {
      TD3DScene scene(&surface);
      LoadMap(scene, m);
      const double ms = MsPerFrame(scene, surface, kFrames);
      double whole_ms;
      {
        TWhole whole(scene, true);
        whole_ms = MsPerFrame(scene, surface, kFrames);
      }
      const TDoomMap map = ReadDoomMap(kFreedoom2, m, DetectWadKind(kFreedoom2));
      const int ranges = scene.MapDrawing ? scene.MapDrawing->LastRangesDrawn() : 0;
      const int polygons = scene.MapDrawing ? scene.MapDrawing->LastPolygonsDrawn() : 0;
      std::printf("%-6s %6zu %9.3f %9.2f %8.2f %7d %8d\n", m.c_str(), map.lines.size(), ms, ms / sydney,
                  whole_ms / sydney, ranges, polygons);
      points.push_back({static_cast<double>(map.lines.size()), ms / sydney});
      worst = std::max(worst, ms / sydney);
    }
    // Least-squares slope of the ratio against the line count, per 1000 lines.
    double mx = 0, my = 0;
    for (auto [x, y] : points) mx += x, my += y;
    mx /= points.size(), my /= points.size();
    double sxy = 0, sxx = 0;
    for (auto [x, y] : points) sxy += (x - mx) * (y - my), sxx += (x - mx) * (x - mx);
    slope = sxx > 0 ? 1000 * sxy / sxx : 0;
    std::printf("sydney %.3f ms; worst map %.2f x sydney; slope %.3f x sydney per 1000 lines\n", sydney, worst, slope);
  }
  state.counters["worst_x_sydney"] = worst;
  state.counters["slope_per_1000_lines"] = slope;
}
BENCHMARK(BM_AllMaps)->Name("AllMaps/freedoom2")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kestrane

BENCHMARK_MAIN();
