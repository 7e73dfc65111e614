// BMP pictures: headers, palettes, bit fields, RLE.
#include "core/bitmap.h"
#include "fuzz/fuzz_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TBitmap>(data, size);
}
