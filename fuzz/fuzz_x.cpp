// X files: text, binary and MSZIP-compressed, through our inflater and
// assimp's importer. Any bytes give one frame of whole triangles.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "fuzz/fuzz_model_checks.h"
#include "models/model_x.h"

// assimp 5.2.5 leaks parts of a half-built scene when its X parser gives up
// on a broken file; those leaks are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrane::TBytesViewStream s(data, size);
  kestrane::TModelX m("fuzz.x", &s);
  kestrane::fuzzing::Check(m.ErrorCode == 0 && m.FrameCount == 1);
  kestrane::fuzzing::Check(m.VertexCount % 3 == 0 && m.VertexCount <= kestrane::kXMaxOutputVertices);
  kestrane::fuzzing::CheckModel(m, data, size);
  return 0;
}
