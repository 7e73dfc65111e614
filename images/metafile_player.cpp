/*
 * Plays metafile drawing calls onto a cairo image surface. A point's logical coordinates pass
 * through the world transform, the page-to-device mapping of the current map mode and then
 * device_to_picture_ to become picture pixels. Figures are built as a cairo path that Finish fills
 * with the brush and strokes with the pen. Between BeginPath and EndPath they are instead kept as
 * a recorded path, which FillPath, StrokePath or SelectClipPath later use once. Create* calls fill
 * a slot table of pens, brushes and fonts, SelectObject copies one into the state, and
 * SaveDC/RestoreDC stack that state together with cairo's own. Each drawing call spends from a
 * work budget sized from the picture's area, and TakeBitmap turns the premultiplied surface into a
 * plain 32-bit bitmap.
 */
#include "images/metafile_player.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/graphic_messages.h"
#include "core/hooks.h"
#include "images/metafile_records.h"

namespace kestrane {

// ---------------------------------------------------------------- transforms

TXForm TXForm::Then(const TXForm& n) const {
  // Points are row vectors (x' = x*M11 + y*M21 + Dx). This transform applies first and n second,
  // so a.Then(b) maps p to b(a(p)).
  TXForm r;
  r.M11 = M11 * n.M11 + M12 * n.M21;
  r.M12 = M11 * n.M12 + M12 * n.M22;
  r.M21 = M21 * n.M11 + M22 * n.M21;
  r.M22 = M21 * n.M12 + M22 * n.M22;
  r.Dx = Dx * n.M11 + Dy * n.M21 + n.Dx;
  r.Dy = Dx * n.M12 + Dy * n.M22 + n.Dy;
  return r;
}

bool TXForm::Invertible() const {
  // A determinant near zero means the mapping flattens the plane and could not be undone;
  // non-finite offsets are refused as well.
  const double det = M11 * M22 - M12 * M21;
  return std::isfinite(det) && std::fabs(det) > 1e-12 && std::isfinite(Dx) && std::isfinite(Dy);
}

namespace {

constexpr double kPi = std::numbers::pi;
// Device coordinates are kept within cairo's fixed-point range; a point
// further out is drawn at the edge of that range.
constexpr double kFar = 1 << 22;
// Glyphs larger than this many pixels are drawn as filled outlines.
constexpr double kLargeGlyph = 256;

// NaN and infinities become 0, and any other value is held within plus or minus kFar (4194304).
double Clamp(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -kFar, kFar);
}

void SetColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0);
}

// An opaque cairo surface with the bitmap's pixels; nullptr for an empty one.
cairo_surface_t* SurfaceOf(const TBitmap& picture) {
  if (picture.GetEmpty()) return nullptr;
  TBitmap b(picture);
  b.SetPixelFormat(pf32bit);
  const int w = b.GetWidth(), h = b.GetHeight();
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int y = 0; y < h; ++y) {
    const uint8_t* in = b.ScanLine(y);
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < w; ++x)
      out[x] = 0xFF000000u | (uint32_t{in[4 * x + 2]} << 16) | (uint32_t{in[4 * x + 1]} << 8) | in[4 * x];
  }
  cairo_surface_mark_dirty(s);
  return s;
}

