#include "images/tga.h"

#include <algorithm>
#include <cstring>

#include "core/binary_writer.h"
#include "images/codec_util.h"
#include "images/images_messages.h"

namespace kestrane {

namespace {

enum : int { kTypeTrueColour = 2, kTypeGrey = 3, kTypeRleTrueColour = 10, kTypeRleGrey = 11 };

// Decodes run-length packets into the bitmap's rows in file order. A packet
// may not run past the end of its row (the format's rule, and what every
// common writer keeps to); a stream that ends early leaves the rest black,
// as the uncompressed reader does. Returns the bytes used.
size_t DecodeRle(const uint8_t* p, size_t n, TBitmap& out, int bpp, bool top_down, bool* cut_short) {
  const int width = out.GetWidth(), height = out.GetHeight();
  size_t i = 0;
  for (int k = 0; k < height; ++k) {
    uint8_t* dst = out.ScanLine(top_down ? k : height - 1 - k);
    uint8_t* const end = dst + static_cast<size_t>(width) * bpp;
    while (dst < end) {
      if (i >= n) {
        *cut_short = true;
        return i;
      }
      const uint8_t head = p[i++];
      const size_t count = (head & 0x7F) + 1u;
      if (count * bpp > static_cast<size_t>(end - dst)) throw Exception(msg::kTgaPacketPastRow);
      if (head & 0x80) {
        if (n - i < static_cast<size_t>(bpp)) {
          *cut_short = true;
          return n;
        }
        const uint8_t* px = p + i;
        i += bpp;
        switch (bpp) {
          case 1:
            std::memset(dst, px[0], count);
            dst += count;
            break;
          case 3:
            for (size_t c = 0; c < count; ++c, dst += 3) {
              dst[0] = px[0];
              dst[1] = px[1];
              dst[2] = px[2];
            }
            break;
          default: {
            uint32_t v;
            std::memcpy(&v, px, 4);
            for (size_t c = 0; c < count; ++c, dst += 4) std::memcpy(dst, &v, 4);
          }
        }
      } else {
        const size_t bytes = count * bpp;
        if (n - i < bytes) {
          std::memcpy(dst, p + i, n - i);
          *cut_short = true;
          return n;
        }
        // Raw packets of a photo are a few hundred bytes each; copying them in
        // 16-byte pieces runs about twice as fast as memcpy at these sizes.
        // The last piece may run past the packet, but never past the row
        // (later packets of the row overwrite it) nor past the data.
        const size_t rounded = (bytes + 15) & ~size_t{15};
        if (rounded <= static_cast<size_t>(end - dst) && rounded <= n - i) {
          for (size_t k = 0; k < rounded; k += 16) std::memcpy(dst + k, p + i + k, 16);
        } else {
          std::memcpy(dst, p + i, bytes);
        }
        i += bytes;
        dst += bytes;
      }
    }
  }
  return i;
}

}  // namespace

void TTGABitmap::LoadFromStream(TStream& stream) {
  incomplete_ = false;
  uint8_t h[18] = {};
  stream.Read(h, 18);  // a short header reads as zeros and fails the checks
  int id_length = h[0], cmap_type = h[1], type = h[2], depth = h[16], descriptor = h[17];
  const bool grey = type == kTypeGrey || type == kTypeRleGrey;
  const bool rle = type == kTypeRleTrueColour || type == kTypeRleGrey;
  if (type != kTypeTrueColour && type != kTypeRleTrueColour && !grey) throw Exception(msg::kTgaOnly24And32);
  if (cmap_type != 0) throw Exception(msg::kTgaColormapped);
  if (grey ? depth != 8 : depth != 24 && depth != 32) throw Exception(msg::kTgaOnly24And32);
  int width = h[12] | (h[13] << 8), height = h[14] | (h[15] << 8);
  int bpp = depth / 8;
  // Files of other writers may carry an image ID before the pixels.
  if (id_length > 0) stream.Seek(id_length, soCurrent);
  const uint64_t present = static_cast<uint64_t>(std::max<int64_t>(stream.Remaining(), 0));
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  // A run packet of 1 + bpp bytes makes at most 128 pixels.
  const uint64_t needed = rle ? pixels * (1 + bpp) / 128 : pixels * bpp;
  if (ExceedsData(needed, present)) throw Exception(msg::kTgaTooShort);
  // Bit 5 of the image descriptor: the first row in the file is the top row.
  bool top_down = (descriptor & 0x20) != 0;
  TBitmap tmp(width, height, grey ? pf8bit : depth == 24 ? pf24bit : pf32bit);
  if (grey) {
    TPalette pal(256);
    for (int i = 0; i < 256; ++i) pal[i] = TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    tmp.SetPalette(std::move(pal));
  }
  if (rle) {
    // Coded data is decoded in place when it is already in memory.
    std::vector<uint8_t> copy;
    const uint8_t* p;
    size_t n;
    int64_t start = stream.GetPosition();
    if (auto* m = dynamic_cast<TCustomMemoryStream*>(&stream)) {
      p = m->Memory() + start;
      n = static_cast<size_t>(present);
    } else {
      copy = stream.ReadAll();
      p = copy.data();
      n = copy.size();
    }
    size_t used = DecodeRle(p, n, tmp, bpp, top_down, &incomplete_);
    stream.SetPosition(start + static_cast<int64_t>(used));
  } else {
    uint64_t row = static_cast<uint64_t>(width) * bpp;
    for (int k = 0; k < height; ++k) {
      uint8_t* dst = tmp.ScanLine(top_down ? k : height - 1 - k);
      if (stream.Read(dst, static_cast<int64_t>(row)) < static_cast<int64_t>(row)) {
        incomplete_ = true;
        break;
      }
    }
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
  BinaryWriter::PutU16(h + 12, static_cast<uint16_t>(w));
  BinaryWriter::PutU16(h + 14, static_cast<uint16_t>(ht));
  h[16] = static_cast<uint8_t>(depth);
  stream.WriteBuffer(h, 18);
  int64_t row = static_cast<int64_t>(w) * (depth / 8);
  for (int y = ht - 1; y >= 0; --y) stream.WriteBuffer(tmp.ScanLine(y), row);
}

}  // namespace kestrane
