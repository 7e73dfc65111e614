#pragma once
// Small helpers the codecs share.
#include <cstdint>

#include "core/binary_writer.h"
#include "core/bitmap.h"
#include "core/stream.h"

namespace kestrane {

// Readers that tolerate a short stream (its missing rows keep the bitmap's
// initial contents) still refuse a header that asks for far more pixel data
// than the stream holds, before anything is allocated: more than twice the
// bytes present plus 64 KiB is not a cut-off file but a lie.
#ifdef KESTRANE_FUZZING
// The fuzz build allows little: an 18-byte TGA could otherwise ask for 4
// million pixels each run and hold the fuzzer to a few runs a second.
inline constexpr uint64_t kShortDataAllowance = 1024;
#else
inline constexpr uint64_t kShortDataAllowance = 65536;
#endif
inline bool ExceedsData(uint64_t needed, uint64_t present) { return needed > 2 * present + kShortDataAllowance; }

// The file and info headers and the 256-entry colour table of the 8-bit BMP
// image the GIF and WZ readers hand to the bitmap reader; rows is how many
// rows of pixel data will follow (a short picture leaves some out).
inline void WriteBmp8Header(TStream& out, int width, int height, size_t rows, const TPalette& palette) {
  const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  uint8_t h[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) { BinaryWriter::PutU32(h + at, v); };
  put32(2, static_cast<uint32_t>(1078 + rows * stride));
  put32(10, 1078);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  h[26] = 1;
  h[28] = 8;
  put32(38, 143);
  put32(42, 143);
  out.WriteBuffer(h, 54);
  uint8_t pal[1024] = {};
  for (size_t k = 0; k < 256 && k < palette.size(); ++k) {
    pal[4 * k] = palette[k].B;
    pal[4 * k + 1] = palette[k].G;
    pal[4 * k + 2] = palette[k].R;
  }
  out.WriteBuffer(pal, 1024);
}

}  // namespace kestrane
