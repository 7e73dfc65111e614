// The WMF decoder: 16-bit records read into TMetafilePlayer's calls.
#include <algorithm>
#include <string>
#include <vector>

#include "core/binary_reader.h"
#include "images/images_messages.h"
#include "images/metafile.h"
#include "images/metafile_player.h"
#include "images/metafile_records.h"

namespace kestrane {

namespace {

using metafile::Fail;

// kPlaceableKey is compared with the file's first 32 bits to detect a placeable file. Its extra
// header is 22 bytes, and the standard header that follows it, or that starts the file, is 18.
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kHeaderSize = 18;

// Record functions (the low byte names the call, the high byte its usual size).
enum : uint16_t {
  kEof = 0x0000,
  kSetBkColor = 0x0201,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetPolyFillMode = 0x0106,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kSetViewportOrg = 0x020D,
  kSetViewportExt = 0x020E,
  kOffsetWindowOrg = 0x020F,
  kScaleWindowExt = 0x0410,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kExcludeClipRect = 0x0415,
  kIntersectClipRect = 0x0416,
  kArc = 0x0817,
  kEllipse = 0x0418,
  kPie = 0x081A,
  kRectangle = 0x041B,
  kRoundRect = 0x061C,
  kPatBlt = 0x061D,
  kSaveDC = 0x001E,
  kSetPixel = 0x041F,
  kTextOut = 0x0521,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kRestoreDC = 0x0127,
  kSelectClipRegion = 0x012C,
  kSelectObject = 0x012D,
  kSetTextAlign = 0x012E,
  kChord = 0x0830,
  kExtTextOut = 0x0A32,
  kSetDIBToDev = 0x0D33,
  kPolyPolygon = 0x0538,
  kDIBBitBlt = 0x0940,
  kDIBStretchBlt = 0x0B41,
  kDIBCreatePatternBrush = 0x0142,
  kStretchDIB = 0x0F43,
  kDeleteObject = 0x01F0,
  kCreatePalette = 0x00F7,
  kCreatePatternBrush = 0x01F9,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kCreateRegion = 0x06FF,
};

// ReadHeader fills this with the placeable bounding box and its units per inch when these are
// present, the offset where records begin (18 or 40), and the object table size.
struct TWmfHeader {
  bool Placeable = false;
  int Left = 0, Top = 0, Right = 0, Bottom = 0, Inch = 0;
  size_t Records = 0;  // offset of the first record
  int Objects = 0;
};

// The 8-bit text of a record as code points. ANSI text is read as Windows-1252
// and Greek (charset 161) as Windows-1253, the two this program's files use.
std::u32string Decode8(const uint8_t* p, size_t n, int charset) {
  static constexpr char16_t k1252[32] = {0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD,
                                         0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
  std::u32string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    // For Greek, bytes from 0xB8 up, apart from the four excluded, move by a fixed offset.
    // Otherwise bytes 0x80 to 0x9F come from the table for either charset, and every other byte
    // keeps its value.
    if (charset == 161 && c >= 0xB8 && c != 0xBB && c != 0xBD && c != 0xD2 && c != 0xFF)
      out += static_cast<char32_t>(c + 0x2D0);
    else if (c >= 0x80 && c < 0xA0)
      out += k1252[c - 0x80];
    else
      out += static_cast<char32_t>(c);
  }
  return out;
}

// The reader is taken by value, so seeking here leaves the caller's reader in place. A placeable
// header is accepted only when both headers fit and the key matches; otherwise reading restarts at
// byte 0.
TWmfHeader ReadHeader(BinaryReader r) {
  TWmfHeader h;
  if (r.Has(kPlaceableSize + kHeaderSize) && r.U32() == kPlaceableKey) {
    h.Placeable = true;
    r.Skip(2);
    h.Left = r.I16();
    h.Top = r.I16();
    h.Right = r.I16();
    h.Bottom = r.I16();
    h.Inch = r.U16();
    r.Seek(kPlaceableSize);
  } else {
    r.Seek(0);
  }
  if (!r.Has(kHeaderSize)) Fail(msg::kMetafileNotMetafile);
  const uint16_t type = r.U16(), header_words = r.U16();
  if ((type != 1 && type != 2) || header_words != 9) Fail(msg::kMetafileNotMetafile);
  r.Skip(6);  // version, size
  h.Objects = r.U16();
  r.Skip(6);  // largest record, members
  h.Records = r.Position();
  // Inch divides the box size in PlayWmf, so zero is refused.
  if (h.Placeable && h.Inch == 0) Fail(msg::kMetafileNoUnits);
  return h;
}

// One record: its function and a reader over its parameters.
struct TRecord {
  uint16_t Function = 0;
  uint32_t Words = 0;
  BinaryReader Params;
};

// Walks the records from the header on; every record's size is checked
// against the bytes there before it is handed on.
template <class F>
void ForEachRecord(const BinaryReader& file, size_t at, F&& each) {
  while (at < file.Size()) {
    BinaryReader r = file.At(at);
    if (!r.Has(6)) Fail(msg::kMetafileRecordPastEnd);
    // A record's size counts 16-bit words, including its 6-byte prefix of a 32-bit size and a
    // 16-bit function, so a size under 3 cannot hold even that prefix. With a size of 5 words,
    // Params covers the 4 bytes after the prefix and the next record starts 10 bytes on.
    const uint32_t words = r.U32();
    const uint16_t function = r.U16();
    if (function == kEof) return;
    if (words < 3 || words > r.Size() / 2) Fail(msg::kMetafileRecordPastEnd);
    TRecord record{function, words, file.Sub(at + 6, uint64_t{words} * 2 - 6)};
    // A callback returns false to stop early, as SizeFromWindow does at the first usable extent
    // and PlayWmf does once the player can no longer draw.
    if (!each(record)) return;
    at += uint64_t{words} * 2;
  }
}

// A file without the placeable header takes its size from its window
// extent, in the units of the mapping mode set before it.
void SizeFromWindow(const BinaryReader& file, const TWmfHeader& h, double& width, double& height, double& ext_x,
                    double& ext_y) {
  // The last SetMapMode before the first nonzero window extent decides the units; the default is
  // the text mode.
  int mode = mmText;
  bool found = false;
  ForEachRecord(file, h.Records, [&](TRecord& rec) {
    if (rec.Function == kSetMapMode && rec.Params.Has(2)) mode = rec.Params.U16();
    if (rec.Function == kSetWindowExt && rec.Params.Has(4)) {
      ext_y = rec.Params.I16();
      ext_x = rec.Params.I16();
      found = ext_x != 0 && ext_y != 0;
      return !found;
    }
    return true;
  });
  if (!found) Fail(msg::kMetafileNoSize);
  double per_unit = 1;  // pixels at 96 dpi
  // Each case converts one logical unit to pixels at 96 per inch. A HiMetric unit is 0.01 mm, so
  // an extent of 2540 gives 2540 × 96 / 2540 = 96 pixels. Modes not listed count a unit as one
  // pixel.
  switch (mode) {
    case mmLoMetric: per_unit = 96 / 254.0; break;
    case mmHiMetric: per_unit = 96 / 2540.0; break;
    case mmLoEnglish: per_unit = 0.96; break;
    case mmHiEnglish: per_unit = 0.096; break;
    case mmTwips: per_unit = 96 / 1440.0; break;
    default: break;
  }
  width = ext_x * per_unit;
  height = ext_y * per_unit;
}

class TWmfPlayback {
 public:
  TWmfPlayback(TMetafilePlayer& player) : p_(player) {}
  void Play(TRecord& rec);

