/*
 * Keeps a bitmap in memory as rows padded to 4-byte multiples inside one byte vector, in formats
 * of 1 to 32 bits per pixel. It may hold its own palette of at most 256 entries; when that palette
 * is empty, a default for the format applies. Every fresh allocation goes through Allocate, which
 * checks the process-wide picture limit and a byte cap before any member changes. Per-pixel reads
 * and writes go through ReadColor and WriteColor, and indexed formats pick colours by
 * nearest-palette search. Format conversion, stretch drawing and RGB row export build on these and
 * take byte-copy shortcuts when the layouts match. SetSize, SetPixelFormat, FillRect and
 * StretchDraw call Changed when done; SetPixel, SetIndex and Clear do not.
 */
#include "core/bitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/bmp_codec.h"
#include "core/graphic_messages.h"

namespace kestrane {

namespace {

// Widens a 5-bit channel by repeating its top bits in the low bits, so the full range is reached:
// 31 gives 248 | 7 = 255, and 0 stays 0.
uint8_t Expand5(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The 6-bit version of the same thing: 63 gives 252 | 3 = 255.
uint8_t Expand6(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

// Squared RGB distance. Its largest value, 3 * 255 * 255 = 195075, fits easily in an int.
int Dist2(COLORREF a, const TPaletteEntry& e) {
  int dr = int(GetRValue(a)) - e.R, dg = int(GetGValue(a)) - e.G, db = int(GetBValue(a)) - e.B;
  return dr * dr + dg * dg + db * db;
}

// Halftone greys beyond the six of the cube: 40 steps, none equal to a cube level.
constexpr int kHalftoneGreys = 40;
// Maps k = 0..39 to evenly spread greys with rounding: k = 0 gives 275 / 41 = 6, and k = 39 gives
// 10220 / 41 = 249.
uint8_t HalftoneGrey(int k) { return static_cast<uint8_t>(((k + 1) * 255 + 20) / 41); }

// Nearest-colour lookup for one palette with a small memo: pictures repeat
// their colours, palettes have at most 256 entries.
class NearestMapper {
 public:
  // Only an exact match with the halftone palette takes the closed-form lookup; any other
  // 256-entry palette uses the linear search.
  explicit NearestMapper(const TPalette& p) : palette_(p) {
    halftone_ = (p.size() == 256 && p == TBitmap::HalftonePalette());
  }
  // An empty palette maps every colour to index 0. Otherwise each answer is memoized by colour.
  int operator()(COLORREF c) {
    if (halftone_) return TBitmap::NearestHalftoneIndex(GetRValue(c), GetGValue(c), GetBValue(c));
    if (palette_.empty()) return 0;
    auto it = memo_.find(c);
    if (it != memo_.end()) return it->second;
    int i = TBitmap::NearestIndex(palette_, c);
    // Past 65536 entries the memo stops growing. Answers stay correct but are searched afresh each
    // time.
    if (memo_.size() < 65536) memo_.emplace(c, i);
    return i;
  }

 private:
  // Held by reference, so the mapper must not outlive the palette it was built on, and that
  // palette must not change while the mapper is in use.
  const TPalette& palette_;
  bool halftone_ = false;
  std::unordered_map<COLORREF, int> memo_;
};

}  // namespace

// ------------------------------------------------------------ construction

TBitmap::TBitmap(int width, int height, TPixelFormat format) {
  // pfDevice and pfCustom have no stored layout here, so they become 24-bit.
  if (format == pfDevice || format == pfCustom) format = pf24bit;
  Allocate(width, height, format);
}

// The TGraphic part is default-constructed rather than copied from other; only the picture state
// is copied.
TBitmap::TBitmap(const TBitmap& other) : TGraphic() { CopyFrom(other); }

TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

// Copies vectors and transparency settings but raises no Changed; Assign adds that.
void TBitmap::CopyFrom(const TBitmap& source) {
  width_ = source.width_;
  height_ = source.height_;
  format_ = source.format_;
  row_bytes_ = source.row_bytes_;
  pixels_ = source.pixels_;
  palette_ = source.palette_;
  transparent_ = source.transparent_;
  transparent_mode_ = source.transparent_mode_;
  transparent_color_ = source.transparent_color_;
}

void TBitmap::Assign(const TBitmap& source) {
  if (&source == this) return;
  CopyFrom(source);
  Changed();
}

// A swap: other receives this bitmap's old picture. Only this bitmap raises Changed.
void TBitmap::TakePicture(TBitmap& other) {
  if (&other == this) return;
  std::swap(width_, other.width_);
  std::swap(height_, other.height_);
  std::swap(format_, other.format_);
  std::swap(row_bytes_, other.row_bytes_);
  pixels_.swap(other.pixels_);
  palette_.swap(other.palette_);
  std::swap(transparent_, other.transparent_);
  std::swap(transparent_mode_, other.transparent_mode_);
  std::swap(transparent_color_, other.transparent_color_);
  Changed();
}

// Keeps the pixel format, drops pixels and palette, and raises no Changed.
void TBitmap::Clear() {
  Allocate(0, 0, format_);
  palette_.clear();
}

// Reports 15 for pf15bit even though storage uses 16-bit words; the storage code rounds it up.
// Formats without a layout give 0.
int TBitmap::BitsPerPixel(TPixelFormat f) {
  switch (f) {
    case pf1bit: return 1;
    case pf4bit: return 4;
    case pf8bit: return 8;
    case pf15bit: return 15;
    case pf16bit: return 16;
    case pf24bit: return 24;
    case pf32bit: return 32;
    default: return 0;
  }
}

// Any other bit count gives pfCustom, which the constructor and SetPixelFormat turn into 24-bit.
TPixelFormat TBitmap::FormatForBits(int bits) {
  switch (bits) {
    case 1: return pf1bit;
    case 4: return pf4bit;
    case 8: return pf8bit;
    case 15: return pf15bit;
    case 16: return pf16bit;
    case 24: return pf24bit;
    case 32: return pf32bit;
    default: return pfCustom;
  }
}

// Rounds each row up to whole 32-bit words. Width 5 at 24 bits is 120 bits, so (120 + 31) / 32 = 4
// words = 16 bytes. A 1-bit row of width 1 still takes 4 bytes.
int TBitmap::RowBytesFor(int width, TPixelFormat f) {
  int bits = BitsPerPixel(f);
  if (bits == 15) bits = 16;
  if (width <= 0) return 0;
  return static_cast<int>(((static_cast<int64_t>(width) * bits + 31) / 32) * 4);
}

// Computed once, on the first call, and fixed for the rest of the process. The variable replaces
// only the pixel count; the side limit stays kMaxBitmapSide.
const TPictureLimit& PictureLimit() {
  static const TPictureLimit limit = [] {
    const char* v = std::getenv("KESTRANE_MAX_PIXELS");
    if (!v || !*v) return kDefaultPictureLimit;
    char* end = nullptr;
    long long n = std::strtoll(v, &end, 10);
    // Trailing characters, zero or a negative count fall back to the default limit.
    if (*end != '\0' || n <= 0) return kDefaultPictureLimit;
    return TPictureLimit{kMaxBitmapSide, static_cast<int64_t>(n)};
  }();
  return limit;
}

// Negative sides count as 0. The short-circuit means the product is formed only once both sides
// are within the side limit.
void CheckPictureSize(int64_t width, int64_t height) {
  width = std::max<int64_t>(width, 0);
  height = std::max<int64_t>(height, 0);
  const TPictureLimit& limit = PictureLimit();
  if (width > limit.side || height > limit.side || width * height > limit.pixels)
    throw EOutOfResources(msg::kOutOfResources);
}

void TBitmap::Allocate(int width, int height, TPixelFormat format) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Even a bitmap without pixels keeps its sides within the picture limit:
  // loops over its rows or columns would otherwise run for nothing (a
  // 0 x 16 million picture takes seconds to decode and to digest).
  CheckPictureSize(width, height);
  int bits = BitsPerPixel(format) == 15 ? 16 : BitsPerPixel(format);
  // Computed in 64 bits so width * bits cannot overflow. Width 0 gives a 0-byte row and an empty
  // vector. All checks run before any member is assigned, so a throw leaves the old picture in
  // place.
  uint64_t row = ((static_cast<uint64_t>(width) * bits + 31) / 32) * 4;
  if (row > INT32_MAX || row * height > kMaxBitmapBytes) throw EOutOfResources(msg::kOutOfResources);
  width_ = width;
  height_ = height;
  format_ = format;
  row_bytes_ = static_cast<int>(row);
  pixels_.assign(static_cast<size_t>(row) * height, 0);
}

// Keeps format and palette and preserves the top-left overlap of the old pixels; newly exposed
// pixels are zero.
void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The same size returns at once without raising Changed.
  if (width == width_ && height == height_) return;
  std::vector<uint8_t> old = std::move(pixels_);
  int old_w = width_, old_h = height_, old_row = row_bytes_;
  Allocate(width, height, format_);
  int keep_w = std::min(old_w, width_), keep_h = std::min(old_h, height_);
  if (keep_w > 0 && keep_h > 0) {
    int bits = BitsPerPixel(format_) == 15 ? 16 : BitsPerPixel(format_);
    size_t full_bytes = static_cast<size_t>(keep_w) * bits / 8;
    // Pixels of a partial last byte. For 1-bit rows with keep_w = 10: full_bytes = 1, tail_bits =
    // 2, and the mask (0xFF00 >> 2) truncated to a byte is 0xC0, keeping pixels 8 and 9. For 4-bit
    // rows with keep_w = 3 the mask is 0xF0.
    int tail_bits = static_cast<int>((static_cast<size_t>(keep_w) * bits) % 8);
    for (int y = 0; y < keep_h; ++y) {
      const uint8_t* s = old.data() + static_cast<size_t>(y) * old_row;
      uint8_t* d = pixels_.data() + static_cast<size_t>(y) * row_bytes_;
      std::memcpy(d, s, full_bytes);
      // A partly kept byte of a 1- or 4-bit row: keep only the pixels inside.
      if (tail_bits) d[full_bytes] = static_cast<uint8_t>(s[full_bytes] & (0xFF00 >> tail_bits));
    }
  }
  Changed();
}

// Throws instead of clamping. The pointer is into pixels_ and stays valid only until the next
// reallocation.
uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation(msg::kScanLine);
  return pixels_.data() + static_cast<size_t>(row) * row_bytes_;
}