// The six hatch styles as 8 x 8 masks, one byte a row (bit 7 the left pixel).
constexpr uint8_t kHatches[6][8] = {
    {0, 0, 0, 0, 0xFF, 0, 0, 0},                       // HS_HORIZONTAL
    {0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x08, 0x08, 0x08, 0x08, 0xFF, 0x08, 0x08, 0x08},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

cairo_surface_t* HatchSurface(uint32_t hatch, COLORREF color, bool opaque, COLORREF background) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  // If creation fails, cairo's error surface is returned as it is; the caller still destroys it.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return s;
  cairo_surface_flush(s);
  uint8_t* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  auto argb = [](COLORREF c) {
    return 0xFF000000u | (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
  };
  // A hatch value above 5 uses the last mask.
  const uint8_t* rows = kHatches[std::min<uint32_t>(hatch, 5)];
  for (int y = 0; y < 8; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(data + y * stride);
    // 0x80 >> x tests column x. Clear bits take the background colour when it is opaque, and
    // otherwise stay fully transparent (0).
    for (int x = 0; x < 8; ++x) out[x] = (rows[y] & (0x80 >> x)) ? argb(color) : (opaque ? argb(background) : 0u);
  }
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace

// ---------------------------------------------------------------- set-up

struct TMetafilePlayer::TObject {
  enum { Pen, Brush, Font, Other } Kind = Other;
  TMetaPen PenValue;
  TMetaBrush BrushValue;
  TMetaFont FontValue;
};

struct TMetafilePlayer::TCairo {
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
  cairo_path_t* Path = nullptr;  // the last path ended, device space
  // Released in the reverse order of creation: the path, then the context, then the surface the
  // context draws on.
  ~TCairo() {
    if (Path) cairo_path_destroy(Path);
    if (Cr) cairo_destroy(Cr);
    if (Surface) cairo_surface_destroy(Surface);
  }
};

TMetafilePlayer::TMetafilePlayer(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), cairo_(std::make_unique<TCairo>()) {
  cairo_->Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, height_);
  if (cairo_surface_status(cairo_->Surface) != CAIRO_STATUS_SUCCESS) throw EOutOfResources(msg::kOutOfResources);
  cairo_->Cr = cairo_create(cairo_->Surface);
  cairo_set_fill_rule(cairo_->Cr, CAIRO_FILL_RULE_EVEN_ODD);
  // Drawing work is bounded by a multiple of the picture's area (a real
  // file paints its picture a few times over), so that a
  // small file of many large fills cannot keep the reader busy for minutes.
  budget_ = int64_t{16} * width_ * height_ + (int64_t{1} << 24);
}

TMetafilePlayer::~TMetafilePlayer() = default;

void TMetafilePlayer::SetDeviceToPicture(const TXForm& transform) {
  // A transform that cannot be inverted is ignored, and the previous mapping stays.
  if (transform.Invertible()) device_to_picture_ = transform;
}

void TMetafilePlayer::SetDeviceResolution(double x_per_mm, double y_per_mm) {
  if (std::isfinite(x_per_mm) && x_per_mm > 0) device_per_mm_x_ = x_per_mm;
  if (std::isfinite(y_per_mm) && y_per_mm > 0) device_per_mm_y_ = y_per_mm;
}

void TMetafilePlayer::SetObjectTableSize(int slots) {
  objects_.clear();
  // The count is clamped to 0..kMaxObjects, and every object held before is dropped.
  objects_.resize(static_cast<size_t>(std::clamp(slots, 0, kMaxObjects)));
}

// ---------------------------------------------------------------- mapping

void TMetafilePlayer::SetMapMode(int mode) {
  // A value outside the known modes leaves the map mode as it was.
  if (mode >= mmText && mode <= mmAnisotropic) state_.MapMode = mode;
}
void TMetafilePlayer::SetWindowOrg(double x, double y) { state_.WindowOrg = {x, y}; }
void TMetafilePlayer::SetViewportOrg(double x, double y) { state_.ViewportOrg = {x, y}; }
// A zero extent is refused, as the system refuses it.
void TMetafilePlayer::SetWindowExt(double x, double y) {
  if (x != 0 && y != 0 && std::isfinite(x) && std::isfinite(y)) state_.WindowExt = {x, y};
}
void TMetafilePlayer::SetViewportExt(double x, double y) {
  if (x != 0 && y != 0 && std::isfinite(x) && std::isfinite(y)) state_.ViewportExt = {x, y};
}
void TMetafilePlayer::OffsetWindowOrg(double dx, double dy) {
  state_.WindowOrg.X += dx;
  state_.WindowOrg.Y += dy;
}
void TMetafilePlayer::OffsetViewportOrg(double dx, double dy) {
  state_.ViewportOrg.X += dx;
  state_.ViewportOrg.Y += dy;
}
void TMetafilePlayer::ScaleWindowExt(double xn, double xd, double yn, double yd) {
  // A zero denominator is ignored. The product goes through SetWindowExt, so a zero or non-finite
  // result is refused as well.
  if (xd != 0 && yd != 0) SetWindowExt(state_.WindowExt.X * xn / xd, state_.WindowExt.Y * yn / yd);
}
void TMetafilePlayer::ScaleViewportExt(double xn, double xd, double yn, double yd) {
  if (xd != 0 && yd != 0) SetViewportExt(state_.ViewportExt.X * xn / xd, state_.ViewportExt.Y * yn / yd);
}

void TMetafilePlayer::SetWorldTransform(const TXForm& t) {
  if (t.Invertible()) state_.World = t;
}

// Mode 1 resets to the identity, 2 applies t before the current world transform, 3 applies it
// after, and 4 replaces it. Any other mode, or a result that cannot be inverted, leaves the
// transform unchanged.
void TMetafilePlayer::ModifyWorldTransform(const TXForm& t, int mode) {
  TXForm r = state_.World;
  switch (mode) {
    case 1: r = TXForm(); break;
    case 2: r = t.Then(state_.World); break;
    case 3: r = state_.World.Then(t); break;
    case 4: r = t; break;
    default: return;
  }
  if (r.Invertible()) state_.World = r;
}

TXForm TMetafilePlayer::PageToDevice() const {
  const TState& s = state_;
  double sx = 1, sy = 1;
  switch (s.MapMode) {
    // The fixed modes convert their physical unit into device units and negate y, so y grows
    // upwards on the page. With 4 device units per mm, for example, one LoMetric unit (0.1 mm) is
    // 0.4 device units.
    case mmLoMetric: sx = 0.1 * device_per_mm_x_, sy = -0.1 * device_per_mm_y_; break;
    case mmHiMetric: sx = 0.01 * device_per_mm_x_, sy = -0.01 * device_per_mm_y_; break;
    case mmLoEnglish: sx = 0.254 * device_per_mm_x_, sy = -0.254 * device_per_mm_y_; break;
    case mmHiEnglish: sx = 0.0254 * device_per_mm_x_, sy = -0.0254 * device_per_mm_y_; break;
    // A twip is 1/1440 inch, or 25.4/1440 mm.
    case mmTwips: sx = 25.4 / 1440 * device_per_mm_x_, sy = -25.4 / 1440 * device_per_mm_y_; break;
    case mmIsotropic:
    case mmAnisotropic:
      // The setters refuse zero extents, so these divisions never divide by zero.
      sx = s.ViewportExt.X / s.WindowExt.X;
      sy = s.ViewportExt.Y / s.WindowExt.Y;
      if (s.MapMode == mmIsotropic) {
        // Equal units on both axes: the larger scale shrinks to the smaller.
        const double m = std::min(std::fabs(sx), std::fabs(sy));
        // For example, sx = 2 and sy = -3 give m = 2, so sx = 2 and sy = -2 and each axis keeps
        // its sign.
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  TXForm t;
  t.M11 = sx;
  t.M22 = sy;
  // The window origin lands on the viewport origin. For example, window origin 100, viewport
  // origin 0 and sx = 0.5 map x = 100 to 0 and x = 300 to 100.
  t.Dx = s.ViewportOrg.X - s.WindowOrg.X * sx;
  t.Dy = s.ViewportOrg.Y - s.WindowOrg.Y * sy;
  return t;
}

// The world transform applies first, then the page mapping, then the device-to-picture mapping.
TXForm TMetafilePlayer::LogicalToPicture() const { return state_.World.Then(PageToDevice()).Then(device_to_picture_); }

TMetaPoint TMetafilePlayer::ToPicture(double x, double y) const {
  const TXForm t = LogicalToPicture();
  return {Clamp(x * t.M11 + y * t.M21 + t.Dx), Clamp(x * t.M12 + y * t.M22 + t.Dy)};
}

void TMetafilePlayer::SaveDC() {
  // Saves beyond kMaxSavedStates are only counted, so a later RestoreDC still finds the levels it
  // expects.
  if (static_cast<int>(saved_.size()) >= kMaxSavedStates) {
    ++ignored_saves_;
    return;
  }
  saved_.push_back(state_);
  cairo_save(cairo_->Cr);
}

void TMetafilePlayer::RestoreDC(int n) {
  // A negative n pops |n| levels. A positive n names an absolute level, reached from depth D by
  // popping D - n + 1; for example, depth 3 and n = 2 pop 2. Zero and out-of-range requests do
  // nothing.
  int pops = n < 0 ? -n : static_cast<int>(saved_.size()) + ignored_saves_ - n + 1;
  if (n == 0 || pops <= 0 || pops > static_cast<int>(saved_.size()) + ignored_saves_) return;
  // States past the ceiling were never kept; restoring them restores nothing.
  const int ignored = std::min(pops, ignored_saves_);
  ignored_saves_ -= ignored;
  pops -= ignored;
  // Each stored state was pushed together with a cairo_save, so restoring it also brings back the
  // clip and the other cairo settings.
  for (; pops > 0; --pops) {
    state_ = saved_.back();
    saved_.pop_back();
    cairo_restore(cairo_->Cr);
  }
}

// ---------------------------------------------------------------- objects

int TMetafilePlayer::FreeSlot() const {
  // Answers the lowest empty slot, or -1 when every slot is taken.
  for (size_t i = 0; i < objects_.size(); ++i)
    if (!objects_[i]) return static_cast<int>(i);
  return -1;
}

void TMetafilePlayer::CreatePen(int slot, const TMetaPen& pen) {
  // Out-of-range slots are ignored, and an object already in the slot is replaced.
  if (slot < 0 || slot >= static_cast<int>(objects_.size())) return;
  objects_[slot] = std::make_unique<TObject>();
  objects_[slot]->Kind = TObject::Pen;
  objects_[slot]->PenValue = pen;
}

void TMetafilePlayer::CreateBrush(int slot, const TMetaBrush& brush) {
  if (slot < 0 || slot >= static_cast<int>(objects_.size())) return;
  objects_[slot] = std::make_unique<TObject>();
  objects_[slot]->Kind = TObject::Brush;
  objects_[slot]->BrushValue = brush;
}

void TMetafilePlayer::CreateFont(int slot, const TMetaFont& font) {
  if (slot < 0 || slot >= static_cast<int>(objects_.size())) return;
  objects_[slot] = std::make_unique<TObject>();
  objects_[slot]->Kind = TObject::Font;
  objects_[slot]->FontValue = font;
}

void TMetafilePlayer::CreateOther(int slot) {
  if (slot < 0 || slot >= static_cast<int>(objects_.size())) return;
  // An object of kind Other takes the slot so that later deletes and selects of that slot find
  // something; selecting it changes nothing.
  objects_[slot] = std::make_unique<TObject>();
}

void TMetafilePlayer::SelectObject(int slot) {
  // Selecting an empty slot or an object of kind Other leaves the state unchanged.
  if (slot < 0 || slot >= static_cast<int>(objects_.size()) || !objects_[slot]) return;
  const TObject& o = *objects_[slot];
  if (o.Kind == TObject::Pen) state_.Pen = o.PenValue;
  if (o.Kind == TObject::Brush) state_.Brush = o.BrushValue;
  if (o.Kind == TObject::Font) state_.Font = o.FontValue;
}

void TMetafilePlayer::SelectStockObject(int index) {
  // Indices 0..4 give solid brushes from white to black. Index 5 gives a style-1 brush, which
  // FillWithBrush does not draw. Index 8 gives a style-5 pen, which StrokeWithPen does not draw.
  // Of 10..17, every index but 15 resets the font to its default.
  static constexpr COLORREF kBrushes[5] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
  if (index >= 0 && index <= 4) state_.Brush = TMetaBrush{0, kBrushes[index], 0, nullptr};
  if (index == 5) state_.Brush = TMetaBrush{1, clWhite, 0, nullptr};
  if (index == 18) state_.Brush = TMetaBrush{0, clWhite, 0, nullptr};
  if (index == 6) state_.Pen = TMetaPen{0, 0, clWhite, false, {}};
  if (index == 7 || index == 19) state_.Pen = TMetaPen{0, 0, clBlack, false, {}};
  if (index == 8) state_.Pen = TMetaPen{5, 0, clBlack, false, {}};
  if (index >= 10 && index <= 17 && index != 15) state_.Font = TMetaFont{};
}

void TMetafilePlayer::DeleteObject(int slot) {
  if (slot >= 0 && slot < static_cast<int>(objects_.size())) objects_[slot].reset();
}

// ---------------------------------------------------------------- paths

void TMetafilePlayer::AddPolyline(const std::vector<TMetaPoint>& points, size_t first, size_t count, bool close,
                                  bool move) {
  cairo_t* cr = cairo_->Cr;
  const TXForm t = LogicalToPicture();
  // The loop also stops at the end of points, so a count reaching past it draws only the points
  // that exist.
  for (size_t i = 0; i < count && first + i < points.size(); ++i) {
    const TMetaPoint& p = points[first + i];
    const double x = Clamp(p.X * t.M11 + p.Y * t.M21 + t.Dx), y = Clamp(p.X * t.M12 + p.Y * t.M22 + t.Dy);
    // The first point starts a new subpath when move is set or no current point exists. Otherwise
    // it joins the current figure; LineTo relies on this inside a path bracket.
    if (i == 0 && (move || !cairo_has_current_point(cr)))
      cairo_move_to(cr, x, y);
    else
      cairo_line_to(cr, x, y);
  }
  if (close && count > 0) cairo_close_path(cr);
}

void TMetafilePlayer::AddBeziers(const std::vector<TMetaPoint>& points, bool move) {
  cairo_t* cr = cairo_->Cr;
  size_t i = 0;
  // With move set, the first point starts the curve and groups of three follow. Without it, the
  // curve continues from cairo's current point, or else from the current position.
  if (move) {
    if (points.empty()) return;
    const TMetaPoint p = ToPicture(points[0].X, points[0].Y);
    cairo_move_to(cr, p.X, p.Y);
    i = 1;
  } else if (!cairo_has_current_point(cr)) {
    const TMetaPoint p = ToPicture(state_.Position.X, state_.Position.Y);
    cairo_move_to(cr, p.X, p.Y);
  }
  // Points left over that do not make a whole group of three are ignored.
  for (; i + 3 <= points.size(); i += 3) {
    const TMetaPoint a = ToPicture(points[i].X, points[i].Y), b = ToPicture(points[i + 1].X, points[i + 1].Y),
                     c = ToPicture(points[i + 2].X, points[i + 2].Y);
    cairo_curve_to(cr, a.X, a.Y, b.X, b.Y, c.X, c.Y);
  }
}

// kind: 0 arc, 1 chord, 2 pie, 3 whole ellipse. The arc is built from Bezier
// pieces in logical space, so any mapping (even a sheared world transform)
// carries it as the system carries it.
void TMetafilePlayer::AddEllipseArc(double left, double top, double right, double bottom, double xs, double ys,
                                    double xe, double ye, int kind, bool move) {
  cairo_t* cr = cairo_->Cr;
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double rx = std::fabs(right - left) / 2, ry = std::fabs(bottom - top) / 2;
  // A box of zero or non-finite size draws nothing, and this also keeps the divisions by rx and ry
  // below from failing.
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) return;
  double a0 = 0, sweep = -2 * kPi;
  if (kind != 3) {
    // Angles are taken after dividing by the radii, so the start and end points need not lie on
    // the ellipse; only their direction from the centre counts.
    a0 = std::atan2((ys - cy) / ry, (xs - cx) / rx);
    const double a1 = std::atan2((ye - cy) / ry, (xe - cx) / rx);
    // With y downwards, counter-clockwise on the page is the falling angle.
    sweep = a1 - a0;
    // The sweep ends up in [-2π, 0) counter-clockwise or (0, 2π] clockwise. Equal start and end
    // angles give a sweep of 0, which becomes a full turn.
    if (!state_.Clockwise) {
      while (sweep >= 0) sweep -= 2 * kPi;
    } else {
      while (sweep <= 0) sweep += 2 * kPi;
    }
  }
  if (!std::isfinite(a0) || !std::isfinite(sweep)) return;
  auto at = [&](double a) { return ToPicture(cx + rx * std::cos(a), cy + ry * std::sin(a)); };
  const TMetaPoint start = at(a0);
  // A pie starts with a line from the centre to the arc's start, and the close at the end returns
  // to the centre.
  if (kind == 2) {
    const TMetaPoint c = ToPicture(cx, cy);
    cairo_move_to(cr, c.X, c.Y);
    cairo_line_to(cr, start.X, start.Y);
  } else if (move || !cairo_has_current_point(cr)) {
    cairo_move_to(cr, start.X, start.Y);
  } else {
    cairo_line_to(cr, start.X, start.Y);
  }
  // Each piece covers at most a quarter turn; a full turn, for example, gives 4 pieces. The 1e-9
  // keeps an exact quarter from rounding up to 2 pieces.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(sweep) / (kPi / 2) - 1e-9)));
  const double step = sweep / pieces;
  // The control-point distance for a circular arc piece of angle step is 4/3 tan(step/4), about
  // 0.5523 for a quarter turn.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  for (int i = 0; i < pieces; ++i) {
    const double a = a0 + i * step, b = a + step;
    const TMetaPoint p1 =
        ToPicture(cx + rx * (std::cos(a) - k * std::sin(a)), cy + ry * (std::sin(a) + k * std::cos(a)));
    const TMetaPoint p2 =
        ToPicture(cx + rx * (std::cos(b) + k * std::sin(b)), cy + ry * (std::sin(b) - k * std::cos(b)));
    const TMetaPoint p3 = at(b);
    cairo_curve_to(cr, p1.X, p1.Y, p2.X, p2.Y, p3.X, p3.Y);
  }
  // A chord closes straight back to the arc's start, and a pie closes back to the centre.
  if (kind != 0) cairo_close_path(cr);
}

void TMetafilePlayer::AddRoundRect(double l, double t, double r, double b, double w, double h) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  // Each corner radius is half the given w or h, capped at half the box, so the rounded corners
  // never overlap.
  const double rx = std::min(std::fabs(w) / 2, (r - l) / 2), ry = std::min(std::fabs(h) / 2, (b - t) / 2);
  if (!(rx > 0) || !(ry > 0)) {
    // A zero radius on either axis draws a plain rectangle instead.
    AddPolyline({{l, t}, {r, t}, {r, b}, {l, b}}, 0, 4, true, true);
    return;
  }
  cairo_t* cr = cairo_->Cr;
  // The same quarter-turn constant that AddEllipseArc computes as 4/3 tan(π/8).
  const double k = 0.5522847498;
  auto to = [&](double x, double y) { return ToPicture(x, y); };
  TMetaPoint p = to(l + rx, t);
  cairo_move_to(cr, p.X, p.Y);
  auto line = [&](double x, double y) {
    const TMetaPoint q = to(x, y);
    cairo_line_to(cr, q.X, q.Y);
  };
  auto corner = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
    const TMetaPoint a = to(x1, y1), c = to(x2, y2), d = to(x3, y3);
    cairo_curve_to(cr, a.X, a.Y, c.X, c.Y, d.X, d.Y);
  };
  // The outline goes clockwise from the top edge: each straight side followed by the corner after
  // it.
  line(r - rx, t);
  corner(r - rx + k * rx, t, r, t + ry - k * ry, r, t + ry);
  line(r, b - ry);
  corner(r, b - ry + k * ry, r - rx + k * rx, b, r - rx, b);
  line(l + rx, b);
  corner(l + rx - k * rx, b, l, b - ry + k * ry, l, b - ry);
  line(l, t + ry);
  corner(l, t + ry - k * ry, l + rx - k * rx, t, l + rx, t);
  cairo_close_path(cr);
}

