#pragma once
// TBitmap: the toolkit's device-independent bitmap. Pixel formats of 1, 4, 8,
// 15, 16, 24 and 32 bits per pixel; rows are kept top-down, each padded to a
// multiple of 4 bytes exactly as a Windows DIB row, so ScanLine(row) gives the
// row bytes a BMP file holds:
//   pf1bit  palette indices, leftmost pixel in the most significant bit
//   pf4bit  palette indices, leftmost pixel in the high half of the byte
//   pf8bit  one palette index per byte
//   pf15bit 16-bit little-endian words 0RRRRRGGGGGBBBBB
//   pf16bit 16-bit little-endian words RRRRRGGGGGGBBBBB
//   pf24bit blue, green, red
//   pf32bit blue, green, red, a fourth byte (kept, not interpreted)
// Colours at the interface are COLORREF values (0x00BBGGRR).
//
// The palette holds the entries set on the bitmap (at most 256). A bitmap of
// 1, 4 or 8 bits without entries reads its indices through the format's
// default palette (black and white; the 16 VGA colours; the halftone palette);
// indices past the end of a set palette read as black.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/graphic.h"

namespace kestrane {

using COLORREF = uint32_t;  // 0x00BBGGRR, as in core/vecmath.h

inline constexpr COLORREF RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
inline constexpr uint8_t GetRValue(COLORREF c) { return static_cast<uint8_t>(c); }
inline constexpr uint8_t GetGValue(COLORREF c) { return static_cast<uint8_t>(c >> 8); }
inline constexpr uint8_t GetBValue(COLORREF c) { return static_cast<uint8_t>(c >> 16); }
inline constexpr COLORREF clBlack = 0x000000;
inline constexpr COLORREF clWhite = 0xFFFFFF;
// What GetPixel answers outside the bitmap.
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

enum TPixelFormat { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };
enum TTransparentMode { tmAuto, tmFixed };

// One palette entry in the PALETTEENTRY order.
struct TPaletteEntry {
  uint8_t R = 0, G = 0, B = 0, Flags = 0;
  bool operator==(const TPaletteEntry&) const = default;
};
using TPalette = std::vector<TPaletteEntry>;

class TBitmap : public TGraphic {
 public:
  TBitmap() = default;
  TBitmap(int width, int height, TPixelFormat format = pf24bit);
  // A copy (pixels, format, palette, transparency); change handlers are not copied.
  TBitmap(const TBitmap& other);
  TBitmap& operator=(const TBitmap& other);
  ~TBitmap() override = default;

  const char* ClassName() const override { return "TBitmap"; }

  // --- size and format ---
  int GetWidth() const override { return width_; }
  int GetHeight() const override { return height_; }
  // Resizing keeps the top-left pixels; new pixels are 0 (black, or index 0).
  void SetWidth(int width) override { SetSize(width, height_); }
  void SetHeight(int height) override { SetSize(width_, height); }
  void SetSize(int width, int height);
  bool GetEmpty() const override { return width_ <= 0 || height_ <= 0; }

  TPixelFormat GetPixelFormat() const { return format_; }
  TPixelFormat PixelFormat() const { return format_; }
  // Changes the format as the toolkit does: to 15, 16, 24 or 32 bits through
  // the palette; to 1, 4 or 8 bits keeping the indices when the source is
  // indexed and its palette fits, otherwise with the format's default palette
  // (8 bits: the fixed halftone palette) and the nearest colour.
  // pfDevice and pfCustom become pf24bit.
  void SetPixelFormat(TPixelFormat format);
  static int BitsPerPixel(TPixelFormat format);
  // The format for a bit count (1, 4, 8, 15, 16, 24, 32), pfCustom otherwise.
  static TPixelFormat FormatForBits(int bits);
  int BitsPerPixel() const { return BitsPerPixel(format_); }
  bool IsIndexed() const { return format_ == pf1bit || format_ == pf4bit || format_ == pf8bit; }

  // Monochrome: a 1-bit bitmap whose palette is black and white.
  bool GetMonochrome() const;
  void SetMonochrome(bool value);

  // --- rows ---
  // Bytes per row, padded to a multiple of 4.
  int RowBytes() const { return row_bytes_; }
  static int RowBytesFor(int width, TPixelFormat format);
  // Row 0 is the top row. Raises EInvalidGraphicOperation
  // "Scan line index out of range" outside 0..Height-1.
  uint8_t* ScanLine(int row);
  const uint8_t* ScanLine(int row) const;
  // The whole pixel block (Height rows of RowBytes), top row first.
  uint8_t* Bits() { return pixels_.data(); }
  const uint8_t* Bits() const { return pixels_.data(); }

  // --- palette ---
  const TPalette& GetPalette() const { return palette_; }
  // Sets the entries (at most 256 are kept); an empty palette removes them.
  void SetPalette(TPalette palette);
  int PaletteCount() const { return static_cast<int>(palette_.size()); }
  // The colour an index shows (palette rules in the file comment).
  COLORREF IndexColor(int index) const;
  // The palette indices read through: the set palette, else the default.
  const TPalette& EffectivePalette() const;
  // The default palettes: 1-bit black/white, 4-bit the 16 VGA colours,
  // 8-bit the fixed halftone palette; empty for other formats.
  static const TPalette& DefaultPalette(TPixelFormat format);
  static const TPalette& HalftonePalette();
  // Index of the nearest colour (squared distance, first on ties).
  static int NearestIndex(const TPalette& palette, COLORREF color);
  // Nearest halftone entry (fast: the cube by rounding, the greys by the mean).
  static int NearestHalftoneIndex(uint8_t r, uint8_t g, uint8_t b);

