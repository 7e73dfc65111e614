#pragma once
// The GIF reader: TGif decodes the first image of a GIF file (extension
// blocks before it are passed over; a graphic control block's transparent
// index is kept) into 8-bit rows and builds a Windows BMP image of them;
// TGifBitmap is the bitmap class registered for "gif". Saving writes the
// toolkit's BMP form.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bitmap.h"

namespace kestrane {

class BinaryReader;

// Messages by number 1 to 10 (kGifMessages).
class EGifException : public Exception {
 public:
  explicit EGifException(int number, std::string reason = {});
  int Number() const { return number_; }

 private:
  int number_;
};

class TGif {
 public:
  // Decodes the stream from its position. Raises EGifException: "Not a GIF
  // file", "Missing color table", "Bad data", "No data", "Unexpected EOF"
  // (the stream ends before the picture is full), "Bad code size", "Bad
  // code"; "GIF file not found" when given no stream. Decoding stops when the
  // picture is full. The rows finished are handed to ProcessMessages one by one.
  void Decode(TStream* stream);
  // The decoded picture as an 8-bit BMP file image (rows not decoded are
  // left out, so a short picture makes a BMP the bitmap reader refuses).
  void WriteBMP(TMemoryStream& out) const;
  // The same picture straight into a bitmap (what loading WriteBMP's image
  // gives), with the transparent colour set when the image has one; raises
  // EReadError "Stream read error" when rows are missing.
  void ToBitmap(TBitmap& out) const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Interlaced() const { return interlaced_; }
  // The colour table in use (local if the image has one), 256 entries.
  const TPalette& Palette() const { return palette_; }
  // The graphic control block's transparent colour index, -1 for none.
  int TransparentIndex() const { return transparent_index_; }
  // Row numbers in the order the rows were decoded.
  const std::vector<int>& RowOrder() const { return row_order_; }

 private:
  int ReadHeaders(BinaryReader& r);
  void FillRowOrder();

  int width_ = 0, height_ = 0;
  bool interlaced_ = false;
  int transparent_index_ = -1;
  TPalette palette_;
  // Decoded pixels in decoding order (row_order_ names each row's place).
  std::vector<uint8_t> pixels_;
  std::vector<int> row_order_;
};

class TGifBitmap : public TBitmap {
 public:
  const char* ClassName() const override { return "TGifBitmap"; }
  // The bitmap is unchanged after an exception.
  void LoadFromStream(TStream& stream) override;
};

}  // namespace kestrane