const uint8_t* TBitmap::ScanLine(int row) const {
  if (row < 0 || row >= height_) throw EInvalidGraphicOperation(msg::kScanLine);
  return pixels_.data() + static_cast<size_t>(row) * row_bytes_;
}

// ------------------------------------------------------------ palettes

const TPalette& TBitmap::HalftonePalette() {
  // Entry r * 36 + g * 6 + b holds the cube colour with levels r, g, b times 51 (0, 51, ..., 255).
  // Entries 216 to 255 hold the 40 greys. Built once.
  static const TPalette p = [] {
    TPalette pal;
    pal.reserve(256);
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) pal.push_back(TPaletteEntry{uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51), 0});
    for (int k = 0; k < kHalftoneGreys; ++k) {
      uint8_t v = HalftoneGrey(k);
      pal.push_back(TPaletteEntry{v, v, v, 0});
    }
    return pal;
  }();
  return p;
}

// Static objects, so callers may compare by address, as SetPixelFormat does. The 4-bit default is
// the 16-colour VGA order; formats above 8 bits get an empty palette.
const TPalette& TBitmap::DefaultPalette(TPixelFormat format) {
  static const TPalette mono = {{0, 0, 0, 0}, {255, 255, 255, 0}};
  static const TPalette vga = {{0, 0, 0, 0},       {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0},
                               {0, 0, 128, 0},     {128, 0, 128, 0}, {0, 128, 128, 0}, {192, 192, 192, 0},
                               {128, 128, 128, 0}, {255, 0, 0, 0},   {0, 255, 0, 0},   {255, 255, 0, 0},
                               {0, 0, 255, 0},     {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0}};
  static const TPalette none;
  switch (format) {
    case pf1bit: return mono;
    case pf4bit: return vga;
    case pf8bit: return HalftonePalette();
    default: return none;
  }
}

