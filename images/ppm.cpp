/*
 * Reads and writes Portable Pixmap pictures through an in-memory scanner. LoadFromStream reads the
 * whole stream and checks the magic. It skips comment lines and takes the width and height from
 * the first other line. It then parses text samples one by one or copies raw bytes into a 24-bit
 * bitmap, which is handed over only at the end. SaveToStream converts a copy to 24 bits and writes
 * a header and the rows in the form PlainFormat selects, swapping the bitmap's blue-green-red
 * order for the file's red-green-blue.
 */
#include "images/ppm.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/strutil.h"
#include "images/codec_util.h"
#include "images/images_messages.h"

namespace kestrane {

// Wraps TryStrToInt and raises EConvertError carrying the text, so an empty or malformed header
// field stops the load.
int StrToInt(const std::string& s) {
  int32_t v = 0;
  if (!TryStrToInt(s, v)) throw EConvertError(Format(msg::kInvalidInteger, s.c_str()));
  return v;
}

namespace {

// The header and plain samples are read from the bytes in memory.
class PpmScanner {
 public:
  PpmScanner(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool AtEnd() const { return i_ >= n_; }
  size_t Position() const { return i_; }
  size_t Remaining() const { return n_ - i_; }
  // Returns -1 past the end, which no magic or separator test accepts, so a stream shorter than
  // three bytes fails as a wrong type.
  int Byte() { return i_ < n_ ? p_[i_++] : -1; }
  // Skips line feeds, then returns the bytes up to the next line feed (consumed).
  std::string Line() {
    while (i_ < n_ && p_[i_] == '\n') ++i_;
    size_t s = i_;
    while (i_ < n_ && p_[i_] != '\n') ++i_;
    std::string l(reinterpret_cast<const char*>(p_ + s), i_ - s);
    if (i_ < n_) ++i_;
    return l;
  }
  // Skips line feeds and spaces, then collects up to the next one (consumed).
  std::string Token() {
    while (i_ < n_ && (p_[i_] == '\n' || p_[i_] == ' ')) ++i_;
    size_t s = i_;
    while (i_ < n_ && p_[i_] != '\n' && p_[i_] != ' ') ++i_;
    std::string t(reinterpret_cast<const char*>(p_ + s), i_ - s);
    if (i_ < n_) ++i_;
    return t;
  }
  // A plain sample: the same token, converted; only its low 8 bits are kept.
  uint8_t Sample() {
    while (i_ < n_ && (p_[i_] == '\n' || p_[i_] == ' ')) ++i_;
    size_t s = i_;
    uint32_t v = 0;
    bool simple = true;
    while (i_ < n_ && p_[i_] != '\n' && p_[i_] != ' ') {
      uint8_t c = p_[i_];
      // Nine digits always fit in 32 bits, so only short all-digit tokens take this fast path;
      // longer, signed or other tokens fall through to StrToInt below.
      if (c < '0' || c > '9' || i_ - s >= 9) simple = false;
      v = v * 10 + (c - '0');
      ++i_;
    }
    size_t e = i_;
    if (i_ < n_) ++i_;
    // The cast keeps the low 8 bits, so a sample of 300 gives 44; an empty token, left when the
    // data has ended, goes to StrToInt and raises.
    if (simple && e > s) return static_cast<uint8_t>(v);
    return static_cast<uint8_t>(StrToInt(std::string(reinterpret_cast<const char*>(p_ + s), e - s)));
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t i_ = 0;
};

// Splits on runs of spaces only and drops empty words: "  3  2 255" gives three words.
std::vector<std::string> SplitSpaces(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    size_t s = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > s) words.push_back(line.substr(s, i - s));
  }
  return words;
}

}  // namespace

void TPPMBitmap::LoadFromStream(TStream& stream) {
  incomplete_ = false;
  std::vector<uint8_t> data = stream.ReadAll();
  PpmScanner sc(data.data(), data.size());
  int m0 = sc.Byte(), m1 = sc.Byte();
  if (m0 == 'P' && m1 == '6')
    PlainFormat = false;
  else if (m0 == 'P' && m1 == '3')
    PlainFormat = true;
  else
    throw Exception(msg::kPpmWrongType);
  int sep = sc.Byte();
  if (sep != '\n' && sep != ' ') throw Exception(msg::kPpmWrongType);
  std::string line;
  do {
    line = sc.Line();
  } while (!line.empty() && line[0] == '#');
  std::vector<std::string> words = SplitSpaces(line);
  int width = StrToInt(words.size() > 0 ? words[0] : std::string());
  int height = StrToInt(words.size() > 1 ? words[1] : std::string());
  // With only width and height on the line, the maximum value is the next token, and it is
  // consumed so the samples start after it.
  if (words.size() < 3) sc.Token();  // the maximum value, not used
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The sizes are clamped to zero, so a negative size gives an empty picture; the product is taken
  // in 64 bits, so two int dimensions times 3 cannot wrap.
  uint64_t samples = static_cast<uint64_t>(width) * height * 3;
  if (PlainFormat) {
    // Every sample takes a digit and a separator: a stream too short to hold
    // them all would end in an empty token, so say so before allocating.
    if (samples > 0 && samples * 2 - 1 > sc.Remaining()) throw EConvertError(Format(msg::kInvalidInteger, ""));
  } else if (ExceedsData(samples, sc.Remaining())) {
    throw Exception(msg::kPpmTooShort);
  }
  TBitmap tmp(width, height, pf24bit);
  if (PlainFormat) {
    for (int y = 0; y < height; ++y) {
      uint8_t* row = tmp.ScanLine(y);
      for (int x = 0; x < width; ++x) {
        uint8_t r = sc.Sample(), g = sc.Sample(), b = sc.Sample();
        row[3 * x] = b;
        row[3 * x + 1] = g;
        row[3 * x + 2] = r;
      }
    }
  } else {
    const uint8_t* p = data.data() + sc.Position();
    size_t left = sc.Remaining();
    for (int y = 0; y < height && left > 0; ++y) {
      uint8_t* row = tmp.ScanLine(y);
      size_t n = std::min<size_t>(left, static_cast<size_t>(width) * 3);
      // Only whole pixels are swapped here: with 4 bytes left for a row of 2 pixels, one pixel is
      // copied and one sample remains, which becomes the second pixel's red byte.
      size_t px = n / 3;
      for (size_t x = 0; x < px; ++x, p += 3) {
        row[3 * x] = p[2];
        row[3 * x + 1] = p[1];
        row[3 * x + 2] = p[0];
      }
      // A pixel cut by the end keeps the samples that are there.
      for (size_t k = 0; k < n % 3; ++k) row[3 * px + 2 - k] = p[k];
      p += n % 3;
      left -= n;
    }
    incomplete_ = samples > sc.Remaining();
  }
  // tmp reaches the object only here, so an exception raised earlier leaves the current picture as
  // it was.
  TakePicture(tmp);
}

void TPPMBitmap::SaveToStream(TStream& stream) {
  // Works on a copy, so the conversion to 24 bits leaves this bitmap's format alone.
  TBitmap tmp(*this);
  tmp.SetPixelFormat(pf24bit);
  int w = tmp.GetWidth(), h = tmp.GetHeight();
  std::string head = std::string(PlainFormat ? "P3" : "P6") + "\n# Kestrane TPPMBitmap\n" + std::to_string(w) + " " +
                     std::to_string(h) + "\n255\n";
  stream.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  std::vector<uint8_t> out;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = tmp.ScanLine(y);
    out.clear();
    if (!PlainFormat) {
      out.resize(static_cast<size_t>(w) * 3);
      for (int x = 0; x < w; ++x) {
        out[3 * x] = s[3 * x + 2];
        out[3 * x + 1] = s[3 * x + 1];
        out[3 * x + 2] = s[3 * x];
      }
    } else {
      for (int x = 0; x < w; ++x) {
        for (int k : {2, 1, 0}) {
          char num[8];
          // Each sample is written as a decimal and a space, at most four characters plus the
          // terminator. No line feed follows a row, which the reader accepts because it splits on
          // spaces as well.
          int len = std::snprintf(num, sizeof num, "%d ", s[3 * x + k]);
          out.insert(out.end(), num, num + len);
        }
      }
    }
    stream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
  }
}

}  // namespace kestrane
