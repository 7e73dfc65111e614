// The EMF decoder: 32-bit records read into TMetafilePlayer's calls.
#include <algorithm>
#include <cmath>
#include <cstring>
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

// These are the record types the playback acts on; any other type, comments included, reaches
// Play's default and is skipped.
enum : uint32_t {
  kHeader = 1,
  kPolyBezier = 2,
  kPolygon = 3,
  kPolyline = 4,
  kPolyBezierTo = 5,
  kPolylineTo = 6,
  kPolyPolyline = 7,
  kPolyPolygon = 8,
  kSetWindowExtEx = 9,
  kSetWindowOrgEx = 10,
  kSetViewportExtEx = 11,
  kSetViewportOrgEx = 12,
  kEof = 14,
  kSetPixelV = 15,
  kSetMapMode = 17,
  kSetBkMode = 18,
  kSetPolyFillMode = 19,
  kSetTextAlign = 22,
  kSetTextColor = 24,
  kSetBkColor = 25,
  kMoveToEx = 27,
  kExcludeClipRect = 29,
  kIntersectClipRect = 30,
  kScaleViewportExtEx = 31,
  kScaleWindowExtEx = 32,
  kSaveDC = 33,
  kRestoreDC = 34,
  kSetWorldTransform = 35,
  kModifyWorldTransform = 36,
  kSelectObject = 37,
  kCreatePen = 38,
  kCreateBrushIndirect = 39,
  kDeleteObject = 40,
  kEllipse = 42,
  kRectangle = 43,
  kRoundRect = 44,
  kArc = 45,
  kChord = 46,
  kPie = 47,
  kCreatePalette = 49,
  kLineTo = 54,
  kArcTo = 55,
  kSetArcDirection = 57,
  kSetMiterLimit = 58,
  kBeginPath = 59,
  kEndPath = 60,
  kCloseFigure = 61,
  kFillPath = 62,
  kStrokeAndFillPath = 63,
  kStrokePath = 64,
  kSelectClipPath = 67,
  kAbortPath = 68,
  kExtSelectClipRgn = 75,
  kBitBlt = 76,
  kStretchBlt = 77,
  kSetDIBitsToDevice = 80,
  kStretchDIBits = 81,
  kExtCreateFontIndirectW = 82,
  kExtTextOutA = 83,
  kExtTextOutW = 84,
  kPolyBezier16 = 85,
  kPolygon16 = 86,
  kPolyline16 = 87,
  kPolyBezierTo16 = 88,
  kPolylineTo16 = 89,
  kPolyPolyline16 = 90,
  kPolyPolygon16 = 91,
  kCreateMonoBrush = 93,
  kCreateDIBPatternBrushPt = 94,
  kExtCreatePen = 95,
  kAlphaBlend = 114,
};

constexpr uint32_t kSignature = 0x464D4520;  // " EMF"
// This is the number of header bytes ReadHeader reads: type and size, bounds and frame, signature,
// counts, handles, reserved fields, and the device sizes in pixels and millimetres, 88 in all.
constexpr size_t kHeaderMinimum = 88;

// Holds the header fields playback needs: the frame in 0.01 mm, the reference device in pixels and
// millimetres, the object-table size, and the header record's own length, which is where the first
// drawing record starts.
struct TEmfHeader {
  int32_t FrameLeft = 0, FrameTop = 0, FrameRight = 0, FrameBottom = 0;
  int32_t DeviceX = 0, DeviceY = 0, MillimetresX = 0, MillimetresY = 0;
  int Handles = 0;
  size_t Size = 0;
};