const TPalette& TBitmap::EffectivePalette() const {
  if (!palette_.empty()) return palette_;
  return DefaultPalette(format_);
}

// Truncates to 256 entries. Stored indices are not remapped, so pixels now show the new colours.
void TBitmap::SetPalette(TPalette palette) {
  if (palette.size() > 256) palette.resize(256);
  palette_ = std::move(palette);
  Changed();
}

// An index past the effective palette reads as black.
COLORREF TBitmap::IndexColor(int index) const {
  const TPalette& p = EffectivePalette();
  if (index < 0 || index >= static_cast<int>(p.size())) return clBlack;
  const TPaletteEntry& e = p[index];
  return RGBColor(e.R, e.G, e.B);
}

// The strict comparison lets the earliest entry win a tie, and an exact match ends the search. An
// empty palette gives 0.
int TBitmap::NearestIndex(const TPalette& palette, COLORREF color) {
  int best = 0, best_d = INT32_MAX;
  for (size_t i = 0; i < palette.size(); ++i) {
    int d = Dist2(color, palette[i]);
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
      if (d == 0) break;
    }
  }
  return best;
}

int TBitmap::NearestHalftoneIndex(uint8_t r, uint8_t g, uint8_t b) {
  // The cube's nearest point is each component rounded to its level (51 is
  // odd, so no component is ever half-way); the nearest extra grey is the one
  // nearest the components' mean. The cube comes first in the palette, so it
  // wins a tie.
  int ri = (r + 25) / 51, gi = (g + 25) / 51, bi = (b + 25) / 51;
  // Example: for (100, 100, 100), each level is (125) / 51 = 2, or 102, so cube_d = 4 + 4 + 4 = 12
  // and cube_i = 72 + 12 + 2 = 86.
  int dr = r - ri * 51, dg = g - gi * 51, db = b - bi * 51;
  int cube_d = dr * dr + dg * dg + db * db;
  int cube_i = ri * 36 + gi * 6 + bi;
  if (cube_d == 0) return cube_i;
  int sum = r + g + b;
  // mean * 41 / 255 - 1 is the grey step nearest the mean; test its neighbours.
  int k0 = (sum * 41) / (3 * 255) - 1;
  // Continuing that example: sum = 300, k0 = 12300 / 765 - 1 = 15, and HalftoneGrey(15) = 4100 /
  // 41 = 100. Its distance is 0, so the result is 216 + 15 = 231.
  int best_i = cube_i, best_d = cube_d;
  for (int k = k0 - 1; k <= k0 + 1; ++k) {
    if (k < 0 || k >= kHalftoneGreys) continue;
    int v = HalftoneGrey(k);
    int d = (r - v) * (r - v) + (g - v) * (g - v) + (b - v) * (b - v);
    if (d < best_d) {
      best_d = d;
      best_i = 216 + k;
    }
  }
  return best_i;
}

