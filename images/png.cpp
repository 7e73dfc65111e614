#include "images/png.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "core/strutil.h"
#include "images/images_messages.h"

namespace kestrane {

namespace {

// Errors leave libpng by longjmp; the reason is kept here first so that the
// exception is thrown only after the jump, where no C++ object is skipped.
struct PngContext {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  TStream* out = nullptr;
  std::string error;
};

void OnError(png_structp png, png_const_charp message) {
  auto* c = static_cast<PngContext*>(png_get_error_ptr(png));
  c->error = message ? message : "";
  png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, size_t count) {
  auto* c = static_cast<PngContext*>(png_get_io_ptr(png));
  if (count > c->size - c->pos) png_error(png, "unexpected end of file");
  std::memcpy(out, c->data + c->pos, count);
  c->pos += count;
}

void WriteBytes(png_structp png, png_bytep data, size_t count) {
  auto* c = static_cast<PngContext*>(png_get_io_ptr(png));
  try {
    c->out->WriteBuffer(data, static_cast<int64_t>(count));
  } catch (const std::exception& e) {
    c->error = e.what();
    png_longjmp(png, 2);
  }
}
void Flush(png_structp) {}

TPalette GreyPalette() {
  TPalette pal(256);
  for (int i = 0; i < 256; ++i) pal[i] = TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
  return pal;
}

// Deflate turns one input byte into at most 1032 bytes of output, so a file
// whose rows could not come out of its size lies about its size; refusing
// it before the rows are made keeps a few hundred bytes from asking for a
// gigabyte. The bitmap's own ceilings (sides, bytes) apply as well.
bool TooLargeForData(uint64_t row_bytes, uint64_t height, uint64_t present) {
  return (row_bytes + 1) * height > 1032 * present + 65536;
}

// libpng allocates a chunk's declared length before it reads the chunk (this
// version does so for text chunks whatever the chunk limit says), so a
// 100-byte file could ask for gigabytes: every chunk up to IEND must lie
// within the bytes present before libpng sees the file.
bool ChunksFit(const uint8_t* p, size_t n) {
  size_t at = 8;
  while (n - at >= 12) {
    const size_t length = (size_t{p[at]} << 24) | (size_t{p[at + 1]} << 16) | (size_t{p[at + 2]} << 8) | p[at + 3];
    if (length > n - at - 12) return false;
    if (std::memcmp(p + at + 4, "IEND", 4) == 0) return true;
    at += 12 + length;
  }
  return false;
}

}  // namespace

void TPNGImage::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> copy;
  PngContext ctx;
  const int64_t start = stream.GetPosition();
  if (auto* m = dynamic_cast<TCustomMemoryStream*>(&stream)) {
    ctx.data = m->Memory() + start;
    ctx.size = static_cast<size_t>(std::max<int64_t>(m->GetSize() - start, 0));
  } else {
    copy = stream.ReadAll();
    ctx.data = copy.data();
    ctx.size = copy.size();
  }
  if (ctx.size < 8 || png_sig_cmp(ctx.data, 0, 8) != 0) throw EPNGError(Format(msg::kPngError, "not a PNG file"));
  if (!ChunksFit(ctx.data, ctx.size)) throw EPNGError(Format(msg::kPngError, "unexpected end of file"));

  TBitmap tmp;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &ctx, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    throw EPNGError(Format(msg::kPngError, "out of memory"));
  }
  // Every step that can raise inside libpng runs between setjmp and the end;
  // C++ failures (the bitmap's ceilings) are caught before they cross it.
  std::string failure;
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw EPNGError(Format(msg::kPngError, ctx.error.c_str()));
  }
  png_set_read_fn(png, &ctx, ReadBytes);
#ifdef KESTRANE_FUZZING
  // A mutated byte would fail a checksum first and the fuzzer would never get
  // past it: the fuzz build ignores chunk CRCs and the zlib checksum.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
