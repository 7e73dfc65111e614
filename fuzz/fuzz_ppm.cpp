// PPM pictures, raw and plain: header lines, tokens, numbers.
#include "fuzz/fuzz_picture.h"
#include "images/ppm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TPPMBitmap>(data, size);
}
