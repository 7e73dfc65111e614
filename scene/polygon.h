#pragma once
// The scene's general static mesh (kind 4): positions drawn as one triangle
// list, strip or fan, with generated or stored texture coordinates, one
// colour, optional texture pairs with cycling and blended passes. The scene
// batches geometry that shares a texture into one polygon to save draw
// calls: a polygon absorbs other polygons, quadrangles and single triangles
// (CanMerge, Merge), converts itself into a triangle list, and splits into
// one-triangle pieces.
//
// A merge target keeps complete lit vertices: their colours and texture
// coordinates came with the merged pieces and are never regenerated.
#include <string>
#include <vector>

#include "scene/polygon_info.h"
#include "scene/quadrangle.h"
#include "scene/scene_object.h"
#include "scene/static_vertices.h"

namespace kestrane {

// A record a polygon can take in: a quadrangle, a polygon or one triangle.
using TMergeRecord = TRecordRef<TD3DQuadrangleInfo, TD3DPolygonInfo, TD3DTriangleInfo>;

class TD3DPolygon : public TD3DTimingObject {
 public:
  TD3DPolygon(TDXDraw* owner, const TTexturePairs& pairs, const TD3DPolygonInfo& info);
  // From a scene stream of the given version (the scene sets Textures afterwards).
  TD3DPolygon(TStream& stream, TDXDraw* owner, const TTexturePairs& pairs, int32_t version);
  ~TD3DPolygon() override;

  // TD3DObject
  void UpdateBounds() override;
  void PrepareTexture() override;
  bool MergeTargetFlag() override { return MergeFlag; }
  uint8_t Kind() const override { return kKindPolygon; }
  int32_t Id() const override { return static_cast<int32_t>(Info.Id); }
  void DoDraw() override;
  void Move(const D3DVECTOR& v) override;
  void Rotate(const D3DVECTOR& v) override;
  void CollectTextureNames(std::vector<std::string>& list) override;
  bool SameAs(TD3DObject& other) override;
  void SaveToStream(TStream& stream) override;
  void LoadFromStream(TStream& stream, int32_t version) override;
  float UpdateDistance(const D3DVECTOR& camera) override;
  void GetName(std::string& out) override { out = Info.Textures[0]; }
  // The scalar fields and names; the positions taken from the lit vertices.
  void GetInfo(TD3DPolygonInfo& out) const;
  void GetAnchor(D3DVECTOR& out, float z_offset) override;
  void ApplyLight(TD3DSceneLight& light) override;
  int32_t GetVertexCount() override;
  int32_t GetTriangleCount() override;

  virtual void BuildVertices(bool keep_tex_coords);
  // Resizes both buffers when n differs from Capacity; the contents are then zero.
  virtual void SetVertexCount(int32_t n);
  virtual void GetTextureName(std::string& out);
  virtual int32_t CurrentTexturePair();
  virtual bool ToTriangleList();
  virtual bool CanMerge(const TMergeRecord& record);
  virtual bool Merge(const TMergeRecord& record);
  virtual bool AppendPolygon(const TD3DPolygonInfo& record);
  virtual bool AppendQuad(const TD3DQuadrangleInfo& record);
  virtual bool AppendTriangle(const TD3DTriangleInfo& record);

  // Draws only the ranges (firsts[i], counts[i]) of the vertices, each a
  // primitive of the polygon's type, with the polygon's passes and states
  // (a map drawn by what is in view). Ranges past the vertex count are left out.
  void DrawRanges(const uint32_t* firsts, const uint32_t* counts, uint32_t ranges);
  // Changes whenever vertices already held go elsewhere (a conversion, a
  // resize, a load, a move or turn); appending leaves it, so ranges of
  // appended vertices stay true while it holds.
  uint64_t LayoutVersion() const { return layout_version_; }
  // Tells this polygon from one made later at the same address.
  uint64_t Serial() const { return serial_; }
  // The vertices the last append added (Merge), as first and count.
  int32_t LastAppendFirst() const { return last_append_first_; }
  int32_t LastAppendCount() const { return last_append_count_; }

  // One-triangle pieces of the polygon, each a creation record.
  std::vector<TD3DPolygonInfo> SplitToTriangles() const;

  // Triangles of the first VertexCount positions for this primitive type.
  int32_t BaseTriangleCount() const;

  TTexturePairs TexturePairs{};
  int32_t Capacity = 0;
  bool MergeFlag = false;
  std::vector<D3DLVERTEX> Vertices;  // Capacity lit vertices
  // A merge target's own vertex colours (diffuse, specular) as they came with
  // the merged pieces: what it is lit from and what it saves, so lighting
  // never feeds back into the colours a scene file keeps.
  struct TBaseColor {
    D3DCOLOR diffuse = 0;
    D3DCOLOR specular = 0;
  };
  std::vector<TBaseColor> BaseColors;
  // The scalar fields and the names; Positions holds Capacity positions.
  TD3DPolygonInfo Info;
  // The device's copy of Vertices; whatever changes them says so through it.
  TStaticVertices Static;

 private:
  void TakePairsAndConstruct(TDXDraw* owner, const TTexturePairs& pairs);
  void AppendVertices(const D3DLVERTEX* v, int32_t n);
  // Pair k's textures for drawing (the base texture where a pair has none).
  void PairTextures(int32_t k, TDirect3DTexture2*& first, TDirect3DTexture2*& second);
  // The polygon's passes and states around draw(), which draws its vertices.
  template <class Fn>
  void DrawWithPasses(IDirect3DDevice7* dev, Fn&& draw);

  uint64_t layout_version_ = 0;
  uint64_t serial_;
  int32_t last_append_first_ = 0, last_append_count_ = 0;
};

}  // namespace kestrane
