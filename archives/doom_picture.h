#pragma once
// Pictures of the game archives' own kinds, decoded into 8-bit bitmaps in a
// working palette: Doom-family patches and sprites (column posts), flats, and
// the working palette itself.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/bitmap.h"

namespace kestrane {

using TGamePaletteBytes = std::array<uint8_t, 768>;

// 256 colours from a game palette. Entry 0 is fixed (black for WADs, (8, 8, 8)
// for Quake-family archives); entries 1 to 255 are the game's, each component
// first multiplied by factor (rounded, capped at 255) when it is not 1. Dark is
// the index among 1 to 255 with the smallest non-zero R + G + B; every entry
// 1 to 255 that is pure black takes dark's colour, so black alone means
// "transparent".
struct TWorkingPalette {
  TPalette entries;  // 256
  int dark = 1;
  // The index a Doom picture's texel 0 is written with: the entry whose colour
  // is the game's colour 0 (dark when that is black).
  int texel0 = 1;
};
TWorkingPalette BuildWorkingPalette(const uint8_t* game_palette, TPaletteEntry entry0, double factor = 1.0);
inline TWorkingPalette BuildWorkingPalette(const TGamePaletteBytes& game_palette, TPaletteEntry entry0,
                                           double factor = 1.0) {
  return BuildWorkingPalette(game_palette.data(), entry0, factor);
}

// The darkest-colour rule shared with the M8 reader: start with 1, then from
// 255 down to 1 a strictly smaller non-zero sum replaces the candidate.
int DarkestIndex(const TPalette& palette);

// Decodes a Doom picture lump (width, height, left and top offsets, column
// offsets, posts) into bitmap as an 8-bit picture in the working palette,
// black (index 0) where no post reaches. Refuses (false, bitmap unchanged) a
// header whose width is not 1..320, height not 1..256, or whose width x
// height taken as a 16-bit unsigned product exceeds 64000. Posts that run past
// the column's height or the lump's end are clipped. With centre, a picture
// whose offsets keep it near the middle is placed on a 256 x 256 black canvas
// at (128 - left, 128 - top).
bool DecodePicture(const uint8_t* lump, size_t size, const TWorkingPalette& palette, TBitmap& bitmap, bool centre);

// A flat: 64 rows of 64 palette indices, top row first. A lump shorter than
// 4096 bytes leaves the rest black.
void DecodeFlat(const uint8_t* lump, size_t size, const TWorkingPalette& palette, TBitmap& bitmap);

// An 8-bit bitmap of the size in the working palette, all index 0 (black).
void MakeBlank(TBitmap& bitmap, int width, int height, const TWorkingPalette& palette);

// Draws the source's non-zero indices onto dest at (x, y), clipped: black is
// the source's transparent colour.
void DrawIndexedTransparent(TBitmap& dest, const TBitmap& source, int x, int y);

}  // namespace kestrane
