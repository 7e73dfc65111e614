// Quake MDL files from the internet: any bytes give a complete model or
// ErrorCode 1, and a kept skin is exactly its stated size.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "fuzz/fuzz_model_checks.h"
#include "models/model_mdl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrane::TBytesViewStream s(data, size);
  kestrane::TModelMDL m("fuzz.mdl", &s);
  kestrane::fuzzing::CheckModel(m, data, size);
  kestrane::fuzzing::Check(m.SkinIndices.size() == static_cast<size_t>(m.SkinWidth) * m.SkinHeight);
  kestrane::fuzzing::Check(m.SkinIndices.size() <= size);
  return 0;
}
