// WMF files through their decoder and our metafile player.
#include "fuzz/fuzz_metafile.h"
#include "images/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzMetafile(kestrane::PlayWmf, data, size);
}
