/*
 * Reads and writes PCX files through a held TBitmap that may be absent, in which case the graphic
 * is empty. LoadFromStream checks the 128-byte header and maps bits per pixel and plane count to a
 * pixel format. It bounds the picture by the coded data present, takes the palette from the header
 * or the 769-byte trailer, then run-length decodes each row and rearranges its planes into the
 * bitmap's layout. SaveToStream reverses this: header, planar rows gathered into one buffer, one
 * run-length coding pass, then an 8-bit palette trailer. The screen size written into headers is
 * shared process-wide.
 */
#include "images/pcx.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/graphic_messages.h"
#include "core/strutil.h"
#include "images/images_messages.h"
#include "images/rle.h"

namespace kestrane {

namespace {

// Set by SetScreenSize and read only by SaveToStream; being atomic, they can be set and read from
// different threads without a data race.
std::atomic<int> g_screen_width{0}, g_screen_height{0};

// Header offsets.
constexpr int kManufacturer = 0, kVersion = 1, kEncoding = 2, kBitsPerPixel = 3, kXmin = 4, kXmax = 8, kYmax = 10,
              kDpi = 12, kColorMap = 16, kNPlanes = 65, kBytesPerLine = 66, kPaletteInfo = 68, kHScreen = 70,
              kVScreen = 72;

// Only the low 16 bits of v are kept, e.g. 65536 is written as 0.
void Put16(std::array<uint8_t, 128>& h, int at, unsigned v) {
  BinaryWriter::PutU16(h.data() + at, static_cast<uint16_t>(v));
}

}  // namespace

// A new graphic holds an empty bitmap, so it counts as non-empty until AssignNothing.
TBUPcx::TBUPcx() : bitmap_(std::make_unique<TBitmap>()) {}
TBUPcx::~TBUPcx() = default;

void TBUPcx::SetScreenSize(int width, int height) {
  g_screen_width = width;
  g_screen_height = height;
}

void TBUPcx::SetWidth(int width) {
  // With no bitmap held, resizing does nothing and no change is signalled.
  if (bitmap_) {
    bitmap_->SetWidth(width);
    Changed();
  }
}

void TBUPcx::SetHeight(int height) {
  if (bitmap_) {
    bitmap_->SetHeight(height);
    Changed();
  }
}

void TBUPcx::Assign(const TBitmap& source) {
  bitmap_ = std::make_unique<TBitmap>(source);
  Changed();
}

void TBUPcx::Assign(const TGraphic& source) {
  if (&source == this) return;
  if (auto* pcx = dynamic_cast<const TBUPcx*>(&source)) {
    if (!pcx->bitmap_) {
      AssignNothing();
      return;
    }
    // Through the file form, as the writer makes it.
    TMemoryStream m;
    // SaveToStream is not const because it may convert the source's bitmap to 24 bits in place, so
    // assigning from a PCX in another pixel format changes that source.
    const_cast<TBUPcx*>(pcx)->SaveToStream(m);
    m.SetPosition(0);
    bitmap_ = std::make_unique<TBitmap>();
    // The reload also sets header_ to the freshly written header, not the source's last read one.
    LoadFromStream(m);
    return;
  }
  // A graphic that has no bitmap view and is not empty cannot be converted and raises
  // EConvertError.
  if (const TBitmap* b = source.GetBitmap()) {
    Assign(*b);
  } else if (source.GetEmpty()) {
    AssignNothing();
  } else {
    throw EConvertError(Format(msg::kAssignError, source.ClassName(), ClassName()));
  }
}

void TBUPcx::AssignNothing() {
  bitmap_.reset();
  Changed();
}

void TBUPcx::AssignTo(TBitmap& dest) const {
  if (bitmap_)
    dest.Assign(*bitmap_);
  else
    dest.Clear();
}

void TBUPcx::Draw(TBitmap& canvas, const TRect& rect) const {
  if (bitmap_) canvas.StretchDraw(rect, *bitmap_);
}

void TBUPcx::LoadFromStream(TStream& stream) {
  // Loading always leaves a bitmap held: a load that throws after this point leaves a 0 x 0 bitmap
  // in place of the old picture.
  if (!bitmap_) bitmap_ = std::make_unique<TBitmap>();
  bitmap_->SetSize(0, 0);
  // Kept so the trailer's offset, measured from the stream's end, can be turned into an index into
  // data, which begins 128 bytes after start.
  int64_t start = stream.GetPosition();
  int64_t stream_size = stream.GetSize();
  std::array<uint8_t, 128> h{};
  int64_t got = stream.Read(h.data(), 128);
  if (got < 128)
    throw EPcxError(msg::kPcxInvalid,
                    Format("file of %lld bytes, shorter than the 128-byte header", static_cast<long long>(got)));
  if (h[kManufacturer] != 10)
    throw EPcxError(msg::kPcxInvalid, Format("manufacturer byte %d (10 expected)", h[kManufacturer]));
  // Stored before the format checks, so Header() shows the header of a file that is refused later.
  header_ = h;
  BinaryReader hr(h.data(), h.size());
  hr.Seek(kXmin);
  int xmin = hr.U16(), ymin = hr.U16(), xmax = hr.U16(), ymax = hr.U16();
  // The window is inclusive: xmin 0 and xmax 319 give 320 columns; xmax one below xmin gives 0.
  int width = xmax - xmin + 1, height = ymax - ymin + 1;
  int bits = h[kBitsPerPixel], planes = h[kNPlanes];
  hr.Seek(kBytesPerLine);
  int bpl = hr.U16();

  TPixelFormat format;
  if (bits == 1 && planes == 1)
    format = pf1bit;
  else if (bits == 1 && planes == 4)
    format = pf4bit;
  else if (bits == 8 && planes == 1)
    format = pf8bit;
  else if (bits == 8 && planes == 3)
    format = pf24bit;
  else
    throw EPcxError(msg::kPcxUnknownFormat);  // also BitsPerPixel 1 with 2 or 3 planes

  // A picture that its header cannot describe: a negative size, or rows
  // shorter than the pixels they must hold.
  if (width < 0 || height < 0)
    throw EPcxError(msg::kPcxInvalid, Format("window %d,%d to %d,%d: a negative size", xmin, ymin, xmax, ymax));
  // Bytes one plane needs per row: a width of 10 needs 10 bytes at 8 bits and (10 + 7) / 8 = 2 at
  // 1 bit.
  int64_t plane_bytes = format == pf8bit || format == pf24bit ? width : (static_cast<int64_t>(width) + 7) / 8;
  if (width > 0 && bpl < plane_bytes)
    throw EPcxError(msg::kPcxInvalid, Format("%d bytes per line, %lld needed for a width of %d", bpl,
                                             static_cast<long long>(plane_bytes), width));
  // The rows come from the coded data, which at most makes 63 bytes of every
  // 2 it holds: refuse a header asking for more before anything is made.
  std::vector<uint8_t> data = stream.ReadAll();
  // Coded bytes per row across all planes, e.g. bpl 320 with 3 planes gives 960.
  uint64_t line = static_cast<uint64_t>(bpl) * planes;
  // With 1000 bytes of data the limit is 32000 row bytes: 960-byte rows allow 33 rows (31680),
  // while 34 (32640) are refused. The data counted includes any palette trailer.
  if (line * static_cast<uint64_t>(height) > 32 * static_cast<uint64_t>(data.size()))
    throw EPcxError(msg::kPcxInvalid, Format("%d rows of %llu bytes cannot come from %zu bytes of coded data", height,
                                             static_cast<unsigned long long>(line), data.size()));

  // The format first, on the empty bitmap: nothing to convert then.
  bitmap_->SetSize(0, 0);
  bitmap_->SetPixelFormat(format);
  bitmap_->SetPalette({});
  bitmap_->SetSize(width, height);

  if (format == pf4bit) {
    // The 16-colour palette in the header.
    TPalette pal(16);
    for (int i = 0; i < 16; ++i)
      pal[i] = TPaletteEntry{h[kColorMap + 3 * i], h[kColorMap + 3 * i + 1], h[kColorMap + 3 * i + 2], 0};
    bitmap_->SetPalette(std::move(pal));
  } else if (format == pf8bit) {
    // The palette trailer: the byte 12 and 768 bytes, 769 bytes before the end.
    int64_t at = stream_size - 769;
    if (at >= 0) {
      size_t off = static_cast<size_t>(at - (start + 128));
      // Here off is data.size() - 769, so all 769 trailer bytes lie within data. Without a trailer
      // the palette stays empty, as set above.
      if (at >= start + 128 && data[off] == 12) {
        TPalette pal(256);
        for (int i = 0; i < 256; ++i)
          pal[i] = TPaletteEntry{data[off + 1 + 3 * i], data[off + 2 + 3 * i], data[off + 3 + 3 * i], 0};
        bitmap_->SetPalette(std::move(pal));
        Changed();
      } else if (at < start + 128) {
        // The trailer would overlap the header: read it from the stream.
        uint8_t t[769];
        // The 769 bytes read from here run into the bytes at or before the header.
        stream.SetPosition(at);
        if (stream.Read(t, 769) == 769 && t[0] == 12) {
          TPalette pal(256);
          for (int i = 0; i < 256; ++i) pal[i] = TPaletteEntry{t[1 + 3 * i], t[2 + 3 * i], t[3 + 3 * i], 0};
          bitmap_->SetPalette(std::move(pal));
          Changed();
        }
        // The stream is left at its end, where ReadAll left it, whether or not a trailer was
        // found.
        stream.Seek(0, soEnd);
      }
    }
  }

  // One row of all planes, sized from the picture (and never smaller than
  // the places the plane layout reads).
  size_t buf_size = std::max<size_t>(line, static_cast<size_t>(planes) * plane_bytes);
  std::vector<uint8_t> work(buf_size + 1, 0);
  TRleReader rle(data.data(), data.size());
  // One-plane rows that fit the bitmap's row are decoded in place.
  const bool in_place = (format == pf8bit || format == pf1bit) && line <= static_cast<uint64_t>(bitmap_->RowBytes());
  // A picture with no columns has no row storage to fill.
  for (int y = 0; width > 0 && y < height; ++y) {
    uint8_t* row = bitmap_->ScanLine(y);
    if (in_place) {
      // Fill returns how many bytes it decoded, which is fewer than line once the coded data runs
      // out.
      size_t got = rle.Fill(row, static_cast<size_t>(line));
      // Past the end of the data a row keeps what the row buffer last held:
      // the bytes of the row before.
      if (got < line && y > 0) std::memcpy(row + got, row - bitmap_->RowBytes() + got, line - got);
      // Clears the padding between the pixels and the coded line's end, e.g. width 10 at 1 bit
      // with bpl 4 zeroes bytes 2 and 3.
      if (line > static_cast<uint64_t>(plane_bytes)) std::memset(row + plane_bytes, 0, line - plane_bytes);
      continue;
    }
    // Rows past the end of the data keep what the buffer last held.
    rle.Fill(work.data(), static_cast<size_t>(line));
    switch (format) {
      case pf1bit:
      case pf8bit: std::memcpy(row, work.data(), static_cast<size_t>(plane_bytes)); break;
      case pf4bit: {
        // Cleared first because each nibble is ORed in.
        std::memset(row, 0, static_cast<size_t>((width + 1) / 2));
        const uint8_t* p0 = work.data();
        const uint8_t* p1 = p0 + bpl;
        const uint8_t* p2 = p1 + bpl;
        const uint8_t* p3 = p2 + bpl;
        for (int i = 0; i < width; ++i) {
          // Pixel i is bit 7 - (i & 7) of byte i >> 3 in every plane, e.g. pixel 9 is byte 1,
          // shift 6. Plane k gives bit k of the 4-bit index.
          int sh = 7 - (i & 7), b = i >> 3;
          int v = ((p0[b] >> sh) & 1) | (((p1[b] >> sh) & 1) << 1) | (((p2[b] >> sh) & 1) << 2) |
                  (((p3[b] >> sh) & 1) << 3);
          // Even pixels take the high nibble and odd ones the low, so pixels 0 and 1 share byte 0.
          row[i >> 1] |= static_cast<uint8_t>((i & 1) ? v : (v << 4));
        }
        break;
      }
      case pf24bit: {
        const uint8_t* r = work.data();
        const uint8_t* g = r + bpl;
        const uint8_t* b = g + bpl;
        for (int i = 0; i < width; ++i) {
          // The bitmap stores 24-bit pixels blue first, so the red plane fills each pixel's third
          // byte.
          row[3 * i] = b[i];
          row[3 * i + 1] = g[i];
          row[3 * i + 2] = r[i];
        }
        break;
      }
      default: break;
    }
  }
  Changed();
}

void TBUPcx::SaveToStream(TStream& stream) {
  // With no bitmap held nothing is written, not even a header.
  if (!bitmap_) return;
  TBitmap& bmp = *bitmap_;
  TPixelFormat f = bmp.GetPixelFormat();
  // Formats PCX cannot store are converted on the held bitmap itself, so saving changes the
  // graphic's pixel format to 24 bits.
  if (f != pf1bit && f != pf4bit && f != pf8bit && f != pf24bit) {
    bmp.SetPixelFormat(pf24bit);
    f = pf24bit;
  }
  int w = bmp.GetWidth(), ht = bmp.GetHeight();
  int bits = (f == pf1bit || f == pf4bit) ? 1 : 8;
  int planes = f == pf4bit ? 4 : f == pf24bit ? 3 : 1;
  // No padding is added: width 10 gives bpl 2 at 1 bit and 10 at 8 bits.
  int bpl = bits == 1 ? (w + 7) / 8 : w;

  std::array<uint8_t, 128> h{};
  h[kManufacturer] = 10;
  h[kVersion] = 5;
  h[kEncoding] = 1;
  h[kBitsPerPixel] = static_cast<uint8_t>(bits);
  Put16(h, kXmax, static_cast<unsigned>(w - 1));
  Put16(h, kYmax, static_cast<unsigned>(ht - 1));
  h[kDpi] = 0x01;
  h[kDpi + 1] = 0x2C;
  h[kDpi + 2] = 0x01;
  h[kDpi + 3] = 0x2C;
  if (f == pf4bit) {
    const TPalette& p = bmp.EffectivePalette();
    for (int i = 0; i < 16 && i < static_cast<int>(p.size()); ++i) {
      h[kColorMap + 3 * i] = p[i].R;
      h[kColorMap + 3 * i + 1] = p[i].G;
      h[kColorMap + 3 * i + 2] = p[i].B;
    }
  }
  h[kNPlanes] = static_cast<uint8_t>(planes);
  Put16(h, kBytesPerLine, static_cast<unsigned>(bpl));
  h[kPaletteInfo] = 0x00;
  h[kPaletteInfo + 1] = 0x01;
  // The screen size, high byte first: height, then width.
  int sh = g_screen_height, sw = g_screen_width;
  h[kHScreen] = static_cast<uint8_t>(sh >> 8);
  h[kHScreen + 1] = static_cast<uint8_t>(sh);
  h[kVScreen] = static_cast<uint8_t>(sw >> 8);
  h[kVScreen + 1] = static_cast<uint8_t>(sw);
  stream.WriteBuffer(h.data(), 128);

  size_t line = static_cast<size_t>(bpl) * planes;
  // Zero-filled because the 4-bit planes are built by ORing bits in; all rows are then coded in a
  // single pass.
  std::vector<uint8_t> rows(line * ht, 0);
  for (int y = 0; w > 0 && y < ht; ++y) {
    const uint8_t* s = bmp.ScanLine(y);
    uint8_t* d = rows.data() + line * y;
    switch (f) {
      case pf1bit:
      case pf8bit: std::memcpy(d, s, static_cast<size_t>(bpl)); break;
      case pf4bit:
        for (int i = 0; i < w; ++i) {
          // Even pixels sit in the high nibble, as the reader places them.
          int v = (i & 1) ? (s[i >> 1] & 15) : (s[i >> 1] >> 4);
          uint8_t m = static_cast<uint8_t>(0x80 >> (i & 7));
          // Bit k of the index is set at the pixel's bit in plane k, which starts k * bpl bytes
          // into the row.
          for (int k = 0; k < 4; ++k)
            if (v & (1 << k)) d[k * bpl + (i >> 3)] |= m;
        }
        break;
      case pf24bit:
        for (int i = 0; i < w; ++i) {
          // Planes go red, green, blue, taken from blue-first pixels.
          d[i] = s[3 * i + 2];
          d[bpl + i] = s[3 * i + 1];
          d[2 * bpl + i] = s[3 * i];
        }
        break;
      default: break;
    }
  }
  std::vector<uint8_t> coded;
  TBURle::Encode(rows.data(), rows.size(), coded);
  stream.WriteBuffer(coded.data(), static_cast<int64_t>(coded.size()));
  // Only 8-bit pictures with a palette get the trailer. Entries past the palette's size stay 0 and
  // entries past 256 are dropped.
  if (f == pf8bit && !bmp.GetPalette().empty()) {
    uint8_t t[769] = {12};
    const TPalette& p = bmp.GetPalette();
    for (size_t i = 0; i < 256 && i < p.size(); ++i) {
      t[1 + 3 * i] = p[i].R;
      t[2 + 3 * i] = p[i].G;
      t[3 + 3 * i] = p[i].B;
    }
    stream.WriteBuffer(t, sizeof t);
  }
}

}  // namespace kestrane
