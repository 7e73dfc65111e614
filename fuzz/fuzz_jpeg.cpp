// JPEG pictures through libjpeg-turbo.
#include "fuzz/fuzz_picture.h"
#include "images/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TJPEGImage>(data, size, false);
}
