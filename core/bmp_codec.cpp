#include "core/bmp_codec.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/bitmap.h"
#include "core/core_messages.h"
#include "core/graphic_messages.h"

namespace kestrane {

namespace {

// Every rejection keeps the user's message and says which check failed.
[[noreturn]] void InvalidBitmap(const char* reason) { throw EInvalidGraphic(msg::kInvalidBitmap, reason); }

constexpr uint32_t BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3;

// What the headers of a BMP file image say, checked against the data.
struct BmpLayout {
  int width = 0, height = 0;
  bool top_down = false;
  int bits = 0;
  uint32_t compression = BI_RGB;
  uint32_t masks[3] = {0, 0, 0};
  TPalette palette;
  size_t pixel_offset = 0;  // from the start of the file image
  size_t pixel_bytes = 0;   // bytes of pixel data used
};

int MaskShift(uint32_t m) {
  int s = 0;
  if (!m) return 0;
  while (!(m & 1)) {
    m >>= 1;
    ++s;
  }
  return s;
}
int MaskBits(uint32_t m) {
  m >>= MaskShift(m);
  int n = 0;
  while (m & 1) {
    m >>= 1;
    ++n;
  }
  return n;
}
uint8_t MaskValue(uint32_t v, uint32_t m) {
  if (!m) return 0;
  int s = MaskShift(m), n = MaskBits(m);
  uint32_t x = (v & m) >> s;
  if (n >= 8) return static_cast<uint8_t>(x >> (n - 8));
  // Spread the value over 8 bits by repeating its bits.
  uint32_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << n) | x;
    filled += n;
  }
  return static_cast<uint8_t>(out >> (filled - 8));
}

// Parses the headers and palette; data holds at least the headers (size is
// the number of bytes available in the whole file image).
BmpLayout ParseBmpHeaders(const uint8_t* data, size_t size, size_t available) {
  BmpLayout L;
  try {
    BinaryReader r(data, size);
    if (r.U8() != 'B' || r.U8() != 'M') InvalidBitmap("no BM signature");
    r.Skip(8);
    uint32_t off_bits = r.U32();
    uint32_t hsize = r.U32();
    uint32_t clr_used = 0;
    bool core = false;
    if (hsize == 12) {
      core = true;
      L.width = r.U16();
      L.height = r.U16();
      r.U16();  // planes
      L.bits = r.U16();
    } else if (hsize >= 16 && hsize <= 124) {
      // Info headers (40), their V4/V5 extensions and OS/2 2.x (16..64): the
      // fields in the header's length, the rest taken as 0.
      uint8_t h[124] = {};
      r.Seek(14);
      r.Bytes(h, hsize);
      BinaryReader hr(h, sizeof h);
      hr.Skip(4);
      int32_t w = hr.I32(), hh = hr.I32();
      hr.U16();
      L.bits = hr.U16();
      L.compression = hr.U32();
      uint32_t size_image = hr.U32();
      hr.Skip(8);
      clr_used = hr.U32();
      hr.U32();
      if (hsize == 64 && L.compression != BI_RGB && L.compression != BI_RLE8 && L.compression != BI_RLE4)
        InvalidBitmap("OS/2 Huffman or RLE24 compression");  // not read
      if (w < 0 || hh == INT32_MIN || w > kMaxBitmapSide || hh > kMaxBitmapSide || -hh > kMaxBitmapSide)
        InvalidBitmap("width or height out of range");
      L.width = w;
      L.top_down = hh < 0;
      L.height = hh < 0 ? -hh : hh;
      if (L.compression == BI_BITFIELDS) {
        if (hsize >= 52) {
          hr.Seek(40);
        } else {
          hr = BinaryReader(data, size);
          hr.Seek(14 + hsize);
          r.Skip(12);  // the masks come before the palette
        }
        L.masks[0] = hr.U32();
        L.masks[1] = hr.U32();
        L.masks[2] = hr.U32();
      }
      if (L.compression == BI_RLE8 || L.compression == BI_RLE4) L.pixel_bytes = size_image;
    } else {
      InvalidBitmap("unknown header size");
    }
    switch (L.bits) {
      case 1:
      case 4:
      case 8:
      case 24:
        if (L.compression != BI_RGB && !(L.compression == BI_RLE8 && L.bits == 8) &&
            !(L.compression == BI_RLE4 && L.bits == 4))
          InvalidBitmap("compression does not fit the bit depth");
        break;
      case 16:
      case 32:
        if (L.compression != BI_RGB && L.compression != BI_BITFIELDS)
          InvalidBitmap("compression does not fit the bit depth");
        break;
      default: InvalidBitmap("unsupported bit depth");
    }
    if ((L.compression == BI_RLE8 || L.compression == BI_RLE4) && L.top_down) InvalidBitmap("top-down RLE picture");
    // The colour table: 2^bits entries unless the header gives a count; more
    // than 256, or more than the file holds, is not a bitmap.
    uint64_t count = clr_used;
    if (L.bits <= 8 && count == 0) count = uint64_t{1} << L.bits;
    if (L.bits <= 8 && count > 256) InvalidBitmap("colour table of more than 256 entries");
    size_t entry = core ? 3 : 4;
    if (count > (available - r.Position()) / entry) InvalidBitmap("colour table beyond the end of the file");
    if (L.bits <= 8) {
      size_t keep = std::min<uint64_t>(count, uint64_t{1} << L.bits);
      L.palette.resize(keep);
      for (size_t i = 0; i < count; ++i) {
        uint8_t b = r.U8(), g = r.U8(), rr = r.U8();
        if (!core) r.U8();
        if (i < keep) L.palette[i] = TPaletteEntry{rr, g, b, 0};
      }
    } else {
      r.Skip(count * entry);
    }
    size_t table_end = r.Position();
    L.pixel_offset = (off_bits >= table_end && off_bits <= available) ? off_bits : table_end;
  } catch (const EBinaryOverrun&) {
    InvalidBitmap("headers cut short");
  }
  return L;
}

