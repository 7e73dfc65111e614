#pragma once
// TModelX: a DirectX ".x" model (text, binary or MSZIP-compressed) turned into
// a single-frame TModel. Direct3D Retained Mode is platform; assimp
// stands in for it, reading from memory so that no temporary file is needed.
// Its meshes are the groups, in scene order; their polygon faces are fanned
// into triangles here, as the program did with the retained-mode groups.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "models/model.h"

namespace kestrane {

// Limits of the program's conversion buffers.
inline constexpr int32_t kXMaxOutputVertices = 65535;  // in all, 3 per triangle
inline constexpr int32_t kXMaxGroupWords = 65535;      // face data words per group
inline constexpr int32_t kXMaxGroupVertices = 65535;   // vertices per group

// One mesh group as the retained-mode mesh handed it out.
struct TXGroupVertex {
  D3DVECTOR Position;
  TTexCoord TexCoord;
};
struct TXGroup {
  uint32_t VerticesPerFace = 0;    // 0: every face starts with its own corner count
  std::vector<uint32_t> FaceData;  // vertex indices (and counts when VerticesPerFace is 0)
  std::vector<TXGroupVertex> Vertices;
};

// Appends the triangles of one group to positions/texcoords:
// faces fanned from their first corner, a group without faces fanned over its
// vertices; triangles naming a vertex the group does not have are dropped, and
// nothing is appended past kXMaxOutputVertices in all.
void AppendXGroup(const TXGroup& group, std::vector<D3DVECTOR>& positions, std::vector<TTexCoord>& texcoords);

// The groups of an X file held in memory, read by assimp; false when assimp
// refuses the file. MSZIP-compressed files are inflated here first (every
// block checked against the bytes that are really there) and handed to assimp
// uncompressed.
bool ReadXGroups(const uint8_t* data, size_t size, std::vector<TXGroup>& groups);

class TModelX : public TModel {
 public:
  TModelX(const std::string& name, TStream* stream);
  ~TModelX() override;

  void LoadFrame(int32_t frame) override;
  bool LoadFromStream(TStream& stream) override;
  // Frees a private copy of the stream and clears Source.
  virtual void ReleaseStream();
  // Whether Source is the model's own copy rather than the caller's stream.
  bool OwnsSource() const { return Source != nullptr && Source == OwnSource.get(); }

  // The stream read until the frame is loaded: the caller's, or OwnSource.
  TStream* Source = nullptr;
  std::unique_ptr<TStream> OwnSource;

 protected:
  TModelX(const std::string& name, TStream* stream, TDeferLoad);
};

}  // namespace kestrane
