#include "images/m8.h"

#include <algorithm>
#include <cstring>

#include "core/binary_reader.h"
#include "core/binary_writer.h"
#include "core/graphic_messages.h"
#include "images/codec_util.h"
#include "images/images_messages.h"

namespace kestrane {

namespace {

constexpr int kHeaderSize = 1040;
constexpr int kWidths = 36, kHeights = 100, kOffsets = 164, kPalette = 260;

uint32_t Get32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }

inline int Dist2(int r, int g, int b, const TPaletteEntry& e) {
  int dr = r - e.R, dg = g - e.G, db = b - e.B;
  return dr * dr + dg * dg + db * db;
}

// The table is full and nothing is near: smallest product of differences.
int ProductChoice(const std::vector<TPaletteEntry>& table, int r, int g, int b) {
  int best = 0;
  int64_t best_p = INT64_MAX;
  for (size_t i = 0; i < table.size(); ++i) {
    int64_t p = static_cast<int64_t>(std::abs(table[i].R - r)) * std::abs(table[i].G - g) * std::abs(table[i].B - b);
    if (p < best_p) {
      best_p = p;
      best = static_cast<int>(i);
      if (p == 0) break;
    }
  }
  return best;
}

TBitmap As24(const TBitmap& b) {
  TBitmap t(b);
  t.SetPixelFormat(pf24bit);
  return t;
}

}  // namespace

TM8Quantized M8QuantizeReference(const TBitmap& bitmap) {
  TBitmap src = As24(bitmap);
  TM8Quantized q;
  q.table.push_back(TPaletteEntry{0, 0, 0, 0});
  int w = src.GetWidth(), h = src.GetHeight();
  q.indices.resize(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = src.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      int r = row[3 * x + 2], g = row[3 * x + 1], b = row[3 * x];
      int found = -1;
      for (size_t i = 0; i < q.table.size(); ++i)
        if (Dist2(r, g, b, q.table[i]) <= 256) {
          found = static_cast<int>(i);
          break;
        }
      if (found < 0) {
        if (q.table.size() < 256) {
          found = static_cast<int>(q.table.size());
          q.table.push_back(TPaletteEntry{uint8_t(r), uint8_t(g), uint8_t(b), 0});
        } else {
          found = ProductChoice(q.table, r, g, b);
        }
      }
      q.indices[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(found);
    }
  }
  return q;
}

namespace {

// The fast quantiser's table as it grows, with what finds an entry quickly:
// a grid of 16 x 16 x 16 cells listing their entries in table order while
// the table grows, and once it is full (it no longer changes) each cell's
// merged list of the entries in the cells around it, the first entry of each
// component value and the components apart for the product search.
class TQuantizerTable {
 public:
  explicit TQuantizerTable(std::vector<TPaletteEntry>& table) : table_(table), grid_(4096) {
    table_.reserve(256);
    table_.push_back(TPaletteEntry{0, 0, 0, 0});
    AddToGrid(0);
  }

  // The entry a colour not seen before maps to: the first within reach, a
  // new entry while there is room, else the smallest product of differences.
  int Lookup(int r, int g, int b) {
    const int near = FirstWithinReach(r, g, b);
    if (near < 256) return near;
    if (table_.size() < 256) {
      int i = static_cast<int>(table_.size());
      table_.push_back(TPaletteEntry{uint8_t(r), uint8_t(g), uint8_t(b), 0});
      AddToGrid(i);
      if (table_.size() == 256) {
        BuildFull();
        BuildNear();
      }
      return i;
    }
    // A full table: a product of 0 (one component equal) is the smallest, and
    // its first entry is the first entry holding that red, green or blue.
    int z = std::min({first_r_[r], first_g_[g], first_b_[b]});
    if (z < 256) return z;
    return SmallestProduct(r, g, b);
  }

 private:
  struct Cell {
    uint8_t count = 0;
    uint8_t entries[15];
    std::vector<uint8_t> more;
  };

  void AddToGrid(int i) {
    const TPaletteEntry& e = table_[i];
    Cell& c = grid_[((e.R >> 4) << 8) | ((e.G >> 4) << 4) | (e.B >> 4)];
    if (c.count < 15)
      c.entries[c.count++] = static_cast<uint8_t>(i);
    else
      c.more.push_back(static_cast<uint8_t>(i));
  }

  void BuildFull() {
    std::fill(first_r_, first_r_ + 256, 256);
    std::fill(first_g_, first_g_ + 256, 256);
    std::fill(first_b_, first_b_ + 256, 256);
    for (int i = 255; i >= 0; --i) {
      const TPaletteEntry& e = table_[i];
      first_r_[e.R] = first_g_[e.G] = first_b_[e.B] = i;
      tr_[i] = e.R;
      tg_[i] = e.G;
      tb_[i] = e.B;
    }
  }

