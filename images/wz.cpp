/*
 * Reads and writes the WZ1 and WZ2 pictures. Decode takes the size and 256-entry palette from the
 * 1028-byte head and passes the pair data to the subclass's DecodePairs. DecodePairs paints row_
 * and calls FinishRow to append each completed row to pixels_. ToBitmap or WriteBMP then turn
 * those rows into an 8-bit picture. Saving runs the other way: SaveWZ builds the head from an
 * 8-bit version of the bitmap and appends the pairs from WZ1EncodePairs or WZ2EncodePairs.
 */
#include "images/wz.h"

#include <algorithm>
#include <cstring>

#include "core/binary_writer.h"
#include "core/core_messages.h"
#include "core/hooks.h"
#include "images/codec_util.h"
#include "images/images_messages.h"

namespace kestrane {

// Messages are numbered from 1, so number n reads entry n-1.
EWZException::EWZException(int number) : Exception(msg::kWzMessages[number - 1]) {}

void TWZ::Decode(TStream* stream) {
  if (!stream) throw EWZException(1);
  std::vector<uint8_t> data = stream->ReadAll();
  // The readers check nothing: a head cut short reads as zeros.
  uint8_t head[1028] = {};
  if (!data.empty()) std::memcpy(head, data.data(), std::min<size_t>(data.size(), sizeof head));
  // Width and height are little-endian 16-bit values, so each is 0 to 65535.
  width_ = head[0] | (head[1] << 8);
  height_ = head[2] | (head[3] << 8);
  CheckPictureSize(width_, height_);
  palette_.assign(256, TPaletteEntry{});
  for (int i = 0; i < 256; ++i)
    palette_[i] = TPaletteEntry{head[4 + 4 * i], head[5 + 4 * i], head[6 + 4 * i], head[7 + 4 * i]};
  row_.assign(width_, 0);
  pixels_.clear();
  rows_ = 0;
  // A zero width or height, or a stream no longer than the head, gives a picture with no rows.
  if (width_ == 0 || height_ == 0 || data.size() <= sizeof head) return;
  // Pairs; an odd last byte is ignored.
  size_t count = (data.size() - sizeof head) / 2;
  // E.g. 1035 bytes leave 7 after the head, which makes 3 pairs.
  DecodePairs(data.data() + sizeof head, count);
}

bool TWZ::FinishRow() {
  // row_ is not cleared here; both decoders paint every column of a row before finishing it, so no
  // stale pixels are carried over.
  pixels_.insert(pixels_.end(), row_.begin(), row_.end());
  ++rows_;
  ProcessMessages();
  return rows_ < height_;
}

void TWZ1::DecodePairs(const uint8_t* p, size_t count) {
  int c = 0;
  for (size_t k = 0; k < count; ++k, p += 2) {
    int n = p[0];
    uint8_t v = p[1];
    // A count of 0 paints nothing and keeps the column. E.g. width 4 with pairs (3,a),(3,b): a
    // fills columns 0-2, b fills column 3, the row ends and two b pixels are dropped.
    int end = std::min(c + n, width_);
    if (end > c) std::memset(row_.data() + c, v, end - c);
    c += n;
    if (c >= width_) {
      // The rest of a run beyond the row is dropped.
      if (!FinishRow()) return;
      c = 0;
    }
  }
}

void TWZ2::DecodePairs(const uint8_t* p, size_t count) {
  int c = 0;
  for (size_t k = 0; k < count; ++k, p += 2) {
    int n = p[0];
    uint8_t v = p[1];
    for (;;) {
      int end = std::min(c + n, width_);
      if (end > c) std::memset(row_.data() + c, v, end - c);
      if (c + n >= width_) {
        if (!FinishRow()) return;
        // The next row starts with the copied last pixel, then the rest of the run.
        n = c + n - width_ + 1;
        c = 0;
      } else {
        c += n;
        break;
      }
    }
  }
}

void TWZ::WriteBMP(TMemoryStream& out) const {
  // BMP lines are padded to a multiple of 4 bytes, e.g. width 5 gives stride 8, with zero padding.
  int stride = (width_ + 3) & ~3;
  WriteBmp8Header(out, width_, height_, static_cast<size_t>(rows_), palette_);
  std::vector<uint8_t> line(stride, 0);
  // BMP stores the bottom line first, so only the rows_ decoded rows go out, last row first.
  for (int y = rows_ - 1; y >= 0; --y) {
    if (width_ > 0) std::memcpy(line.data(), pixels_.data() + static_cast<size_t>(y) * width_, width_);
    out.WriteBuffer(line.data(), stride);
  }
  out.SetPosition(0);
}

void TWZ::ToBitmap(TBitmap& out) const {
  // A width-0 picture is accepted with no rows; otherwise every row must have been decoded.
  if (width_ > 0 && rows_ < height_) throw EReadError(msg::kReadError);
  TBitmap tmp(width_, height_, pf8bit);
  TPalette pal(256);
  for (int i = 0; i < 256; ++i) pal[i] = TPaletteEntry{palette_[i].R, palette_[i].G, palette_[i].B, 0};
  tmp.SetPalette(std::move(pal));
  if (width_ > 0)
    for (int y = 0; y < height_; ++y)
      std::memcpy(tmp.ScanLine(y), pixels_.data() + static_cast<size_t>(y) * width_, width_);
  out.TakePicture(tmp);
}

void WZ1EncodePairs(const TBitmap& b, std::vector<uint8_t>& out) {
  int w = b.GetWidth();
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* row = b.ScanLine(y);
    int x = 0;
    while (x < w) {
      uint8_t v = row[x];
      int run = 1;
      // The row's last pixel always makes a pair of its own.
      while (x + run < w - 1 && run < 255 && row[x + run] == v) ++run;
      // E.g. a row a,a,a,a gives (3,a),(1,a); runs over 255 split into several pairs.
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(v);
      x += run;
    }
  }
}

