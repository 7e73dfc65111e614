#pragma once
// TMetafilePlayer: the one interpreter of the drawing calls Windows metafiles
// record. The WMF and EMF decoders each read their own records and call it;
// it keeps the device context the records change (mapping, world transform,
// selected pen, brush and font, text and background state, clipping, the
// current position and path, the saved states) and draws with cairo onto a
// 32-bit picture that stays transparent where nothing was drawn.
//
// Coordinates given to the drawing calls are logical; the player turns them
// into device units (the window and viewport, and in EMF the world
// transform), then into picture pixels through the device-to-picture
// transform the decoder sets from the file's header.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"

namespace kestrane {

// An affine transform in the Windows XFORM order: x' = x*M11 + y*M21 + Dx,
// y' = x*M12 + y*M22 + Dy.
struct TXForm {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
  TXForm Then(const TXForm& next) const;  // this one first, then next
  bool Invertible() const;
};

struct TMetaPoint {
  double X = 0, Y = 0;
};

// The mapping modes (SetMapMode).
enum TMetaMapMode { mmText = 1, mmLoMetric, mmHiMetric, mmLoEnglish, mmHiEnglish, mmTwips, mmIsotropic, mmAnisotropic };

// A pen as CreatePen and ExtCreatePen give it. Style: the low nibble is the
// dash kind (PS_SOLID 0 ... PS_NULL 5, PS_INSIDEFRAME 6, PS_USERSTYLE 7), then
// end cap (0x0F00) and join (0xF000); Geometric pens have widths in logical
// units, cosmetic ones are one pixel wide.
struct TMetaPen {
  uint32_t Style = 0;
  double Width = 0;
  COLORREF Color = clBlack;
  bool Geometric = false;
  std::vector<double> Dashes;  // PS_USERSTYLE entries, logical units
};

// A brush: BS_SOLID 0, BS_NULL 1, BS_HATCHED 2, BS_PATTERN 3 and the DIB
// pattern styles 5 and 6 (Pattern holds the picture).
struct TMetaBrush {
  uint32_t Style = 0;
  COLORREF Color = clWhite;
  uint32_t Hatch = 0;
  std::shared_ptr<const TBitmap> Pattern;
};

struct TMetaFont {
  double Height = 0;      // < 0: character height; > 0: cell height; 0: default
  double Escapement = 0;  // tenths of a degree, counter-clockwise
  int Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  int CharSet = 0;
  std::string Face;  // UTF-8
};

class TMetafilePlayer {
 public:
  // Slots in the object table; beyond this ceiling (whatever a header asks)
  // objects are not kept.
  static constexpr int kMaxObjects = 16384;
  // SaveDC beyond this depth is ignored (its RestoreDC then finds fewer states).
  static constexpr int kMaxSavedStates = 256;

  // A width x height transparent picture.
  TMetafilePlayer(int width, int height);
  ~TMetafilePlayer();
  TMetafilePlayer(const TMetafilePlayer&) = delete;
  TMetafilePlayer& operator=(const TMetafilePlayer&) = delete;

  // --- set up by the decoder ---
  void SetDeviceToPicture(const TXForm& transform);
  // Device pixels per millimetre of the reference device (the fixed mapping modes).
  void SetDeviceResolution(double x_per_mm, double y_per_mm);
  void SetObjectTableSize(int slots);
  // False once the drawing work budget is spent: the decoder stops there and
  // the picture is what was drawn so far.
  bool CanDraw() const { return budget_ > 0; }

  // --- mapping ---
  void SetMapMode(int mode);
  void SetWindowOrg(double x, double y);
  void SetWindowExt(double x, double y);
  void SetViewportOrg(double x, double y);
  void SetViewportExt(double x, double y);
  void OffsetWindowOrg(double dx, double dy);
  void OffsetViewportOrg(double dx, double dy);
  void ScaleWindowExt(double xnum, double xden, double ynum, double yden);
  void ScaleViewportExt(double xnum, double xden, double ynum, double yden);
  void SetWorldTransform(const TXForm& transform);
  // mode: 1 identity, 2 transform then world, 3 world then transform, 4 set.
  void ModifyWorldTransform(const TXForm& transform, int mode);
  void SaveDC();
  // relative < 0: that many states back; > 0: the state saved as number n.
  void RestoreDC(int n);

  // --- objects ---
  // The lowest free slot (WMF fills slots so), or -1 when the table is full.
  int FreeSlot() const;
  void CreatePen(int slot, const TMetaPen& pen);
  void CreateBrush(int slot, const TMetaBrush& brush);
  void CreateFont(int slot, const TMetaFont& font);
  // A palette, region or other object: it takes its slot and selects nothing.
  void CreateOther(int slot);
  void SelectObject(int slot);
  // Stock objects by their GetStockObject number (WHITE_BRUSH 0 ... DC_PEN 19).
  void SelectStockObject(int index);
  void DeleteObject(int slot);

  // --- state ---
  void SetTextColor(COLORREF c) { state_.TextColor = c; }
  void SetBkColor(COLORREF c) { state_.BkColor = c; }
  void SetBkMode(int mode) { state_.BkOpaque = mode == 2; }
  void SetTextAlign(uint32_t align) { state_.TextAlign = align; }
  void SetPolyFillMode(int mode) { state_.Winding = mode == 2; }
  void SetArcDirection(int direction) { state_.Clockwise = direction == 2; }
  void SetMiterLimit(double limit) { state_.MiterLimit = limit > 1 ? limit : 1; }

