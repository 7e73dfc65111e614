#pragma once
// TModelMD2: a Quake II MD2 model (magic "IDP2") read into the
// TModel form: unindexed triangles with their corners reversed, positions in
// the engine's y-up axis order, texture coordinates divided by the skin size,
// and movements built from the frame names.
//
// The file comes from the internet, so the reader checks what the program's
// reader took on trust: counts against its limits and against the bytes that
// are really there, indices against the file's counts, a skin size of 0, a
// frame record too small for its vertices. Any of these is a failed read
// (ErrorCode 1, no frames).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "models/model.h"

namespace kestrane {

// Reader limits (the sizes of the program's working buffers), and a ceiling
// on the frames' total size so that a small file cannot ask for gigabytes.
inline constexpr int32_t kMD2MaxSkins = 32;
inline constexpr int32_t kMD2MaxTexCoords = 2048;
inline constexpr int32_t kMD2MaxFrameSize = 8320;  // 40 header bytes + 2070 vertices
inline constexpr int32_t kMD2MaxVertices = 2070;
inline constexpr int64_t kMD2MaxTotalVertices = int64_t{1} << 24;  // FrameCount x VertexCount
inline constexpr int32_t kMD2HeaderSize = 68;
inline constexpr int32_t kMD2SkinNameSize = 64;
inline constexpr int32_t kMD2FrameHeaderSize = 40;
inline constexpr uint32_t kMD2Magic = 0x32504449;  // "IDP2"

// One stored triangle: corners already reversed (stored corner c is file corner 2 - c).
struct TMD2Triangle {
  int32_t Vertex[3];
  TTexCoord TexCoord[3];
};

// The skin names an MD2 file stores, read from the stream's position: the
// header's skin count checked against the reader's limit and the section
// against the bytes present, each 64-byte name up to its first NUL, trimmed of
// spaces and control characters. Empty for anything that is not an MD2 or
// whose skin section is damaged. The rest of the file is not read.
std::vector<std::string> ReadMD2SkinNames(TStream& stream);

// The movement a frame name belongs to: the name up to its first NUL, trimmed
// of spaces and control characters, less its last character, or its last two
// when the one before the last is a digit (stand01 -> stand, pain101 -> pain1).
std::string MD2MovementName(std::string_view frame_name);

class TModelMD2 : public TModel {
 public:
  TModelMD2(const std::string& name, TStream* stream);
  ~TModelMD2() override;

  void BuildFrames() override;
  void LoadFrame(int32_t frame) override;
  bool LoadFromStream(TStream& stream) override;
  // Frees the raw buffers that live only while the model is being created.
  virtual void FreeRawData();

  // The skin names of the file's skin section, in file order (at most
  // kMD2MaxSkins; a name left blank is kept as an empty string). Empty after
  // a failed read.
  std::vector<std::string> SkinNames;

 protected:
  TModelMD2(const std::string& name, TDeferLoad);

  bool RawLoaded = false;
  std::vector<TMD2Triangle> Triangles;
  int32_t TriangleCount = 0;

 private:
  // Keeps the reason the data was refused in ErrorReason; false.
  bool Refuse(std::string reason);
  // The raw frame records: a view into the caller's memory stream, or into
  // RawBytes when the stream had to be read. A frame is decoded when
  // LoadFrame asks for it, into one scratch array that stays in cache.
  std::vector<uint8_t> RawBytes;
  const uint8_t* RawFrames = nullptr;
  int32_t FrameSize = 0;
  int32_t FrameVertexCount = 0;
  std::vector<uint32_t> CornerOffset;  // byte offset in Decoded of each output vertex
  std::vector<float> Decoded;          // 4 floats per frame vertex, engine axis order
};

}  // namespace kestrane
