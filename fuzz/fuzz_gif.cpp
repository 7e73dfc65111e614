// GIF pictures: blocks, LZW codes, interlacing (saving writes BMP, so no write-back).
#include "fuzz/fuzz_picture.h"
#include "images/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TGifBitmap>(data, size, false);
}
