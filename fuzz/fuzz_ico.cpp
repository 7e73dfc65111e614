// Icons: the directory and the BMP-based first image.
#include "core/icon.h"
#include "fuzz/fuzz_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TIcon>(data, size);
}
