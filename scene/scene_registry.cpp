// The object list of TD3DScene with its collections: objects, lights,
// actions and custom data added, replaced and deleted; polygons merged and
// split; the queries by kind and id; and the ids the scene hands out.
#include <algorithm>
#include <limits>

#include "core/strutil.h"
#include "scene/scene.h"

namespace kestrane {

// Keeps the scene's objects, lights, actions and custom data, and the ids, nested-scene links and
// merge bookkeeping that follow each change. Records enter through AddObject, which appends an
// object, links it when it is a scene and refreshes LastId; a triangle record instead goes to a
// merge-target polygon of its texture through AddPolygonsForTextures and AddPolygonMerged. A
// lazily caught-up index of polygons by first texture, and of the largest object id, serves both
// the merge search and UpdateLastId. LastMerge records the vertex range that the last merge or new
// polygon gave.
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
    // Makes one merge-target polygon for the texture (no planar mapping, Passes 16, cull mode 1)
    // and appends it before the merge below, so that search finds it.
    AddPolygonsForTextures(list, false, true, 1);
    AddPolygonMerged(triangle);
    return nullptr;
  }
  ++LastId;  // made for this scene
  Modified = true;
  TD3DObject* added = object.get();
  Objects.Add(name, std::move(object));
  LinkNestedScene(name, added);
  // A top-level scene recomputes from 0 here, so the increment above is kept only by nested
  // scenes, for which LastId acts as a floor.
  UpdateLastId();
  return added;
}

// Scans only the objects appended since the last call; earlier entries are reused unless the check
// below finds the list changed.
void TD3DScene::CatchUpRegistryIndex() {
  TRegistryIndex& x = registry_index_;
  // A changed reshuffle count, or fewer objects than already scanned, means entries may have moved
  // or gone, so the index restarts from object 0.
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
      // Keyed by the upper-cased first texture, so lookups ignore case; each bucket is in list
      // order.
      x.polygons[UpperCase(p->Info.Textures[0])].push_back(p);
    }
  }
}

// Returns true when an existing polygon took the record's geometry; otherwise the record is added
// as an object and false is returned.
bool TD3DScene::AddPolygonMerged(const TMergeRecord& record) {
  // Every record that names a texture merges only into a polygon whose first
  // texture is that one: those are looked at, the last first, as a scan of
  // all objects from the end would.
  const std::string* texture = nullptr;
  if (const auto* q = record.Get<TD3DQuadrangleInfo>())
    texture = &q->TextureName;
  else if (const auto* t = record.Get<TD3DTriangleInfo>())
    texture = &t->TextureName;
  else if (const auto* p = record.Get<TD3DPolygonInfo>(); p && p->TextureCount > 0)
    texture = &p->Textures[0];
  if (texture) {
    CatchUpRegistryIndex();
    auto found = registry_index_.polygons.find(UpperCase(*texture));
    if (found != registry_index_.polygons.end())
      for (auto it = found->second.rbegin(); it != found->second.rend(); ++it)
        if ((*it)->CanMerge(record) && (*it)->Merge(record)) return NoteMerge(*it);
    // No polygon of that texture took it; for a triangle, AddObject makes the merge target and
    // merges into it.
    NoteMade(record.Visit([this](const auto& r) { return AddObject(r); }));
    return false;
  }
  // Records with no texture name, such as a polygon with no pairs, fall back to scanning every
  // polygon from the last one back.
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
    // A new polygon counts its vertices from 0, clamped to its capacity: VertexCount 12 with
    // Capacity 8 gives 8, and a negative count gives 0.
    LastMerge = {p, 0, std::clamp<int32_t>(p->Info.VertexCount, 0, p->Capacity)};
  }
}

// One record serves every name, so all polygons made in one call share the single id NextId gave;
// only the first texture differs.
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

// Returns nullptr and changes nothing for an out-of-range index or a triangle record, which
// AddObject merges rather than returning as an object.
TD3DObject* TD3DScene::ReplaceObject(int index, const TObjectRecord& record) {
  if (index < 0 || index >= Objects.Count()) return nullptr;
  if (record.Get<TD3DTriangleInfo>()) return nullptr;
  // Made through AddObject, then moved into the old object's place.
  const int before = Objects.Count();
  TD3DObject* object = AddObject(record);
  // Unless exactly one object was appended, the result stays where AddObject put it.
  if (!object || Objects.Count() != before + 1) return object;
  std::string name = Objects.Name(Objects.Count() - 1);
  // Taken off the end, so the list returns to its old count before the new object fills the old
  // slot.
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
  // Rebuilt so no NestedScenes entry keeps pointing at a deleted scene.
  RebuildSceneLinks();
}

