#pragma once
// Vertices an object keeps from frame to frame (a polygon's, a quadrangle's),
// drawn from a device vertex buffer: uploaded on the first draw and again only
// after the object said they changed (Changed: a move, a light, a merge) or
// the device is another one (a recreated context). A device without vertex
// buffers gets them through DrawPrimitive, as before.
#include <cstdint>
#include <memory>

#include "scene/device.h"

namespace kestrane {

class TStaticVertices {
 public:
  // The vertices differ from what was uploaded: the next draw uploads them.
  void Changed() { ++version_; }

  // Draws count vertices of data as one primitive.
  void Draw(IDirect3DDevice7& dev, D3DPRIMITIVETYPE type, const D3DLVERTEX* data, uint32_t count);
  // Draws the ranges (firsts[i], counts[i]) of the count vertices of data,
  // each its own primitive, in as few device calls as the device allows.
  void DrawRanges(IDirect3DDevice7& dev, D3DPRIMITIVETYPE type, const D3DLVERTEX* data, uint32_t count,
                  const uint32_t* firsts, const uint32_t* counts, uint32_t ranges);

  // The buffer when one is held (tests).
  const TVertexBuffer* Buffer() const { return buffer_.get(); }

 private:
  // Makes or refreshes the buffer; false when the device has none.
  bool Ready(IDirect3DDevice7& dev, const D3DLVERTEX* data, uint32_t count);

  std::unique_ptr<TVertexBuffer> buffer_;
  uint64_t version_ = 1;
  uint64_t uploaded_version_ = 0;
  uint32_t uploaded_count_ = 0;
};

}  // namespace kestrane
