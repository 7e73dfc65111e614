// TGA pictures: header checks, image IDs, row order, short streams.
#include "fuzz/fuzz_picture.h"
#include "images/tga.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TTGABitmap>(data, size);
}
