#pragma once
// TModelMD3: a Quake 3 MD3 model (magic "IDP3", version 15). Every surface
// keeps its own run of triangles, texture coordinates and shader name
// (TModel::Surfaces); the tags of every frame go to TModel::Tags. The
// conventions are the MD2 reader's: unindexed triangles with their corners
// reversed and positions in the engine's y-up axis order (file y, z, x).
//
// Counts and offsets are checked against the file's bytes and against the
// game's own limits before anything is allocated; a file that breaks a check
// is a failed read with the reason in ErrorReason.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "models/model.h"

namespace kestrane {

inline constexpr uint32_t kMD3Magic = 0x33504449;  // "IDP3"
inline constexpr int32_t kMD3Version = 15;
inline constexpr int32_t kMD3HeaderSize = 108;
inline constexpr int32_t kMD3MaxFrames = 1024;
inline constexpr int32_t kMD3MaxTags = 16;
inline constexpr int32_t kMD3MaxSurfaces = 32;
inline constexpr int32_t kMD3MaxShaders = 256;
inline constexpr int32_t kMD3MaxVertices = 4096;
inline constexpr int32_t kMD3MaxTriangles = 8192;
inline constexpr int64_t kMD3MaxTotalVertices = int64_t{1} << 24;  // frames x corners
inline constexpr float kMD3XyzScale = 1.0f / 64;

class TModelMD3 : public TModel {
 public:
  TModelMD3(const std::string& name, TStream* stream);
  ~TModelMD3() override;

  bool LoadFromStream(TStream& stream) override;
  void LoadFrame(int32_t frame) override;
  void BuildFrames() override;

  // Where a tag of this model is in frame (the last frame when past it);
  // nullptr when the model has no tag of that name.
  const TModelTagFrame* TagAt(const std::string& name, int32_t frame) const;

 private:
  bool Refuse(std::string reason);
  // The file's bytes while the model is being created: the caller's memory
  // stream read in place, or RawBytes.
  std::vector<uint8_t> RawBytes;
  const uint8_t* Raw = nullptr;
  size_t RawSize = 0;
  struct TSurfaceData {
    size_t Xyz = 0;  // offset of frame 0's vertices in Raw
    int32_t VertexCount = 0;
    std::vector<uint32_t> Corners;  // per output vertex: its file vertex's byte offset in Decoded
  };
  std::vector<TSurfaceData> SurfaceData;
  std::vector<TTexCoord> TexCoordsRead;
  std::vector<float> Decoded;  // one surface's file vertices of one frame, 4 floats each (engine order)
};

// The tag's place turned into a matrix-free transform: origin + x*Axis[0] +
// y*Axis[1] + z*Axis[2], for a point of the model hung on the tag.
D3DVECTOR ApplyTag(const TModelTagFrame& tag, const D3DVECTOR& p);
// The tag `inner` (given in the space of a model hung on `outer`) in the
// space `outer` lives in.
TModelTagFrame ComposeTags(const TModelTagFrame& outer, const TModelTagFrame& inner);

}  // namespace kestrane
