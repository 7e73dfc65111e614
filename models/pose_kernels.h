#pragma once
// The inner loops of the pose requests: positions written into the first 12
// bytes of 32-byte lit-vertex records, the other 20 bytes left as they are.
// Internal to models/; TModel's frame requests check their arguments first.
#include <cstdint>

#include "core/vecmath.h"

namespace kestrane::pose {

// out[i].xyz = src[i]
void CopyPositions(const D3DVECTOR* src, D3DLVERTEX* out, int32_t count);
// out[i].xyz = s * a[i] + f * b[i], each product and the sum rounded to float32.
void BlendPositions(const D3DVECTOR* a, const D3DVECTOR* b, float s, float f, D3DLVERTEX* out, int32_t count);

// out[i] = the x, y, z of the 16-byte entry of decoded at byte offset
// offset[i] (decoded holds one spare entry past the last one read).
void GatherPositions(const float* decoded, const uint32_t* offset, int32_t count, D3DVECTOR* out);

}  // namespace kestrane::pose
