#pragma once
// TPNGImage: PNG pictures through libpng, registered for "png". Reads every
// colour type: palette pictures as 8-bit indexed bitmaps (1, 2 and 4 bits
// widened to 8), grey as 8 bits with a grey palette, RGB as 24 bits, and
// anything with alpha (an alpha channel, or a tRNS chunk of any colour type)
// as 32 bits with the alpha in the fourth byte; 16-bit samples are rounded
// to 8, interlaced pictures are read whole. Writes 24-bit pictures
// as RGB, 32-bit ones as RGBA and 1-, 4- and 8-bit ones with their palette.
#include <cstdint>
#include <vector>

#include "core/bitmap.h"

namespace kestrane {

// Raised with "PNG image is not valid: " and libpng's reason, or for a
// picture larger than the bitmap ceilings or than its compressed data could hold.
class EPNGError : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

class TPNGImage : public TBitmap {
 public:
  const char* ClassName() const override { return "TPNGImage"; }
  // The bitmap is unchanged after an exception.
  void LoadFromStream(TStream& stream) override;
  // 15- and 16-bit pictures are written as 24-bit RGB.
  void SaveToStream(TStream& stream) override;
  // zlib level of the writer (default 6, libpng's own).
  int CompressionLevel = 6;
};

// How a picture is deflated: zlib's level, and whether every row takes the
// Sub filter rather than the one libpng finds best for it (much faster on
// large pictures, a little larger).
struct TPngEncoding {
  int compression_level = 6;
  bool sub_filter_only = false;
};

// Writes width x height pixels given as RGBA rows (four bytes a pixel, the top
// row first) as an RGBA picture, or with keep_alpha false as an RGB one (the
// fourth byte dropped). Raises EPNGError as SaveToStream does, and for pixels
// too few for the size.
void WritePngRgba(TStream& stream, int width, int height, const std::vector<uint8_t>& rgba, bool keep_alpha,
                  const TPngEncoding& encoding = {});

}  // namespace kestrane
