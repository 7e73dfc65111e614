#pragma once
// TZBitmap: the program's compressed bitmap: a BMP file image whose 8- and
// 24-bit rows are delta-coded along the row, deflated with zlib, followed by
// the uncompressed length (32-bit little-endian).
#include "core/bitmap.h"
#include "core/blob.h"

namespace kestrane {

class TZBitmap : public TBitmap {
 public:
  const char* ClassName() const override { return "TZBitmap"; }
  // Errors of the zlib layer (corrupt data, a trailer promising more than
  // the zlib stream holds) and of the BMP reader propagate; the bitmap keeps
  // its picture then.
  void LoadFromStream(TStream& stream) override;
  // Converts this bitmap to 24 bits first unless it has 1, 4 or 8.
  void SaveToStream(TStream& stream) override;

  TCompressionLevel CompressionLevel = clDefault;
};

// The delta coding of one row of an 8-bit (bytes_per_pixel 1) or 24-bit (3)
// picture, in place: each byte minus (Encode) or plus (Decode) the same byte
// of the pixel before it, modulo 256.
void BmzDeltaEncode(uint8_t* row, int width, int bytes_per_pixel);
void BmzDeltaDecode(uint8_t* row, int width, int bytes_per_pixel);

}  // namespace kestrane
