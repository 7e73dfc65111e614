#pragma once
// TMetafileImage: Windows metafiles (WMF, with or without the placeable
// header, and EMF) as pictures, registered for "wmf" and "emf". The file is
// played by TMetafilePlayer onto a 32-bit picture, transparent where nothing
// was drawn, whose size comes from the header at 96 dots per inch:
//   - a placeable WMF: its box in its units per inch;
//   - any other WMF: its first window extent in the units of its mapping mode;
//   - an EMF: its frame, in 0.01 mm.
// A picture beyond the picture limit (PictureLimit()) is scaled down to fit
// it, never refused for its size alone. The drawing is mapped into the
// picture as the system's metafile player maps it: the WMF's window (by
// default the placeable box) onto the whole picture, the EMF's frame on its
// reference device onto the whole picture.
#include <cstddef>
#include <cstdint>

#include "core/bitmap.h"

namespace kestrane {

// Raised with "Metafile is not valid: " and a short reason.
class EMetafileError : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

// Plays the metafile held in data (either kind, told apart by its header).
TBitmap PlayMetafile(const uint8_t* data, size_t size);
TBitmap PlayWmf(const uint8_t* data, size_t size);
TBitmap PlayEmf(const uint8_t* data, size_t size);
// Whether the bytes begin as an EMF (header record with the " EMF" signature).
bool IsEmf(const uint8_t* data, size_t size);

class TMetafileImage : public TBitmap {
 public:
  const char* ClassName() const override { return "TMetafileImage"; }
  // The bitmap is unchanged after an exception.
  void LoadFromStream(TStream& stream) override;
  // Whether the last picture read was an EMF.
  bool Enhanced() const { return enhanced_; }

 private:
  bool enhanced_ = false;
};

}  // namespace kestrane
