#pragma once
// TPPMBitmap: Portable Pixmap pictures, raw ("P6") and plain ("P3"), read and
// written as 24-bit colour. It remembers the form it was read in and writes
// that form back; a new object writes the raw form.
#include "core/bitmap.h"

namespace kestrane {

class TPPMBitmap : public TBitmap {
 public:
  const char* ClassName() const override { return "TPPMBitmap"; }
  // Raises Exception "Error reading PPM file: Wrong file type." for a wrong
  // magic, EConvertError "'x' is not a valid integer value" for a number
  // that is not one. Missing raw samples leave pixels black.
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

  bool PlainFormat = false;
};

// The toolkit's text-to-integer conversion: optional blanks, a sign, decimal
// digits or a '$' / "0x" hexadecimal number, nothing after; raises
// EConvertError "'s' is not a valid integer value" otherwise.
int StrToInt(const std::string& s);

}  // namespace kestrane
