// The Doom picture decoder (patches and sprites) and flats.
#include "archives/doom_picture.h"

using namespace kestrane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TWorkingPalette palette = [] {
    TGamePaletteBytes p{};
    for (int i = 0; i < 768; ++i) p[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 3);
    return BuildWorkingPalette(p, TPaletteEntry{0, 0, 0, 0});
  }();
  TBitmap b;
  DecodePicture(data, size, palette, b, false);
  DecodePicture(data, size, palette, b, true);
  DecodeFlat(data, size, palette, b);
  return 0;
}
