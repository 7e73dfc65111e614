// The Doom picture decoder (patches and sprites) and flats.
#include "archives/doom_picture.h"
#include "fuzz/archive_fuzz_util.h"

using namespace kestrane;

// Decodes each input as a Doom picture with the last flag off, then on, then as a flat, using a
// grey-ramp palette built on the first call.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TWorkingPalette palette =
      BuildWorkingPalette(fuzzing::RampPalettes()(fpDoom), TPaletteEntry{0, 0, 0, 0});
  TBitmap b;
  DecodePicture(data, size, palette, b, false);
  DecodePicture(data, size, palette, b, true);
  DecodeFlat(data, size, palette, b);
  return 0;
}
