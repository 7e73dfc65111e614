#include "scene/scene.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "core/core_messages.h"
#include "archives/entry_reference.h"
#include "core/hooks.h"
#include "core/paths.h"
#include "core/scope_guard.h"
#include "core/strutil.h"
#include "models/model.h"
#include "models/model_factory.h"
#include "scene/map_sky.h"
#include "scene/map_things.h"
#include "scene/model_open.h"
#include "scene/sound.h"

namespace kestrane {

// ---------------------------------------------------------------------------
// Lifetime

TSceneCaches::TSceneCaches() = default;
TSceneCaches::~TSceneCaches() = default;

TD3DScene::TD3DScene(TDXDraw* dxdraw) : TD3DScene(dxdraw, nullptr) {}

TD3DScene::TD3DScene(TNestedIn nested) : TD3DScene(nested.parent.DXDraw, &nested.parent) {}

TD3DScene::TD3DScene(TDXDraw* dxdraw, TD3DScene* parent) {
  PausedTotal = PauseStart = CameraSpeed = 0;
  Paused = ThreadedDraw = InScene = Modified = false;
  Dirty = TViewDirty::None;
  UpdateInterval = 0.01;
  IsNested = parent != nullptr;
  Position = PrevPosition = Rotation = PrevRotation = ZeroVector;
  LastFrameTime = -0.001;
  StartTime = Clock();
  LastSortTime = -2 * UpdateInterval;
  DXDraw = dxdraw;
  Parent = parent;
  if (parent) {
    NearDistance = parent->NearDistance;
    RenderMode = parent->RenderMode;
    Caches = parent->Caches;
  } else {
    NearDistance = 0.05f;
    RenderMode = TRenderMode::Normal;
    Caches = std::make_shared<TSceneCaches>();
  }
  Construct(dxdraw, nullptr);  // a scene draws its objects, no texture of its own
  ClearScene();
  WadBacked = ResourceBacked = false;
}

TD3DScene::~TD3DScene() {
  ClearAll();
  Objects.Clear();
}

void TD3DScene::ClearContents() {
  MapSky.reset();
  MapThings.reset();
  MapDrawing.reset();
  LastMerge = {};
  Objects.Clear();
  CustomData.Clear();
  Actions.clear();
  Lights.clear();
  ClearSceneLinks();
}

void TD3DScene::ClearAll() {
  ClearContents();
  if (!Parent) {
    Caches->Textures.Clear();
    Caches->MissingTextures.clear();
    Caches->TextureBytes = 0;
    Caches->TextureMemoryLogged = false;
    Caches->Models.Clear();
    Caches->Streams.Clear();
  }
}

void TD3DScene::ClearScene() {
  FileName.clear();
  LastId() = 0;
  ClearAll();
  Modified = false;
}

// The scene written out and read back: every object made again (textures
// too, at the current render mode).
void TD3DScene::Rebuild() {
  TMemoryStream m;
  SaveToStream(m);
  m.SetPosition(0);
  const bool modified = Modified;
  // A map's sky and things are not in the stream: they stay as they are.
  const std::shared_ptr<TMapSky> sky = MapSky;
  const std::shared_ptr<TMapThings> things = MapThings;
  LoadFromStream(m, kSceneStreamVersion);
  MapSky = sky;
  MapThings = things;
  Modified = modified;
  InvalidateView();
}

void TD3DScene::SetRenderMode(TRenderMode mode) {
  if (mode == RenderMode) return;
  RenderMode = mode;
  Rebuild();
}

// ---------------------------------------------------------------------------
// Registry

TD3DObject* TD3DScene::AddObject(const TObjectRecord& record) {
  std::unique_ptr<TD3DObject> object;
  std::string name;
  // The record's names stay as given; the resolved ones go with the textures.
  auto resolve = [this](TTextureNames names) {
    TTexturePairs textures;
    ResolveTextureNames(names, true, textures);
    return textures;
  };
  if (const auto* r = record.Get<TD3DQuadrangleInfo>()) {
    object = std::make_unique<TD3DQuadrAngle>(DXDraw, *r, GetTextureByName(r->TextureName, true));
    name = r->TextureName;
  } else if (const auto* r = record.Get<TD3DSceneInfo>()) {
    object = CreateNested(*r, this);
    name = r->FileName;
  } else if (const auto* r = record.Get<TD3DActorInfo>()) {
    object = std::make_unique<TD3DActor>(this, resolve(r->Textures), *r);
    name = r->Textures[0];
  } else if (const auto* r = record.Get<TD3DPolygonInfo>()) {
    object = std::make_unique<TD3DPolygon>(DXDraw, resolve(r->Textures), *r);
    name = r->Textures[0];
  } else {
    // No object of its own: a merge-target polygon of its texture takes it.
    const auto& triangle = *record.Get<TD3DTriangleInfo>();
    TStringList list;
    list.Add(triangle.TextureName);
    AddPolygonsForTextures(list, false, true, 1);
    AddPolygonMerged(triangle);
    return nullptr;
  }
  Modified = true;
  TD3DObject* added = object.get();
  Objects.Add(name, std::move(object));
  LinkNestedScene(name, added);
  UpdateLastId();
  return added;
}

void TD3DScene::CatchUpRegistryIndex() {
  TRegistryIndex& x = registry_index_;
  if (x.reshuffles != Objects.Reshuffles() || x.seen > Objects.Count()) {
    x = TRegistryIndex{};
    x.reshuffles = Objects.Reshuffles();
    x.max_id = std::numeric_limits<int32_t>::min();
  }
  for (; x.seen < Objects.Count(); ++x.seen) {
    TD3DObject* o = Objects.Object(x.seen);
    x.max_id = std::max(x.max_id, o->Id());
    if (o->Kind() == kKindPolygon) {
      auto* p = static_cast<TD3DPolygon*>(o);
      x.polygons[UpperCase(p->Info.Textures[0])].push_back(p);
    }
  }
}

bool TD3DScene::AddPolygonMerged(const TMergeRecord& record) {
  // Every record that names a texture merges only into a polygon whose first
  // texture is that one: those are looked at, the last first, as a scan of
  // all objects from the end would.
  const std::string* texture = nullptr;
  if (const auto* q = record.Get<TD3DQuadrangleInfo>()) texture = &q->TextureName;
  else if (const auto* t = record.Get<TD3DTriangleInfo>()) texture = &t->TextureName;
  else if (const auto* p = record.Get<TD3DPolygonInfo>(); p && p->TextureCount > 0) texture = &p->Textures[0];
  if (texture) {
    CatchUpRegistryIndex();
    auto found = registry_index_.polygons.find(UpperCase(*texture));
    if (found != registry_index_.polygons.end())
      for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
        if ((*it)->CanMerge(record) && (*it)->Merge(record)) return NoteMerge(*it);
    NoteMade(record.Visit([this](const auto& r) { return AddObject(r); }));
    return false;
  }
  for (int i = Objects.Count() - 1; i >= 0; --i) {
    TD3DObject* o = Objects.Object(i);
    if (o->Kind() != kKindPolygon) continue;
    auto* p = static_cast<TD3DPolygon*>(o);
    if (p->CanMerge(record) && p->Merge(record)) return NoteMerge(p);
  }
  // For a triangle this makes the merge target, which then takes it.
  NoteMade(record.Visit([this](const auto& r) { return AddObject(r); }));
  return false;
}

bool TD3DScene::NoteMerge(TD3DPolygon* polygon) {
  LastMerge = {polygon, polygon->LastAppendFirst(), polygon->LastAppendCount()};
  return true;
}

void TD3DScene::NoteMade(TD3DObject* object) {
  LastMerge = {};
  if (object && object->Kind() == kKindPolygon) {
    auto* p = static_cast<TD3DPolygon*>(object);
    LastMerge = {p, 0, std::clamp<int32_t>(p->Info.VertexCount, 0, p->Capacity)};
  }
}

void TD3DScene::AddPolygonsForTextures(TStringList& names, bool planar, bool pairs, int32_t cull) {
  PreloadTextures(names, true);
  TD3DPolygonInfo r;
  r.Id = static_cast<uint32_t>(NextId());
  r.TextureCount = 1;
  r.Color = 0xFFFFFF;
  r.Passes = pairs ? 16 : 0;
  r.PlanarMapping = planar;
  r.CullMode = static_cast<uint32_t>(cull);
  r.PrimitiveType = kPrimitiveTriangleList;
  for (int i = 0; i < names.Count(); ++i) {
    r.Textures[0] = names[i];
    TD3DObject* o = AddObject(r);
    if (auto* p = dynamic_cast<TD3DPolygon*>(o)) p->MergeTarget = p->MergeFlag = true;
  }
}

TD3DObject* TD3DScene::ReplaceObject(int index, const TObjectRecord& record) {
  if (index < 0 || index >= Objects.Count()) return nullptr;
  if (record.Get<TD3DTriangleInfo>()) return nullptr;
  // Made through AddObject, then moved into the old object's place.
  const int before = Objects.Count();
  TD3DObject* object = AddObject(record);
  if (!object || Objects.Count() != before + 1) return object;
  std::string name = Objects.Name(Objects.Count() - 1);
  std::unique_ptr<TD3DObject> made = Objects.Extract(Objects.Count() - 1);
  Modified = true;
  Objects.SetName(index, name);
  Objects.SetObject(index, std::move(made));
  RebuildSceneLinks();
  InvalidateView();
  UpdateLastId();
  return object;
}

void TD3DScene::DeleteObject(int index) {
  if (index < 0 || index >= Objects.Count()) return;
  Objects.Delete(index);
  Modified = true;
  RebuildSceneLinks();
}

void TD3DScene::DeleteUnkeptObjects() {
  for (int i = Objects.Count() - 1; i >= 0; --i)
    if (!Objects.Object(i)->Keep) DeleteObject(i);
}

// Polygons without positions (merge targets nothing was merged into).
void TD3DScene::DeleteEmptyPolygons() {
  // The objects kept move up in order and the empty ones, gathered at the
  // end, go from there: one pass, however many there are (a map import can
  // leave tens of thousands of unused merge targets).
  int kept = 0;
  for (int i = 0; i < Objects.Count(); ++i) {
    TD3DObject* o = Objects.Object(i);
    if (o->Kind() == kKindPolygon && static_cast<TD3DPolygon*>(o)->Info.VertexCount <= 0) continue;
    if (i != kept) Objects.Exchange(kept, i);
    ++kept;
  }
  while (Objects.Count() > kept) Objects.Delete(Objects.Count() - 1);
}

void TD3DScene::SplitPolygon(int index, bool delete_source, bool mark_moved) {
  if (index < 0 || index >= Objects.Count() || Objects.Object(index)->Kind() != kKindPolygon) return;
  const std::vector<TD3DPolygonInfo> pieces = static_cast<TD3DPolygon*>(Objects.Object(index))->SplitToTriangles();
  for (const auto& piece : pieces) AddObject(piece);
  if (delete_source) DeleteObject(index);
  if (mark_moved) Dirty |= TViewDirty::Position;
  Modified = true;
}

void TD3DScene::SplitAllPolygons() {
  const int count = Objects.Count();
  TStack split;
  for (int i = 0; i < count; ++i) {
    if (Objects.Object(i)->Kind() != kKindPolygon) continue;
    SplitPolygon(i, false, false);
    split.Push(i);
  }
  // The sources go from the highest index down, so the lower ones stay put.
  while (!split.IsEmpty()) DeleteObject(split.Pop());
  Dirty |= TViewDirty::Position;
}

void TD3DScene::ClearSceneLinks() { NestedScenes.Clear(); }

void TD3DScene::RebuildSceneLinks() {
  ClearSceneLinks();
  for (auto& [name, obj] : Objects) LinkNestedScene(name, obj.get());
}

bool TD3DScene::LinkNestedScene(const std::string& name, TD3DObject* object) {
  if (!object || object->Kind() != kKindScene) return false;
  NestedScenes.Add(name, static_cast<TD3DScene*>(object));
  return true;
}

std::vector<TD3DSceneLight*> TD3DScene::LightList() const {
  std::vector<TD3DSceneLight*> out;
  for (auto& l : Lights) out.push_back(l.get());
  return out;
}

void TD3DScene::AddLight(const TLightInfo& info) {
  Lights.push_back(std::make_unique<TD3DSceneLight>(info));
  for (auto& [name, obj] : Objects) obj->ApplyLight(*Lights.back());
  Dirty |= TViewDirty::Lights;
  Modified = true;
  UpdateLastId();
}

void TD3DScene::DeleteLight(int index) {
  if (index < 0 || index >= static_cast<int>(Lights.size())) return;
  Lights.erase(Lights.begin() + index);
  Dirty |= TViewDirty::Lights;
  Modified = true;
}

void TD3DScene::ReplaceLight(int index, const TLightInfo& info) {
  if (index < 0 || index >= static_cast<int>(Lights.size())) return;
  Lights[index] = std::make_unique<TD3DSceneLight>(info);
  Dirty |= TViewDirty::Lights;
  Modified = true;
  UpdateLastId();
}

void TD3DScene::AddAction(const TActionInfo& info) {
  Actions.push_back(std::make_unique<TD3DAction>(info, this));
  Modified = Modified || !Actions.back()->IsTransient();
  UpdateLastId();
}

void TD3DScene::DeleteAction(int index) {
  if (index < 0 || index >= static_cast<int>(Actions.size())) return;
  Modified = Modified || !Actions[index]->IsTransient();
  Actions.erase(Actions.begin() + index);
}

void TD3DScene::DeleteActionsById(int32_t id) {
  for (int i = static_cast<int>(Actions.size()) - 1; i >= 0; --i)
    if (Actions[i]->Id() == id) DeleteAction(i);
}

void TD3DScene::ReplaceAction(int index, const TActionInfo& info) {
  if (index < 0 || index >= static_cast<int>(Actions.size())) return;
  Modified = Modified || !Actions[index]->IsTransient();
  Actions[index] = std::make_unique<TD3DAction>(info, this);
  Modified = Modified || !Actions[index]->IsTransient();
  UpdateLastId();
}

void TD3DScene::DeleteTransientActions() {
  for (int i = static_cast<int>(Actions.size()) - 1; i >= 0; --i)
    if (Actions[i]->IsTransient()) DeleteAction(i);
}

void TD3DScene::AddCustomData(const TCustomDataInfo& info) {
  std::string name = info.Name;
  TStream* stream = GetDataStream(name);
  CustomData.Add(info.Name, std::make_unique<TCustomData>(info, stream));
  Modified = true;
  UpdateLastId();
}

void TD3DScene::DeleteCustomData(int index) {
  if (index < 0 || index >= CustomData.Count()) return;
  CustomData.Delete(index);
  Modified = true;
}

void TD3DScene::ReplaceCustomData(int index, const TCustomDataInfo& info) {
  if (index < 0 || index >= CustomData.Count()) return;
  TCustomDataInfo old = CustomData.Object(index)->Info;
  CustomData.SetName(index, info.Name);
  std::string name = info.Name;
  TStream* stream = GetDataStream(name);
  CustomData.SetObject(index, std::make_unique<TCustomData>(info, stream));
  Modified = Modified || old.Name != info.Name || old.Id != info.Id;
  UpdateLastId();
}

int TD3DScene::CollectById(int32_t id, std::vector<TD3DObject*>& list) {
  int n = 0;
  for (auto& [name, obj] : Objects)
    if (obj->Id() == id) list.push_back(obj.get()), ++n;
  return n;
}

int TD3DScene::CollectByKindAndId(int32_t kind, int32_t id, std::vector<TMember>& list) {
  int n = 0;
  auto match = [&](int32_t k, int32_t i) { return i == id && (kind == -1 || k == kind); };
  for (auto& [name, obj] : Objects)
    if (match(obj->Kind(), obj->Id())) list.push_back({obj.get(), nullptr, nullptr, nullptr}), ++n;
  for (auto& [name, d] : CustomData)
    if (match(d->Kind(), d->Id())) list.push_back({nullptr, d.get(), nullptr, nullptr}), ++n;
  for (auto& a : Actions)
    if (match(a->Kind(), a->Id())) list.push_back({nullptr, nullptr, a.get(), nullptr}), ++n;
  for (auto& l : Lights)
    if (match(l->Kind(), l->Id())) list.push_back({nullptr, nullptr, nullptr, l.get()}), ++n;
  return n;
}

int TD3DScene::CountByKind(int32_t kind) {
  if (kind == -1) return Objects.Count() + CustomData.Count() + static_cast<int>(Actions.size() + Lights.size());
  int n = 0;
  for (auto& [name, obj] : Objects) n += obj->Kind() == kind;
  for (auto& [name, d] : CustomData) n += d->Kind() == kind;
  for (auto& a : Actions) n += a->Kind() == kind;
  for (auto& l : Lights) n += l->Kind() == kind;
  return n;
}

void TD3DScene::ShowByKindAndId(int32_t kind, int32_t id) {
  for (auto& [name, obj] : Objects)
    if (obj->Id() == id && (kind == -1 || obj->Kind() == kind)) obj->SetHidden(false);
}

void TD3DScene::HideByKindAndId(int32_t kind, int32_t id) {
  for (auto& [name, obj] : Objects)
    if (obj->Id() == id && (kind == -1 || obj->Kind() == kind)) obj->SetHidden(true);
}

void TD3DScene::UpdateLastId() {
  int32_t id = (!IsNested && !Parent) ? 0 : LastId();
  CatchUpRegistryIndex();
  id = std::max(id, registry_index_.max_id);
  for (auto& [name, d] : CustomData) id = std::max(id, d->Id());
  for (auto& l : Lights) id = std::max(id, l->Id());
  LastId() = id;
}

// ---------------------------------------------------------------------------
// TD3DObject answers

void TD3DScene::UpdateBounds() {
  BoundCenter = IsNested ? Info.Offset : ZeroVector;
  BoundRadius = 0;
}

void TD3DScene::SetHidden(bool value) {
  Hidden = value;
  for (auto& [name, obj] : Objects) obj->Hidden = value;
}

bool TD3DScene::Intersects(TD3DObject& other) {
  for (auto& [name, obj] : Objects)
    if (obj.get() != &other && obj->Intersects(other)) return true;
  return false;
}

bool TD3DScene::IntersectsSphere(const D3DVECTOR& centre, float radius) {
  for (auto& [name, obj] : Objects)
    if (obj->IntersectsSphere(centre, radius)) return true;
  return false;
}

void TD3DScene::Move(const D3DVECTOR& v) {
  MoveObjects(v);
  if (IsNested) VectorAdd(Info.Offset, v, Info.Offset);
  BoundsDirty = true;
}

void TD3DScene::Rotate(const D3DVECTOR& v) {
  RotateObjects(v);
  if (IsNested) VectorAdd(Info.RotationOffset, v, Info.RotationOffset);
  BoundsDirty = true;
}

void TD3DScene::CollectTextureNames(std::vector<std::string>& list) {
  // Each object adds its names to a list of its own; a set of the names so
  // far (by capitals, as the objects compare them) keeps the whole list free
  // of repeats in one pass: a map of thousands of distinct textures would
  // otherwise compare each new name with all before it.
  std::unordered_set<std::string> seen;
  for (const std::string& n : list) seen.insert(UpperCase(n));
  std::vector<std::string> own;
  for (auto& [name, obj] : Objects) {
    own.clear();
    obj->CollectTextureNames(own);
    for (std::string& n : own)
      if (seen.insert(UpperCase(n)).second) list.push_back(std::move(n));
  }
}

void TD3DScene::GetAnchor(D3DVECTOR& out, float z) {
  out = MakeVector(Info.Offset.x - Position.x, Info.Offset.y - Position.y, Info.Offset.z - (Position.z - z));
}

void TD3DScene::ApplyLight(TD3DSceneLight& light) {
  for (auto& [name, obj] : Objects) obj->ApplyLight(light);
}

int32_t TD3DScene::GetVertexCount() {
  int32_t n = 0;
  for (auto& [name, obj] : Objects) n += obj->GetVertexCount();
  return n;
}

int32_t TD3DScene::GetTriangleCount() {
  int32_t n = 0;
  for (auto& [name, obj] : Objects) n += obj->GetTriangleCount();
  return n;
}

// ---------------------------------------------------------------------------
// Camera

void TD3DScene::SetPosition(const D3DVECTOR& v) {
  if (VectorEqual(v, Position) || VectorEqual(v, PrevPosition)) return;
  PrevPosition = Position;
  Position = v;
  Dirty |= TViewDirty::Position | TViewDirty::Lights;
}

void TD3DScene::InitPosition(const D3DVECTOR& v) {
  if (VectorEqual(v, PrevPosition)) return;
  PrevPosition = v;
  Position = v;
  Dirty |= TViewDirty::Position | TViewDirty::Lights;
}

void TD3DScene::SetRotation(const D3DVECTOR& v) {
  if (VectorEqual(v, Rotation)) return;
  PrevRotation = Rotation;
  Rotation = MakeVector(NormalizeAngle(v.x), NormalizeAngle(v.y), NormalizeAngle(v.z));
  Dirty |= TViewDirty::Rotation;
}

void TD3DScene::InitRotation(const D3DVECTOR& v) {
  if (VectorEqual(v, Rotation)) return;
  PrevRotation = v;
  Rotation = MakeVector(NormalizeAngle(v.x), NormalizeAngle(v.y), NormalizeAngle(v.z));
  Dirty |= TViewDirty::Rotation;
}

void TD3DScene::GetPosition(D3DVECTOR& out) {
  VectorAdd(Position, Info.Offset, out);
  if (Parent) {
    D3DVECTOR p;
    Parent->GetPosition(p);
    VectorAdd(out, p, out);
  }
}

void TD3DScene::GetRotation(D3DVECTOR& out) {
  VectorAdd(Rotation, Info.RotationOffset, out);
  if (Parent) {
    D3DVECTOR r;
    Parent->GetRotation(r);
    VectorAdd(out, r, out);
  }
}

void TD3DScene::GetNestedOffset(D3DVECTOR& out) {
  out = Info.Offset;
  for (TD3DScene* s = Parent; s; s = s->Parent) VectorAdd(out, s->Info.Offset, out);
}

void TD3DScene::GetNestedRotation(D3DVECTOR& out) {
  out = Info.RotationOffset;
  for (TD3DScene* s = Parent; s; s = s->Parent) VectorAdd(out, s->Info.RotationOffset, out);
}

void TD3DScene::SetPositionToObject(TD3DObject& object, float z) {
  D3DVECTOR a;
  object.GetAnchor(a, z);
  SetPosition(a);
}

float TD3DScene::DistanceTo(const D3DVECTOR& p) {
  D3DVECTOR d;
  VectorSub(Position, Info.Offset, d);
  VectorSub(d, p, d);
  return VectorLength(d);
}

// ---------------------------------------------------------------------------
// Moving objects

void TD3DScene::MoveObjects(const D3DVECTOR& v) {
  for (auto& [name, obj] : Objects) obj->Move(v);
  Dirty |= TViewDirty::Position | TViewDirty::Lights;
}

void TD3DScene::MoveObjectsXYZ(float x, float y, float z) {
  for (auto& [name, obj] : Objects) obj->MoveXYZ(x, y, z);
  Dirty |= TViewDirty::Position | TViewDirty::Lights;
}

void TD3DScene::RotateObjects(const D3DVECTOR& v) {
  for (auto& [name, obj] : Objects) obj->Rotate(v);
  Dirty |= TViewDirty::Rotation;
}

void TD3DScene::RotateObjectsXYZ(float x, float y, float z) {
  for (auto& [name, obj] : Objects) obj->RotateXYZ(x, y, z);
  Dirty |= TViewDirty::Rotation;
}

void TD3DScene::MoveByKindAndId(int32_t kind, int32_t id, float dx, float dy, float dz) {
  if (kind == -1) {
    for (auto& [name, obj] : Objects)
      if (obj->Id() == id) obj->MoveXYZ(dx, dy, dz);
  } else if (kind < 100) {
    auto lights = LightList();
    for (auto& [name, obj] : Objects)
      if (obj->Kind() == kind && obj->Id() == id) {
        obj->MoveXYZ(dx, dy, dz);
        obj->ApplyLights(lights);
      }
  }
  Dirty |= TViewDirty::Position;
  BoundsDirty = true;
}

void TD3DScene::SpinByKindAndId(int32_t kind, int32_t id, float ax, float ay, float az) {
  auto lights = LightList();
  for (auto& [name, obj] : Objects) {
    if (obj->Id() != id || (kind != -1 && (kind >= 100 || obj->Kind() != kind))) continue;
    D3DVECTOR a, na;
    obj->GetAnchor(a, 0);
    VectorNegate(a, na);
    obj->Move(na);
    obj->RotateXYZ(ax, ay, az);
    obj->Move(a);
    if (obj->Kind() == kKindScene) static_cast<TD3DScene&>(*obj).UpdateNested();
    obj->ApplyLights(lights);
  }
  BoundsDirty = true;
}

void TD3DScene::OrbitByKindAndId(int32_t kind, int32_t id, float ax, float ay, float az, float px, float py,
                                 float pz) {
  auto lights = LightList();
  const D3DVECTOR a = MakeVector(px, py, pz);
  D3DVECTOR na;
  VectorNegate(a, na);
  for (auto& [name, obj] : Objects) {
    if (obj->Id() != id || (kind != -1 && (kind >= 100 || obj->Kind() != kind))) continue;
    obj->Move(na);
    obj->RotateXYZ(ax, ay, az);
    obj->Move(a);
    if (obj->Kind() == kKindScene) static_cast<TD3DScene&>(*obj).UpdateNested();
    obj->ApplyLights(lights);
  }
  BoundsDirty = true;
}

// ---------------------------------------------------------------------------
// Clock

double TD3DScene::Clock() {
  const int64_t f = QueryPerformanceFrequency();
  if (f != 0) return static_cast<double>(QueryPerformanceCounter()) / static_cast<double>(f);
  return GetTickCount() / 1000.0;
}

double TD3DScene::SceneTime() const { return Clock() - StartTime - PausedTotal; }

void TD3DScene::PauseClock() {
  if (Paused) return;
  Paused = true;
  PauseStart = Clock();
  for (auto& [name, obj] : NestedScenes) obj->PauseClock();
}

void TD3DScene::ResumeClock() {
  if (!Paused) return;
  Paused = false;
  PausedTotal += Clock() - PauseStart;
  for (auto& [name, obj] : NestedScenes) obj->ResumeClock();
}

void TD3DScene::SyncObjectClocks() {
  const double t = SceneTime();
  for (auto& [name, obj] : Objects)
    if (auto* timing = dynamic_cast<TD3DTimingObject*>(obj.get())) timing->Time = t;
}

// ---------------------------------------------------------------------------
// Models, data streams, sound

TModel* TD3DScene::GetModel(std::string& name) {
  if (name.empty()) return nullptr;
  const std::string key = WadBacked ? ResolveWadEntryName(name) : ResourceBacked ? ResourceNameOf(name)
                                                                                 : ResolveFileName(name);
  int i = Caches->Models.IndexOf(key);
  if (i < 0) i = Caches->Models.IndexOf(name);  // the list compares without regard to case
  if (i >= 0) {
    name = Caches->Models.Name(i);
    return Caches->Models.Object(i);
  }
  // Names inside scenes and models were made on Windows: the path helper
  // finds the file whatever its separators and letter case.
  std::unique_ptr<TStream> stream = WadEntryStream(name);
  const std::string kind = ModelKindForFile(name);
  if (!stream && (kind == "md3" || kind == "mdl" || IsCompositeModelName(name))) {
    // Players, models inside archives, and models whose surfaces find their
    // own textures: opened where the viewer and the tool open them.
    std::string path = IsEntryReference(name) ? name : ResolveFileName(name);
    if (auto found = FindPath(path)) path = *found;
    name = path;
    ++FilesOpened;
    std::unique_ptr<TModel> model = OpenModel(name);
    TModel* m = model.get();
    Caches->Models.Add(name, std::move(model));
    if (m->ErrorCode != 0) throw Exception(ModelErrorText(m->ErrorCode));
    return m;
  }
  if (!stream) {
    std::string path = ResolveFileName(name);
    if (auto found = FindPath(path)) path = *found;
    RequireMayOpen(path);
    stream = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
    name = path;
  }
  ++FilesOpened;
  stream->SetPosition(0);
  std::unique_ptr<TModel> model = CreateModelForFile(name, stream.get());
  TModel* m = model.get();
  Caches->Streams.Add(name, std::move(stream));
  Caches->Models.Add(name, std::move(model));
  if (m->ErrorCode != 0) throw Exception(ModelErrorText(m->ErrorCode));
  return m;
}

TStream* TD3DScene::GetDataStream(std::string& name) {
  if (name.empty()) return nullptr;
  const std::string key = WadBacked ? ResolveWadEntryName(name) : ResourceBacked ? ResourceNameOf(name)
                                                                                 : ResolveFileName(name);
  int i = Caches->Streams.IndexOf(key);
  if (i < 0) i = Caches->Streams.IndexOf(name);
  if (i < 0) {
    const std::string file = ExtractFileName(name);
    for (int k = 0; k < Caches->Streams.Count() && i < 0; ++k)
      if (SameText(ExtractFileName(Caches->Streams.Name(k)), file)) i = k;
  }
  if (i >= 0) {
    name = Caches->Streams.Name(i);
    return Caches->Streams.Object(i);
  }
  std::unique_ptr<TStream> stream = WadEntryStream(name);
  if (!stream) {
    std::string path = ResolveFileName(name);
    if (auto found = FindPath(path)) path = *found;
    RequireMayOpen(path);
    stream = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
    name = path;
  }
  ++FilesOpened;
  stream->SetPosition(0);
  TStream* s = stream.get();
  Caches->Streams.Add(name, std::move(stream));
  return s;
}

void TD3DScene::PlaySound(const std::string& name, bool loop) {
  if (name.empty()) {
    TSoundPlayer::Instance().Stop();
    return;
  }
  std::string n = name;
  TStream* stream = GetDataStream(n);
  if (!stream) return;
  if (auto* mem = dynamic_cast<TCustomMemoryStream*>(stream)) {
    TSoundPlayer::Instance().PlayMemory(mem->Memory(), static_cast<size_t>(mem->GetSize()), loop);
  } else if (auto* file = dynamic_cast<TFileStream*>(stream)) {
    TSoundPlayer::Instance().PlayFile(file->FileName(), loop);
  } else {
    TSoundPlayer::Instance().Stop();
  }
}

void TD3DScene::ProcessMessages() { kestrane::ProcessMessages(); }

// ---------------------------------------------------------------------------
// Frame rendering and view

void TD3DScene::RenderFrame(COLORREF color) {
  const bool top = !IsNested;
  IDirect3DDevice7* dev = DXDraw ? DXDraw->D3DDevice7() : nullptr;
  bool began = false;
  try {
    const double t = SceneTime();
    if (t == LastFrameTime) LastFrameTime -= 0.001;
    D3DVECTOR d;
    VectorSub(Position, PrevPosition, d);
    CameraSpeed = VectorLength(d) / (t - LastFrameTime);
    SyncObjectClocks();
    if (top)
      for (auto& [name, obj] : NestedScenes) obj->ApplyView();
    ApplyView();
    for (size_t i = 0; i < Actions.size(); ++i) Actions[i]->Execute();
    if (top) {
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
          if (began) dev->EndScene();
          began = false;
          InScene = false;
        }
      }};
      if (top && dev) DrawMapSky(*dev);
      DrawObjects();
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

// The sky's backdrop turns with the view alone: drawn with no world
// transform, which is put back for the sky surfaces and what follows. From
// outside the map there is no sky, and with no sky surface in view the sky
// is not drawn at all.
void TD3DScene::DrawMapSky(IDirect3DDevice7& dev) {
  if (!MapSky || RenderMode == TRenderMode::Wireframe || RenderMode == TRenderMode::Points) return;
  D3DVECTOR eye, turn;
  GetPosition(eye);
  GetRotation(turn);
  if (!MapSky->InView(eye, turn)) return;
  D3DMATRIX identity;
  IdentityMatrix(identity);
  dev.SetTransform(D3DTRANSFORMSTATE_WORLD, identity);
  if (MapSky->Over(eye)) MapSky->DrawBackdrop(dev);
  ApplyViewPosition();
  MapSky->DrawSurfaces(dev);
}

void TD3DScene::RenderThreaded(bool flag) {
  ThreadedDraw = flag;
  TScopeGuard reset{[&] { ThreadedDraw = false; }};
  DoDraw();
}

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
  m._41 = -p.x;
  m._42 = -p.y;
  m._43 = -p.z;
  dev->SetTransform(D3DTRANSFORMSTATE_WORLD, m);
}

