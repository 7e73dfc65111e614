/*
 * Implements the scene's parts: the drawable base object with lazy bounds, sphere tests and draw
 * hooks, processor-side vertex lights, custom data entries, timed actions and an integer stack. An
 * object's bounds are cached behind BoundsDirty, which moves and turns set and GetRadius or
 * GetCenter clear by calling the subclass's UpdateBounds. Lights, custom data and actions read and
 * write their records through ReadFields and WriteFields with the matching field list. Actions do
 * not move anything themselves: they ask their scene to spin, move or orbit the objects of a
 * target kind and id.
 */
#include "scene/scene_object.h"

#include <cmath>

#include "core/bitmap.h"
#include "core/graphic.h"
#include "core/strutil.h"
#include "scene/record_fields.h"
#include "scene/scene.h"

namespace kestrane {

void CollectPairNames(const TTextureNames& names, int pairCount, std::vector<std::string>& list) {
  auto add = [&](const std::string& n) {
    if (n.empty()) return;
    for (auto& e : list)
      if (SameText(e, n)) return;
    list.push_back(n);
  };
  // The second bound keeps 2k + 1 inside the array: a pairCount of 500 stops at k = 191, the last
  // pair being entries 382 and 383.
  for (int k = 0; k < pairCount && k < kTextureNameCount / 2; ++k) {
    add(names[2 * k]);
    add(names[2 * k + 1]);
  }
}

// ---------------------------------------------------------------------------
// TD3DObject

TD3DObject::TD3DObject() = default;

void TD3DObject::Construct(TDXDraw* owner, TDirect3DTexture2* texture) {
  Hidden = false;
  BoundsDirty = true;
  Keep = true;
  BoundRadius = 0;
  BoundCenter = ZeroVector;
  // MergeTargetFlag is virtual, so the flag comes from the override of the object's dynamic type
  // at the time of this call.
  MergeTarget = MergeTargetFlag();
  Picture = std::make_unique<TPicture>();
  Picture->SetGraphic(std::make_unique<TBitmap>());
  Owner = owner;
  Texture = texture;
  // Last, so that the texture preparation sees Owner and Texture already set.
  PrepareTexture();
}

TD3DObject::~TD3DObject() = default;

void TD3DObject::MakeColorTexture(COLORREF c00, COLORREF c10, COLORREF c01, COLORREF c11) {
  auto bmp = std::make_unique<TBitmap>(2, 2, pf24bit);
  bmp->SetPixel(0, 0, c00);
  bmp->SetPixel(1, 0, c10);
  bmp->SetPixel(0, 1, c01);
  bmp->SetPixel(1, 1, c11);
  // Built from the bitmap before it is moved into Picture, after which bmp no longer holds it;
  // assigning OwnTexture releases any own texture made earlier.
  OwnTexture = std::make_unique<TDirect3DTexture2>(Owner, *bmp);
  Texture = OwnTexture.get();
  Picture->SetGraphic(std::move(bmp));
}

float TD3DObject::GetRadius() {
  // GetRadius and GetCenter share one dirty flag, so whichever runs first recomputes both values
  // once.
  if (BoundsDirty) {
    UpdateBounds();
    BoundsDirty = false;
  }
  return BoundRadius;
}

void TD3DObject::GetCenter(D3DVECTOR& out) {
  if (BoundsDirty) {
    UpdateBounds();
    BoundsDirty = false;
  }
  out = BoundCenter;
}

bool TD3DObject::Intersects(TD3DObject& other) {
  // A scene answers with its own override, so the test is handed to it instead of treating it as
  // one sphere.
  if (other.Kind() == kKindScene) return other.Intersects(*this);
  D3DVECTOR c;
  other.GetCenter(c);
  return IntersectsSphere(c, other.GetRadius());
}

bool TD3DObject::IntersectsSphere(const D3DVECTOR& centre, float radius) {
  D3DVECTOR c, d;
  GetCenter(c);
  VectorSub(c, centre, d);
  // Touching spheres do not count: radii 1 and 2 with centres 3 apart give 3 > 3, false.
  return GetRadius() + radius > VectorLength(d);
}

bool TD3DObject::SweepSphere(const D3DVECTOR& from, const D3DVECTOR& to, float radius, D3DVECTOR& hit) {
  D3DVECTOR d;
  VectorSub(to, from, d);
  float len = VectorLength(d);
  // A sweep of almost no length is a single test at the start.
  if (len < 0.00001f) {
    if (IntersectsSphere(from, radius)) {
      hit = from;
      return true;
    }
    hit = to;
    return false;
  }
  // Sample count such that the step stays below the two radii summed: a length of 10 and radii
  // summing to 3 give n = 3 + 2 = 5 and a step of 2.5, sampling 0, 2.5, 5, 7.5 and 10, both ends
  // included.
  int n = static_cast<int>(std::trunc(len / (std::fabs(radius) + GetRadius() + 0.00001f))) + 2;
  D3DVECTOR step;
  VectorDivide(d, step, static_cast<float>(n - 1));
  D3DVECTOR p = from;
  for (int k = 0; k < n; ++k) {
    if (IntersectsSphere(p, radius)) {
      hit = p;
      return true;
    }
    VectorAdd(p, step, p);
  }
  hit = to;
  return false;
}

void TD3DObject::Draw() {
  // A before-draw handler that returns false skips DoDraw; the after-draw handler runs either way.
  if (OnBeforeDraw) {
    if (OnBeforeDraw(Owner)) DoDraw();
  } else {
    DoDraw();
  }
  if (OnAfterDraw) OnAfterDraw(Owner);
}

void TD3DObject::MoveXYZ(float x, float y, float z) {
  BoundsDirty = true;
  Move(MakeVector(x, y, z));
}

void TD3DObject::RotateXYZ(float x, float y, float z) {
  Rotate(MakeVector(x, y, z));
  BoundsDirty = true;
}

// Equal kind and id are enough; two distinct objects can be the same by this test.
bool TD3DObject::SameAs(TD3DObject& other) { return other.Kind() == Kind() && other.Id() == Id(); }

void TD3DObject::ApplyLights(const std::vector<TD3DSceneLight*>& lights) {
  for (auto* l : lights)
    if (l) ApplyLight(*l);
}

// ---------------------------------------------------------------------------
// Lights

TD3DSceneLight::TD3DSceneLight(const TLightInfo& info) : Info(info) {
  Enabled = true;
  // Reach is kept squared as well, so Reaches compares squared lengths without a square root.
  Reach = Info.Radius * Info.ReachFactor;
  ReachSquared = Reach * Reach;
}

TD3DSceneLight::TD3DSceneLight(TStream& stream, int32_t version) {
  LoadFromStream(stream, version);
  // Info is copied out, then the object is rebuilt from it so that Reach, ReachSquared and Enabled
  // are derived as in the other constructor.
  TLightInfo info = Info;
  *this = TD3DSceneLight(info);
}

void TD3DSceneLight::SaveToStream(TStream& s) {
  WriteFields(s, [&](auto& f) { LightFields(f, kSceneStreamVersion, Info); });
}

void TD3DSceneLight::LoadFromStream(TStream& s, int32_t version) {
  TLightInfo r;
  ReadFields(s, [&](auto& f) { LightFields(f, version, r); });
  // Records before version 102 get no specular colour.
  if (version < 102) r.SpecularColor = 0;
  Info = r;
}

void TD3DSceneLight::Move(const D3DVECTOR& v) { VectorAdd(Info.LightPosition, v, Info.LightPosition); }

bool TD3DSceneLight::Reaches(const D3DVECTOR& anchor) const {
  D3DVECTOR d;
  VectorSub(Info.LightPosition, anchor, d);
  return VectorSquaredLength(d) < ReachSquared;
}

void TD3DSceneLight::LightVertex(D3DLVERTEX& v, COLORREF base) const {
  D3DVECTOR d;
  VectorSub(MakeVector(v.x, v.y, v.z), Info.LightPosition, d);
  float dist = VectorLength(d);
  // Outside Radius, with a Radius of 0 or less, or with the light disabled, the vertex takes its
  // base colour and no specular.
  if (Info.Radius > 0 && dist <= Info.Radius && Enabled) {
    if (Info.LightMode == 0) {
      // Blends from the base colour at the light toward the diffuse colour at the edge, while
      // specular fades out: dist 5 and Radius 10 give t = 0.5, so a base red of 200 and diffuse
      // red of 100 give 150, and a specular red of 80 gives 40.
      float t = dist / Info.Radius, u = 1 - t;
      auto ch = [](COLORREF c, int shift) { return static_cast<float>((c >> shift) & 255); };
      uint32_t r = static_cast<uint32_t>(std::lround(u * ch(base, 0) + t * ch(Info.DiffuseColor, 0)));
      uint32_t g = static_cast<uint32_t>(std::lround(u * ch(base, 8) + t * ch(Info.DiffuseColor, 8)));
      uint32_t b = static_cast<uint32_t>(std::lround(u * ch(base, 16) + t * ch(Info.DiffuseColor, 16)));
      v.color = MakeRGBA(r, g, b, 0);
      v.specular = MakeRGBA(static_cast<uint32_t>(std::lround(u * ch(Info.SpecularColor, 0))),
                            static_cast<uint32_t>(std::lround(u * ch(Info.SpecularColor, 8))),
                            static_cast<uint32_t>(std::lround(u * ch(Info.SpecularColor, 16))), 0);
    } else if (Info.LightMode == 1) {
      v.color = ColorToRGBA(Info.DiffuseColor, 0);
      v.specular = ColorToRGBA(Info.SpecularColor, 0);
    }
  } else {
    v.color = ColorToRGBA(base, 0);
    v.specular = 0;
  }
}

void ApplyLightToVertices(TD3DSceneLight& light, const D3DVECTOR& anchor, D3DLVERTEX* vertices, int32_t count,
                          const COLORREF* base, bool one_base) {
  // When the light does not reach the anchor, no vertex is changed, even vertices within Radius;
  // with one_base every vertex uses base[0].
  if (!light.Reaches(anchor)) return;
  for (int32_t i = 0; i < count; ++i) light.LightVertex(vertices[i], one_base ? base[0] : base[i]);
}

// ---------------------------------------------------------------------------
// Custom data

TCustomData::TCustomData(const TCustomDataInfo& info, TStream* data) : Data(data), Info(info) {}

TCustomData::TCustomData(TStream& stream, TStream* data, const std::string& name, int32_t version) {
  LoadFromStream(stream, version);
  // The name passed in replaces whatever the record held; Data is only pointed to.
  Info.Name = name;
  Data = data;
}

void TCustomData::LoadFromStream(TStream& stream, int32_t) {
  ReadFields(stream, [&](auto& f) { CustomDataFields(f, Info); });
}

void TCustomData::SaveToStream(TStream& stream) {
  WriteFields(stream, [&](auto& f) { CustomDataFields(f, Info); });
}

// ---------------------------------------------------------------------------
// Actions

TD3DAction::TD3DAction(const TActionInfo& info, TD3DScene* scene) : Info(info), Scene(scene) {
  // Starting from the scene's current time makes the first run measure the time elapsed since
  // creation.
  LastTime = scene ? scene->SceneTime() : 0;
  Started = false;
}

TD3DAction::TD3DAction(TStream& stream, TD3DScene* scene, int32_t version) {
  LoadFromStream(stream, version);
  Scene = scene;
  LastTime = scene ? scene->SceneTime() : 0;
  Started = false;
}

void TD3DAction::LoadFromStream(TStream& stream, int32_t) {
  ReadFields(stream, [&](auto& f) { ActionFields(f, Info); });
  // Actions read from a stream are never transient.
  Info.Transient = 0;
}

void TD3DAction::SaveToStream(TStream& stream) {
  WriteFields(stream, [&](auto& f) { ActionFields(f, Info); });
}

void TD3DAction::Execute() {
  if (!Scene) return;
  double now = Scene->SceneTime();
  // The first run always goes ahead; after it, a run happens only once more than UpdateInterval
  // has passed since the last.
  if (Started && now - LastTime <= Scene->UpdateInterval) return;
  Started = true;
  // A period of 0 (or one that is not a number) gives no finite progress:
  // such an action stands still instead of sending its objects to infinity.
  const double progress = Info.Period != 0 ? (now - LastTime) / Info.Period : 0;
  Progress = std::isfinite(progress) ? static_cast<float>(progress) : 0;
  switch (Info.ActionKind) {
    case kKindSpin:
      // Progress scales the rate: a Period of 2 and 0.5 elapsed give 0.25, so a TurnRate of (0,
      // 40, 0) turns by (0, 10, 0).
      VectorScale(Info.TurnRate, LastTurn, Progress);
      Scene->SpinByKindAndId(Info.TargetKind, Info.TargetId, LastTurn.x, LastTurn.y, LastTurn.z);
      break;
    case kKindMoveAction:
      VectorScale(Info.Velocity, LastMove, Progress);
      Scene->MoveByKindAndId(Info.TargetKind, Info.TargetId, LastMove.x, LastMove.y, LastMove.z);
      break;
    case kKindOrbit:
      VectorScale(Info.TurnRate, LastTurn, Progress);
      Scene->OrbitByKindAndId(Info.TargetKind, Info.TargetId, LastTurn.x, LastTurn.y, LastTurn.z, Info.Velocity.x,
                              Info.Velocity.y, Info.Velocity.z);
      break;
    default: break;
  }
  // Taken again after the scene calls rather than reusing now.
  LastTime = Scene->SceneTime();
}

// ---------------------------------------------------------------------------
// TStack

void TStack::Pop(int32_t& value) {
  if (values_.empty()) return;
  value = values_.back();
  values_.pop_back();
}

int32_t TStack::Pop() {
  // An empty stack leaves v at 0, so this overload returns 0 then.
  int32_t v = 0;
  Pop(v);
  return v;
}

}  // namespace kestrane
