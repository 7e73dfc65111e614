// EMF pictures through our metafile player: any bytes load or raise the
// program's error. Pictures are held to a million pixels here so that a
// header asking for the largest picture costs milliseconds, not seconds.
#include <cstdlib>

#include "fuzz/fuzz_picture.h"
#include "images/metafile.h"

// cairo keeps the fontconfig patterns of the faces it matched for the life
// of the process (tests/lsan.supp says the same for the test programs).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KESTRANE_MAX_PIXELS", "1048576", 1);
  return 0;
}

// The class reads both kinds, each by its header; the written picture is a
// BMP, not a metafile, so nothing is read back.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return kestrane::fuzzing::FuzzPicture<kestrane::TMetafileImage>(data, size, false);
}