void TD3DScene::DeleteUnkeptObjects() {
  // Backwards, so a deletion never shifts an index still to be visited.
  for (int i = Objects.Count() - 1; i >= 0; --i)
    if (!Objects.Object(i)->Keep) DeleteObject(i);
}

// Polygons without positions (merge targets nothing was merged into).
void TD3DScene::DeleteEmptyPolygons() {
  // The objects kept move up in order and the empty ones, gathered at the
  // end, go from there: one pass, however many there are (a map import can
  // leave tens of thousands of unused merge targets).
  int kept = 0;
  // Example: [A, empty, B] keeps A at 0, skips the empty one, then exchanges 1 and 2 to give [A,
  // B, empty] with kept 2; the loop below deletes the last.
  for (int i = 0; i < Objects.Count(); ++i) {
    TD3DObject* o = Objects.Object(i);
    if (o->Kind() == kKindPolygon && static_cast<TD3DPolygon*>(o)->Info.VertexCount <= 0) continue;
    if (i != kept) Objects.Exchange(kept, i);
    ++kept;
  }
  while (Objects.Count() > kept) Objects.Delete(Objects.Count() - 1);
}

// Pieces are appended at the end, so the source's index still names it for the optional delete.
void TD3DScene::SplitPolygon(int index, bool delete_source, bool mark_moved) {
  if (index < 0 || index >= Objects.Count() || Objects.Object(index)->Kind() != kKindPolygon) return;
  const std::vector<TD3DPolygonInfo> pieces = static_cast<TD3DPolygon*>(Objects.Object(index))->SplitToTriangles();
  for (const auto& piece : pieces) AddObject(piece);
  if (delete_source) DeleteObject(index);
  if (mark_moved) Dirty |= TViewDirty::Position;
  Modified = true;
}

void TD3DScene::SplitAllPolygons() {
  // Counted first, so the triangle pieces appended at the end are not split again.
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
  // The light is applied to every object at once, and the Lights flag has the next ApplyView
  // relight everything.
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
  // Only a non-transient action marks the scene modified.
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
  // Modified is set if either the old or the new action is non-transient.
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
  // GetDataStream gets a copy of the name, so the list key stays info.Name whatever it does with
  // its argument.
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
  // Kept for the test at the end: only a changed name or id marks the scene modified.
  TCustomDataInfo old = CustomData.Object(index)->Info;
  CustomData.SetName(index, info.Name);
  std::string name = info.Name;
  TStream* stream = GetDataStream(name);
  CustomData.SetObject(index, std::make_unique<TCustomData>(info, stream));
  Modified = Modified || old.Name != info.Name || old.Id != info.Id;
  UpdateLastId();
}

// Appends to list without clearing it and returns the number appended; only objects are searched.
int TD3DScene::CollectById(int32_t id, std::vector<TD3DObject*>& list) {
  int n = 0;
  for (auto& [name, obj] : Objects)
    if (obj->Id() == id) list.push_back(obj.get()), ++n;
  return n;
}

int TD3DScene::CollectByKindAndId(int32_t kind, int32_t id, std::vector<TMember>& list) {
  int n = 0;
  auto match = [&](int32_t k, int32_t i) { return i == id && (kind == -1 || k == kind); };
  // Each TMember sets only the pointer of its collection, and results come grouped as objects,
  // custom data, actions, lights; kind -1 matches any kind.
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

// Only objects are affected; kind -1 matches any kind.
void TD3DScene::ShowByKindAndId(int32_t kind, int32_t id) {
  for (auto& [name, obj] : Objects)
    if (obj->Id() == id && (kind == -1 || obj->Kind() == kind)) obj->SetHidden(false);
}

void TD3DScene::HideByKindAndId(int32_t kind, int32_t id) {
  for (auto& [name, obj] : Objects)
    if (obj->Id() == id && (kind == -1 || obj->Kind() == kind)) obj->SetHidden(true);
}

// LastId becomes the largest id of objects, custom data and lights, and in a nested scene never
// drops below its own value; action ids are not counted. Example: a top-level scene with objects 3
// and 7 and a light 9 gets 9, and an empty one gets 0.
void TD3DScene::UpdateLastId() {
  int32_t id = (!IsNested && !Parent) ? 0 : LastId;
  CatchUpRegistryIndex();
  id = std::max(id, registry_index_.max_id);
  for (auto& [name, d] : CustomData) id = std::max(id, d->Id());
  for (auto& l : Lights) id = std::max(id, l->Id());
  LastId = id;
}

}  // namespace kestrane
