#pragma once
// An animated model placed in a scene. The geometry comes from a TModel the
// scene shares; the actor keeps its own buffer of world-space lit vertices,
// refreshes the pose when its clock says so, and draws one triangle list
// with one or two texture passes.
#include <string>
#include <vector>

#include "scene/scene_object.h"

namespace kestrane {

class TModel;

struct TD3DActorInfo {
  static constexpr uint8_t kKind = kKindActor;

  uint32_t Id = 0;
  int32_t FixedDistance = 0;  // above 50000: the camera distance
  float SkinPeriod = 0;       // seconds per cycle through the texture pairs
  D3DVECTOR Position{0, 0, 0};
  D3DVECTOR Rotation{0, 0, 0};
  COLORREF Color = 0xFFFFFF;
  float Scale = 1;
  uint16_t AnimStart = 0;
  uint16_t AnimEnd = 0;
  float AnimDuration = 0;
  bool Interpolate = false;
  uint8_t UpdateRate = 0;
  float DrawDistance = 0;
  float AnimateDistance = 0;
  int16_t TextureCount = 0;
  TTextureNames Textures;
  std::string ModelName;
};

class TD3DActor : public TD3DAnimatingObject {
 public:
  TD3DActor(TD3DScene* scene, const TTexturePairs& textures, const TD3DActorInfo& info);
  TD3DActor(TStream& stream, TD3DScene* scene, const TTexturePairs& textures, int32_t version);
  ~TD3DActor() override;

  // TD3DObject
  void UpdateBounds() override;
  void PrepareTexture() override;
  uint8_t Kind() const override { return kKindActor; }
  int32_t Id() const override { return static_cast<int32_t>(Info.Id); }
  void DoDraw() override;
  void Move(const D3DVECTOR& v) override;
  void Rotate(const D3DVECTOR& v) override;
  void CollectTextureNames(std::vector<std::string>& list) override;
  bool SameAs(TD3DObject& other) override;
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream, int32_t version) override;
  float UpdateDistance(const D3DVECTOR& camera) override;
  void GetName(std::string& out) override { out = Info.ModelName; }
  void GetInfo(TD3DActorInfo& out) const { out = Info; }
  void GetAnchor(D3DVECTOR& out, float z_offset) override;
  void ApplyLight(TD3DSceneLight& light) override;
  int32_t GetVertexCount() override { return VertexCount; }
  int32_t GetTriangleCount() override { return VertexCount / 3; }

  virtual bool SetMovementByName(const std::string& text);
  virtual void TransformVertices();
  virtual void UpdateCameraDistance();
  virtual void SetScale(float s);
  virtual void MoveTo(const D3DVECTOR& v);
  virtual void TurnTo(const D3DVECTOR& v);
  virtual void GetTextureName(std::string& out);
  virtual int32_t CurrentTexturePair();
  virtual uint16_t CurrentFrame();
  virtual float CurrentFramePosition();
  virtual bool SetMovement(int32_t index);

  // Whether this frame refreshes the pose.
  bool NeedsPoseUpdate();
  // Colours the first count vertices (whole triangles) by their faces' normals.
  void ShadeByFaceNormals(size_t count);

  TTexturePairs TexturePairs{};
  int32_t VertexCount = 0;
  TModel* Model = nullptr;
  double LastPoseTime = 0;
  bool PoseDirty = true;
  // Set by a front end for an actor shown without a skin: each pose is
  // coloured a neutral grey lit by its triangles' normals, so the model's
  // shape shows instead of a flat silhouette in its colour.
  bool ShadeUntextured = false;
  float PrevFramePos = 0;
  bool MovementChanged = false;
  double AnimStartTime = 0;
  TD3DScene* Scene = nullptr;
  std::vector<D3DLVERTEX> Vertices;
  TD3DActorInfo Info;
  TD3DActorInfo Current;
  // Models of several surfaces (MD3, players) or with a skin of their own
  // (MDL): each surface's first vertex, vertex count and texture (nullptr:
  // the actor's own). Empty for a model drawn as one list.
  struct TSurfaceDraw {
    int32_t First = 0, Count = 0;
    TDirect3DTexture2* Texture = nullptr;
  };
  std::vector<TSurfaceDraw> SurfaceDraws;

 private:
  void FindSurfaceTextures();
  void Create(TD3DScene* scene, const TTexturePairs& textures);
  void ChangeRange(uint16_t s, uint16_t e);
};

}  // namespace kestrane
