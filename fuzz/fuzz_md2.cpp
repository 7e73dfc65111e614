// MD2 files from the internet: any bytes give a complete model or ErrorCode 1.
#include <cstddef>
#include <cstdint>

#include "core/stream.h"
#include "fuzz/fuzz_model_checks.h"
#include "models/model_md2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrane::TBytesViewStream s(data, size);
  kestrane::TModelMD2 m("fuzz.md2", &s);
  kestrane::fuzzing::CheckModel(m, data, size);
  return 0;
}
