/*
 * Decodes .ico and cursor files by rebuilding the first BMP-based directory image as an ordinary
 * BMP file for TBitmap's BMP reader, then blackening pixels whose AND-mask bit is set. The raw
 * file bytes are kept so SaveToStream writes them back unchanged; assigning a bitmap instead
 * builds a one-image 32-bit icon into those bytes. TMetafile refuses both loading and taking a
 * bitmap.
 */
#include "core/icon.h"

#include <cstring>

#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/graphic_messages.h"
#include "core/strutil.h"

namespace kestrane {

namespace {
[[noreturn]] void InvalidIcon() { throw EInvalidGraphic(msg::kInvalidIcon); }
}  // namespace

TIcon::TIcon() = default;
TIcon::~TIcon() = default;

void TIcon::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> data = stream.ReadAll();
  TBitmap result;
  int count = 0;
  // Everything is decoded into locals and stored only once the whole parse succeeds, so a rejected
  // file leaves the icon as it was; overruns, BMP errors and read errors all become the one icon
  // error.
  try {
    BinaryReader r(data.data(), data.size());
    if (r.U16() != 0) InvalidIcon();
    uint16_t type = r.U16();
    if (type != 1 && type != 2) InvalidIcon();
    count = r.U16();
    if (count == 0) InvalidIcon();
    r.Require(count, 16);
    // The first image of the directory that is BMP-based (PNG images, as
    // large modern icons carry them, are passed over).
    BinaryReader img;
    bool found = false;
    for (int k = 0; k < count && !found; ++k) {
      // Each 16-byte entry follows the 6-byte header, with the image size at offset 8 and its
      // position at 12: entry 1 reads from 6 + 16 + 8 = 30.
      r.Seek(6 + 16 * static_cast<size_t>(k) + 8);
      uint32_t bytes = r.U32();
      uint32_t offset = r.U32();
      img = r.Sub(offset, bytes);
      found = !(img.Size() >= 4 && std::memcmp(img.Data(), "\x89PNG", 4) == 0);
    }
    if (!found) InvalidIcon();
    uint32_t hsize = img.U32();
    if (hsize != 40 && hsize != 108 && hsize != 124) InvalidIcon();
    int32_t w = img.I32();
    int32_t h2 = img.I32();
    img.U16();
    uint16_t bits = img.U16();
    uint32_t compression = img.U32();
    img.Skip(12);
    uint32_t clr_used = img.U32();
    // The stored height covers colour image plus mask, so it must be positive and even (a 32 x 32
    // icon stores 64); only uncompressed images pass.
    if (w <= 0 || h2 <= 0 || (h2 & 1) || compression != 0) InvalidIcon();
    int h = h2 / 2;
    // The colour image is a BMP without its file header and with its height
    // doubled for the mask; give it back both and let the BMP reader check it.
    size_t colours = bits <= 8 ? (clr_used ? clr_used : (size_t{1} << bits)) : 0;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) InvalidIcon();
    if (colours > 256) InvalidIcon();
    // Rows are padded to 4 bytes: w = 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes; the
    // 1-bit mask rows are padded the same way.
    uint64_t stride = ((static_cast<uint64_t>(w) * bits + 31) / 32) * 4;
    uint64_t mask_stride = ((static_cast<uint64_t>(w) + 31) / 32) * 4;
    uint64_t xor_at = hsize + colours * 4;
    if (!img.Contains(xor_at, stride * h)) InvalidIcon();
    std::vector<uint8_t> bmp(14 + xor_at + stride * h);
    bmp[0] = 'B';
    bmp[1] = 'M';
    // The 14-byte file header gets only its signature and pixel-data offset; the height at header
    // offset 8 is halved so the reader sees just the colour image.
    BinaryWriter::PutU32(bmp.data() + 10, static_cast<uint32_t>(14 + xor_at));
    std::memcpy(bmp.data() + 14, img.Data(), static_cast<size_t>(xor_at + stride * h));
    BinaryWriter::PutU32(bmp.data() + 14 + 8, static_cast<uint32_t>(h));
    result.LoadFromBMP(bmp.data(), bmp.size());
    // Pixels the AND mask leaves out show black (when the mask is there).
    if (img.Contains(xor_at + stride * h, mask_stride * h)) {
      const uint8_t* mask = img.Data() + xor_at + stride * h;
      for (int y = 0; y < h; ++y) {
        // Mask rows are stored bottom-up like the colour rows, so output row y reads mask row h -
        // 1 - y; bit 7 of each byte is the leftmost pixel.
        const uint8_t* m = mask + (h - 1 - y) * mask_stride;
        for (int x = 0; x < w; ++x)
          if ((m[x >> 3] >> (7 - (x & 7))) & 1) {
            if (result.IsIndexed())
              result.SetIndex(x, y, TBitmap::NearestIndex(result.EffectivePalette(), clBlack));
            else
              result.SetPixel(x, y, clBlack);
          }
      }
    }
  } catch (const EBinaryOverrun&) {
    InvalidIcon();
  } catch (const EInvalidGraphic&) {
    InvalidIcon();
  } catch (const EReadError&) {
    InvalidIcon();
  }
  bitmap_ = result;
  data_ = std::move(data);
  image_count_ = count;
  Changed();
}

void TIcon::SaveToStream(TStream& stream) {
  if (!data_.empty()) stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
}

void TIcon::Assign(const TBitmap& source) {
  bitmap_ = source;
  data_.clear();
  image_count_ = source.GetEmpty() ? 0 : 1;
  if (!source.GetEmpty()) {
    // A one-image icon: the bitmap as 32 bits and an all-clear mask.
    TBitmap b(source);
    b.SetPixelFormat(pf32bit);
    TMemoryStream dib;
    TBitmap::WriteBMP(b, dib, false);
    std::vector<uint8_t> img = dib.TakeBytes();
    BinaryWriter::PutU32(img.data() + 8, static_cast<uint32_t>(b.GetHeight() * 2));
    img.resize(img.size() + static_cast<size_t>(((b.GetWidth() + 31) / 32) * 4) * b.GetHeight(), 0);
    // A 6-byte directory header (type 1, one image) and one 16-byte entry; a side of 256 or more
    // is written as 0, and the image starts at offset 22.
    data_.assign(22, 0);
    data_[2] = 1;
    data_[4] = 1;
    data_[6] = static_cast<uint8_t>(b.GetWidth() >= 256 ? 0 : b.GetWidth());
    data_[7] = static_cast<uint8_t>(b.GetHeight() >= 256 ? 0 : b.GetHeight());
    data_[10] = 1;
    data_[12] = 32;
    BinaryWriter::PutU32(data_.data() + 14, static_cast<uint32_t>(img.size()));
    BinaryWriter::PutU32(data_.data() + 18, 22);
    data_.insert(data_.end(), img.begin(), img.end());
  }
  Changed();
}

void TMetafile::LoadFromStream(TStream&) { throw EInvalidGraphic(msg::kInvalidMetafile); }

void TMetafile::Assign(const TBitmap& source) {
  throw EConvertError(Format(msg::kAssignError, source.ClassName(), ClassName()));
}

}  // namespace kestrane