// ---------------------------------------------------------------- drawing

bool TMetafilePlayer::Spend() {
  // A drawing call cairo refused leaves its context unusable: nothing more is drawn.
  if (cairo_status(cairo_->Cr) != CAIRO_STATUS_SUCCESS) {
    if (budget_ > 0) LogMessage("metafile: cairo refused a drawing call; the rest of the picture is left out");
    budget_ = 0;
    return false;
  }
  double x1, y1, x2, y2;
  // The cost is the path's box, widened by the pen width and clipped to the picture, plus 64 per
  // call. For example, a 100 x 50 box with a 1-pixel pen costs 103 * 53 + 64 = 5523.
  cairo_path_extents(cairo_->Cr, &x1, &y1, &x2, &y2);
  const double pad = PenWidthPixels();
  x1 = std::clamp(x1 - pad, 0.0, double(width_));
  x2 = std::clamp(x2 + pad, 0.0, double(width_));
  y1 = std::clamp(y1 - pad, 0.0, double(height_));
  y2 = std::clamp(y2 + pad, 0.0, double(height_));
  const bool had = budget_ > 0;
  budget_ -= static_cast<int64_t>((x2 - x1 + 1) * (y2 - y1 + 1)) + 64;
  // The message is logged only on the call that empties the budget.
  if (had && budget_ <= 0)
    LogMessage("metafile: the drawing work budget is spent; the rest of the picture is left out");
  return budget_ > 0;
}

