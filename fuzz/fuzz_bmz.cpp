// BMZ pictures: zlib data, the length trailer, the BMP inside.
#include "fuzz/fuzz_picture.h"
#include "images/bmz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TZBitmap>(data, size);
}
