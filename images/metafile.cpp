/*
 * Supplies the parts that both metafile players share: turning text into UTF-8, fitting a
 * picture's size to the picture limit, and decoding device-independent bitmaps embedded in
 * records. A record's DIB is wrapped in a BMP file image and handed to the BMP reader. IsEmf tells
 * the two kinds apart by the header record, and PlayMetafile and TMetafileImage send the bytes to
 * the EMF or the WMF player on that answer.
 */
#include "images/metafile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/bmp_codec.h"
#include "core/strutil.h"
#include "images/images_messages.h"
#include "images/metafile_records.h"

namespace kestrane {

namespace metafile {

std::string Utf8(const std::u32string& text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // Surrogate halves and values past the Unicode range become U+FFFD, so every value written has
    // a valid encoding.
    if ((c >= 0xD800 && c < 0xE000) || c >= 0x110000) c = 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes carry 11 bits. For example U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void Fail(const char* reason) { throw EMetafileError(Format(msg::kMetafileError, reason)); }

void PictureSize(double width, double height, int& out_width, int& out_height) {
  width = std::fabs(width);
  height = std::fabs(height);
  if (!std::isfinite(width) || !std::isfinite(height) || width < 0.5 || height < 0.5) Fail(msg::kMetafileEmptyBox);
  const TPictureLimit& limit = PictureLimit();
  double scale = 1;
  // cairo draws on pictures of at most 32767 pixels a side, whatever a
  // raised limit would allow.
  const double side = std::min<double>(static_cast<double>(limit.side), 32767);
  // The scale starts at 1, so a picture is only ever shrunk to fit and never enlarged.
  scale = std::min(scale, side / width);
  scale = std::min(scale, side / height);
  // Scaling both sides by s scales the area by s squared. This s brings width times height down to
  // the pixel limit before rounding.
  scale = std::min(scale, std::sqrt(static_cast<double>(limit.pixels) / (width * height)));
  out_width = static_cast<int>(std::clamp<double>(std::round(width * scale), 1, side));
  out_height = static_cast<int>(std::clamp<double>(std::round(height * scale), 1, side));
  // Rounding must not carry a fitted picture back over the limit.
  while (int64_t{out_width} * out_height > limit.pixels) (out_width >= out_height ? out_width : out_height) -= 1;
}

TRecordDib DecodeDib(const uint8_t* info, size_t info_size, const uint8_t* bits, size_t bits_size, uint32_t usage) {
  TRecordDib dib;
  // Usage 1 (palette indices) is not decoded, and an info block under 12 bytes or over 1 MiB is
  // refused. Each refusal returns a TRecordDib with no Picture.
  if (usage == 1 || info_size < 12 || info_size > (size_t{1} << 20)) return dib;
  const uint32_t header = BinaryReader(info, info_size).U32();
  // A 12-byte core header is always bottom-up. A 40-byte or larger header is bottom-up when its
  // signed height at offset 8 is positive.
  if (header == 12) {
    dib.BottomUp = true;
  } else if (header >= 40 && info_size >= 40) {
    BinaryReader r(info, info_size);
    r.Seek(8);
    dib.BottomUp = r.I32() > 0;
  } else {
    return dib;
  }
  // A BMP file image around the record's DIB, for the bitmap reader we have.
  std::vector<uint8_t> file(14 + info_size + bits_size);
  file[0] = 'B';
  file[1] = 'M';
  // The file size goes at offset 2 and the pixel data offset at 10; the pixels start right after
  // the 14-byte file header and the info block.
  BinaryWriter::PutU32(file.data() + 2, static_cast<uint32_t>(file.size()));
  BinaryWriter::PutU32(file.data() + 10, static_cast<uint32_t>(14 + info_size));
  std::memcpy(file.data() + 14, info, info_size);
  if (bits_size) std::memcpy(file.data() + 14 + info_size, bits, bits_size);
  auto picture = std::make_shared<TBitmap>();
  try {
    DecodeBmp(file.data(), file.size(), *picture);
  } catch (const Exception&) {
    // A bitmap the BMP reader rejects yields an empty result rather than an exception, so one bad
    // record does not stop the metafile.
    return TRecordDib{};
  }
  if (picture->GetEmpty()) return TRecordDib{};
  dib.Picture = std::move(picture);
  return dib;
}

TRecordDib DecodePackedDib(const uint8_t* data, size_t size, uint32_t usage) {
  if (size < 12) return {};
  BinaryReader r(data, size);
  const uint32_t header = r.U32();
  // colours counts palette entries, entry is the bytes per entry (3 in a core header, 4
  // otherwise), and masks counts the bytes of bit-field masks after the header.
  size_t colours = 0, entry = 4, masks = 0;
  if (header == 12) {
    r.Seek(10);
    const uint16_t bits = r.U16();
    // For example, a core header of 4 bits gives 16 colours; deeper ones have no palette.
    if (bits <= 8) colours = size_t{1} << bits;
    entry = 3;
  } else if (header >= 40 && size >= 40) {
    r.Seek(14);
    const uint16_t bits = r.U16();
    const uint32_t compression = r.U32();
    r.Seek(32);
    const uint32_t used = r.U32();
    if (bits <= 8)
      colours = used ? used : size_t{1} << bits;
    else
      colours = used;
    if (header == 40 && compression == 3) masks = 12;  // BI_BITFIELDS
    if (colours > 256) return {};
  } else {
    return {};
  }
  // The pixels begin after the header, the masks and the palette, and under usage 1 each palette
  // entry is a 2-byte index. For example, a 40-byte header with 8 bits and 0 colours used gives 40
  // + 256 * 4 = 1064.
  const size_t info = header + masks + colours * (usage == 1 ? 2 : entry);
  if (info > size) return {};
  return DecodeDib(data, info, data + info, size - info, usage);
}

}  // namespace metafile

bool IsEmf(const uint8_t* data, size_t size) {
  if (size < 44) return false;
  BinaryReader r(data, size);
  if (r.U32() != 1) return false;
  r.Seek(40);
  return r.U32() == 0x464D4520;  // " EMF"
}

TBitmap PlayMetafile(const uint8_t* data, size_t size) {
  return IsEmf(data, size) ? PlayEmf(data, size) : PlayWmf(data, size);
}

void TMetafileImage::LoadFromStream(TStream& stream) {
  const std::vector<uint8_t> bytes = stream.ReadAll();
  TBitmap picture = PlayMetafile(bytes.data(), bytes.size());
  // The flag is set only after PlayMetafile has returned, so an exception leaves both the flag and
  // the picture as they were.
  enhanced_ = IsEmf(bytes.data(), bytes.size());
  TakePicture(picture);
}

}  // namespace kestrane
