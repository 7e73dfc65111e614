// Frame rendering and the view of TD3DScene: one frame on the device, the
// camera applied as view and world transforms, lighting again when the view
// says so, and the draw orders (by distance, id or texture).
#include <algorithm>

#include "core/hooks.h"
#include "core/scope_guard.h"
#include "scene/map_drawing.h"
#include "scene/map_sky.h"
#include "scene/map_things.h"
#include "scene/scene.h"

namespace kestrane {

// Draws one frame of the scene on its Direct3D 7 device and keeps the view transforms, lighting
// and draw order current. A frame runs timing, then ApplyView (for a top-level scene, the nested
// scenes' first), then the actions. A top-level scene then adds the clear, fill mode, BeginScene,
// sky behind, objects, sky, map things and EndScene. ApplyView chooses from the Dirty flags
// between rotation, position or both, re-sorting objects far to near at most once per
// UpdateInterval and relighting when the Lights flag is set. Only a top-level scene touches the
// device transforms or the scene bracket.
void TD3DScene::RenderFrame(COLORREF color) {
  const bool top = !IsNested;
  IDirect3DDevice7* dev = DXDraw ? DXDraw->D3DDevice7() : nullptr;
  bool began = false;
  try {
    const double t = SceneTime();
    // With equal times the elapsed time below would be zero; the previous time moves back a
    // millisecond so the divisions stay finite.
    if (t == LastFrameTime) LastFrameTime -= 0.001;
    D3DVECTOR d;
    VectorSub(Position, PrevPosition, d);
    CameraSpeed = VectorLength(d) / (t - LastFrameTime);
    SyncObjectClocks();
    if (top)
      for (auto& [name, obj] : NestedScenes) obj->ApplyView();
    ApplyView();
    // Indexed, with the size read on every pass, so actions added while others execute also run
    // this frame.
    for (size_t i = 0; i < Actions.size(); ++i) Actions[i]->Execute();
    if (top) {
      // Averages the instant rate with the previous value: a 20 ms frame gives 50, and with 60
      // before, the result is 55.
      FrameRate = (1 / (t - LastFrameTime) + FrameRate) / 2;
      if (dev) {
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);
        D3DRECT r{0, 0, DXDraw->SurfaceWidth(), DXDraw->SurfaceHeight()};
        uint32_t flags = D3DCLEAR_TARGET | (DXDraw->ZBuffer() ? D3DCLEAR_ZBUFFER : 0);
        dev->Clear(1, &r, flags, ColorToRGBA(color, 0), 1.0f, 0);
        const uint32_t fill = RenderMode == TRenderMode::Wireframe ? D3DFILL_WIREFRAME
                              : RenderMode == TRenderMode::Points  ? D3DFILL_POINT
                                                                   : D3DFILL_SOLID;
        dev->SetRenderState(D3DRENDERSTATE_FILLMODE, fill);
      }
      BeforeSceneDraw();
      InScene = true;
      if (dev) {
        dev->BeginScene();
        began = true;
      }
    }
    {
      // Whatever a drawing step raises, the device must not stay inside
      // a scene: EndScene runs on the way out.
      TScopeGuard end{[&] {
        if (top) {
          // Only the scene that called BeginScene ends it; a nested scene's frame never opens or
          // closes the bracket.
          if (began) dev->EndScene();
          began = false;
          InScene = false;
        }
      }};
      if (top && dev) DrawMapSkyBehind(*dev, ColorToRGBA(color, 0));
      DrawObjects();
      if (top && dev) DrawMapSky(*dev, ColorToRGBA(color, 0));
      if (top && dev && MapThings && ShowMapThings) {
        D3DVECTOR eye, turn;
        GetPosition(eye);
        GetRotation(turn);
        MapThings->Draw(*dev, eye, turn);
      }
    }
    if (top) AfterSceneDraw();
    LastFrameTime = t;
  } catch (const std::exception& e) {
    // The frame ends here; LastFrameTime keeps its value. A step that fails
    // usually fails every frame: the first failure is logged, once per scene.
    InScene = false;
    if (!DrawFailureLogged) LogMessage(std::string("a scene frame failed: ") + e.what());
    DrawFailureLogged = true;
  }
}