// The type, signature, declared size and frame are all checked before any record is played. The
// reader is passed by value, so the caller's view stays at the start of the file.
TEmfHeader ReadHeader(BinaryReader r) {
  TEmfHeader h;
  // A file shorter than 88 bytes, or one whose first record is not a header, is refused as not a
  // metafile before any field is read.
  if (!r.Has(kHeaderMinimum) || r.U32() != kHeader) Fail(msg::kMetafileNotMetafile);
  const uint32_t size = r.U32();
  r.Skip(16);  // bounds
  h.FrameLeft = r.I32();
  h.FrameTop = r.I32();
  h.FrameRight = r.I32();
  h.FrameBottom = r.I32();
  if (r.U32() != kSignature) Fail(msg::kMetafileNotMetafile);
  // The declared size must cover the 88 bytes read, fit inside the file, and be a multiple of 4,
  // because PlayEmf starts walking records at this offset.
  if (size < kHeaderMinimum || size > r.Size() || size % 4 != 0) Fail(msg::kMetafileRecordPastEnd);
  r.Skip(12);  // version, bytes, records
  h.Handles = r.U16();
  r.Skip(14);  // reserved, description, palette entries
  h.DeviceX = r.I32();
  h.DeviceY = r.I32();
  h.MillimetresX = r.I32();
  h.MillimetresY = r.I32();
  h.Size = size;
  // The differences are taken in 64 bits so extreme frame values cannot overflow. A zero-sized or
  // inverted frame is refused, which keeps PlayEmf's divisions by the frame width and height away
  // from zero.
  if (int64_t{h.FrameRight} - h.FrameLeft <= 0 || int64_t{h.FrameBottom} - h.FrameTop <= 0)
    Fail(msg::kMetafileEmptyFrame);
  return h;
}

// The record's text as code points: UTF-16 for the wide records (pairs
// joined), bytes as Windows-1252 for the others.
std::u32string Decode16(BinaryReader r, size_t n) {
  // Reads n 16-bit units and joins surrogate pairs; for example, 0xD83D followed by 0xDE00 gives
  // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  std::u32string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = r.U16();
    // A high surrogate always consumes the next unit; if that unit is not a low surrogate, both
    // together become a single U+FFFD. The i + 1 < n test keeps the read within n units.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) {
      const char32_t low = r.U16();
      ++i;
      c = (low >= 0xDC00 && low < 0xE000) ? 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00) : 0xFFFD;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    out += c;
  }
  return out;
}

// Turns each record's fields into calls on the player; its only member is the player, so all
// drawing state lives in TMetafilePlayer.
class TEmfPlayback {
 public:
  explicit TEmfPlayback(TMetafilePlayer& player) : p_(player) {}
  // record: the whole record (type and size included), its offsets count
  // from its start.
  void Play(uint32_t type, const BinaryReader& record);

 private:
  // The player is held by reference, so it must outlive this playback object.
  TMetafilePlayer& p_;

  // Require is checked for count points of 4 bytes (16-bit) or 8 bytes before the vector is sized,
  // so a count the record cannot hold is refused before any allocation.
  static std::vector<TMetaPoint> Points(BinaryReader& r, size_t count, bool small) {
    r.Require(count, small ? 4 : 8);
    std::vector<TMetaPoint> pts(count);
    for (auto& pt : pts) {
      pt.X = small ? r.I16() : r.I32();
      pt.Y = small ? r.I16() : r.I32();
    }
    return pts;
  }
  // Reads the six 32-bit floats in record order: M11, M12, M21, M22, Dx, Dy.
  static TXForm Form(BinaryReader& r) {
    TXForm t;
    t.M11 = r.F32();
    t.M12 = r.F32();
    t.M21 = r.F32();
    t.M22 = r.F32();
    t.Dx = r.F32();
    t.Dy = r.F32();
    return t;
  }
  // The DIB a record points at (offsets and sizes from the record's start).
  static metafile::TRecordDib Dib(const BinaryReader& record, uint32_t off_bmi, uint32_t cb_bmi, uint32_t off_bits,
                                  uint32_t cb_bits, uint32_t usage) {
    // With a BITMAPINFO size of zero there is no DIB; callers test the result's Picture and find
    // none.
    if (cb_bmi == 0) return {};
    // Both views are cut from the record, so the offsets count from the record's start, not the
    // file's.
    const BinaryReader info = record.Sub(off_bmi, cb_bmi);
    const BinaryReader bits = record.Sub(off_bits, cb_bits);
    return metafile::DecodeDib(info.Data(), info.Size(), bits.Data(), bits.Size(), usage);
  }
  void Poly(uint32_t type, BinaryReader& r);
  void Text(bool wide, const BinaryReader& record, BinaryReader& r);
};

