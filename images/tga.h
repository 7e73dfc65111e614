#pragma once
// TTGABitmap: Truevision TGA pictures. Reads true colour at 24 and 32 bits per
// pixel (image type 2, and 10 run-length coded) and 8-bit grey (types 3 and
// 11, as 8 bits with a grey palette); writes uncompressed true colour. Rows
// are the bitmap's own blue, green, red (, fourth byte) order.
#include "core/bitmap.h"

namespace kestrane {

class TTGABitmap : public TBitmap {
 public:
  const char* ClassName() const override { return "TTGABitmap"; }
  // Raises Exception with the TGA messages for files it does not read; a
  // stream that ends early leaves the rows not read black. A run-length
  // packet running past its row is the file's error.
  void LoadFromStream(TStream& stream) override;
  // Writes 24 bits (32 for a 32-bit bitmap), the bottom row first.
  void SaveToStream(TStream& stream) override;
};

}  // namespace kestrane
