/*
 * Builds the working palette from a game palette and decodes Doom pictures and flats into 8-bit
 * bitmaps that use it. BuildWorkingPalette keeps index 0 as given and turns the other black
 * entries into the darkest visible colour, so index 0 can stand for transparent in
 * DrawIndexedTransparent. Its texel0 is the index DecodePicture writes for a pixel of game colour
 * 0, so that pixel stays visible.
 */
#include "archives/doom_picture.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/binary_reader.h"

namespace kestrane {

namespace {
int Sum(const TPaletteEntry& e) { return e.R + e.G + e.B; }
}  // namespace

// Ties go to the highest index met first on the way down, or to 1 if they tie with entry 1; e.g.
// entries 9 and 5 both summing 3, with entry 1 at 10, give 9. An all-black palette gives 1.
int DarkestIndex(const TPalette& palette) {
  if (palette.size() < 2) return 1;
  int d = 1;
  // A black entry 1 must not stay the candidate: nothing is darker than black,
  // and dark has to be a visible colour.
  int best = Sum(palette[1]) > 0 ? Sum(palette[1]) : INT_MAX;
  for (int i = std::min<int>(255, static_cast<int>(palette.size()) - 1); i >= 1; --i) {
    int s = Sum(palette[static_cast<size_t>(i)]);
    if (s > 0 && s < best) {
      d = i;
      best = s;
    }
  }
  return d;
}

TWorkingPalette BuildWorkingPalette(const uint8_t* game, TPaletteEntry entry0, double factor) {
  TWorkingPalette w;
  w.entries.resize(256);
  entry0.Flags = 0;
  w.entries[0] = entry0;
  // For example 200 x 1.5 = 300 is capped to 255, and 3 x 1.5 = 4.5 rounds to the even 4 under the
  // default rounding.
  auto scale = [&](uint8_t v) -> uint8_t {
    if (factor == 1.0) return v;
    double s = std::nearbyint(v * factor);
    return static_cast<uint8_t>(std::min(255.0, s));
  };
  for (int i = 1; i < 256; ++i)
    w.entries[static_cast<size_t>(i)] = {scale(game[3 * i]), scale(game[3 * i + 1]), scale(game[3 * i + 2]), 0};
  // dark is chosen from the scaled colours before the black entries are replaced.
  w.dark = DarkestIndex(w.entries);
  for (int i = 1; i < 256; ++i)
    if (Sum(w.entries[static_cast<size_t>(i)]) == 0)
      w.entries[static_cast<size_t>(i)] = w.entries[static_cast<size_t>(w.dark)];
  // Texel 0 of a Doom picture shows the game's colour 0 (dark when black); in
  // the working palette that colour lives at some index among 1 to 255.
  TPaletteEntry c0{scale(game[0]), scale(game[1]), scale(game[2]), 0};
  if (Sum(c0) == 0) {
    w.texel0 = w.dark;
  } else {
    int best = 1;
    long best_d = LONG_MAX;
    // The nearest entry by squared RGB distance, the lowest index winning a tie.
    for (int i = 1; i < 256; ++i) {
      const TPaletteEntry& e = w.entries[static_cast<size_t>(i)];
      long dr = e.R - c0.R, dg = e.G - c0.G, db = e.B - c0.B;
      long d = dr * dr + dg * dg + db * db;
      if (d < best_d) {
        best_d = d;
        best = i;
      }
    }
    w.texel0 = best;
  }
  return w;
}

void MakeBlank(TBitmap& bitmap, int width, int height, const TWorkingPalette& palette) {
  bitmap = TBitmap(width, height, pf8bit);
  bitmap.SetPalette(palette.entries);
}

void DrawIndexedTransparent(TBitmap& dest, const TBitmap& source, int x, int y) {
  const int w = source.GetWidth(), h = source.GetHeight();
  const int dw = dest.GetWidth(), dh = dest.GetHeight();
  // x0 to x1 are the source columns that land in dest; e.g. a 10-wide source at x = -3 copies its
  // columns 3 to 9 to dest columns 0 to 6.
  const int x0 = std::max(0, -x), x1 = std::min(w, dw - x);
  if (x0 >= x1) return;
  for (int sy = std::max(0, -y); sy < h && sy + y < dh; ++sy) {
    const uint8_t* s = source.ScanLine(sy);
    uint8_t* d = dest.ScanLine(sy + y) + x;
    for (int sx = x0; sx < x1; ++sx)
      if (s[sx] != 0) d[sx] = s[sx];
  }
}

bool DecodePicture(const uint8_t* lump, size_t size, const TWorkingPalette& palette, TBitmap& bitmap, bool centre) {
  if (size < 8) return false;
  BinaryReader r(lump, size);
  const int width = r.I16();
  const int height = r.I16();
  const int left = r.I16();
  const int top = r.I16();
  if (width < 1 || width > 320 || height < 1 || height > 256) return false;
  if (static_cast<uint16_t>(width * height) > 64000) return false;

  TBitmap pic;
  MakeBlank(pic, width, height, palette);
  const uint8_t texel0 = static_cast<uint8_t>(palette.texel0);
  for (int x = 0; x < width; ++x) {
    if (!r.Has(4)) break;  // the column table itself is cut short
    const uint32_t column = r.U32();
    // Column offsets count from the lump's start; one at or past the end leaves the column empty.
    size_t p = column;
    // Each post: top, length, a skipped byte, the pixels, a skipped byte. A post
    // is at least four bytes, so the walk ends within the lump.
    while (p < size) {
      const int post_top = lump[p];
      if (post_top == 255) break;
      if (p + 1 >= size) break;
      const int length = lump[p + 1];
      const size_t first = p + 3;
      for (int k = 0; k < length; ++k) {
        const size_t at = first + static_cast<size_t>(k);
        if (at >= size) break;
        const int y = post_top + k;
        if (y >= height) break;
        const uint8_t v = lump[at];
        // Game index 0 becomes texel0 so it is not mistaken for transparent index 0; pixels that
        // no post reaches stay 0.
        pic.ScanLine(y)[x] = v == 0 ? texel0 : v;
      }
      // For example, a post at p = 100 of length 3 has its pixels at 103 to 105, and the next post
      // starts at 107.
      p = first + static_cast<size_t>(length) + 1;
    }
  }

  if (centre && width < 258 && height < 258 && width - left + 128 <= 307.2 && height - top + 128 <= 307.2) {
    TBitmap canvas;
    MakeBlank(canvas, 256, 256, palette);
    DrawIndexedTransparent(canvas, pic, 128 - left, 128 - top);
    bitmap = std::move(canvas);
  } else {
    bitmap = std::move(pic);
  }
  return true;
}

// Raw indices are copied, 0 included; a 100-byte lump fills row 0 and the first 36 bytes of row 1.
void DecodeFlat(const uint8_t* lump, size_t size, const TWorkingPalette& palette, TBitmap& bitmap) {
  MakeBlank(bitmap, 64, 64, palette);
  for (int y = 0; y < 64; ++y) {
    size_t at = static_cast<size_t>(y) * 64;
    if (at >= size) break;
    std::memcpy(bitmap.ScanLine(y), lump + at, std::min<size_t>(64, size - at));
  }
}

}  // namespace kestrane