// Serves all fourteen poly types; each 16-bit variant shares the 32-bit path, reading its points
// as pairs of 16-bit coordinates.
void TEmfPlayback::Poly(uint32_t type, BinaryReader& r) {
  // The 16-bit types are numbered 85 to 91, above every 32-bit poly type, so a single comparison
  // separates them.
  const bool small = type >= kPolyBezier16;
  r.Skip(16);  // bounds
  if (type == kPolyPolyline || type == kPolyPolygon || type == kPolyPolyline16 || type == kPolyPolygon16) {
    // A poly-poly record gives the polygon count and the total point count, then one count per
    // polygon, then all the points.
    const uint32_t polygons = r.U32(), total = r.U32();
    // The per-polygon counts are checked as present before the counts vector is sized from
    // polygons.
    r.Require(polygons, 4);
    std::vector<uint32_t> counts(polygons);
    uint64_t sum = 0;
    // The sum is kept in 64 bits so that many 32-bit counts cannot wrap around to equal total; for
    // example, counts 3 and 4 with a total of 8 are refused as short.
    for (auto& c : counts) sum += (c = r.U32());
    if (sum != total) Fail(msg::kMetafileRecordShort);
    const std::vector<TMetaPoint> pts = Points(r, total, small);
    if (type == kPolyPolygon || type == kPolyPolygon16)
      p_.PolyPolygon(pts, counts);
    else
      p_.PolyPolyline(pts, counts);
    return;
  }
  // A single-list type reads one point count, then its points.
  const std::vector<TMetaPoint> pts = Points(r, r.U32(), small);
  // Maps each 16-bit type onto its 32-bit twin; for example, kPolygon16 gives 86 - 85 + 2 = 3,
  // which is kPolygon.
  switch (small ? type - kPolyBezier16 + kPolyBezier : type) {
    case kPolyBezier: p_.PolyBezier(pts); break;
    case kPolygon: p_.Polygon(pts); break;
    case kPolyline: p_.Polyline(pts); break;
    case kPolyBezierTo: p_.PolyBezierTo(pts); break;
    case kPolylineTo: p_.PolylineTo(pts); break;
    default: break;
  }
}

// Reads an ExtTextOut record in order: reference point, character count, string offset, options,
// rectangle and advance offset. It then passes the decoded text and any advances to the player.
void TEmfPlayback::Text(bool wide, const BinaryReader& record, BinaryReader& r) {
  r.Skip(16 + 12);  // bounds, graphics mode, scales
  const double x = r.I32(), y = r.I32();
  const uint32_t n = r.U32(), off_string = r.U32(), options = r.U32();
  double rect[4];
  for (double& v : rect) v = r.I32();
  const uint32_t off_dx = r.U32();
  // Glyph indices name glyphs of a font we may not have: nothing to draw.
  if (options & 0x10) return;
  // Wide text reads n 16-bit units at off_string; narrow text reads n bytes there.
  const std::u32string text = wide ? Decode16(record.Sub(off_string, uint64_t{n} * 2), n) : [&] {
    const BinaryReader s = record.Sub(off_string, n);
    std::u32string t;
    // Each byte becomes the code point with the same value; for example, 0xE9 gives U+00E9.
    for (size_t i = 0; i < n; ++i) t += static_cast<char32_t>(s.Data()[i]);
    return t;
  }();
  std::vector<double> dx;
  // The advance array is optional: an offset of zero, or n entries that do not fit in the record,
  // leaves dx empty instead of failing.
  if (off_dx != 0) {
    const uint64_t step = (options & 0x2000) ? 8 : 4;  // ETO_PDY: x and y advances
    if (record.Contains(off_dx, uint64_t{n} * step)) {
      BinaryReader d = record.Sub(off_dx, uint64_t{n} * step);
      dx.resize(n);
      for (double& v : dx) {
        // Only x advances are kept; when entries are 8 bytes, the y advance after each x is
        // skipped.
        v = d.I32();
        if (step == 8) d.Skip(4);
      }
    }
  }
  // The rectangle is passed only when option bit 0x2 or 0x4 is set; otherwise the player receives
  // null.
  p_.ExtTextOut(x, y, options, (options & 6) ? rect : nullptr, text, dx);
}

