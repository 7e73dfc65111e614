// PCX pictures: header checks, run-length rows, palettes.
#include "fuzz/fuzz_picture.h"
#include "images/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TBUPcx>(data, size);
}
