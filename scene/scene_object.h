#pragma once
// What a scene holds: the drawable base TD3DObject with its clocked and
// animated descendants, vertex-colour lights computed on the processor,
// custom data entries, timed actions, and the small integer stack the scene
// uses when it replaces objects by index.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/stream.h"
#include "core/vecmath.h"
#include "scene/device.h"

namespace kestrane {

class TD3DScene;
class TD3DSceneLight;
class TPicture;

// Object kinds.
inline constexpr uint8_t kKindQuadrangle = 2;
inline constexpr uint8_t kKindPolygon = 4;
inline constexpr uint8_t kKindScene = 7;
inline constexpr uint8_t kKindActor = 17;
inline constexpr uint8_t kKindTriangle = 99;
inline constexpr uint8_t kKindCustomData = 201;
inline constexpr uint8_t kKindSpin = 210;
inline constexpr uint8_t kKindMoveAction = 211;
inline constexpr uint8_t kKindOrbit = 212;
inline constexpr uint8_t kKindLight = 213;

// A reference, for the length of one call, to a creation record of one of
// the types Records: the record's type says its kind (each has a kKind).
// Taken implicitly from the record itself, so a caller writes
// AddObject(info) and never names the kind.
template <class... Records>
class TRecordRef {
 public:
  template <class R>
  requires(std::is_same_v<R, Records> || ...) TRecordRef(const R& record)
      : record_(&record) {}  // NOLINT: implicit by design

  uint8_t Kind() const {
    return std::visit([](auto* r) { return std::remove_pointer_t<decltype(r)>::kKind; }, record_);
  }
  // The record when it is an R, else nullptr.
  template <class R>
  const R* Get() const {
    auto* p = std::get_if<const R*>(&record_);
    return p ? *p : nullptr;
  }
  // f called with the record as its own type.
  template <class F>
  decltype(auto) Visit(F&& f) const {
    return std::visit([&](auto* r) -> decltype(auto) { return f(*r); }, record_);
  }

 private:
  std::variant<const Records*...> record_;
};

// The version of the scene stream every object reader receives.
inline constexpr int32_t kSceneStreamVersion = 117;

// 192 pairs of texture names (entry 2k the first, 2k + 1 the second of pair k)
// and the textures they resolve to.
inline constexpr int kTextureNameCount = 384;
using TTextureNames = std::array<std::string, kTextureNameCount>;
using TTexturePairs = std::array<TDirect3DTexture2*, kTextureNameCount>;

// Adds the names of the first pairCount pairs to list, each once (case
// ignored) and empty names left out: the texture names an object uses.
void CollectPairNames(const TTextureNames& names, int pairCount, std::vector<std::string>& list);

// The drawable base.
class TD3DObject {
 public:
  using TDrawEvent = std::function<bool(TDXDraw* sender)>;
  using TNotifyDraw = std::function<void(TDXDraw* sender)>;

  TD3DObject(const TD3DObject&) = delete;
  TD3DObject& operator=(const TD3DObject&) = delete;
  virtual ~TD3DObject();

  virtual void UpdateBounds() = 0;
  virtual void PrepareTexture() = 0;
  virtual bool MergeTargetFlag() { return false; }
  virtual void SetHidden(bool value) { Hidden = value; }
  virtual float GetRadius();
  virtual void GetCenter(D3DVECTOR& out);
  virtual bool Intersects(TD3DObject& other);
  virtual bool IntersectsSphere(const D3DVECTOR& centre, float radius);
  virtual bool SweepSphere(const D3DVECTOR& from, const D3DVECTOR& to, float radius, D3DVECTOR& hit);
  virtual uint8_t Kind() const { return 0; }
  virtual int32_t Id() const { return 0; }
  virtual void Draw();
  virtual void DoDraw() {}
  virtual void Move(const D3DVECTOR&) { BoundsDirty = true; }
  virtual void MoveXYZ(float x, float y, float z);
  virtual void Rotate(const D3DVECTOR&) { BoundsDirty = true; }
  virtual void RotateXYZ(float x, float y, float z);
  virtual void CollectTextureNames(std::vector<std::string>& list) = 0;
  virtual bool SameAs(TD3DObject& other);
  virtual void SaveToStream(TStream&) {}
  virtual void LoadFromStream(TStream&, int32_t /*version*/) {}
  virtual float UpdateDistance(const D3DVECTOR& camera) = 0;
  virtual void GetName(std::string& out) = 0;
  virtual void GetAnchor(D3DVECTOR& out, float z_offset) = 0;
  virtual void ApplyLight(TD3DSceneLight& light) = 0;
  virtual void ApplyLights(const std::vector<TD3DSceneLight*>& lights);
  virtual int32_t StreamVersion() const { return kSceneStreamVersion; }
  virtual int32_t GetVertexCount() = 0;
  virtual int32_t GetTriangleCount() = 0;

  std::string Name() {
    std::string n;
    GetName(n);
    return n;
  }
  // The device of the owner, or nullptr when there is none yet.
  IDirect3DDevice7* Device() const { return Owner ? Owner->D3DDevice7() : nullptr; }

  // Whether Texture is the object's own (made of its colours) rather than
  // one of the scene's cache.
  bool OwnsTexture() const { return Texture != nullptr && Texture == OwnTexture.get(); }