// Dispatches one record by type. r starts past the 8-byte type and size, while record keeps the
// DIB and string offsets counted from the record's start.
void TEmfPlayback::Play(uint32_t type, const BinaryReader& record) {
  BinaryReader r = record.At(8);
  // Signed 32-bit coordinates and sizes are widened to double for the player.
  auto i32 = [&] { return static_cast<double>(r.I32()); };
  switch (type) {
    case kPolyBezier:
    case kPolygon:
    case kPolyline:
    case kPolyBezierTo:
    case kPolylineTo:
    case kPolyPolyline:
    case kPolyPolygon:
    case kPolyBezier16:
    case kPolygon16:
    case kPolyline16:
    case kPolyBezierTo16:
    case kPolylineTo16:
    case kPolyPolyline16:
    case kPolyPolygon16: Poly(type, r); break;
    case kSetWindowExtEx: {
      // x is read into a local first because the evaluation order of function arguments is
      // unspecified; calling i32() twice within one call could swap x and y.
      const double x = i32();
      p_.SetWindowExt(x, i32());
      break;
    }
    case kSetWindowOrgEx: {
      const double x = i32();
      p_.SetWindowOrg(x, i32());
      break;
    }
    case kSetViewportExtEx: {
      const double x = i32();
      p_.SetViewportExt(x, i32());
      break;
    }
    case kSetViewportOrgEx: {
      const double x = i32();
      p_.SetViewportOrg(x, i32());
      break;
    }
    case kScaleViewportExtEx:
    case kScaleWindowExtEx: {
      // The comma-separated declarators are sequenced, unlike function arguments, so these read in
      // record order: xn, xd, yn, yd.
      const double xn = i32(), xd = i32(), yn = i32(), yd = i32();
      type == kScaleViewportExtEx ? p_.ScaleViewportExt(xn, xd, yn, yd) : p_.ScaleWindowExt(xn, xd, yn, yd);
      break;
    }
    case kSetPixelV: {
      const double x = i32(), y = i32();
      // Colours keep only their low 24 bits; the top byte is dropped.
      p_.SetPixel(x, y, r.U32() & 0xFFFFFF);
      break;
    }
    case kSetMapMode: p_.SetMapMode(static_cast<int>(r.U32())); break;
    case kSetBkMode: p_.SetBkMode(static_cast<int>(r.U32())); break;
    case kSetPolyFillMode: p_.SetPolyFillMode(static_cast<int>(r.U32())); break;
    case kSetTextAlign: p_.SetTextAlign(r.U32()); break;
    case kSetTextColor: p_.SetTextColor(r.U32() & 0xFFFFFF); break;
    case kSetBkColor: p_.SetBkColor(r.U32() & 0xFFFFFF); break;
    case kSetArcDirection: p_.SetArcDirection(static_cast<int>(r.U32())); break;
    case kSetMiterLimit: {
      // Written as an integer by the system, as a float by some writers.
      const uint32_t v = r.U32();
      float f;
      std::memcpy(&f, &v, 4);
      // Values below 0x10000 are taken as integers; larger values are read as float bits, with NaN
      // or infinity falling back to 10. For example, 0x40A00000 reads as 5.0.
      p_.SetMiterLimit(v < 0x10000 ? v : (std::isfinite(f) ? f : 10.0));
      break;
    }
    case kMoveToEx: {
      const double x = i32();
      p_.MoveTo(x, i32());
      break;
    }
    case kLineTo: {
      const double x = i32();
      p_.LineTo(x, i32());
      break;
    }
    case kExcludeClipRect:
    case kIntersectClipRect:
    case kRectangle:
    case kEllipse: {
      // The four rectangle-shaped records share one read of left, top, right and bottom, then call
      // the matching player method.
      const double l = i32(), t = i32(), rt = i32(), b = i32();
      if (type == kExcludeClipRect) p_.ExcludeClipRect(l, t, rt, b);
      if (type == kIntersectClipRect) p_.IntersectClipRect(l, t, rt, b);
      if (type == kRectangle) p_.Rectangle(l, t, rt, b);
      if (type == kEllipse) p_.Ellipse(l, t, rt, b);
      break;
    }
    case kRoundRect: {
      const double l = i32(), t = i32(), rt = i32(), b = i32(), w = i32(), h = i32();
      p_.RoundRect(l, t, rt, b, w, h);
      break;
    }
    case kArc:
    case kChord:
    case kPie:
    case kArcTo: {
      // The bounding box is followed by the start point and then the end point.
      const double l = i32(), t = i32(), rt = i32(), b = i32(), xs = i32(), ys = i32(), xe = i32(), ye = i32();
      if (type == kArc) p_.Arc(l, t, rt, b, xs, ys, xe, ye);
      if (type == kChord) p_.Chord(l, t, rt, b, xs, ys, xe, ye);
      if (type == kPie) p_.Pie(l, t, rt, b, xs, ys, xe, ye);
      if (type == kArcTo) p_.ArcTo(l, t, rt, b, xs, ys, xe, ye);
      break;
    }
    case kSaveDC: p_.SaveDC(); break;
    // The saved level is passed exactly as read, negative values included.
    case kRestoreDC: p_.RestoreDC(r.I32()); break;
    case kSetWorldTransform: p_.SetWorldTransform(Form(r)); break;
    case kModifyWorldTransform: {
      const TXForm t = Form(r);
      // The mode follows the six transform floats.
      p_.ModifyWorldTransform(t, static_cast<int>(r.U32()));
      break;
    }
    case kSelectObject: {
      // A set top bit names a stock object by its low 31 bits; other handles are used only when
      // below kMaxObjects, and larger ones are ignored.
      const uint32_t h = r.U32();
      if (h & 0x80000000u)
        p_.SelectStockObject(static_cast<int>(h & 0x7FFFFFFF));
      else if (h < static_cast<uint32_t>(TMetafilePlayer::kMaxObjects))
        p_.SelectObject(static_cast<int>(h));
      break;
    }
    case kDeleteObject: {
      const uint32_t h = r.U32();
      if (h < static_cast<uint32_t>(TMetafilePlayer::kMaxObjects)) p_.DeleteObject(static_cast<int>(h));
      break;
    }
    case kCreatePen: {
      // Each create record starts with its slot; a slot at or beyond kMaxObjects is still read
      // through, but no object is created.
      const uint32_t slot = r.U32();
      TMetaPen pen;
      pen.Style = r.U32();
      pen.Width = r.I32();
      r.Skip(4);
      pen.Color = r.U32() & 0xFFFFFF;
      // A pen with positive width is geometric; a width of zero or less is not.
      pen.Geometric = pen.Width > 0;
      if (slot < static_cast<uint32_t>(TMetafilePlayer::kMaxObjects)) p_.CreatePen(static_cast<int>(slot), pen);
      break;
    }
    case kExtCreatePen: {
      const uint32_t slot = r.U32();
      r.Skip(16);  // a pattern for the pen's brush: drawn with its colour
      TMetaPen pen;
      const uint32_t style = r.U32();
      const uint32_t width = r.U32();
      const uint32_t brush_style = r.U32();
      pen.Color = r.U32() & 0xFFFFFF;
      r.Skip(4);  // hatch
      const uint32_t entries = r.U32();
      // Bit 0x10000 of the style marks a geometric pen, and only such a pen keeps its width;
      // otherwise the width is 0.
      pen.Geometric = (style & 0x10000) != 0;
      // A brush style of 1 makes the pen style 5; any other pen keeps its style bits under the
      // mask 0xFF0F.
      pen.Style = brush_style == 1 ? 5 : (style & 0xFF0F);
      pen.Width = pen.Geometric ? static_cast<double>(width) : 0;
      // Up to 64 dash lengths are read. A longer list is not read at all, and the low four bits
      // are cleared from the pen style.
      if (entries <= 64) {
        r.Require(entries, 4);
        for (uint32_t i = 0; i < entries; ++i) pen.Dashes.push_back(r.U32());
      } else {
        pen.Style &= ~0x0Fu;
      }
      if (slot < static_cast<uint32_t>(TMetafilePlayer::kMaxObjects)) p_.CreatePen(static_cast<int>(slot), pen);
      break;
    }
    case kCreateBrushIndirect: {
      const uint32_t slot = r.U32();
      TMetaBrush brush;
      brush.Style = r.U32();
      brush.Color = r.U32() & 0xFFFFFF;
      brush.Hatch = r.U32();
      if (slot < static_cast<uint32_t>(TMetafilePlayer::kMaxObjects)) p_.CreateBrush(static_cast<int>(slot), brush);
      break;
    }
    case kCreateMonoBrush:
    case kCreateDIBPatternBrushPt: {
      const uint32_t slot = r.U32(), usage = r.U32();
      const uint32_t off_bmi = r.U32(), cb_bmi = r.U32(), off_bits = r.U32(), cb_bits = r.U32();
      // The slot is checked before the DIB is decoded, so an unusable slot costs no decoding.
      if (slot >= static_cast<uint32_t>(TMetafilePlayer::kMaxObjects)) break;
      const metafile::TRecordDib dib = Dib(record, off_bmi, cb_bmi, off_bits, cb_bits, usage);
      // A pattern that decodes becomes a style-5 brush carrying the picture; otherwise CreateOther
      // still fills the slot.
      if (dib.Picture)
        p_.CreateBrush(static_cast<int>(slot), TMetaBrush{5, clBlack, 0, dib.Picture});
      else
        p_.CreateOther(static_cast<int>(slot));
      break;
    }
    case kCreatePalette: {
      const uint32_t slot = r.U32();
      // None of the palette's entries are read; only CreateOther is called for the slot.
      if (slot < static_cast<uint32_t>(TMetafilePlayer::kMaxObjects)) p_.CreateOther(static_cast<int>(slot));
      break;
    }
    case kExtCreateFontIndirectW: {
      const uint32_t slot = r.U32();
      TMetaFont font;
      font.Height = r.I32();
      r.Skip(4);  // width
      font.Escapement = r.I32();
      r.Skip(4);  // orientation
      font.Weight = r.I32();
      // Italic, underline and strike-out are one byte each, and any nonzero value sets them.
      font.Italic = r.U8() != 0;
      font.Underline = r.U8() != 0;
      font.StrikeOut = r.U8() != 0;
      font.CharSet = r.U8();
      r.Skip(4);
      // The face name is at most 32 UTF-16 units, fewer if the record ends sooner, and it is cut
      // at its first NUL.
      std::u32string face = Decode16(r, std::min<size_t>(32, r.Remaining() / 2));
      face.erase(std::find(face.begin(), face.end(), U'\0'), face.end());
      font.Face = metafile::Utf8(face);
      if (slot < static_cast<uint32_t>(TMetafilePlayer::kMaxObjects)) p_.CreateFont(static_cast<int>(slot), font);
      break;
    }
    case kBeginPath: p_.BeginPath(); break;
    case kEndPath: p_.EndPath(); break;
    case kCloseFigure: p_.CloseFigure(); break;
    case kFillPath: p_.FillPath(); break;
    case kStrokeAndFillPath: p_.StrokeAndFillPath(); break;
    case kStrokePath: p_.StrokePath(); break;
    case kAbortPath: p_.AbortPath(); break;
    case kSelectClipPath: p_.SelectClipPath(static_cast<int>(r.U32())); break;
    case kExtSelectClipRgn: {
      // bytes is the size of the region data after mode; below 32 it holds no rectangles, and an
      // empty corner list is passed along with the mode.
      const uint32_t bytes = r.U32(), mode = r.U32();
      std::vector<TMetaPoint> corners;
      if (bytes >= 32) {
        // The region view starts at the current position and spans bytes, which bounds the
        // rectangle reads to the region data.
        BinaryReader data = r.Sub(r.Position(), bytes);
        data.Skip(8);
        const uint32_t count = data.U32();
        // The rectangle count sits 8 bytes into the region, and the rectangles start 20 bytes
        // after the count.
        data.Skip(20);
        data.Require(count, 16);
        // Each 16-byte rectangle becomes two corner points, top-left then bottom-right; for
        // example, a count of 3 gives six points.
        corners.resize(size_t{count} * 2);
        for (auto& c : corners) {
          c.X = data.I32();
          c.Y = data.I32();
        }
      }
      p_.SelectClipRects(corners, static_cast<int>(mode));
      break;
    }
    case kBitBlt:
    case kStretchBlt:
    case kAlphaBlend: {
      r.Skip(16);
      const double x = i32(), y = i32(), w = i32(), h = i32();
      const uint32_t rop = r.U32();
      const double sx = i32(), sy = i32();
      r.Skip(24 + 4);  // the source's transform and background colour
      const uint32_t usage = r.U32(), off_bmi = r.U32(), cb_bmi = r.U32(), off_bits = r.U32(), cb_bits = r.U32();
      double sw = w, sh = h;
      // Only StretchBlt and AlphaBlend carry a source width and height after the DIB fields;
      // BitBlt uses the destination size for the source.
      if (type != kBitBlt) {
        sw = i32();
        sh = i32();
      }
      const metafile::TRecordDib dib = Dib(record, off_bmi, cb_bmi, off_bits, cb_bits, usage);
      // The blend function of AlphaBlend is no raster operation: drawn as a copy.
      const uint32_t op = type == kAlphaBlend ? 0x00CC0020 : rop;
      // A record without bitmap info is a pattern fill with its own raster operation; a DIB that
      // fails to decode draws nothing.
      if (cb_bmi == 0)
        p_.PatBlt(x, y, w, h, rop);
      else if (dib.Picture)
        p_.DrawBitmap(x, y, w, h, *dib.Picture, sx, metafile::SourceTop(dib, sy, sh), sw, sh, op);
      break;
    }
    case kStretchDIBits: {
      r.Skip(16);
      // StretchDIBits gives the source rectangle before the DIB offsets, and the destination size
      // after usage and the raster operation.
      const double x = i32(), y = i32(), sx = i32(), sy = i32(), sw = i32(), sh = i32();
      const uint32_t off_bmi = r.U32(), cb_bmi = r.U32(), off_bits = r.U32(), cb_bits = r.U32();
      const uint32_t usage = r.U32(), rop = r.U32();
      const double w = i32(), h = i32();
      const metafile::TRecordDib dib = Dib(record, off_bmi, cb_bmi, off_bits, cb_bits, usage);
      if (dib.Picture) p_.DrawBitmap(x, y, w, h, *dib.Picture, sx, metafile::SourceTop(dib, sy, sh), sw, sh, rop);
      break;
    }
    case kSetDIBitsToDevice: {
      r.Skip(16);
      const double x = i32(), y = i32(), sx = i32(), sy = i32(), sw = i32(), sh = i32();
      const uint32_t off_bmi = r.U32(), cb_bmi = r.U32(), off_bits = r.U32(), cb_bits = r.U32();
      const uint32_t usage = r.U32();
      const metafile::TRecordDib dib = Dib(record, off_bmi, cb_bmi, off_bits, cb_bits, usage);
      if (dib.Picture)
        p_.DrawBitmap(x, y, sw, sh, *dib.Picture, sx, metafile::SourceTop(dib, sy, sh), sw, sh, 0x00CC0020);
      break;
    }
    case kExtTextOutA:
    case kExtTextOutW: Text(type == kExtTextOutW, record, r); break;
    // Comments (EMF+ records among them) are passed over: the EMF records
    // beside them draw the picture.
    default: break;
  }
}

}  // namespace

