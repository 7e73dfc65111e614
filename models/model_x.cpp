#include "models/model_x.h"

#include <algorithm>

namespace kestrane {

void AppendXGroup(const TXGroup& group, std::vector<D3DVECTOR>& positions, std::vector<TTexCoord>& texcoords) {
  // The group as the retained-mode buffers held it.
  const size_t words = std::min<size_t>(group.FaceData.size(), kXMaxGroupWords);
  const uint32_t vertex_count = static_cast<uint32_t>(std::min<size_t>(group.Vertices.size(), kXMaxGroupVertices));
  const uint32_t* data = group.FaceData.data();

  std::vector<uint32_t> corners;
  auto triangle = [&](uint32_t a, uint32_t b, uint32_t c) {
    corners.push_back(a);
    corners.push_back(b);
    corners.push_back(c);
  };
  // Walk the faces; each face is fanned from its first corner.
  size_t pos = 0;
  while (pos < words) {
    size_t n = group.VerticesPerFace;
    if (n == 0) n = data[pos++];
    if (n > words - pos) break;  // a face running past the face data
    for (size_t h = 0; h + 2 < n; ++h) triangle(data[pos], data[pos + h + 1], data[pos + h + 2]);
    pos += n;
  }
  // A group with vertices but no faces: a fan over its vertices.
  if (corners.empty())
    for (uint32_t k = 0; k + 2 < vertex_count; ++k) triangle(0, k + 1, k + 2);

  for (size_t i = 0; i + 3 <= corners.size(); i += 3) {
    if (positions.size() + 3 > static_cast<size_t>(kXMaxOutputVertices)) break;
    const uint32_t* c = &corners[i];
    if (c[0] >= vertex_count || c[1] >= vertex_count || c[2] >= vertex_count) continue;
    for (int j = 0; j < 3; ++j) {
      positions.push_back(group.Vertices[c[j]].Position);
      texcoords.push_back(group.Vertices[c[j]].TexCoord);
    }
  }
}

TModelX::TModelX(const std::string& name, TStream* stream) : TModelX(name, stream, TDeferLoad{}) { Create(stream); }

TModelX::TModelX(const std::string& name, TStream* stream, TDeferLoad) : TModel(name, TDeferLoad{}) {
  if (stream == nullptr) return;
  if (dynamic_cast<TFileStream*>(stream) != nullptr || dynamic_cast<TCustomMemoryStream*>(stream) != nullptr) {
    Source = stream;
  } else {
    auto copy = std::make_unique<TMemoryStream>();
    int64_t pos = stream->GetPosition();
    copy->CopyFrom(*stream, 0);
    stream->SetPosition(pos);
    OwnSource = std::move(copy);
    Source = OwnSource.get();
  }
}

TModelX::~TModelX() { ReleaseStream(); }

void TModelX::ReleaseStream() {
  OwnSource.reset();
  Source = nullptr;
}

bool TModelX::LoadFromStream(TStream&) {
  SetSingleMovement();
  return true;  // the stream is read by LoadFrame
}

void TModelX::LoadFrame(int32_t frame) {
  if (frame != 0) return;
  std::vector<D3DVECTOR> positions;
  std::vector<TTexCoord> texcoords;
  if (Source != nullptr) {
    // The whole stream from its start, as the loader took the file.
    int64_t pos = Source->GetPosition();
    std::vector<uint8_t> bytes;
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (auto* ms = dynamic_cast<TCustomMemoryStream*>(Source)) {
      data = ms->Memory();
      size = static_cast<size_t>(ms->GetSize());
    } else {
      Source->SetPosition(0);
      bytes = Source->ReadAll();
      data = bytes.data();
      size = bytes.size();
    }
    Source->SetPosition(pos);
    std::vector<TXGroup> groups;
    // A file the loader refuses leaves the frame empty (ErrorCode stays 0).
    if (ReadXGroups(data, size, groups))
      for (const TXGroup& g : groups) AppendXGroup(g, positions, texcoords);
  }
  VertexCount = static_cast<int32_t>(positions.size());
  Frames[0].assign(positions.begin(), positions.end());
  TexCoords = std::move(texcoords);
  ReleaseStream();
}

}  // namespace kestrane