double TMetafilePlayer::PenWidthPixels() const {
  const TMetaPen& p = state_.Pen;
  // A style-5 pen draws no stroke and adds no padding.
  if ((p.Style & 0x0F) == 5) return 0;
  // A width of zero or less always draws one pixel wide, whatever the mapping.
  if (p.Width <= 0) return 1;
  const TXForm t = LogicalToPicture();
  // The square root of the determinant is the mapping's mean scale. For example, scales of 2 on x
  // and 8 on y give 4, so a 3-unit pen becomes 12 pixels.
  const double scale = std::sqrt(std::fabs(t.M11 * t.M22 - t.M12 * t.M21));
  const double w = p.Width * scale;
  return std::isfinite(w) ? std::clamp(w, 1.0, kFar) : 1;
}

void TMetafilePlayer::FillWithBrush() {
  cairo_t* cr = cairo_->Cr;
  const TMetaBrush& b = state_.Brush;
  cairo_set_fill_rule(cr, state_.Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_surface_t* s = nullptr;
  // Style 0 is solid, 2 hatched, and 3, 5 or 6 a pattern bitmap. Any other style, or a pattern
  // style with no bitmap, returns here with the path left unfilled.
  if (b.Style == 0) {
    SetColor(cr, b.Color);
  } else if (b.Style == 2) {
    s = HatchSurface(b.Hatch, b.Color, state_.BkOpaque, state_.BkColor);
  } else if ((b.Style == 3 || b.Style == 5 || b.Style == 6) && b.Pattern) {
    s = SurfaceOf(*b.Pattern);
  } else {
    return;
  }
  if (s) {
    cairo_pattern_t* pat = cairo_pattern_create_for_surface(s);
    // The tile repeats from the picture's origin, and the nearest filter keeps pattern pixels
    // sharp.
    cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr, pat);
    // The pattern keeps its own reference to the surface, so both are released once the pattern is
    // set as the source.
    cairo_pattern_destroy(pat);
    cairo_surface_destroy(s);
  }
  // The path is preserved so that StrokeWithPen can stroke the same outline; Finish clears it
  // afterwards.
  cairo_fill_preserve(cr);
}

