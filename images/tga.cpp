#include "images/tga.h"

#include <algorithm>

#include "images/codec_util.h"
#include "images/images_messages.h"

namespace kestrane {

void TTGABitmap::LoadFromStream(TStream& stream) {
  uint8_t h[18] = {};
  stream.Read(h, 18);  // a short header reads as zeros and fails the checks
  int id_length = h[0], cmap_type = h[1], type = h[2], depth = h[16], descriptor = h[17];
  if (type != 2 && type != 10) throw Exception(msg::kTgaOnly24And32);
  if (cmap_type != 0) throw Exception(msg::kTgaColormapped);
  if (depth != 24 && depth != 32) throw Exception(msg::kTgaOnly24And32);
  if (type == 10) throw Exception(msg::kTgaOnlyStandard);
  int width = h[12] | (h[13] << 8), height = h[14] | (h[15] << 8);
  int bpp = depth / 8;
  // Files of other writers may carry an image ID before the pixels.
  if (id_length > 0) stream.Seek(id_length, soCurrent);
  uint64_t row = static_cast<uint64_t>(width) * bpp;
  if (ExceedsData(row * height, static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0))))
    throw Exception(msg::kTgaTooShort);
  // Bit 5 of the image descriptor: the first row in the file is the top row.
  bool top_down = (descriptor & 0x20) != 0;
  TBitmap tmp(width, height, depth == 24 ? pf24bit : pf32bit);
  for (int k = 0; k < height; ++k) {
    uint8_t* dst = tmp.ScanLine(top_down ? k : height - 1 - k);
    if (stream.Read(dst, static_cast<int64_t>(row)) < static_cast<int64_t>(row)) break;
  }
  TakePicture(tmp);
}

void TTGABitmap::SaveToStream(TStream& stream) {
  TBitmap tmp(*this);
  if (tmp.GetPixelFormat() != pf24bit && tmp.GetPixelFormat() != pf32bit) tmp.SetPixelFormat(pf24bit);
  int depth = tmp.GetPixelFormat() == pf24bit ? 24 : 32;
  int w = tmp.GetWidth(), ht = tmp.GetHeight();
  uint8_t h[18] = {};
  h[2] = 2;
  h[12] = static_cast<uint8_t>(w);
  h[13] = static_cast<uint8_t>(w >> 8);
  h[14] = static_cast<uint8_t>(ht);
  h[15] = static_cast<uint8_t>(ht >> 8);
  h[16] = static_cast<uint8_t>(depth);
  stream.WriteBuffer(h, 18);
  int64_t row = static_cast<int64_t>(w) * (depth / 8);
  for (int y = ht - 1; y >= 0; --y) stream.WriteBuffer(tmp.ScanLine(y), row);
}

}  // namespace kestrane
