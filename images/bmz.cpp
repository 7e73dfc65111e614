#include "images/bmz.h"

#include <algorithm>
#include <vector>

#include "core/binary_reader.h"
#include "core/binary_writer.h"
namespace kestrane {

void BmzDeltaEncode(uint8_t* row, int width, int bpp) {
  // From the right, so each byte still sees the uncoded byte before it.
  for (int i = width * bpp - 1; i >= bpp; --i) row[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
}

void BmzDeltaDecode(uint8_t* row, int width, int bpp) {
  for (int i = bpp; i < width * bpp; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
}

namespace {
int DeltaBytes(TPixelFormat f) { return f == pf8bit ? 1 : f == pf24bit ? 3 : 0; }
}  // namespace

void TZBitmap::SaveToStream(TStream& stream) {
  TPixelFormat f = GetPixelFormat();
  if (f != pf1bit && f != pf4bit && f != pf8bit) SetPixelFormat(pf24bit);
  TBitmap copy(*this);
  if (int bpp = DeltaBytes(copy.GetPixelFormat()))
    for (int y = 0; y < copy.GetHeight(); ++y) BmzDeltaEncode(copy.ScanLine(y), copy.GetWidth(), bpp);
  int64_t n;
  {
    TCompressionStream z(CompressionLevel, stream);
    TBitmap::WriteBMP(copy, z, true);
    n = z.TotalIn();
    z.Finish();
  }
  stream.Seek(0, soEnd);
  uint8_t t[4];
  BinaryWriter::PutU32(t, static_cast<uint32_t>(n));
  stream.WriteBuffer(t, 4);
}

namespace {
// The width and height in a BMP's headers (core or info header), checked
// against the picture limit; headers cut short are left to the BMP reader.
void CheckBmpSize(const uint8_t* p, size_t size) {
  if (size < 26 || p[0] != 'B' || p[1] != 'M') return;
  BinaryReader r(p + 14, size - 14);
  const uint32_t hsize = r.U32();
  int64_t w = 0, h = 0;
  if (hsize == 12) {
    w = r.U16();
    h = r.U16();
  } else {
    w = r.I32();
    h = r.I32();
  }
  CheckPictureSize(w, h < 0 ? -h : h);
}
}  // namespace

void TZBitmap::LoadFromStream(TStream& stream) {
  int64_t start = stream.GetPosition();
  stream.Seek(-4, soEnd);
  uint8_t t[4];
  stream.ReadBuffer(t, 4);
  uint32_t n = t[0] | (t[1] << 8) | (t[2] << 16) | (static_cast<uint32_t>(t[3]) << 24);
  stream.SetPosition(start);
  // The image grows as it is inflated, so a lying trailer costs no more than
  // the zlib stream really holds.
  TMemoryStream image;
  {
    TDecompressionStream z(stream);
    uint8_t buf[4096];
    uint32_t left = n;
    bool checked = false;
    while (left > 0) {
      uint32_t k = std::min<uint32_t>(left, sizeof buf);
      z.ReadExact(buf, k);
      // The first block holds the BMP's headers: a picture beyond the
      // limit is refused before megabytes of zlib inflate to gigabytes.
      if (!checked) CheckBmpSize(buf, k), checked = true;
      image.WriteBuffer(buf, k);
      left -= k;
    }
  }
  image.SetPosition(0);
  TBitmap tmp;
  tmp.LoadFromStream(image);
  if (int bpp = DeltaBytes(tmp.GetPixelFormat()))
    for (int y = 0; y < tmp.GetHeight(); ++y) BmzDeltaDecode(tmp.ScanLine(y), tmp.GetWidth(), bpp);
  TakePicture(tmp);
}

}  // namespace kestrane
