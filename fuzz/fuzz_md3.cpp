// Quake 3 MD3 files from the internet: any bytes give a complete model or
// ErrorCode 1; surfaces tile the vertices and every tag has every frame.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "fuzz/fuzz_model_checks.h"
#include "models/model_md3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using kestrane::fuzzing::Check;
  kestrane::TBytesViewStream s(data, size);
  kestrane::TModelMD3 m("fuzz.md3", &s);
  kestrane::fuzzing::CheckModel(m, data, size);
  int32_t next = 0;
  for (const auto& surface : m.Surfaces) {
    Check(surface.FirstVertex == next && surface.VertexCount >= 0);
    next += surface.VertexCount;
  }
  if (m.ErrorCode == 0) Check(next == m.VertexCount);
  for (const auto& tag : m.Tags) Check(tag.Frames.size() == static_cast<size_t>(m.FrameCount));
  return 0;
}
