#pragma once
// WZ1 and WZ2: the program's own 256-colour formats: the size, a 1024-byte
// palette (R, G, B, flags) and pairs of (count, colour index). WZ1 codes each
// row by itself; WZ2 codes the picture as one run of pixels going on across
// rows, with the first pixel of every row after the first left out (it is a
// copy of the last pixel of the row above).
#include <cstdint>
#include <vector>

#include "core/bitmap.h"

namespace kestrane {

// Messages by number 1 to 3 (kWzMessages).
class EWZException : public Exception {
 public:
  explicit EWZException(int number);
};

// The decoders: they read a WZ file into rows and build an 8-bit BMP image.
class TWZ {
 public:
  virtual ~TWZ() = default;
  // Decodes the stream from its position; EWZException "WZ file not found"
  // when given no stream. A short stream gives fewer rows. Each finished row
  // is followed by ProcessMessages.
  void Decode(TStream* stream);
  // The 8-bit BMP file image of the rows (missing rows are left out, so the
  // bitmap reader refuses a short picture).
  void WriteBMP(TMemoryStream& out) const;
  // What loading that BMP image gives, straight into a bitmap; EReadError
  // "Stream read error" when rows are missing.
  void ToBitmap(TBitmap& out) const;

  int Width() const { return width_; }
  int Height() const { return height_; }
  int RowCount() const { return rows_; }

 protected:
  // Paints the pairs into the rows; returns when the pairs end or all rows are there.
  virtual void DecodePairs(const uint8_t* pairs, size_t count) = 0;
  // Stores the row buffer as the next row; false once all rows are stored.
  bool FinishRow();

  int width_ = 0, height_ = 0;
  TPalette palette_;
  std::vector<uint8_t> row_;     // the row being painted, width_ pixels
  std::vector<uint8_t> pixels_;  // the finished rows, top row first
  int rows_ = 0;
};

class TWZ1 : public TWZ {
 protected:
  void DecodePairs(const uint8_t* pairs, size_t count) override;
};

class TWZ2 : public TWZ {
 protected:
  void DecodePairs(const uint8_t* pairs, size_t count) override;
};

class TWZ1Bitmap : public TBitmap {
 public:
  const char* ClassName() const override { return "TWZ1Bitmap"; }
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
};

class TWZ2Bitmap : public TBitmap {
 public:
  const char* ClassName() const override { return "TWZ2Bitmap"; }
  void LoadFromStream(TStream& stream) override;
  void SaveToStream(TStream& stream) override;
};

// The pairs of a picture as each writer makes them (after the 1028-byte head).
void WZ1EncodePairs(const TBitmap& bitmap8, std::vector<uint8_t>& out);
void WZ2EncodePairs(const TBitmap& bitmap8, std::vector<uint8_t>& out);

}  // namespace kestrane