// RLE8/RLE4 into top-down 8- or 4-bit rows; runs past a row or the picture
// are clipped, a short stream leaves the rest at 0.
void DecodeRle(const uint8_t* p, size_t n, TBitmap& bmp, bool rle4) {
  int w = bmp.GetWidth(), h = bmp.GetHeight();
  int x = 0, y = 0;  // y counts from the bottom row
  auto put = [&](int idx) {
    if (x < w && y < h) bmp.SetIndex(x, h - 1 - y, idx);
    ++x;
  };
  size_t i = 0;
  while (i + 1 < n && y < h) {
    uint8_t a = p[i], b = p[i + 1];
    i += 2;
    if (a > 0) {
      for (int k = 0; k < a; ++k) put(rle4 ? ((k & 1) ? (b & 15) : (b >> 4)) : b);
    } else if (b == 0) {
      x = 0;
      ++y;
    } else if (b == 1) {
      break;
    } else if (b == 2) {
      if (i + 1 >= n) break;
      x += p[i];
      y += p[i + 1];
      i += 2;
    } else {
      int count = b;
      size_t bytes = rle4 ? (count + 1) / 2 : count;
      for (int k = 0; k < count; ++k) {
        size_t at = i + (rle4 ? k / 2 : k);
        if (at >= n) break;
        put(rle4 ? ((k & 1) ? (p[at] & 15) : (p[at] >> 4)) : p[at]);
      }
      i += (bytes + 1) & ~size_t{1};  // absolute runs are word-aligned
    }
  }
}

}  // namespace

size_t DecodeBmp(const uint8_t* data, size_t size, TBitmap& bitmap) {
  BmpLayout L = ParseBmpHeaders(data, size, size);
  TPixelFormat format = TBitmap::FormatForBits(L.bits);
  bool rle = L.compression == BI_RLE8 || L.compression == BI_RLE4;
  uint64_t stride = ((static_cast<uint64_t>(L.width) * L.bits + 31) / 32) * 4;
  size_t avail = size - L.pixel_offset;
  if (rle) {
    if (L.pixel_bytes == 0 || L.pixel_bytes > avail) L.pixel_bytes = avail;
    // A run of 2 bytes paints at most 255 pixels: a picture far larger than
    // its data could ever describe is not made.
    if (stride * L.height > uint64_t{256} * L.pixel_bytes + (uint64_t{1} << 20))
      InvalidBitmap("RLE data too short for the picture size");
  } else {
    uint64_t need = stride * L.height;
    if (need > avail) throw EReadError(msg::kReadError);
    L.pixel_bytes = static_cast<size_t>(need);
  }
  // 16-bit bit fields of the two usual kinds keep their format; 32-bit
  // standard fields are the plain form; others are converted.
  bool convert = false;
  if (L.bits == 16) {
    if (L.compression == BI_RGB || (L.masks[0] == 0x7C00 && L.masks[1] == 0x03E0 && L.masks[2] == 0x001F))
      format = pf15bit;
    else if (L.masks[0] == 0xF800 && L.masks[1] == 0x07E0 && L.masks[2] == 0x001F)
      format = pf16bit;
    else
      convert = true, format = pf24bit;
  } else if (L.bits == 32 && L.compression == BI_BITFIELDS &&
             !(L.masks[0] == 0xFF0000 && L.masks[1] == 0xFF00 && L.masks[2] == 0xFF)) {
    convert = true;
  }
  TBitmap tmp(L.width, L.height, format);
  if (L.bits <= 8) tmp.SetPalette(std::move(L.palette));
  const uint8_t* px = data + L.pixel_offset;
  if (rle) {
    DecodeRle(px, L.pixel_bytes, tmp, L.compression == BI_RLE4);
  } else {
    for (int y = 0; y < L.height; ++y) {
      const uint8_t* s = px + static_cast<size_t>(y) * stride;
      uint8_t* d = tmp.ScanLine(L.top_down ? y : L.height - 1 - y);
      if (stride == 0) break;
      if (!convert) {
        std::memcpy(d, s, static_cast<size_t>(stride));
      } else {
        // Into 24 bits (from 16) or 32 bits: blue, green, red; the fourth
        // byte of a 32-bit pixel stays 0.
        const int out_bytes = format == pf24bit ? 3 : 4;
        for (int x = 0; x < L.width; ++x) {
          uint32_t v = L.bits == 16 ? (s[2 * x] | (s[2 * x + 1] << 8))
                                    : (s[4 * x] | (s[4 * x + 1] << 8) | (s[4 * x + 2] << 16) |
                                       (static_cast<uint32_t>(s[4 * x + 3]) << 24));
          uint8_t* o = d + static_cast<size_t>(x) * out_bytes;
          o[0] = MaskValue(v, L.masks[2]);
          o[1] = MaskValue(v, L.masks[1]);
          o[2] = MaskValue(v, L.masks[0]);
        }
      }
    }
  }
  bitmap.TakePicture(tmp);
  return L.pixel_offset + L.pixel_bytes;
}

