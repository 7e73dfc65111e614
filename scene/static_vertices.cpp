/*
 * Keeps an object's vertices in a device vertex buffer so that unchanged vertices are not sent
 * again. Ready drops the buffer if the device no longer owns it or it is too small, then makes a
 * new one. It uploads only when Changed has bumped version_ or the count differs from the last
 * upload. Draw and DrawRanges fall back to DrawPrimitive from the caller's array when no buffer
 * can be made.
 */
#include "scene/static_vertices.h"

namespace kestrane {

bool TStaticVertices::Ready(IDirect3DDevice7& dev, const D3DLVERTEX* data, uint32_t count) {
  if (buffer_ && !dev.OwnsVertexBuffer(*buffer_)) buffer_.reset();
  if (buffer_ && buffer_->capacity < count) buffer_.reset();
  if (!buffer_) {
    buffer_ = dev.CreateVertexBuffer(count);
    if (!buffer_) return false;
    // version_ starts at 1, so resetting this to 0 forces an upload into the fresh buffer.
    uploaded_version_ = 0;
  }
  if (uploaded_version_ != version_ || uploaded_count_ != count) {
    dev.UpdateVertexBuffer(*buffer_, 0, data, count);
    uploaded_version_ = version_;
    uploaded_count_ = count;
  }
  return true;
}

void TStaticVertices::Draw(IDirect3DDevice7& dev, D3DPRIMITIVETYPE type, const D3DLVERTEX* data, uint32_t count) {
  if (count == 0) return;
  if (!Ready(dev, data, count)) {
    dev.DrawPrimitive(type, D3DFVF_LVERTEX, data, count, 0);
    return;
  }
  const uint32_t first = 0;
  dev.DrawPrimitiveVB(type, *buffer_, &first, &count, 1, 0);
}

void TStaticVertices::DrawRanges(IDirect3DDevice7& dev, D3DPRIMITIVETYPE type, const D3DLVERTEX* data, uint32_t count,
                                 const uint32_t* firsts, const uint32_t* counts, uint32_t ranges) {
  if (count == 0 || ranges == 0) return;
  if (!Ready(dev, data, count)) {
    // In the fallback, a range is drawn only if it lies wholly within the count vertices.
    for (uint32_t i = 0; i < ranges; ++i)
      if (firsts[i] < count && counts[i] <= count - firsts[i])
        dev.DrawPrimitive(type, D3DFVF_LVERTEX, data + firsts[i], counts[i], 0);
    return;
  }
  dev.DrawPrimitiveVB(type, *buffer_, firsts, counts, ranges, 0);
}

}  // namespace kestrane