bool TD3DScene::MapSkyDrawn() const {
  return MapSky && RenderMode != TRenderMode::Wireframe && RenderMode != TRenderMode::Points;
}

// Before the objects, round the eye, only for an eye flying out of its
// sector's space: drawn with no world transform, which is put back for them.
void TD3DScene::DrawMapSkyBehind(IDirect3DDevice7& dev, D3DCOLOR clear) {
  D3DVECTOR eye;
  GetPosition(eye);
  if (!MapSkyDrawn() || !MapSky->OutsideItsSector(eye)) return;
  D3DMATRIX identity;
  IdentityMatrix(identity);
  dev.SetTransform(D3DTRANSFORMSTATE_WORLD, identity);
  dev.SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  MapSky->DrawBehind(dev, eye, clear);
  ApplyViewPosition();
}

// The sky after the map's walls and flats, where nothing nearer is: painted
// by direction, with the world transform at the eye. With no sky surface in
// view it is not drawn at all.
void TD3DScene::DrawMapSky(IDirect3DDevice7& dev, D3DCOLOR clear) {
  D3DVECTOR eye, turn;
  GetPosition(eye);
  GetRotation(turn);
  if (!MapSkyDrawn() || !MapSky->InView(eye, turn)) return;
  ApplyViewPosition();
  dev.SetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, 0);
  // The map drawing's visibility goes to the sky only when it culls; otherwise the sky gets null.
  const TBspVisibility* seen = MapDrawing && MapDrawing->Culls() ? MapDrawing->Visibility() : nullptr;
  MapSky->Draw(dev, eye, seen, clear);
}

void TD3DScene::RenderThreaded(bool flag) {
  ThreadedDraw = flag;
  // Reset to false, not to the previous value, even when DoDraw throws.
  TScopeGuard reset{[&] { ThreadedDraw = false; }};
  DoDraw();
}

// A nested scene with a parent follows its parent, so the flag of the scene at the top of the
// chain decides.
bool TD3DScene::IsThreadedDraw() { return (IsNested && Parent) ? Parent->IsThreadedDraw() : ThreadedDraw; }

bool TD3DScene::InSceneNow() {
  TD3DScene* s = this;
  while (s->Parent) s = s->Parent;
  return s->InScene;
}

void TD3DScene::BeforeSceneDraw() {
  for (auto& [name, obj] : NestedScenes) obj->BeforeSceneDraw();
}

void TD3DScene::AfterSceneDraw() {
  for (auto& [name, obj] : NestedScenes) obj->AfterSceneDraw();
}

void TD3DScene::Prepare() {
  for (int i = Objects.Count() - 1; i >= 0; --i)
    if (auto* s = dynamic_cast<TD3DScene*>(Objects.Object(i))) s->Prepare();
  RebuildSceneLinks();
  Relight();
  FrameRate = 0;
}

void TD3DScene::DrawObjects() {
  if (Hidden) return;
  // A map drawing that returns true has drawn the objects itself, and the list loop is skipped.
  if (MapDrawing && MapDrawing->DrawObjects(*this)) return;
  for (int i = 0; i < Objects.Count(); ++i) {
    TD3DObject* o = Objects.Object(i);
    if (!o->Hidden) o->Draw();
  }
}

void TD3DScene::UpdateNested() {
  auto lights = LightList();
  for (auto& [name, obj] : NestedScenes) {
    obj->UpdateNested();
    obj->ApplyLights(lights);
  }
}

void TD3DScene::ApplyViewRotation() {
  IDirect3DDevice7* dev = DXDraw ? DXDraw->D3DDevice7() : nullptr;
  if (!dev || IsNested) return;
  D3DVECTOR r;
  GetRotation(r);
  D3DMATRIX m;
  RotationMatrix(m, r.x, r.y, r.z, 0.75f);
  m._44 = NearDistance;
  dev->SetTransform(D3DTRANSFORMSTATE_VIEW, m);
}

