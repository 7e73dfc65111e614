// TD3DScene: its lifetime, its answers as an object of another scene, the
// camera, moving its objects, the clock and sound. The rest of the scene is
// kept by responsibility: the object list (scene_registry.cpp), the caches
// (scene_caches.cpp), names and pictures (scene_textures.cpp), reading,
// writing and loading scenes (scene_reader.cpp, scene_writer.cpp,
// scene_loading.cpp) and frame rendering (scene_render.cpp).
#include "scene/scene.h"

#include <unordered_set>

#include "core/hooks.h"
#include "core/strutil.h"
#include "scene/map_sky.h"
#include "scene/map_things.h"
#include "scene/sound.h"

namespace kestrane {

// ---------------------------------------------------------------------------
// Lifetime

TD3DScene::TD3DScene(TDXDraw* dxdraw) : TD3DScene(dxdraw, nullptr) {}

// Delegates with the parent's DXDraw and a pointer to the parent, so the private constructor
// copies the parent's settings and its caches.
TD3DScene::TD3DScene(TNestedIn nested) : TD3DScene(nested.parent.DXDraw, &nested.parent) {}

// Every constructor ends here. LastSortTime starts at two update intervals before zero (-0.02 with
// the 0.01 interval).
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
  // A nested scene takes the parent's near distance and render mode. It holds the same
  // TSceneCaches object as the parent, so anything cached by one is found by the other.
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
  // ClearScene runs after Parent is set, so a nested scene does not clear the caches it shares
  // with its parent.
  ClearScene();
  WadBacked = ResourceBacked = false;
}

// ClearAll clears the caches only for a top-level scene; a nested scene leaves its parent's caches
// alone.
TD3DScene::~TD3DScene() {
  ClearAll();
  Objects.Clear();
}

// Drops the map sky, things, imported map and map drawing, and every object, custom data, action,
// light and scene link. The caches are kept, so textures and models stay loaded for a later load.
void TD3DScene::ClearContents() {
  MapSky.reset();
  MapThings.reset();
  ImportedMap.reset();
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
  // The caches belong to the top-level scene; a nested scene shares them through Caches and must
  // not empty them.
  if (!Parent) Caches->Clear();
}

// Beyond ClearAll, forgets the file name, restarts object ids from 0 and marks the scene
// unmodified.
void TD3DScene::ClearScene() {
  FileName.clear();
  LastId = 0;
  ClearAll();
  Modified = false;
}

// The scene written out and read back: every object made again (textures
// too, at the current render mode).
void TD3DScene::Rebuild() {
  // A round trip through memory: the writer saves the scene at the current stream version, and the
  // same version is read back into this scene.
  TMemoryStream m;
  SaveToStream(m);
  m.SetPosition(0);
  // Modified is saved here and written back after the reload, so a rebuild never changes whether
  // the scene counts as modified.
  const bool modified = Modified;
  // A map's sky, things and the map itself are not in the stream: they stay
  // as they are.
  const std::shared_ptr<TMapSky> sky = MapSky;
  const std::shared_ptr<TMapThings> things = MapThings;
  const std::shared_ptr<const TDoomMap> map = ImportedMap;
  LoadFromStream(m, kSceneStreamVersion);
  MapSky = sky;
  MapThings = things;
  ImportedMap = map;
  Modified = modified;
  // Sets every dirty bit, so the next frame redoes the view position, the rotation and the lights.
  InvalidateView();
}

void TD3DScene::SetRenderMode(TRenderMode mode) {
  // The same mode again causes no rebuild.
  if (mode == RenderMode) return;
  RenderMode = mode;
  Rebuild();
}

// ---------------------------------------------------------------------------
// TD3DObject answers

void TD3DScene::UpdateBounds() {
  // A nested scene reports its bounds centre at its own offset and a top-level scene at the
  // origin, both with radius 0.
  BoundCenter = IsNested ? Info.Offset : ZeroVector;
  BoundRadius = 0;
}

void TD3DScene::SetHidden(bool value) {
  Hidden = value;
  // Hiding or showing a scene applies the same value to every object it holds.
  for (auto& [name, obj] : Objects) obj->Hidden = value;
}

bool TD3DScene::Intersects(TD3DObject& other) {
  // The pointer test skips other when it is one of this scene's own objects, so an object never
  // counts as hitting itself.
  for (auto& [name, obj] : Objects)
    if (obj.get() != &other && obj->Intersects(other)) return true;
  return false;
}

bool TD3DScene::IntersectsSphere(const D3DVECTOR& centre, float radius) {
  for (auto& [name, obj] : Objects)
    if (obj->IntersectsSphere(centre, radius)) return true;
  return false;
}

// Besides moving every object, a nested scene adds v to Info.Offset, so GetPosition and GetAnchor
// follow the move.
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
  // Names already in list are seeded into the set, so they are not appended a second time.
  for (const std::string& n : list) seen.insert(UpperCase(n));
  std::vector<std::string> own;
  for (auto& [name, obj] : Objects) {
    own.clear();
    obj->CollectTextureNames(own);
    // own is cleared for each object. Only names whose capitals are new get moved into list,
    // keeping the case they first came in.
    for (std::string& n : own)
      if (seen.insert(UpperCase(n)).second) list.push_back(std::move(n));
  }
}

