#include "models/pose_kernels.h"

namespace kestrane::pose {

void CopyPositions(const D3DVECTOR* src, D3DLVERTEX* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    out[i].x = src[i].x;
    out[i].y = src[i].y;
    out[i].z = src[i].z;
  }
}

void BlendPositions(const D3DVECTOR* a, const D3DVECTOR* b, float s, float f, D3DLVERTEX* out, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    out[i].x = s * a[i].x + f * b[i].x;
    out[i].y = s * a[i].y + f * b[i].y;
    out[i].z = s * a[i].z + f * b[i].z;
  }
}

}  // namespace kestrane::pose
