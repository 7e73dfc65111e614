#include "scene/scene.h"

#include <algorithm>
#include <cmath>

#include "core/hooks.h"
#include "core/paths.h"
#include "core/scope_guard.h"
#include "core/strutil.h"
#include "models/model.h"
#include "models/model_factory.h"
#include "scene/sound.h"

namespace kestrane {

// ---------------------------------------------------------------------------
// Lifetime

namespace {
// The parent a nested scene is being made for: its caches are taken while
// the scene is constructed.
thread_local TD3DScene* g_nesting_parent = nullptr;
}  // namespace

TD3DScene::TD3DScene(TDXDraw* dxdraw, bool nested) {
  if (nested) {
    Parent = g_nesting_parent;
    g_nesting_parent = nullptr;
  }
  PausedTotal = PauseStart = CameraSpeed = 0;
  Paused = ThreadedDraw = InScene = Modified = false;
  Dirty = 0;
  UpdateInterval = 0.01;
  IsNested = nested;
  Position = PrevPosition = Rotation = PrevRotation = ZeroVector;
  LastFrameTime = -0.001;
  StartTime = Clock();
  LastSortTime = -2 * UpdateInterval;
  DXDraw = dxdraw;
  if (nested && Parent) {
    NearDistance = Parent->NearDistance;
    RenderMode = Parent->RenderMode;
    TextureCache = Parent->TextureCache;
    StreamCache = Parent->StreamCache;
    SearchPaths = Parent->SearchPaths;
    ModelCache = Parent->ModelCache;
  } else {
    Parent = nullptr;
    NearDistance = 0.05f;
    RenderMode = 0;
    Info = TD3DSceneInfo{};
    TextureCache = new TNameObjectList<TDirect3DTexture2>(true);
    StreamCache = new TNameObjectList<TStream>(true);
    SearchPaths = new TStringList();
    ModelCache = new TNameObjectList<TModel>(true);
    owns_caches_ = true;
  }
  Construct(dxdraw, nullptr);
  OwnsTexture = false;
  ClearScene();
  WadBacked = ResourceBacked = false;
}

TD3DScene::~TD3DScene() {
  ClearAll();
  Objects.Clear();
  if (owns_caches_) {
    // Models may refer to their streams: models go first.
    delete ModelCache;
    delete SearchPaths;
    delete TextureCache;
    delete StreamCache;
  }
}

TD3DScene* TD3DScene::NewNested(TD3DScene* parent) {
  g_nesting_parent = parent;
  return new TD3DScene(parent->DXDraw, true);
}

void TD3DScene::ClearContents() {
  Objects.Clear();
  CustomData.Clear();
  Actions.clear();
  Lights.clear();
  ClearSceneLinks();
}

void TD3DScene::ClearAll() {
  ClearContents();
  if (!Parent && owns_caches_) {
    TextureCache->Clear();
    ModelCache->Clear();
    StreamCache->Clear();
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
  LoadFromStream(m, kSceneStreamVersion);
  Modified = modified;
  InvalidateView();
}

void TD3DScene::SetRenderMode(uint8_t mode) {
  if (mode == RenderMode) return;
  RenderMode = mode;
  Rebuild();
}

// ---------------------------------------------------------------------------
// Registry

TD3DObject* TD3DScene::AddObject(uint8_t kind, const void* record) {
  if (!record) return nullptr;
  TD3DObject* object = nullptr;
  std::string name;
  switch (kind) {
    case kKindQuadrangle: {
      auto& r = *static_cast<const TD3DQuadrangleInfo*>(record);
      TD3DQuadrangleInfo info = r;
      TDirect3DTexture2* texture = GetTexture(info.TextureName, true);
      object = new TD3DQuadrAngle(DXDraw, r, texture);
      name = r.TextureName;
      break;
    }
    case kKindScene: {
      auto& r = *static_cast<const TD3DSceneInfo*>(record);
      object = CreateNested(r, this);
      name = r.FileName;
      break;
    }
    case kKindActor: {
      auto& r = *static_cast<const TD3DActorInfo*>(record);
      TTextureNames names = r.Textures;
      TTexturePairs textures;
      ResolveTextureNames(names, true, textures);
      object = new TD3DActor(this, textures, r);
      name = r.Textures[0];
      break;
    }
    case kKindPolygon: {
      auto& r = *static_cast<const TD3DPolygonInfo*>(record);
      TTextureNames names = r.Textures;
      TTexturePairs textures;
      ResolveTextureNames(names, true, textures);
      object = new TD3DPolygon(DXDraw, textures, r);
      name = r.Textures[0];
      break;
    }
    case kKindTriangle: {
      // No object of its own: a merge-target polygon of its texture takes it.
      auto& r = *static_cast<const TD3DTriangleInfo*>(record);
      TStringList list;
      list.Add(r.TextureName);
      AddPolygonsForTextures(list, false, true, 1);
      AddPolygonMerged(kKindTriangle, record);
      return nullptr;
    }
    default: return nullptr;
  }
  Modified = true;
  Objects.Add(name, object);
  LinkNestedScene(name, object);
  UpdateLastId();
  return object;
}

bool TD3DScene::AddPolygonMerged(uint8_t kind, const void* record) {
  for (int i = Objects.Count() - 1; i >= 0; --i) {
    TD3DObject* o = Objects.Object(i);
    if (o->Kind() != kKindPolygon) continue;
    auto* p = static_cast<TD3DPolygon*>(o);
    if (p->CanMerge(kind, record) && p->Merge(kind, record)) return true;
  }
  // For kind 99 this makes the merge target, which then takes the triangle.
  AddObject(kind, record);
  return false;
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
    TD3DObject* o = AddObject(kKindPolygon, r);
    if (auto* p = dynamic_cast<TD3DPolygon*>(o)) p->MergeTarget = p->MergeFlag = true;
  }
}

TD3DObject* TD3DScene::ReplaceObject(int index, uint8_t kind, const void* record) {
  if (index < 0 || index >= Objects.Count()) return nullptr;
  if (kind != kKindQuadrangle && kind != kKindPolygon && kind != kKindScene && kind != kKindActor) return nullptr;
  // Made through AddObject, then moved into the old object's place.
  const int before = Objects.Count();
  TD3DObject* object = AddObject(kind, record);
  if (!object || Objects.Count() != before + 1) return object;
  std::string name = Objects.Name(Objects.Count() - 1);
  Objects.Extract(Objects.Count() - 1);
  Modified = true;
  Objects.SetName(index, name);
  Objects.SetObject(index, object);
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
  for (int i = Objects.Count() - 1; i >= 0; --i) {
    TD3DObject* o = Objects.Object(i);
    if (o->Kind() == kKindPolygon && static_cast<TD3DPolygon*>(o)->Info.VertexCount <= 0) Objects.Delete(i);
  }
}

void TD3DScene::SplitPolygon(int index, bool delete_source, bool mark_moved) {
  if (index < 0 || index >= Objects.Count() || Objects.Object(index)->Kind() != kKindPolygon) return;
  const std::vector<TD3DPolygonInfo> pieces = static_cast<TD3DPolygon*>(Objects.Object(index))->SplitToTriangles();
  for (const auto& piece : pieces) AddObject(kKindPolygon, piece);
  if (delete_source) DeleteObject(index);
  if (mark_moved) Dirty |= 1;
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
  Dirty |= 1;
}

void TD3DScene::ClearSceneLinks() { NestedScenes.Clear(); }

void TD3DScene::RebuildSceneLinks() {
  ClearSceneLinks();
  for (auto& [name, obj] : Objects) LinkNestedScene(name, obj);
}

bool TD3DScene::LinkNestedScene(const std::string& name, TD3DObject* object) {
  if (!object || object->Kind() != kKindScene) return false;
  NestedScenes.Add(name, object);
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
  Dirty |= 4;
  Modified = true;
  UpdateLastId();
}

void TD3DScene::DeleteLight(int index) {
  if (index < 0 || index >= static_cast<int>(Lights.size())) return;
  Lights.erase(Lights.begin() + index);
  Dirty |= 4;
  Modified = true;
}

void TD3DScene::ReplaceLight(int index, const TLightInfo& info) {
  if (index < 0 || index >= static_cast<int>(Lights.size())) return;
  Lights[index] = std::make_unique<TD3DSceneLight>(info);
  Dirty |= 4;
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
  CustomData.Add(info.Name, new TCustomData(info, stream));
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
  CustomData.SetObject(index, new TCustomData(info, stream));
  Modified = Modified || old.Name != info.Name || old.Id != info.Id;
  UpdateLastId();
}

int TD3DScene::CollectById(int32_t id, std::vector<TD3DObject*>& list) {
  int n = 0;
  for (auto& [name, obj] : Objects)
    if (obj->Id() == id) list.push_back(obj), ++n;
  return n;
}

int TD3DScene::CollectByKindAndId(int32_t kind, int32_t id, std::vector<TMember>& list) {
  int n = 0;
  auto match = [&](int32_t k, int32_t i) { return i == id && (kind == -1 || k == kind); };
  for (auto& [name, obj] : Objects)
    if (match(obj->Kind(), obj->Id())) list.push_back({obj, nullptr, nullptr, nullptr}), ++n;
  for (auto& [name, d] : CustomData)
    if (match(d->Kind(), d->Id())) list.push_back({nullptr, d, nullptr, nullptr}), ++n;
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
  for (auto& [name, obj] : Objects) id = std::max(id, obj->Id());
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
    if (obj != &other && obj->Intersects(other)) return true;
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
  for (auto& [name, obj] : Objects) obj->CollectTextureNames(list);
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
  Dirty |= 1 | 4;
}

void TD3DScene::InitPosition(const D3DVECTOR& v) {
  if (VectorEqual(v, PrevPosition)) return;
  PrevPosition = v;
  Position = v;
  Dirty |= 1 | 4;
}

void TD3DScene::SetRotation(const D3DVECTOR& v) {
  if (VectorEqual(v, Rotation)) return;
  PrevRotation = Rotation;
  Rotation = MakeVector(NormalizeAngle(v.x), NormalizeAngle(v.y), NormalizeAngle(v.z));
  Dirty |= 2;
}

void TD3DScene::InitRotation(const D3DVECTOR& v) {
  if (VectorEqual(v, Rotation)) return;
  PrevRotation = v;
  Rotation = MakeVector(NormalizeAngle(v.x), NormalizeAngle(v.y), NormalizeAngle(v.z));
  Dirty |= 2;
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
  Dirty |= 1 | 4;
}

void TD3DScene::MoveObjectsXYZ(float x, float y, float z) {
  for (auto& [name, obj] : Objects) obj->MoveXYZ(x, y, z);
  Dirty |= 1 | 4;
}

void TD3DScene::RotateObjects(const D3DVECTOR& v) {
  for (auto& [name, obj] : Objects) obj->Rotate(v);
  Dirty |= 2;
}

void TD3DScene::RotateObjectsXYZ(float x, float y, float z) {
  for (auto& [name, obj] : Objects) obj->RotateXYZ(x, y, z);
  Dirty |= 2;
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
  Dirty |= 1;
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
    if (obj->Kind() == kKindScene) static_cast<TD3DScene*>(obj)->UpdateNested();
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
    if (obj->Kind() == kKindScene) static_cast<TD3DScene*>(obj)->UpdateNested();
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
  for (auto& [name, obj] : NestedScenes) static_cast<TD3DScene*>(obj)->PauseClock();
}

void TD3DScene::ResumeClock() {
  if (!Paused) return;
  Paused = false;
  PausedTotal += Clock() - PauseStart;
  for (auto& [name, obj] : NestedScenes) static_cast<TD3DScene*>(obj)->ResumeClock();
}

void TD3DScene::SyncObjectClocks() {
  const double t = SceneTime();
  for (auto& [name, obj] : Objects)
    if (auto* timing = dynamic_cast<TD3DTimingObject*>(obj)) timing->Time = t;
}

// ---------------------------------------------------------------------------
// Models, data streams, sound

TModel* TD3DScene::GetModel(std::string& name) {
  if (name.empty()) return nullptr;
  const std::string key = WadBacked ? ResolveWadEntryName(name) : ResourceBacked ? ResourceNameOf(name)
                                                                                 : ResolveFileName(name);
  int i = ModelCache->IndexOf(key);
  if (i < 0) i = ModelCache->IndexOf(name);  // the list compares without regard to case
  if (i >= 0) {
    name = ModelCache->Name(i);
    return ModelCache->Object(i);
  }
  // Names inside scenes and models were made on Windows: the path helper
  // finds the file whatever its separators and letter case.
  std::unique_ptr<TStream> stream = WadEntryStream(name);
  if (!stream) {
    std::string path = ResolveFileName(name);
    if (auto found = FindPath(path)) path = *found;
    stream = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
    name = path;
  }
  ++FilesOpened;
  stream->SetPosition(0);
  std::unique_ptr<TModel> model = CreateModelForFile(name, stream.get());
  TModel* m = model.get();
  StreamCache->Add(name, stream.release());
  ModelCache->Add(name, model.release());
  if (m->ErrorCode != 0) throw Exception(ModelErrorText(m->ErrorCode));
  return m;
}

TStream* TD3DScene::GetDataStream(std::string& name) {
  if (name.empty()) return nullptr;
  const std::string key = WadBacked ? ResolveWadEntryName(name) : ResourceBacked ? ResourceNameOf(name)
                                                                                 : ResolveFileName(name);
  int i = StreamCache->IndexOf(key);
  if (i < 0) i = StreamCache->IndexOf(name);
  if (i < 0) {
    const std::string file = ExtractFileName(name);
    for (int k = 0; k < StreamCache->Count() && i < 0; ++k)
      if (SameText(ExtractFileName(StreamCache->Name(k)), file)) i = k;
  }
  if (i >= 0) {
    name = StreamCache->Name(i);
    return StreamCache->Object(i);
  }
  std::unique_ptr<TStream> stream = WadEntryStream(name);
  if (!stream) {
    std::string path = ResolveFileName(name);
    if (auto found = FindPath(path)) path = *found;
    stream = std::make_unique<TFileStream>(path, fmOpenRead | fmShareDenyWrite);
    name = path;
  }
  ++FilesOpened;
  stream->SetPosition(0);
  TStream* s = stream.get();
  StreamCache->Add(name, stream.release());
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
      for (auto& [name, obj] : NestedScenes) static_cast<TD3DScene*>(obj)->ApplyView();
    ApplyView();
    for (size_t i = 0; i < Actions.size(); ++i) Actions[i]->Execute();
    if (top) {
      FrameRate = (1 / (t - LastFrameTime) + FrameRate) / 2;
      if (dev) {
        dev->SetRenderState(D3DRENDERSTATE_LIGHTING, 0);
        D3DRECT r{0, 0, DXDraw->SurfaceWidth(), DXDraw->SurfaceHeight()};
        uint32_t flags = D3DCLEAR_TARGET | (DXDraw->ZBuffer() ? D3DCLEAR_ZBUFFER : 0);
        dev->Clear(1, &r, flags, ColorToRGBA(color, 0), 1.0f, 0);
        dev->SetRenderState(D3DRENDERSTATE_FILLMODE, RenderMode == 5   ? D3DFILL_WIREFRAME
                                                     : RenderMode == 6 ? D3DFILL_POINT
                                                                       : D3DFILL_SOLID);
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
      DrawObjects();
    }
    if (top) AfterSceneDraw();
    LastFrameTime = t;
  } catch (const std::exception&) {
    // The frame ends here; LastFrameTime keeps its value.
    InScene = false;
  }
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
  for (auto& [name, obj] : NestedScenes) static_cast<TD3DScene*>(obj)->BeforeSceneDraw();
}

void TD3DScene::AfterSceneDraw() {
  for (auto& [name, obj] : NestedScenes) static_cast<TD3DScene*>(obj)->AfterSceneDraw();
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
  for (int i = 0; i < Objects.Count(); ++i) {
    TD3DObject* o = Objects.Object(i);
    if (!o->Hidden) o->Draw();
  }
}

void TD3DScene::UpdateNested() {
  auto lights = LightList();
  for (auto& [name, obj] : NestedScenes) {
    auto* s = static_cast<TD3DScene*>(obj);
    s->UpdateNested();
    s->ApplyLights(lights);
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
  if (Dirty == 0) return;
  const double t = SceneTime();
  const uint8_t d = Dirty & ~4;
  const bool top = !IsNested;
  auto sort_step = [&] {
    if (t - LastSortTime > UpdateInterval) {
      if (NearDistance == 0) SortByDistance();
      LastSortTime = t;
    }
  };
  if (d == 2) {
    UpdateNested();
    if (t - LastSortTime > UpdateInterval) LastSortTime = t;
    if (top) ApplyViewRotation();
  } else if (d == 1) {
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
  if (Dirty & 4) Relight();
  Dirty = 0;
}

void TD3DScene::RefreshView() {
  InvalidateView();
  ApplyView();
}

void TD3DScene::Relight() {
  for (auto& l : Lights)
    for (auto& [name, obj] : Objects) obj->ApplyLight(*l);
  Dirty &= ~4;
}

namespace {
template <class Less>
void SortObjects(TNameObjectList<TD3DObject>& list, Less less) {
  std::vector<std::pair<std::string, TD3DObject*>> v(list.begin(), list.end());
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