#endif
  const auto side = static_cast<png_uint_32>(PictureLimit().side);
  png_set_user_limits(png, side, side);
  // libpng allocates a chunk's declared length before reading it; no chunk
  // (nor a text it inflates, in practice) outgrows the file by much.
  png_set_chunk_malloc_max(png, ctx.size + 65536);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (TooLargeForData(png_get_rowbytes(png, info), height, ctx.size))
    png_error(png, "the picture is larger than its data could hold");
  TPixelFormat format;
  if (colour == PNG_COLOR_TYPE_PALETTE && !trns) {
    format = pf8bit;
    if (depth < 8) png_set_packing(png);
  } else if (colour == PNG_COLOR_TYPE_PALETTE) {
    // Entries with alpha: the colours and their alpha, as 32 bits.
    png_set_palette_to_rgb(png);
    png_set_tRNS_to_alpha(png);
    png_set_bgr(png);
    format = pf32bit;
  } else {
    // Rounded to the nearest 8-bit value, as other decoders reduce them.
    if (depth == 16) png_set_scale_16(png);
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    const bool alpha = (colour & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    if (trns) png_set_tRNS_to_alpha(png);
    if (colour & PNG_COLOR_MASK_COLOR) {
      png_set_bgr(png);
      format = alpha ? pf32bit : pf24bit;
    } else if (alpha) {
      png_set_gray_to_rgb(png);
      png_set_bgr(png);
      format = pf32bit;
    } else {
      format = pf8bit;
    }
  }
  if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const uint64_t row_bytes = png_get_rowbytes(png, info);
  if (row_bytes > static_cast<uint64_t>(TBitmap::RowBytesFor(static_cast<int>(width), format)))
    png_error(png, "unexpected row size");
  try {
    tmp.SetPixelFormat(format);
    tmp.SetSize(static_cast<int>(width), static_cast<int>(height));
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = tmp.ScanLine(static_cast<int>(y));
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (!failure.empty()) png_error(png, failure.c_str());
  if (format == pf8bit && colour == PNG_COLOR_TYPE_PALETTE) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    TPalette pal(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) pal[i] = TPaletteEntry{entries[i].red, entries[i].green, entries[i].blue, 0};
    tmp.SetPalette(std::move(pal));
  } else if (format == pf8bit) {
    tmp.SetPalette(GreyPalette());
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  stream.SetPosition(start + static_cast<int64_t>(ctx.pos));
  TakePicture(tmp);
}

namespace {

// One picture as the writer takes it: the PNG header's values, the palette of
// a palette picture, and each row's bytes as libpng is to receive them.
struct TPngRows {
  int width = 0, height = 0, depth = 8, colour = PNG_COLOR_TYPE_RGB;
  std::vector<png_color> palette;
  bool bgr = false;          // pixels stored blue first
  bool drop_fourth = false;  // RGB pixels stored four bytes apart (the fourth is dropped)
  std::function<const uint8_t*(int y)> row;
};

// The one PNG writer: TPNGImage and WritePngRgba differ only in their rows.
void WritePngRows(TStream& stream, const TPngRows& rows, const TPngEncoding& encoding) {
  PngContext ctx;
  ctx.out = &stream;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &ctx, OnError, OnWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw EPNGError(Format(msg::kPngError, "out of memory"));
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw EPNGError(Format(msg::kPngError, ctx.error.c_str()));
  }
  png_set_write_fn(png, &ctx, WriteBytes, Flush);
  png_set_compression_level(png, encoding.compression_level);
  if (encoding.sub_filter_only) png_set_filter(png, 0, PNG_FILTER_SUB);
  png_set_IHDR(png, info, static_cast<png_uint_32>(rows.width), static_cast<png_uint_32>(rows.height), rows.depth,
               rows.colour, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!rows.palette.empty()) png_set_PLTE(png, info, rows.palette.data(), static_cast<int>(rows.palette.size()));
  png_write_info(png, info);
  if (rows.bgr) png_set_bgr(png);
  if (rows.drop_fourth) png_set_filler(png, 0, PNG_FILLER_AFTER);
  for (int y = 0; y < rows.height; ++y) png_write_row(png, const_cast<png_bytep>(rows.row(y)));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

void TPNGImage::SaveToStream(TStream& stream) {
  TBitmap tmp(*this);
  TPixelFormat f = tmp.GetPixelFormat();
  if (f == pf15bit || f == pf16bit || f == pfDevice || f == pfCustom) {
    tmp.SetPixelFormat(pf24bit);
    f = pf24bit;
  }
  TPngRows rows;
  rows.width = tmp.GetWidth();
  rows.height = tmp.GetHeight();
  if (tmp.IsIndexed()) {
    rows.colour = PNG_COLOR_TYPE_PALETTE;
    rows.depth = tmp.BitsPerPixel();
    // Every index of the format has an entry, so readers never meet an index
    // past the table (such indices read black here too).
    const TPalette& pal = tmp.EffectivePalette();
    rows.palette.resize(size_t{1} << rows.depth);
    for (size_t i = 0; i < rows.palette.size(); ++i)
      if (i < pal.size()) rows.palette[i] = png_color{pal[i].R, pal[i].G, pal[i].B};
  } else {
    rows.colour = f == pf32bit ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    rows.bgr = true;
  }
  // pf1bit and pf4bit rows are packed leftmost pixel first, as PNG packs them.
  rows.row = [&tmp](int y) { return tmp.ScanLine(y); };
  WritePngRows(stream, rows, {.compression_level = CompressionLevel});
}

void WritePngRgba(TStream& stream, int width, int height, const std::vector<uint8_t>& rgba, bool keep_alpha,
                  const TPngEncoding& encoding) {
  const size_t row_bytes = static_cast<size_t>(std::max(width, 0)) * 4;
  if (width <= 0 || height <= 0 || rgba.size() / row_bytes < static_cast<size_t>(height))
    throw EPNGError(Format(msg::kPngError, "the pixels do not fill the picture"));
  TPngRows rows;
  rows.width = width;
  rows.height = height;
  rows.colour = keep_alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
  rows.drop_fourth = !keep_alpha;
  rows.row = [&rgba, row_bytes](int y) { return rgba.data() + static_cast<size_t>(y) * row_bytes; };
  WritePngRows(stream, rows, encoding);
}

}  // namespace kestrane
