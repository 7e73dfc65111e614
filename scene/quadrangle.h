#pragma once
// The flat four-cornered surface: one textured, vertex-coloured quadrilateral
// drawn as a four-vertex triangle strip (the viewer's floor is one).
#include <array>
#include <string>

#include "scene/scene_object.h"
#include "scene/static_vertices.h"

namespace kestrane {

struct TD3DQuadrangleInfo {
  static constexpr uint8_t kKind = kKindQuadrangle;

  int32_t Id = 0;
  D3DVECTOR Corner0{0, 0, 0};
  D3DVECTOR Corner1{0, 0, 0};
  D3DVECTOR Corner2{0, 0, 0};
  D3DVECTOR Corner3{0, 0, 0};
  int32_t FixedDistance = 0;  // 50001 or more: the camera distance for sorting
  uint8_t Flags = 0;          // bit 0: drawn from both sides
  float TexRepeatU = 0;
  float TexRepeatV = 0;
  float TexOffsetU = 0;
  float TexOffsetV = 0;
  COLORREF Color0 = 0;
  COLORREF Color1 = 0;
  COLORREF Color2 = 0;
  COLORREF Color3 = 0;
  uint8_t Transparent = 0;
  std::string TextureName;

  D3DVECTOR& Corner(int i) { return (&Corner0)[i]; }
  const D3DVECTOR& Corner(int i) const { return (&Corner0)[i]; }
  COLORREF Color(int i) const { return (&Color0)[i]; }
};

class TD3DQuadrAngle : public TD3DObject {
 public:
  TD3DQuadrAngle(TDXDraw* owner, const TD3DQuadrangleInfo& info, TDirect3DTexture2* texture);
  // From a scene stream (the scene sets TextureName afterwards).
  TD3DQuadrAngle(TStream& stream, TDXDraw* owner, TDirect3DTexture2* texture, int32_t version);

  virtual void BuildVertices();
  // The four lit vertices a quadrangle of this record draws (polygons that
  // absorb a quadrangle take them without making the object).
  static void MakeVertices(const TD3DQuadrangleInfo& info, std::array<D3DLVERTEX, 4>& out);

  void UpdateBounds() override;
  void PrepareTexture() override;
  uint8_t Kind() const override { return kKindQuadrangle; }
  int32_t Id() const override { return Info.Id; }
  void DoDraw() override;
  void Move(const D3DVECTOR& v) override;
  void Rotate(const D3DVECTOR& angles) override;
  void CollectTextureNames(std::vector<std::string>& list) override;
  bool SameAs(TD3DObject& other) override;
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream, int32_t version) override;
  float UpdateDistance(const D3DVECTOR& p) override;
  void GetName(std::string& out) override { out = Info.TextureName; }
  void GetInfo(TD3DQuadrangleInfo& out) const { out = Info; }
  void GetAnchor(D3DVECTOR& out, float z_offset) override;
  void ApplyLight(TD3DSceneLight& light) override;
  int32_t GetVertexCount() override { return 4; }
  int32_t GetTriangleCount() override { return 2; }

  std::array<D3DLVERTEX, 4> Vertices{};
  TD3DQuadrangleInfo Info;
  // The device's copy of Vertices; whatever changes them says so through it.
  TStaticVertices Static;
};

}  // namespace kestrane