// A 1-bit picture with any palette other than black-then-white reports false.
bool TBitmap::GetMonochrome() const {
  if (format_ != pf1bit) return false;
  const TPalette& p = EffectivePalette();
  return p.size() >= 2 && p[0] == TPaletteEntry{0, 0, 0, 0} && p[1] == TPaletteEntry{255, 255, 255, 0};
}

// True converts the pixels, then drops the palette so the default black and white applies. False
// changes nothing unless the format is 1-bit, which then goes to 24-bit.
void TBitmap::SetMonochrome(bool value) {
  if (value) {
    SetPixelFormat(pf1bit);
    palette_.clear();
    Changed();
  } else if (format_ == pf1bit) {
    SetPixelFormat(pf24bit);
  }
}

// ------------------------------------------------------------ pixels

COLORREF TBitmap::ReadColor(const uint8_t* row, int x) const {
  // x must be inside the row. 1-bit pixels run from the high bit, and 4-bit pixels put even x in
  // the high nibble. 15-bit packs 5:5:5 and 16-bit packs 5:6:5 in little-endian words. 24- and
  // 32-bit store B, G, R, and the fourth 32-bit byte is never read.
  switch (format_) {
    case pf1bit: return IndexColor((row[x >> 3] >> (7 - (x & 7))) & 1);
    case pf4bit: return IndexColor((x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4));
    case pf8bit: return IndexColor(row[x]);
    case pf15bit: {
      unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
      return RGBColor(Expand5((w >> 10) & 31), Expand5((w >> 5) & 31), Expand5(w & 31));
    }
    case pf16bit: {
      unsigned w = row[2 * x] | (row[2 * x + 1] << 8);
      return RGBColor(Expand5((w >> 11) & 31), Expand6((w >> 5) & 63), Expand5(w & 31));
    }
    case pf24bit: return RGBColor(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    case pf32bit: return RGBColor(row[4 * x + 2], row[4 * x + 1], row[4 * x]);
    default: return clBlack;
  }
}

// Indexed formats store the nearest palette index. 15- and 16-bit formats drop low bits without
// rounding, so red 255 becomes 31 and red 7 becomes 0. The fourth 32-bit byte is left as it was.
void TBitmap::WriteColor(uint8_t* row, int x, COLORREF c) {
  uint8_t r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  switch (format_) {
    case pf1bit:
    case pf4bit:
    case pf8bit: {
      const TPalette& p = EffectivePalette();
      // An 8-bit picture without its own palette uses the halftone default, so the closed form
      // gives the same index as the search would.
      int i = (format_ == pf8bit && palette_.empty()) ? NearestHalftoneIndex(r, g, b) : NearestIndex(p, c);
      uint8_t* bp = row;
      if (format_ == pf1bit) {
        uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
        bp[x >> 3] = static_cast<uint8_t>((i & 1) ? (bp[x >> 3] | m) : (bp[x >> 3] & ~m));
      } else if (format_ == pf4bit) {
        uint8_t& v = bp[x >> 1];
        v = (x & 1) ? static_cast<uint8_t>((v & 0xF0) | (i & 15)) : static_cast<uint8_t>((v & 0x0F) | (i << 4));
      } else {
        bp[x] = static_cast<uint8_t>(i);
      }
      break;
    }
    case pf15bit: {
      unsigned w = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
      row[2 * x] = static_cast<uint8_t>(w);
      row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
      break;
    }
    case pf16bit: {
      unsigned w = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
      row[2 * x] = static_cast<uint8_t>(w);
      row[2 * x + 1] = static_cast<uint8_t>(w >> 8);
      break;
    }
    case pf24bit:
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
      break;
    case pf32bit:
      row[4 * x] = b;
      row[4 * x + 1] = g;
      row[4 * x + 2] = r;
      break;
    default: break;
  }
}

// Out-of-range coordinates give CLR_INVALID rather than throwing.
COLORREF TBitmap::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return CLR_INVALID;
  return ReadColor(pixels_.data() + static_cast<size_t>(y) * row_bytes_, x);
}

