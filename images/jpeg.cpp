#include "images/jpeg.h"

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/scope_guard.h"
#include "core/strutil.h"
#include "images/images_messages.h"

namespace kestrane {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  int code = 0;
};

void ErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  err->code = err->pub.msg_code;
  std::longjmp(err->jump, 1);
}

void SilentMessage(j_common_ptr, int) {}

}  // namespace

void TJPEGImage::LoadFromStream(TStream& stream) {
  std::vector<uint8_t> data = stream.ReadAll();
  TBitmap out;
  bool gray = false;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = SilentMessage;
  // Everything that can fail inside the library runs before any C++ object
  // is made below this point, so the jump skips no destructor.
  int failed_code = -1;
  int width = 0, height = 0;
  if (setjmp(err.jump)) {
    failed_code = err.code;
    jpeg_destroy_decompress(&cinfo);
    throw EJPEG(Format(msg::kJpegError, failed_code));
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
  jpeg_read_header(&cinfo, TRUE);
  gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  cinfo.out_color_space = gray ? JCS_GRAYSCALE : JCS_EXT_BGR;
  width = static_cast<int>(cinfo.image_width);
  height = static_cast<int>(cinfo.image_height);
  // The compressed data describes at most a few hundred pixels per byte; a
  // header asking for far more is refused before the pixels are made.
  uint64_t pixels = static_cast<uint64_t>(width) * height;
  if (pixels > (uint64_t{1} << 24) && pixels > uint64_t{4096} * data.size()) {
    jpeg_destroy_decompress(&cinfo);
    throw EJPEG(Format(msg::kJpegError, static_cast<int>(JERR_IMAGE_TOO_BIG)));
  }
  try {
    out.SetPixelFormat(gray ? pf8bit : pf24bit);
    out.SetSize(width, height);
  } catch (...) {
    jpeg_destroy_decompress(&cinfo);
    throw;
  }
  jpeg_start_decompress(&cinfo);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.ScanLine(static_cast<int>(cinfo.output_scanline));
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (gray) {
    TPalette pal(256);
    for (int i = 0; i < 256; ++i) pal[i] = TPaletteEntry{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    out.SetPalette(std::move(pal));
  }
  bitmap_.TakePicture(out);
  data_ = std::move(data);
  grayscale_ = gray;
  Changed();
}

namespace {

// Compresses 24-bit rows (blue, green, red) at the quality given; the
// library's failure number is returned, 0 on success. Only plain data lives
// in this frame, so the library's jump out of it skips no destructor.
int Compress(const TBitmap& bmp, int quality, unsigned char** out, unsigned long* size) {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = ErrorExit;
  err.pub.emit_message = SilentMessage;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return err.code ? err.code : -1;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, size);
  cinfo.image_width = static_cast<JDIMENSION>(bmp.GetWidth());
  cinfo.image_height = static_cast<JDIMENSION>(bmp.GetHeight());
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bmp.ScanLine(static_cast<int>(cinfo.next_scanline)));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return 0;
}

}  // namespace

void TJPEGImage::SaveToStream(TStream& stream) {
  if (!data_.empty()) {
    stream.WriteBuffer(data_.data(), static_cast<int64_t>(data_.size()));
    return;
  }
  if (bitmap_.GetEmpty()) return;
  TBitmap rgb(bitmap_);
  rgb.SetPixelFormat(pf24bit);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  int code = Compress(rgb, CompressionQuality, &out, &size);
  const TScopeGuard free_out{[out] { std::free(out); }};
  if (code != 0) throw EJPEG(Format(msg::kJpegError, code));
  stream.WriteBuffer(out, static_cast<int64_t>(size));
}

void TJPEGImage::Assign(const TBitmap& source) {
  bitmap_ = source;
  data_.clear();
  grayscale_ = false;
  Changed();
}

}  // namespace kestrane