void TD3DScene::GetAnchor(D3DVECTOR& out, float z) {
  // The result is Offset minus Position, with z raised by the z argument. For example, offset
  // (0,0,0), position (1,2,3) and z 1 give (-1,-2,-2).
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
  // A value equal to the current or the previous position is ignored. A real move marks both
  // position and lights dirty.
  if (VectorEqual(v, Position) || VectorEqual(v, PrevPosition)) return;
  PrevPosition = Position;
  Position = v;
  Dirty |= TViewDirty::Position | TViewDirty::Lights;
}

// Sets the current and previous position to the same value, so no step is recorded between them.
// Only the previous value is compared.
void TD3DScene::InitPosition(const D3DVECTOR& v) {
  if (VectorEqual(v, PrevPosition)) return;
  PrevPosition = v;
  Position = v;
  Dirty |= TViewDirty::Position | TViewDirty::Lights;
}

void TD3DScene::SetRotation(const D3DVECTOR& v) {
  // v is compared before normalizing, against the stored Rotation, which is normalized.
  if (VectorEqual(v, Rotation)) return;
  PrevRotation = Rotation;
  Rotation = MakeVector(NormalizeAngle(v.x), NormalizeAngle(v.y), NormalizeAngle(v.z));
  Dirty |= TViewDirty::Rotation;
}

void TD3DScene::InitRotation(const D3DVECTOR& v) {
  if (VectorEqual(v, Rotation)) return;
  // PrevRotation keeps v as given, while Rotation holds its normalized angles.
  PrevRotation = v;
  Rotation = MakeVector(NormalizeAngle(v.x), NormalizeAngle(v.y), NormalizeAngle(v.z));
  Dirty |= TViewDirty::Rotation;
}

// Adds the camera position and the scene's offset to the parent's result, recursively up to the
// top-level scene.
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

// Sums only the offsets up the Parent chain, without any camera position. Compare GetPosition,
// which includes the camera.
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

// Returns the length of Position - Offset - p. For example, position (3,4,0), offset 0 and p 0
// give 5.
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
  // Kind -1 moves objects of any kind with the id, without relighting. A kind below 100 moves only
  // objects of that kind and relights each one. Kind 100 or more moves nothing but still sets the
  // dirty flags below.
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
  // Each matching object turns about its own anchor: it is moved by the negated anchor, rotated,
  // then moved back. A nested scene then refreshes through UpdateNested.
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

void TD3DScene::OrbitByKindAndId(int32_t kind, int32_t id, float ax, float ay, float az, float px, float py, float pz) {
  auto lights = LightList();
  // Same filter as SpinByKindAndId, but every match turns about one fixed point (px, py, pz)
  // instead of its own anchor.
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
  // Seconds from the performance counter. When the frequency is 0, it falls back to GetTickCount
  // milliseconds divided by 1000.
  const int64_t f = QueryPerformanceFrequency();
  if (f != 0) return static_cast<double>(QueryPerformanceCounter()) / static_cast<double>(f);
  return GetTickCount() / 1000.0;
}

double TD3DScene::SceneTime() const { return Clock() - StartTime - PausedTotal; }

void TD3DScene::PauseClock() {
  // A second pause is ignored. The pause start is recorded, and every nested scene pauses too.
  if (Paused) return;
  Paused = true;
  PauseStart = Clock();
  for (auto& [name, obj] : NestedScenes) obj->PauseClock();
}

void TD3DScene::ResumeClock() {
  if (!Paused) return;
  Paused = false;
  // For example, a pause at 10.0 and a resume at 12.5 add 2.5 to PausedTotal.
  PausedTotal += Clock() - PauseStart;
  for (auto& [name, obj] : NestedScenes) obj->ResumeClock();
}

void TD3DScene::SyncObjectClocks() {
  const double t = SceneTime();
  // Only objects that are TD3DTimingObject take the scene time; other objects are skipped.
  for (auto& [name, obj] : Objects)
    if (auto* timing = dynamic_cast<TD3DTimingObject*>(obj.get())) timing->Time = t;
}

// ---------------------------------------------------------------------------
// Sound

void TD3DScene::PlaySound(const std::string& name, bool loop) {
  // An empty name stops playback; StopSound relies on this.
  if (name.empty()) {
    TSoundPlayer::Instance().Stop();
    return;
  }
  // A copy is made because GetDataStream may rewrite the name to the one it is cached under.
  std::string n = name;
  TStream* stream = GetDataStream(n);
  if (!stream) return;
  // A memory stream is played from its buffer and a file stream by its path. Any other stream kind
  // stops the current sound.
  if (auto* mem = dynamic_cast<TCustomMemoryStream*>(stream)) {
    TSoundPlayer::Instance().PlayMemory(mem->Memory(), static_cast<size_t>(mem->GetSize()), loop);
  } else if (auto* file = dynamic_cast<TFileStream*>(stream)) {
    TSoundPlayer::Instance().PlayFile(file->FileName(), loop);
  } else {
    TSoundPlayer::Instance().Stop();
  }
}

// Forwards to the namespace-level ProcessMessages.
void TD3DScene::ProcessMessages() { kestrane::ProcessMessages(); }

}  // namespace kestrane
