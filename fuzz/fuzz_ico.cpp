// Icons: the directory and the BMP-based first image.
#include "fuzz/fuzz_picture.h"
#include "core/icon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TIcon>(data, size);
}
