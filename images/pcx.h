#pragma once
// TBUPcx: ZSoft PCX pictures (version 5 header, run-length coded pixels) in
// 1-, 4-, 8- and 24-bit form. Unlike the other codecs it is not a bitmap
// itself: it holds one and forwards size, drawing and palette to it.
#include <array>
#include <cstdint>
#include <memory>

#include "core/bitmap.h"

namespace kestrane {

class EPcxError : public Exception {
 public:
  using Exception::Exception;
};

class TBUPcx : public TGraphic {
 public:
  TBUPcx();
  ~TBUPcx() override;
  const char* ClassName() const override { return "TBUPcx"; }

  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;

  // -1 when no bitmap is held.
  int GetWidth() const override { return bitmap_ ? bitmap_->GetWidth() : -1; }
  int GetHeight() const override { return bitmap_ ? bitmap_->GetHeight() : -1; }
  void SetWidth(int width) override;
  void SetHeight(int height) override;
  // No bitmap is held.
  bool GetEmpty() const override { return !bitmap_; }
  const TBitmap* GetBitmap() const override { return bitmap_.get(); }
  bool GetTransparent() const override { return bitmap_ && bitmap_->GetTransparent(); }

  // From a TBitmap: a fresh copy. From another TBUPcx: through its written
  // file. From a graphic with a bitmap view: a copy of it; from an empty one
  // this becomes empty.
  void Assign(const TBitmap& source) override;
  void Assign(const TGraphic& source) override;
  // Assignment from nothing: the graphic becomes empty.
  void AssignNothing();
  void AssignTo(TBitmap& dest) const override;
  void Draw(TBitmap& canvas, const TRect& rect) const override;

  // The 128-byte header of the last file read.
  const std::array<uint8_t, 128>& Header() const { return header_; }

  // The screen size written into the header (bytes 70 to 73); 0 x 0 until a
  // front end gives the display's size.
  static void SetScreenSize(int width, int height);

 private:
  std::unique_ptr<TBitmap> bitmap_;
  std::array<uint8_t, 128> header_{};
};

}  // namespace kestrane