  // --- pixels ---
  // CLR_INVALID outside the bitmap.
  COLORREF GetPixel(int x, int y) const;
  // Indexed formats take the nearest palette colour; outside: ignored.
  void SetPixel(int x, int y, COLORREF color);
  // The palette index at (x, y) of a 1-, 4- or 8-bit bitmap (0 otherwise).
  int GetIndex(int x, int y) const;
  void SetIndex(int x, int y, int index);

  // --- drawing (the canvas operations) ---
  void Fill(COLORREF color);
  void FillRect(const TRect& rect, COLORREF color);
  // Copies the source at (x, y), clipped; a transparent source leaves the
  // pixels of its transparent colour undrawn.
  void Draw(int x, int y, const TGraphic& source);
  // Stretches the source (nearest pixel) over dest, clipped.
  void StretchDraw(const TRect& dest, const TGraphic& source);
  // Stretches source_rect of the source over dest (the canvas's CopyRect).
  void StretchDraw(const TRect& dest, const TBitmap& source, const TRect& source_rect);
  void CopyRect(const TRect& dest, const TBitmap& source, const TRect& source_rect) {
    StretchDraw(dest, source, source_rect);
  }

  // --- transparency ---
  // tmAuto: the colour of the bottom-left pixel; tmFixed: the set colour.
  COLORREF GetTransparentColor() const;
  // Setting a colour switches the mode to tmFixed.
  void SetTransparentColor(COLORREF color);
  TTransparentMode GetTransparentMode() const { return transparent_mode_; }
  void SetTransparentMode(TTransparentMode mode) { transparent_mode_ = mode; }

  // --- the picture as R, G, B bytes, rows top-down (palette resolved) ---
  std::vector<uint8_t> ToRGB() const;
  // The same bytes a row at a time (Width * 3 bytes each, top row first),
  // for a reader that needs no copy of the whole picture.
  void ForEachRGBRow(const std::function<void(const uint8_t* rgb, size_t size)>& row) const;
  // Makes this a 24-bit bitmap of the given R, G, B rows.
  void FromRGB(int width, int height, const uint8_t* rgb);

  // --- streams: the toolkit's BMP file form (the codec: core/bmp_codec.h) ---
  // Reads a BMP file image (file header, info or core header, palette,
  // pixel rows bottom-up or top-down; 1/4/8 bits uncompressed or RLE, 16 and
  // 32 bits plain or with bit fields, 24 bits). Raises EInvalidGraphic
  // "Bitmap image is not valid" for a bad header and EReadError
  // "Stream read error" when the pixel rows are not all there. On failure
  // the bitmap keeps its picture.
  void LoadFromStream(TStream& stream) override;
  // Writes the BMP file image as the toolkit writes it: file header, 40-byte
  // info header, 2^bits palette entries for 1/4/8 bits, bit fields for 16
  // bits, rows bottom-up padded to 4 bytes. 15-bit is written as 16-bit
  // BI_RGB. Nothing is written for pfCustom/pfDevice (they never occur).
  void SaveToStream(TStream& stream) override;
  // The same for a bitmap given directly (used by codecs that build BMP
  // images); the DIB part only (no file header) when file_header is false.
  static void WriteBMP(const TBitmap& bitmap, TStream& stream, bool file_header = true);
  // Reads from a byte block; the number of bytes used is returned.
  size_t LoadFromBMP(const uint8_t* data, size_t size);

  // --- TGraphic ---
  const TBitmap* GetBitmap() const override { return this; }
  void Assign(const TBitmap& source) override;
  using TGraphic::Assign;
  void Draw(TBitmap& canvas, const TRect& rect) const override;

  // Drops the picture: 0 x 0, no palette (the format is kept).
  void Clear();
  // Takes the other bitmap's picture (pixels, format, palette, transparency)
  // without copying; the other gets this one's. Signals a change.
  void TakePicture(TBitmap& other);

 protected:
  void CopyFrom(const TBitmap& source);

 private:
  void Allocate(int width, int height, TPixelFormat format);
  COLORREF ReadColor(const uint8_t* row, int x) const;
  void WriteColor(uint8_t* row, int x, COLORREF color);

  int width_ = 0;
  int height_ = 0;
  TPixelFormat format_ = pf24bit;
  int row_bytes_ = 0;
  std::vector<uint8_t> pixels_;
  TPalette palette_;
  TTransparentMode transparent_mode_ = tmAuto;
  COLORREF transparent_color_ = 0;
};

// Largest bitmap the toolkit makes (bytes of pixel data); larger requests
// raise EOutOfResources "Out of system resources" instead of allocating.
inline constexpr uint64_t kMaxBitmapBytes = uint64_t{1} << 30;
// Largest width or height (also of an empty bitmap).
inline constexpr int kMaxBitmapSide = 1 << 24;

// The largest picture a reader decodes: a file's header is checked against it
// before anything is allocated, so a small file cannot ask for gigabytes. By
// default 16384 on a side and 64 million pixels; KESTRANE_MAX_PIXELS=N (read
// once) allows N pixels instead, with any side up to kMaxBitmapSide.
struct TPictureLimit {
  int64_t side;
  int64_t pixels;
};
inline constexpr TPictureLimit kDefaultPictureLimit{16384, int64_t{64} << 20};
const TPictureLimit& PictureLimit();
// Raises EOutOfResources "Out of system resources" when a width x height
// picture is beyond PictureLimit() (negative sizes count as 0).
void CheckPictureSize(int64_t width, int64_t height);

}  // namespace kestrane