// Reads the header, sizes the picture from the frame, and maps reference-device pixels onto it. It
// then plays records in order until EOF, the end of the data, or CanDraw turning false, and
// returns whatever was drawn.
TBitmap PlayEmf(const uint8_t* data, size_t size) {
  const BinaryReader file(data, size);
  try {
    const TEmfHeader h = ReadHeader(file);
    // The frame, in 0.01 mm, gives the picture its size at 96 dpi.
    const double frame_w = double(h.FrameRight) - h.FrameLeft, frame_h = double(h.FrameBottom) - h.FrameTop;
    int w = 0, hgt = 0;
    // For example, a frame of 25400 by 12700 hundredths of a millimetre gives 960 by 480 before
    // PictureSize settles the final size.
    metafile::PictureSize(frame_w * 96 / 2540, frame_h * 96 / 2540, w, hgt);
    TMetafilePlayer player(w, hgt);
    // The header's handle count sizes the player's object table before any create record arrives.
    player.SetObjectTableSize(h.Handles);
    // Reference-device pixels to 0.01 mm, then the frame onto the picture,
    // as the system's player maps the frame onto its target rectangle. A
    // header without a usable device is taken as a 96 dpi screen.
    const bool device = h.DeviceX > 0 && h.DeviceY > 0 && h.MillimetresX > 0 && h.MillimetresY > 0;
    // This is millimetres per device pixel; for example, 1024 px across 320 mm gives 0.3125, and
    // 25.4 / 96 is the 96 dpi fallback.
    const double mm_per_px_x = device ? double(h.MillimetresX) / h.DeviceX : 25.4 / 96;
    const double mm_per_px_y = device ? double(h.MillimetresY) / h.DeviceY : 25.4 / 96;
    // The player receives the inverse, pixels per millimetre.
    player.SetDeviceResolution(1 / mm_per_px_x, 1 / mm_per_px_y);
    TXForm to_picture;
    // Device pixels become 0.01 mm (100 times mm_per_px), then picture pixels (w over the frame
    // width); for example, 100 * 0.3125 * 960 / 25400 is about 1.18.
    to_picture.M11 = 100 * mm_per_px_x * w / frame_w;
    to_picture.M22 = 100 * mm_per_px_y * hgt / frame_h;
    // The offsets move the frame's top-left corner to the picture's origin, in picture pixels.
    to_picture.Dx = -double(h.FrameLeft) * w / frame_w;
    to_picture.Dy = -double(h.FrameTop) * hgt / frame_h;
    player.SetDeviceToPicture(to_picture);

    TEmfPlayback playback(player);
    // Records begin right after the header record, at its declared size.
    size_t at = h.Size;
    while (at < file.Size() && player.CanDraw()) {
      BinaryReader head = file.At(at);
      if (!head.Has(8)) Fail(msg::kMetafileRecordPastEnd);
      const uint32_t type = head.U32(), bytes = head.U32();
      // Each record must be at least its 8-byte head, a multiple of 4, and inside the file; a size
      // of 0 would otherwise revisit the same offset forever.
      if (bytes < 8 || bytes % 4 != 0 || bytes > head.Size()) Fail(msg::kMetafileRecordPastEnd);
      // The EOF record ends playback, and any bytes after it are ignored.
      if (type == kEof) break;
      // Play receives a view of exactly this record, so its field reads cannot reach into the next
      // record.
      playback.Play(type, file.Sub(at, bytes));
      at += bytes;
    }
    return player.TakeBitmap();
  } catch (const EBinaryOverrun&) {
    // A read past any view's end, in the header or in a record, becomes the metafile's
    // short-record error.
    Fail(msg::kMetafileRecordShort);
  }
}

}  // namespace kestrane