void TD3DScene::ApplyViewPosition() {
  IDirect3DDevice7* dev = DXDraw ? DXDraw->D3DDevice7() : nullptr;
  if (!dev || IsNested) return;
  D3DVECTOR p;
  GetPosition(p);
  D3DMATRIX m;
  IdentityMatrix(m);
  // The world transform is a translation by the negated eye: an eye at (10, 0, 5) puts (-10, 0,
  // -5) in the fourth row, moving the eye to the origin.
  m._41 = -p.x;
  m._42 = -p.y;
  m._43 = -p.z;
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD, m);
}

void TD3DScene::ApplyView() {
  if (Dirty == TViewDirty::None) return;
  const double t = SceneTime();
  // The Lights flag is left out when choosing the case; Relight handles it at the end.
  const TViewDirty d = Dirty & ~TViewDirty::Lights;
  const bool top = !IsNested;
  auto sort_step = [&] {
    if (t - LastSortTime > UpdateInterval) {
      // Only with NearDistance 0, and no more than once per UpdateInterval.
      if (NearDistance == 0) SortByDistance();
      LastSortTime = t;
    }
  };
  if (d == TViewDirty::Rotation) {
    UpdateNested();
    // A pure rotation changes no distances, so no sort is done, but the sort clock still moves on
    // once the interval has passed.
    if (t - LastSortTime > UpdateInterval) LastSortTime = t;
    if (top) ApplyViewRotation();
  } else if (d == TViewDirty::Position) {
    UpdateNested();
    sort_step();
    if (top) ApplyViewPosition();
  } else {
    UpdateNested();
    sort_step();
    if (top) {
      ApplyViewRotation();
      ApplyViewPosition();
    }
  }
  if (Has(Dirty, TViewDirty::Lights)) Relight();
  Dirty = TViewDirty::None;
}

void TD3DScene::RefreshView() {
  InvalidateView();
  ApplyView();
}

void TD3DScene::Relight() {
  for (auto& l : Lights)
    for (auto& [name, obj] : Objects) obj->ApplyLight(*l);
  Dirty &= ~TViewDirty::Lights;
}

namespace {
template <class Less>
void SortObjects(TNameObjectList<TD3DObject>& list, Less less) {
  // Sorted through a copy of name and pointer pairs, then the list is permuted to match by
  // exchanges; the stable sort keeps equal keys in their previous order.
  std::vector<std::pair<std::string, TD3DObject*>> v;
  for (auto& [name, obj] : list) v.emplace_back(name, obj.get());
  std::stable_sort(v.begin(), v.end(), [&](auto& a, auto& b) { return less(a, b); });
  for (size_t i = 0; i < v.size(); ++i) {
    // Positions before i already hold their sorted objects, so the one wanted for i is found at i
    // or later and swapped in.
    int j = list.IndexOfObject(v[i].second);
    if (j != static_cast<int>(i)) list.Exchange(static_cast<int>(i), j);
  }
}
}  // namespace

void TD3DScene::SortByDistance() {
  D3DVECTOR p, o;
  GetPosition(p);
  GetNestedOffset(o);
  // The eye is taken relative to the nested offset, so distances are in the scene's own
  // coordinates.
  VectorSub(p, o, p);
  for (auto& [name, obj] : Objects) obj->UpdateDistance(p);
  SortObjects(Objects, [](auto& a, auto& b) { return a.second->Distance > b.second->Distance; });
}

void TD3DScene::SortById() {
  // Does nothing when NearDistance is 0, the case in which ApplyView sorts by distance.
  if (NearDistance == 0) return;
  SortObjects(Objects, [](auto& a, auto& b) { return a.second->Id() < b.second->Id(); });
}

void TD3DScene::SortByTexture() {
  if (NearDistance == 0) return;
  SortObjects(Objects, [](auto& a, auto& b) { return a.second->Name() < b.second->Name(); });
}

float TD3DScene::UpdateDistance(const D3DVECTOR& p) {
  if (Objects.Count() == 0) return 0;
  SortByDistance();
  // A nested scene's distance is from p to its offset; a top-level scene reports 0.
  if (IsNested) {
    D3DVECTOR d;
    VectorSub(p, Info.Offset, d);
    Distance = VectorLength(d);
  } else {
    Distance = 0;
  }
  return Distance;
}
}  // namespace kestrane