  void BuildNear() {
    near_.assign(4096, {});
    for (int cell = 0; cell < 4096; ++cell) {
      int cr = cell >> 8, cg = (cell >> 4) & 15, cb = cell & 15;
      std::vector<uint8_t>& list = near_[cell];
      for (int i = 0; i < 256; ++i) {
        const TPaletteEntry& e = table_[i];
        if (std::abs((e.R >> 4) - cr) <= 1 && std::abs((e.G >> 4) - cg) <= 1 && std::abs((e.B >> 4) - cb) <= 1)
          list.push_back(static_cast<uint8_t>(i));
      }
    }
  }

  // The first entry within a squared distance of 256, or 256 for none.
  int FirstWithinReach(int r, int g, int b) const {
    int best = 256;
    int cr = r >> 4, cg = g >> 4, cb = b >> 4;
    if (!near_.empty()) {
      for (uint8_t i : near_[(cr << 8) | (cg << 4) | cb])
        if (Dist2(r, g, b, table_[i]) <= 256) return i;
      return best;
    }
    for (int ir = std::max(cr - 1, 0); ir <= std::min(cr + 1, 15); ++ir)
      for (int ig = std::max(cg - 1, 0); ig <= std::min(cg + 1, 15); ++ig)
        for (int ib = std::max(cb - 1, 0); ib <= std::min(cb + 1, 15); ++ib) {
          const Cell& c = grid_[(ir << 8) | (ig << 4) | ib];
          for (int k = 0; k < c.count; ++k) {
            int i = c.entries[k];
            if (i >= best) break;
            if (Dist2(r, g, b, table_[i]) <= 256) {
              best = i;
              break;
            }
          }
          if (c.count == 15)
            for (uint8_t i : c.more) {
              if (i >= best) break;
              if (Dist2(r, g, b, table_[i]) <= 256) {
                best = i;
                break;
              }
            }
        }
    return best;
  }

  // The smallest product over the full table, first on ties. Four entries at
  // a time: the smallest product, then its first entry.
  int SmallestProduct(int r, int g, int b) const {
    typedef int32_t v4 __attribute__((vector_size(16)));
    const v4 vr = {r, r, r, r}, vg = {g, g, g, g}, vb = {b, b, b, b};
    auto absv = [](v4 x) {
      v4 m = x >> 31;
      return (x ^ m) - m;
    };
    // Each lane keeps its smallest product and the first index giving it.
    v4 vmin = {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX};
    v4 vidx = {0, 0, 0, 0}, idx = {0, 1, 2, 3};
    const v4 four = {4, 4, 4, 4};
    for (int i = 0; i < 256; i += 4, idx += four) {
      v4 a, bb, c;
      std::memcpy(&a, tr_ + i, 16);
      std::memcpy(&bb, tg_ + i, 16);
      std::memcpy(&c, tb_ + i, 16);
      v4 p = absv(a - vr) * absv(bb - vg) * absv(c - vb);
      v4 less = p < vmin;
      vmin = less ? p : vmin;
      vidx = less ? idx : vidx;
    }
    int best_i = vidx[0];
    int32_t best_p = vmin[0];
    for (int k = 1; k < 4; ++k)
      if (vmin[k] < best_p || (vmin[k] == best_p && vidx[k] < best_i)) {
        best_p = vmin[k];
        best_i = vidx[k];
      }
    return best_i;
  }

  std::vector<TPaletteEntry>& table_;
  std::vector<Cell> grid_;
  std::vector<std::vector<uint8_t>> near_;
  int first_r_[256], first_g_[256], first_b_[256];
  alignas(16) int32_t tr_[256], tg_[256], tb_[256];
};

// Colours seen and the entry each maps to: open addressing on the 24-bit
// colour. Full at half its capacity; colours past that are looked up again.
class TSeenColours {
 public:
  explicit TSeenColours(size_t pixels) {
    size_t cap = 1024;
    while (cap < pixels * 2 && cap < (size_t{1} << 25)) cap <<= 1;
    keys_.assign(cap, kEmpty);
    vals_.resize(cap);
    mask_ = cap - 1;
  }
  // The entry of colour c, found or made by table.
  int Find(uint32_t c, TQuantizerTable& table) {
    size_t slot = (c * 0x9E3779B1u) >> 7 & mask_;
    for (;;) {
      if (keys_[slot] == c) return vals_[slot];
      if (keys_[slot] == kEmpty) {
        const int idx = table.Lookup(c >> 16, (c >> 8) & 0xFF, c & 0xFF);
        if (used_ * 2 < keys_.size()) {
          keys_[slot] = c;
          vals_[slot] = static_cast<uint8_t>(idx);
          ++used_;
        }
        return idx;
      }
      slot = (slot + 1) & mask_;
    }
  }

 private:
  static constexpr uint32_t kEmpty = 0xFFFFFFFF;
  std::vector<uint32_t> keys_;
  std::vector<uint8_t> vals_;
  size_t used_ = 0, mask_ = 0;
};

}  // namespace

