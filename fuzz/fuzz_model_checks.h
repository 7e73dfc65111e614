#pragma once
// What every model must hold after creation, whatever the file was, and a
// round of frame requests driven by a few bytes of the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "models/model.h"

namespace kestrane::fuzzing {

inline void Check(bool ok) {
  if (!ok) std::abort();
}

inline void CheckModel(TModel& m, const uint8_t* data, size_t size) {
  Check(m.ErrorCode <= 1);
  Check(m.FrameCount >= 0 && m.VertexCount >= 0);
  Check(m.Frames.size() == static_cast<size_t>(m.FrameCount));
  for (const auto& f : m.Frames) Check(f.size() == static_cast<size_t>(m.VertexCount));
  if (m.FrameCount > 0) Check(m.TexCoords.size() == static_cast<size_t>(m.VertexCount));
  if (m.ErrorCode == 1) Check(m.FrameCount == 0);

  // Request parameters from the last bytes of the input.
  uint8_t p[8] = {};
  std::memcpy(p, data + (size > 8 ? size - 8 : 0), size < 8 ? size : 8);
  const uint16_t start = p[0] % 8, end = static_cast<uint16_t>(start + p[1] % 8);
  float t;
  std::memcpy(&t, p + 2, 4);
  if (p[6] & 1) t = static_cast<float>(start) + static_cast<float>(p[7]) / 64.0f;
  std::vector<D3DLVERTEX> buf;
  std::vector<D3DLVERTEX> records(static_cast<size_t>(m.VertexCount) + 1);
  const int32_t want = m.VertexCount;
  int32_t r = m.GetFrameVertices(p[0] % 4, buf);
  Check(r == -1 || (r == want && buf.size() == static_cast<size_t>(want)));
  r = m.GetBlendedVertices(buf, start, t, end);
  Check(r == -1 || r == want);
  r = m.GetBlendedVerticesTo(records.data(), start, t, end);
  Check(r == -1 || r == want);
  r = m.GetBlendedPositions(records.data(), start, t, end, static_cast<float>(p[5]) / 255.0f);
  Check(r == -1 || r == want);
  r = m.GetMidwayPositions(records.data(), t, static_cast<float>(p[7] % 8));
  Check(r == -1 || r == want);
  Check(m.ErrorCode <= 2);
}

}  // namespace kestrane::fuzzing
