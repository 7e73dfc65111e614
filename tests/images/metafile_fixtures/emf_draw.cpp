// Writes the EMF fixture of drawing calls Inkscape does not export (a path
// of Bezier curves stroked and filled, a polypolygon in alternate fill mode,
// the world transform, an arc). libEMF 1.0.13 records no bitmap calls and has
// no clipping calls: those fixtures come from Inkscape. through libEMF's drawing calls. Built and run by make.sh.
#include <libEMF/emf.h>

#include <cstdio>

namespace {

// Frame in 0.01 mm for a picture of w x h pixels at 96 dots per inch.
RECT Frame(int w, int h) {
  RECT r = {0, 0, w * 2540 / 96, h * 2540 / 96};
  return r;
}

// The logical units are pixels of a w x h picture whatever libEMF's
// reference device is.
HDC Begin(const char* name, int w, int h) {
  RECT frame = Frame(w, h);
  HDC dc = CreateEnhMetaFileA(0, name, &frame, "kestrane fixture");
  SetMapMode(dc, MM_ANISOTROPIC);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SetWindowExtEx(dc, w, h, nullptr);
  const int dev_w = GetDeviceCaps(dc, HORZRES), dev_h = GetDeviceCaps(dc, VERTRES);
  const int mm_w = GetDeviceCaps(dc, HORZSIZE), mm_h = GetDeviceCaps(dc, VERTSIZE);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetViewportExtEx(dc, static_cast<int>(frame.right / 100.0 * dev_w / mm_w + 0.5),
                   static_cast<int>(frame.bottom / 100.0 * dev_h / mm_h + 0.5), nullptr);
  return dc;
}

void End(HDC dc) { DeleteEnhMetaFile(CloseEnhMetaFile(dc)); }

void Paths() {
  HDC dc = Begin("emf_paths.emf", 80, 60);
  HPEN pen = CreatePen(PS_SOLID, 3, RGB(0, 0, 0));
  HBRUSH brush = CreateSolidBrush(RGB(230, 160, 0));
  SelectObject(dc, pen);
  SelectObject(dc, brush);
  BeginPath(dc);
  MoveToEx(dc, 6, 30, nullptr);
  POINT curve[3] = {{20, 0}, {40, 60}, {54, 30}};
  PolyBezierTo(dc, curve, 3);
  LineTo(dc, 54, 54);
  LineTo(dc, 6, 54);
  CloseFigure(dc);
  EndPath(dc);
  StrokeAndFillPath(dc);
  // Two overlapping squares in alternate fill mode: their overlap stays empty.
  HBRUSH blue = CreateSolidBrush(RGB(40, 80, 200));
  SelectObject(dc, blue);
  SelectObject(dc, GetStockObject(NULL_PEN));
  SetPolyFillMode(dc, ALTERNATE);
  POINT squares[8] = {{58, 4}, {76, 4}, {76, 22}, {58, 22}, {64, 10}, {78, 10}, {78, 28}, {64, 28}};
  INT counts[2] = {4, 4};
  PolyPolygon(dc, squares, counts, 2);
  // A rotated rectangle through the world transform.
  XFORM turn = {0.8f, 0.6f, -0.6f, 0.8f, 66.0f, 34.0f};
  SetWorldTransform(dc, &turn);
  HBRUSH green = CreateSolidBrush(RGB(0, 150, 60));
  SelectObject(dc, green);
  Rectangle(dc, -6, 0, 8, 16);
  XFORM identity = {1, 0, 0, 1, 0, 0};
  SetWorldTransform(dc, &identity);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  Arc(dc, 2, 2, 46, 26, 46, 14, 2, 14);
  End(dc);
  DeleteObject(pen);
  DeleteObject(brush);
  DeleteObject(blue);
  DeleteObject(green);
}

}  // namespace

int main() {
  Paths();
  return 0;
}
