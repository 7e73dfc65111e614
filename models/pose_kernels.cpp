#include "models/pose_kernels.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrane::pose {

namespace {

#if defined(__SSE2__)
// Four positions packed as x0 y0 z0 x1 | y1 z1 x2 y2 | z2 x3 y3 z3 go into
// four records 32 bytes apart; only their first 12 bytes are written.
inline void Scatter4(__m128 r0, __m128 r1, __m128 r2, float* o) {
  float* o1 = o + 8;
  float* o2 = o + 16;
  float* o3 = o + 24;
  _mm_storel_pi(reinterpret_cast<__m64*>(o), r0);       // x0 y0
  _mm_store_ss(o + 2, _mm_movehl_ps(r0, r0));           // z0
  _mm_store_ss(o1, _mm_shuffle_ps(r0, r0, 0xFF));       // x1
  _mm_storel_pi(reinterpret_cast<__m64*>(o1 + 1), r1);  // y1 z1
  _mm_storeh_pi(reinterpret_cast<__m64*>(o2), r1);      // x2 y2
  _mm_store_ss(o2 + 2, r2);                             // z2
  _mm_store_ss(o3, _mm_shuffle_ps(r2, r2, 0x55));       // x3
  _mm_storeh_pi(reinterpret_cast<__m64*>(o3 + 1), r2);  // y3 z3
}
#endif

}  // namespace

void CopyPositions(const D3DVECTOR* src, D3DLVERTEX* out, int32_t count) {
  if (count <= 0) return;  // an empty frame may have no storage at all
  int32_t i = 0;
#if defined(__SSE2__)
  const float* p = reinterpret_cast<const float*>(src);
  for (; i + 4 <= count; i += 4) {
    const float* q = p + 3 * i;
    Scatter4(_mm_loadu_ps(q), _mm_loadu_ps(q + 4), _mm_loadu_ps(q + 8), reinterpret_cast<float*>(out + i));
  }
#endif
  for (; i < count; ++i) {
    out[i].x = src[i].x;
    out[i].y = src[i].y;
    out[i].z = src[i].z;
  }
}

void BlendPositions(const D3DVECTOR* a, const D3DVECTOR* b, float s, float f, D3DLVERTEX* out, int32_t count) {
  if (count <= 0) return;
  int32_t i = 0;
#if defined(__SSE2__)
  // The same products and sums as below, four lanes at a time: every lane is
  // rounded exactly as the plain loop rounds it.
  const __m128 vs = _mm_set1_ps(s), vf = _mm_set1_ps(f);
  const float* pa = reinterpret_cast<const float*>(a);
  const float* pb = reinterpret_cast<const float*>(b);
  for (; i + 4 <= count; i += 4) {
    const float* qa = pa + 3 * i;
    const float* qb = pb + 3 * i;
    __m128 r0 = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(qa), vs), _mm_mul_ps(_mm_loadu_ps(qb), vf));
    __m128 r1 = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(qa + 4), vs), _mm_mul_ps(_mm_loadu_ps(qb + 4), vf));
    __m128 r2 = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(qa + 8), vs), _mm_mul_ps(_mm_loadu_ps(qb + 8), vf));
    Scatter4(r0, r1, r2, reinterpret_cast<float*>(out + i));
  }
#endif
  for (; i < count; ++i) {
    out[i].x = s * a[i].x + f * b[i].x;
    out[i].y = s * a[i].y + f * b[i].y;
    out[i].z = s * a[i].z + f * b[i].z;
  }
}

void GatherPositions(const float* decoded, const uint32_t* offset, int32_t count, D3DVECTOR* out) {
  if (count <= 0) return;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(decoded);
  int32_t i = 0;
#if defined(__SSE2__)
  // 16-byte stores overlap the next position, which the next store
  // overwrites; the last position is stored alone.
  float* dst = reinterpret_cast<float*>(out);
  auto at = [&](uint32_t o) { return _mm_loadu_ps(reinterpret_cast<const float*>(base + o)); };
  for (; i + 5 <= count; i += 4, dst += 12) {
    __m128 p0 = at(offset[i]), p1 = at(offset[i + 1]), p2 = at(offset[i + 2]), p3 = at(offset[i + 3]);
    _mm_storeu_ps(dst, p0);
    _mm_storeu_ps(dst + 3, p1);
    _mm_storeu_ps(dst + 6, p2);
    _mm_storeu_ps(dst + 9, p3);
  }
#endif
  for (; i < count; ++i) std::memcpy(&out[i], base + offset[i], sizeof(D3DVECTOR));
}

}  // namespace kestrane::pose
