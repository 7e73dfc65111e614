#pragma once
// What the WMF and EMF decoders share: the picture size from a header, the
// bitmaps their records carry, and the one error they raise.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/bitmap.h"

namespace kestrane::metafile {

// Code points as UTF-8 (lone surrogates and values past U+10FFFF as U+FFFD):
// the text and face names the records carry, for cairo and fontconfig.
std::string Utf8(const std::u32string& text);

// Raises EMetafileError "Metafile is not valid: <reason>".
[[noreturn]] void Fail(const char* reason);

// The picture's size in pixels for a drawing width x height pixels at 96 dpi:
// rounded, at least 1 x 1, scaled down (keeping its shape) to fit the
// picture limit. A size that is not a finite positive number is refused.
void PictureSize(double width, double height, int& out_width, int& out_height);

// A DIB carried by a record: the picture (top-down) and whether its rows
// were stored bottom-up (source rectangles then count from the bottom).
struct TRecordDib {
  std::shared_ptr<const TBitmap> Picture;
  bool BottomUp = true;
};

// The DIB of an info header (and colour table) and its pixel bits; nothing
// when it does not decode (the record then draws nothing) or when its colour
// table holds palette indices (usage DIB_PAL_COLORS), which need the
// metafile's palette.
TRecordDib DecodeDib(const uint8_t* info, size_t info_size, const uint8_t* bits, size_t bits_size, uint32_t usage);
// A packed DIB (info header, colour table and bits in one run of bytes), as
// WMF records carry it.
TRecordDib DecodePackedDib(const uint8_t* data, size_t size, uint32_t usage);

// The source rectangle's top row in the top-down picture.
inline double SourceTop(const TRecordDib& dib, double y, double h) {
  return dib.BottomUp ? dib.Picture->GetHeight() - (y + h) : y;
}

}  // namespace kestrane::metafile
