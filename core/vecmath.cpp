/*
 * Implements the vector, scalar, colour, lit-vertex and matrix helpers declared in the header.
 * Lengths, matrix products, point transforms and the bounding sphere add up in double and round to
 * float once at the end. RotationMatrix builds three axis rotations and chains them through
 * MatrixMultiply, which accepts an output that is also an input. BoundingSphere reads positions by
 * byte stride, so plain vectors and lit vertices go through one loop.
 */
#include "core/vecmath.h"

#include <cmath>
#include <cstring>

namespace kestrane {

const D3DVECTOR ZeroVector{0.0f, 0.0f, 0.0f};

D3DVECTOR& MakeVector(D3DVECTOR& out, float x, float y, float z) {
  out = {x, y, z};
  return out;
}
void VectorAdd(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { out = {a.x + b.x, a.y + b.y, a.z + b.z}; }
void VectorSub(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out) { out = {a.x - b.x, a.y - b.y, a.z - b.z}; }
void VectorScale(const D3DVECTOR& src, D3DVECTOR& out, float s) { out = {src.x * s, src.y * s, src.z * s}; }
void VectorDivide(const D3DVECTOR& src, D3DVECTOR& out, float s) { out = {src.x / s, src.y / s, src.z / s}; }
void VectorNegate(const D3DVECTOR& src, D3DVECTOR& out) { out = {-src.x, -src.y, -src.z}; }
bool VectorEqual(const D3DVECTOR& a, const D3DVECTOR& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

float VectorSquaredLength(const D3DVECTOR& v) {
  double x = v.x, y = v.y, z = v.z;
  return static_cast<float>(x * x + y * y + z * z);
}

float VectorLength(const D3DVECTOR& v) {
  double x = v.x, y = v.y, z = v.z;
  return static_cast<float>(std::sqrt(x * x + y * y + z * z));
}

float NormalizeAngle(float a) {
  // One correction step only: callers never move an angle by more than a turn.
  const double two_pi = 2.0 * 3.14159265358979323846;
  // The test uses the float kPi but corrects by a double turn: a = 4 returns 4 - 6.28319 =
  // -2.28319.
  if (a > kPi) return static_cast<float>(a - two_pi);
  if (a < -kPi) return static_cast<float>(a + two_pi);
  return a;
}

bool InRange(float v, float lo, float hi) { return lo <= v && v <= hi; }
bool InRangeInt(int32_t v, int32_t lo, int32_t hi) { return lo <= v && v <= hi; }

float Clamp(float v, float a, float b) {
  // The bounds may come in either order: Clamp(5, 3, 1) sorts them to 1 and 3 and returns 3.
  float lo = a < b ? a : b, hi = a < b ? b : a;
  return v < lo ? lo : (v > hi ? hi : v);
}

D3DCOLOR MakeRGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  // The masks keep r and g to their low eight bits; MakeRGBA(0x12, 0x34, 0x56, 0xFF) gives
  // 0xFF123456.
  return (a << 24) | ((r << 16) & 0xFFFFFFu) | ((g << 8) & 0xFFFFu) | b;
}
D3DCOLOR MakeRGB(uint32_t r, uint32_t g, uint32_t b) { return MakeRGBA(r, g, b, 0); }
// A COLORREF holds red in its low byte, so 0x00563412 becomes red 0x12, green 0x34, blue 0x56.
D3DCOLOR ColorToRGBA(COLORREF color, uint32_t a) {
  return MakeRGBA(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, a);
}

void MakeLitVertex(const D3DVECTOR& position, const TTexCoord& texcoord, D3DLVERTEX& out) {
  out.x = position.x;
  out.y = position.y;
  out.z = position.z;
  out.dwReserved = 0;
  // White diffuse with alpha 0, the same value MakeRGB(255, 255, 255) gives.
  out.color = 0x00FFFFFF;
  out.specular = 0;
  out.tu = texcoord.tu;
  out.tv = texcoord.tv;
}

void LitVertex(D3DCOLOR diffuse, D3DCOLOR specular, D3DLVERTEX& out, float x, float y, float z, float tu, float tv) {
  // The brace order follows the field order: position, dwReserved, diffuse, specular, then texture
  // coordinates.
  out = {x, y, z, 0, diffuse, specular, tu, tv};
}

void BlendLitVertex(const D3DVECTOR& a, const D3DVECTOR& b, const TTexCoord& texcoord, float t, D3DLVERTEX& out) {
  // The snap limits compare at double precision: t + 0.00001 rounded to
  // float reaches 1 already for the float just below 0.99999.
  if (static_cast<double>(t) <= 0.00001) {
    MakeLitVertex(a, texcoord, out);
  } else if (static_cast<double>(t) + 0.00001 >= 1.0) {
    MakeLitVertex(b, texcoord, out);
  } else {
    // Plain linear interpolation: t = 0.25 gives 0.75 a + 0.25 b.
    float s = 1.0f - t;
    D3DVECTOR p{s * a.x + t * b.x, s * a.y + t * b.y, s * a.z + t * b.z};
    MakeLitVertex(p, texcoord, out);
  }
}

void MatrixMultiply(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b) {
  // The product goes into a local first, so out may be the same matrix as a or b.
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += static_cast<double>(a.m(i, k)) * b.m(k, j);
      r.m(i, j) = static_cast<float>(s);
    }
  out = r;
}

void DiagonalMatrix(D3DMATRIX& out, float d1, float d2, float d3, float d4) {
  // Zeroing first leaves every off-diagonal element at 0.
  std::memset(&out, 0, sizeof out);
  out._11 = d1;
  out._22 = d2;
  out._33 = d3;
  out._44 = d4;
}

void IdentityMatrix(D3DMATRIX& out) { DiagonalMatrix(out, 1, 1, 1, 1); }

// With row vectors the result is z · y · x, so a point is turned about z first, then y, then x.
// The angle ay is negated, and xscale takes the place of the x rotation's _11, so it scales x.
void RotationMatrix(D3DMATRIX& out, float ax, float ay, float az, float xscale) {
  D3DMATRIX x, y, z;
  DiagonalMatrix(x, xscale, std::cos(ax), std::cos(ax), 1);
  x._23 = std::sin(ax);
  x._32 = -std::sin(ax);
  float nay = -ay;
  DiagonalMatrix(y, std::cos(nay), 1, std::cos(nay), 1);
  y._13 = -std::sin(nay);
  y._31 = std::sin(nay);
  DiagonalMatrix(z, std::cos(az), std::cos(az), 1, 1);
  z._12 = std::sin(az);
  z._21 = -std::sin(az);
  MatrixMultiply(out, y, x);
  // This call passes out as both output and input, which works only because MatrixMultiply uses a
  // temporary.
  MatrixMultiply(out, z, out);
}

int32_t TransformPoint(D3DVECTOR& out, const D3DVECTOR& p, const D3DMATRIX& m) {
  double x = p.x, y = p.y, z = p.z;
  double xp = x * m._11 + y * m._21 + z * m._31 + m._41;
  double yp = x * m._12 + y * m._22 + z * m._32 + m._42;
  double zp = x * m._13 + y * m._23 + z * m._33 + m._43;
  double w = x * m._14 + y * m._24 + z * m._34 + m._44;
  // A w near zero returns E_INVALIDARG and leaves out untouched; the identity matrix gives w = 1.
  if (std::fabs(w) < 0.00001) return E_INVALIDARG;
  out = {static_cast<float>(xp / w), static_cast<float>(yp / w), static_cast<float>(zp / w)};
  return S_OK;
}

// The centre is the mean of the points, and the radius is the distance to the farthest one. For
// (0,0,0) and (2,0,0) this gives centre (1,0,0) and radius 1.
void BoundingSphere(const void* points, int32_t count, size_t stride, float& radius, D3DVECTOR& centre) {
  centre = ZeroVector;
  radius = 0;
  // No points or a null pointer give a zero radius at the origin.
  if (count <= 0 || points == nullptr) return;
  const uint8_t* base = static_cast<const uint8_t*>(points);
  auto at = [&](int32_t i) {
    D3DVECTOR v;
    // memcpy reads each position at any byte offset the stride gives, with no alignment needed.
    std::memcpy(&v, base + static_cast<size_t>(i) * stride, sizeof v);
    return v;
  };
  double sx = 0, sy = 0, sz = 0;
  for (int32_t i = 0; i < count; ++i) {
    D3DVECTOR v = at(i);
    sx += v.x;
    sy += v.y;
    sz += v.z;
  }
  centre = {static_cast<float>(sx / count), static_cast<float>(sy / count), static_cast<float>(sz / count)};
  float best = 0;
  for (int32_t i = 0; i < count; ++i) {
    D3DVECTOR v = at(i), d;
    VectorSub(v, centre, d);
    float sq = VectorSquaredLength(d);
    if (sq > best) best = sq;
  }
  radius = std::sqrt(best);
}

}  // namespace kestrane
