#include "images/gif.h"

#include <algorithm>
#include <cstring>

#include "core/binary_reader.h"
#include "core/core_messages.h"
#include "core/hooks.h"
#include "images/codec_util.h"
#include "images/images_messages.h"

namespace kestrane {

namespace {

enum GifError {
  kNotFound = 1,
  kNotGif,
  kNoColorTable,
  kBadData,
  kNoData,
  kUnexpectedEof,
  kBadCodeSize,
  kBadCode,
  kBadBitSize,
  kBadBitmap
};

[[noreturn]] void Fail(int n) { throw EGifException(n); }

// The LZW codes, least significant bit first, from the data sub-blocks
// gathered into one run of bytes. Past the gathered bytes the reader knows
// why there are no more: a zero-length sub-block ("No data") or the end of
// the stream ("Unexpected EOF").
class CodeReader {
 public:
  CodeReader(const uint8_t* p, size_t n, int why_end) : p_(p), n_(n), why_end_(why_end) {}
  int Read(int bits) {
    while (have_ < bits) {
      if (i_ >= n_) Fail(why_end_);
      buf_ |= static_cast<uint64_t>(p_[i_++]) << have_;
      have_ += 8;
    }
    int code = static_cast<int>(buf_ & ((1u << bits) - 1));
    buf_ >>= bits;
    have_ -= bits;
    return code;
  }
  // Refills whole bytes while more than 7 are left (the usual case).
  int ReadFast(int bits) {
    if (have_ < bits) {
      if (n_ - i_ >= 8) {
        uint64_t v;
        std::memcpy(&v, p_ + i_, 8);
        int take = (63 - have_) >> 3;
        buf_ |= (v & ((uint64_t{1} << (take * 8)) - 1)) << have_;
        have_ += take * 8;
        i_ += take;
      } else {
        return Read(bits);
      }
    }
    int code = static_cast<int>(buf_ & ((1u << bits) - 1));
    buf_ >>= bits;
    have_ -= bits;
    return code;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t i_ = 0;
  uint64_t buf_ = 0;
  int have_ = 0;
  int why_end_;
};

// The LZW decoder: the dictionary (each code's last byte, its prefix, its
// first byte, its length) and the pixels it writes, in decoding order.
// Pixels past the picture are dropped; the buffer grows with the data.
class LzwDecoder {
 public:
  LzwDecoder(int lzw_size, std::vector<uint8_t>& pixels, uint64_t total, int width)
      : lzw_size_(lzw_size),
        clear_(1 << lzw_size),
        eoi_(clear_ + 1),
        pixels_(pixels),
        total_(total),
        width_(width),
        prefix_(4096),
        suffix_(4096),
        first_(4096),
        length_(4096) {
    for (int c = 0; c < clear_; ++c) {
      suffix_[c] = static_cast<uint8_t>(c);
      first_[c] = static_cast<uint8_t>(c);
      length_[c] = 1;
    }
  }

  // Decoding stops when the picture is full: codes past it (a megabyte of
  // them can follow a 1x1 picture) would cost work and change nothing.
  // Returns the pixels written.
  uint64_t Run(CodeReader& codes) {
    int code_size = lzw_size_ + 1, next = clear_ + 2, limit = 1 << code_size;
    int prev = -1;
    bool after_clear = true;
    while (pos_ < total_) {
      int code = codes.ReadFast(code_size);
      if (code == clear_) {
        code_size = lzw_size_ + 1;
        next = clear_ + 2;
        limit = 1 << code_size;
        after_clear = true;
        continue;
      }
      if (code == eoi_) {
        if (after_clear) Fail(kBadCode);
        break;
      }
      if (after_clear) {
        if (code >= next) code = 0;
        Emit(code);
        prev = code;
        after_clear = false;
        continue;
      }
      if (next >= 4096) {
        // The dictionary is full and the encoder deferred its clear code: codes
        // stay 12 bits wide and name existing strings until the clear comes.
        Emit(code);
        prev = code;
        continue;
      }
      if (code > next) Fail(kBadCode);
      // A new entry: the previous string and the first byte of this code's
      // string, which for the code being defined (code == next) is the
      // previous string's own first byte.
      const int fc = code == next ? first_[prev] : first_[code];
      prefix_[next] = static_cast<uint16_t>(prev);
      suffix_[next] = static_cast<uint8_t>(fc);
      first_[next] = first_[prev];
      length_[next] = static_cast<uint16_t>(length_[prev] + 1);
      ++next;
      Emit(code);
      if (next == limit && code_size < 12) {
        ++code_size;
        limit <<= 1;
      }
      prev = code;
    }
    return pos_;
  }