  TDXDraw* Owner = nullptr;
  // The texture drawn: OwnTexture, or one the scene's cache owns.
  TDirect3DTexture2* Texture = nullptr;
  std::unique_ptr<TDirect3DTexture2> OwnTexture;
  std::unique_ptr<TPicture> Picture;
  bool Hidden = false;
  bool BoundsDirty = true;
  float BoundRadius = 0;
  D3DVECTOR BoundCenter{0, 0, 0};
  TDrawEvent OnBeforeDraw;
  TNotifyDraw OnAfterDraw;
  bool MergeTarget = false;
  bool Keep = true;
  float Distance = 0;

 protected:
  TD3DObject();
  // The construction steps after a subclass set up its own fields: owner,
  // texture, and finally PrepareTexture.
  void Construct(TDXDraw* owner, TDirect3DTexture2* texture);
  // Makes Picture a 2 x 2, 24-bit bitmap of the four colours (COLORREF) and
  // Texture a texture of it that the object owns (OwnTexture).
  void MakeColorTexture(COLORREF c00, COLORREF c10, COLORREF c01, COLORREF c11);
};

class TD3DTimingObject : public TD3DObject {
 public:
  double Time = 0;  // scene time of the frame being drawn
};

class TD3DAnimatingObject : public TD3DTimingObject {
 public:
  std::function<void(TD3DObject* sender)> OnMovementEnd;
  std::function<void(const std::string& frame)> OnFrameChange;
  std::function<void(const std::string& position)> OnFramePosition;
};

#pragma pack(push, 1)
struct TLightInfo {
  int32_t Id = 0;
  COLORREF DiffuseColor = 0;
  COLORREF SpecularColor = 0;
  float Radius = 0;
  float ReachFactor = 0;
  D3DVECTOR LightPosition{0, 0, 0};
  uint8_t LightMode = 0;  // 0 distance blend, 1 flat colours, other: vertices unchanged
};
#pragma pack(pop)

class TD3DSceneLight {
 public:
  explicit TD3DSceneLight(const TLightInfo& info);
  TD3DSceneLight(TStream& stream, int32_t version);
  virtual ~TD3DSceneLight() = default;
  virtual void SaveToStream(TStream& stream);
  virtual void LoadFromStream(TStream& stream, int32_t version);
  virtual uint8_t Kind() const { return kKindLight; }
  virtual int32_t Id() const { return Info.Id; }
  virtual void Move(const D3DVECTOR& v);
  virtual void MoveXYZ(float x, float y, float z) { Move(MakeVector(x, y, z)); }

  // Lights one vertex whose own colour is base; see the object's ApplyLight.
  void LightVertex(D3DLVERTEX& v, COLORREF base) const;
  // The per-object pre-test on the object's anchor.
  bool Reaches(const D3DVECTOR& anchor) const;

  float Reach = 0;
  float ReachSquared = 0;
  TLightInfo Info;
  bool Enabled = true;
};

struct TCustomDataInfo {
  std::string Name;
  int32_t Id = 0;
};

class TCustomData {
 public:
  TCustomData(const TCustomDataInfo& info, TStream* data);
  TCustomData(TStream& stream, TStream* data, const std::string& name, int32_t version);
  virtual ~TCustomData() = default;
  virtual void LoadFromStream(TStream& stream, int32_t version);
  virtual uint8_t Kind() const { return kKindCustomData; }
  virtual int32_t Id() const { return Info.Id; }
  void SaveToStream(TStream& stream);

  TStream* Data = nullptr;  // belongs to the scene's stream cache
  TCustomDataInfo Info;
};

#pragma pack(push, 1)
struct TActionInfo {
  uint8_t ActionKind = 0;  // 210 spin, 211 move, 212 orbit
  uint8_t pad0[3] = {0, 0, 0};
  int32_t Id = 0;
  int32_t TargetKind = -1;
  int32_t TargetId = 0;
  D3DVECTOR Velocity{0, 0, 0};  // the pivot for orbits
  D3DVECTOR TurnRate{0, 0, 0};
  double Period = 1;
  uint8_t Transient = 0;
  uint8_t Reserved[6] = {0, 0, 0, 0, 0, 0};
};
#pragma pack(pop)
static_assert(sizeof(TActionInfo) == 55, "action record is 55 bytes");

class TD3DAction {
 public:
  TD3DAction(const TActionInfo& info, TD3DScene* scene);
  TD3DAction(TStream& stream, TD3DScene* scene, int32_t version);
  virtual ~TD3DAction() = default;
  virtual uint8_t ActionKind() const { return Info.ActionKind; }
  virtual int32_t Id() const { return Info.Id; }
  virtual void Execute();
  virtual void LoadFromStream(TStream& stream, int32_t version);
  virtual void SaveToStream(TStream& stream);
  bool IsTransient() const { return Info.Transient != 0; }
  uint8_t Kind() const { return Info.ActionKind; }

  TActionInfo Info;
  double LastTime = 0;
  TD3DScene* Scene = nullptr;
  D3DVECTOR LastMove{0, 0, 0};
  D3DVECTOR LastTurn{0, 0, 0};
  float Progress = 0;
  bool Started = false;
};

class TStack {
 public:
  void Push(int32_t value) { values_.push_back(value); }
  // Leaves value unchanged on an empty stack.
  void Pop(int32_t& value);
  int32_t Pop();
  bool IsEmpty() const { return values_.empty(); }

 private:
  std::vector<int32_t> values_;
};

// The light rule on a list of vertices (the pre-test on anchor first).
void ApplyLightToVertices(TD3DSceneLight& light, const D3DVECTOR& anchor, D3DLVERTEX* vertices, int32_t count,
                          const COLORREF* base, bool one_base);

}  // namespace kestrane