// Out-of-range writes are ignored, and the top byte of the colour is masked off before encoding.
void TBitmap::SetPixel(int x, int y, COLORREF color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  WriteColor(pixels_.data() + static_cast<size_t>(y) * row_bytes_, x, color & 0xFFFFFF);
}

// Formats above 8 bits and out-of-range coordinates give 0.
int TBitmap::GetIndex(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  const uint8_t* row = pixels_.data() + static_cast<size_t>(y) * row_bytes_;
  switch (format_) {
    case pf1bit: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case pf4bit: return (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
    case pf8bit: return row[x];
    default: return 0;
  }
}

// Stores the raw index with no palette check; 1-bit keeps only bit 0 and 4-bit only the low
// nibble.
void TBitmap::SetIndex(int x, int y, int i) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint8_t* row = pixels_.data() + static_cast<size_t>(y) * row_bytes_;
  switch (format_) {
    case pf1bit: {
      uint8_t m = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>((i & 1) ? (row[x >> 3] | m) : (row[x >> 3] & ~m));
      break;
    }
    case pf4bit: {
      uint8_t& v = row[x >> 1];
      v = (x & 1) ? static_cast<uint8_t>((v & 0xF0) | (i & 15)) : static_cast<uint8_t>((v & 0x0F) | ((i & 15) << 4));
      break;
    }
    case pf8bit: row[x] = static_cast<uint8_t>(i); break;
    default: break;
  }
}

// ------------------------------------------------------------ pixel format

