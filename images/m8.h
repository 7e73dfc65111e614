#pragma once
// TM8Bitmap: the mip-mapped texture format of Heretic II (a 1040-byte header
// with a palette and up to 16 levels of 8-bit indices). Only level 0 is read;
// the writer stores one level and points all 16 entries at it, reducing any
// picture to 256 colours with its own quantiser.
#include <cstdint>
#include <vector>

#include "core/bitmap.h"

namespace kestrane {

class TM8Bitmap : public TBitmap {
 public:
  const char* ClassName() const override { return "TM8Bitmap"; }
  // The level's offset counts from the stream's position when reading began.
  // A short stream leaves rows black; a header asking for far more pixels
  // than the stream holds raises EReadError "M8 : The file is too short for
  // its size" before anything is allocated.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
};

// The writer's quantiser result: the colour table (at most 256 entries, the
// first black) and one table index per pixel, rows from the top.
struct TM8Quantized {
  std::vector<TPaletteEntry> table;
  std::vector<uint8_t> indices;
};

// Quantises a bitmap (converted to 24 bits first) the writer's way: each
// pixel takes the first table entry within a squared distance of 256, else
// is appended while the table has room, else takes the entry with the
// smallest product of component differences.
TM8Quantized M8Quantize(const TBitmap& bitmap);
// The same by the plain linear search, kept to check the fast one.
TM8Quantized M8QuantizeReference(const TBitmap& bitmap);
// Reduces a bitmap to 8 bits as the writer does (1- and 4-bit bitmaps by the
// toolkit's conversion, 8-bit ones unchanged, others by M8Quantize).
void M8ReduceTo8Bit(TBitmap& bitmap);

}  // namespace kestrane