void TMetafilePlayer::StrokeWithPen() {
  cairo_t* cr = cairo_->Cr;
  const TMetaPen& p = state_.Pen;
  const int kind = p.Style & 0x0F;
  if (kind == 5) return;
  const double w = PenWidthPixels();
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  SetColor(cr, p.Color);
  cairo_set_line_width(cr, w);
  // Cap bits 0x100 and 0x200 give square and butt caps, and join bits 0x1000 and 0x2000 give bevel
  // and miter joins; anything else is round.
  const uint32_t cap = p.Style & 0x0F00, join = p.Style & 0xF000;
  cairo_set_line_cap(cr, cap == 0x100   ? CAIRO_LINE_CAP_SQUARE
                         : cap == 0x200 ? CAIRO_LINE_CAP_BUTT
                                        : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, join == 0x1000   ? CAIRO_LINE_JOIN_BEVEL
                          : join == 0x2000 ? CAIRO_LINE_JOIN_MITER
                                           : CAIRO_LINE_JOIN_ROUND);
  cairo_set_miter_limit(cr, state_.MiterLimit);
  // Cosmetic dashes are in pixels as the system draws them; geometric ones
  // scale with the pen.
  std::vector<double> dashes;
  // Geometric patterns are multiples of the pen width. For example, kind 1 with a 4-pixel
  // geometric pen gives 12 on and 4 off.
  const double unit = p.Geometric ? w : 1;
  switch (kind) {
    case 1: dashes = p.Geometric ? std::vector<double>{3, 1} : std::vector<double>{18, 6}; break;
    case 2: dashes = p.Geometric ? std::vector<double>{1, 1} : std::vector<double>{3, 3}; break;
    case 3: dashes = p.Geometric ? std::vector<double>{3, 1, 1, 1} : std::vector<double>{9, 6, 3, 6}; break;
    case 4: dashes = p.Geometric ? std::vector<double>{3, 1, 1, 1, 1, 1} : std::vector<double>{9, 3, 3, 3, 3, 3}; break;
    case 7: {
      const TXForm t = LogicalToPicture();
      const double scale = std::sqrt(std::fabs(t.M11 * t.M22 - t.M12 * t.M21));
      // User dashes (kind 7) are scaled here by the mapping, so the multiplication below leaves
      // them alone.
      for (double d : p.Dashes) dashes.push_back(std::clamp(d * (p.Geometric ? scale : 1), 0.0, kFar));
      break;
    }
    default: break;
  }
  double total = 0;
  for (double& d : dashes) total += (d *= (kind == 7 ? 1 : unit));
  // Dashes so short that a long line would take millions of them are drawn solid.
  if (total >= 0.5 && dashes.size() <= 64)
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), 0);
  else
    cairo_set_dash(cr, nullptr, 0, 0);
  cairo_stroke_preserve(cr);
  // The dash is cleared so that later strokes start solid.
  cairo_set_dash(cr, nullptr, 0, 0);
}

void TMetafilePlayer::Finish(bool fill, bool stroke) {
  if (in_path_) return;  // the figures stay in the path being recorded
  cairo_t* cr = cairo_->Cr;
  // With the budget spent, or cairo in error, the figure is dropped undrawn.
  if (Spend()) {
    if (fill) FillWithBrush();
    if (stroke) StrokeWithPen();
  }
  cairo_new_path(cr);
}

void TMetafilePlayer::MoveTo(double x, double y) {
  state_.Position = {x, y};
  // Outside a path only the position is kept; the next LineTo starts from it.
  if (in_path_) {
    const TMetaPoint p = ToPicture(x, y);
    cairo_move_to(cairo_->Cr, p.X, p.Y);
  }
}

void TMetafilePlayer::LineTo(double x, double y) {
  // Outside a path each line is its own subpath. Inside one it continues the current figure.
  AddPolyline({state_.Position, {x, y}}, 0, 2, false, !in_path_);
  state_.Position = {x, y};
  Finish(false, true);
}

void TMetafilePlayer::Polyline(const std::vector<TMetaPoint>& points) {
  AddPolyline(points, 0, points.size(), false, true);
  Finish(false, true);
}

void TMetafilePlayer::PolylineTo(const std::vector<TMetaPoint>& points) {
  if (points.empty()) return;
  std::vector<TMetaPoint> all{state_.Position};
  all.insert(all.end(), points.begin(), points.end());
  AddPolyline(all, 0, all.size(), false, !in_path_);
  state_.Position = points.back();
  Finish(false, true);
}

void TMetafilePlayer::PolyBezier(const std::vector<TMetaPoint>& points) {
  AddBeziers(points, true);
  Finish(false, true);
}

void TMetafilePlayer::PolyBezierTo(const std::vector<TMetaPoint>& points) {
  if (!in_path_) {
    const TMetaPoint p = ToPicture(state_.Position.X, state_.Position.Y);
    cairo_move_to(cairo_->Cr, p.X, p.Y);
  }
  AddBeziers(points, false);
  // The position becomes the end of the last whole curve. For example, 7 points use 6, so it
  // becomes points[5].
  if (points.size() >= 3) state_.Position = points[(points.size() / 3) * 3 - 1];
  Finish(false, true);
}

void TMetafilePlayer::Polygon(const std::vector<TMetaPoint>& points) {
  AddPolyline(points, 0, points.size(), true, true);
  Finish(true, true);
}

void TMetafilePlayer::PolyPolygon(const std::vector<TMetaPoint>& points, const std::vector<uint32_t>& counts) {
  size_t at = 0;
  for (uint32_t n : counts) {
    // Drawing stops at the first polygon whose count exceeds the points left, and the polygons
    // already added are still filled. at never exceeds size, so the subtraction cannot wrap.
    if (n > points.size() - at) break;
    AddPolyline(points, at, n, true, true);
    at += n;
  }
  Finish(true, true);
}

