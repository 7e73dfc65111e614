#pragma once
// TModelMDL: a Quake MDL model (magic "IDPO", version 6) read into the TModel
// form, in the same conventions as the MD2 reader: unindexed triangles with
// their corners reversed, positions in the engine's y-up axis order, texture
// coordinates divided by the skin size, movements from the frame names.
//
// The skins are stored in the file as 8-bit indices into the Quake palette;
// the first one (a group's first picture) is kept in SkinIndices for the
// scene to turn into the model's texture. Grouped frames are flattened: each
// picture of a group is a frame of its own.
//
// Every count and size is checked against the bytes that are really there
// before anything is allocated; a file that breaks a check is a failed read
// (ErrorCode 1) with the reason in ErrorReason.
#include <cstdint>
#include <string>
#include <vector>

#include "models/model.h"

namespace kestrane {

inline constexpr uint32_t kMDLMagic = 0x4F504449;  // "IDPO"
inline constexpr int32_t kMDLVersion = 6;
inline constexpr int32_t kMDLHeaderSize = 84;
inline constexpr int32_t kMDLMaxSkins = 256;
inline constexpr int32_t kMDLMaxSkinSide = 16384;
inline constexpr int32_t kMDLMaxVertices = 65536;
inline constexpr int64_t kMDLMaxTotalVertices = int64_t{1} << 24;  // frames x corners

class TModelMDL : public TModel {
 public:
  TModelMDL(const std::string& name, TStream* stream);
  ~TModelMDL() override;

  bool LoadFromStream(TStream& stream) override;
  void LoadFrame(int32_t frame) override;
  void BuildFrames() override;

  // How many skins (single or grouped) the file holds; 0 after a failed read.
  int32_t SkinCount = 0;

 private:
  bool Refuse(std::string reason);
  std::vector<uint8_t> RawBytes;
  // Per corner: the file vertex index; per frame: the offset of its vertices
  // in RawBytes. Both live only while the model is being created.
  std::vector<int32_t> CornerVertex;
  std::vector<size_t> FrameOffset;
  float Scale[3] = {1, 1, 1};
  float Translate[3] = {0, 0, 0};
  std::vector<TTexCoord> CornerTexCoords;
};

}  // namespace kestrane