void TD3DScene::ApplyView() {
  if (Dirty == TViewDirty::None) return;
  const double t = SceneTime();
  const TViewDirty d = Dirty & ~TViewDirty::Lights;
  const bool top = !IsNested;
  auto sort_step = [&] {
    if (t - LastSortTime > UpdateInterval) {
      if (NearDistance == 0) SortByDistance();
      LastSortTime = t;
    }
  };
  if (d == TViewDirty::Rotation) {
    UpdateNested();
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
  std::vector<std::pair<std::string, TD3DObject*>> v;
  for (auto& [name, obj] : list) v.emplace_back(name, obj.get());
  std::stable_sort(v.begin(), v.end(), [&](auto& a, auto& b) { return less(a, b); });
  for (size_t i = 0; i < v.size(); ++i) {
    int j = list.IndexOfObject(v[i].second);
    if (j != static_cast<int>(i)) list.Exchange(static_cast<int>(i), j);
  }
}
}  // namespace

void TD3DScene::SortByDistance() {
  D3DVECTOR p, o;
  GetPosition(p);
  GetNestedOffset(o);
  VectorSub(p, o, p);
  for (auto& [name, obj] : Objects) obj->UpdateDistance(p);
  SortObjects(Objects, [](auto& a, auto& b) { return a.second->Distance > b.second->Distance; });
}

void TD3DScene::SortById() {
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
