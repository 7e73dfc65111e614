// TDirect3DTexture2 from a picture: kept apart so the device interface does
// not need the bitmap class.
#if __has_include("core/bitmap.h")
#include "core/bitmap.h"
#include "scene/device.h"

namespace kestrane {

namespace {
std::vector<uint32_t> BitmapPixels(const TBitmap& bitmap) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  std::vector<uint32_t> px;
  if (w <= 0 || h <= 0) return px;
  std::vector<uint8_t> rgb = bitmap.ToRGB();  // palette resolved, rows top-down
  px.resize(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = 0xFF000000u | (uint32_t{rgb[i * 3]} << 16) | (uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  return px;
}
}  // namespace

TDirect3DTexture2::TDirect3DTexture2(TDXDraw* owner, const TBitmap& bitmap) : owner_(owner) {
  SetPixels(bitmap.GetWidth(), bitmap.GetHeight(), BitmapPixels(bitmap));
}

}  // namespace kestrane

#endif
