#include "core/vecmath.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kestrane;

TEST(VecMath, VectorEqualIsExact) {
  EXPECT_TRUE(VectorEqual({0, 0, 0}, {0, -0.0f, 0}));
  EXPECT_FALSE(VectorEqual({1, 2, 3}, {1, 2, 3.5f}));
}

TEST(VecMath, NormalizeAngleTakesOneStep) {
  EXPECT_FLOAT_EQ(NormalizeAngle(4.0f), static_cast<float>(4.0 - 2 * M_PI));
  EXPECT_FLOAT_EQ(NormalizeAngle(-4.0f), static_cast<float>(-4.0 + 2 * M_PI));
  EXPECT_EQ(NormalizeAngle(kPi), kPi);
  // Beyond three half-turns one step is not enough, by design.
  EXPECT_GT(NormalizeAngle(10.0f), kPi);
}

TEST(VecMath, ClampOrdersItsBounds) {
  EXPECT_EQ(Clamp(5, 3, 1), 3);
  EXPECT_EQ(Clamp(0, 3, 1), 1);
  EXPECT_EQ(Clamp(2, 1, 3), 2);
}

TEST(VecMath, Colours) {
  EXPECT_EQ(MakeRGBA(255, 255, 255, 0), 0x00FFFFFFu);
  EXPECT_EQ(MakeRGBA(0x12, 0x34, 0x56, 0x78), 0x78123456u);
  // COLORREF is 0x00BBGGRR.
  EXPECT_EQ(ColorToRGBA(0x00C0B0A0, 0xFF), 0xFFA0B0C0u);
  // Out-of-range channels are masked, not carried into neighbours' bits above alpha.
  EXPECT_EQ(MakeRGB(0x1FF, 0, 0), 0x00FF0000u);
}

TEST(VecMath, LitVertexDefaultsAndBlendSnapping) {
  D3DLVERTEX v;
  D3DVECTOR a{0, 0, 0}, b{10, 20, 30};
  TTexCoord tc{0.25f, 0.75f};
  MakeLitVertex(b, tc, v);
  EXPECT_EQ(v.color, 0x00FFFFFFu);
  EXPECT_EQ(v.specular, 0u);
  EXPECT_EQ(v.dwReserved, 0u);
  EXPECT_EQ(v.tu, 0.25f);
  BlendLitVertex(a, b, tc, 0.000005f, v);
  EXPECT_EQ(v.x, 0.0f);
  BlendLitVertex(a, b, tc, 0.999995f, v);
  EXPECT_EQ(v.z, 30.0f);
  BlendLitVertex(a, b, tc, 0.5f, v);
  EXPECT_EQ(v.y, 10.0f);
}

TEST(VecMath, MatrixMultiplyMayAlias) {
  D3DMATRIX s, t;
  DiagonalMatrix(s, 2, 3, 4, 1);
  IdentityMatrix(t);
  t._41 = 5;
  MatrixMultiply(t, s, t);  // scale then translate
  D3DVECTOR out;
  ASSERT_EQ(TransformPoint(out, {1, 1, 1}, t), S_OK);
  EXPECT_FLOAT_EQ(out.x, 7);
  EXPECT_FLOAT_EQ(out.y, 3);
  EXPECT_FLOAT_EQ(out.z, 4);
}

TEST(VecMath, TransformPointRejectsZeroWeight) {
  D3DMATRIX z{};
  D3DVECTOR out{9, 9, 9};
  EXPECT_EQ(TransformPoint(out, {1, 2, 3}, z), E_INVALIDARG);
  EXPECT_EQ(out.x, 9);
}

TEST(VecMath, RotationOrderIsZThenYThenX) {
  D3DMATRIX m;
  // A quarter turn about z takes +x to +y (row vectors, m12 = sin).
  RotationMatrix(m, 0, 0, kPi / 2, 1);
  D3DVECTOR out;
  TransformPoint(out, {1, 0, 0}, m);
  EXPECT_NEAR(out.x, 0, 1e-6);
  EXPECT_NEAR(out.y, 1, 1e-6);
  // y is turned by -ay: +x goes to +z for ay = +pi/2.
  RotationMatrix(m, 0, kPi / 2, 0, 1);
  TransformPoint(out, {1, 0, 0}, m);
  EXPECT_NEAR(out.z, 1, 1e-6);
  // The x scale only touches m11 of the x rotation.
  RotationMatrix(m, 0, 0, 0, 0.75f);
  TransformPoint(out, {1, 1, 1}, m);
  EXPECT_FLOAT_EQ(out.x, 0.75f);
  EXPECT_FLOAT_EQ(out.y, 1);
}

TEST(VecMath, BoundingSphere) {
  D3DVECTOR one{1, 2, 3}, c;
  float r = -1;
  BoundingSphere(&one, 1, r, c);
  EXPECT_TRUE(VectorEqual(c, one));
  EXPECT_EQ(r, 0);
  D3DVECTOR pts[2] = {{-1, 0, 0}, {3, 0, 0}};
  BoundingSphere(pts, 2, r, c);
  EXPECT_FLOAT_EQ(c.x, 1);
  EXPECT_FLOAT_EQ(r, 2);
  D3DLVERTEX lv[2];
  MakeLitVertex(pts[0], {0, 0}, lv[0]);
  MakeLitVertex(pts[1], {0, 0}, lv[1]);
  BoundingSphere(lv, 2, r, c);
  EXPECT_FLOAT_EQ(r, 2);
  BoundingSphere(pts, 0, r, c);
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(VectorEqual(c, ZeroVector));
}
