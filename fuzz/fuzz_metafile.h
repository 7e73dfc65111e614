#pragma once
// What the two metafile targets share: any bytes play into a picture or
// raise the program's error, and a picture played is a 32-bit bitmap within
// the picture limit. Pictures are held to a million pixels here so that a
// header asking for the largest picture costs milliseconds, not seconds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/bitmap.h"
#include "core/exception.h"

// cairo keeps the fontconfig patterns of the faces it matched for the life
// of the process (tests/lsan.supp says the same for the test programs).
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KESTRANE_MAX_PIXELS", "1048576", 1);
  return 0;
}

namespace kestrane::fuzzing {

template <class Play>
int FuzzMetafile(Play play, const uint8_t* data, size_t size) {
  try {
    const TBitmap b = play(data, size);
    if (b.GetPixelFormat() != pf32bit || b.GetEmpty() || int64_t{b.GetWidth()} * b.GetHeight() > PictureLimit().pixels)
      __builtin_trap();
  } catch (const Exception&) {
  }
  return 0;
}

}  // namespace kestrane::fuzzing
