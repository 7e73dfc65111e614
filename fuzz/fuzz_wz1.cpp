// WZ1 pictures: row runs.
#include "fuzz/fuzz_picture.h"
#include "images/wz.h"

// A WZ1 picture that loads with pixels is also written back and read again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TWZ1Bitmap>(data, size);
}
