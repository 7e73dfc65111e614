// MD2 files from the internet: any bytes give a complete model or ErrorCode 1,
// and the skin names read alone are the reader's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/stream.h"
#include "fuzz/fuzz_model_checks.h"
#include "models/model_md2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kestrane::TBytesViewStream s(data, size);
  kestrane::TModelMD2 m("fuzz.md2", &s);
  kestrane::fuzzing::CheckModel(m, data, size);
  kestrane::TBytesViewStream s2(data, size);
  std::vector<std::string> names = kestrane::ReadMD2SkinNames(s2);
  if (m.ErrorCode == 0 && names != m.SkinNames) std::abort();
  if (names.size() > static_cast<size_t>(kestrane::kMD2MaxSkins)) std::abort();
  return 0;
}
