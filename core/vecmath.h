#pragma once
// Vectors, matrices, colours and lit vertices as the scene and models share
// them: single-precision at the interfaces, Direct3D layouts, row vectors
// (p · M) with the translation in the fourth row.
#include <cstddef>
#include <cstdint>

namespace kestrane {

struct D3DVECTOR {
  float x, y, z;
};

struct D3DMATRIX {
  float _11, _12, _13, _14;
  float _21, _22, _23, _24;
  float _31, _32, _33, _34;
  float _41, _42, _43, _44;
  float& m(int row, int col) { return (&_11)[row * 4 + col]; }
  float m(int row, int col) const { return (&_11)[row * 4 + col]; }
};

using D3DCOLOR = uint32_t;  // alpha 24-31, red 16-23, green 8-15, blue 0-7
using COLORREF = uint32_t;  // 0x00BBGGRR

struct TTexCoord {
  float tu, tv;
};

// The 32-byte lit vertex models hand out and objects draw.
struct D3DLVERTEX {
  float x, y, z;
  uint32_t dwReserved;
  D3DCOLOR color;
  D3DCOLOR specular;
  float tu, tv;
};
static_assert(sizeof(D3DVECTOR) == 12);
static_assert(sizeof(D3DMATRIX) == 64);
static_assert(sizeof(D3DLVERTEX) == 32, "lit vertex is 32 bytes");
static_assert(offsetof(D3DLVERTEX, dwReserved) == 12 && offsetof(D3DLVERTEX, color) == 16 &&
              offsetof(D3DLVERTEX, specular) == 20 && offsetof(D3DLVERTEX, tu) == 24 && offsetof(D3DLVERTEX, tv) == 28);

inline constexpr uint32_t D3DFVF_LVERTEX = 0x1E2;
inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_INVALIDARG = static_cast<int32_t>(0x80070057u);
inline constexpr float kPi = 3.14159265358979323846f;

extern const D3DVECTOR ZeroVector;

// Vectors
D3DVECTOR& MakeVector(D3DVECTOR& out, float x, float y, float z);
inline D3DVECTOR MakeVector(float x, float y, float z) { return D3DVECTOR{x, y, z}; }
void VectorAdd(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);
void VectorSub(const D3DVECTOR& a, const D3DVECTOR& b, D3DVECTOR& out);
void VectorScale(const D3DVECTOR& src, D3DVECTOR& out, float s);
void VectorDivide(const D3DVECTOR& src, D3DVECTOR& out, float s);
void VectorNegate(const D3DVECTOR& src, D3DVECTOR& out);
bool VectorEqual(const D3DVECTOR& a, const D3DVECTOR& b);
float VectorSquaredLength(const D3DVECTOR& v);
float VectorLength(const D3DVECTOR& v);

// Scalars
float NormalizeAngle(float a);
bool InRange(float v, float lo, float hi);
bool InRangeInt(int32_t v, int32_t lo, int32_t hi);
float Clamp(float v, float a, float b);

// Colours and vertices
D3DCOLOR MakeRGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a);
D3DCOLOR MakeRGB(uint32_t r, uint32_t g, uint32_t b);
D3DCOLOR ColorToRGBA(COLORREF color, uint32_t a);
void MakeLitVertex(const D3DVECTOR& position, const TTexCoord& texcoord, D3DLVERTEX& out);
void LitVertex(D3DCOLOR diffuse, D3DCOLOR specular, D3DLVERTEX& out, float x, float y, float z, float tu, float tv);
void BlendLitVertex(const D3DVECTOR& a, const D3DVECTOR& b, const TTexCoord& texcoord, float t, D3DLVERTEX& out);

// Matrices
void MatrixMultiply(D3DMATRIX& out, const D3DMATRIX& a, const D3DMATRIX& b);
void DiagonalMatrix(D3DMATRIX& out, float d1, float d2, float d3, float d4);
void IdentityMatrix(D3DMATRIX& out);
void RotationMatrix(D3DMATRIX& out, float ax, float ay, float az, float xscale);
int32_t TransformPoint(D3DVECTOR& out, const D3DVECTOR& p, const D3DMATRIX& m);

// Point sets: stride is the distance in bytes between points whose first 12
// bytes are x, y, z (12 for plain positions, 32 for lit vertices).
void BoundingSphere(const void* points, int32_t count, size_t stride, float& radius, D3DVECTOR& centre);
inline void BoundingSphere(const D3DVECTOR* points, int32_t count, float& radius, D3DVECTOR& centre) {
  BoundingSphere(points, count, sizeof(D3DVECTOR), radius, centre);
}
inline void BoundingSphere(const D3DLVERTEX* points, int32_t count, float& radius, D3DVECTOR& centre) {
  BoundingSphere(points, count, sizeof(D3DLVERTEX), radius, centre);
}

}  // namespace kestrane