void TMetafilePlayer::PolyPolyline(const std::vector<TMetaPoint>& points, const std::vector<uint32_t>& counts) {
  size_t at = 0;
  for (uint32_t n : counts) {
    if (n > points.size() - at) break;
    AddPolyline(points, at, n, false, true);
    at += n;
  }
  Finish(false, true);
}

void TMetafilePlayer::Rectangle(double l, double t, double r, double b) {
  AddPolyline({{l, t}, {r, t}, {r, b}, {l, b}}, 0, 4, true, true);
  Finish(true, true);
}

void TMetafilePlayer::RoundRect(double l, double t, double r, double b, double w, double h) {
  AddRoundRect(l, t, r, b, w, h);
  Finish(true, true);
}

void TMetafilePlayer::Ellipse(double l, double t, double r, double b) {
  AddEllipseArc(l, t, r, b, 0, 0, 0, 0, 3, true);
  Finish(true, true);
}

void TMetafilePlayer::Arc(double l, double t, double r, double b, double xs, double ys, double xe, double ye) {
  AddEllipseArc(l, t, r, b, xs, ys, xe, ye, 0, true);
  Finish(false, true);
}

void TMetafilePlayer::ArcTo(double l, double t, double r, double b, double xs, double ys, double xe, double ye) {
  if (!in_path_) {
    const TMetaPoint p = ToPicture(state_.Position.X, state_.Position.Y);
    cairo_move_to(cairo_->Cr, p.X, p.Y);
  }
  AddEllipseArc(l, t, r, b, xs, ys, xe, ye, 0, false);
  // The current position becomes the arc's end on the ellipse.
  const double cx = (l + r) / 2, cy = (t + b) / 2, rx = std::fabs(r - l) / 2, ry = std::fabs(b - t) / 2;
  if (rx > 0 && ry > 0) {
    const double a = std::atan2((ye - cy) / ry, (xe - cx) / rx);
    state_.Position = {cx + rx * std::cos(a), cy + ry * std::sin(a)};
  }
  Finish(false, true);
}

void TMetafilePlayer::Chord(double l, double t, double r, double b, double xs, double ys, double xe, double ye) {
  AddEllipseArc(l, t, r, b, xs, ys, xe, ye, 1, true);
  Finish(true, true);
}

void TMetafilePlayer::Pie(double l, double t, double r, double b, double xs, double ys, double xe, double ye) {
  AddEllipseArc(l, t, r, b, xs, ys, xe, ye, 2, true);
  Finish(true, true);
}

void TMetafilePlayer::SetPixel(double x, double y, COLORREF color) {
  // The pixel is the one picture pixel under the mapped point, whatever the mapping's scale.
  if (in_path_ || !Spend()) return;
  const TMetaPoint p = ToPicture(x, y);
  cairo_t* cr = cairo_->Cr;
  cairo_new_path(cr);
  cairo_rectangle(cr, std::floor(p.X), std::floor(p.Y), 1, 1);
  SetColor(cr, color);
  cairo_fill(cr);
}

// ---------------------------------------------------------------- paths and clipping

void TMetafilePlayer::BeginPath() {
  in_path_ = true;
  path_ready_ = false;
  cairo_new_path(cairo_->Cr);
}

void TMetafilePlayer::EndPath() {
  if (!in_path_) return;
  in_path_ = false;
  if (cairo_->Path) cairo_path_destroy(cairo_->Path);
  cairo_->Path = cairo_copy_path(cairo_->Cr);
  // The path counts as ready only if cairo copied it without error.
  path_ready_ = cairo_->Path && cairo_->Path->status == CAIRO_STATUS_SUCCESS;
  // The copy is kept in picture space, so later mapping changes do not move it.
  cairo_new_path(cairo_->Cr);
}

void TMetafilePlayer::AbortPath() {
  in_path_ = false;
  path_ready_ = false;
  cairo_new_path(cairo_->Cr);
}

void TMetafilePlayer::CloseFigure() {
  if (in_path_ && cairo_has_current_point(cairo_->Cr)) cairo_close_path(cairo_->Cr);
}

// A path is used once: filling, stroking or clipping with it ends it.
void TMetafilePlayer::FillPath() {
  if (!path_ready_) return;
  cairo_append_path(cairo_->Cr, cairo_->Path);
  path_ready_ = false;
  Finish(true, false);
}

void TMetafilePlayer::StrokePath() {
  if (!path_ready_) return;
  cairo_append_path(cairo_->Cr, cairo_->Path);
  path_ready_ = false;
  Finish(false, true);
}

void TMetafilePlayer::StrokeAndFillPath() {
  if (!path_ready_) return;
  cairo_append_path(cairo_->Cr, cairo_->Path);
  path_ready_ = false;
  Finish(true, true);
}

