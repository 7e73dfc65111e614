#pragma once
// TTGABitmap: uncompressed true-colour Truevision TGA pictures (image type 2)
// at 24 and 32 bits per pixel. A bitmap whose stream operations read and
// write TGA; rows are the bitmap's own blue, green, red (, fourth byte) order.
#include "core/bitmap.h"

namespace kestrane {

class TTGABitmap : public TBitmap {
 public:
  const char* ClassName() const override { return "TTGABitmap"; }
  // Raises Exception with the TGA messages for files it does not read; a
  // stream that ends early leaves the rows not read black.
  void LoadFromStream(TStream& stream) override;
  // Writes 24 bits (32 for a 32-bit bitmap), the bottom row first.
  void SaveToStream(TStream& stream) override;
};

}  // namespace kestrane
