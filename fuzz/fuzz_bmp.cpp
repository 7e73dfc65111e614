// BMP pictures: headers, palettes, bit fields, RLE.
#include "fuzz/fuzz_picture.h"
#include "core/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TBitmap>(data, size);
}
