#pragma once
// Helpers of the picture tests: streams to bytes and back, and pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/stream.h"

namespace kestrane::test {

inline std::vector<uint8_t> SaveBytes(TGraphic& g) {
  TMemoryStream s;
  g.SaveToStream(s);
  return s.TakeBytes();
}

template <class T>
void LoadBytes(T& g, const std::vector<uint8_t>& bytes) {
  TMemoryStream s(bytes);
  g.LoadFromStream(s);
}

// The message of what fn raises ("" when it raises nothing).
inline std::string ErrorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// A picture with many colours: a gradient with some noise, the same for a seed.
inline TBitmap Gradient(int w, int h, TPixelFormat f = pf24bit, uint32_t seed = 1) {
  TBitmap b(w, h, pf24bit);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      b.SetPixel(x, y,
                 RGBColor(uint8_t(x * 255 / std::max(w - 1, 1)), uint8_t(y * 255 / std::max(h - 1, 1)),
                          uint8_t((x * y + (s >> 28)) & 255)));
    }
  if (f != pf24bit) b.SetPixelFormat(f);
  return b;
}

// An indexed picture whose indices all differ in neighbouring pixels.
inline TBitmap Indexed(int w, int h, TPixelFormat f) {
  TBitmap b(w, h, f);
  int cap = 1 << TBitmap::BitsPerPixel(f);
  TPalette pal(cap);
  for (int i = 0; i < cap; ++i) pal[i] = TPaletteEntry{uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11), 0};
  b.SetPalette(pal);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetIndex(x, y, (x * 7 + y * 3) % cap);
  return b;
}

inline void PutU16(std::vector<uint8_t>& v, size_t at, unsigned x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}
inline void PutU32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

}  // namespace kestrane::test
