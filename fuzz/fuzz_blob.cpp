// Blobs: the count and the zlib stream after it.
#include "core/blob.h"

using namespace kestrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    DecompressBlob(data, size);
  } catch (const Exception&) {
  }
  return 0;
}
