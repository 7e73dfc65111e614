// TDirect3DTexture2 from a picture: kept apart so the device interface does
// not need the bitmap class.
#include "core/bitmap.h"
#include "scene/device.h"

namespace kestrane {

namespace {
inline uint32_t Argb(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

// The bitmap as opaque 0xAARRGGBB texels, rows top-down. Palette bitmaps (most
// game textures) resolve their palette once instead of per texel.
std::vector<uint32_t> BitmapPixels(const TBitmap& bitmap) {
  const int w = bitmap.GetWidth(), h = bitmap.GetHeight();
  std::vector<uint32_t> px;
  if (w <= 0 || h <= 0) return px;
  px.resize(static_cast<size_t>(w) * h);
  uint32_t* o = px.data();
  const TPixelFormat format = bitmap.GetPixelFormat();
  if (format == pf8bit) {
    uint32_t lut[256];
    for (int i = 0; i < 256; ++i) {
      COLORREF c = bitmap.IndexColor(i);
      lut[i] = Argb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = bitmap.ScanLine(y);
      for (int x = 0; x < w; ++x) *o++ = lut[s[x]];
    }
  } else if (format == pf24bit || format == pf32bit) {
    const int step = format == pf24bit ? 3 : 4;
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = bitmap.ScanLine(y);
      for (int x = 0; x < w; ++x, s += step) *o++ = Argb(s[2], s[1], s[0]);
    }
  } else {
    std::vector<uint8_t> rgb = bitmap.ToRGB();
    for (size_t i = 0; i < px.size(); ++i) px[i] = Argb(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]);
  }
  return px;
}
}  // namespace

TDirect3DTexture2::TDirect3DTexture2(TDXDraw* owner, const TBitmap& bitmap) : owner_(owner) {
  SetPixels(bitmap.GetWidth(), bitmap.GetHeight(), BitmapPixels(bitmap));
}

}  // namespace kestrane