void WZ2EncodePairs(const TBitmap& b, std::vector<uint8_t>& out) {
  int w = b.GetWidth();
  int run = 0;
  uint8_t cur = 0;
  auto put = [&](uint8_t v) {
    // A run is flushed when the colour changes or it reaches 255, the most a count byte holds.
    if (run > 0 && (v != cur || run == 255)) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(cur);
      run = 0;
    }
    cur = v;
    ++run;
  };
  for (int y = 0; y < b.GetHeight(); ++y) {
    const uint8_t* row = b.ScanLine(y);
    // The first pixel of each later row is never fed in. E.g. width 3 with rows a,a,b and b,c,c
    // gives (2,a),(1,b),(2,c).
    for (int x = (y == 0 ? 0 : 1); x < w; ++x) put(row[x]);
  }
  if (run > 0) {
    out.push_back(static_cast<uint8_t>(run));
    out.push_back(cur);
  }
}

namespace {

void SaveWZ(const TBitmap& self, TStream& stream, bool wz2) {
  TBitmap tmp(self);
  if (tmp.GetPixelFormat() != pf8bit) tmp.SetPixelFormat(pf8bit);
  int w = tmp.GetWidth(), h = tmp.GetHeight();
  std::vector<uint8_t> out(1028, 0);
  // Sizes above 65535 are cut to 16 bits by these casts.
  BinaryWriter::PutU16(out.data(), static_cast<uint16_t>(w));
  BinaryWriter::PutU16(out.data() + 2, static_cast<uint16_t>(h));
  const TPalette& p = tmp.EffectivePalette();
  // Palette slots past the bitmap's palette stay zero.
  for (size_t i = 0; i < 256 && i < p.size(); ++i) {
    out[4 + 4 * i] = p[i].R;
    out[5 + 4 * i] = p[i].G;
    out[6 + 4 * i] = p[i].B;
    out[7 + 4 * i] = p[i].Flags;
  }
  if (wz2)
    WZ2EncodePairs(tmp, out);
  else
    WZ1EncodePairs(tmp, out);
  stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

}  // namespace

void TWZ1Bitmap::LoadFromStream(TStream& stream) {
  TWZ1 wz;
  wz.Decode(&stream);
  wz.ToBitmap(*this);
}
void TWZ1Bitmap::SaveToStream(TStream& stream) { SaveWZ(*this, stream, false); }

void TWZ2Bitmap::LoadFromStream(TStream& stream) {
  TWZ2 wz;
  wz.Decode(&stream);
  wz.ToBitmap(*this);
}
void TWZ2Bitmap::SaveToStream(TStream& stream) { SaveWZ(*this, stream, true); }

}  // namespace kestrane
