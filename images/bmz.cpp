#include "images/bmz.h"

#include <algorithm>
#include <vector>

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
    while (left > 0) {
      uint32_t k = std::min<uint32_t>(left, sizeof buf);
      z.ReadExact(buf, k);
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