void TMetafilePlayer::SelectClipPath(int mode) {
  if (!path_ready_) return;
  path_ready_ = false;
  cairo_t* cr = cairo_->Cr;
  // Only mode 1 (intersect) and mode 5 (replace) clip; any other mode uses up the path with no
  // effect.
  if (mode != 1 && mode != 5) return;
  if (mode == 5) cairo_reset_clip(cr);
  cairo_new_path(cr);
  cairo_append_path(cr, cairo_->Path);
  cairo_set_fill_rule(cr, state_.Winding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
  // cairo_clip intersects the new area with the current clip and clears the path.
  cairo_clip(cr);
}

void TMetafilePlayer::IntersectClipRect(double l, double t, double r, double b) {
  if (in_path_) return;
  cairo_t* cr = cairo_->Cr;
  cairo_new_path(cr);
  AddPolyline({{l, t}, {r, t}, {r, b}, {l, b}}, 0, 4, true, true);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
}

void TMetafilePlayer::ExcludeClipRect(double l, double t, double r, double b) {
  if (in_path_) return;
  cairo_t* cr = cairo_->Cr;
  cairo_new_path(cr);
  // The whole picture with the rectangle cut out of it, by the even-odd rule.
  cairo_rectangle(cr, -1, -1, width_ + 2.0, height_ + 2.0);
  AddPolyline({{l, t}, {r, t}, {r, b}, {l, b}}, 0, 4, true, true);
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
}

void TMetafilePlayer::SelectClipRects(const std::vector<TMetaPoint>& corners, int mode) {
  if (in_path_) return;
  cairo_t* cr = cairo_->Cr;
  // Mode 5 clears the clip first, and with no rectangles the clip stays cleared.
  if (mode == 5) cairo_reset_clip(cr);
  if (mode != 1 && mode != 5) return;
  if (mode == 5 && corners.empty()) return;
  cairo_new_path(cr);
  // The corners are device coordinates: only device_to_picture_ applies, not the world or page
  // mapping.
  const TXForm& t = device_to_picture_;
  for (size_t i = 0; i + 1 < corners.size(); i += 2) {
    const TMetaPoint a = corners[i], b = corners[i + 1];
    const TMetaPoint q[4] = {{a.X, a.Y}, {b.X, a.Y}, {b.X, b.Y}, {a.X, b.Y}};
    for (int k = 0; k < 4; ++k) {
      const double x = Clamp(q[k].X * t.M11 + q[k].Y * t.M21 + t.Dx), y = Clamp(q[k].X * t.M12 + q[k].Y * t.M22 + t.Dy);
      k == 0 ? cairo_move_to(cr, x, y) : cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
}

void TMetafilePlayer::ResetClip() { cairo_reset_clip(cairo_->Cr); }

// ---------------------------------------------------------------- text

// Selects the font through fontconfig at its size in pixels (sx, sy: the
// picture pixels of one logical unit along x and y); answers the em in
// pixels, or 0 when the text is not to be drawn.
double TMetafilePlayer::SelectFont(double sx, double sy) {
  cairo_t* cr = cairo_->Cr;
  const TMetaFont& f = state_.Font;
  cairo_select_font_face(cr, f.Face.empty() ? "sans-serif" : f.Face.c_str(),
                         f.Italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         f.Weight >= 550 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  // A positive height is the cell (ascent and descent), a negative one the
  // character height (the em); both in logical units along y.
  double em = f.Height == 0 ? 13.0 : std::fabs(f.Height) * sy;
  if (f.Height > 0) {
    cairo_set_font_size(cr, 1);
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    // A positive height sets the cell: dividing by the font's ascent plus descent at size 1 gives
    // the em that makes the cell |Height| * sy tall. For example, a 24-pixel cell with 1.2 at size
    // 1 gives an em of 20.
    if (fe.ascent + fe.descent > 0) em /= fe.ascent + fe.descent;
  }
  // A glyph many times the picture's size shows nothing worth its cost, nor
  // one squeezed a thousandfold (its font matrix would not invert).
  const double ratio = sx / sy;
  if (!(em >= 0.5) || em > 8.0 * std::max(width_, height_) || !(ratio > 1e-3 && ratio < 1e3)) return 0;
  // Unhinted outlines at their exact places: a metafile's text is laid out
  // by the advances it records, not on the pixel grid.
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_matrix_t fm;
  // The x scale em * sx / sy keeps glyph widths in proportion when the two logical axes map to
  // different pixel scales.
  cairo_matrix_init_scale(&fm, em * sx / sy, em);
  cairo_set_font_matrix(cr, &fm);
  return em;
}

void TMetafilePlayer::ExtTextOut(double x, double y, uint32_t options, const double* rect, const std::u32string& text,
                                 const std::vector<double>& dx) {
  cairo_t* cr = cairo_->Cr;
  // Option bit 2 fills the rectangle with the background colour before the text, and it is counted
  // against the budget like any fill.
  if (rect && (options & 2) && !in_path_) {
    cairo_new_path(cr);
    AddPolyline({{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[2], rect[3]}, {rect[0], rect[3]}}, 0, 4, true, true);
    if (Spend()) {
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      SetColor(cr, state_.BkColor);
      cairo_fill(cr);
    }
    cairo_new_path(cr);
  }
  if (text.empty() || !CanDraw()) return;
  const bool update_cp = (state_.TextAlign & 1) != 0;
  // Align bit 1 draws at the current position, which is then advanced at the end.
  if (update_cp) x = state_.Position.X, y = state_.Position.Y;

  const TXForm t = LogicalToPicture();
  // sx and sy are the lengths, in pixels, of one logical unit along x and along y.
  const double sx = std::hypot(t.M11, t.M12), sy = std::hypot(t.M21, t.M22);
  if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return;
  const TMetaFont& f = state_.Font;
  // The save undoes the font, the translation, the rotation and any text clip at the end.
  cairo_save(cr);
  const double em = SelectFont(sx, sy);
  if (em == 0) {
    cairo_restore(cr);
    return;
  }
  cairo_font_extents_t fe;
  cairo_font_extents(cr, &fe);

  // The baseline runs along the logical x axis turned by the escapement
  // (counter-clockwise as seen); glyphs stay upright whichever way the
  // mapping turns the y axis.
  const double angle = std::atan2(t.M12, t.M11) - f.Escapement / 10.0 * kPi / 180.0;
  const TMetaPoint origin = ToPicture(x, y);

  std::vector<std::string> glyphs(text.size());
  // Each character is encoded on its own so that each glyph can be placed at its own advance.
  for (size_t i = 0; i < text.size(); ++i) glyphs[i] = metafile::Utf8(text.substr(i, 1));
  std::vector<double> advance(text.size());
  double total = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i < dx.size()) {
      // A recorded advance is in logical units and is scaled to pixels; the others use the font's
      // own advance.
      advance[i] = dx[i] * sx;
    } else {
      cairo_text_extents_t te;
      cairo_text_extents(cr, glyphs[i].c_str(), &te);
      advance[i] = te.x_advance;
    }
    total += advance[i];
  }
  const uint32_t h_align = state_.TextAlign & 6, v_align = state_.TextAlign & 24;
  // Horizontal alignment 6 centres the text and 2 ends it at the reference point. Vertical 24 puts
  // the baseline on the point, 8 puts the bottom on it, and otherwise the top is on it (the
  // baseline drops by the ascent).
  const double x0 = h_align == 6 ? -total / 2 : h_align == 2 ? -total : 0;
  const double y0 = v_align == 24 ? 0 : v_align == 8 ? -fe.descent : fe.ascent;

  if (!in_path_) cairo_new_path(cr);
  cairo_translate(cr, origin.X, origin.Y);
  cairo_rotate(cr, angle);
  // Option bit 4 clips to the rectangle. It is added under the identity matrix because AddPolyline
  // already maps into picture pixels.
  if (rect && (options & 4) && !in_path_) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    AddPolyline({{rect[0], rect[1]}, {rect[2], rect[1]}, {rect[2], rect[3]}, {rect[0], rect[3]}}, 0, 4, true, true);
    cairo_restore(cr);
    cairo_clip(cr);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  const double area = std::fabs(total) * (fe.ascent + fe.descent);
  // Text costs its box, capped at the picture's area, plus 64. When the budget is gone, neither
  // the background nor the glyphs are drawn.
  const bool counted = budget_ > 0 && std::isfinite(area) &&
                       (budget_ -= static_cast<int64_t>(std::min(area, double(width_) * height_)) + 64) > 0;
  // An opaque background fills the text box, unless bit 2 has already filled the rectangle.
  if (counted && state_.BkOpaque && !(options & 2) && !in_path_) {
    cairo_rectangle(cr, x0, y0 - fe.ascent, total, fe.ascent + fe.descent);
    SetColor(cr, state_.BkColor);
    cairo_fill(cr);
  }
  if (counted) {
    SetColor(cr, state_.TextColor);
    double pen = x0;
    for (size_t i = 0; i < glyphs.size(); ++i) {
      cairo_move_to(cr, pen, y0);
      // Large glyphs are filled as outlines: cairo would otherwise make a
      // mask of each glyph's whole size, however little of it is seen.
      if (in_path_) {
        cairo_text_path(cr, glyphs[i].c_str());
      } else if (em > kLargeGlyph) {
        cairo_text_path(cr, glyphs[i].c_str());
        cairo_fill(cr);
      } else {
        cairo_show_text(cr, glyphs[i].c_str());
      }
      pen += advance[i];
      if (!(std::fabs(pen) < kFar)) break;  // the rest lies far outside the picture
    }
    if (!in_path_ && (f.Underline || f.StrikeOut)) {
      const double thick = std::max(1.0, em / 14);
      // The underline sits half the descent below the baseline and the strike-out a third of the
      // ascent above it, each em/14 thick and at least one pixel.
      if (f.Underline) cairo_rectangle(cr, x0, y0 + fe.descent / 2, total, thick);
      if (f.StrikeOut) cairo_rectangle(cr, x0, y0 - fe.ascent / 3, total, thick);
      cairo_fill(cr);
    }
  }
  if (!in_path_) cairo_new_path(cr);
  cairo_restore(cr);
  // The position moves by the total advance converted back to logical x; right-aligned text moves
  // it leftwards.
  if (update_cp) state_.Position.X = x + (h_align == 2 ? -total : total) / sx;
}

// ---------------------------------------------------------------- bitmaps

void TMetafilePlayer::DrawBitmap(double x, double y, double w, double h, const TBitmap& picture, double sx, double sy,
                                 double sw, double sh, uint32_t rop) {
  if (in_path_ || sw == 0 || sh == 0 || !std::isfinite(sw) || !std::isfinite(sh)) return;
  const TMetaPoint p0 = ToPicture(x, y), px = ToPicture(x + w, y), py = ToPicture(x, y + h);
  cairo_matrix_t m;
  // m maps source pixels to the picture: source (sx, sy) lands on p0, sw pixels run along p0 to
  // px, and sh pixels along p0 to py. It is inverted because a cairo pattern matrix maps user
  // space to pattern space.
  cairo_matrix_init(&m, (px.X - p0.X) / sw, (px.Y - p0.Y) / sw, (py.X - p0.X) / sh, (py.Y - p0.Y) / sh, 0, 0);
  m.x0 = p0.X - sx * m.xx - sy * m.xy;
  m.y0 = p0.Y - sx * m.yx - sy * m.yy;
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return;
  cairo_t* cr = cairo_->Cr;
  cairo_new_path(cr);
  cairo_move_to(cr, p0.X, p0.Y);
  cairo_line_to(cr, px.X, px.Y);
  // The fourth corner of the parallelogram opposite p0.
  cairo_line_to(cr, px.X + py.X - p0.X, px.Y + py.Y - p0.Y);
  cairo_line_to(cr, py.X, py.Y);
  cairo_close_path(cr);
  if (!Spend()) {
    cairo_new_path(cr);
    return;
  }
  cairo_surface_t* s = SurfaceOf(picture);
  if (!s) {
    cairo_new_path(cr);
    return;
  }
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(s);
  cairo_pattern_set_matrix(pat, &m);
  // Stretched pixels stay sharp, as the system's COLORONCOLOR stretching leaves them.
  cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  // Positions just outside the source take the nearest edge pixel.
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, pat);
  // Any other raster operation copies the source over the picture.
  switch (rop) {
    case 0x008800C6: cairo_set_operator(cr, CAIRO_OPERATOR_MULTIPLY); break;    // SRCAND
    case 0x00EE0086: cairo_set_operator(cr, CAIRO_OPERATOR_LIGHTEN); break;     // SRCPAINT
    case 0x00660046: cairo_set_operator(cr, CAIRO_OPERATOR_DIFFERENCE); break;  // SRCINVERT
    default: cairo_set_operator(cr, CAIRO_OPERATOR_OVER); break;
  }
  cairo_fill(cr);
  // The operator goes back to OVER so that later fills are not combined by the raster operation.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_pattern_destroy(pat);
  cairo_surface_destroy(s);
}

void TMetafilePlayer::PatBlt(double x, double y, double w, double h, uint32_t rop) {
  if (in_path_) return;
  cairo_t* cr = cairo_->Cr;
  cairo_new_path(cr);
  AddPolyline({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, 0, 4, true, true);
  if (Spend()) {
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    // Any other raster operation draws nothing, though the call is still counted.
    if (rop == 0x00000042) {  // BLACKNESS
      SetColor(cr, clBlack);
      cairo_fill_preserve(cr);
    } else if (rop == 0x00FF0062) {  // WHITENESS
      SetColor(cr, clWhite);
      cairo_fill_preserve(cr);
    } else if (rop == 0x00F00021) {  // PATCOPY
      FillWithBrush();
    }
  }
  cairo_new_path(cr);
}

// ---------------------------------------------------------------- result

TBitmap TMetafilePlayer::TakeBitmap() {
  cairo_surface_flush(cairo_->Surface);
  TBitmap b(width_, height_, pf32bit);
  const uint8_t* data = cairo_image_surface_get_data(cairo_->Surface);
  const int stride = cairo_image_surface_get_stride(cairo_->Surface);
  for (int y = 0; y < height_; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    uint8_t* out = b.ScanLine(y);
    for (int x = 0; x < width_; ++x) {
      const uint32_t p = in[x];
      const uint32_t a = p >> 24;
      // cairo keeps colours multiplied by their alpha; the bitmap keeps them plain.
      auto plain = [a](uint32_t c) {
        // Each colour is divided back out of its alpha with rounding. For example, c = 64 and a =
        // 128 give (16320 + 64) / 128 = 128; fully transparent pixels become 0.
        return static_cast<uint8_t>(a == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + a / 2) / a));
      };
      out[4 * x] = plain(p & 0xFF);
      out[4 * x + 1] = plain((p >> 8) & 0xFF);
      out[4 * x + 2] = plain((p >> 16) & 0xFF);
      out[4 * x + 3] = static_cast<uint8_t>(a);
    }
  }
  return b;
}

}  // namespace kestrane
