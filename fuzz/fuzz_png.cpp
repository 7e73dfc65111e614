// PNG pictures through libpng: any bytes load or raise the program's error,
// and what loads is written again by the PNG writer and read back.
#include "fuzz/fuzz_picture.h"
#include "images/png.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TPNGImage>(data, size);
}
