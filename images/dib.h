#pragma once
// TDIB: the component pack's device-independent bitmap, registered for "dib"
// files; a BMP file image under another extension.
#include "core/bitmap.h"

namespace kestrane {

class TDIB : public TBitmap {
 public:
  const char* ClassName() const override { return "TDIB"; }
};

}  // namespace kestrane