void TBitmap::SetPixelFormat(TPixelFormat format) {
  if (format == pfDevice || format == pfCustom) format = pf24bit;
  if (format == format_) return;
  // With GetEmpty true only the layout changes. The palette survives if it fits the new index
  // range (2, 16 or 256 entries), and formats above 8 bits drop it.
  if (GetEmpty()) {
    TPalette keep = palette_;
    Allocate(width_, height_, format);
    int cap = BitsPerPixel(format) <= 8 ? (1 << BitsPerPixel(format)) : 0;
    palette_ = static_cast<int>(keep.size()) <= cap ? keep : TPalette{};
    Changed();
    return;
  }
  // Converts from a full copy, because Allocate replaces the pixels being read.
  TBitmap src(*this);
  Allocate(src.width_, src.height_, format);
  int bits = BitsPerPixel(format);
  if (bits <= 8) {
    int cap = 1 << bits;
    const TPalette& sp = src.EffectivePalette();
    // Example: a 4-bit picture on the default VGA palette becoming 8-bit keeps its indices and
    // gets those 16 colours as its own palette, since the 8-bit default is the halftone set.
    if (src.IsIndexed() && static_cast<int>(sp.size()) <= cap) {
      // The indices stay; so do the colours they show.
      palette_ = (src.palette_.empty() && &sp == &DefaultPalette(format)) ? TPalette{} : sp;
      NearestMapper map(EffectivePalette());
      for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
          int i = src.GetIndex(x, y);
          // An index beyond the new range, such as an 8-bit index above 15 going to 4 bits, is
          // remapped by its colour; indices past the source palette read as black.
          SetIndex(x, y, i < cap ? i : map(src.IndexColor(i)));
        }
    } else {
      // Otherwise the target's default palette is installed and each pixel takes the nearest
      // colour in it.
      palette_ = DefaultPalette(format);
      NearestMapper map(palette_);
      for (int y = 0; y < height_; ++y) {
        const uint8_t* s = src.ScanLine(y);
        for (int x = 0; x < width_; ++x) SetIndex(x, y, map(src.ReadColor(s, x)));
      }
    }
  } else {
    // Direct formats carry no palette. Between 24 and 32 bits the B, G, R bytes are copied as they
    // are; other pairs go through the palette or through colours.
    palette_.clear();
    for (int y = 0; y < height_; ++y) {
      const uint8_t* s = src.ScanLine(y);
      uint8_t* d = ScanLine(y);
      if (src.format_ == pf24bit && format_ == pf32bit) {
        for (int x = 0; x < width_; ++x) {
          d[4 * x] = s[3 * x];
          d[4 * x + 1] = s[3 * x + 1];
          d[4 * x + 2] = s[3 * x + 2];
        }
      } else if (src.format_ == pf32bit && format_ == pf24bit) {
        for (int x = 0; x < width_; ++x) {
          d[3 * x] = s[4 * x];
          d[3 * x + 1] = s[4 * x + 1];
          d[3 * x + 2] = s[4 * x + 2];
        }
      } else if (src.IsIndexed() && (format_ == pf24bit || format_ == pf32bit)) {
        // Through the palette, one lookup per pixel.
        const TPalette& sp = src.EffectivePalette();
        int step = format_ == pf24bit ? 3 : 4;
        for (int x = 0; x < width_; ++x) {
          int i = src.GetIndex(x, y);
          // An index past the palette gives a zero entry, which is black.
          TPaletteEntry e = i < static_cast<int>(sp.size()) ? sp[i] : TPaletteEntry{};
          d[step * x] = e.B;
          d[step * x + 1] = e.G;
          d[step * x + 2] = e.R;
        }
      } else {
        for (int x = 0; x < width_; ++x) WriteColor(d, x, src.ReadColor(s, x));
      }
    }
  }
  Changed();
}

// ------------------------------------------------------------ drawing

void TBitmap::Fill(COLORREF color) { FillRect(Rect(0, 0, width_, height_), color); }

// Clips to the bitmap, so a rectangle partly outside is filled only where it overlaps.
void TBitmap::FillRect(const TRect& rect, COLORREF color) {
  int x0 = std::max(rect.Left, 0), y0 = std::max(rect.Top, 0);
  int x1 = std::min(rect.Right, width_), y1 = std::min(rect.Bottom, height_);
  if (x0 >= x1 || y0 >= y1) return;
  // Work out the stored form once, on the first pixel, then copy it.
  uint8_t* first = ScanLine(y0);
  // WriteColor does the palette search or bit packing once; every other pixel copies its result.
  WriteColor(first, x0, color & 0xFFFFFF);
  if (IsIndexed()) {
    int i = GetIndex(x0, y0);
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) SetIndex(x, y, i);
  } else {
    // 15- and 16-bit formats give 2 bytes, 24-bit gives 3 and 32-bit gives 4; indexed formats take
    // the branch above. The untouched fourth byte of a 32-bit first pixel is copied as well.
    int bpp = (BitsPerPixel(format_) + 1) / 8;
    uint8_t px[4];
    std::memcpy(px, first + x0 * bpp, bpp);
    for (int y = y0; y < y1; ++y) {
      uint8_t* d = ScanLine(y);
      for (int x = x0; x < x1; ++x) std::memcpy(d + x * bpp, px, bpp);
    }
  }
  Changed();
}

