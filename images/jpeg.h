#pragma once
// TJPEGImage: JPEG pictures read through libjpeg-turbo into a held bitmap
// (24-bit colour; greyscale pictures as 8 bits with a grey palette).
// Saving writes the file as it was read; a picture assigned from a bitmap is
// compressed at CompressionQuality.
#include <cstdint>
#include <vector>

#include "core/bitmap.h"

namespace kestrane {

// Raised with "JPEG error #n", n the library's message number.
class EJPEG : public EInvalidGraphic {
 public:
  using EInvalidGraphic::EInvalidGraphic;
};

class TJPEGImage : public TGraphic {
 public:
  const char* ClassName() const override { return "TJPEGImage"; }
  void LoadFromStream(TStream& stream) override;
  // The bytes read, or the assigned picture compressed as 24-bit colour
  // (nothing for an empty picture).
  void SaveToStream(TStream& stream) override;
  // libjpeg's quality scale, 1 to 100.
  int CompressionQuality = 90;
  int GetWidth() const override { return bitmap_.GetWidth(); }
  int GetHeight() const override { return bitmap_.GetHeight(); }
  void SetWidth(int) override {}
  void SetHeight(int) override {}
  bool GetEmpty() const override { return bitmap_.GetEmpty(); }
  const TBitmap* GetBitmap() const override { return GetEmpty() ? nullptr : &bitmap_; }
  void Assign(const TBitmap& source) override;
  using TGraphic::Assign;
  bool Grayscale() const { return grayscale_; }

 private:
  TBitmap bitmap_;
  std::vector<uint8_t> data_;
  bool grayscale_ = false;
};

}  // namespace kestrane