  // --- lines and shapes ---
  void MoveTo(double x, double y);
  void LineTo(double x, double y);
  void Polyline(const std::vector<TMetaPoint>& points);
  void PolylineTo(const std::vector<TMetaPoint>& points);
  void PolyBezier(const std::vector<TMetaPoint>& points);
  void PolyBezierTo(const std::vector<TMetaPoint>& points);
  void Polygon(const std::vector<TMetaPoint>& points);
  // counts: the points of each polygon, in order.
  void PolyPolygon(const std::vector<TMetaPoint>& points, const std::vector<uint32_t>& counts);
  void PolyPolyline(const std::vector<TMetaPoint>& points, const std::vector<uint32_t>& counts);
  void Rectangle(double left, double top, double right, double bottom);
  void RoundRect(double left, double top, double right, double bottom, double width, double height);
  void Ellipse(double left, double top, double right, double bottom);
  // The arc of the ellipse in the box from the ray through start to the ray
  // through end, in the arc direction (counter-clockwise by default).
  void Arc(double left, double top, double right, double bottom, double xs, double ys, double xe, double ye);
  void ArcTo(double left, double top, double right, double bottom, double xs, double ys, double xe, double ye);
  void Chord(double left, double top, double right, double bottom, double xs, double ys, double xe, double ye);
  void Pie(double left, double top, double right, double bottom, double xs, double ys, double xe, double ye);
  void SetPixel(double x, double y, COLORREF color);

  // --- paths and clipping ---
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void FillPath();
  void StrokePath();
  void StrokeAndFillPath();
  // mode: RGN_AND 1, RGN_OR 2, RGN_XOR 3, RGN_DIFF 4, RGN_COPY 5 (only AND and
  // COPY change the clip; the others are beyond a cheap clip and are ignored).
  void SelectClipPath(int mode);
  void IntersectClipRect(double left, double top, double right, double bottom);
  void ExcludeClipRect(double left, double top, double right, double bottom);
  // Rectangles in device units (EMF regions); none with RGN_COPY resets the clip.
  void SelectClipRects(const std::vector<TMetaPoint>& corners, int mode);
  void ResetClip();

  // --- text ---
  // text: code points; dx: the advance after each character in logical
  // units (empty: the font's own); options: ETO_OPAQUE 2, ETO_CLIPPED 4;
  // rect: the opaque or clipping rectangle (logical) when has_rect.
  void ExtTextOut(double x, double y, uint32_t options, const double* rect, const std::u32string& text,
                  const std::vector<double>& dx);

  // --- bitmaps ---
  // Draws the source rectangle of the picture (pixels, top-down) stretched
  // over the destination rectangle (logical) with the raster operation rop.
  void DrawBitmap(double x, double y, double w, double h, const TBitmap& picture, double sx, double sy, double sw,
                  double sh, uint32_t rop);
  // A raster operation without a source picture over the rectangle
  // (PATCOPY with the brush, BLACKNESS, WHITENESS).
  void PatBlt(double x, double y, double w, double h, uint32_t rop);

  // The picture as a 32-bit bitmap, the fourth byte its alpha.
  TBitmap TakeBitmap();

 private:
  struct TState {
    int MapMode = mmText;
    TMetaPoint WindowOrg, WindowExt{1, 1}, ViewportOrg, ViewportExt{1, 1};
    TXForm World;
    TMetaPen Pen;
    TMetaBrush Brush;
    TMetaFont Font;
    COLORREF TextColor = clBlack, BkColor = clWhite;
    bool BkOpaque = true, Winding = false, Clockwise = false;
    uint32_t TextAlign = 0;
    double MiterLimit = 10;
    TMetaPoint Position;
  };
  struct TObject;
  struct TCairo;

  TXForm PageToDevice() const;
  TXForm LogicalToPicture() const;
  TMetaPoint ToPicture(double x, double y) const;
  // Adds the figures to the cairo path (device space).
  void AddPolyline(const std::vector<TMetaPoint>& points, size_t first, size_t count, bool close, bool move);
  void AddBeziers(const std::vector<TMetaPoint>& points, bool move);
  void AddEllipseArc(double left, double top, double right, double bottom, double xs, double ys, double xe, double ye,
                     int kind, bool move);
  void AddRoundRect(double left, double top, double right, double bottom, double w, double h);
  // Fills and strokes the cairo path unless a path is being recorded.
  void Finish(bool fill, bool stroke);
  void FillWithBrush();
  void StrokeWithPen();
  double SelectFont(double sx, double sy);
  bool Spend();
  double PenWidthPixels() const;

  int width_, height_;
  std::unique_ptr<TCairo> cairo_;
  TXForm device_to_picture_;
  double device_per_mm_x_ = 96 / 25.4, device_per_mm_y_ = 96 / 25.4;
  TState state_;
  std::vector<TState> saved_;
  int ignored_saves_ = 0;
  std::vector<std::unique_ptr<TObject>> objects_;
  bool in_path_ = false;
  bool path_ready_ = false;
  int64_t budget_;
};

}  // namespace kestrane