// Only sources that yield a TBitmap through GetBitmap are drawn, at 1:1 scale.
void TBitmap::Draw(int x, int y, const TGraphic& source) {
  const TBitmap* src = source.GetBitmap();
  if (!src || src->GetEmpty()) return;
  StretchDraw(Rect(x, y, x + src->width_, y + src->height_), *src, Rect(0, 0, src->width_, src->height_));
}

void TBitmap::StretchDraw(const TRect& dest, const TGraphic& source) {
  const TBitmap* src = source.GetBitmap();
  if (!src || src->GetEmpty()) return;
  StretchDraw(dest, *src, Rect(0, 0, src->width_, src->height_));
}

void TBitmap::StretchDraw(const TRect& dest, const TBitmap& source, const TRect& sr) {
  int dw = dest.Width(), dh = dest.Height(), sw = sr.Width(), sh = sr.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0 || source.GetEmpty() || GetEmpty()) return;
  // Drawing a bitmap onto itself works from a copy.
  if (&source == this) {
    // The copy keeps the reads from seeing pixels this same draw has already written.
    TBitmap copy(source);
    StretchDraw(dest, copy, sr);
    return;
  }
  int x0 = std::max(dest.Left, 0), x1 = std::min(dest.Right, width_);
  int y0 = std::max(dest.Top, 0), y1 = std::min(dest.Bottom, height_);
  if (x0 >= x1 || y0 >= y1) return;
  bool transparent = source.GetTransparent();
  COLORREF key = transparent ? (source.GetTransparentColor() & 0xFFFFFF) : 0;
  // Nearest pixel: destination pixel i samples source pixel
  // floor((i + 0.5) * sw / dw), clamped to the source.
  std::vector<int> xs(x1 - x0);
  // Example: dw = 4 and sw = 2 give source columns 0, 0, 1, 1. The offset counts from dest.Left,
  // so clipping does not shift sampling. Clamping is to the whole source, not to sr.
  for (int x = x0; x < x1; ++x) {
    int64_t sx = sr.Left + ((2 * static_cast<int64_t>(x - dest.Left) + 1) * sw) / (2 * static_cast<int64_t>(dw));
    xs[x - x0] = static_cast<int>(std::clamp<int64_t>(sx, 0, source.width_ - 1));
  }
  // Raw copies are used only when no colour key applies, the formats match and any palettes are
  // equal.
  bool same_pixels =
      !transparent && source.format_ == format_ && (!IsIndexed() || source.EffectivePalette() == EffectivePalette());
  int bytes = (BitsPerPixel(format_) + 1) / 8;  // 0 for 1- and 4-bit
  // Built once per draw, so its memo serves every row.
  NearestMapper map(EffectivePalette());
  bool indexed = IsIndexed();
  for (int y = y0; y < y1; ++y) {
    int64_t sy = sr.Top + ((2 * static_cast<int64_t>(y - dest.Top) + 1) * sh) / (2 * static_cast<int64_t>(dh));
    sy = std::clamp<int64_t>(sy, 0, source.height_ - 1);
    const uint8_t* s = source.ScanLine(static_cast<int>(sy));
    uint8_t* d = ScanLine(y);
    // For 1- and 4-bit pictures bytes is 0, so they take the index-by-index branch.
    if (same_pixels && bytes > 0) {
      for (int x = x0; x < x1; ++x) std::memcpy(d + x * bytes, s + xs[x - x0] * bytes, bytes);
    } else if (same_pixels) {
      for (int x = x0; x < x1; ++x) SetIndex(x, y, source.GetIndex(xs[x - x0], static_cast<int>(sy)));
    } else {
      for (int x = x0; x < x1; ++x) {
        COLORREF c = source.ReadColor(s, xs[x - x0]);
        // Source pixels equal to the key leave the destination pixel as it was.
        if (transparent && c == key) continue;
        if (indexed)
          SetIndex(x, y, map(c));
        else
          WriteColor(d, x, c);
      }
    }
  }
  Changed();
}