 private:
  TMetafilePlayer& p_;
  int charset_ = 0;  // of the selected font, for 8-bit text
  // The character set of the font in each slot (-1: the slot holds no font).
  std::vector<int> font_charsets_ = std::vector<int>(TMetafilePlayer::kMaxObjects, -1);

  static std::vector<TMetaPoint> Points(BinaryReader& r, size_t count) {
    // The points are required as count × 4 bytes before the vector is sized.
    r.Require(count, 4);
    std::vector<TMetaPoint> pts(count);
    for (auto& pt : pts) {
      pt.X = r.I16();
      pt.Y = r.I16();
    }
    return pts;
  }
  // When a new object takes a slot that held a font, its charset is cleared, so selecting that
  // slot later keeps the current charset. A slot outside the table, including a negative one, is
  // ignored.
  void Forget(int slot) {
    if (slot >= 0 && slot < static_cast<int>(font_charsets_.size())) font_charsets_[slot] = -1;
  }
  void Bitmap(double x, double y, double w, double h, double sx, double sy, double sw, double sh, uint32_t rop,
              const BinaryReader& r, uint32_t usage);
  void Text(double x, double y, uint32_t options, const double* rect, const uint8_t* s, size_t n,
            const std::vector<double>& dx);
};

void TWmfPlayback::Bitmap(double x, double y, double w, double h, double sx, double sy, double sw, double sh,
                          uint32_t rop, const BinaryReader& r, uint32_t usage) {
  // The DIB is the rest of the record's parameters; if it decodes to no picture, nothing is drawn.
  const metafile::TRecordDib dib = metafile::DecodePackedDib(r.Current(), r.Remaining(), usage);
  if (!dib.Picture) return;
  p_.DrawBitmap(x, y, w, h, *dib.Picture, sx, metafile::SourceTop(dib, sy, sh), sw, sh, rop);
}

void TWmfPlayback::Text(double x, double y, uint32_t options, const double* rect, const uint8_t* s, size_t n,
                        const std::vector<double>& dx) {
  // The text is decoded with the charset of the font selected last, or 0 until one is selected.
  p_.ExtTextOut(x, y, options, rect, Decode8(s, n, charset_), dx);
}

void TWmfPlayback::Play(TRecord& rec) {
  BinaryReader& r = rec.Params;
  // Parameters are stored with the last argument first, so each case reads its values backwards: y
  // before x, bottom before top.
  auto s16 = [&] { return static_cast<double>(r.I16()); };
  switch (rec.Function) {
    // The placeable box (or the window) is mapped onto the whole picture
    // whatever mapping mode the file names, as the system's converter maps a
    // WMF into its picture: every mode draws as the anisotropic one, except
    // that the isotropic mode keeps its equal units.
    case kSetMapMode: p_.SetMapMode(r.U16() == mmIsotropic ? mmIsotropic : mmAnisotropic); break;
    case kSetWindowOrg: {
      // y is read into its own variable first, so the single s16() left in the argument list
      // cannot be swapped with it by the unspecified order in which arguments are evaluated.
      const double y = s16();
      p_.SetWindowOrg(s16(), y);
      break;
    }
    case kSetWindowExt: {
      const double y = s16();
      p_.SetWindowExt(s16(), y);
      break;
    }
    case kOffsetWindowOrg: {
      const double y = s16();
      p_.OffsetWindowOrg(s16(), y);
      break;
    }
    case kScaleWindowExt: {
      const double yd = s16(), yn = s16(), xd = s16();
      p_.ScaleWindowExt(s16(), xd, yn, yd);
      break;
    }
    // The viewport is the picture; the records that would move it are the
    // player's own business, as when the system plays a WMF into a picture.
    case kSetViewportOrg:
    case kSetViewportExt: break;
    // Only the low 24 bits of the colour are kept, here and in every other colour below.
    case kSetBkColor: p_.SetBkColor(r.U32() & 0xFFFFFF); break;
    case kSetTextColor: p_.SetTextColor(r.U32() & 0xFFFFFF); break;
    case kSetBkMode: p_.SetBkMode(r.U16()); break;
    case kSetPolyFillMode: p_.SetPolyFillMode(r.U16()); break;
    case kSetTextAlign: p_.SetTextAlign(r.U16()); break;
    case kSaveDC: p_.SaveDC(); break;
    case kRestoreDC: p_.RestoreDC(r.I16()); break;
    case kMoveTo: {
      const double y = s16();
      p_.MoveTo(s16(), y);
      break;
    }
    case kLineTo: {
      const double y = s16();
      p_.LineTo(s16(), y);
      break;
    }
    case kPolygon:
    case kPolyline: {
      const size_t n = r.U16();
      const std::vector<TMetaPoint> pts = Points(r, n);
      rec.Function == kPolygon ? p_.Polygon(pts) : p_.Polyline(pts);
      break;
    }
    case kPolyPolygon: {
      const size_t polygons = r.U16();
      // The polygon counts come first, one word each, and then all the points together; total is
      // their sum, so counts of 3 and 4 read 7 points.
      r.Require(polygons, 2);
      std::vector<uint32_t> counts(polygons);
      size_t total = 0;
      for (auto& c : counts) total += (c = r.U16());
      p_.PolyPolygon(Points(r, total), counts);
      break;
    }
    case kRectangle:
    case kEllipse:
    case kIntersectClipRect:
    case kExcludeClipRect: {
      const double b = s16(), rt = s16(), t = s16(), l = s16();
      if (rec.Function == kRectangle) p_.Rectangle(l, t, rt, b);
      if (rec.Function == kEllipse) p_.Ellipse(l, t, rt, b);
      if (rec.Function == kIntersectClipRect) p_.IntersectClipRect(l, t, rt, b);
      if (rec.Function == kExcludeClipRect) p_.ExcludeClipRect(l, t, rt, b);
      break;
    }
    case kRoundRect: {
      const double h = s16(), w = s16(), b = s16(), rt = s16(), t = s16(), l = s16();
      p_.RoundRect(l, t, rt, b, w, h);
      break;
    }
    case kArc:
    case kPie:
    case kChord: {
      const double ye = s16(), xe = s16(), ys = s16(), xs = s16(), b = s16(), rt = s16(), t = s16(), l = s16();
      if (rec.Function == kArc) p_.Arc(l, t, rt, b, xs, ys, xe, ye);
      if (rec.Function == kPie) p_.Pie(l, t, rt, b, xs, ys, xe, ye);
      if (rec.Function == kChord) p_.Chord(l, t, rt, b, xs, ys, xe, ye);
      break;
    }
    case kSetPixel: {
      const COLORREF c = r.U32() & 0xFFFFFF;
      const double y = s16();
      p_.SetPixel(s16(), y, c);
      break;
    }
    case kTextOut: {
      const size_t n = r.U16();
      // The string is padded to an even length: for n = 5, 3 words are required and 6 bytes are
      // skipped before y and x are read.
      r.Require((n + 1) / 2, 2);
      const uint8_t* s = r.Current();
      r.Skip((n + 1) & ~size_t{1});
      const double y = s16(), x = s16();
      Text(x, y, 0, nullptr, s, n, {});
      break;
    }
    case kExtTextOut: {
      const double y = s16(), x = s16();
      const size_t n = r.U16();
      const uint16_t options = r.U16();
      double rect[4];
      // Either option bit 2 or bit 4 brings a four-value rectangle after the options.
      const bool has_rect = (options & 6) != 0;
      if (has_rect)
        for (double& v : rect) v = s16();
      r.Require(n, 1);
      const uint8_t* s = r.Current();
      // The pad byte of an odd-length string is skipped only if it is there, so a record that ends
      // right after the text still reads.
      r.Skip(std::min(r.Remaining(), (n + 1) & ~size_t{1}));
      std::vector<double> dx;
      // The advances are optional: present when the record has room for them.
      if (r.Remaining() >= n * 2) {
        dx.resize(n);
        for (double& d : dx) d = s16();
      }
      Text(x, y, options, has_rect ? rect : nullptr, s, n, dx);
      break;
    }
    case kPatBlt: {
      const uint32_t rop = r.U32();
      const double h = s16(), w = s16(), y = s16(), x = s16();
      p_.PatBlt(x, y, w, h, rop);
      break;
    }
    case kDIBBitBlt: {
      // The function's high byte plus 3 is the size of the form without a bitmap: 9 + 3 = 12
      // words. A record of exactly that size carries an extra word, which is skipped, and is drawn
      // as a PatBlt; any other size is read as carrying a DIB after the destination.
      const bool has_bitmap = rec.Words != static_cast<uint32_t>((rec.Function >> 8) + 3);
      const uint32_t rop = r.U32();
      const double sy = s16(), sx = s16();
      if (!has_bitmap) r.Skip(2);
      const double h = s16(), w = s16(), y = s16(), x = s16();
      if (has_bitmap)
        Bitmap(x, y, w, h, sx, sy, w, h, rop, r, 0);
      else
        p_.PatBlt(x, y, w, h, rop);
      break;
    }
    case kDIBStretchBlt: {
      // The same rule applies here: 11 + 3 = 14 words means there is no bitmap.
      const bool has_bitmap = rec.Words != static_cast<uint32_t>((rec.Function >> 8) + 3);
      const uint32_t rop = r.U32();
      const double sh = s16(), sw = s16(), sy = s16(), sx = s16();
      if (!has_bitmap) r.Skip(2);
      const double h = s16(), w = s16(), y = s16(), x = s16();
      if (has_bitmap)
        Bitmap(x, y, w, h, sx, sy, sw, sh, rop, r, 0);
      else
        p_.PatBlt(x, y, w, h, rop);
      break;
    }
    case kStretchDIB: {
      const uint32_t rop = r.U32();
      const uint16_t usage = r.U16();
      const double sh = s16(), sw = s16(), sy = s16(), sx = s16(), h = s16(), w = s16(), y = s16(), x = s16();
      Bitmap(x, y, w, h, sx, sy, sw, sh, rop, r, usage);
      break;
    }
    case kSetDIBToDev: {
      const uint16_t usage = r.U16();
      r.Skip(4);  // scan lines: the whole DIB is drawn
      const double sy = s16(), sx = s16(), h = s16(), w = s16(), y = s16(), x = s16();
      Bitmap(x, y, w, h, sx, sy, w, h, 0x00CC0020, r, usage);
      break;
    }
    case kCreatePenIndirect: {
      TMetaPen pen;
      pen.Style = r.U16();
      pen.Width = r.I16();
      r.Skip(2);
      pen.Color = r.U32() & 0xFFFFFF;
      // Only a positive width makes the pen geometric.
      pen.Geometric = pen.Width > 0;
      // Forget runs before the create, so a charset left in the slot by a font does not carry over
      // to the pen that takes it.
      Forget(p_.FreeSlot());
      p_.CreatePen(p_.FreeSlot(), pen);
      break;
    }
    case kCreateBrushIndirect: {
      TMetaBrush brush;
      brush.Style = r.U16();
      brush.Color = r.U32() & 0xFFFFFF;
      brush.Hatch = r.U16();
      Forget(p_.FreeSlot());
      p_.CreateBrush(p_.FreeSlot(), brush);
      break;
    }
    case kDIBCreatePatternBrush: {
      const uint16_t style = r.U16(), usage = r.U16();
      const int slot = p_.FreeSlot();
      Forget(slot);
      const metafile::TRecordDib dib =
          style == 3 ? metafile::TRecordDib{} : metafile::DecodePackedDib(r.Current(), r.Remaining(), usage);
      if (dib.Picture)
        p_.CreateBrush(slot, TMetaBrush{5, clBlack, 0, dib.Picture});
      else
        p_.CreateOther(slot);
      break;
    }
    case kCreateFontIndirect: {
      TMetaFont font;
      font.Height = r.I16();
      r.Skip(2);  // width
      font.Escapement = r.I16();
      r.Skip(2);  // orientation
      font.Weight = r.I16();
      font.Italic = r.U8() != 0;
      font.Underline = r.U8() != 0;
      font.StrikeOut = r.U8() != 0;
      font.CharSet = r.U8();
      r.Skip(4);
      // The face name is at most 32 bytes, fewer if the record is shorter; it is decoded with the
      // font's own charset and then converted to UTF-8.
      const std::string face = r.Name(std::min<size_t>(32, r.Remaining()));
      font.Face = metafile::Utf8(Decode8(reinterpret_cast<const uint8_t*>(face.data()), face.size(), font.CharSet));
      const int slot = p_.FreeSlot();
      p_.CreateFont(slot, font);
      // The charset is recorded only for a real slot, so that selecting the slot later switches
      // text decoding to it.
      if (slot >= 0) font_charsets_[slot] = font.CharSet;
      break;
    }
    case kCreatePalette:
    case kCreatePatternBrush:
    case kCreateRegion:
      // Objects that are not kept still take a slot, so later SelectObject and DeleteObject
      // indices refer to the same slots the file means.
      Forget(p_.FreeSlot());
      p_.CreateOther(p_.FreeSlot());
      break;
    case kSelectObject: {
      const uint16_t slot = r.U16();
      p_.SelectObject(slot);
      // Selecting a pen, a brush or any other non-font object leaves charset_ unchanged.
      if (slot < font_charsets_.size() && font_charsets_[slot] >= 0) charset_ = font_charsets_[slot];
      break;
    }
    case kDeleteObject: p_.DeleteObject(r.U16()); break;
    // Regions are not kept (beyond a cheap clip), so selecting one changes nothing.
    case kSelectClipRegion: break;
    default: break;  // records that draw nothing we keep, or unknown ones
  }
}

}  // namespace

TBitmap PlayWmf(const uint8_t* data, size_t size) {
  const BinaryReader file(data, size);
  try {
    const TWmfHeader h = ReadHeader(file);
    double width = 0, height = 0, org_x = 0, org_y = 0, ext_x = 0, ext_y = 0;
    // The box may be given in either order, hence min and abs. Its size in file units divided by
    // Inch gives inches, which are multiplied by 96 pixels: a box 2880 wide at 1440 per inch is
    // 192 pixels wide.
    if (h.Placeable) {
      org_x = std::min(h.Left, h.Right);
      org_y = std::min(h.Top, h.Bottom);
      ext_x = std::abs(h.Right - h.Left);
      ext_y = std::abs(h.Bottom - h.Top);
      if (ext_x == 0 || ext_y == 0) Fail(msg::kMetafileEmptyBox);
      width = ext_x * 96.0 / h.Inch;
      height = ext_y * 96.0 / h.Inch;
    } else {
      // Without a box the origin stays at 0,0, and the first nonzero window extent becomes the
      // logical size.
      SizeFromWindow(file, h, width, height, ext_x, ext_y);
    }
    int w = 0, hgt = 0;
    metafile::PictureSize(width, height, w, hgt);
    TMetafilePlayer player(w, hgt);
    player.SetObjectTableSize(h.Objects);
    // Until the file sets its own window, the box (or the window extent
    // found first) covers the whole picture.
    player.SetMapMode(mmAnisotropic);
    player.SetWindowOrg(org_x, org_y);
    player.SetWindowExt(ext_x, ext_y);
    // Play ignores the viewport records, so this extent remains the whole picture for the entire
    // file.
    player.SetViewportExt(w, hgt);
    TWmfPlayback playback(player);
    ForEachRecord(file, h.Records, [&](TRecord& rec) {
      playback.Play(rec);
      // Playback stops as soon as the player reports that it can no longer draw.
      return player.CanDraw();
    });
    return player.TakeBitmap();
  } catch (const EBinaryOverrun&) {
    Fail(msg::kMetafileRecordShort);
  }
}

}  // namespace kestrane
