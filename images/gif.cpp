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
    r.Skip(6);
    r.U16();  // screen width
    r.U16();  // screen height
    uint8_t packed = r.U8();
    r.U8();  // background
    r.U8();  // aspect
    // The global table may be left out when the image brings its own.
    const bool has_global = (packed & 0x80) != 0;
    TPalette global(256), local(256);
    const int gcount = has_global ? 2 << (packed & 7) : 0;
    for (int i = 0; i < gcount; ++i) {
      uint8_t cr = r.U8(), cg = r.U8(), cb = r.U8();
      global[i] = TPaletteEntry{cr, cg, cb, 0};
    }
    // GIF89a extension blocks (graphic control, comment, application, plain
    // text) may stand before the image: each is a label and sub-blocks up to
    // a zero length. Only the graphic control's transparency is kept.
    transparent_index_ = -1;
    uint8_t separator = r.U8();
    while (separator == '!') {
      const uint8_t label = r.U8();
      for (bool first_block = true;; first_block = false) {
        const uint8_t len = r.U8();
        if (len == 0) break;
        const uint8_t* block = r.Current();
        r.Skip(len);
        if (first_block && label == 0xF9 && len >= 4)
          transparent_index_ = (block[0] & 1) ? block[3] : -1;
      }
      separator = r.U8();
    }
    if (separator != ',') Fail(kBadData);
    r.U16();  // left
    r.U16();  // top
    width_ = r.U16();
    height_ = r.U16();
    // A few hundred kilobytes of codes can describe gigabytes of pixels.
    CheckPictureSize(width_, height_);
    uint8_t ipacked = r.U8();
    interlaced_ = (ipacked & 0x40) != 0;
    if (ipacked & 0x80) {
      int lcount = 2 << (ipacked & 7);
      for (int i = 0; i < lcount; ++i) {
        uint8_t cr = r.U8(), cg = r.U8(), cb = r.U8();
        local[i] = TPaletteEntry{cr, cg, cb, 0};
      }
      palette_ = local;
    } else if (has_global) {
      palette_ = global;
    } else {
      Fail(kNoColorTable);
    }
    lzw_size = r.U8();
  } catch (const EBinaryOverrun& e) {
    throw EGifException(kUnexpectedEof, e.what());  // the header or a block that ends early
  }
  if (lzw_size < 2 || lzw_size > 9) Fail(kBadCodeSize);

  // Row numbers in decoding order: plain, or the four interlace passes.
  row_order_.clear();
  row_order_.reserve(height_);
  if (interlaced_) {
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (int y = start[pass]; y < height_; y += step[pass]) row_order_.push_back(y);
  } else {
    for (int y = 0; y < height_; ++y) row_order_.push_back(y);
  }

  // Gather the sub-blocks up to the terminator (or the end of the stream).
  std::vector<uint8_t> codes;
  int why_end = kUnexpectedEof;
  size_t i = r.Position();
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

  const uint64_t total = static_cast<uint64_t>(width_) * height_;
  pixels_.clear();
  CodeReader cr(codes.data(), codes.size(), why_end);
  const int clear = 1 << lzw_size, eoi = clear + 1;
  // Dictionary: each code's last byte, its prefix, its first byte, its length.
  std::vector<uint16_t> prefix(4096);
  std::vector<uint8_t> suffix(4096), first(4096);
  std::vector<uint16_t> length(4096);
  for (int c = 0; c < clear; ++c) {
    suffix[c] = static_cast<uint8_t>(c);
    first[c] = static_cast<uint8_t>(c);
    length[c] = 1;
  }
  int code_size = lzw_size + 1, next = clear + 2, limit = 1 << code_size;
  int prev = -1;
  bool after_clear = true;
  uint64_t pos = 0;
  uint64_t rows_done = 0;
  auto emit = [&](int code) {
    int len = length[code];
    // Pixels past the picture are dropped; the buffer grows with the data.
    if (pos + len > pixels_.size() && pixels_.size() < total) {
      uint64_t want = std::min<uint64_t>(total, std::max<uint64_t>(pos + len, pixels_.size() * 2 + 4096));
      pixels_.resize(static_cast<size_t>(want));
    }
    if (pos + len <= pixels_.size()) {
      uint8_t* out = pixels_.data() + pos + len;
      int c = code;
      for (int k = 0; k < len; ++k) {
        *--out = suffix[c];
        c = prefix[c];
      }
    } else {
      // Only the part inside the picture is kept.
      int c = code;
      for (int k = len - 1; k >= 0; --k) {
        if (pos + k < pixels_.size()) pixels_[static_cast<size_t>(pos + k)] = suffix[c];
        c = prefix[c];
      }
    }
    pos += len;
    // Each finished row lets the GUI process pending messages.
    if (width_ > 0) {
      uint64_t rows = std::min<uint64_t>(pos, total) / width_;
      while (rows_done < rows) {
        ++rows_done;
        ProcessMessages();
      }
    }
  };
  if (width_ == 0 || height_ == 0) {
    // Nothing to decode into; the codes are not looked at.
    return;
  }
  // Decoding stops when the picture is full: codes past it (a megabyte of
  // them can follow a 1x1 picture) would cost work and change nothing.
  while (pos < total) {
    int code = cr.ReadFast(code_size);
    if (code == clear) {
      code_size = lzw_size + 1;
      next = clear + 2;
      limit = 1 << code_size;
      after_clear = true;
      continue;
    }
    if (code == eoi) {
      if (after_clear) Fail(kBadCode);
      break;
    }
    if (after_clear) {
      if (code >= next) code = 0;
      emit(code);
      prev = code;
      after_clear = false;
      continue;
    }
    if (next >= 4096) {
      // The dictionary is full and the encoder deferred its clear code: codes
      // stay 12 bits wide and name existing strings until the clear comes.
      emit(code);
      prev = code;
      continue;
    }
    if (code > next) Fail(kBadCode);
    int fc;
    if (code == next) {
      // The code being defined: the previous string and its own first byte.
      fc = first[prev];
      prefix[next] = static_cast<uint16_t>(prev);
      suffix[next] = static_cast<uint8_t>(fc);
      first[next] = first[prev];
      length[next] = static_cast<uint16_t>(length[prev] + 1);
      ++next;
      emit(code);
    } else {
      fc = first[code];
      prefix[next] = static_cast<uint16_t>(prev);
      suffix[next] = static_cast<uint8_t>(fc);
      first[next] = first[prev];
      length[next] = static_cast<uint16_t>(length[prev] + 1);
      ++next;
      emit(code);
    }
    if (next == limit && code_size < 12) {
      ++code_size;
      limit <<= 1;
    }
    prev = code;
  }
  if (pixels_.size() > pos) pixels_.resize(static_cast<size_t>(pos));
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
