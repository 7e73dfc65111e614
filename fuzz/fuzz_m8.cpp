// M8 textures: sizes and level offsets from the file, short streams.
#include "fuzz/fuzz_picture.h"
#include "images/m8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TM8Bitmap>(data, size);
}
