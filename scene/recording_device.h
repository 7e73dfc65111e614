#pragma once
// A device that draws nothing and keeps every call with its arguments, so
// tests can say "the actor drew twice with these blend states". Each draw
// also keeps the states it was made with.
#include <string>
#include <vector>

#include "scene/device.h"

namespace kestrane {

enum class TDeviceOp {
  BeginScene,
  EndScene,
  Clear,
  SetTransform,
  SetViewport,
  SetMaterial,
  SetRenderState,
  SetTextureStageState,
  SetTexture,
  DrawPrimitive,
  CreateVertexBuffer,
  UpdateVertexBuffer,
  DrawPrimitiveVB,
  SetSkyMapping,
};

struct TDeviceCall {
  explicit TDeviceCall(TDeviceOp o, uint32_t a_ = 0, uint32_t b_ = 0, uint32_t c_ = 0) : op(o), a(a_), b(b_), c(c_) {}
  TDeviceOp op;
  // SetRenderState: state, value. SetTextureStageState: state, value, stage.
  // SetTransform: state. SetTexture: stage. DrawPrimitive: type, count, fvf.
  // CreateVertexBuffer: capacity. UpdateVertexBuffer: first, count.
  // DrawPrimitiveVB: type, vertices drawn (all ranges), ranges.
  // Clear: flags, stencil, rectangle count. SetSkyMapping: 1 on, 0 off.
  uint32_t a = 0, b = 0, c = 0;
  D3DMATRIX matrix{};
  D3DVIEWPORT7 viewport{};
  D3DMATERIAL7 material{};
  std::vector<D3DRECT> rects;
  D3DCOLOR color = 0;
  float z = 0;
  TDirect3DTexture2* texture = nullptr;  // SetTexture; for DrawPrimitive the bound texture
  std::vector<D3DLVERTEX> vertices;      // DrawPrimitive(VB) (when the device keeps vertices): the ranges in order
  // DrawPrimitive: the state the draw was made with.
  uint32_t cull = 0, fill = 0, blend = 0, src_blend = 0, dest_blend = 0, colorkey = 0;
  // Stage 0's filters, and the levels the bound texture is drawn with
  // (MipLevelCount under a mip filter, else 1; 0 without a texture).
  uint32_t mag_filter = 0, min_filter = 0, mip_filter = 0, mip_levels = 0;
  bool texture_transparent = false;
  bool in_scene = false;
  bool sky = false;  // drawn with the sky mapping on (SetSkyMapping: its values)
  TSkyMapping sky_mapping;

  // A readable form: "SetRenderState(CULLMODE, NONE)", "DrawPrimitive(TRIANGLELIST, 0x1E2, 3)".
  std::string Text() const;
};

class TRecordingDevice : public IDirect3DDevice7 {
 public:
  TRecordingDevice();
  void BeginScene() override;
  void EndScene() override;
  void Clear(uint32_t count, const D3DRECT* rects, uint32_t flags, D3DCOLOR color, float z, uint32_t stencil) override;
  void SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix) override;
  void SetViewport(const D3DVIEWPORT7& viewport) override;
  void SetMaterial(const D3DMATERIAL7& material) override;
  void SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) override;
  void SetTextureStageState(uint32_t stage, D3DTEXTURESTAGESTATETYPE state, uint32_t value) override;
  void SetTexture(uint32_t stage, TDirect3DTexture2* texture) override;
  void DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t fvf, const void* vertices, uint32_t count,
                     uint32_t flags) override;

  std::unique_ptr<TVertexBuffer> CreateVertexBuffer(uint32_t capacity) override;
  bool OwnsVertexBuffer(const TVertexBuffer& vb) const override;
  void UpdateVertexBuffer(TVertexBuffer& vb, uint32_t first, const D3DLVERTEX* vertices, uint32_t count) override;
  void DrawPrimitiveVB(D3DPRIMITIVETYPE type, TVertexBuffer& vb, const uint32_t* firsts, const uint32_t* counts,
                       uint32_t ranges, uint32_t flags) override;
  void SetSkyMapping(const TSkyMapping* mapping) override;

  const std::vector<TDeviceCall>& Calls() const { return calls_; }
  void ClearCalls() { calls_.clear(); }
  // Text() of every call, in order.
  std::vector<std::string> Lines() const;
  // The draws only.
  std::vector<TDeviceCall> Draws() const;
  const TD3DDeviceState& State() const { return state_; }
  bool InScene() const { return state_.in_scene; }
  // Calls of BeginScene while already inside, or EndScene outside, a scene.
  int SceneErrors() const { return scene_errors_; }
  // Keep copies of drawn vertices (on by default).
  void SetKeepVertices(bool on) { keep_vertices_ = on; }
  // Vertex bytes sent to the device since the last BeginScene: what
  // DrawPrimitive hands over and what UpdateVertexBuffer copies.
  uint64_t FrameVertexBytes() const { return frame_vertex_bytes_; }
  // Whether the device offers vertex buffers (on by default); off, it
  // answers as a device without them.
  void SetVertexBuffers(bool on) { vertex_buffers_ = on; }

 private:
  std::vector<TDeviceCall> calls_;
  TD3DDeviceState state_;
  // A draw's record with the states it was made with.
  TDeviceCall DrawCall(TDeviceOp op, uint32_t a, uint32_t b, uint32_t c) const;

  bool keep_vertices_ = true;
  bool vertex_buffers_ = true;
  int scene_errors_ = 0;
  uint64_t frame_vertex_bytes_ = 0;
  uint64_t serial_;
};

// A drawing component around a recording device.
class TRecordingDXDraw : public TDXDraw {
 public:
  TRecordingDXDraw(int width = 640, int height = 480, bool zbuffer = true);
  int SurfaceWidth() const override { return width_; }
  int SurfaceHeight() const override { return height_; }
  bool CanDraw() const override { return initialized_; }
  void Flip() override { ++flips_; }
  bool ZBuffer() const override { return zbuffer_; }
  IDirect3DDevice7* D3DDevice7() const override {
    return initialized_ ? const_cast<TRecordingDevice*>(&device_) : nullptr;
  }

  TRecordingDevice& Device() { return device_; }
  // Before Initialize (and after Finalize) the component has no device.
  void Initialize() { initialized_ = true; }
  void Finalize() { initialized_ = false; }
  int Flips() const { return flips_; }
  void SetSize(int w, int h) { width_ = w, height_ = h; }

 private:
  int width_, height_;
  bool zbuffer_;
  bool initialized_ = true;
  int flips_ = 0;
  TRecordingDevice device_;
};

// Names used by TDeviceCall::Text.
std::string RenderStateName(D3DRENDERSTATETYPE s);
std::string RenderStateValueName(D3DRENDERSTATETYPE s, uint32_t v);

}  // namespace kestrane