// The fast quantiser gives the same table and indices:
// - A colour, once mapped, always maps the same way: the table only grows at
//   its end, so the first entry within reach stays the first, and once the
//   table is full it no longer changes. A hash of colours seen answers repeats.
// - Entries within a squared distance of 256 lie within 16 of the colour in
//   every component, so only the grid cells (16 levels a side) next to the
//   colour's cell can hold them; each cell lists its entries in table order.
TM8Quantized M8Quantize(const TBitmap& bitmap) {
  TBitmap src = As24(bitmap);
  TM8Quantized q;
  TQuantizerTable table(q.table);
  int w = src.GetWidth(), h = src.GetHeight();
  q.indices.resize(static_cast<size_t>(w) * h);
  TSeenColours seen(static_cast<size_t>(w) * h);
  uint32_t last = 0xFFFFFFFF;
  uint8_t last_i = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = src.ScanLine(y);
    uint8_t* out = q.indices.data() + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      uint32_t c = row[3 * x] | (row[3 * x + 1] << 8) | (row[3 * x + 2] << 16);
      if (c != last) {
        last_i = static_cast<uint8_t>(seen.Find(c, table));
        last = c;
      }
      out[x] = last_i;
    }
  }
  return q;
}

void M8ReduceTo8Bit(TBitmap& b) {
  TPixelFormat f = b.GetPixelFormat();
  if (f == pf8bit) return;
  if (f == pf1bit || f == pf4bit) {
    b.SetPixelFormat(pf8bit);
    return;
  }
  TM8Quantized q = M8Quantize(b);
  TPalette pal(256);
  std::copy(q.table.begin(), q.table.end(), pal.begin());
  int w = b.GetWidth(), h = b.GetHeight();
  TBitmap out(w, h, pf8bit);
  out.SetPalette(std::move(pal));
  if (w > 0)
    for (int y = 0; y < h; ++y) std::memcpy(out.ScanLine(y), q.indices.data() + static_cast<size_t>(y) * w, w);
  b.TakePicture(out);
}

void TM8Bitmap::LoadFromStream(TStream& stream) {
  int64_t start = stream.GetPosition();
  int64_t size = stream.GetSize();
  uint8_t h[kHeaderSize] = {};
  stream.Read(h, kHeaderSize);  // a short header reads as zeros
  uint32_t uw = Get32(h + kWidths), uh = Get32(h + kHeights), off = Get32(h + kOffsets);
  int64_t present = std::max<int64_t>(size - (start + static_cast<int64_t>(off)), 0);
  if (ExceedsData(static_cast<uint64_t>(uw) * uh, static_cast<uint64_t>(present))) throw EReadError(msg::kM8TooShort);
  // Sides beyond the picture limit (even with no pixels): refused before any row is made.
  CheckPictureSize(uw, uh);
  int w = static_cast<int>(uw), ht = static_cast<int>(uh);
  TBitmap tmp(w, ht, pf8bit);
  TPalette pal(256);
  for (int i = 1; i < 256; ++i)
    pal[i] = TPaletteEntry{h[kPalette + 3 * i], h[kPalette + 3 * i + 1], h[kPalette + 3 * i + 2], 0};
  auto sum = [&](int i) { return pal[i].R + pal[i].G + pal[i].B; };
  // Black pixels show the darkest colour of the palette that is not black.
  int d = 1;
  for (int i = 255; i >= 1; --i) {
    int s = sum(i);
    if (s > 0 && s < sum(d)) d = i;
  }
  for (int i = 255; i >= 1; --i)
    if (sum(i) == 0) pal[i] = pal[d];
  tmp.SetPalette(std::move(pal));
  stream.SetPosition(start + off);
  for (int y = 0; y < ht; ++y) {
    uint8_t* row = tmp.ScanLine(y);
    // Past the end of the stream a row reads nothing and keeps index 0,
    // which then shows the darkest colour like every other 0.
    if (stream.Remaining() > 0) stream.Read(row, w);
    for (int x = 0; x < w; ++x)
      if (row[x] == 0) row[x] = static_cast<uint8_t>(d);
  }
  TakePicture(tmp);
}

void TM8Bitmap::SaveToStream(TStream& stream) {
  TBitmap tmp(*this);
  M8ReduceTo8Bit(tmp);
  int w = tmp.GetWidth(), ht = tmp.GetHeight();
  uint8_t h[kHeaderSize] = {};
  BinaryWriter::PutU32(h, 2);
  const TPalette& p = tmp.EffectivePalette();
  for (int i = 0; i < 256 && i < static_cast<int>(p.size()); ++i) {
    h[kPalette + 3 * i] = p[i].R;
    h[kPalette + 3 * i + 1] = p[i].G;
    h[kPalette + 3 * i + 2] = p[i].B;
  }
  for (int k = 0; k < 16; ++k) {
    BinaryWriter::PutU32(h + kWidths + 4 * k, static_cast<uint32_t>(w));
    BinaryWriter::PutU32(h + kHeights + 4 * k, static_cast<uint32_t>(ht));
    BinaryWriter::PutU32(h + kOffsets + 4 * k, kHeaderSize);
  }
  stream.WriteBuffer(h, kHeaderSize);
  for (int y = 0; y < ht; ++y) stream.WriteBuffer(tmp.ScanLine(y), w);
}

}  // namespace kestrane