void TBitmap::Draw(TBitmap& canvas, const TRect& rect) const { canvas.StretchDraw(rect, *this); }

// Without a fixed colour, the key is the pixel at column 0 of the last row.
COLORREF TBitmap::GetTransparentColor() const {
  if (transparent_mode_ == tmFixed) return transparent_color_;
  if (GetEmpty()) return clBlack;
  return GetPixel(0, height_ - 1);
}

// Masks off the top byte and switches to fixed mode; it does not turn transparency on.
void TBitmap::SetTransparentColor(COLORREF color) {
  transparent_color_ = color & 0xFFFFFF;
  transparent_mode_ = tmFixed;
  Changed();
}

// ------------------------------------------------------------ RGB rows

std::vector<uint8_t> TBitmap::ToRGB() const {
  // Tightly packed R, G, B with no row padding: width * height * 3 bytes.
  std::vector<uint8_t> out(static_cast<size_t>(width_) * height_ * 3);
  size_t at = 0;
  ForEachRGBRow([&](const uint8_t* rgb, size_t size) {
    std::memcpy(out.data() + at, rgb, size);
    at += size;
  });
  return out;
}

// One line buffer is reused for every row, so the pointer passed to row holds valid data only
// during that call.
void TBitmap::ForEachRGBRow(const std::function<void(const uint8_t* rgb, size_t size)>& row) const {
  if (width_ <= 0 || height_ <= 0) return;
  std::vector<uint8_t> line(static_cast<size_t>(width_) * 3);
  if (format_ == pf8bit) {
    // Textures are mostly 8-bit: resolve the palette once, not per pixel.
    uint8_t lut[256][3];
    // Indices past the palette end resolve to black, so stray stored bytes still have a colour.
    for (int i = 0; i < 256; ++i) {
      COLORREF c = IndexColor(i);
      lut[i][0] = GetRValue(c);
      lut[i][1] = GetGValue(c);
      lut[i][2] = GetBValue(c);
    }
    for (int y = 0; y < height_; ++y) {
      const uint8_t* s = pixels_.data() + static_cast<size_t>(y) * row_bytes_;
      uint8_t* o = line.data();
      for (int x = 0; x < width_; ++x, o += 3) {
        const uint8_t* e = lut[s[x]];
        o[0] = e[0];
        o[1] = e[1];
        o[2] = e[2];
      }
      row(line.data(), line.size());
    }
    return;
  }
  for (int y = 0; y < height_; ++y) {
    const uint8_t* s = pixels_.data() + static_cast<size_t>(y) * row_bytes_;
    uint8_t* o = line.data();
    if (format_ == pf24bit || format_ == pf32bit) {
      int step = format_ == pf24bit ? 3 : 4;
      for (int x = 0; x < width_; ++x, o += 3) {
        o[0] = s[step * x + 2];
        o[1] = s[step * x + 1];
        o[2] = s[step * x];
      }
    } else {
      for (int x = 0; x < width_; ++x, o += 3) {
        COLORREF c = ReadColor(s, x);
        o[0] = GetRValue(c);
        o[1] = GetGValue(c);
        o[2] = GetBValue(c);
      }
    }
    row(line.data(), line.size());
  }
}

// rgb must hold width * height * 3 bytes, top row first, in R, G, B order. Negative sides clamp to
// 0 and read nothing.
void TBitmap::FromRGB(int width, int height, const uint8_t* rgb) {
  Allocate(width, height, pf24bit);
  palette_.clear();
  for (int y = 0; y < height_; ++y) {
    uint8_t* d = ScanLine(y);
    const uint8_t* s = rgb + static_cast<size_t>(y) * width_ * 3;
    for (int x = 0; x < width_; ++x) {
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
  Changed();
}

// ------------------------------------------------------------ BMP (core/bmp_codec.h)

void TBitmap::LoadFromStream(TStream& stream) { ReadBmp(stream, *this); }

size_t TBitmap::LoadFromBMP(const uint8_t* data, size_t size) { return DecodeBmp(data, size, *this); }

// Always writes the file header; WriteBMP leaves that choice to the caller.
void TBitmap::SaveToStream(TStream& stream) { WriteBmp(*this, stream, true); }

void TBitmap::WriteBMP(const TBitmap& bmp, TStream& stream, bool file_header) { WriteBmp(bmp, stream, file_header); }

}  // namespace kestrane
