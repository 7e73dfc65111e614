#pragma once
// The BMP file image, the toolkit bitmap's stream form: what TBitmap's
// LoadFromStream, SaveToStream, LoadFromBMP and WriteBMP do, and what the
// icon and the codecs that build BMP images (GIF, WZ, BMZ) go through.
//
// Reading takes the file header, a core, info, V4/V5 or OS/2 2.x header, the
// palette and the pixel rows (bottom-up or top-down; 1/4/8 bits plain or
// RLE, 16 and 32 bits plain or with bit fields, 24 bits). Headers and palette
// are checked against the bytes present before anything is allocated: a bad
// header raises EInvalidGraphic "Bitmap image is not valid", missing pixel
// rows EReadError "Stream read error". On failure the bitmap keeps its
// picture.
#include <cstddef>
#include <cstdint>

namespace kestrane {

class TBitmap;
class TStream;

// Reads the BMP file image held in data (size bytes) into bitmap; returns
// the bytes used.
size_t DecodeBmp(const uint8_t* data, size_t size, TBitmap& bitmap);
// Reads the BMP file image at the stream's position into bitmap and leaves
// the stream just after it.
void ReadBmp(TStream& stream, TBitmap& bitmap);
// Writes bitmap as the toolkit writes it: file header (unless file_header is
// false: the DIB part only), 40-byte info header, 2^bits palette entries for
// 1/4/8 bits, 565 bit fields for 16 bits, rows bottom-up padded to 4 bytes;
// 15 bits as 16-bit BI_RGB. Nothing for pfCustom/pfDevice.
void WriteBmp(const TBitmap& bitmap, TStream& stream, bool file_header);

}  // namespace kestrane