void ReadBmp(TStream& stream, TBitmap& bitmap) {
  int64_t start = stream.GetPosition();
  int64_t available = stream.GetSize() - start;
  if (available < 14 + 12) {
    // Too short for any header.
    if (available < 2) throw EReadError(msg::kReadError);
    InvalidBitmap("too short for any header");
  }
  // Headers and a full colour table fit in 14 + 124 + 12 + 1024 bytes; read
  // that much to learn the layout, then the pixel data it promises.
  size_t head = static_cast<size_t>(std::min<int64_t>(available, 14 + 124 + 12 + 256 * 4));
  std::vector<uint8_t> buf(head);
  stream.ReadBuffer(buf.data(), static_cast<int64_t>(head));
  BmpLayout L = ParseBmpHeaders(buf.data(), head, static_cast<size_t>(std::min<int64_t>(available, INT64_MAX)));
  uint64_t stride = ((static_cast<uint64_t>(L.width) * L.bits + 31) / 32) * 4;
  uint64_t total;
  if (L.compression == BI_RLE8 || L.compression == BI_RLE4) {
    uint64_t rest = static_cast<uint64_t>(available) - L.pixel_offset;
    total = L.pixel_offset + ((L.pixel_bytes && L.pixel_bytes <= rest) ? L.pixel_bytes : rest);
  } else {
    total = L.pixel_offset + stride * L.height;
  }
  if (total > static_cast<uint64_t>(available)) {
    stream.SetPosition(start);
    throw EReadError(msg::kReadError);
  }
  size_t used;
  if (auto* mem = dynamic_cast<TCustomMemoryStream*>(&stream)) {
    // The bytes are in memory already: no copy.
    used = DecodeBmp(mem->Memory() + start, static_cast<size_t>(total), bitmap);
  } else {
    if (total > head) {
      buf.resize(static_cast<size_t>(total));
      stream.ReadBuffer(buf.data() + head, static_cast<int64_t>(total - head));
    }
    used = DecodeBmp(buf.data(), static_cast<size_t>(total), bitmap);
  }
  stream.SetPosition(start + static_cast<int64_t>(used));
}

void WriteBmp(const TBitmap& bmp, TStream& stream, bool file_header) {
  TPixelFormat f = bmp.PixelFormat();
  int bits = TBitmap::BitsPerPixel(f);
  if (bits == 0) return;
  int file_bits = bits == 15 ? 16 : bits;
  size_t colours = bits <= 8 ? (size_t{1} << bits) : 0;
  size_t masks = f == pf16bit ? 12 : 0;
  size_t fh = file_header ? 14 : 0;
  size_t off = fh + 40 + masks + colours * 4;
  size_t image = static_cast<size_t>(bmp.RowBytes()) * bmp.Height();
  std::vector<uint8_t> h(off, 0);
  BinaryWriter w(h);
  if (file_header) {
    h[0] = 'B';
    h[1] = 'M';
    w.PatchU32(2, static_cast<uint32_t>(off + image));
    w.PatchU32(10, static_cast<uint32_t>(off));
  }
  w.PatchU32(fh, 40);
  w.PatchU32(fh + 4, static_cast<uint32_t>(bmp.Width()));
  w.PatchU32(fh + 8, static_cast<uint32_t>(bmp.Height()));
  w.PatchU16(fh + 12, static_cast<uint16_t>(1));
  w.PatchU16(fh + 14, static_cast<uint16_t>(file_bits));
  w.PatchU32(fh + 16, f == pf16bit ? BI_BITFIELDS : BI_RGB);
  w.PatchU32(fh + 20, static_cast<uint32_t>(image));
  size_t at = fh + 40;
  if (f == pf16bit) {
    w.PatchU32(at, 0xF800);
    w.PatchU32(at + 4, 0x07E0);
    w.PatchU32(at + 8, 0x001F);
    at += 12;
  }
  const TPalette& p = bmp.EffectivePalette();
  for (size_t i = 0; i < colours; ++i, at += 4) {
    if (i < p.size()) {
      h[at] = p[i].B;
      h[at + 1] = p[i].G;
      h[at + 2] = p[i].R;
    }
  }
  stream.WriteBuffer(h.data(), static_cast<int64_t>(h.size()));
  for (int y = bmp.Height() - 1; y >= 0; --y) stream.WriteBuffer(bmp.ScanLine(y), bmp.RowBytes());
}

}  // namespace kestrane
