// VRT vertex files: any bytes give a single-frame model, an empty one, or ErrorCode 1.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "fuzz/fuzz_model_checks.h"
#include "models/model_vrt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrane::TBytesViewStream s(data, size);
  kestrane::TModelVRT m("fuzz.vrt", &s);
  kestrane::fuzzing::Check(m.FrameCount <= 1);
  kestrane::fuzzing::CheckModel(m, data, size);
  return 0;
}