 private:
  // Writes the string of code at the current position.
  void Emit(int code) {
    int len = length_[code];
    if (pos_ + len > pixels_.size() && pixels_.size() < total_) {
      uint64_t want = std::min<uint64_t>(total_, std::max<uint64_t>(pos_ + len, pixels_.size() * 2 + 4096));
      pixels_.resize(static_cast<size_t>(want));
    }
    if (pos_ + len <= pixels_.size()) {
      uint8_t* out = pixels_.data() + pos_ + len;
      int c = code;
      for (int k = 0; k < len; ++k) {
        *--out = suffix_[c];
        c = prefix_[c];
      }
    } else {
      // Only the part inside the picture is kept.
      int c = code;
      for (int k = len - 1; k >= 0; --k) {
        if (pos_ + k < pixels_.size()) pixels_[static_cast<size_t>(pos_ + k)] = suffix_[c];
        c = prefix_[c];
      }
    }
    pos_ += len;
    // Each finished row lets the GUI process pending messages.
    if (width_ > 0) {
      uint64_t rows = std::min<uint64_t>(pos_, total_) / width_;
      while (rows_done_ < rows) {
        ++rows_done_;
        ProcessMessages();
      }
    }
  }

  const int lzw_size_, clear_, eoi_;
  std::vector<uint8_t>& pixels_;
  const uint64_t total_;
  const int width_;
  std::vector<uint16_t> prefix_;
  std::vector<uint8_t> suffix_, first_;
  std::vector<uint16_t> length_;
  uint64_t pos_ = 0, rows_done_ = 0;
};

// A colour table of count entries (red, green, blue) into palette.
void ReadColourTable(BinaryReader& r, int count, TPalette& palette) {
  for (int i = 0; i < count; ++i) {
    uint8_t cr = r.U8(), cg = r.U8(), cb = r.U8();
    palette[i] = TPaletteEntry{cr, cg, cb, 0};
  }
}

// GIF89a extension blocks (graphic control, comment, application, plain
// text) may stand before the image: each is a label and sub-blocks up to a
// zero length. Only the graphic control's transparency is kept. Returns the
// byte after them (the image separator).
uint8_t SkipExtensions(BinaryReader& r, int& transparent_index) {
  uint8_t separator = r.U8();
  while (separator == '!') {
    const uint8_t label = r.U8();
    for (bool first_block = true;; first_block = false) {
      const uint8_t len = r.U8();
      if (len == 0) break;
      const uint8_t* block = r.Current();
      r.Skip(len);
      if (first_block && label == 0xF9 && len >= 4) transparent_index = (block[0] & 1) ? block[3] : -1;
    }
    separator = r.U8();
  }
  return separator;
}

// The image's data sub-blocks from at up to the terminator (or the end of
// the data), gathered into one run; why_end says which ended them.
std::vector<uint8_t> GatherSubBlocks(const std::vector<uint8_t>& data, size_t at, int& why_end) {
  std::vector<uint8_t> codes;
  why_end = kUnexpectedEof;
  size_t i = at;
  while (i < data.size()) {
    size_t len = data[i++];
    if (len == 0) {
      why_end = kNoData;
      break;
    }
    size_t take = std::min(len, data.size() - i);
    codes.insert(codes.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                 data.begin() + static_cast<std::ptrdiff_t>(i + take));
    i += take;
  }
  return codes;
}

}  // namespace

EGifException::EGifException(int number, std::string reason)
    : Exception(msg::kGifMessages[number - 1], std::move(reason)), number_(number) {}

void TGif::Decode(TStream* stream) {
  if (!stream) Fail(kNotFound);
  std::vector<uint8_t> data = stream->ReadAll();
  BinaryReader r(data.data(), data.size());
  if (data.size() < 3 || std::memcmp(data.data(), "GIF", 3) != 0) Fail(kNotGif);
  int lzw_size = 0;
  try {
    lzw_size = ReadHeaders(r);
  } catch (const EBinaryOverrun& e) {
    throw EGifException(kUnexpectedEof, e.what());  // the header or a block that ends early
  }
  if (lzw_size < 2 || lzw_size > 9) Fail(kBadCodeSize);
  FillRowOrder();
  int why_end = kUnexpectedEof;
  const std::vector<uint8_t> codes = GatherSubBlocks(data, r.Position(), why_end);
  pixels_.clear();
  if (width_ == 0 || height_ == 0) {
    // Nothing to decode into; the codes are not looked at.
    return;
  }
  CodeReader cr(codes.data(), codes.size(), why_end);
  const uint64_t pos = LzwDecoder(lzw_size, pixels_, static_cast<uint64_t>(width_) * height_, width_).Run(cr);
  if (pixels_.size() > pos) pixels_.resize(static_cast<size_t>(pos));
}

// The screen descriptor, the colour tables, the extensions and the image
// descriptor, up to the LZW minimum code size, which it returns.
int TGif::ReadHeaders(BinaryReader& r) {
  r.Skip(6);
  r.U16();  // screen width
  r.U16();  // screen height
  uint8_t packed = r.U8();
  r.U8();  // background
  r.U8();  // aspect
  // The global table may be left out when the image brings its own.
  const bool has_global = (packed & 0x80) != 0;
  TPalette global(256), local(256);
  ReadColourTable(r, has_global ? 2 << (packed & 7) : 0, global);
  transparent_index_ = -1;
  if (SkipExtensions(r, transparent_index_) != ',') Fail(kBadData);
  r.U16();  // left
  r.U16();  // top
  width_ = r.U16();
  height_ = r.U16();
  // A few hundred kilobytes of codes can describe gigabytes of pixels.
  CheckPictureSize(width_, height_);
  uint8_t ipacked = r.U8();
  interlaced_ = (ipacked & 0x40) != 0;
  if (ipacked & 0x80) {
    ReadColourTable(r, 2 << (ipacked & 7), local);
    palette_ = local;
  } else if (has_global) {
    palette_ = global;
  } else {
    Fail(kNoColorTable);
  }
  return r.U8();
}

// Row numbers in decoding order: plain, or the four interlace passes.
void TGif::FillRowOrder() {
  row_order_.clear();
  row_order_.reserve(height_);
  if (interlaced_) {
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < height_; y += step[pass]) row_order_.push_back(y);
  } else {
    for (int y = 0; y < height_; ++y) row_order_.push_back(y);
  }
}

void TGif::WriteBMP(TMemoryStream& out) const {
  int stride = (width_ + 3) & ~3;
  size_t rows = width_ > 0 ? std::min<size_t>(pixels_.size() / width_, height_) : height_;
  WriteBmp8Header(out, width_, height_, rows, palette_);
  // Where each row's pixels are: the k-th decoded row is row row_order_[k].
  std::vector<int> slot(height_, -1);
  for (size_t k = 0; k < rows; ++k) slot[row_order_[k]] = static_cast<int>(k);
  std::vector<uint8_t> line(stride, 0);
  for (int y = height_ - 1; y >= 0; --y) {
    if (slot[y] < 0) continue;  // not decoded: left out
    if (width_ > 0) std::memcpy(line.data(), pixels_.data() + static_cast<size_t>(slot[y]) * width_, width_);
    out.WriteBuffer(line.data(), stride);
  }
  out.SetPosition(0);
}

void TGif::ToBitmap(TBitmap& out) const {
  size_t rows = width_ > 0 ? std::min<size_t>(pixels_.size() / width_, height_) : height_;
  if (rows < static_cast<size_t>(height_)) throw EReadError(msg::kReadError);
  TBitmap tmp(width_, height_, pf8bit);
  tmp.SetPalette(palette_);
  if (transparent_index_ >= 0) {
    const TPaletteEntry& e = palette_[transparent_index_];
    tmp.SetTransparentColor(RGBColor(e.R, e.G, e.B));
    tmp.SetTransparent(true);
  }
  // A picture with no columns has no bytes to copy (and no row storage).
  if (width_ > 0)
    for (int k = 0; k < height_; ++k)
      std::memcpy(tmp.ScanLine(row_order_[k]), pixels_.data() + static_cast<size_t>(k) * width_, width_);
  out.TakePicture(tmp);
}

void TGifBitmap::LoadFromStream(TStream& stream) {
  TGif gif;
  gif.Decode(&stream);
  gif.ToBitmap(*this);
}

}  // namespace kestrane
